// Bytes a peer sends the agent server, read as its connections read them: however
// the bytes are split into reads, the parser decides the same way, and a request it
// returns stays within the limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "assistant/server/HttpMessage.h"

namespace {

brevanto::HTTPRequestParser::Result readInPieces(std::string_view bytes, std::size_t piece) {
  brevanto::HTTPRequestParser parser;
  std::string buffer;
  brevanto::HTTPRequestParser::Result result;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    buffer.append(bytes.substr(at, piece));
    result = parser.parse(buffer);
    if (result.outcome != brevanto::HTTPRequestParser::Outcome::incomplete) break;
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto whole = readInPieces(bytes, bytes.size() + 1);
  const auto split = readInPieces(bytes, piece);
  if (whole.outcome != split.outcome || whole.request != split.request || whole.rejection != split.rejection)
    std::abort();
  if (whole.request && whole.request->body.size() > brevanto::http_limits::body) std::abort();
  return 0;
}
