/*
 * Frames one HTTP/1.1 request out of a growing buffer, and turns a reply into bytes. parse() gets
 * the whole buffer again after each read: it looks for the blank line, has parseHead() turn the
 * head into a request and a body length once, and from then on only waits until that many bytes
 * are there. What it has learned stays in its members between calls, so one parser serves one
 * buffer. Replies go the other way, from a JSON value or text through HTTPResponse to
 * serialized().
 */
#include "assistant/server/HttpMessage.h"

#include <cmath>
#include <vector>

#include <QString>

#include "foundation/Json.h"
#include "foundation/Text.h"
#include "log/Log.h"

namespace brevanto {

namespace {

constexpr std::string_view kBlankLine = "\r\n\r\n";
constexpr std::string_view kUnsendable =
    R"({"ok":false,"text":"Brevanto made a reply it couldn't send as JSON (a bug, logged)."})";

std::string_view trimSpaceAndTab(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Empty pieces are kept ("a&&b" gives three) and empty text gives one empty piece, so front() on
// the result is valid. The separator must not be empty, or the loop would not advance.
std::vector<std::string_view> splitOn(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find(separator, start);
    pieces.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + separator.size();
  }
  return pieces;
}

// A decimal integer with an optional sign; none for anything else. Values past the
// body limit read as one more than it, which is refused the same way.
std::optional<long long> contentLength(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  long long value = 0;
  constexpr long long past = static_cast<long long>(http_limits::body) + 1;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Capped at each digit, so a number of any length cannot overflow and its later characters are
    // still checked: "99999999" reaches 9999999 at the seventh digit, is cut to 8388609 and stays
    // there.
    value = std::min(past, value * 10 + (c - '0'));
  }
  return negative ? -value : value;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding as a URL's query is read; none when an escape is broken or a
// character could not stand in a URL at all.
std::optional<std::string> percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, because a byte from 0x80 up would be negative as a signed char and fall under the
    // <= 0x20 test below.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '%') {
      // A missing digit counts as a bad one, so "%4" at the end fails. "%41" gives 4 * 16 + 1 =
      // 65, the letter A.
      const int high = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
      const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
      if (high < 0 || low < 0) return std::nullopt;
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else if (c <= 0x20 || c == 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
               c == '{' || c == '|' || c == '}' || c == '#') {
      return std::nullopt;
    } else {
      // A plus sign stays a plus; it is not read as a space.
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool jsonCarriable(const Json& value) {
  // Iterative: a reply's depth is the tools' business, not the stack's.
  std::vector<const Json*> pending{&value};
  while (!pending.empty()) {
    const Json* v = pending.back();
    pending.pop_back();
    // JSON has no NaN or infinity, and dump() would quietly write null for them, so they have to
    // be found before.
    if (v->is_number_float() && !std::isfinite(v->get<double>())) return false;
    if (v->is_structured())
      for (const auto& child : *v) pending.push_back(&child);
  }
  return true;
}

}  // namespace

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Names are stored lower-cased and compared exactly, so a name passed with a capital finds
// nothing.
std::optional<std::string> HTTPRequest::header(std::string_view lowerCaseName) const {
  const auto it = headers.find(lowerCaseName);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

std::string_view HTTPResponse::reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 202:
      return "Accepted";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 411:
      return "Length Required";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    // A status used for the first time needs its own case above, or its status line says "OK".
    default:
      return "OK";
  }
}

std::string HTTPResponse::serialized() const {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason(status)) +
                    "\r\nContent-Type: " + contentType + "\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nConnection: close\r\n";
  if (status == 405) out += "Allow: POST\r\n";
  out += "\r\n";
  out += body;
  return out;
}

HTTPResponse HTTPResponse::json(const Json& value, int status) {
  // A bare string, number or null is refused like a value that isn't finite; the caller's status
  // is then dropped for 500.
  if (!value.is_structured() || !jsonCarriable(value)) {
    qCCritical(Log::ai, "A tool result isn't valid JSON: %s", value.type_name());
    return {500, "application/json", std::string(kUnsendable)};
  }
  std::string body;
  try {
    // With replace, bytes that aren't UTF-8 become U+FFFD instead of making dump() throw.
    body = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  } catch (const std::exception&) {
    body = "{}";
  }
  return {status, "application/json", std::move(body)};
}

HTTPResponse HTTPResponse::text(std::string body, int status) { return {status, "text/plain", std::move(body)}; }

std::map<std::string, std::string, std::less<>> HTTPRequestParser::parseQuery(std::string_view query) {
  std::map<std::string, std::string, std::less<>> out;
  for (const auto piece : splitOn(query, "&")) {
    if (piece.empty()) continue;
    // Split at the first "=", so "a=b=c" gives a the value "b=c". Without one, substr(0, npos)
    // takes the whole piece as the name and its value is empty.
    const auto equals = piece.find('=');
    const auto name = percentDecoded(piece.substr(0, equals));
    const auto value =
        equals == std::string_view::npos ? std::optional<std::string>("") : percentDecoded(piece.substr(equals + 1));
    // One piece that can't be decoded drops the parameters already read too: "a=1&b=%zz" gives an
    // empty map.
    if (!name || !value) return {};
    // A repeated name keeps its last value.
    out.insert_or_assign(*name, *value);
  }
  return out;
}

HTTPRequestParser::Result HTTPRequestParser::parseHead(std::string_view rawHead) {
  // Invalid UTF-8 becomes U+FFFD here, so that no header carries it further.
  const std::string head = QString::fromUtf8(rawHead.data(), static_cast<qsizetype>(rawHead.size())).toStdString();
  // The pieces are views into head, which ends with this call, so whatever the request keeps is
  // copied into strings.
  const auto lines = splitOn(head, "\r\n");

  std::vector<std::string_view> words;
  for (const auto word : splitOn(lines.front(), " "))
    if (!word.empty()) words.push_back(word);
  // The default result reads as incomplete, so nothing is answered; the flag makes each later
  // parse() return at once.
  if (words.size() < 2) {
    waitsForever_ = true;
    return {};
  }

  HTTPRequest request;
  request.method = std::string(words[0]);
  std::optional<std::string> length;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto line = lines[i];
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name = asciiLower(line.substr(0, colon));
    std::string value(trimSpaceAndTab(line.substr(colon + 1)));
    // Two lengths that disagree would let a proxy and this server read different
    // requests out of the same bytes.
    if (name == "content-length") {
      // Compared as text: "5" sent twice passes, while "5" and "05" count as a conflict.
      if (length && *length != value) return {Outcome::malformed, std::nullopt, std::nullopt};
      length = value;
    }
    request.headers.insert_or_assign(std::move(name), std::move(value));
  }

  // Tested before the length is read, so a chunked request whose Content-Length isn't a number
  // still gets the 411 instead of a silent close.
  if (const auto coding = request.header("transfer-encoding");
      coding && asciiLower(*coding).find("chunked") != std::string::npos)
    return {Outcome::rejected, std::nullopt, HTTPResponse::json({{"error", kChunkedRefusal}}, 411)};

  // Without a Content-Length the body is empty; a header with an empty value is no number and
  // makes the request malformed.
  const auto declared = contentLength(length.value_or("0"));
  if (!declared || *declared < 0 || *declared > static_cast<long long>(http_limits::body))
    return {Outcome::malformed, std::nullopt, std::nullopt};
  bodyLength_ = static_cast<std::size_t>(*declared);

  const std::string_view target = words[1];
  std::vector<std::string_view> parts;
  // "/x?a=1" is cut into the path "/x" and the query "a=1"; "/x?" leaves one part, so its query
  // map stays empty.
  if (const auto mark = target.find('?'); mark == std::string_view::npos) {
    parts.push_back(target);
  } else {
    if (mark > 0) parts.push_back(target.substr(0, mark));
    if (mark + 1 < target.size()) parts.push_back(target.substr(mark + 1));
  }
  request.path = parts.empty() ? "/" : std::string(parts[0]);
  if (parts.size() == 2) request.query = parseQuery(parts[1]);
  // Setting head_ is what tells parse() that the head was accepted, since the result returned is a
  // plain incomplete.
  head_ = std::move(request);
  return {};
}

HTTPRequestParser::Result HTTPRequestParser::parse(std::string_view buffer) {
  if (waitsForever_) return {};
  if (!bodyStart_) {
    // Steps back three bytes, because a read may end inside the blank line: if 10 bytes ended in
    // "\r\n\r", the search resumes at 7 and finds it once the "\n" has come.
    const std::size_t from = searched_ >= kBlankLine.size() ? searched_ - (kBlankLine.size() - 1) : 0;
    const auto at = buffer.find(kBlankLine, from);
    if (at == std::string_view::npos) {
      searched_ = buffer.size();
      // A head of exactly 65536 bytes may still lack the last byte of its blank line at 65539
      // bytes. From 65540 on, a blank line still to come would start past the limit.
      if (buffer.size() > http_limits::head + kBlankLine.size() - 1)
        return {Outcome::malformed, std::nullopt, std::nullopt};
      return {};
    }
    // One read can bring an oversized head together with its blank line, which the size test above
    // doesn't see.
    if (at > http_limits::head) return {Outcome::malformed, std::nullopt, std::nullopt};
    // Counted in the raw buffer, not in the head parseHead() converts, whose length changes when a
    // bad byte becomes the three bytes of U+FFFD.
    bodyStart_ = at + kBlankLine.size();
    Result head = parseHead(buffer.substr(0, at));
    // Incomplete comes back both for an accepted head and for a request line that is too short;
    // only the first goes on to the body.
    if (head.outcome != Outcome::incomplete || waitsForever_) return head;
  }
  // bodyStart_ is set even when the head was refused, so a further call after a refusal ends here.
  if (!head_) return {};
  if (buffer.size() - *bodyStart_ < bodyLength_) return {};
  // Copied, so head_ stays usable and the same buffer parses to the same request again. Bytes
  // after the declared length are left out.
  HTTPRequest request = *head_;
  request.body = std::string(buffer.substr(*bodyStart_, bodyLength_));
  return {Outcome::request, std::move(request), std::nullopt};
}

}  // namespace brevanto
