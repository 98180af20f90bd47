#pragma once
// Thread: any (values); the parser belongs to one connection. The agent server's
// own small HTTP/1.1: a request framed by Content-Length only, one request per
// connection, every reply closing it. The parser is deliberately lenient where
// agents' clients differ (runs of spaces, header lines without a colon, repeated
// headers) and strict where a wrong guess would let one request be read as
// another (conflicting lengths, oversized heads or bodies): those close the
// connection without a word.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/JsonFwd.h"

namespace brevanto {

struct HTTPRequest {
  std::string method;  // as sent; routes compare it case-sensitively
  std::string path;    // the target before its first "?"
  std::map<std::string, std::string, std::less<>> query;
  std::map<std::string, std::string, std::less<>> headers;  // names lower-cased, values trimmed
  std::string body;                                         // exactly Content-Length bytes

  // The header's value, or none.
  std::optional<std::string> header(std::string_view lowerCaseName) const;
  bool operator==(const HTTPRequest&) const = default;
};

struct HTTPResponse {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;

  // The bytes on the wire: status line, Content-Type, Content-Length,
  // Connection: close (and Allow: POST on a 405), then the body.
  std::string serialized() const;
  // Compact JSON with "/" left as it is. A value JSON cannot carry (a number
  // that is not finite) is logged and answered 500 with a fixed text.
  static HTTPResponse json(const Json& value, int status = 200);
  static HTTPResponse text(std::string body, int status);
  static std::string_view reason(int status);
  bool operator==(const HTTPResponse&) const = default;
};

// ASCII letters lower-cased, every other byte kept: how header names, hosts and
// header words are compared.
std::string asciiLower(std::string_view text);

namespace http_limits {
inline constexpr std::size_t readChunk = 1'048'576;  // the most one read asks for
inline constexpr std::size_t body = 8'388'608;       // the largest body answered
inline constexpr std::size_t head = 65'536;          // the largest head, up to its blank line
// Enough for the largest head on top of the largest body, so that no request
// within both limits is cut off however it is split into reads.
inline constexpr std::size_t buffer = head + 4 + body;
inline constexpr int deadlineMs = 30'000;  // from accepting to a complete request
}  // namespace http_limits

// Reads one request out of the bytes a connection has received so far. Call it
// after every read with the whole buffer (which only grows); the head is searched
// for once, from where the last search stopped.
class HTTPRequestParser {
 public:
  enum class Outcome {
    incomplete,  // wait for more bytes
    request,     // a complete request
    malformed,   // close without a reply
    rejected,    // answer `rejection`, then close
  };
  struct Result {
    Outcome outcome = Outcome::incomplete;
    std::optional<HTTPRequest> request;
    std::optional<HTTPResponse> rejection;
  };

  static constexpr std::string_view kChunkedRefusal = "chunked request bodies aren't supported; send Content-Length";

  Result parse(std::string_view buffer);

  // The query parameters of a target's query text (after its "?"), percent-decoded;
  // text that is not a URL query gives none.
  static std::map<std::string, std::string, std::less<>> parseQuery(std::string_view query);

 private:
  Result parseHead(std::string_view head);

  std::size_t searched_ = 0;              // where the next search for the blank line starts
  std::optional<std::size_t> bodyStart_;  // once the head is read
  std::optional<HTTPRequest> head_;       // the head's request, body still to come
  std::size_t bodyLength_ = 0;
  bool waitsForever_ = false;  // a request line too short to use: only the peer, the cap or the deadline end it
};

}  // namespace brevanto
