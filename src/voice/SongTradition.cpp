/*
 * Decodes the catalog of song traditions from the program's resource, finds one by name or id, and
 * renders it in two forms: prompt lines for the writer model and the rules the lyric checks judge
 * by. JSON is read and written through one field table per type. The catalog passes from load
 * through decode to lenient, where a broken entry is dropped alone. The function all caches the
 * result on first use, and it is only read after that, so references into it hold while the
 * program runs.
 */
#include "voice/SongTradition.h"

#include <mutex>
#include <tuple>

#include <QFile>

#include "foundation/Formatting.h"
#include "foundation/JsonFields.h"
#include "foundation/Text.h"

namespace brevanto {

namespace {

using T = SongTradition;

// Ties each JSON key to the member it fills. Decoding and encoding are given the same table, so a
// key renamed here changes both what is read and what is written.
const auto kPlanSectionFields = std::tuple{
    field("tag", &T::PlanSection::tag),
    field("lines", &T::PlanSection::lines),
    field("bars", &T::PlanSection::bars),
    field("note", &T::PlanSection::note),
};
const auto kToneFields = std::tuple{
    field("system", &T::ToneRules::system),
    field("strictness", &T::ToneRules::strictness),
    field("rules", &T::ToneRules::rules),
};
const auto kRhymeFields = std::tuple{
    field("end", &T::RhymeRules::end),
    field("initial", &T::RhymeRules::initial),
    field("scheme", &T::RhymeRules::scheme),
    field("checkerMode", &T::RhymeRules::checkerMode),
};
// The member is register_ because register is a reserved word in C++; the JSON key keeps the plain
// spelling.
const auto kCareFields = std::tuple{
    field("sacredNotes", &T::CareNotes::sacredNotes),
    field("avoid", &T::CareNotes::avoid),
    field("register", &T::CareNotes::register_),
};
// A new member of SongTradition needs an entry here too, or it is neither read from the catalog
// nor written by toJson.
const auto kTraditionFields = std::tuple{
    field("id", &T::id),
    field("name", &T::name),
    field("language", &T::language),
    field("region", &T::region),
    field("script", &T::script),
    field("aceLanguageTag", &T::aceLanguageTag),
    field("romanizationAdvice", &T::romanizationAdvice),
    field("form", &T::form),
    field("sectionMap", &T::sectionMap),
    field("sectionPlan", &T::sectionPlan),
    field("meterFeel", &T::meterFeel),
    field("meter", &T::meter),
    field("pace", &T::pace),
    field("stressModel", &T::stressModel),
    field("lengthRules", &T::lengthRules),
    field("toneRules", &T::toneRules),
    field("lineSyllables", &T::lineSyllables),
    field("eMuet", &T::eMuet),
    field("hookDevices", &T::hookDevices),
    field("prosodyRules", &T::prosodyRules),
    field("rhymeRules", &T::rhymeRules),
    field("instrumentsTags", &T::instrumentsTags),
    field("vocalTags", &T::vocalTags),
    field("styleTagRecipe", &T::styleTagRecipe),
    field("careNotes", &T::careNotes),
    field("dialectOptions", &T::dialectOptions),
    field("sacred", &T::sacred),
    field("cliches", &T::cliches),
};

// The catalog is a few dozen kilobytes; anything far larger is not the catalog.
constexpr qint64 kLargestCatalog = 8LL * 1024 * 1024;
constexpr std::string_view kEnDash = "\u2013";

std::vector<SongTradition> lenient(const Json& array) {
  std::vector<SongTradition> out;
  for (const Json& element : array) {
    try {
      out.push_back(SongTradition::fromJson(element));
    } catch (const JsonError&) {
      // one broken tradition costs only itself
    }
  }
  return out;
}

// The separator goes in front of each item but the first, so an empty list gives an empty string
// and a single item stands without a separator.
template <class List, class Each>
std::string joined(const List& items, std::string_view separator, Each each) {
  std::string out;
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += separator;
    first = false;
    out += each(item);
  }
  return out;
}

std::string joinedText(const std::vector<std::string>& items, std::string_view separator) {
  return joined(items, separator, [](const std::string& s) { return s; });
}

std::string joinedNumbers(const std::vector<double>& items, std::string_view separator) {
  return joined(items, separator, [](double v) { return formatNumber(v); });
}

std::string joinedIntegers(const std::vector<int>& items, std::string_view separator) {
  return joined(items, separator, [](int v) { return std::to_string(v); });
}

// Treats a present but empty list like an absent one, which keeps promptBlock from writing a label
// with nothing after it.
bool nonEmpty(const std::optional<std::vector<std::string>>& list) { return list && !list->empty(); }

// Line feeds are not trimmed: text that ends in one keeps it and is compared with it.
bool isTrimmedSpace(char c) { return c == ' ' || c == '\t'; }

}  // namespace

SongTradition::PlanSection SongTradition::PlanSection::fromJson(const Json& j) {
  return decodeFields<PlanSection>(j, kPlanSectionFields);
}
Json SongTradition::PlanSection::toJson() const { return encodeFields(*this, kPlanSectionFields); }
SongTradition::ToneRules SongTradition::ToneRules::fromJson(const Json& j) {
  return decodeFields<ToneRules>(j, kToneFields);
}
Json SongTradition::ToneRules::toJson() const { return encodeFields(*this, kToneFields); }
SongTradition::RhymeRules SongTradition::RhymeRules::fromJson(const Json& j) {
  return decodeFields<RhymeRules>(j, kRhymeFields);
}
Json SongTradition::RhymeRules::toJson() const { return encodeFields(*this, kRhymeFields); }
SongTradition::CareNotes SongTradition::CareNotes::fromJson(const Json& j) {
  return decodeFields<CareNotes>(j, kCareFields);
}
Json SongTradition::CareNotes::toJson() const { return encodeFields(*this, kCareFields); }
SongTradition SongTradition::fromJson(const Json& j) { return decodeFields<SongTradition>(j, kTraditionFields); }
Json SongTradition::toJson() const { return encodeFields(*this, kTraditionFields); }

std::optional<SongTradition> SongTradition::find(std::optional<std::string_view> text,
                                                 const std::vector<SongTradition>& traditions) {
  if (!text) return std::nullopt;
  std::string_view wanted = *text;
  while (!wanted.empty() && isTrimmedSpace(wanted.front())) wanted.remove_prefix(1);
  while (!wanted.empty() && isTrimmedSpace(wanted.back())) wanted.remove_suffix(1);
  // The test for "Any" is made before folding and minds the case, so "any" goes on to the lookup
  // as an ordinary name.
  if (wanted.empty() || wanted == "Any") return std::nullopt;
  const std::string folded = lowercased(wanted);
  // Name and id are tested together on each entry, so an earlier entry's id wins over a later
  // entry's name.
  for (const SongTradition& t : traditions)
    if (lowercased(t.name) == folded || lowercased(t.id) == folded) return t;
  return std::nullopt;
}

std::optional<SongTradition> SongTradition::find(std::optional<std::string_view> text) {
  return find(text, SongTraditions::all());
}

// Collects finished lines and joins them once at the end. Only the first line is certain; the
// others depend on their fields being present, so a sparse tradition gives a short block and the
// model isn't told of rules that don't exist.
std::string SongTradition::promptBlock() const {
  std::vector<std::string> lines;
  // A name of Fado, the language Portuguese and the region Portugal give "Tradition: Fado
  // (Portuguese, Portugal)."; without a region the comma goes too.
  lines.push_back("Tradition: " + name + " (" + language + (region ? ", " + *region : "") + ").");
  if (form) lines.push_back("Form: " + *form);
  // The section map is a std::map, so its pairs appear in key order and not in the order of the
  // catalog file.
  if (sectionMap && !sectionMap->empty())
    lines.push_back("Section tags: " + joined(*sectionMap, ", ", [](const auto& entry) {
                      return entry.first + " \u2192 " + entry.second;
                    }));
  if (meterFeel) lines.push_back("Meter feel: " + *meterFeel);
  if (meter)
    lines.push_back("Meter: " + meter->name + ", " + std::to_string(meter->beatsPerCycle) + " beats, strong " +
                    joinedNumbers(meter->strongBeats, ", "));
  // A range is stored as a list and joined with a dash: a bpmRange of 80 and 100 reads "80–100
  // BPM", and a list of one number reads as that number alone.
  if (pace)
    lines.push_back("Pace: " + joinedNumbers(pace->syllablesPerBeat, kEnDash) + " syllables a beat, " +
                    joinedNumbers(pace->barsPerLine, kEnDash) + " cycles a line, " +
                    joinedIntegers(pace->bpmRange, kEnDash) + " BPM");
  if (lineSyllables) lines.push_back("Line length: " + joinedIntegers(*lineSyllables, kEnDash) + " syllables");
  if (lengthRules) lines.push_back("Length: " + *lengthRules);
  if (nonEmpty(hookDevices)) lines.push_back("Hooks: " + joinedText(*hookDevices, "; "));
  if (nonEmpty(prosodyRules)) lines.push_back("Prosody: " + joinedText(*prosodyRules, "; "));
  if (rhymeRules) {
    std::vector<std::string> parts;
    // Pointers let one loop visit the three optionals in a fixed order without copying them. An
    // absent part leaves no stray separator: end and scheme without initial are joined by one ";
    // ". The checkerMode is left out here, as it goes to the checks and not to the model.
    for (const auto* part : {&rhymeRules->end, &rhymeRules->initial, &rhymeRules->scheme})
      if (*part) parts.push_back(**part);
    lines.push_back("Rhyme: " + joinedText(parts, "; "));
  }
  // Only the written rules reach the prompt; the strictness number is passed on by checks.
  if (toneRules && nonEmpty(toneRules->rules)) lines.push_back("Tones: " + joinedText(*toneRules->rules, "; "));
  if (romanizationAdvice) lines.push_back("Script: " + *romanizationAdvice);
  if (nonEmpty(dialectOptions))
    lines.push_back("Dialects (first is the default): " + joinedText(*dialectOptions, ", "));
  if (careNotes && careNotes->register_) lines.push_back("Register: " + *careNotes->register_);
  if (careNotes && nonEmpty(careNotes->avoid)) lines.push_back("Avoid: " + joinedText(*careNotes->avoid, "; "));
  if (careNotes && careNotes->sacredNotes) lines.push_back("Care: " + *careNotes->sacredNotes);
  if (sacred.value_or(false))
    lines.push_back("This is a sacred form: write respectfully; no parody, party or ad framing unless asked.");
  // Vocal tags come before instrument tags, and a tag found in both lists appears twice, since
  // nothing removes repeats.
  std::vector<std::string> vocabulary = vocalTags.value_or(std::vector<std::string>{});
  for (const std::string& tag : instrumentsTags.value_or(std::vector<std::string>{})) vocabulary.push_back(tag);
  if (!vocabulary.empty()) lines.push_back("Caption vocabulary: " + joinedText(vocabulary, ", "));
  return joinedText(lines, "\n");
}

// Where toneRules or rhymeRules is absent, the matching field keeps the default that
// LyricChecks::Tradition gives it. Absent line lengths and clichés become empty lists.
LyricChecks::Tradition SongTradition::checks() const {
  LyricChecks::Tradition t;
  t.meter = meter;
  t.pace = pace;
  t.eMuet = eMuet;
  t.stressModel = stressModel;
  if (toneRules) t.toneStrictness = toneRules->strictness;
  t.lineSyllables = lineSyllables.value_or(std::vector<int>{});
  if (rhymeRules) t.rhymeCheckerMode = rhymeRules->checkerMode;
  t.cliches = cliches.value_or(std::vector<std::string>{});
  return t;
}

namespace SongTraditions {

std::vector<SongTradition> decode(std::string_view bytes) {
  Json document;
  try {
    document = parseJson(bytes);
  } catch (const JsonError&) {
    return {};
  }
  if (document.is_object()) {
    // An object counts only through its "traditions" array; a single tradition given as a bare
    // object yields an empty catalog.
    const Json* list = findKey(document, "traditions");
    if (list != nullptr && list->is_array()) return lenient(*list);
    return {};
  }
  if (document.is_array()) return lenient(document);
  return {};
}

std::vector<SongTradition> load() {
  QFile file(QStringLiteral(":/song/song-traditions.json"));
  // The size is tested before readAll, so an oversized resource is never read into memory.
  if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestCatalog) return {};
  const QByteArray bytes = file.readAll();
  // The view points into bytes, which has to outlive the decode call. The traditions own their
  // strings, so they can be returned after bytes is gone.
  return decode(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

const std::vector<SongTradition>& all() {
  // A local static is initialised once, and threads that arrive meanwhile wait for it. An empty
  // result from a failed load is cached as well, so it isn't tried again during the run.
  static const std::vector<SongTradition> catalog = load();
  return catalog;
}

}  // namespace SongTraditions

}  // namespace brevanto
