// A version file of a project's versions folder, as the list of versions reads it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/Error.h"
#include "foundation/Json.h"
#include "foundation/JsonWriter.h"
#include "model/edit/EditVersion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevanto;
  try {
    const auto version =
        decodeJson<EditVersion>(parseJson(std::string_view(reinterpret_cast<const char*>(data), size)));
    version.summary();
    EditVersion::isValidIdentifier(version.id);
    JsonWriter writer(JsonWriter::Style::compact);
    version.writeJson(writer);
  } catch (const Error&) {
  }
  return 0;
}
