// Applying lists of named changes to an edit: one case per kind, each checking
// before it changes anything, so that a refusal leaves the edit as it was.

#include "model/edit/DocumentApplier.h"

#include <algorithm>
#include <utility>

namespace brevanto::DocumentApplier {

namespace {

using Refusal = std::optional<EditApplier::Reason>;
using Change = DocumentChange;

// An empty Refusal means the change was made; the phrase is copied into the reason, so the result
// does not depend on the caller's string.
Refusal refuse(std::string_view phrase) { return EditApplier::Reason{std::string(phrase)}; }

// Lives for one call of apply or applyOne. It holds the transcript by reference, so the transcript
// must outlive it.
struct Context {
  const std::optional<Transcript>& transcript;
  // The operations an Ops change refused.
  std::vector<ApplyResult::Skipped> refusedOps;
};

// The pointer goes into the timeline's own vector, so it must not be used after tracks are
// inserted or the edit is replaced.
Track* findTrack(Timeline& t, std::string_view id) {
  for (auto& track : t.tracks)
    if (track.id == id) return &track;
  return nullptr;
}

Refusal change(const Change::SetItem& c, EditDocument& d, Context&) {
  const auto at = d.timeline.locateItem(c.item.id);
  if (!at) return refuse(EditApplier::refusal::noSuchItem);
  TrackItem& current = d.timeline.tracks[at->track].items[at->item];
  // Merged into a separate copy, so the kind check below can still refuse with the stored item
  // untouched. If the change turned one field from 1 to 2 while another field was meanwhile set to
  // 3, the result has both 2 and 3.
  const TrackItem item = c.was ? current.withChanges(*c.was, c.item) : c.item;
  if (!accepts(d.timeline.tracks[at->track].kind, item.kind)) return refuse(EditApplier::refusal::trackCannotHold);
  if (c.movesLater)
    d.timeline.replaceItem(item);
  else
    current = item;
  return std::nullopt;
}

Refusal change(const Change::AddItem& c, EditDocument& d, Context&) {
  Track* track = findTrack(d.timeline, c.track);
  if (!track) return refuse(EditApplier::refusal::noSuchTrack);
  if (!accepts(track->kind, c.item.kind)) return refuse(EditApplier::refusal::trackCannotHold);
  // The id must be free on every track, not just this one. Moving an item to another track
  // therefore needs its RemoveItem earlier in the list than its AddItem.
  if (d.timeline.locateItem(c.item.id)) return refuse(EditApplier::refusal::itemIdTaken);
  auto& items = track->items;
  // With three items, an absent position or 9 both become 3, the end; 0 puts the item first.
  const std::size_t at = std::min(c.at.value_or(items.size()), items.size());
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), c.item);
  return std::nullopt;
}

Refusal change(const Change::RemoveItem& c, EditDocument& d, Context&) {
  const auto at = d.timeline.locateItem(c.id);
  if (!at) return refuse(EditApplier::refusal::noSuchItem);
  auto& items = d.timeline.tracks[at->track].items;
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(at->item));
  return std::nullopt;
}

Refusal change(const Change::AddTrack& c, EditDocument& d, Context&) {
  if (findTrack(d.timeline, c.track.id)) return refuse(EditApplier::refusal::trackIdTaken);
  // One unsuitable or already present item refuses the whole track, so the loop finishes before
  // anything is inserted.
  for (const auto& item : c.track.items) {
    if (!accepts(c.track.kind, item.kind)) return refuse(EditApplier::refusal::trackCannotHold);
    if (d.timeline.locateItem(item.id)) return refuse(EditApplier::refusal::itemIdTaken);
  }
  auto& tracks = d.timeline.tracks;
  const std::size_t at = std::min(c.at.value_or(tracks.size()), tracks.size());
  tracks.insert(tracks.begin() + static_cast<std::ptrdiff_t>(at), c.track);
  return std::nullopt;
}

Refusal change(const Change::SetSegment& c, EditDocument& d, Context&) {
  for (auto& segment : d.timeline.segments)
    if (segment.id == c.segment.id) {
      // Overwritten where it stands, so the order of the cut does not change.
      segment = c.segment;
      return std::nullopt;
    }
  return refuse(EditApplier::refusal::noSuchSegment);
}

Refusal change(const Change::SetSegments& c, EditDocument& d, Context&) {
  d.timeline.segments = c.segments;
  return std::nullopt;
}

Refusal change(const Change::SetTrack& c, EditDocument& d, Context&) {
  Track* track = findTrack(d.timeline, c.track.id);
  if (!track) return refuse(EditApplier::refusal::noSuchTrack);
  // Items already on the track must suit the new kind. An empty track can take any kind.
  if (!std::ranges::all_of(track->items, [&](const TrackItem& item) { return accepts(c.track.kind, item.kind); }))
    return refuse(EditApplier::refusal::trackCannotHold);
  // Copied field by field, because assigning the whole track would also replace its items.
  track->kind = c.track.kind;
  track->name = c.track.name;
  track->isMuted = c.track.isMuted;
  track->isLocked = c.track.isLocked;
  track->isHidden = c.track.isHidden;
  return std::nullopt;
}

Refusal change(const Change::SetZooms& c, EditDocument& d, Context&) {
  d.timeline.zooms = c.zooms;
  return std::nullopt;
}

// Member is a pointer to a member of EditDocument, so this one template serves every look.
template <auto Member>
Refusal change(const Change::SetLook<Member>& c, EditDocument& d, Context&) {
  d.*Member = c.value;
  return std::nullopt;
}

Refusal change(const Change::SetPalette& c, EditDocument& d, Context&) {
  d.palette = c.palette;
  d.style = c.style;
  return std::nullopt;
}

// All three flags are written together, so a change meant for one must carry the current values of
// the others.
Refusal change(const Change::SetFlags& c, EditDocument& d, Context&) {
  d.voiceCleanup = c.voiceCleanup;
  d.cameraHidesInSilence = c.cameraHidesInSilence;
  d.zoomMotionBlur = c.zoomMotionBlur;
  return std::nullopt;
}

Refusal change(const Change::ReplaceEdit& c, EditDocument& d, Context&) {
  d = c.document;
  return std::nullopt;
}

Refusal change(const Change::Ops& c, EditDocument& d, Context& context) {
  ApplyResult result = EditApplier::apply(c.ops, d.timeline, context.transcript);
  context.refusedOps = std::move(result.skipped);
  // Refused only when nothing applied and something was skipped. One applied operation out of
  // three is a success with two skipped, and an empty list also succeeds. The timeline is assigned
  // only after this test, so a refusal leaves it alone.
  if (result.applied == 0 && !context.refusedOps.empty()) return EditApplier::Reason{context.refusedOps.front().reason};
  d.timeline = std::move(result.timeline);
  return std::nullopt;
}

// Every kind has its own overload of `change`, so a kind without one does not compile.
Refusal applyInPlace(const DocumentChange& c, EditDocument& d, Context& context) {
  // Otherwise the operations refused by one change would be listed again under the next one's
  // position.
  context.refusedOps.clear();
  return std::visit([&](const auto& kind) { return change(kind, d, context); }, c.kind);
}

}  // namespace

DocumentResult apply(const std::vector<DocumentChange>& changes, const EditDocument& document,
                     const std::optional<Transcript>& transcript) {
  DocumentResult result;
  result.document = document;
  Context context{transcript, {}};
  for (std::size_t i = 0; i < changes.size(); ++i) {
    // Works directly on the result without a copy per change, which holds only because each
    // overload refuses before it writes.
    const Refusal refused = applyInPlace(changes[i], result.document, context);
    for (auto& op : context.refusedOps) result.skipped.push_back({i, std::move(op.op), std::move(op.reason)});
    if (refused) {
      // A fully refused Ops change already has an entry for each of its operations, so it gets
      // none of its own. Moving the strings out above leaves the vector's size as it was, so the
      // empty test still holds.
      if (context.refusedOps.empty()) result.skipped.push_back({i, std::string(changes[i].name()), refused->message});
      continue;
    }
    ++result.applied;
  }
  return result;
}

Outcome applyOne(const DocumentChange& change, const EditDocument& document,
                 const std::optional<Transcript>& transcript) {
  // The change is made on a copy that is dropped on refusal. When an Ops change applies in part,
  // the edit is returned and its skipped operations are not reported.
  EditDocument out = document;
  Context context{transcript, {}};
  if (auto reason = applyInPlace(change, out, context)) return std::move(*reason);
  return out;
}

}  // namespace brevanto::DocumentApplier
