// Lyrics as a writer or a language model hands them over: parsed into sections and
// lines, each line scanned in every language family, and the whole check run on
// them as a song of one language of each family, the same text as its caption.
// Analysis never fails, the sheet's numbering holds together, and the report names
// only lines the sheet has, with a fit and needed seconds that are real numbers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "voice/lyrics/LyricChecks.h"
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
  for (const char* code : {"en", "es", "fr", "hi", "ta", "zh", "yue", "ja", "ko", "ru", "ar"}) {
    LyricChecks::Input input;
    input.lyrics = std::string(text);
    input.caption = std::string(text.substr(0, 512));
    input.title = std::string(text.substr(0, 24));
    input.language = SongLanguage::find(code);
    input.seconds = 30;
    const CheckReport report = LyricChecks::run(input);
    if (report.lines.size() != sheet.lines.size()) std::abort();
    if (report.fit < 0 || report.fit > 100 || !std::isfinite(report.neededSeconds)) std::abort();
    for (const auto& issue : report.issues)
      if (issue.line && (*issue.line < 0 || static_cast<std::size_t>(*issue.line) >= sheet.lines.size())) std::abort();
  }
  return 0;
}
