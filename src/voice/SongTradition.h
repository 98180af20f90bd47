#pragma once
// Thread: any. The song traditions: named ways of writing songs in one language and
// region (their form and section plan, meter and pace, stress model, rhyme, hook
// and prosody habits, caption words and care notes). The catalog is read once from
// the program's "song-traditions.json" resource and never changes while it runs.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Json.h"
#include "voice/lyrics/LyricChecks.h"
#include "voice/lyrics/Meter.h"
#include "voice/lyrics/SongLanguage.h"
#include "voice/lyrics/Syllable.h"

namespace brevanto {

struct SongTradition {
  struct PlanSection {
    std::string tag;
    int lines = 0;
    int bars = 0;
    std::optional<std::string> note;
    static PlanSection fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const PlanSection&) const = default;
  };
  struct ToneRules {
    std::optional<std::string> system;
    std::optional<double> strictness;
    std::optional<std::vector<std::string>> rules;
    static ToneRules fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const ToneRules&) const = default;
  };
  struct RhymeRules {
    std::optional<std::string> end;
    std::optional<std::string> initial;
    std::optional<std::string> scheme;
    std::optional<std::string> checkerMode;
    static RhymeRules fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const RhymeRules&) const = default;
  };
  struct CareNotes {
    std::optional<std::string> sacredNotes;
    std::optional<std::vector<std::string>> avoid;
    std::optional<std::string> register_;  // "register" in JSON
    static CareNotes fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const CareNotes&) const = default;
  };

  std::string id;
  std::string name;
  std::string language;
  std::optional<std::string> region;
  std::optional<std::string> script;
  std::optional<std::string> aceLanguageTag;
  std::optional<std::string> romanizationAdvice;
  std::optional<std::string> form;
  std::optional<std::map<std::string, std::string>> sectionMap;
  std::optional<std::vector<PlanSection>> sectionPlan;
  std::optional<std::string> meterFeel;
  std::optional<Meter> meter;
  std::optional<Pace> pace;
  std::optional<StressModel> stressModel;
  std::optional<std::string> lengthRules;
  std::optional<ToneRules> toneRules;
  std::optional<std::vector<int>> lineSyllables;
  std::optional<EMuet> eMuet;
  std::optional<std::vector<std::string>> hookDevices;
  std::optional<std::vector<std::string>> prosodyRules;
  std::optional<RhymeRules> rhymeRules;
  std::optional<std::vector<std::string>> instrumentsTags;
  std::optional<std::vector<std::string>> vocalTags;
  std::optional<std::string> styleTagRecipe;
  std::optional<CareNotes> careNotes;
  std::optional<std::vector<std::string>> dialectOptions;
  std::optional<bool> sacred;
  std::optional<std::vector<std::string>> cliches;

  static SongTradition fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const SongTradition&) const = default;

  // The first tradition whose name or id equals `text` (spaces and tabs trimmed)
  // in any letter case; nothing for no text, an empty one or exactly "Any".
  static std::optional<SongTradition> find(std::optional<std::string_view> text,
                                           const std::vector<SongTradition>& traditions);
  static std::optional<SongTradition> find(std::optional<std::string_view> text);

  // The tradition as lines for the song writer's prompts, without a last line feed.
  std::string promptBlock() const;

  // What the lyric checks judge lines against.
  LyricChecks::Tradition checks() const;
};

namespace SongTraditions {

// The catalog in file order, loaded on first use (safe when threads race to it).
const std::vector<SongTradition>& all();
// The resource's traditions, or none when it is missing or unreadable.
std::vector<SongTradition> load();
// An object with "traditions" or a bare array; a tradition that does not decode is
// left out, the rest keep their order. Never fails.
std::vector<SongTradition> decode(std::string_view bytes);

}  // namespace SongTraditions

}  // namespace brevanto
