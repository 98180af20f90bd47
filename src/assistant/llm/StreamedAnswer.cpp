#include "assistant/llm/StreamedAnswer.h"

#include <charconv>

#include <QUrl>

#include "foundation/Json.h"
#include "foundation/Text.h"

namespace brevanto::streamed {

std::string_view trimSpacesAndTabs(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string endpoint(std::string_view base, std::string_view path) {
  base = trimSpacesAndTabs(base);
  while (!base.empty() && base.front() == '/') base.remove_prefix(1);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  if (base.empty()) throw LLMError::invalidURL();
  std::string address = std::string(base) + std::string(path);
  const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https") || url.host().isEmpty())
    throw LLMError::invalidURL();
  return address;
}

bool holdsLineBreakOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string masked(std::string text, const std::string& key) {
  if (key.empty()) return text;
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
    text.replace(at, key.size(), kMaskedKey);
    at += kMaskedKey.size();
  }
  return text;
}

std::optional<std::int64_t> retryHint(const std::optional<std::string>& header) {
  if (!header || header->empty()) return std::nullopt;
  std::string_view text = *header;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::int64_t seconds = 0;
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // A hint to wait a negative time is no hint.
  if (negative && seconds != 0) return std::nullopt;
  return seconds;
}

std::optional<Json> object(std::string_view payload) {
  try {
    Json value = parseJson(payload);
    if (value.is_object()) return value;
  } catch (const JsonError&) {
  }
  return std::nullopt;
}

std::size_t characters(std::string_view text) { return characterCount(text); }

LLMError noEvents(const std::string& start) {
  const std::string_view shown = trimWhitespace(start);
  if (shown.empty()) return LLMError::decoding("the server sent an empty answer.");
  return LLMError::decoding("the server sent no streamed answer; it began: " + printable(shown, kShownGarbage));
}

}  // namespace brevanto::streamed
