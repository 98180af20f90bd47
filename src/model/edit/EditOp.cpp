#include "model/edit/EditOp.h"

#include <algorithm>

#include "model/timeline/Timeline.h"

namespace brevanto {

namespace {

using K = EditOp::Keys;
using C = EditOp::ItemChange::Keys;

std::string_view key(K k) { return toText(k); }
std::string_view key(C k) { return toText(k); }

// A transition given with a kind but no usable length gets this one.
constexpr double kTransitionDurationMs = 500;

// ---- reading one kind's payload ------------------------------------------------------
// Defaults come from the kinds' own initial values, so they are stated once.

template <class T>
T read(const Json& j);

template <>
EditOp::DeleteRange read(const Json& j) {
  return {readRequired<double>(j, key(K::fromMs)), readRequired<double>(j, key(K::toMs))};
}

template <>
EditOp::Delete read(const Json& j) {
  return {readRequired<std::vector<std::string>>(j, key(K::ids))};
}

template <>
EditOp::Split read(const Json& j) {
  return {readRequired<std::string>(j, key(K::id)), readRequired<double>(j, key(K::atMs))};
}

template <>
EditOp::Trim read(const Json& j) {
  return {readRequired<std::string>(j, key(K::id)), readOptional<double>(j, key(K::startMs)),
          readOptional<double>(j, key(K::endMs))};
}

template <>
EditOp::SetSpeed read(const Json& j) {
  return {readRequired<std::string>(j, key(K::id)), readRequired<double>(j, key(K::speed))};
}

template <>
EditOp::AddZoom read(const Json& j) {
  EditOp::AddZoom op;
  op.fromMs = readRequired<double>(j, key(K::fromMs));
  op.toMs = readRequired<double>(j, key(K::toMs));
  op.scale = readOptionalOr<double>(j, key(K::scale), op.scale);
  op.centerX = readOptionalOr<double>(j, key(K::centerX), op.centerX);
  op.centerY = readOptionalOr<double>(j, key(K::centerY), op.centerY);
  return op;
}

template <>
EditOp::RemoveZoom read(const Json& j) {
  return {readRequired<std::string>(j, key(K::id))};
}

template <>
EditOp::RemoveSilences read(const Json& j) {
  EditOp::RemoveSilences op;
  op.minGapMs = readOptionalOr<double>(j, key(K::minGapMs), op.minGapMs);
  op.fillers = readOptionalOr<bool>(j, key(K::fillers), op.fillers);
  return op;
}

template <>
EditOp::CutRange read(const Json& j) {
  return {readRequired<double>(j, key(K::sourceFromMs)), readRequired<double>(j, key(K::sourceToMs))};
}

template <>
EditOp::RestoreRange read(const Json& j) {
  return {readRequired<double>(j, key(K::sourceFromMs)), readRequired<double>(j, key(K::sourceToMs))};
}

template <>
EditOp::Move read(const Json& j) {
  return {readRequired<std::string>(j, key(K::id)), readRequired<double>(j, key(K::toMs)),
          readOptional<std::string>(j, key(K::track))};
}

template <>
EditOp::SetItem read(const Json& j) {
  return {readRequired<std::string>(j, key(K::id)), EditOp::ItemChange::fromJson(j)};
}

template <>
EditOp::Layout read(const Json& j) {
  return {readRequired<std::string>(j, key(K::id)), readOptional<SegmentLayout>(j, key(K::layout))};
}

template <>
EditOp::Design read(const Json& j) {
  return {readRequired<std::string>(j, key(K::id)), readOptional<LayoutDesign>(j, key(K::design))};
}

template <>
EditOp::SplitEdit read(const Json& j) {
  return {readRequired<std::string>(j, key(K::id)), readRequired<double>(j, key(K::offsetMs))};
}

template <>
EditOp::ReorderSegments read(const Json& j) {
  // A whole number; 2.0 reads as 2, 2.5 fails.
  return {readRequired<std::string>(j, key(K::id)), readRequired<std::int64_t>(j, key(K::toIndex))};
}

template <>
EditOp::AddMarker read(const Json& j) {
  return {readRequired<double>(j, key(K::atMs)), readOptionalOr<std::string>(j, key(K::label), "")};
}

template <>
EditOp::SetMarker read(const Json& j) {
  return {readRequired<std::string>(j, key(K::id)), readRequired<std::string>(j, key(K::label))};
}

template <>
EditOp::RemoveMarker read(const Json& j) {
  return {readRequired<std::string>(j, key(K::id))};
}

template <>
EditOp::Transition read(const Json& j) {
  EditOp::Transition op{readRequired<std::string>(j, key(K::id)), std::nullopt};
  if (auto kind = readOptional<Transition::Kind>(j, key(K::kind))) {
    Transition t;
    t.kind = *kind;
    t.durationMs = kTransitionDurationMs;
    // Stored lists carry lengths of other types here; those read as the default
    // rather than losing the whole list.
    const Json* duration = findKey(j, key(K::durationMs));
    if (duration != nullptr && duration->is_number()) t.durationMs = decodeAt<double>(*duration, key(K::durationMs));
    op.transition = t;
  }
  return op;
}

template <>
EditOp::Keyframes read(const Json& j) {
  return {readRequired<std::string>(j, key(K::id)), readRequired<KeyProperty>(j, key(K::property)),
          readOptionalOr<std::vector<KeyPoint>>(j, key(K::keys), {})};
}

template <>
EditOp::SpeedRamp read(const Json& j) {
  EditOp::SpeedRamp op;
  op.id = readRequired<std::string>(j, key(K::id));
  op.speed = readRequired<double>(j, key(K::speed));
  op.rampMs = readOptionalOr<double>(j, key(K::rampMs), op.rampMs);
  return op;
}

template <>
EditOp::RippleDelete read(const Json& j) {
  return {readRequired<std::vector<std::string>>(j, key(K::ids))};
}

template <>
EditOp::FreezeFrame read(const Json& j) {
  EditOp::FreezeFrame op;
  op.atMs = readRequired<double>(j, key(K::atMs));
  op.durationMs = readOptionalOr<double>(j, key(K::durationMs), op.durationMs);
  return op;
}

template <>
EditOp::Reverse read(const Json& j) {
  EditOp::Reverse op;
  op.id = readRequired<std::string>(j, key(K::id));
  op.on = readOptionalOr<bool>(j, key(K::on), op.on);
  return op;
}

template <>
EditOp::RemoveFillers read(const Json&) {
  return {};
}

// The retired "set_volume": a set_item that changes the volume alone.
EditOp::SetItem readSetVolume(const Json& j) {
  EditOp::SetItem op;
  op.id = readRequired<std::string>(j, key(K::id));
  op.change.volume = readRequired<double>(j, key(K::volume));
  return op;
}

using Decoder = EditOp::Kind (*)(const Json&);

template <std::size_t... I>
constexpr std::array<Decoder, sizeof...(I)> makeDecoders(std::index_sequence<I...>) {
  return {[](const Json& j) -> EditOp::Kind { return read<std::variant_alternative_t<I, EditOp::Kind>>(j); }...};
}

// In the order of EditOp::Kind, and so of EditOp::names.
constexpr auto kDecoders = makeDecoders(std::make_index_sequence<std::variant_size_v<EditOp::Kind>>{});

// ---- writing one kind's payload ------------------------------------------------------

void write(Json& j, const EditOp::DeleteRange& op) {
  put(j, key(K::fromMs), op.fromMs);
  put(j, key(K::toMs), op.toMs);
}

void write(Json& j, const EditOp::Delete& op) { put(j, key(K::ids), op.ids); }

void write(Json& j, const EditOp::Split& op) {
  put(j, key(K::id), op.id);
  put(j, key(K::atMs), op.atMs);
}

void write(Json& j, const EditOp::Trim& op) {
  put(j, key(K::id), op.id);
  putOptional(j, key(K::startMs), op.startMs);
  putOptional(j, key(K::endMs), op.endMs);
}

void write(Json& j, const EditOp::SetSpeed& op) {
  put(j, key(K::id), op.id);
  put(j, key(K::speed), op.speed);
}

void write(Json& j, const EditOp::AddZoom& op) {
  put(j, key(K::fromMs), op.fromMs);
  put(j, key(K::toMs), op.toMs);
  put(j, key(K::scale), op.scale);
  put(j, key(K::centerX), op.centerX);
  put(j, key(K::centerY), op.centerY);
}

void write(Json& j, const EditOp::RemoveZoom& op) { put(j, key(K::id), op.id); }

void write(Json& j, const EditOp::RemoveSilences& op) {
  put(j, key(K::minGapMs), op.minGapMs);
  put(j, key(K::fillers), op.fillers);
}

void write(Json& j, const EditOp::CutRange& op) {
  put(j, key(K::sourceFromMs), op.sourceFromMs);
  put(j, key(K::sourceToMs), op.sourceToMs);
}

void write(Json& j, const EditOp::RestoreRange& op) {
  put(j, key(K::sourceFromMs), op.sourceFromMs);
  put(j, key(K::sourceToMs), op.sourceToMs);
}

void write(Json& j, const EditOp::Move& op) {
  put(j, key(K::id), op.id);
  put(j, key(K::toMs), op.toMs);
  putOptional(j, key(K::track), op.track);
}

void write(Json& j, const EditOp::SetItem& op) {
  put(j, key(K::id), op.id);
  j.update(op.change.toJson());
}

void write(Json& j, const EditOp::Layout& op) {
  put(j, key(K::id), op.id);
  putOptional(j, key(K::layout), op.layout);
}

void write(Json& j, const EditOp::Design& op) {
  put(j, key(K::id), op.id);
  putOptional(j, key(K::design), op.design);
}

void write(Json& j, const EditOp::SplitEdit& op) {
  put(j, key(K::id), op.id);
  put(j, key(K::offsetMs), op.offsetMs);
}

void write(Json& j, const EditOp::ReorderSegments& op) {
  put(j, key(K::id), op.id);
  put(j, key(K::toIndex), op.toIndex);
}

void write(Json& j, const EditOp::AddMarker& op) {
  put(j, key(K::atMs), op.atMs);
  put(j, key(K::label), op.label);
}

void write(Json& j, const EditOp::SetMarker& op) {
  put(j, key(K::id), op.id);
  put(j, key(K::label), op.label);
}

void write(Json& j, const EditOp::RemoveMarker& op) { put(j, key(K::id), op.id); }

void write(Json& j, const EditOp::Transition& op) {
  put(j, key(K::id), op.id);
  if (op.transition) {
    put(j, key(K::kind), op.transition->kind);
    put(j, key(K::durationMs), op.transition->durationMs);
  }
}

void write(Json& j, const EditOp::Keyframes& op) {
  put(j, key(K::id), op.id);
  put(j, key(K::property), op.property);
  put(j, key(K::keys), op.keys);
}

void write(Json& j, const EditOp::SpeedRamp& op) {
  put(j, key(K::id), op.id);
  put(j, key(K::speed), op.speed);
  put(j, key(K::rampMs), op.rampMs);
}

void write(Json& j, const EditOp::RippleDelete& op) { put(j, key(K::ids), op.ids); }

void write(Json& j, const EditOp::FreezeFrame& op) {
  put(j, key(K::atMs), op.atMs);
  put(j, key(K::durationMs), op.durationMs);
}

void write(Json& j, const EditOp::Reverse& op) {
  put(j, key(K::id), op.id);
  put(j, key(K::on), op.on);
}

void write(Json&, const EditOp::RemoveFillers&) {}

}  // namespace

// ---- ItemChange ------------------------------------------------------------------------

EditOp::ItemChange EditOp::ItemChange::fromJson(const Json& j) {
  ItemChange c;
  c.volume = readOptional<double>(j, key(C::volume));
  c.opacity = readOptional<double>(j, key(C::opacity));
  c.x = readOptional<double>(j, key(C::x));
  c.y = readOptional<double>(j, key(C::y));
  c.w = readOptional<double>(j, key(C::w));
  c.h = readOptional<double>(j, key(C::h));
  c.fit = readOptional<TrackItem::Fit>(j, key(C::fit));
  c.durationMs = readOptional<double>(j, key(C::durationMs));
  c.fadeInMs = readOptional<double>(j, key(C::fadeInMs));
  c.fadeOutMs = readOptional<double>(j, key(C::fadeOutMs));
  c.ducks = readOptional<bool>(j, key(C::ducks));
  c.duckedVolume = readOptional<double>(j, key(C::duckedVolume));
  c.loops = readOptional<bool>(j, key(C::loops));
  c.device = readOptional<DeviceFrame>(j, key(C::device));
  c.noDevice = readOptional<bool>(j, key(C::noDevice));
  c.behindPerson = readOptional<bool>(j, key(C::behindPerson));
  c.behindNear = readOptional<bool>(j, key(C::behindNear));
  return c;
}

Json EditOp::ItemChange::toJson() const {
  Json j = Json::object();
  putOptional(j, key(C::volume), volume);
  putOptional(j, key(C::opacity), opacity);
  putOptional(j, key(C::x), x);
  putOptional(j, key(C::y), y);
  putOptional(j, key(C::w), w);
  putOptional(j, key(C::h), h);
  putOptional(j, key(C::fit), fit);
  putOptional(j, key(C::durationMs), durationMs);
  putOptional(j, key(C::fadeInMs), fadeInMs);
  putOptional(j, key(C::fadeOutMs), fadeOutMs);
  putOptional(j, key(C::ducks), ducks);
  putOptional(j, key(C::duckedVolume), duckedVolume);
  putOptional(j, key(C::loops), loops);
  putOptional(j, key(C::device), device);
  putOptional(j, key(C::noDevice), noDevice);
  putOptional(j, key(C::behindPerson), behindPerson);
  putOptional(j, key(C::behindNear), behindNear);
  return j;
}

// ---- EditOp ------------------------------------------------------------------------------

EditOp EditOp::fromJson(const Json& j) {
  requireObject(j);
  const auto op = readRequired<std::string>(j, key(K::op));
  if (op == legacySetVolume) return readSetVolume(j);
  // Exact, case-sensitive match: agents get told about "Cut_Range" rather than guessed at.
  const auto* found = std::find(names.begin(), names.end(), op);
  if (found == names.end()) {
    auto e = DecodingError::described(std::string(unknownOpText) + op);
    e.prependKey(key(K::op));
    throw e;
  }
  return kDecoders[static_cast<std::size_t>(found - names.begin())](j);
}

Json EditOp::toJson() const {
  Json j = Json::object();
  put(j, key(K::op), std::string(name()));
  std::visit([&j](const auto& op) { write(j, op); }, kind);
  return j;
}

// ---- look-ups for the applier --------------------------------------------------------------

bool namesAnyItem(const std::vector<std::string>& ids, const Timeline& timeline) {
  return std::any_of(ids.begin(), ids.end(), [&](const std::string& id) { return timeline.locateItem(id).has_value(); });
}

bool namesAnyItemOrMarker(const std::vector<std::string>& ids, const Timeline& timeline) {
  return std::any_of(ids.begin(), ids.end(), [&](const std::string& id) {
    if (timeline.locateItem(id)) return true;
    return std::any_of(timeline.markers.begin(), timeline.markers.end(),
                       [&](const Marker& m) { return m.id == id; });
  });
}

}  // namespace brevanto
