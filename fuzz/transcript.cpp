// A transcript.json, and the edits of its words that the editor makes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/Error.h"
#include "foundation/Json.h"
#include "model/transcript/Transcript.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevanto;
  try {
    const auto transcript =
        decodeJson<Transcript>(parseJson(std::string_view(reinterpret_cast<const char*>(data), size)));
    transcript.speakerRuns();
    transcript.languageLabel();
    const auto last = static_cast<std::ptrdiff_t>(transcript.words.size()) - 1;
    transcript.replaceWords(0, last, "one two three");
    transcript.assignSpeaker(1, 0, last);
    dumpCompact(transcript.toJson());
  } catch (const Error&) {
  }
  return 0;
}
