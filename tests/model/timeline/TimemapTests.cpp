#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>

#include "foundation/Text.h"
#include "model/timeline/Timemap.h"
#include "model/transcript/Transcript.h"

namespace brevanto {
namespace {

using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;

Timemap mapOf(std::vector<Timemap::Point> points) { return Timemap{std::move(points)}; }

// Words of a text, each 300 ms long, one every stepMs from startMs on.
std::vector<Word> wordsOf(const std::string& text, double startMs = 0, double stepMs = 400) {
  std::vector<Word> out;
  std::istringstream in(text);
  std::string piece;
  double at = startMs;
  while (in >> piece) {
    Word w;
    w.text = piece;
    w.startMs = at;
    w.endMs = at + 300;
    out.push_back(w);
    at += stepMs;
  }
  return out;
}

// ---- mapping ------------------------------------------------------------------------------

TEST(TimemapMap, InterpolatesBetweenPointsAndShiftsOutside) {
  auto m = mapOf({{1000, 500}, {2000, 2500}});
  const std::vector<std::pair<double, double>> cases = {{0, -500},    {1000, 500},  {1500, 1500},
                                                        {2000, 2500}, {3000, 3500}, {1250, 1000}};
  for (auto [t, expected] : cases) EXPECT_EQ(m.map(t), expected) << t;

  auto shift = mapOf({{1000, 1200}});
  for (double t : {-100.0, 0.0, 1000.0, 5000.0}) EXPECT_EQ(shift.map(t), t + 200);

  for (double t : {-3.0, 0.0, 123.5}) EXPECT_EQ(Timemap{}.map(t), t);
}

TEST(TimemapMap, FindsTheRightStretchAmongManyPoints) {
  // to = from squared / 1000 at every point; between points the map is the chord.
  Timemap m;
  for (int k = 0; k <= 1000; ++k) m.points.push_back({k * 10.0, k * 10.0 * k * 10.0 / 1000});
  for (double t : {5.0, 4995.0, 7777.0, 9995.0}) {
    double lo = std::floor(t / 10) * 10, hi = lo + 10;
    double expected = (hi * hi / 1000 - lo * lo / 1000) * (t - lo) / 10 + lo * lo / 1000;
    EXPECT_DOUBLE_EQ(m.map(t), expected) << t;
  }
}

TEST(TimemapMap, PointsThatDoNotIncreaseNeverDivideByZero) {
  // Hand-edited maps: repeated and falling `from` values.
  const std::vector<Timemap> maps = {
      mapOf({{0, 0}, {1000, 100}, {1000, 900}, {2000, 1000}}),
      mapOf({{0, 0}, {1000, 100}, {1000, 900}, {1000, 950}, {2000, 1000}}),
      mapOf({{0, 0}, {2000, 500}, {1000, 800}, {3000, 900}}),
      mapOf({{3000, 0}, {2000, 500}, {1000, 800}, {0, 900}}),
      mapOf({{500, 0}, {500, 10}}),
  };
  for (std::size_t k = 0; k < maps.size(); ++k)
    for (double t = -500; t <= 3500; t += 125) {
      EXPECT_TRUE(std::isfinite(maps[k].map(t))) << "map " << k << " at " << t;
      EXPECT_TRUE(std::isfinite(maps[k].inverted().map(t))) << "inverted map " << k << " at " << t;
    }
}

TEST(TimemapInvert, SwapsAxesAndKeepsOrder) {
  auto m = mapOf({{1000, 500}, {2000, 2500}, {3000, 2600}});
  EXPECT_EQ(m.inverted(), mapOf({{500, 1000}, {2500, 2000}, {2600, 3000}}));
  for (double t : {0.0, 1000.0, 1700.0, 2500.0, 4000.0}) EXPECT_DOUBLE_EQ(m.inverted().map(m.map(t)), t);
  EXPECT_EQ(Timemap{}.inverted(), Timemap{});
}

// ---- warping ------------------------------------------------------------------------------

TEST(TimemapWarp, LocalMapOfAClip) {
  auto m = mapOf({{1000, 500}, {2000, 2500}});
  EXPECT_EQ(Timemap::warp(m, 1200, 1800), mapOf({{0, 0}, {1200, 600}}));
  // Before the first point the map only shifts: no warp.
  EXPECT_EQ(Timemap::warp(m, 0, 400), std::nullopt);
  EXPECT_EQ(Timemap::warp(Timemap{}, 100, 900), std::nullopt);
  // A shift that stretches the span by just under 1 ms is still no warp.
  EXPECT_EQ(Timemap::warp(mapOf({{0, 0}, {100000, 100000.9}}), 1000, 99000), std::nullopt);

  // Inner points are written with their axes swapped.
  auto bent = mapOf({{0, 0}, {1000, 2000}, {2000, 3000}});
  EXPECT_EQ(Timemap::warp(bent, 500, 1500), mapOf({{0, 0}, {1000, 500}, {1500, 1000}}));
  // An inner point forces a warp even where the lengths agree; points on the
  // span's ends are not inner.
  auto kinked = mapOf({{0, 0}, {1000, 500}, {2000, 2000}});
  auto warped = Timemap::warp(kinked, 0, 2000);
  ASSERT_TRUE(warped);
  EXPECT_EQ(*warped, mapOf({{0, 0}, {500, 1000}, {2000, 2000}}));
}

// ---- matching words -----------------------------------------------------------------------

TEST(TimemapWordMatch, RunsAndSmallWindows) {
  struct Case {
    const char* draft;
    const char* take;
    Pairs pairs;
    double fraction;
  };
  const std::vector<Case> cases = {
      {"So, today we build", "so today we'll build", {{0, 0}, {1, 1}, {3, 3}}, 3.0 / 4},
      {"so today we build a shelf", "so today we'll build the shelf", {{0, 0}, {1, 1}}, 2.0 / 6},
      {"so today we build a shelf", "so today we'll build a shelf", {{0, 0}, {1, 1}, {3, 3}, {4, 4}, {5, 5}}, 5.0 / 6},
      {"— so today", "so today", {{1, 0}, {2, 1}}, 1.0},  // a dash is no word
      {"one two three", "four five six", {}, 0.0},
      {"", "so today", {}, 0.0},
      {"so today", "", {}, 0.0},
      {"... !!", "so", {}, 0.0},
  };
  for (const auto& c : cases) {
    auto match = Timemap::fromWordMatch(wordsOf(c.draft), wordsOf(c.take), 2);
    EXPECT_EQ(match.pairs, c.pairs) << c.draft << " / " << c.take;
    EXPECT_DOUBLE_EQ(match.matchedFraction, c.fraction) << c.draft << " / " << c.take;
  }
}

TEST(TimemapWordMatch, AmongEqualRunsTheOneThatEndsFirstWins) {
  struct Case {
    const char* draft;
    const char* take;
    int minimumRun;
    Pairs pairs;
  };
  const std::vector<Case> cases = {
      // "a b" twice in the draft: the first is matched, and nothing is left for the second.
      {"a b x a b", "a b", 2, {{0, 0}, {1, 1}}},
      // Twice in the take: the first place in the take.
      {"a b", "a b x a b", 2, {{0, 0}, {1, 1}}},
      {"la la", "la la la", 2, {{0, 0}, {1, 1}}},
      // The first "a b" is matched first; the second then lies in the windows after it.
      {"a b x a b", "a b y y a b", 2, {{0, 0}, {1, 1}, {3, 4}, {4, 5}}},
      // With a minimum run of 3, shorter runs count only in windows of at most 3 words.
      {"a b c d e f g h", "a b z d e f y g h", 3, {{0, 0}, {1, 1}, {3, 3}, {4, 4}, {5, 5}, {6, 7}, {7, 8}}},
      {"a b c d e f g h", "a b z z d e f y y g h", 3, {{3, 4}, {4, 5}, {5, 6}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Timemap::fromWordMatch(wordsOf(c.draft), wordsOf(c.take), c.minimumRun).pairs, c.pairs)
        << c.draft << " / " << c.take;
}

TEST(TimemapWordMatch, TheMapIsAnchoredOnWordStartsAndTheLastEnd) {
  auto draft = wordsOf("so today we build a shelf", 1000);
  auto take = wordsOf("um so today we build a shelf", 5000, 500);
  auto match = Timemap::fromWordMatch(draft, take, 2);
  ASSERT_EQ(match.pairs.size(), 6u);
  std::vector<Timemap::Point> expected;
  for (std::size_t k = 0; k < 6; ++k) expected.push_back({draft[k].startMs, take[k + 1].startMs});
  expected.push_back({draft[5].endMs, take[6].endMs});
  EXPECT_EQ(match.map.points, expected);
  EXPECT_DOUBLE_EQ(match.matchedFraction, 1.0);
  // A moment inside the third draft word lands inside the third take word.
  EXPECT_DOUBLE_EQ(match.map.map(draft[2].startMs + 200), take[3].startMs + 250);
}

TEST(TimemapWordMatch, PointsCloserThanOneMillisecondAreSkipped) {
  auto draft = wordsOf("so today we");
  auto take = wordsOf("so today we", 0, 400);
  draft[1].startMs = draft[0].startMs + 1;  // exactly 1 ms later: not more than 1
  draft[2].startMs = draft[0].startMs + 1.5;
  auto match = Timemap::fromWordMatch(draft, take, 2);
  ASSERT_EQ(match.pairs.size(), 3u);
  EXPECT_EQ(match.map.points, (std::vector<Timemap::Point>{{0, 0}, {1.5, 800}, {draft[2].endMs, take[2].endMs}}));
  // The take's side counts too.
  draft = wordsOf("so today we");
  take[2].startMs = take[1].startMs + 0.5;
  match = Timemap::fromWordMatch(draft, take, 2);
  EXPECT_EQ(match.map.points, (std::vector<Timemap::Point>{{0, 0}, {400, 400}, {1100, 1100}}));
}

TEST(TimemapWordMatch, AMinimumRunBelowOneStillEnds) {
  auto match = Timemap::fromWordMatch(wordsOf("a b c d e"), wordsOf("v w x y z"), 0);
  EXPECT_TRUE(match.pairs.empty());
  match = Timemap::fromWordMatch(wordsOf("a q b r c s d"), wordsOf("a x b y c z d"), -3);
  EXPECT_EQ(match.pairs, (Pairs{{0, 0}, {2, 2}, {4, 4}, {6, 6}}));
}

// The matching as plainly stated: dense run lengths per window, recursion.
void referenceMatch(const std::vector<std::string>& a, const std::vector<std::string>& b, std::size_t aLo,
                    std::size_t aHi, std::size_t bLo, std::size_t bHi, int minimumRun, Pairs& out) {
  if (aLo >= aHi || bLo >= bHi) return;
  std::size_t best = 0, bestI = 0, bestJ = 0;
  std::vector<std::size_t> previous(bHi - bLo + 1, 0), current(bHi - bLo + 1, 0);
  for (std::size_t i = aLo; i < aHi; ++i) {
    for (std::size_t j = bLo; j < bHi; ++j) {
      bool match = !a[i].empty() && a[i] == b[j];
      current[j - bLo + 1] = match ? previous[j - bLo] + 1 : 0;
      if (current[j - bLo + 1] > best) {
        best = current[j - bLo + 1];
        bestI = i + 1 - best;
        bestJ = j + 1 - best;
      }
    }
    std::swap(previous, current);
  }
  bool small = aHi - aLo <= 3 && bHi - bLo <= 3;
  if (!(best >= static_cast<std::size_t>(std::max(minimumRun, 1)) || (best >= 1 && small))) return;
  referenceMatch(a, b, aLo, bestI, bLo, bestJ, minimumRun, out);
  for (std::size_t k = 0; k < best; ++k) out.emplace_back(bestI + k, bestJ + k);
  referenceMatch(a, b, bestI + best, aHi, bestJ + best, bHi, minimumRun, out);
}

TEST(TimemapWordMatch, AgreesWithThePlainMatchingOnRepetitiveText) {
  // A tiny vocabulary makes many runs of equal length, so every tie-break counts.
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 16; };
  const std::vector<std::string> vocabulary = {"la", "La,", "da", "—", "di", "do", "la!"};
  for (int trial = 0; trial < 300; ++trial) {
    std::string draft, take;
    std::size_t draftLength = next() % 40, takeLength = next() % 40;
    for (std::size_t k = 0; k < draftLength; ++k) draft += vocabulary[next() % vocabulary.size()] + " ";
    for (std::size_t k = 0; k < takeLength; ++k) take += vocabulary[next() % vocabulary.size()] + " ";
    int minimumRun = 1 + static_cast<int>(next() % 3);
    auto draftWords = wordsOf(draft), takeWords = wordsOf(take);

    std::vector<std::string> a, b;
    for (const auto& w : draftWords) a.push_back(normalizedWord(w.text));
    for (const auto& w : takeWords) b.push_back(normalizedWord(w.text));
    Pairs expected;
    referenceMatch(a, b, 0, a.size(), 0, b.size(), minimumRun, expected);

    EXPECT_EQ(Timemap::fromWordMatch(draftWords, takeWords, minimumRun).pairs, expected)
        << draft << " / " << take << " / " << minimumRun;
  }
}

// Runs the matching of a long transcript on a thread with a small stack: the
// windows it splits into are worked through from a list, not by recursion.
struct DeepMatch {
  std::vector<Word> draft, take;
  Timemap::WordMatch result;
};

void* runDeepMatch(void* arg) {
  auto* job = static_cast<DeepMatch*>(arg);
  job->result = Timemap::fromWordMatch(job->draft, job->take, 2);
  return nullptr;
}

TEST(TimemapWordMatch, LongTranscriptsDoNotRecurse) {
  // Equal runs of two words split by words that differ: every step takes the
  // leftmost run and leaves all the rest in one window, 4000 windows deep.
  const int runs = 4000;
  std::string draft, take;
  for (int k = 0; k < runs; ++k) {
    std::string run = "w" + std::to_string(2 * k) + " w" + std::to_string(2 * k + 1);
    draft += run + " d" + std::to_string(k) + " ";
    take += run + " t" + std::to_string(k) + " ";
  }
  DeepMatch job{wordsOf(draft, 0, 100), wordsOf(take, 0, 200), {}};

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 128 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, runDeepMatch, &job), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);

  ASSERT_EQ(job.result.pairs.size(), 2u * runs);
  for (int k = 0; k < runs; ++k) {
    EXPECT_EQ(job.result.pairs[2 * k], (std::pair<std::size_t, std::size_t>(3 * k, 3 * k)));
    EXPECT_EQ(job.result.pairs[2 * k + 1], (std::pair<std::size_t, std::size_t>(3 * k + 1, 3 * k + 1)));
  }
  EXPECT_DOUBLE_EQ(job.result.matchedFraction, 2.0 / 3);
  EXPECT_EQ(job.result.map.points.size(), 2u * runs + 1);
  EXPECT_DOUBLE_EQ(job.result.map.map(3000 * 100 + 50), 3000 * 200 + 100);
}

// ---- phrases ------------------------------------------------------------------------------

TEST(TimemapWordIndex, FindsTheNthOccurrence) {
  struct Case {
    const char* phrase;
    const char* words;
    std::optional<std::size_t> index;
  };
  const std::vector<Case> cases = {
      {"the shelf#2", "the shelf and the shelf", 3},
      {"the shelf", "the shelf and the shelf", 0},
      {"The Shelf!", "so, the shelf.", 1},
      {"the shelf#3", "the shelf and the shelf", std::nullopt},
      {"the shelf#0", "the shelf0 and the shelf", 0},
      {"the shelf#0", "the shelf and the shelf", std::nullopt},
      {"the shelf#+2", "the shelf and the shelf", 3},
      {"the shelf#-1", "the shelf-1 the shelf", 0},
      {"#2", "the shelf", std::nullopt},
      {"", "the shelf", std::nullopt},
      {"  —  ", "the shelf", std::nullopt},
      {"la la", "la la la", 0},
      {"la la#2", "la la la", 1},
      {"la la#3", "la la la", std::nullopt},
      {"shelf", "", std::nullopt},
      {"a #tag here", "a tag here", 0},
      {"the shelf#99999999999999999999", "the shelf99999999999999999999", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Timemap::wordIndex(c.phrase, wordsOf(c.words)), c.index) << c.phrase;
}

TEST(WordNormalising, LowerCasesAndKeepsLettersAndNumbers) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Hello,", "hello"},  {"it's", "its"},    {"3D", "3d"},     {"—", ""},    {"...", ""},
      {"Straße", "straße"}, {"ÉCOLE", "école"}, {"नमस्ते", "नमस्ते"}, {"٣D", "٣d"}, {"«Привет»", "привет"},
  };
  for (const auto& [text, normal] : cases) EXPECT_EQ(normalizedWord(text), normal) << text;
}

}  // namespace
}  // namespace brevanto
