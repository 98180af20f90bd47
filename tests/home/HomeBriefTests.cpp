// The start screen's brief: lengths and their wording, choosing a direction, the
// spoken-word estimate and the brief as instructions for the model.
#include <gtest/gtest.h>

#include "home/HomeBrief.h"

namespace brevanto {
namespace {

using Kind = HomeLength::Kind;

// Splits on '\n' and keeps whatever follows the last one, so there is at least one entry: empty
// text gives one empty string, and "a\n" gives "a" and "". On the last piece end is npos, and
// substr cuts the oversized count back to the end of the text.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

// Rounding comes before the unit is chosen: 59.4 stays 59 s, while 59.5 becomes 1 min and not 60
// s. Past an hour, leftover seconds are dropped but the minutes still show, so 3630 reads 1 h 0
// min where an exact 3600 reads 1 h.
TEST(HomeBrief, LengthsAndTheirWords) {
  struct Case {
    double seconds;
    const char* words;
  } cases[] = {{45, "45 s"},        {59.5, "1 min"},     {90, "1 min 30 s"},   {600, "10 min"}, {3600, "1 h"},
               {3630, "1 h 0 min"}, {3661, "1 h 1 min"}, {5400, "1 h 30 min"}, {0.4, "0 s"},    {59.4, "59 s"}};
  for (const auto& c : cases) EXPECT_EQ(HomeLength::durationText(c.seconds), c.words) << c.seconds;

  EXPECT_EQ(HomeLength::ofSeconds(120).kind, Kind::minutes2);
  EXPECT_EQ(HomeLength::ofSeconds(30).kind, Kind::seconds30);
  // Seconds have to match a named choice exactly to become one, so 120.5 stays custom. 300 equals
  // a custom length too, although 5 min is among the choices below.
  EXPECT_EQ(HomeLength::ofSeconds(300), HomeLength::custom(300));
  EXPECT_EQ(HomeLength::ofSeconds(120.5), HomeLength::custom(120.5));
  EXPECT_NE(HomeLength::custom(60), HomeLength::ofSeconds(60)) << "a custom 60 s is not the 60 s choice";
  std::vector<std::string> texts;
  for (const auto& choice : HomeLength::choices()) texts.push_back(choice.text());
  EXPECT_EQ(texts, (std::vector<std::string>{"30 s", "60 s", "2 min", "5 min", "10 min", "30 min", "1 h"}));
}

TEST(HomeBrief, ChoosingADirection) {
  struct Case {
    const char* id;
    HomeLength length;
    const char* aspect;
    // The estimate depends on the direction as well as the length: product-launch expects 160
    // words for 60 s, where a brief without a direction has 150.
    std::int64_t words;
  } cases[] = {
      {"product-launch", {Kind::seconds60, 0}, "16:9", 160},
      {"hype-teaser", {Kind::seconds30, 0}, "9:16", 83},
      {"calm-explainer", {Kind::minutes2, 0}, "16:9", 260},
      {"promo", HomeLength::custom(45), "9:16", 124},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    HomeBrief brief;
    brief.cameraOn = true;
    brief.choose(*Direction::find(c.id));
    EXPECT_EQ(brief.length, c.length);
    EXPECT_EQ(brief.aspect, c.aspect);
    EXPECT_EQ(brief.spokenWords(), c.words);
    EXPECT_TRUE(brief.cameraOn) << "the other choices stay";
  }
  Direction shapeless = *Direction::find("freestyle");
  shapeless.aspect.clear();
  HomeBrief brief;
  // Starts from 1:1 so that the fallback to 16:9 can be told from a shape left alone.
  brief.aspect = "1:1";
  brief.choose(shapeless);
  EXPECT_EQ(brief.aspect, "16:9");
}

TEST(HomeBrief, InstructionText) {
  const HomeBrief fresh;
  EXPECT_EQ(lines(fresh.promptText()),
            (std::vector<std::string>{"Target length: 60 s (≈ 150 spoken words). Shape: 16:9. Camera: off.",
                                      ScriptFormat::promptLine(), std::string(HomeBrief::kArchiveOff)}));

  HomeBrief full;
  // An empty name still counts as set: the fresh brief above has no Brand line, this one does.
  full.brandName = "";
  full.cameraOn = true;
  full.choose(*Direction::find("product-launch"));
  full.format = ScriptFormat::find("archive");
  const auto text = lines(full.promptText());
  EXPECT_EQ(text.front(), "Target length: 60 s (≈ 160 spoken words). Shape: 16:9. Camera: on.");
  EXPECT_EQ(text[1], "Brand:  (saved brand colours and font apply to graphics).") << "an empty brand still shows";
  EXPECT_EQ(text[2], "Direction: Product launch (product-launch): Reveal it, show it working, say why now.");
  EXPECT_EQ(text[text.size() - 2], "Format: Found footage — " + ScriptFormat::find("archive")->shape +
                                       ". Shape the beats this way within the direction.");
  EXPECT_EQ(text.back(), ScriptFormat::kArchiveGuide) << "the Found footage format turns archive shots on";

  // The long-recording line starts above 600 s: 601 ends with it, exactly 600 does not.
  for (const auto& [length, longLine] : std::vector<std::pair<HomeLength, bool>>{{HomeLength::custom(601), true},
                                                                                 {HomeLength::custom(600), false},
                                                                                 {HomeLength::ofSeconds(120), false},
                                                                                 {HomeLength::custom(3600), true}}) {
    HomeBrief brief;
    brief.length = length;
    EXPECT_EQ(lines(brief.promptText()).back() == HomeBrief::kLongRecording, longLine) << length.seconds();
  }
}

}  // namespace
}  // namespace brevanto
