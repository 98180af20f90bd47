/*
 * Covers the two musical settings that lyrics are measured against. A meter turns a number of bars
 * into a count of strong beats, and a pace gives ranges for bars per line and syllables per beat.
 * Presets for the pace are chosen from a style name, a tempo and a rap flag. Both types pass
 * through JSON, where an unset optional value leaves its key out and a missing required key throws
 * DecodingError.
 */
#include "voice/lyrics/Meter.h"

namespace brevanto {
namespace {

TEST(Meter, StrongBeatCountRoundsHalvesUpAndIsAtLeastOne) {
  const Meter& four = Meter::fourFour();
  EXPECT_EQ(four.name, "4/4");
  EXPECT_EQ(four.aceTimeSignature, "4");
  // The copies differ from 4/4 in their strong beats alone, which shows that the length of that
  // list is the multiplier: 3 strong beats over 2 bars give 6, although beatsPerCycle is still 4.
  // With an empty list the product is 0 and the floor of 1 applies, as it does for zero bars and
  // for NaN.
  Meter three = four;
  three.strongBeats = {1, 2, 3};
  Meter none = four;
  none.strongBeats = {};
  const struct {
    const Meter* meter;
    double bars;
    int expected;
  } cases[] = {
      {&four, 1, 2}, {&four, 1.5, 3},          {&four, 0.25, 1}, {&four, 1.25, 3},  // 2.5 rounds away from zero
      {&four, 0, 1}, {&four, std::nan(""), 1}, {&three, 2, 6},   {&none, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bars);
    EXPECT_EQ(c.meter->strongBeatCount(c.bars), c.expected);
  }
}

TEST(Meter, DecodesWithoutOptionalKeysAndRefusesMissingRequiredOnes) {
  const Json full = Json::parse(
      R"({"name":"7/8","beatsPerCycle":7,"grouping":[2,2,3],"aceTimeSignature":"7",
          "strongBeats":[1,3,5],"secondaryBeats":[],"subdivision":8})");
  const Meter seven = Meter::fromJson(full);
  EXPECT_EQ(seven.grouping, (std::vector<int>{2, 2, 3}));
  EXPECT_EQ(seven.subdivision, 8);
  // Compares the decoded values, not the JSON text, so key order does not matter.
  EXPECT_EQ(Meter::fromJson(seven.toJson()), seven);

  const Meter four = Meter::fromJson(Json::parse(
      R"({"name":"4/4","beatsPerCycle":4,"aceTimeSignature":"4","strongBeats":[1,3],"secondaryBeats":[2,4]})"));
  // Equality holds because the built-in 4/4 leaves grouping and subdivision unset too; filling in
  // defaults while decoding would break it.
  EXPECT_EQ(four, Meter::fourFour());
  EXPECT_FALSE(four.toJson().contains("grouping"));
  EXPECT_FALSE(four.toJson().contains("subdivision"));

  // This document lacks aceTimeSignature. The next has every required key but a string for
  // beatsPerCycle, and a wrong type must raise the same error as a missing key.
  EXPECT_THROW(
      Meter::fromJson(Json::parse(R"({"name":"4/4","beatsPerCycle":4,"strongBeats":[1,3],"secondaryBeats":[2,4]})")),
      DecodingError);
  EXPECT_THROW(
      Meter::fromJson(Json::parse(
          R"({"name":"4/4","beatsPerCycle":"four","aceTimeSignature":"4","strongBeats":[1],"secondaryBeats":[]})")),
      DecodingError);
}

TEST(Pace, RangesTakeTheFirstAndLastEntries) {
  const auto bars = [](std::vector<double> list) {
    Pace p;
    p.barsPerLine = std::move(list);
    return p.barsPerLineRange();
  };
  // The low end is lifted to 0.5, so 0.25 to 3 becomes 0.5 to 3. Middle entries are ignored: {1,
  // 5, 4} gives 1 to 4. A last entry below the first is raised to it, so {3, 1} collapses to 3 to
  // 3, and an empty list falls back to 1 to 2.
  EXPECT_EQ(bars({0.25, 3}), (RealRange{0.5, 3}));
  EXPECT_EQ(bars({2}), (RealRange{2, 2}));
  EXPECT_EQ(bars({}), (RealRange{1, 2}));
  EXPECT_EQ(bars({1, 5, 4}), (RealRange{1, 4}));
  EXPECT_EQ(bars({3, 1}), (RealRange{3, 3}));
  // Every entry below 0.5: no valid range, so callers count two bars.
  EXPECT_EQ(bars({0.25, 0.4}), std::nullopt);
  EXPECT_EQ(bars({0.1}), std::nullopt);

  const auto syllables = [](std::vector<double> list) {
    Pace p;
    p.syllablesPerBeat = std::move(list);
    return p.syllablesPerBeatRange();
  };
  // Unlike bars per line, a falling pair is swapped here, not collapsed. The 9 in the middle of a
  // list has no effect.
  EXPECT_EQ(syllables({}), (RealRange{0.75, 2}));
  EXPECT_EQ(syllables({1}), (RealRange{1, 1}));
  EXPECT_EQ(syllables({0.5, 9, 1.5}), (RealRange{0.5, 1.5}));
  EXPECT_EQ(syllables({3, 1}), (RealRange{1, 3}));  // a falling list, read in rising order
}

TEST(Pace, ForStyleChoosesRapSlowDanceOrDefault) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  // The rows fix the order of the checks. The rap flag beats style and tempo; next come slow
  // styles and tempos under 80, so "dance" at 70 is slow; dance styles follow, and the default is
  // last. The limit is exclusive: 80 gets the default, 79 the slow pace. "Hip Hop" in a style does
  // not select rap while the flag is false.
  const struct {
    std::optional<std::string_view> style;
    std::optional<double> bpm;
    bool rap;
    const Pace& expected;
  } cases[] = {
      {"Lo-Fi Hip Hop", 120, false, Pace::slowPace()},
      {"Dancehall", 100, false, Pace::dancePace()},
      {"Power Ballad", 140, false, Pace::slowPace()},
      {"smooth R&B", std::nullopt, false, Pace::slowPace()},
      {"EDM festival", 128, false, Pace::dancePace()},
      {"K-Pop", std::nullopt, false, Pace::dancePace()},
      {std::nullopt, 80, false, Pace::defaultPace()},
      {std::nullopt, 79, false, Pace::slowPace()},
      {std::nullopt, std::nullopt, false, Pace::defaultPace()},
      {"indie rock", 120, false, Pace::defaultPace()},
      {"Lo-Fi ballad", 60, true, Pace::rapPace()},
      {"dance", 200, true, Pace::rapPace()},
      {"dance", 70, false, Pace::slowPace()},
      {std::nullopt, nan, false, Pace::slowPace()},  // no number counts as 30 BPM
      {std::nullopt, inf, false, Pace::slowPace()},
  };
  for (const auto& c : cases) {
    // Absent values are spelled out, so rows without a style or tempo can still be told apart in a
    // failure message.
    SCOPED_TRACE(std::string(c.style.value_or("(none)")) + " " + (c.bpm ? std::to_string(*c.bpm) : "-"));
    EXPECT_EQ(Pace::forStyle(c.style, c.bpm, c.rap), c.expected);
  }
  const Pace& rap = Pace::rapPace();
  EXPECT_EQ(rap.bpmRange, (std::vector<int>{80, 100}));
  EXPECT_EQ(rap.defaultBpm, 90);
  EXPECT_EQ(rap.syllablesPerBeatRange(), (RealRange{1.5, 4}));
  EXPECT_EQ(rap.barsPerLineRange(), (RealRange{1, 1}));
  EXPECT_EQ(Pace::defaultPace().defaultBpm, 118);
  EXPECT_EQ(Pace::dancePace().syllablesPerBeat, (std::vector<double>{0.5, 1.75}));
  EXPECT_EQ(Pace::slowPace().bpmRange, (std::vector<int>{60, 90}));
  // The presets carry no key and no kalam, so a caller must handle both being absent.
  for (const Pace* p : {&Pace::rapPace(), &Pace::slowPace(), &Pace::dancePace(), &Pace::defaultPace()}) {
    EXPECT_EQ(p->defaultKey, std::nullopt);
    EXPECT_EQ(p->kalam, std::nullopt);
  }
}

TEST(Pace, JsonKeepsTheFieldNamesAndOptionalKeys) {
  // defaultBpm is left out here on purpose of the next checks: it decodes to an empty optional and
  // survives the round trip that way.
  const Pace tradition = Pace::fromJson(Json::parse(
      R"({"bpmRange":[60,80],"syllablesPerBeat":[1,2],"barsPerLine":[2,4],"kalam":"madhyam","defaultKey":"C"})"));
  EXPECT_EQ(tradition.kalam, "madhyam");
  EXPECT_EQ(tradition.defaultBpm, std::nullopt);
  EXPECT_EQ(Pace::fromJson(tradition.toJson()), tradition);
  EXPECT_FALSE(Pace::defaultPace().toJson().contains("kalam"));
  // barsPerLine is missing; an empty list has a fallback range, but an absent key is an error.
  EXPECT_THROW(Pace::fromJson(Json::parse(R"({"bpmRange":[60,80],"syllablesPerBeat":[1,2]})")), DecodingError);
}

}  // namespace
}  // namespace brevanto
