// The creator brain's brain.json, the prompt text and learned sentences made from
// it, and the brain as it is written back: what reads must write and read again as
// the same brain, and the stored texts, once tidied, stay as they are.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/Error.h"
#include "foundation/Json.h"
#include "memory/CreatorBrain.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevanto;
  try {
    const auto brain = CreatorBrain::fromJson(parseJson(std::string_view(reinterpret_cast<const char*>(data), size)));
    (void)brain.promptText();
    (void)CreatorBrain::learnedLines(brain.choiceSignals);
    const Json written = parseJson(brain.fileText());
    if (written != brain.toJson()) __builtin_trap();
    if (!(CreatorBrain::fromJson(written) == brain)) __builtin_trap();
    for (const auto& take : brain.takes)
      if (!(take.tidied().tidied() == take.tidied())) __builtin_trap();
  } catch (const Error&) {
  }
  return 0;
}
