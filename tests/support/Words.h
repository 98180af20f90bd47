#pragma once
// Transcript words for tests: making them, and comparing two recognitions.

#include <optional>
#include <string>
#include <vector>

#include "model/transcript/Transcript.h"
#include "support/Printing.h"

namespace brevanto::testing {

Word word(std::string text, double startMs, double endMs, std::optional<double> confidence = std::nullopt,
          std::optional<int> speaker = std::nullopt);

// Sentences of the given texts (words split at spaces, a full stop after the last),
// from `startMs`: each word 200 ms (spoken for 180), a second between sentences.
std::vector<Word> spokenSentences(const std::vector<std::string>& sentences, double startMs = 0);

// The words' texts, in order.
std::vector<std::string> texts(const std::vector<Word>& words);

// For each length i of the reference's start (0 to its size): the fewest words
// substituted, deleted and inserted to turn its first i words into `hypothesis`.
std::vector<std::size_t> prefixEditDistances(const std::vector<std::string>& reference,
                                             const std::vector<std::string>& hypothesis);

// The word error rate of `hypothesis` against `reference`: the fewest words
// substituted, deleted and inserted, over the reference's count (0 for none).
double wordErrorRate(const std::vector<std::string>& reference, const std::vector<std::string>& hypothesis);

// A text's words as recognisers write them, to score them: lower case, letters and
// apostrophes only; anything else (spaces, punctuation, hyphens) parts words.
std::vector<std::string> normalisedWords(const std::string& text);

}  // namespace brevanto::testing
