// The spoken windows of a take's hook and key phrases: a key phrase widened to its
// sentence, overlaps dropped (the first taken wins), ranges past the words skipped,
// at most eight in time order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/analysis/SpokenWindows.h"
#include "support/Words.h"

namespace brevanto {
namespace {

using testing::word;
using W = PersonLook::Window;

// Sentences of three words each, "one two end." 1 s apart: sentence k runs from
// k * 2000 to k * 2000 + 1000, its words at k * 3 ... k * 3 + 2.
std::vector<Word> sentences(int count) {
  std::vector<Word> words;
  for (int k = 0; k < count; ++k) {
    const double t = k * 2000.0;
    words.push_back(word("one", t, t + 300));
    words.push_back(word("two", t + 350, t + 650));
    words.push_back(word("end.", t + 700, t + 1000));
  }
  return words;
}

TakeMoments::Phrase phrase(int first, int last) { return {WordRange{first, last}, ""}; }

TEST(SpokenWindowsTest, KeyPhrasesWidenToTheirSentenceAndOverlapsAreDropped) {
  const std::vector<Word> words = sentences(4);
  struct Case {
    const char* what;
    std::optional<TakeMoments::Phrase> hook;
    std::vector<TakeMoments::Phrase> phrases;
    std::vector<W> windows;
  };
  const std::vector<Case> cases{
      {"nothing found", std::nullopt, {}, {}},
      {"the hook as its own words", phrase(1, 4), {}, {{350, 2650}}},
      {"a phrase widened to its sentence", std::nullopt, {phrase(7, 7)}, {{4000, 5000}}},
      {"two phrases in one sentence give one window", std::nullopt, {phrase(6, 6), phrase(8, 8)}, {{4000, 5000}}},
      {"a phrase inside the hook is dropped", phrase(0, 2), {phrase(1, 1), phrase(9, 10)}, {{0, 1000}, {6000, 7000}}},
      {"in time order, the hook after a phrase", phrase(9, 11), {phrase(3, 3)}, {{2000, 3000}, {6000, 7000}}},
      {"a hook past the words is skipped", phrase(10, 12), {phrase(0, 0)}, {{0, 1000}}},
      {"a phrase past the words adds nothing", std::nullopt, {phrase(40, 41)}, {}},
  };
  for (const Case& c : cases) {
    TakeMoments moments;
    moments.hook = c.hook;
    moments.keyPhrases = c.phrases;
    EXPECT_EQ(spokenWindows(words, moments), c.windows) << c.what;
  }
}

TEST(SpokenWindowsTest, TenWindowsKeepTheEightEarliest) {
  const std::vector<Word> words = sentences(10);
  TakeMoments moments;
  moments.hook = phrase(27, 29);  // the last sentence, taken first
  for (int k = 8; k >= 0; --k) moments.keyPhrases.push_back(phrase(k * 3, k * 3));
  const std::vector<W> windows = spokenWindows(words, moments);
  ASSERT_EQ(windows.size(), 8u);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(windows[std::size_t(k)], (W{k * 2000.0, k * 2000.0 + 1000})) << k;
}

}  // namespace
}  // namespace brevanto
