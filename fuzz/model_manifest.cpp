// A model manifest as a server could send it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <QUrl>

#include "foundation/Error.h"
#include "speech/models/IndicModelManifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const QUrl base(QStringLiteral("https://models.example.org/indic/manifest.json"));
  try {
    brevanto::IndicModelManifest::parse(std::string_view(reinterpret_cast<const char*>(data), size), base);
  } catch (const brevanto::Error&) {
  }
  return 0;
}
