/*
 * Checks that a stored difference between two states carries a value from the old state to the new
 * one and back with nothing lost. ListSplice does this for one list, while EditDelta and
 * TranscriptDelta do it for a whole edit and a whole transcript. Each test builds the difference
 * from a before and after pair, runs it forward on a copy of the first, then backward on that same
 * copy.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "DocumentTestSupport.h"
#include "model/edit/EditDelta.h"

namespace brevanto {
namespace {

using namespace document_testing;

TEST(ListSplice, KeepsOnlyTheChangedRunAndGoesBothWays) {
  struct Case {
    const char* name;
    std::vector<int> before, after;
    std::size_t kept;  // elements the splice holds
  };
  // The count covers elements taken out plus elements put in. Changing 2 to 9 holds both values,
  // so 2; {1, 2} to {3, 4, 5} shares nothing at either end, so 2 + 3 = 5; three 1s to two holds
  // just the surplus one.
  const Case cases[] = {
      {"same", {1, 2, 3}, {1, 2, 3}, 0},
      {"one changed", {1, 2, 3, 4}, {1, 9, 3, 4}, 2},
      {"inserted", {1, 2, 3}, {1, 2, 7, 8, 3}, 2},
      {"removed at the end", {1, 2, 3}, {1}, 2},
      {"from empty", {}, {4, 5}, 2},
      {"repeated values", {1, 1, 1}, {1, 1}, 1},
      {"all different", {1, 2}, {3, 4, 5}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto splice = ListSplice<int>::between(c.before, c.after);
    EXPECT_EQ(splice.elements(), c.kept);
    auto list = c.before;
    splice.forward(list);
    EXPECT_EQ(list, c.after);
    splice.backward(list);
    EXPECT_EQ(list, c.before);
  }
  // A list that is not the one it was taken from is changed within its bounds.
  const auto splice = ListSplice<int>::between({1, 2, 3, 4}, {1, 2, 3});
  // The splice takes out the 4 at index 3, which lies past the end of this one-element list, so
  // the list has to come through unchanged.
  std::vector<int> shorter{1};
  splice.forward(shorter);
  EXPECT_EQ(shorter, std::vector<int>{1});
}

TEST(EditDelta, UndoAndRedoGiveTheExactDocuments) {
  const EditDocument base = twoSegmentDocument();
  struct Case {
    const char* name;
    std::function<void(EditDocument&)> change;
  };
  const Case cases[] = {
      {"a cut",
       [](EditDocument& d) {
         d.timeline = d.timeline.cutting({{1000, 2000}});
       }},
      {"a marker and a zoom",
       [](EditDocument& d) {
         d.timeline.markers.push_back(Marker{"m1", 10, "Intro", Marker::Color::red});
         d.timeline.zooms.push_back(Timeline::Zoom{"z1", 0, 500, 2, 0.5, 0.5, false});
       }},
      {"a track", [](EditDocument& d) { d.timeline.tracks.push_back(track("t1", Track::Kind::music)); }},
      {"the look",
       [](EditDocument& d) {
         d.zoomMotionBlur = true;
         d.timeline.sourceDurationMs = 20000;
       }},
      {"nothing", [](EditDocument&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditDocument after = base;
    c.change(after);
    const EditDelta delta(base, after);
    EditDocument document = base;
    // Redo has to come first: the delta was taken from base, and undo expects the state that redo
    // leaves behind.
    delta.redo(document);
    EXPECT_EQ(document, after);
    delta.undo(document);
    EXPECT_EQ(document, base);
  }
}

TEST(TranscriptDelta, UndoAndRedoGiveTheExactTranscripts) {
  Transcript before;
  before.locale = "en-US";
  before.words = {Word{"hello", 0, 400, {}, {}}, Word{"wrld", 500, 900, {}, {}}, Word{"again", 1000, 1400, {}, {}}};
  Transcript after = before;
  after.words[1].text = "world";
  // The speakers list goes from absent to present, so undo has to clear it again and not leave an
  // empty list.
  after.speakers = std::vector<std::string>{"Ann"};
  const TranscriptDelta delta(before, after);
  Transcript transcript = before;
  delta.redo(transcript);
  EXPECT_EQ(transcript, after);
  delta.undo(transcript);
  EXPECT_EQ(transcript, before);
}

}  // namespace
}  // namespace brevanto
