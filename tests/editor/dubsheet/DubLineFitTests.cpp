// The line list's rules: a line's verdict and ratio from its current take or from
// the text as typed, the meter's label, help and bar, the lines counted too long,
// the row's times, the pace entries and what an edit sends.
#include <gtest/gtest.h>

#include "editor/dubsheet/DubLineFit.h"

namespace brevanto {
namespace {

using V = DubFitVerdict;

// With the default slot of 1000 ms and no pause, a ratio is simply the speech length in seconds. A
// translation of nullopt stands for a line not translated yet, which is different from an empty
// text.
DubLine line(std::optional<std::string> translation, double slotMs = 1000, double pauseMs = 0) {
  DubLine l;
  l.id = 0;
  l.sourceStartMs = 65'400;
  l.sourceEndMs = 65'400 + slotMs;
  l.pauseAfterMs = pauseMs;
  l.original = "Hello there.";
  l.translation = std::move(translation);
  return l;
}

// Text and pace go into both the line and its take, so the take counts as current. The verdict is
// set by hand and need not match spokenMs, which lets a test tell a take's verdict from an
// estimated one. line(text) has to copy the text before it is moved into the take.
DubLine spoken(std::string text, double spokenMs, double pace, V verdict) {
  DubLine l = line(text);
  l.pace = pace;
  DubTake t;
  t.text = std::move(text);
  t.pace = pace;
  t.spokenMs = spokenMs;
  t.placement.verdict = verdict;
  l.take = t;
  return l;
}

// For a current take on eleven_v4 the spoken time is divided by the pace: 1100 ms at 1.1 is 1000
// ms, ratio 1.0. At 1.3 the divisor stops at 1.15, giving about 957 ms, ratio 0.957. Another model
// keeps the 1100 ms, ratio 1.1. Without a take, the typed text without its outer spaces is divided
// by the rate: 11 characters at 10 a second are 1100 ms.
TEST(DubLineFit, VerdictAndRatioComeFromTheCurrentTakeElseFromTheTextAsTyped) {
  struct Case {
    std::string name;
    DubLine line;
    std::string model;
    std::string typed;
    double rate;
    // Is nullopt when there is neither a translation nor typed text to judge; the ratio of such a
    // case is not checked.
    std::optional<V> verdict;
    double ratio;
  };
  // At 10 characters a second, 10 characters take 1000 ms.
  const std::vector<Case> cases = {
      {"no translation", line(std::nullopt), "eleven_v4", "", 10, std::nullopt, 0},
      {"typed estimate", line("abcdefghij"), "bulbul:v3", "abcde", 10, V::fits, 0.5},
      {"typed with spaces around", line("x"), "bulbul:v3", "  abcdefghij \n", 10, V::fits, 1.0},
      {"stretched by the typed text", line("x"), "bulbul:v3", "abcdefghijk", 10, V::stretched, 1.1},
      {"too long by the typed text", line("x"), "bulbul:v3", std::string(20, 'a'), 10, V::tooLong, 2.0},
      {"a cleared field keeps the stored verdict, ratio 0", line(std::string(20, 'a')), "bulbul:v3", "", 10, V::tooLong,
       0},
      {"a rate below 0.5 is 0.5", line("a"), "bulbul:v3", "a", 0.1, V::tooLong, 2.0},
      {"current take at pace 1.1 on Eleven v4", spoken("abc", 1100, 1.1, V::stretched), "eleven_v4", "typing", 10,
       V::stretched, 1.0},
      {"pace 1.3 counts as 1.15", spoken("abc", 1100, 1.3, V::stretched), "eleven_v4", "", 10, V::stretched,
       1100 / 1.15 / 1000},
      {"other models are measured as spoken", spoken("abc", 1100, 1.1, V::stretched), "eleven_multilingual_v2", "", 10,
       V::stretched, 1.1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The verdict takes no model, unlike the ratio. A cleared field shows that the two can differ:
    // the stored 20 characters still take 2000 ms and are too long, while the ratio follows the
    // empty field to 0.
    EXPECT_EQ(DubLineFit::verdict(c.line, c.typed, c.rate), c.verdict);
    if (c.verdict) {
      EXPECT_NEAR(DubLineFit::ratio(c.line, c.model, c.typed, c.rate), c.ratio, 1e-9);
    }
  }
  // A slot under 1 ms counts as 1 ms.
  EXPECT_DOUBLE_EQ(DubLineFit::ratio(line("a", 0), "x", "a", 10), 100.0);
}

TEST(DubLineFit, EditedLinesLoseTheirTakesVerdict) {
  DubLine l = spoken("abc", 900, 1, V::fits);
  EXPECT_EQ(DubLineFit::verdict(l, std::string(30, 'a'), 10), V::fits) << "typing keeps the take's verdict";
  // The take was spoken for "abc", so storing another text makes it stale and the estimate takes
  // over: 30 characters at 10 a second are 3000 ms in a 1000 ms slot.
  l.translation = std::string(30, 'a');
  EXPECT_EQ(DubLineFit::verdict(l, std::string(30, 'a'), 10), V::tooLong) << "stored, the take is no longer current";
  EXPECT_TRUE(DubLineFit::countsTooLong(l, 10));
  EXPECT_FALSE(DubLineFit::countsTooLong(line(std::nullopt), 10));
  // One character is estimated at 100 ms and would fit, so a true result can only come from the
  // take.
  EXPECT_TRUE(DubLineFit::countsTooLong(spoken("a", 100, 1, V::tooLong), 10)) << "a current take's verdict counts";
}

// The verdict picks the label, and only the stretched one adds a percentage from the ratio. Halves
// round up: 1.125 reads as 13 % quicker and 113 %.
TEST(DubLineFit, MeterTexts) {
  struct Case {
    V verdict;
    double ratio;
    std::string label, help;
    // The share of the bar that is filled, the ratio divided by 1.6 and held at 1: a ratio of 1.0
    // fills 0.625, and 3.0 fills no more than 1.6 does.
    double fill;
  };
  const std::vector<Case> cases = {
      {V::fits, 1.0, "Fits", "Expected length 100 % of the time the original took", 0.625},
      {V::stretched, 1.04, "Fits, 4 % quicker", "Expected length 104 % of the time the original took", 0.65},
      {V::stretched, 1.125, "Fits, 13 % quicker", "Expected length 113 % of the time the original took", 1.125 / 1.6},
      {V::usesPause, 1.2, "Runs into the pause", "Expected length 120 % of the time the original took", 0.75},
      {V::tooLong, 1.6, "Too long", "Expected length 160 % of the time the original took", 1.0},
      {V::tooLong, 3.0, "Too long", "Expected length 300 % of the time the original took", 1.0},
      {V::fits, 0, "Fits", "Expected length 0 % of the time the original took", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label + " " + std::to_string(c.ratio));
    EXPECT_EQ(DubLineFit::label(c.verdict, c.ratio), c.label);
    EXPECT_EQ(DubLineFit::help(c.ratio), c.help);
    EXPECT_NEAR(DubLineFit::barFill(c.ratio), c.fill, 1e-9);
  }
}

TEST(DubLineFit, RowTextsAndEdits) {
  // Seconds are cut off, not rounded, so 65,999 ms is still 1:05. Minutes run on past 59, with no
  // hours part.
  EXPECT_EQ(DubLineFit::startText(65'999), "1:05");
  EXPECT_EQ(DubLineFit::startText(0), "0:00");
  EXPECT_EQ(DubLineFit::startText(3'600'000), "60:00");
  EXPECT_EQ(DubLineFit::slotText(line("a", 2340)), "2.3 s");
  std::vector<std::string> paces;
  // The labels are compared in the order of kPaces, so reordering the paces fails here too.
  for (double p : DubLineFit::kPaces) paces.push_back(DubLineFit::paceLabel(p));
  EXPECT_EQ(paces, (std::vector<std::string>{"Slower", "Normal", "Faster"}));

  // The text is trimmed before it is compared, and nullopt means there is nothing to send. An edit
  // of only blanks therefore leaves the stored translation as it is instead of clearing it.
  EXPECT_EQ(DubLineFit::committedText(line("Namaste"), "  Namaste\n"), std::nullopt) << "the stored text again";
  EXPECT_EQ(DubLineFit::committedText(line("Namaste"), " \n "), std::nullopt) << "an empty edit";
  EXPECT_EQ(DubLineFit::committedText(line("Namaste"), " Namaste ji "), std::optional<std::string>("Namaste ji"));
  EXPECT_EQ(DubLineFit::committedText(line(std::nullopt), "x"), std::optional<std::string>("x"));

  const DubVoice sarvam{DubVoiceKind::indian, "shubh", "Shubh", "bulbul:v3"};
  const DubVoice eleven{DubVoiceKind::myVoice, "c", "Your voice", "eleven_v4"};
  EXPECT_EQ(DubLineFit::newTakeTitle(line(std::string(1000, 'a')), sarvam), "New Take (\u2248 \u20B93.00)");
  EXPECT_EQ(DubLineFit::newTakeTitle(line(std::string(1000, 'a')), eleven), "New Take (\u2248 $0.08)");
  EXPECT_EQ(DubLineFit::newTakeTitle(line(std::nullopt), eleven), "New Take (Free)");
}

TEST(DubLineFit, SummaryCountsLinesSpokenAndTooLong) {
  DubScript s;
  // tooLongCount is given no speaking rate, so the script's language has to be set for the
  // estimate.
  s.targetLanguage = "hi";
  EXPECT_EQ(DubLineFit::summaryText(s), "0 sentences \u00B7 0 spoken");
  EXPECT_EQ(DubLineFit::tooLongCount(s), 0);
  // Hindi's typical 13 characters a second: 30 characters take about 2.3 s of a 1 s slot.
  s.lines = {line(std::string(30, 'a')), spoken("ok", 500, 1, V::fits), line(std::nullopt)};
  EXPECT_EQ(DubLineFit::summaryText(s), "3 sentences \u00B7 1 spoken");
  // Only the first line counts: 30 characters at 13 a second are about 2308 ms against 1000 ms,
  // with no pause to run into. The second has a current take that fits, and the third has no
  // translation to judge.
  EXPECT_EQ(DubLineFit::tooLongCount(s), 1);
}

}  // namespace
}  // namespace brevanto
