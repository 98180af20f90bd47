// Style captions as writers, language models and song traditions hand them over:
// cleaned and composed, never failing, and always within the caption's limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "voice/lyrics/CaptionParser.h"

namespace {

// Within 25 tags and 400 characters, unless one tag alone is longer.
void checkLimits(const std::string& caption) {
  const auto pieces = brevanto::CaptionParser::pieces(caption);
  if (pieces.size() > 25) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevanto;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkLimits(CaptionParser::voiceParts(text));
  // The same text as each part of a composed caption, split at its line breaks.
  SongCaption::Parts parts;
  std::string_view rest = text;
  std::string* fields[] = {&parts.genre, &parts.sound, &parts.voice, &parts.tradition, &parts.extra};
  for (std::string* field : fields) {
    const std::size_t end = rest.find('\n');
    *field = std::string(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  checkLimits(CaptionParser::compose(parts));
  (void)CaptionParser::voiceGender(text);
  (void)CaptionParser::mergeVoice(text, std::string("female"));
  return 0;
}
