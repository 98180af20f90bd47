// The files of the Indian-language model folder that the recogniser reads: the
// first byte picks the reader, the rest is split at "\n--\n" into its files, which
// go into a private folder made for the run.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "RunFolder.h"
#include "foundation/Error.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "speech/orvanta/IndicConformerModel.h"
#include "speech/orvanta/IndicMelFrontend.h"
#include "speech/orvanta/IndicVocabulary.h"

namespace {

std::vector<std::string_view> parts(std::string_view bytes, std::size_t count) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < count) {
    const auto at = bytes.find("\n--\n");
    if (at == std::string_view::npos) break;
    out.push_back(bytes.substr(0, at));
    bytes.remove_prefix(at + 4);
  }
  out.push_back(bytes);
  out.resize(count);
  return out;
}

void write(std::string_view name, std::string_view bytes) { brevanto::writeFileAtomically(runFolder() / name, bytes); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevanto;
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    switch (data[0] % 3) {
      case 0:
        IndicModelInterface::fromJson(parseJson(rest)).toJson();
        break;
      case 1: {
        const auto files = parts(rest, 3);
        write(IndicVocabulary::assetsFileName, files[0]);
        write(IndicVocabulary::vocabFileName, files[1]);
        write(IndicVocabulary::columnsFileName, files[2]);
        const IndicVocabulary vocabulary(runFolder());
        for (const auto& language : vocabulary.languages()) {
          vocabulary.pieces(language);
          vocabulary.columns(language);
        }
        break;
      }
      default: {
        const auto files = parts(rest, 2);
        write(IndicPreprocessorConstants::jsonFileName, files[0]);
        write(IndicPreprocessorConstants::binFileName, files[1]);
        IndicPreprocessorConstants constants(runFolder());
        break;
      }
    }
  } catch (const Error&) {
  }
  return 0;
}
