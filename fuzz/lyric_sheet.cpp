// Lyrics as a writer or a language model hands them over: parsed into sections and
// lines, each line scanned in every language family. Analysis never fails, and the
// sheet's numbering holds together.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "voice/lyrics/LyricSheet.h"
#include "voice/lyrics/Scansion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevanto;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const LyricSheet sheet = LyricSheet::parse(text);
  for (const auto& line : sheet.lines) {
    if (line.id < 0 || static_cast<std::size_t>(line.id) >= sheet.lines.size()) std::abort();
    if (line.section >= static_cast<int>(sheet.sections.size())) std::abort();
    (void)sheet.partnerLine(line.section, line.position);
  }
  (void)sheet.choruses();
  // The scansion of the first few lines in each family (the hint is the line itself).
  std::size_t scanned = 0;
  for (const auto& line : sheet.lines) {
    if (++scanned > 8) break;
    for (const auto& language : SongLanguage::all())
      (void)Scansion::scan(line.text, language.code, language.script, line.text);
  }
  return 0;
}
