// Word-pinned items following their words.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "ApplierTestSupport.h"
#include "model/edit/DraftRetime.h"
#include "model/timeline/Timemap.h"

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

// The re-pinning as a pass over every word: the words whose start some segment
// plays (closed spans), searched for each pinned phrase.
Timeline repinnedByEveryWord(Timeline t, const std::vector<Word>& words) {
  std::vector<Word> playing;
  for (const Word& w : words)
    if (std::any_of(t.segments.begin(), t.segments.end(), [&](const Timeline::Segment& s) {
          return s.sourceStartMs <= w.startMs && w.startMs <= s.sourceEndMs;
        }))
      playing.push_back(w);
  for (Track& track : t.tracks)
    for (TrackItem& i : track.items) {
      if (!i.word || !i.anchor.isSource()) continue;
      if (auto at = Timemap::wordIndex(*i.word, playing); at && std::abs(playing[*at].startMs - i.anchor.ms) > 30)
        i.anchor.ms = playing[*at].startMs;
    }
  return t;
}

TEST(RepinWords, TheLookupFindsWhatAPassOverEveryWordFinds) {
  std::mt19937 random(20260305);
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::vector<std::string> texts{"look", "Look", "here.", "here", "um,", "-", "wow!", "Über", "über", "a  b"};
  const std::vector<std::string> phrases{"look here", "here", "look", "look here#2", "here#3",        "um look#1",
                                         "über",      "",     "- um", "look #x",     "wow here look", "a b"};
  for (int round = 0; round < 3000; ++round) {
    std::vector<Word> words;
    double at = 0;
    for (int n = below(40); n > 0; --n) {
      at = below(8) == 0 ? below(20000) : at + below(600);  // mostly in order, sometimes not
      words.push_back(word(texts[static_cast<std::size_t>(below(static_cast<int>(texts.size())))], at, at + 200));
    }
    std::vector<Timeline::Segment> segments;
    for (int n = below(5); n >= 0; --n) {
      const double from = below(20000);
      const double to = below(6) == 0 ? from - below(500) : from + below(5000);  // some run backwards
      segments.push_back(seg("s" + std::to_string(n), from, to));
    }
    std::vector<TrackItem> items;
    for (int n = below(6); n > 0; --n) {
      const Anchor anchor = below(5) == 0 ? Anchor::output(below(20000)) : Anchor::source(below(20000));
      items.push_back(pinned("i" + std::to_string(n),
                             phrases[static_cast<std::size_t>(below(static_cast<int>(phrases.size())))], anchor));
    }
    Timeline t = timelineOf(std::move(segments), 30000);
    t.tracks.push_back(track("t1", Track::Kind::overlay, std::move(items)));

    SCOPED_TRACE(::testing::Message() << "round " << round);
    const Timeline expected = repinnedByEveryWord(t, words);
    EXPECT_EQ(DraftRetime::repinWords(t, words), expected);
    Timeline inPlace = t;
    DraftRetime::repinWords(inPlace, WordLookup(words));
    EXPECT_EQ(inPlace, expected);
    if (HasFailure()) break;
  }
}

TEST(RepinWords, ListsGivenTheWordsOrTheirLookupAgree) {
  const Timeline t = pinnedTimeline(
      {pinned("i1", "look here", Anchor::source(100)), pinned("i2", "look here#2", Anchor::source(100))});
  const WordLookup lookup(kWords);
  for (const auto& ops : std::vector<std::vector<EditOp>>{{EditOp::CutRange{1900, 2900}},
                                                          {EditOp::RestoreRange{10000, 40000}},
                                                          {EditOp::RemoveZoom{"z9"}},  // refused: nothing re-pinned
                                                          {}}) {
    SCOPED_TRACE(ops.empty() ? "no operations" : ops.front().toJson().dump());
    EXPECT_EQ(EditApplier::apply(ops, t, lookup), EditApplier::apply(ops, t, kWords));
  }
  // With the first "look here" cut, the second is the first and there is no second.
  const auto cut = EditApplier::apply({EditOp::CutRange{1900, 2900}}, t, lookup).timeline;
  EXPECT_EQ(cut.tracks[0].items[0].anchor, Anchor::source(41000));
  EXPECT_EQ(cut.tracks[0].items[1].anchor, Anchor::source(100));
}

}  // namespace
}  // namespace brevanto
