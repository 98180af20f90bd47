/*
 * Keeps the limits of a streamed answer as separate whole numbers in the settings, converts sizes
 * between typed text and bytes, and words the sentence for each limit. Loading starts from the
 * defaults and replaces only those whose stored value passes the range check; saving goes the
 * other way and drops entries equal to the default.
 */
#include "assistant/llm/LLMStreamLimits.h"

#include <charconv>

#include <QString>

#include <fmt/format.h>

#include "config/Settings.h"
#include "foundation/Text.h"

namespace brevanto {

namespace {

constexpr std::size_t kKB = 1024;
constexpr std::size_t kMB = 1024 * 1024;

std::optional<std::int64_t> stored(const Settings& settings, std::string_view key, std::int64_t most) {
  if (!settings.contains(key)) return std::nullopt;
  const auto value = Settings::toInteger(settings.value(key));
  // Zero and negative numbers are refused along with those above the maximum, so load() can cast
  // the result to an unsigned size without wrapping.
  if (!value || *value < 1 || *value > most) return std::nullopt;
  return value;
}

void store(Settings& settings, std::string_view key, std::int64_t value, std::int64_t fallback) {
  if (value == fallback)
    settings.remove(key);
  else
    settings.set(key, QVariant::fromValue<qlonglong>(value));
}

}  // namespace

LLMStreamLimits LLMStreamLimits::load(const Settings& settings) {
  LLMStreamLimits out;
  constexpr auto largest = static_cast<std::int64_t>(kLargestSize);
  if (const auto line = stored(settings, kLongestLineKey, largest)) out.longestLine = std::size_t(*line);
  if (const auto answer = stored(settings, kLargestAnswerKey, largest)) out.largestAnswer = std::size_t(*answer);
  if (const auto wait = stored(settings, kLongestWaitKey, kLongestWaitSeconds))
    out.longestWait = std::chrono::seconds(*wait);
  if (const auto time = stored(settings, kLongestAnswerTimeKey, kLongestWaitSeconds))
    out.longestAnswerTime = std::chrono::seconds(*time);
  return out;
}

void LLMStreamLimits::save(Settings& settings) const {
  store(settings, kLongestLineKey, std::int64_t(longestLine), std::int64_t(kDefaultLongestLine));
  store(settings, kLargestAnswerKey, std::int64_t(largestAnswer), std::int64_t(kDefaultLargestAnswer));
  // The settings hold whole seconds and the cast drops the rest: 90,500 ms is stored as 90. The
  // default is cast the same way, so both sides are compared in seconds.
  store(settings, kLongestWaitKey, std::chrono::duration_cast<std::chrono::seconds>(longestWait).count(),
        std::chrono::duration_cast<std::chrono::seconds>(kDefaultLongestWait).count());
  store(settings, kLongestAnswerTimeKey, std::chrono::duration_cast<std::chrono::seconds>(longestAnswerTime).count(),
        std::chrono::duration_cast<std::chrono::seconds>(kDefaultLongestAnswerTime).count());
}

std::optional<std::size_t> LLMStreamLimits::parseSize(std::string_view text) {
  text = trimWhitespace(text);
  std::size_t number = 0;
  // Reading into an unsigned number refuses a minus sign, and a number too big for the type comes
  // back as an error. Parsing stops at the first non-digit: "1.5 MB" reads 1 and leaves ".5 mb",
  // which is no known unit, so it is refused.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  const std::string unit = lowercased(trimWhitespace(std::string_view(end, text.data() + text.size() - end)));
  std::size_t scale = 1;
  if (unit == "kb")
    scale = kKB;
  else if (unit == "mb")
    scale = kMB;
  else if (!unit.empty() && unit != "bytes")
    return std::nullopt;
  // The limit is divided rather than the number multiplied, so the product below cannot overflow.
  // For MB the quotient is 1024: "1024 MB" passes and "1025 MB" does not.
  if (number < 1 || number > kLargestSize / scale) return std::nullopt;
  return number * scale;
}

std::string LLMStreamLimits::sizeText(std::size_t bytes) {
  // The >= test keeps 0 from reading as "0 MB", since 0 divides evenly by everything. One and a
  // half MB is no whole number of MB and comes out as "1536 KB".
  if (bytes >= kMB && bytes % kMB == 0) return fmt::format("{} MB", bytes / kMB);
  if (bytes >= kKB && bytes % kKB == 0) return fmt::format("{} KB", bytes / kKB);
  return fmt::format("{} {}", bytes, bytes == 1 ? "byte" : "bytes");
}

std::string LLMStreamLimits::waitText(std::chrono::milliseconds wait) {
  const auto ms = wait.count();
  if (ms % 1000 == 0) return fmt::format("{} s", ms / 1000);
  return fmt::format("{:.1f} s", double(ms) / 1000);
}

std::string LLMStreamLimits::lineTooLong(std::size_t longest) {
  return "The model server sent a line longer than " + sizeText(longest) + "; the answer was stopped.";
}

std::string LLMStreamLimits::answerTooLarge(std::size_t largest) {
  return "The model server sent an answer larger than " + sizeText(largest) + "; it was stopped.";
}

std::string LLMStreamLimits::waitedTooLong(std::chrono::milliseconds wait) {
  return "The model server sent nothing for " + waitText(wait) + "; the answer was stopped.";
}

std::string LLMStreamLimits::tookTooLong(std::chrono::milliseconds longest) {
  return "The model server's answer went on for longer than " + waitText(longest) + "; it was stopped.";
}

}  // namespace brevanto
