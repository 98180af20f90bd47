/*
 * Records the difference between two states of an edit or a transcript and replays it in either
 * direction. The constructors splice each long list on its own, then compare what is left once
 * those lists are emptied, and keep both remainders only if they differ. Redo and undo change the
 * caller's object in place: the splices run on its lists, and a kept remainder then replaces
 * everything around them. Redo expects the state before the change, undo the state after it.
 */
#include "model/edit/EditDelta.h"

#include <utility>

namespace brevanto {

namespace {

// Emptied and freed: a cleared list would keep its room.
template <class T>
void release(std::vector<T>& list) {
  std::vector<T>().swap(list);
}

// Works on its own copy, so the caller's lists survive. The timeline's other fields, such as
// sourceDurationMs, stay in and count as part of the remainder.
EditDocument withoutLists(EditDocument document) {
  release(document.timeline.segments);
  release(document.timeline.zooms);
  release(document.timeline.tracks);
  release(document.timeline.markers);
  return document;
}

// Puts the lists of `document` into `rest` and makes that the document.
void takeRest(EditDocument& document, EditDocument rest) {
  // The lists must move across before the assignment below, which replaces the whole document and
  // would otherwise leave it with the remainder's empty lists.
  rest.timeline.segments = std::move(document.timeline.segments);
  rest.timeline.zooms = std::move(document.timeline.zooms);
  rest.timeline.tracks = std::move(document.timeline.tracks);
  rest.timeline.markers = std::move(document.timeline.markers);
  document = std::move(rest);
}

Transcript withoutWords(Transcript transcript) {
  release(transcript.words);
  return transcript;
}

void takeRest(Transcript& transcript, Transcript rest) {
  rest.words = std::move(transcript.words);
  transcript = std::move(rest);
}

}  // namespace

// Segments a, b, c turned into a, x, c give a splice at 1 that removes b and inserts x.
EditDelta::EditDelta(const EditDocument& before, const EditDocument& after)
    : segments_(ListSplice<Timeline::Segment>::between(before.timeline.segments, after.timeline.segments)),
      zooms_(ListSplice<Timeline::Zoom>::between(before.timeline.zooms, after.timeline.zooms)),
      tracks_(ListSplice<Track>::between(before.timeline.tracks, after.timeline.tracks)),
      markers_(ListSplice<Marker>::between(before.timeline.markers, after.timeline.markers)) {
  EditDocument restBefore = withoutLists(before), restAfter = withoutLists(after);
  // Both remainders are set or neither is, so undo restores exactly the fields that redo replaces.
  if (restBefore != restAfter) {
    restBefore_ = std::move(restBefore);
    restAfter_ = std::move(restAfter);
  }
}

// The stored remainder is copied, not moved, so one delta can be replayed many times.
void EditDelta::redo(EditDocument& document) const {
  segments_.forward(document.timeline.segments);
  zooms_.forward(document.timeline.zooms);
  tracks_.forward(document.timeline.tracks);
  markers_.forward(document.timeline.markers);
  if (restAfter_) takeRest(document, *restAfter_);
}

void EditDelta::undo(EditDocument& document) const {
  segments_.backward(document.timeline.segments);
  zooms_.backward(document.timeline.zooms);
  tracks_.backward(document.timeline.tracks);
  markers_.backward(document.timeline.markers);
  if (restBefore_) takeRest(document, *restBefore_);
}

TranscriptDelta::TranscriptDelta(const Transcript& before, const Transcript& after)
    : words_(ListSplice<Word>::between(before.words, after.words)) {
  Transcript restBefore = withoutWords(before), restAfter = withoutWords(after);
  if (restBefore != restAfter) {
    restBefore_ = std::move(restBefore);
    restAfter_ = std::move(restAfter);
  }
}

void TranscriptDelta::redo(Transcript& transcript) const {
  words_.forward(transcript.words);
  if (restAfter_) takeRest(transcript, *restAfter_);
}

void TranscriptDelta::undo(Transcript& transcript) const {
  words_.backward(transcript.words);
  if (restBefore_) takeRest(transcript, *restBefore_);
}

}  // namespace brevanto
