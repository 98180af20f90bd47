#pragma once
// Thread: main. The song writer: a person's request for a song becomes lyrics and a
// style caption the music model can sing, with tempo, key, time signature and
// length. The person's language model drafts in one structured answer; the answer
// is repaired, the lyrics checked line by line, and weak lines sent back for small
// fixes that are kept only when they help.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>

#include "foundation/EnumTable.h"
#include "foundation/Error.h"
#include "foundation/Json.h"
#include "voice/SongTradition.h"
#include "voice/lyrics/LyricChecks.h"
#include "voice/lyrics/LyricSheet.h"

namespace brevanto {

namespace SongWriter {

enum class Mode { write, revise, line };

// What the person asked for.
struct Brief {
  std::string about;
  std::optional<std::string> style;
  std::string voice = "Female";
  std::string language = "English";
  std::optional<int> seconds;
  std::optional<std::string> mood;
  std::optional<std::string> tradition;
  std::optional<std::string> lyrics;
  std::optional<std::string> revision;
  std::optional<std::string> line;
  std::optional<int> bpm;

  // write without lyrics (blank ones included); line with a non-empty line; else revise.
  Mode mode() const;
  bool operator==(const Brief&) const = default;
};

struct HookOption {
  std::string text;
  int score = 0;
  std::string why;
  static HookOption fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const HookOption&) const = default;
};

struct GlossLine {
  std::string line;
  std::string english;
  bool unsure = false;
  static GlossLine fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const GlossLine&) const = default;
};

struct Plan {
  struct Section {
    std::string tag;
    int lines = 0;
    int bars = 0;
    static Section fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const Section&) const = default;
  };
  std::optional<std::string> pov;
  std::optional<std::string> tense;
  std::optional<std::string> metaphor;
  std::optional<std::vector<std::string>> details;
  std::optional<std::string> arc;
  std::optional<std::string> dialect;
  std::optional<std::vector<Section>> sections;
  static Plan fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const Plan&) const = default;
};

// How the lyrics fit: the last check report's findings and whether it passed.
struct Fit {
  int score = 0;
  std::vector<LineReport> lines;
  std::vector<CheckIssue> issues;
  double neededSeconds = 0;
  bool passed = false;
  static Fit fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const Fit&) const = default;
};

struct Song {
  std::string title;
  std::string lyrics;
  std::string style;
  std::string tags;
  int bpm = 118;
  std::string key;
  int seconds = 120;
  std::optional<std::vector<std::string>> lineOptions;
  std::optional<std::vector<std::string>> rhymes;
  std::optional<std::vector<HookOption>> hookOptions;
  std::optional<Plan> plan;
  std::optional<std::vector<GlossLine>> gloss;
  std::optional<std::vector<std::string>> scan;
  std::optional<std::map<std::string, int>> rubric;
  std::optional<int> rubricScore;
  std::optional<std::string> timeSignature;
  std::string language;
  std::optional<std::string> tradition;
  std::optional<Fit> fit;
  std::optional<std::string> needsAnswer;
  std::optional<int> rounds;
  static Song fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const Song&) const = default;
};

// The model's writing answer: every key may be missing.
struct Draft {
  struct Metas {
    std::optional<int> bpm;
    std::optional<std::string> key;
    std::optional<std::string> timeSignature;
    std::optional<std::string> language;
    std::optional<int> seconds;
    static Metas fromJson(const Json& j);
  };
  std::optional<std::string> title;
  std::optional<std::vector<HookOption>> hookOptions;
  std::optional<Plan> plan;
  std::optional<std::string> lyrics;
  std::optional<std::string> style;
  std::optional<std::string> caption;
  std::optional<std::string> tags;
  std::optional<int> bpm;
  std::optional<std::string> key;
  std::optional<int> seconds;
  std::optional<Metas> metas;
  std::optional<std::vector<GlossLine>> gloss;
  std::optional<std::vector<std::string>> scan;
  std::optional<std::map<std::string, int>> rubric;
  std::optional<std::string> question;
  std::optional<std::vector<std::string>> lineOptions;
  std::optional<std::vector<std::string>> rhymes;
  static Draft fromJson(const Json& j);
};

// The model's answer to a fix request.
struct Fixes {
  struct Fix {
    int id = 0;
    std::string line;
    std::optional<std::string> scan;
    std::optional<std::string> english;
    static Fix fromJson(const Json& j);
  };
  std::vector<Fix> fixes;
  std::optional<std::vector<int>> remove;
  std::optional<std::string> caption;
  static Fixes fromJson(const Json& j);
};

// The writer's failure, with one sentence for the person.
class WriterError : public Error {
 public:
  enum class Kind { badAnswer, needsAnswer, noModel };
  static WriterError badAnswer(const std::string& detail);
  static WriterError needsAnswer(const std::string& question);
  static WriterError noModel();
  Kind kind() const { return kind_; }

 private:
  WriterError(Kind kind, const std::string& message) : Error(message), kind_(kind) {}
  Kind kind_;
};

// The language model behind the writer.
class SongLyricsModel {
 public:
  virtual ~SongLyricsModel() = default;
  // One request with the system text and the prompt, answered in the JSON form of
  // `schema` (JSON text) under `name`; the reply text as it came.
  virtual QCoro::Task<std::string> askJSON(std::string system, std::string prompt, std::string name,
                                           std::string schema) = 0;
  // One request answered in free text.
  virtual QCoro::Task<std::string> ask(std::string system, std::string prompt) = 0;
};

// ---- prompts and schemas ----------------------------------------------------------

const std::string& systemText();
// The sung lines that fit the length at the tempo, at least 4.
int lineBudget(const Brief& brief, const std::optional<SongTradition>& tradition);
std::string writingPrompt(const Brief& brief, const std::vector<std::string>& styles,
                          const std::vector<std::string>& keys, const std::optional<SongTradition>& tradition);
std::string defaultStructure(int seconds, int lines);
std::optional<std::string> traditionStructure(const SongTradition& tradition, int lines, std::string_view voice);
// One section's text; `verseCount` and `singer` carry the duet's turns from section to section.
std::string sectionLines(const SongTradition::PlanSection& section, std::string_view voice, int& verseCount,
                         std::string& singer);
std::vector<CheckIssue> failingIssues(const Fit& fit, int line);
std::string fixPrompt(const Song& song, const std::vector<LyricSheet::Line>& lines, const LyricSheet& sheet,
                      const std::vector<LineReport>& reports, const std::vector<int>& ids,
                      const std::vector<std::string>& rubric);
// An object schema: every property required, no others allowed.
Json schemaObject(const Json& properties);
// Compact, keys sorted; empty when it cannot be written.
std::string schemaText(const Json& schema);
const std::string& songSchema();
const std::string& fixesSchema();
inline constexpr std::string_view kSongSchemaName = "song";
inline constexpr std::string_view kFixesSchemaName = "song_fixes";

// ---- rounds -------------------------------------------------------------------------

// The largest answer read; a longer one is refused unread.
inline constexpr std::size_t kLargestAnswer = 1024 * 1024;

// A report passes with no failures, every line at 60 or more and a fit of 75 or more.
bool passes(const CheckReport& report);
Fit fitOf(const CheckReport& report);
// The answer trimmed, a Markdown fence around it removed.
std::string answerData(std::string_view answer);
Song songFromAnswer(std::string_view answer, const Brief& brief, const std::vector<std::string>& styles,
                    const std::vector<std::string>& keys, const std::optional<SongTradition>& tradition);
CheckReport check(const Song& song, const Brief& brief, const std::optional<SongTradition>& tradition);
struct Applied {
  Song song;
  CheckReport report;
};
Applied applyFixes(const Fixes& fixes, const Song& song, const CheckReport& report, const Brief& brief,
                   const std::optional<SongTradition>& tradition);

// The whole procedure: one writing request, repair, checks and up to `rounds` fix passes.
QCoro::Task<Song> write(Brief brief, std::vector<std::string> styles, std::vector<std::string> keys, int rounds,
                        std::shared_ptr<SongLyricsModel> model);

}  // namespace SongWriter

template <>
struct EnumTable<SongWriter::Mode> {
  static constexpr std::array<std::pair<SongWriter::Mode, std::string_view>, 3> entries{{
      {SongWriter::Mode::write, "write"},
      {SongWriter::Mode::revise, "revise"},
      {SongWriter::Mode::line, "line"},
  }};
};

}  // namespace brevanto
