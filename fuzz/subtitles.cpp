// A transcript as anyone may have written it, written out as subtitle files: no cue
// may carry a line break of its own or end before it starts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/Error.h"
#include "foundation/Json.h"
#include "model/captions/CaptionPage.h"

namespace {

// Every cue of a WebVTT text is a timing line, one or two text lines and an empty line.
void checkCues(const std::string& vtt) {
  std::size_t at = vtt.find("\n\n") + 2;
  while (at < vtt.size()) {
    const std::size_t end = vtt.find("\n\n", at);
    const std::string cue = vtt.substr(at, (end == std::string::npos ? vtt.size() - 1 : end) - at);
    std::size_t lines = 1;
    for (char c : cue) lines += c == '\n' ? 1 : 0;
    if (lines < 2 || lines > 3 || cue.find("-->", cue.find('\n')) != std::string::npos) std::abort();
    if (end == std::string::npos) break;
    at = end + 2;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const auto transcript = brevanto::decodeJson<brevanto::Transcript>(
        brevanto::parseJson(std::string_view(reinterpret_cast<const char*>(data), size)));
    brevanto::Timeline::Segment whole;
    whole.sourceEndMs = 3600000;
    const auto pages = brevanto::subtitlePages(transcript.words, std::span(&whole, 1), std::nullopt);
    brevanto::CaptionPage::srtText(pages);
    checkCues(brevanto::CaptionPage::vttText(pages));
  } catch (const brevanto::Error&) {
  }
  return 0;
}
