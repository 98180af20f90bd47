#pragma once
// Thread: any. The one entry of the lyric checks: a song's lyrics with their setting
// in, one report out: the findings (failures and warnings, each with its rule and a
// sentence for the writer), one report per sung line with its fit to the meter and
// pace, the overall fit and the seconds the lyrics need. The song writer sends the
// failures and weak lines back to its writing model; the lyric views show the same.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "foundation/EnumTable.h"
#include "foundation/Json.h"
#include "voice/lyrics/LanguageGuesser.h"
#include "voice/lyrics/LineFit.h"
#include "voice/lyrics/LyricSheet.h"
#include "voice/lyrics/Meter.h"
#include "voice/lyrics/Scansion.h"
#include "voice/lyrics/SongLanguage.h"
#include "voice/lyrics/Syllable.h"

namespace brevanto {

struct CheckIssue {
  enum class Severity { fail, warn };
  std::string rule;
  Severity severity = Severity::fail;
  std::string message;
  std::optional<int> line;  // the sheet line id the finding concerns

  static CheckIssue fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const CheckIssue&) const = default;
};

template <>
struct EnumTable<CheckIssue::Severity> {
  static constexpr std::array<std::pair<CheckIssue::Severity, std::string_view>, 2> entries{{
      {CheckIssue::Severity::fail, "fail"},
      {CheckIssue::Severity::warn, "warn"},
  }};
};

struct LineReport {
  int id = 0;
  std::string section;  // the raw tag of its section, "" before any tag
  std::string text;
  int syllables = 0;
  std::string shape;
  int score = 0;
  std::vector<Defect> defects;

  static LineReport fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const LineReport&) const = default;
};

struct CheckReport {
  std::vector<CheckIssue> issues;
  std::vector<LineReport> lines;
  int fit = 0;  // the rounded mean line score; 0 without sung lines
  double neededSeconds = 0;

  std::vector<CheckIssue> failures() const;
  // The lines the next fix must rewrite: those scoring under 60 and those a
  // failure names; each once, ascending.
  std::vector<int> linesToRewrite() const;

  static CheckReport fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const CheckReport&) const = default;
};

namespace LyricChecks {

// What the checks read of the song's tradition, as the caller passes it.
struct Tradition {
  std::optional<Meter> meter;
  std::optional<Pace> pace;
  std::optional<EMuet> eMuet;
  std::optional<StressModel> stressModel;
  std::optional<double> toneStrictness;
  std::vector<int> lineSyllables;  // low, high
  std::optional<std::string> rhymeCheckerMode;
  std::vector<std::string> cliches;  // the tradition's own stock phrases
};

struct Input {
  std::string lyrics;
  std::string caption;
  std::string title;
  SongLanguage language = SongLanguage::english();
  std::optional<std::string> style;
  double bpm = 90;  // a tempo that is not a finite number counts as 30
  int seconds = 0;
  std::optional<Tradition> tradition;
  std::vector<std::string> scan;  // per-line copies with stress marks or vowel points
  std::string brief;
  // Who tells which language Latin-script lyrics read as; the system's when none.
  const LanguageGuesser* guesser = nullptr;
};

// Never fails: any text gives a report.
CheckReport run(const Input& input);

// The section names the music model knows, lower case.
const std::unordered_set<std::string>& aceSectionTags();

// The lyrics as the music model's prompt: its length, known tags on lines of their
// own after a blank line, no markup, model tokens or emoji, few backing vocals.
void checkFormat(std::string_view lyrics, const LyricSheet& sheet, CheckReport& report);

// The song as a song: a chorus that comes back, the title at an end of the first
// chorus (and first for a short song), a healthy share of repeated lines.
void checkSongForm(const Input& input, const LyricSheet& sheet, CheckReport& report);

// The worn-out English lyric phrases, in their listed order.
const std::vector<std::string>& stockImagery();

// Stock phrases (English ones for English songs, and the tradition's), each found
// as whole words; two different ones in a song make every finding a failure.
void checkCliches(const Input& input, const LyricSheet& sheet, CheckReport& report);

// Every section of four lines or more (a repeated one judged once) needs two
// rhyming line ends at most two lines apart, or, where the song works by prasa,
// two consecutive lines whose second syllables start alike.
void checkRhyme(const LyricSheet& sheet, const std::vector<ScannedLine>& scans, const SongLanguage& language,
                bool secondAkshara, CheckReport& report);

// The lyrics in the language's own script and, in Latin script, in its language.
void checkScript(const LyricSheet& sheet, const SongLanguage& language, const LanguageGuesser& guesser,
                 CheckReport& report);

// The seconds the lyrics need at the song's tempo (sections with a fixed time
// included), set as the report's neededSeconds; a failure, with how many lines to
// cut, when they will not fit the planned length.
void checkDuration(const Input& input, const LyricSheet& sheet, const Meter& meter, bool hipHop, CheckReport& report);

// The style caption free of tempo, key, negations and artist references, within
// its limits, and naming what the section tags ask for.
void checkCaption(std::string_view caption, const LyricSheet& sheet, CheckReport& report);

// The form by which a scan hint finds its line: stress accents, Arabic short vowels
// and the dagger alif removed, ё read as е, trimmed and in lower case.
std::string matchKey(std::string_view text);

}  // namespace LyricChecks

}  // namespace brevanto
