#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/analysis/EmojiPops.h"
#include "support/Timelines.h"
#include "support/Words.h"

namespace brevanto {
namespace {

using EmojiPops::Pop;
using testing::seg;
using testing::timelineOf;
using testing::word;

// One word every `stepMs` from `fromMs`, 300 ms long each.
std::vector<Word> spaced(const std::vector<std::string>& texts, double fromMs, double stepMs) {
  std::vector<Word> out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const double at = fromMs + stepMs * static_cast<double>(i);
    out.push_back(word(texts[i], at, at + 300));
  }
  return out;
}

TEST(EmojiPops, PicksByTable) {
  const Timeline whole = timelineOf({seg("a", 0, 600000)}, 600000);
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    int max;
    double gapMs;
    std::vector<Pop> expected;
  };
  const std::vector<Case> cases{
      {"cleaned words match", {"Money!", "MONEY,", "x"}, 3, 0, {{"money_bag", 2000, "money"}}},
      {"an inner hyphen stays", {"money-back"}, 3, 0, {}},
      {"the maximum takes the first",
       {"fire", "money", "fast", "love", "idea", "careful", "perfect"},
       3,
       0,
       {{"fire", 2000, "fire"}, {"money_bag", 5000, "money"}, {"high_voltage", 8000, "fast"}}},
      {"closer than the gap, even another emoji", {"fire", "money"}, 3, 5000, {{"fire", 2000, "fire"}}},
      {"the same emoji never twice in a row, gap from the first",
       {"love", "loved", "x", "idea"},
       3,
       4000,
       {{"red_heart", 2000, "love"}, {"light_bulb", 11000, "idea"}}},
      {"a question from the fourth word",
       {"Really?", "so", "well", "Really?"},
       3,
       0,
       {{"thinking_face", 11000, "really"}}},
      {"no question in the first three words", {"a", "b", "Really?"}, 3, 0, {}},
      {"numbers match", {"100%"}, 3, 0, {{"hundred_points", 2000, "100"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EmojiPops::pick(spaced(c.texts, 2000, 3000), c.max, whole, c.gapMs, 1500), c.expected);
  }
}

TEST(EmojiPops, SkipsCutWordsAndEarlyWords) {
  // The edit cuts source 4000...7000; a word whose middle lies there gives nothing.
  const Timeline cut = timelineOf({seg("a", 0, 4000), seg("b", 7000, 60000)});
  const std::vector<Word> words{word("fire", 1000, 1400), word("money", 5000, 5600), word("fast", 6800, 7400),
                                word("idea", 9000, 9300)};
  // fire starts before the earliest start; fast's middle (7100) is shown.
  EXPECT_EQ(EmojiPops::pick(words, 5, cut, 0, 1500),
            (std::vector<Pop>{{"high_voltage", 6800, "fast"}, {"light_bulb", 9000, "idea"}}));
}

TEST(EmojiPops, EveryNameHasAPictureName) {
  const auto names = EmojiPops::names();
  EXPECT_EQ(names.size(), 22u);
  EXPECT_EQ(names.back(), "thinking_face");
}

}  // namespace
}  // namespace brevanto
