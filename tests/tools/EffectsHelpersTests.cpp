// The helpers of the tools that place things over the video: which graphics count
// as covering a stretch of the edit, and clearing an earlier run's items by title.
#include <gtest/gtest.h>

#include "support/Timelines.h"
#include "tools/EffectsHelpers.h"

namespace brevanto {
namespace {

using testing::seg;
using testing::timelineOf;

// Builds an overlay item whose title doubles as its id, so two items with the same title also
// share an id. An anchor made by Anchor::output gives a time in the edit, one made by
// Anchor::source a time in the recording.
TrackItem placed(TrackItem::Kind kind, std::string title, Anchor anchor, double durationMs, std::string file = {}) {
  TrackItem item;
  // The id is copied from the title before the title is moved into the item below; in the other
  // order the id could end up empty.
  item.id = title;
  item.kind = kind;
  item.title = std::move(title);
  item.file = std::move(file);
  item.anchor = anchor;
  item.durationMs = durationMs;
  return item;
}

TEST(EffectsHelpers, OnlyGraphicsThatAreNeitherCaptionsNorLowerThirdsCover) {
  // The edit plays the recording's 0-8 s and 20-30 s: recording 25 s is edit 13 s.
  const Timeline base = timelineOf({seg("a", 0, 8000), seg("b", 20000, 30000)});
  using K = TrackItem::Kind;
  // The window fromMs to toMs is in edit time, whichever way the item is anchored.
  struct Case {
    const char* name;
    TrackItem item;
    double fromMs, toMs;
    bool overlaps;
  };
  // Touching ends don't overlap: a chart at 10000 for 2000 ms ends at 12000, so a window from
  // 12000 misses it and one from 11999 hits it. For the pinned chart, recording 25000 lies 5000
  // into the second segment, which starts at edit 8000, so it covers edit 13000-14000. Recording
  // 12000 falls between the segments and has no place in the edit, so even a 60000 ms duration
  // covers nothing.
  const Case cases[] = {
      {"a graphic 10-12 s and a window from its end", placed(K::composition, "Chart", Anchor::output(10000), 2000),
       12000, 13000, false},
      {"a window 1 ms earlier", placed(K::composition, "Chart", Anchor::output(10000), 2000), 11999, 13000, true},
      {"a window ending where it starts", placed(K::composition, "Chart", Anchor::output(10000), 2000), 9000, 10000,
       false},
      {"a window inside it", placed(K::composition, "Chart", Anchor::output(10000), 2000), 10500, 10600, true},
      {"a lower third", placed(K::composition, "Lower third", Anchor::output(10000), 2000), 10000, 12000, false},
      {"a plain substring: Flower shop", placed(K::composition, "Flower shop", Anchor::output(10000), 2000), 10000,
       12000, false},
      {"a file holding CAPTION", placed(K::composition, "Title", Anchor::output(10000), 2000, "pages/Big-CAPTION.html"),
       10000, 12000, false},
      {"a video overlay", placed(K::video, "Clip", Anchor::output(10000), 2000), 10000, 12000, false},
      {"an image overlay", placed(K::image, "Logo", Anchor::output(10000), 2000), 10000, 12000, false},
      {"a mask", placed(K::mask, "Blur", Anchor::output(10000), 2000), 10000, 12000, false},
      {"pinned to the recording: 25 s is edit 13 s", placed(K::composition, "Chart", Anchor::source(25000), 1000),
       13500, 14000, true},
      {"pinned to the recording, read as edit time it would miss",
       placed(K::composition, "Chart", Anchor::source(25000), 1000), 25000, 26000, false},
      {"pinned to a moment the edit cut", placed(K::composition, "Chart", Anchor::source(12000), 60000), 0, 20000,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Timeline timeline = base;
    // The item sits on the second track behind an empty one, so a search that stopped at the first
    // track would fail the cases that expect an overlap.
    timeline.tracks = {testing::track("t1", Track::Kind::overlay),
                       testing::track("t2", Track::Kind::overlay, {c.item})};
    EXPECT_EQ(graphicOverlaps(timeline, c.fromMs, c.toMs), c.overlaps);
  }
  // One graphic that counts is enough, whatever comes before it.
  Timeline both = base;
  both.tracks = {testing::track("t1", Track::Kind::overlay,
                                {placed(K::composition, "Lower third", Anchor::output(0), 5000),
                                 placed(K::composition, "Chart", Anchor::output(1000), 500)})};
  // The lower third spans 0-5000 and holds both windows, but only the chart at 1000-1500 counts,
  // so 1200-1300 is covered and 2000-3000 is not.
  EXPECT_TRUE(graphicOverlaps(both, 1200, 1300));
  EXPECT_FALSE(graphicOverlaps(both, 2000, 3000));
}

// Reduces items to their titles, so one comparison checks both which items are left and their
// order.
std::vector<std::string> titles(const std::vector<TrackItem>& items) {
  std::vector<std::string> out;
  for (const TrackItem& item : items) out.push_back(item.title);
  return out;
}

TEST(EffectsHelpers, ClearingByPrefixKeepsTheOthersInTheirOrder) {
  const std::string pop = "Emoji \u00B7 ";
  using K = TrackItem::Kind;
  // Takes the names by value, so moving them into the items leaves the case's own strings intact
  // for the later size check.
  const auto list = [](std::vector<std::string> names) {
    std::vector<TrackItem> items;
    for (auto& name : names) items.push_back(placed(K::image, std::move(name), Anchor::output(0), 1000));
    return items;
  };
  struct Case {
    const char* name;
    std::vector<std::string> items;
    std::size_t kept;
    std::vector<std::string> front;  // the kept items, in order
  };
  const Case cases[] = {
      {"items 2 and 5 of six",
       {"Chart", pop + "fire", "Logo", "My Emoji \u00B7 x", pop + "rocket", "Blur"},
       4,
       {"Chart", "Logo", "My Emoji \u00B7 x", "Blur"}},
      {"none matches", {"Chart", "Logo"}, 2, {"Chart", "Logo"}},
      {"all match", {pop + "a", pop + "b"}, 0, {}},
      {"an empty list", {}, 0, {}},
      {"case counts", {"emoji \u00B7 fire", "EMOJI \u00B7 fire"}, 2, {"emoji \u00B7 fire", "EMOJI \u00B7 fire"}},
      {"a plain dot is another character", {"Emoji . fire", "Emoji fire"}, 2, {"Emoji . fire", "Emoji fire"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TrackItem> items = list(c.items);
    // The return value is the index where the matching items begin. The vector keeps its length,
    // so dropping the tail is left to the caller.
    const std::size_t from = removeItems(pop, items);
    EXPECT_EQ(from, c.kept);
    ASSERT_EQ(items.size(), c.items.size()) << "nothing is dropped, only moved";
    std::vector<TrackItem> front(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(from));
    EXPECT_EQ(titles(front), c.front);
    // Only the prefix is checked here, not the order of the matching items. With six items and
    // four kept, this looks at indexes 4 and 5.
    for (std::size_t i = from; i < items.size(); ++i) EXPECT_TRUE(items[i].title.starts_with(pop)) << items[i].title;
  }

  // Over every track: each keeps its own others, and the count is of all dropped.
  Timeline timeline = timelineOf({seg("a", 0, 8000)});
  timeline.tracks = {testing::track("t1", Track::Kind::overlay, list({pop + "fire", "Chart", pop + "money_bag"})),
                     testing::track("t2", Track::Kind::overlay, list({"Logo"})),
                     testing::track("t3", Track::Kind::overlay, list({pop + "rocket"}))};
  // Two items go from the first track, none from the second and one from the third.
  EXPECT_EQ(removeItemsEverywhere(pop, timeline), 3u);
  // A fatal check, because the lines below index the tracks up to 2.
  ASSERT_EQ(timeline.tracks.size(), 3u) << "a track left empty stays";
  EXPECT_EQ(titles(timeline.tracks[0].items), std::vector<std::string>{"Chart"});
  EXPECT_EQ(titles(timeline.tracks[1].items), std::vector<std::string>{"Logo"});
  EXPECT_TRUE(timeline.tracks[2].items.empty());
  // A second pass finds nothing left to drop, so clearing can be repeated without touching the
  // other items.
  EXPECT_EQ(removeItemsEverywhere(pop, timeline), 0u);
}

}  // namespace
}  // namespace brevanto
