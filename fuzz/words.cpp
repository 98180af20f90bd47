// A words file as `brevanto apply --words` reads it: a list of words, or a
// transcript object with "words" and perhaps "locale".
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Json.h"
#include "model/transcript/Transcript.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevanto;
  try {
    const Json j = parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto words = j.is_object() ? readRequired<std::vector<Word>>(j, "words") : decodeJson<std::vector<Word>>(j);
    for (const auto& w : words) {
      Word::spread(w.text, w.confidence, w.startMs, w.endMs);
      w.toJson();
    }
  } catch (const Error&) {
  }
  return 0;
}
