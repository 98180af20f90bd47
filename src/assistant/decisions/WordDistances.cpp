/*
 * Keeps one process-wide table of word distances and fills it from a rating model. Filling runs in
 * three steps: collect the unknown pairs under the lock, ask with the lock released, then lock
 * again to store the answers. Look-ups use the same lock and the same ordered key.
 */
#include "assistant/decisions/WordDistances.h"

#include <cmath>
#include <map>
#include <mutex>
#include <set>

#include "assistant/decisions/DecisionClient.h"
#include "log/Log.h"

namespace brevanto {

namespace {

using Pair = std::pair<std::string, std::string>;

std::mutex& cacheMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<Pair, double, std::less<>>& cache() {
  static std::map<Pair, double, std::less<>> distances;
  return distances;
}

// Puts the smaller word first, so ("sea", "ocean") and ("ocean", "sea") share one entry.
Pair ordered(std::string_view a, std::string_view b) {
  return a <= b ? Pair{std::string(a), std::string(b)} : Pair{std::string(b), std::string(a)};
}

}  // namespace

std::optional<double> cachedWordDistance(std::string_view a, std::string_view b) {
  std::lock_guard lock(cacheMutex());
  const auto it = cache().find(ordered(a, b));
  if (it == cache().end()) return std::nullopt;
  return it->second;
}

std::function<std::optional<double>(std::string_view, std::string_view)> cachedWordDistances() {
  return [](std::string_view a, std::string_view b) { return cachedWordDistance(a, b); };
}

QCoro::Task<> askWordDistances(const DecisionClient& client, std::vector<std::string> terms,
                               std::vector<std::string> words, std::size_t mostPairs) {
  std::set<Pair> wanted;
  {
    // The lock ends with this block, so readers are not held up while the request is awaited.
    std::lock_guard lock(cacheMutex());
    for (const std::string& term : terms)
      for (const std::string& word : words) {
        if (term == word || term.size() < 2 || word.size() < 2) continue;
        Pair pair = ordered(term, word);
        // Only unknown pairs count towards the limit, and the set counts a repeated pair once.
        if (!cache().contains(pair) && wanted.size() < mostPairs) wanted.insert(std::move(pair));
      }
  }
  if (wanted.empty()) co_return;
  std::map<std::string, DecisionClient::Question> questions;
  // Answers come back by key, so this map leads "w0", "w1" and so on back to their pairs.
  std::map<std::string, Pair> asked;
  int n = 0;
  for (const Pair& pair : wanted) {
    const std::string key = "w" + std::to_string(n++);
    questions.emplace(
        key, DecisionQuestion::score("How close in meaning are the English words \"" + pair.first + "\" and \"" +
                                         pair.second + "\"? 1 means the same thing, 0 unrelated.",
                                     {"closeness in meaning"}));
    asked.emplace(key, pair);
  }
  std::map<std::string, DecisionClient::Answer> answers;
  try {
    Json state = Json::object();
    state["task"] = std::string("word similarity for a footage search");
    answers = co_await client.ask(std::move(state), std::move(questions));
  } catch (const std::exception& e) {
    qCWarning(Log::ai, "The decision model gave no word distances: %s", e.what());
    co_return;
  }
  std::lock_guard lock(cacheMutex());
  for (const auto& [key, answer] : answers) {
    const auto it = asked.find(key);
    // NaN fails both range comparisons and would pass them, hence the separate finite check.
    if (it == asked.end() || !std::isfinite(answer.value) || answer.value < 0 || answer.value > 1) continue;
    // The model rates closeness, the cache holds distance: 0.75 is stored as 0.25.
    cache()[it->second] = 1 - answer.value;
  }
}

}  // namespace brevanto
