// A project's sources.json as another program or an older one could have left it,
// and the texts in it through the source text analysis.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/Json.h"
#include "model/sources/SourceRead.h"
#include "model/sources/SourceText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The bytes themselves as a source's text.
  brevanto::SourceReader::hook(std::string(bytes.substr(0, size / 2)), bytes);
  brevanto::SourceReader::facts(bytes, brevanto::SourceReader::kFactLimit);
  brevanto::SourceReader::unsourcedNumbers(bytes, {std::string(bytes.substr(size / 2))});
  try {
    const auto reads = brevanto::decodeJson<std::vector<brevanto::SourceRead>>(brevanto::parseJson(bytes));
    std::vector<std::string> facts;
    for (const auto& read : reads) {
      brevanto::SourceReader::sentences(read.text);
      facts.insert(facts.end(), read.facts.begin(), read.facts.end());
    }
    for (const auto& read : reads) brevanto::SourceReader::unsourcedNumbers(read.text, facts);
    brevanto::dumpPretty(brevanto::encodeJson(reads));
  } catch (const brevanto::Error&) {
  }
  return 0;
}
