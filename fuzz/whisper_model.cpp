// The header of a whisper.cpp model file a person imports: written into a private
// folder made for the run and read as the store reads it before anything loads it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "RunFolder.h"
#include "foundation/Files.h"
#include "platform/speech/WhisperRecognizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevanto;
  const auto file = runFolder() / "ggml-model.bin";
  writeFileAtomically(file, std::string_view(reinterpret_cast<const char*>(data), size));
  if (const auto header = WhisperRecognizer::readHeader(file)) {
    // What the store and the engine ask of a model that reads.
    const WhisperRecognizer recognizer(file);
    (void)header->multilingual();
    (void)recognizer.supportedLocale("en-US");
    (void)recognizer.supportedLocales();
  }
  return 0;
}
