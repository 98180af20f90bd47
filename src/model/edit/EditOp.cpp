/*
 * Turns edit operations into JSON and back, and answers two look-ups about identifiers in a
 * timeline. Each kind of operation has one list of fields, chosen by its type, and both directions
 * walk that list, so a field added there is read and written alike. Reading goes from the "op"
 * name to its place in names and from there to the decoder in the same place of a table built from
 * EditOp::Kind. Writing starts from the name and lets the variant's held type pick the fields.
 * Transition adds its own handling in both directions, and one retired name is turned into a
 * present kind before the look-up.
 */
#include "model/edit/EditOp.h"

#include <algorithm>
#include <type_traits>

#include "foundation/JsonFields.h"
#include "foundation/Text.h"
#include "model/timeline/Timeline.h"

namespace brevanto {

namespace {

using K = EditOp::Keys;
using C = EditOp::ItemChange::Keys;

constexpr std::string_view key(K k) { return toText(k); }
constexpr std::string_view key(C k) { return toText(k); }

using Op = EditOp;
using Item = EditOp::ItemChange;

// ---- each kind's fields ----------------------------------------------------------------
// One list per kind, for reading and writing. Defaults come from the kinds' own
// initial values, so they are stated once.

const auto kItemChangeFields = std::tuple{
    field(key(C::volume), &Item::volume),
    field(key(C::opacity), &Item::opacity),
    field(key(C::x), &Item::x),
    field(key(C::y), &Item::y),
    field(key(C::w), &Item::w),
    field(key(C::h), &Item::h),
    field(key(C::fit), &Item::fit),
    field(key(C::durationMs), &Item::durationMs),
    field(key(C::fadeInMs), &Item::fadeInMs),
    field(key(C::fadeOutMs), &Item::fadeOutMs),
    field(key(C::ducks), &Item::ducks),
    field(key(C::duckedVolume), &Item::duckedVolume),
    field(key(C::loops), &Item::loops),
    field(key(C::device), &Item::device),
    field(key(C::noDevice), &Item::noDevice),
    field(key(C::behindPerson), &Item::behindPerson),
    field(key(C::behindNear), &Item::behindNear),
};

// The type_identity argument only selects the overload, so a field list can be had without an
// operation at hand, as read needs before it has built one.
constexpr auto fieldsOf(std::type_identity<Op::DeleteRange>) {
  return std::tuple{field(key(K::fromMs), &Op::DeleteRange::fromMs), field(key(K::toMs), &Op::DeleteRange::toMs)};
}

constexpr auto fieldsOf(std::type_identity<Op::Delete>) { return std::tuple{field(key(K::ids), &Op::Delete::ids)}; }

constexpr auto fieldsOf(std::type_identity<Op::Split>) {
  return std::tuple{field(key(K::id), &Op::Split::id), field(key(K::atMs), &Op::Split::atMs)};
}

constexpr auto fieldsOf(std::type_identity<Op::Trim>) {
  return std::tuple{field(key(K::id), &Op::Trim::id), field(key(K::startMs), &Op::Trim::startMs),
                    field(key(K::endMs), &Op::Trim::endMs)};
}

constexpr auto fieldsOf(std::type_identity<Op::SetSpeed>) {
  return std::tuple{field(key(K::id), &Op::SetSpeed::id), field(key(K::speed), &Op::SetSpeed::speed)};
}

// fromMs and toMs go through field, the rest through fieldOr, which falls back on AddZoom's own
// initial values when a key is missing.
constexpr auto fieldsOf(std::type_identity<Op::AddZoom>) {
  return std::tuple{field(key(K::fromMs), &Op::AddZoom::fromMs), field(key(K::toMs), &Op::AddZoom::toMs),
                    fieldOr(key(K::scale), &Op::AddZoom::scale), fieldOr(key(K::centerX), &Op::AddZoom::centerX),
                    fieldOr(key(K::centerY), &Op::AddZoom::centerY)};
}

constexpr auto fieldsOf(std::type_identity<Op::RemoveZoom>) {
  return std::tuple{field(key(K::id), &Op::RemoveZoom::id)};
}

// Both fields have defaults, so an operation with nothing but its name still reads.
constexpr auto fieldsOf(std::type_identity<Op::RemoveSilences>) {
  return std::tuple{fieldOr(key(K::minGapMs), &Op::RemoveSilences::minGapMs),
                    fieldOr(key(K::fillers), &Op::RemoveSilences::fillers)};
}

constexpr auto fieldsOf(std::type_identity<Op::CutRange>) {
  return std::tuple{field(key(K::sourceFromMs), &Op::CutRange::sourceFromMs),
                    field(key(K::sourceToMs), &Op::CutRange::sourceToMs)};
}

constexpr auto fieldsOf(std::type_identity<Op::RestoreRange>) {
  return std::tuple{field(key(K::sourceFromMs), &Op::RestoreRange::sourceFromMs),
                    field(key(K::sourceToMs), &Op::RestoreRange::sourceToMs)};
}

constexpr auto fieldsOf(std::type_identity<Op::Move>) {
  return std::tuple{field(key(K::id), &Op::Move::id), field(key(K::toMs), &Op::Move::toMs),
                    field(key(K::track), &Op::Move::track)};
}

// The change's fields sit in the operation's own object.
auto fieldsOf(std::type_identity<Op::SetItem>) {
  // Not constexpr like its neighbours, because kItemChangeFields is only const.
  // ItemChange::fromJson and toJson use the same list, so a new item field needs one entry there
  // to be known in both places.
  return std::tuple{field(key(K::id), &Op::SetItem::id), flatten(&Op::SetItem::change, kItemChangeFields)};
}

constexpr auto fieldsOf(std::type_identity<Op::Layout>) {
  return std::tuple{field(key(K::id), &Op::Layout::id), field(key(K::layout), &Op::Layout::layout)};
}

constexpr auto fieldsOf(std::type_identity<Op::Design>) {
  return std::tuple{field(key(K::id), &Op::Design::id), field(key(K::design), &Op::Design::design)};
}

constexpr auto fieldsOf(std::type_identity<Op::SplitEdit>) {
  return std::tuple{field(key(K::id), &Op::SplitEdit::id), field(key(K::offsetMs), &Op::SplitEdit::offsetMs)};
}

// toIndex: a whole number; 2.0 reads as 2, 2.5 fails.
constexpr auto fieldsOf(std::type_identity<Op::ReorderSegments>) {
  return std::tuple{field(key(K::id), &Op::ReorderSegments::id), field(key(K::toIndex), &Op::ReorderSegments::toIndex)};
}

constexpr auto fieldsOf(std::type_identity<Op::AddMarker>) {
  return std::tuple{field(key(K::atMs), &Op::AddMarker::atMs), fieldOr(key(K::label), &Op::AddMarker::label)};
}

constexpr auto fieldsOf(std::type_identity<Op::SetMarker>) {
  return std::tuple{field(key(K::id), &Op::SetMarker::id), field(key(K::label), &Op::SetMarker::label)};
}

constexpr auto fieldsOf(std::type_identity<Op::RemoveMarker>) {
  return std::tuple{field(key(K::id), &Op::RemoveMarker::id)};
}

// The look's own "kind" and "durationMs" sit beside the id (see read below).
constexpr auto fieldsOf(std::type_identity<Op::Transition>) {
  // Listing only the id here means the generic read and write would drop the look; the specialised
  // read and the write overload for Transition carry it.
  return std::tuple{field(key(K::id), &Op::Transition::id)};
}

constexpr auto fieldsOf(std::type_identity<Op::Keyframes>) {
  return std::tuple{field(key(K::id), &Op::Keyframes::id), field(key(K::property), &Op::Keyframes::property),
                    fieldOr(key(K::keys), &Op::Keyframes::keys)};
}

constexpr auto fieldsOf(std::type_identity<Op::SpeedRamp>) {
  return std::tuple{field(key(K::id), &Op::SpeedRamp::id), field(key(K::speed), &Op::SpeedRamp::speed),
                    fieldOr(key(K::rampMs), &Op::SpeedRamp::rampMs)};
}

constexpr auto fieldsOf(std::type_identity<Op::RippleDelete>) {
  return std::tuple{field(key(K::ids), &Op::RippleDelete::ids)};
}

constexpr auto fieldsOf(std::type_identity<Op::FreezeFrame>) {
  return std::tuple{field(key(K::atMs), &Op::FreezeFrame::atMs),
                    fieldOr(key(K::durationMs), &Op::FreezeFrame::durationMs)};
}

constexpr auto fieldsOf(std::type_identity<Op::Reverse>) {
  return std::tuple{field(key(K::id), &Op::Reverse::id), fieldOr(key(K::on), &Op::Reverse::on)};
}

// Without fields, yet still needed: makeDecoders and toJson instantiate read and write for every
// kind, and each of those looks for a fieldsOf.
constexpr auto fieldsOf(std::type_identity<Op::RemoveFillers>) { return std::tuple{}; }

// ---- reading and writing one kind ------------------------------------------------------

template <class T>
T read(const Json& j) {
  return decodeFields<T>(j, fieldsOf(std::type_identity<T>{}));
}

// A transition given with a kind and no usable length gets the look's default
// length. Stored lists carry lengths of other types here; those read as the default
// rather than losing the whole list.
template <>
Op::Transition read(const Json& j) {
  // read is specialised rather than overloaded because its type shows only in the result. The
  // specialisation has to stand before makeDecoders, which instantiates read for every kind.
  auto op = decodeFields<Op::Transition>(j, fieldsOf(std::type_identity<Op::Transition>{}));
  // Without a kind the transition stays as the operation starts out, even if a durationMs was
  // given.
  if (auto kind = readOptional<Transition::Kind>(j, key(K::kind))) {
    Transition t;
    t.kind = *kind;
    const Json* duration = findKey(j, key(K::durationMs));
    // A durationMs of 400 replaces the default, while "400" as a string, null or a missing key
    // leaves t.durationMs at its initial value.
    if (duration != nullptr && duration->is_number()) t.durationMs = decodeAt<double>(*duration, key(K::durationMs));
    op.transition = t;
  }
  return op;
}

template <class T>
void write(Json& j, const T& op) {
  encodeFieldsInto(j, op, fieldsOf(std::type_identity<T>{}));
}

// Being no template, this overload wins over the generic write when toJson visits a Transition.
void write(Json& j, const Op::Transition& op) {
  encodeFieldsInto(j, op, fieldsOf(std::type_identity<Op::Transition>{}));
  // The look's keys go straight into the operation's object, and update replaces keys already
  // there, so the look must not use "op" or "id" itself. An unset transition writes no kind, which
  // reads back as unset.
  if (op.transition) j.update(op.transition->toJson());
}

// The retired "set_volume": a set_item that changes the volume alone.
Op::SetItem readSetVolume(const Json& j) {
  // Both keys are required. The result is an ordinary SetItem, so it is later written in that
  // kind's form and not in the retired one.
  Op::SetItem op;
  op.id = readRequired<std::string>(j, key(K::id));
  op.change.volume = readRequired<double>(j, key(K::volume));
  return op;
}

using Decoder = Op::Kind (*)(const Json&);

template <std::size_t... I>
constexpr std::array<Decoder, sizeof...(I)> makeDecoders(std::index_sequence<I...>) {
  return {[](const Json& j) -> Op::Kind { return read<std::variant_alternative_t<I, Op::Kind>>(j); }...};
}

// In the order of EditOp::Kind, and so of EditOp::names.
constexpr auto kDecoders = makeDecoders(std::make_index_sequence<std::variant_size_v<Op::Kind>>{});

}  // namespace

// ---- ItemChange ------------------------------------------------------------------------

EditOp::ItemChange EditOp::ItemChange::fromJson(const Json& j) {
  return decodeFields<ItemChange>(j, kItemChangeFields);
}
Json EditOp::ItemChange::toJson() const { return encodeFields(*this, kItemChangeFields); }

// ---- EditOp ------------------------------------------------------------------------------

EditOp EditOp::fromJson(const Json& j) {
  requireObject(j);
  const auto op = readRequired<std::string>(j, key(K::op));
  // This name has no alternative in Kind and so no decoder slot; it has to be caught before the
  // look-up.
  if (op == legacySetVolume) return readSetVolume(j);
  // Exact, case-sensitive match: agents get told about "Cut_Range" rather than guessed at.
  const auto* found = std::find(names.begin(), names.end(), op);
  if (found == names.end()) {
    // The unknown name comes from the input, so it passes through printable before it enters the
    // message, and the key is prepended to tell where the error lies.
    auto e = DecodingError::described(std::string(unknownOpText) + printable(op));
    e.prependKey(key(K::op));
    throw e;
  }
  // The name's place is the decoder's index: a match at names[3] calls kDecoders[3]. Adding or
  // moving a kind must therefore change names and Kind together, or a name would decode as another
  // kind.
  return kDecoders[static_cast<std::size_t>(found - names.begin())](j);
}

Json EditOp::toJson() const {
  Json j = Json::object();
  put(j, key(K::op), std::string(name()));
  // The visitor adds the kind's fields to the object that already holds the name, giving one flat
  // object as fromJson expects.
  std::visit([&j](const auto& op) { write(j, op); }, kind);
  return j;
}

// ---- look-ups for the applier --------------------------------------------------------------

bool namesAnyItem(const std::vector<std::string>& ids, const Timeline& timeline) {
  // One match is enough: unknown identifiers beside it don't matter, and an empty list gives
  // false.
  return std::any_of(ids.begin(), ids.end(),
                     [&](const std::string& id) { return timeline.locateItem(id).has_value(); });
}

// Like namesAnyItem, but an identifier that locates no item may still match a marker's, compared
// exactly.
bool namesAnyItemOrMarker(const std::vector<std::string>& ids, const Timeline& timeline) {
  return std::any_of(ids.begin(), ids.end(), [&](const std::string& id) {
    if (timeline.locateItem(id)) return true;
    return std::any_of(timeline.markers.begin(), timeline.markers.end(), [&](const Marker& m) { return m.id == id; });
  });
}

}  // namespace brevanto
