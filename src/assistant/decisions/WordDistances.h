#pragma once
// Thread: asks run on the main thread (the client's event loop); the cache may be
// read from any thread.
//
// How far apart in meaning two words are, for searches of footage by words: the
// decision model is asked once, in one batch of rating questions, about the pairs
// a search needs (a query word against the words of picture labels); its answers
// are kept for the rest of the process, so scoring stays a pure look-up.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>

namespace brevanto {

struct DecisionClient;

// The distance (0 the same meaning, 1 unrelated) the cache holds for two words, or
// none when it was never answered.
std::optional<double> cachedWordDistance(std::string_view a, std::string_view b);
std::function<std::optional<double>(std::string_view, std::string_view)> cachedWordDistances();

// Asks about every pair of a term and a word the cache does not hold yet (equal
// words and those of one character left out; at most `mostPairs`). Answers that
// are not numbers 0...1 are left out; a failure of the model leaves the cache as
// it was and is logged.
QCoro::Task<> askWordDistances(const DecisionClient& client, std::vector<std::string> terms,
                               std::vector<std::string> words, std::size_t mostPairs = 480);

}  // namespace brevanto
