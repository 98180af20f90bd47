// An edit.json as loading reads it; what decodes is written and read back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/Error.h"
#include "model/edit/EditDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevanto;
  try {
    const EditDocument document = EditDocument::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    document.allItems();
    document.musicItem();
    document.credits();
    const EditDocument again = EditDocument::decode(document.encoded());
    EditDocument::merged(EditDocument{}, document, again);
  } catch (const Error&) {
  }
  return 0;
}
