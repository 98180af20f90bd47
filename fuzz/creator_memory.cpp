// The person's memory.json, and the corrections it makes to recognised words.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Json.h"
#include "memory/CreatorMemory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevanto;
  static const std::vector<Word> heard = Word::spread("so the sore bit ships on Monday, sore bit!", 0.8, 0, 4000);
  try {
    const auto memory =
        decodeJson<CreatorMemory>(parseJson(std::string_view(reinterpret_cast<const char*>(data), size)));
    memory.topTerms();
    memory.applyVocabulary(heard);
  } catch (const Error&) {
  }
  return 0;
}
