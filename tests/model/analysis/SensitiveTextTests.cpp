#include <gtest/gtest.h>

#include "model/analysis/SensitiveText.h"

namespace brevanto {
namespace {

using namespace SensitiveText;

// The kinds found in a line, each with the text it covers.
std::vector<std::pair<Kind, std::string>> found(std::string_view line) {
  std::vector<std::pair<Kind, std::string>> out;
  for (const Match& m : matches(line)) out.emplace_back(m.kind, std::string(characterSlice(line, m.begin, m.end)));
  return out;
}

struct PatternCase {
  std::string line;
  std::vector<std::pair<Kind, std::string>> expected;
};

TEST(SensitiveTextPatterns, FindWhatEachFormHoldsAndNothingElse) {
  const std::string stripe = "sk_live_" + std::string("4eC39HqLyjWDarjtT1zdp7dc");
  const std::string github = "ghp_" + std::string("aB3dE5gH7jK9mN1pQ3sT5vW7yZ9bC1dF3hJ5");
  const std::string jwt =
      "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U";
  const std::vector<PatternCase> cases{
      {"", {}},
      {"Settings  General  Appearance", {}},
      {"STRIPE_KEY=" + stripe, {{Kind::apiKey, stripe}}},  // the key wins over the password value
      {"token " + github + ".", {{Kind::apiKey, github}}},
      {"xAKIAABCDEFGHIJKLMNOP", {}},                   // glued to a letter
      {"x" + github, {{Kind::secret, "x" + github}}},  // no vendor key any more, still a random secret
      {"AKIAABCDEFGHIJKLMNOPQ", {}},                   // a run longer than its fixed length: not standalone
      {"-" + github + "_", {{Kind::apiKey, github}}},
      {"AKIAABCDEFGHIJKLMNOP", {{Kind::apiKey, "AKIAABCDEFGHIJKLMNOP"}}},
      {"Authorization: Bearer " + jwt, {{Kind::token, jwt}}},
      {"Authorization: bearer abcdefghijkl.mnop", {{Kind::token, "abcdefghijkl.mnop"}}},
      {"bearer short", {}},
      {"Password: hunter2hunter", {{Kind::password, "hunter2hunter"}}},
      {"password: ••••••••", {}},
      {"Password: ********", {}},
      {"db_passwd = 'Tr0ub4dor'", {{Kind::password, "Tr0ub4dor"}}},
      {"api-key: abcd", {{Kind::password, "abcd"}}},
      {"Mail ada.lovelace@example.co.uk today", {{Kind::email, "ada.lovelace@example.co.uk"}}},
      {"git@github.com:brevanto/app.git", {}},
      {"GIT@github.com", {}},
      {"gitlab@github.com", {{Kind::email, "gitlab@github.com"}}},
      {"Card 4111 1111 1111 1111 exp", {{Kind::card, "4111 1111 1111 1111"}}},
      {"4242-4242-4242-4242", {{Kind::card, "4242-4242-4242-4242"}}},
      {"7992739871300008", {}},   // passes Luhn but no card starts with 7
      {"1234567890123452", {}},   // nor with 1
      {"4444444444444444", {}},   // one digit repeated
      {"x4111111111111111", {}},  // glued to a letter
      {"Call +1 (555) 123-4567", {{Kind::phone, "+1 (555) 123-4567"}}},
      {"555.123.4567", {{Kind::phone, "555.123.4567"}}},
      {"+442071234567", {{Kind::phone, "+442071234567"}}},
      {"Zq8vR2mX7pL4sK9tB3nW6yH1cF5dJ0gA", {{Kind::secret, "Zq8vR2mX7pL4sK9tB3nW6yH1cF5dJ0gA"}}},
      {"d41d8cd98f00b204e9800998ecf8427e", {}},      // a hash
      {"123e4567-e89b-12d3-a456-426614174000", {}},  // a UUID
      {"zq8vr2mx7pl4sk9tb3nw6yh1cf5dj0ga", {}},      // no upper case
      {"ZqavRbmXcpLdsKetBfnWgyHhcFidJjgA", {}},      // fewer than two digits
      {"-----BEGIN RSA PRIVATE KEY-----", {{Kind::privateKey, "-----BEGIN RSA PRIVATE KEY-----"}}},
      {"-----BEGIN PRIVATE KEY-----", {{Kind::privateKey, "-----BEGIN PRIVATE KEY-----"}}},
      {"-----begin private key-----", {}},
      // Sorted by start across patterns.
      {"ada@example.com 4111111111111111 " + github,
       {{Kind::email, "ada@example.com"}, {Kind::card, "4111111111111111"}, {Kind::apiKey, github}}},
  };
  for (const PatternCase& c : cases) EXPECT_EQ(found(c.line), c.expected) << c.line;
}

TEST(SensitiveTextPatterns, CountCharactersAsThePersonSeesThem) {
  // A combining accent after the last digit belongs to that character: the match
  // takes it whole and its positions count characters, not bytes.
  const std::string line = "é 4111 1111 1111 111" + std::string("1\u0301") + " ok";
  const std::vector<Match> m = matches(line);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].kind, Kind::card);
  EXPECT_EQ(m[0].begin, 2u);
  EXPECT_EQ(m[0].end, 21u);
  EXPECT_EQ(characterSlice(line, m[0].begin, m[0].end), "4111 1111 1111 111" + std::string("1\u0301"));
  // Byte ranges for the reader start and end on character edges.
  const auto bytes = matchByteRanges(line);
  ASSERT_EQ(bytes.size(), 1u);
  EXPECT_EQ(bytes[0].first, std::string("é ").size());
  EXPECT_EQ(line.substr(bytes[0].second), " ok");
  // A letter with an accent next to a key is a letter: the key is not standalone.
  EXPECT_TRUE(matches("AKIAABCDEFGHIJKLMNOPe\u0301").empty());
  // The same run of runs twice gives the same matches.
  EXPECT_EQ(matches(line), matches(line));
}

TEST(SensitiveTextPatterns, ChecksCardsAndSecretsByTheirRules) {
  EXPECT_TRUE(passesCardCheck("4111111111111111"));
  EXPECT_FALSE(passesCardCheck("411111111111"));  // 12 digits
  EXPECT_FALSE(passesCardCheck("4111111111111112"));
  EXPECT_FALSE(passesCardCheck("41111111111111a1"));
  EXPECT_DOUBLE_EQ(entropy(""), 0);
  EXPECT_DOUBLE_EQ(entropy("aaaa"), 0);
  EXPECT_DOUBLE_EQ(entropy("abab"), 1);
  EXPECT_TRUE(isStandalone(0, 3, "abc"));
  EXPECT_FALSE(isStandalone(1, 3, "abc"));
  EXPECT_TRUE(isStandalone(1, 3, "_bc."));
}

TEST(SensitiveTextPatterns, PreviewsNeverShowTheValue) {
  const std::vector<std::tuple<std::string, Kind, std::string>> cases{
      {"abcdefghijklmno", Kind::token, "ab…"},  // 15 characters
      {"sk_live_4eC39HqLyjWDarjtT1zdp7dc", Kind::apiKey, "sk_…p7dc"},
      {"ghp_aB3dE5gH7jK9mN1pQ3sT5vW7yZ9bC1dF3hJ5", Kind::apiKey, "ghp_…3hJ5"},
      {"Zq8vR2mX7pL4sK9tB3nW6yH1cF5dJ0gA", Kind::secret, "Zq8…J0gA"},
      {"ada.lovelace@example.co.uk", Kind::email, "a…@example.co.uk"},
      {"@example.com", Kind::email, "…"},
      {"4111 1111 1111 1234", Kind::card, "…1234"},
      {"+1 (555) 123-4567", Kind::phone, "…4567"},
      {"123", Kind::phone, "…123"},
      {"  hunter2xyz ", Kind::password, "•••• (10 chars)"},
      {"Grace", Kind::personal, "G…"},
      {"Grace Hopper", Kind::personal, "Gra…er"},
      {"-----BEGIN PRIVATE KEY-----", Kind::privateKey, "-----BEGIN PRIVATE KEY-----"},
  };
  for (const auto& [text, kind, expected] : cases) EXPECT_EQ(preview(text, kind), expected) << text;
}

TEST(SensitiveTextPatterns, KindsKeepTheirStoredNames) {
  std::vector<std::string> names;
  for (Kind k : allKinds()) names.emplace_back(rawName(k));
  EXPECT_EQ(names, (std::vector<std::string>{"api_key", "token", "private_key", "password", "email", "phone", "card",
                                             "secret", "personal"}));
  EXPECT_EQ(kindNamed("email"), Kind::email);
  EXPECT_EQ(kindNamed("Email"), std::nullopt);
}

// ---- sightings and findings ----------------------------------------------------------

ScreenText::Line line(int frame, std::string text, std::vector<Rect> spans) {
  return {frame, frame * 1000.0, std::move(text), Rect{0, 0, 1, 0.05}, std::move(spans)};
}

Sighting sighting(int frame, std::string key, Rect box, Kind kind = Kind::email) {
  return {kind, key, preview(key, kind), box, frame, frame * 1000.0, Source::pattern};
}

TEST(SensitiveTextFindings, SightingsPairMatchesWithTheirBoxes) {
  EXPECT_TRUE(sightings({}).empty());
  const Rect a{0.1, 0.1, 0.2, 0.05}, b{0.5, 0.1, 0.2, 0.05};
  const auto s = sightings(
      {line(2, "ada@example.com and bob@example.com", {a, b}), line(3, "ada@example.com and bob@example.com", {a})});
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].key, "ada@example.com");
  EXPECT_EQ(s[0].preview, "a…@example.com");
  EXPECT_EQ(s[1].box, b);
  EXPECT_EQ(s[2].frame, 3);
  EXPECT_EQ(s[2].source, Source::pattern);
}

TEST(SensitiveTextFindings, MergeOneTextAcrossNeighbouringFrames) {
  const Rect box{0.2, 0.3, 0.2, 0.04};
  struct Case {
    std::string name;
    std::vector<Sighting> in;
    std::vector<std::pair<double, double>> spans;  // fromMs, toMs of each finding
  };
  const Rect moved{0.205, 0.3, 0.2, 0.04};
  const Rect far{0.7, 0.3, 0.2, 0.04};
  const std::vector<Case> cases{
      {"none", {}, {}},
      {"frames 3 4 5",
       {sighting(3, "a@b.co", box), sighting(4, "a@b.co", box), sighting(5, "a@b.co", box)},
       {{2000, 6000}}},
      {"frames 3 and 5", {sighting(3, "a@b.co", box), sighting(5, "a@b.co", box)}, {{2000, 4000}, {4000, 6000}}},
      {"misread but overlapping", {sighting(3, "a@b.co", box), sighting(4, "a@b.c0", moved)}, {{2000, 5000}}},
      {"other kind",
       {sighting(3, "a@b.co", box), sighting(4, "a@b.co", box, Kind::token)},
       {{2000, 4000}, {3000, 5000}}},
      {"out of order",
       {sighting(5, "a@b.co", box), sighting(4, "a@b.co", box), sighting(3, "a@b.co", box)},
       {{2000, 6000}}},
      {"twice in a frame, then both again",
       {sighting(3, "a@b.co", box), sighting(3, "a@b.co", far), sighting(4, "a@b.co", box), sighting(4, "a@b.co", far)},
       {{2000, 5000}, {2000, 5000}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<double, double>> spans;
    for (const Finding& f : find(c.in, 1000, 0.006, 60000)) spans.emplace_back(f.fromMs, f.toMs);
    EXPECT_EQ(spans, c.spans) << c.name;
  }
}

TEST(SensitiveTextFindings, PadAndClipAndNumberInTimeOrder) {
  const auto f = find({sighting(2, "late@b.co", {0.5, 0.5, 0.1, 0.1}), sighting(0, "early@b.co", {0, 0, 0.1, 0.1})},
                      5000, 0.006, 2500);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].id, "s1");
  EXPECT_EQ(f[0].preview, "e…@b.co");
  EXPECT_DOUBLE_EQ(f[0].fromMs, 0);  // the margin is longer than the time before it
  EXPECT_DOUBLE_EQ(f[0].box.x, 0);   // kept inside the picture
  EXPECT_DOUBLE_EQ(f[0].box.y, 0);
  EXPECT_NEAR(f[0].box.width, 0.106, 1e-9);
  EXPECT_NEAR(f[0].box.height, 0.1 + 0.006 + 0.015, 1e-9);
  EXPECT_DOUBLE_EQ(f[0].toMs, 2500);  // not past the duration
  EXPECT_EQ(f[1].id, "s2");
  EXPECT_DOUBLE_EQ(f[1].toMs, 2500);
  // With the recording's end unknown a finding still lasts from before its
  // sighting to when it was seen, never ending before it starts.
  const auto unknown = find({sighting(4, "a@b.co", {0.5, 0.5, 0.1, 0.1})}, 1000, 0.006, 0);
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_DOUBLE_EQ(unknown[0].fromMs, 3000);
  EXPECT_DOUBLE_EQ(unknown[0].toMs, 4000);
}

// ---- the lines asked about -----------------------------------------------------------

TEST(SensitiveTextReview, ChoosesDistinctLinesWithLettersThePatternsLeft) {
  const std::string longest(160, 'a'), tooLong(161, 'a');
  const std::vector<ScreenText::Line> lines{
      line(0, "  Grace Hopper ", {}),
      line(0, "Grace Hopper", {}),  // the same once trimmed
      line(0, "ada@example.com", {{0, 0, 0.1, 0.1}}),
      line(0, "12:30 - 4/5", {}),  // no letter
      line(0, "abc", {}),
      line(1, longest, {}),
      line(1, tooLong, {}),
      line(1, "12 Baker Street", {}),
  };
  EXPECT_EQ(modelCandidates(lines, 300), (std::vector<std::string>{"Grace Hopper", longest, "12 Baker Street"}));
  EXPECT_EQ(modelCandidates(lines, 2), (std::vector<std::string>{"Grace Hopper", longest}));
  EXPECT_EQ(reviewPrompt({"Grace Hopper", "12 Baker Street"}), "Lines:\n[0] Grace Hopper\n[1] 12 Baker Street");
}

}  // namespace
}  // namespace brevanto
