// Word-pinned items following their words.
#include <gtest/gtest.h>

#include "ApplierTestSupport.h"
#include "model/edit/DraftRetime.h"

namespace brevanto {
namespace {

using namespace applier_testing;

// s1 0–10 s and s3 40–50 s play; 20–30 s is cut.
Timeline pinnedTimeline(std::vector<TrackItem> items) {
  Timeline t = timelineOf({seg("s1", 0, 10000), seg("s3", 40000, 50000)});
  t.tracks.push_back(track("t1", Track::Kind::overlay, std::move(items)));
  return t;
}

TrackItem pinned(std::string id, std::string phrase, Anchor anchor) {
  TrackItem i = item(std::move(id), TrackItem::Kind::composition, anchor, 1500);
  i.word = std::move(phrase);
  return i;
}

const std::vector<Word> kWords{word("Look", 2000, 2300),     word("here.", 2400, 2800),  word("Gone", 21000, 21500),
                               word("words.", 21600, 22000), word("Look", 41000, 41300), word("here!", 41400, 41800)};

TEST(RepinWords, ItemsMoveOntoTheirWordsWhenMoreThan30MsOff) {
  const Timeline t =
      pinnedTimeline({pinned("i1", "look here", Anchor::source(2025)), pinned("i2", "look here", Anchor::source(1969)),
                      pinned("i3", "look here#2", Anchor::source(40000))});
  const Timeline out = DraftRetime::repinWords(t, kWords);
  EXPECT_EQ(out.tracks[0].items[0].anchor, Anchor::source(2025));   // 25 ms off: stays
  EXPECT_EQ(out.tracks[0].items[1].anchor, Anchor::source(2000));   // 31 ms off: moves
  EXPECT_EQ(out.tracks[0].items[2].anchor, Anchor::source(41000));  // the second time it is said
  EXPECT_EQ(out.segments, t.segments);
}

TEST(RepinWords, CutPhrasesOutputAnchorsAndUnpinnedTimelinesStayPut) {
  // "gone words" was cut: not among the usable words.
  const Timeline cut = pinnedTimeline({pinned("i1", "gone words", Anchor::source(5000))});
  EXPECT_EQ(DraftRetime::repinWords(cut, kWords), cut);
  // Edit-time anchors are left alone.
  const Timeline output = pinnedTimeline({pinned("i1", "look here", Anchor::output(9000))});
  EXPECT_EQ(DraftRetime::repinWords(output, kWords), output);
  // Nothing pinned: returned as it was.
  const Timeline plain = pinnedTimeline({item("i1", TrackItem::Kind::image, Anchor::source(7777), 1000)});
  EXPECT_EQ(DraftRetime::repinWords(plain, kWords), plain);
}

TEST(RepinWords, OnlyWordsThatPlayCountForOccurrences) {
  // With 20–30 s cut the first playing "look here" is the one at 2000; once the
  // first one is cut too, the phrase's first occurrence is the one at 41 000.
  Timeline t = pinnedTimeline({pinned("i1", "look here", Anchor::source(100))});
  t.segments[0] = seg("s1", 3000, 10000);
  EXPECT_EQ(DraftRetime::repinWords(t, kWords).tracks[0].items[0].anchor, Anchor::source(41000));
  // A word starting exactly at a segment's end still plays.
  t.segments[0] = seg("s1", 0, 2000);
  EXPECT_EQ(DraftRetime::repinWords(t, kWords).tracks[0].items[0].anchor, Anchor::source(41000));
  t.segments[0] = seg("s1", 0, 2400);
  EXPECT_EQ(DraftRetime::repinWords(t, kWords).tracks[0].items[0].anchor, Anchor::source(2000));
}

}  // namespace
}  // namespace brevanto
