#pragma once
// Thread: any (values; reads and writes files). A project's dub into one language
// as it is stored, dub/<code>/dub.json inside the project: the languages, the
// voice and the translator, the terms kept as they are, the background under the
// dub, the lines with their translations and spoken takes, and what it has cost.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dubbing/DubFit.h"
#include "foundation/EnumTable.h"
#include "foundation/JsonFwd.h"
#include "foundation/OwnFiles.h"
#include "model/timeline/Timeline.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

enum class DubVoiceKind { myVoice, indian, elevenStock };
enum class DubTranslator { sarvam, languageModel, automatic };
enum class DubBackground { kept, quieter, off };

template <>
struct EnumTable<DubVoiceKind> {
  static constexpr std::array<std::pair<DubVoiceKind, std::string_view>, 3> entries{{
      {DubVoiceKind::myVoice, "myVoice"},
      {DubVoiceKind::indian, "indian"},
      {DubVoiceKind::elevenStock, "elevenStock"},
  }};
};
template <>
struct EnumTable<DubTranslator> {
  static constexpr std::array<std::pair<DubTranslator, std::string_view>, 3> entries{{
      {DubTranslator::sarvam, "sarvam"},
      {DubTranslator::languageModel, "languageModel"},
      {DubTranslator::automatic, "automatic"},
  }};
};
template <>
struct EnumTable<DubBackground> {
  static constexpr std::array<std::pair<DubBackground, std::string_view>, 3> entries{{
      {DubBackground::kept, "kept"},
      {DubBackground::quieter, "quieter"},
      {DubBackground::off, "off"},
  }};
};

// The model whose takes carry no speed: their pace is applied when placed and mixed.
bool speaksWithoutSpeed(std::string_view model);

struct DubVoice {
  using Kind = DubVoiceKind;
  Kind kind = Kind::myVoice;
  std::string id;     // at its speech service
  std::string name;   // shown
  std::string model;  // "eleven_v4", "bulbul:v3"

  // Sarvam speaks the kind indian; ElevenLabs the others.
  bool spokenBySarvam() const { return kind == Kind::indian; }
  bool operator==(const DubVoice&) const = default;
  static DubVoice fromJson(const Json& j);
  Json toJson() const;
};

struct DubBilled {
  std::int64_t translatedCharacters = 0;
  std::int64_t spokenCharacters = 0;
  double dubbedSeconds = 0;
  std::int64_t cachedLines = 0;

  bool operator==(const DubBilled&) const = default;
  static DubBilled fromJson(const Json& j);
  Json toJson() const;
};

struct DubTake {
  std::string cacheKey;
  std::string file;  // "dub/cache/" + the entry's file, relative to the project
  std::string text;  // exactly what was spoken
  double pace = 1;
  int variant = 0;
  double speechStartMs = 0;  // in the take's audio
  double spokenMs = 0;
  std::vector<Word> words;  // in the take's audio
  DubFit::Placement placement;

  bool operator==(const DubTake&) const = default;
  static DubTake fromJson(const Json& j);
  Json toJson() const;
};

struct DubLine {
  int id = 0;
  double sourceStartMs = 0;
  double sourceEndMs = 0;
  double pauseAfterMs = 0;
  std::string original;
  std::optional<std::string> translation;
  bool edited = false;
  double pace = 1;
  int variant = 0;
  std::optional<DubTake> take;
  std::optional<std::string> warning;

  // Its take speaks exactly its translation at its pace and variant.
  bool hasCurrentTake() const;
  // The current take's words placed at the line's slot in source time; none
  // without a current take.
  std::vector<Word> outputWords(std::string_view voiceModel) const;

  bool operator==(const DubLine&) const = default;
  static DubLine fromJson(const Json& j);
  Json toJson() const;
};

struct DubScript {
  using Background = DubBackground;
  using Date = std::chrono::system_clock::time_point;
  static constexpr std::string_view kFile = "dub.json";
  // A dub.json that does not read as a dub is kept as this + Unix seconds + ".json".
  static constexpr OwnFileKind kOwnFile{"dub-unreadable-"};
  // The folder of cached takes, not a language.
  static constexpr std::string_view kCacheFolder = "cache";
  static constexpr std::string_view kBedFile = "dub/bed.caf";

  int version = 1;
  std::string sourceLanguage;
  std::string targetLanguage;
  DubVoice voice;
  DubTranslator translator = DubTranslator::sarvam;
  std::vector<std::string> keepAsIs;
  Background background = Background::kept;
  std::vector<DubLine> lines;
  Date createdAt{};
  // The id of the edit version made from this dub, once it has been made.
  std::optional<std::string> versionID;
  std::optional<std::string> automaticJobID;
  DubBilled billed;

  bool operator==(const DubScript&) const = default;
  static DubScript fromJson(const Json& j);
  Json toJson() const;

  // bundle/dub/<code>. Throws DubError noDub for a tag that names no language of
  // the table (or is not a plain code), before any file is touched.
  static std::filesystem::path directory(const std::filesystem::path& bundle, std::string_view language);
  // "dub/<code>/mix.caf" and "dub/<code>/transcript.json", relative to the project.
  static std::string mixPath(std::string_view language);
  static std::string wordsPath(std::string_view language);

  // Writes dub.json (pretty, sorted keys) atomically, making its folders. Throws
  // FileError; the earlier file stays on failure.
  void save(const std::filesystem::path& bundle) const;
  // The saved dub of a language: absent when there is none (or the tag names no
  // language of the table). A dub.json that does not read as a dub is set aside
  // beside itself, and the answer says where (foundation/OwnFiles.h). Throws
  // FileError when it is there but cannot be read; it is then left as it is.
  static OwnFile<DubScript> load(const std::filesystem::path& bundle, std::string_view language);
  // Every saved dub of the project, oldest first; a folder without a readable
  // script is left out, and a dub folder that cannot be read gives none. What
  // became of a dub.json that was left out (set aside, or not readable) goes to
  // `notes` when given, one sentence each.
  static std::vector<DubScript> savedLanguages(const std::filesystem::path& bundle,
                                               std::vector<std::string>* notes = nullptr);

  int translatedLineCount() const;
  int spokenLineCount() const;
  std::vector<DubLine> tooLongLines() const;
  // (start, end) of source time around the lines: 200 ms before, 400 after.
  std::pair<double, double> dubSpan() const;
  // Characters per second: measured from the takes (at least 4 s of them), else
  // the language's typical rate, else 13.
  double speakingRate() const;

  // The lines of a new plan from the transcript's words and the edit's segments:
  // words of frozen, reversed or muted segments are left out; a line breaks at a
  // segment change, a pause of 700 ms, before passing 14 s, and after a sentence's
  // end once it lasts 1.2 s.
  static std::vector<DubLine> planLines(const std::vector<Word>& words, const std::vector<Timeline::Segment>& segments);
};

}  // namespace brevanto
