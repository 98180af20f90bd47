// The person's memory.json, the corrections it makes to recognised words, its
// lines for the assistant and its brand variables; what it writes reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Json.h"
#include "memory/CreatorMemory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevanto;
  static const std::vector<Word> heard = Word::spread("so the sore bit ships on Monday, sore bit!", 0.8, 0, 4000);
  try {
    auto memory = decodeJson<CreatorMemory>(parseJson(std::string_view(reinterpret_cast<const char*>(data), size)));
    memory.topTerms();
    memory.applyVocabulary(heard);
    (void)memory.promptText();
    if (memory.preferences.brand) (void)memory.preferences.brand->variables();
    if (CreatorMemory::fromJson(parseJson(dumpPretty(memory.toJson()))) != memory) std::abort();
    const auto vocabulary = memory.vocabulary;  // learning adds to it
    for (const auto& term : vocabulary) {
      memory.learnTerm(term.text, "Zorbit");
      memory.addTerm(term.text);
    }
  } catch (const Error&) {
  }
  return 0;
}
