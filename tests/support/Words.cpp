/*
 * Lays sentences out as timed words, and scores one word list against another by edit distance.
 * The error rate is the last entry of the prefix distances divided by the reference's length.
 * Words are compared as exact strings, so case and punctuation count unless both texts are
 * normalised first.
 */
#include "support/Words.h"

#include <algorithm>
#include <cctype>

namespace brevanto::testing {

Word word(std::string text, double startMs, double endMs, std::optional<double> confidence,
          std::optional<int> speaker) {
  return Word{std::move(text), startMs, endMs, confidence, speaker};
}

// "a b" and "c" from 0 give a at 0, b at 200 and c at 1400. An empty sentence adds no word but
// still moves the clock on by a second.
std::vector<Word> spokenSentences(const std::vector<std::string>& sentences, double startMs) {
  std::vector<Word> words;
  double at = startMs;
  for (const auto& sentence : sentences) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (from < sentence.size()) {
      // With no space left, find returns npos and the minimum cuts it to the end; from then passes
      // the size and the loop stops.
      const std::size_t end = std::min(sentence.find(' ', from), sentence.size());
      parts.push_back(sentence.substr(from, end - from));
      from = end + 1;
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
      words.push_back(word(parts[i] + (i + 1 == parts.size() ? "." : ""), at, at + 180));
      at += 200;
    }
    at += 1000;
  }
  return words;
}

std::vector<std::string> texts(const std::vector<Word>& words) {
  std::vector<std::string> out;
  out.reserve(words.size());
  for (const auto& w : words) out.push_back(w.text);
  return out;
}

std::vector<std::size_t> prefixEditDistances(const std::vector<std::string>& reference,
                                             const std::vector<std::string>& hypothesis) {
  // One row of the edit distance at a time; its last entry is the distance of that prefix.
  std::vector<std::size_t> row(hypothesis.size() + 1);
  // Turning no words into the first j takes j insertions.
  for (std::size_t j = 0; j < row.size(); ++j) row[j] = j;
  std::vector<std::size_t> out{row.back()};
  for (std::size_t i = 1; i <= reference.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= hypothesis.size(); ++j) {
      const std::size_t above = row[j];
      // row[j] still holds the previous row and row[j - 1] already this one; diagonal keeps the
      // previous row's value that was overwritten a step earlier.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (reference[i - 1] == hypothesis[j - 1] ? 0u : 1u)});
      diagonal = above;
    }
    out.push_back(row.back());
  }
  return out;
}

double wordErrorRate(const std::vector<std::string>& reference, const std::vector<std::string>& hypothesis) {
  if (reference.empty()) return hypothesis.empty() ? 0.0 : 1.0;
  // Can exceed 1: one reference word against three, one of them matching, gives 2.
  return static_cast<double>(prefixEditDistances(reference, hypothesis).back()) / static_cast<double>(reference.size());
}

std::vector<std::string> normalisedWords(const std::string& text) {
  std::vector<std::string> out;
  std::string word;
  // The added space ends a last word that would otherwise never be pushed.
  for (char c : text + " ") {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u) || c == '\'') {
      word += static_cast<char>(std::tolower(u));
    } else if (!word.empty()) {
      out.push_back(word);
      word.clear();
    }
  }
  return out;
}

}  // namespace brevanto::testing
