#pragma once
// Thread: any. How far a model server's streamed answer may go before it is
// stopped: its longest line, its largest answer (text and tool calls together),
// its longest wait for an event (the answer's head included; comments, empty
// lines and keep-alive events do not count) and the longest time the whole
// answer may take, however steadily it comes. Each is a setting of its own in the
// settings file, read and written with the provider settings.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevanto {

class Settings;

struct LLMStreamLimits {
  static constexpr std::size_t kDefaultLongestLine = std::size_t{8} << 20;
  static constexpr std::size_t kDefaultLargestAnswer = std::size_t{32} << 20;
  // A big model on this computer may think this long before its first word.
  static constexpr std::chrono::milliseconds kDefaultLongestWait{120'000};
  // Room for a full answer of a slow model on this computer (16384 tokens at ten a
  // second), yet an end for a server that never stops sending.
  static constexpr std::chrono::milliseconds kDefaultLongestAnswerTime{1'800'000};
  // What a setting may hold; anything else reads as the default.
  static constexpr std::size_t kLargestSize = std::size_t{1} << 30;
  static constexpr std::int64_t kLongestWaitSeconds = 24 * 3600;

  static constexpr std::string_view kLongestLineKey = "llm.longestLineBytes";
  static constexpr std::string_view kLargestAnswerKey = "llm.largestAnswerBytes";
  static constexpr std::string_view kLongestWaitKey = "llm.longestWaitSeconds";
  static constexpr std::string_view kLongestAnswerTimeKey = "llm.longestAnswerSeconds";

  std::size_t longestLine = kDefaultLongestLine;
  std::size_t largestAnswer = kDefaultLargestAnswer;
  std::chrono::milliseconds longestWait = kDefaultLongestWait;
  std::chrono::milliseconds longestAnswerTime = kDefaultLongestAnswerTime;

  // The stored limits; one that is missing or out of range is the default.
  static LLMStreamLimits load(const Settings& settings);
  // Stores each limit that is not the default and removes the others, so that a
  // default stays the program's own.
  void save(Settings& settings) const;

  // A size as the person types it: whole bytes, or KB or MB (of 1024) after the
  // number ("512KB", "8 MB"); nothing for anything else or a size out of range.
  static std::optional<std::size_t> parseSize(std::string_view text);
  // "8 MB", "512 KB" or "1000 bytes": the largest unit that divides the size.
  static std::string sizeText(std::size_t bytes);
  // "120 s", or "0.3 s" for a wait that is not whole seconds.
  static std::string waitText(std::chrono::milliseconds wait);

  // The sentences a stopped answer ends with.
  static std::string lineTooLong(std::size_t longest);
  static std::string answerTooLarge(std::size_t largest);
  static std::string waitedTooLong(std::chrono::milliseconds wait);
  static std::string tookTooLong(std::chrono::milliseconds longest);

  bool operator==(const LLMStreamLimits&) const = default;
};

}  // namespace brevanto
