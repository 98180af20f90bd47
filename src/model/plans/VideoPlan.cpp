/*
 * Converts video plans to JSON and back, writes and reads plan.json, and works out a few values
 * from plans held in memory. Each record has one constant table of fields that drives both its
 * decoding and its encoding, so the two directions use the same keys and limits. Saving encodes
 * the whole plan before it touches the file, and both saving and loading hand the same decode
 * function to the file helpers, so they judge an existing file by the same rule. The remaining
 * functions take plain values and return new ones; the constant tables are the only state they
 * share.
 */
#include "model/plans/VideoPlan.h"

#include <cmath>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "foundation/Json.h"
#include "foundation/JsonFields.h"
#include "foundation/Text.h"
#include "model/project/Manifest.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

namespace {

using namespace std::chrono;

// Times and lengths of a plan: no recording is longer than a year.
struct PlanTime {
  // Negative values down to minus a year pass as well, so a successful decode says nothing about
  // the sign of a time or the order of a range's ends.
  static constexpr double lowest = -Manifest::longestSeconds;
  static constexpr double highest = Manifest::longestSeconds;
};
constexpr BoundedReal<PlanTime> kTime{};

// 2001-01-01 00:00:00 UTC in Unix seconds.
constexpr double kReferenceUnixSeconds = 978307200;

// The created date: seconds since 2001 in memory, an internet date-time in the file.
struct CreatedCodec {
  // The result counts from 2001, not 1970: "2001-01-01T00:01:00Z" gives 60, and earlier dates give
  // negative numbers.
  static double decode(const Json& j) {
    const Manifest::Date date = InternetDateCodec::decode(j);
    return duration<double>(date.time_since_epoch()).count() - kReferenceUnixSeconds;
  }
  // Fractions are dropped downwards: 0.9 is written as 2001-01-01 00:00:00 and -0.5 as 2000-12-31
  // 23:59:59. A plan whose created has a fraction therefore reads back with a slightly different
  // value and no longer compares equal.
  static Json encode(double created) {
    if (!std::isfinite(created)) throw EncodingError::notFinite();
    // Whole seconds, and only what the date type holds (every date a plan.json can
    // be read with), so that the conversion below never leaves its integers' range.
    const double unix = std::floor(created) + kReferenceUnixSeconds;
    // Both limits are rounded inwards to whole seconds, because a limit rounded outwards would let
    // through a second that overflows the date type's finer ticks.
    const auto earliest = static_cast<double>(ceil<seconds>(Manifest::Date::min().time_since_epoch()).count());
    const auto latest = static_cast<double>(floor<seconds>(Manifest::Date::max().time_since_epoch()).count());
    if (!(unix >= earliest && unix <= latest))
      throw Error("The plan's date lies outside the dates from 1678 to 2261 that can be stored.");
    const Manifest::Date date{duration_cast<Manifest::Date::duration>(seconds(static_cast<std::int64_t>(unix)))};
    return InternetDateCodec::encode(date);
  }
};

// A member is read and written only through its entry here, so a new member needs one, and
// renaming a key makes existing files lose that value or fail. The optional third argument is the
// codec that limits or converts the value.
const auto kRangeFields =
    std::tuple{field("fromSeconds", &PlanRange::fromSeconds, kTime), field("toSeconds", &PlanRange::toSeconds, kTime),
               field("silent", &PlanRange::silent)};
// The member is called templateName because template is a reserved word in C++; the file keeps the
// shorter key.
const auto kOnScreenFields = std::tuple{
    field("text", &PlanOnScreen::text), field("template", &PlanOnScreen::templateName),
    field("variables", &PlanOnScreen::variables), field("durationSeconds", &PlanOnScreen::durationSeconds, kTime)};
// Scale and centre are not times, so they carry no time limit and their ranges are not checked by
// this table.
const auto kZoomFields =
    std::tuple{field("fromSeconds", &PlanZoom::fromSeconds, kTime), field("toSeconds", &PlanZoom::toSeconds, kTime),
               field("scale", &PlanZoom::scale), field("x", &PlanZoom::x), field("y", &PlanZoom::y)};
const auto kMusicFields =
    std::tuple{field("mood", &PlanMusic::mood), field("bpm", &PlanMusic::bpm), field("file", &PlanMusic::file)};
const auto kEndCardFields =
    std::tuple{field("title", &PlanEndCard::title), field("cta", &PlanEndCard::cta),
               field("handle", &PlanEndCard::handle), field("durationSeconds", &PlanEndCard::durationSeconds, kTime)};
const auto kHookFields = std::tuple{field("text", &PlanHook::text), field("range", &PlanHook::range),
                                    field("onScreen", &PlanHook::onScreen)};
const auto kBeatFields =
    std::tuple{field("purpose", &PlanBeat::purpose),   field("ranges", &PlanBeat::ranges),
               field("onScreen", &PlanBeat::onScreen), field("zoom", &PlanBeat::zoom),
               field("layout", &PlanBeat::layout),     field("transitionIn", &PlanBeat::transitionIn)};
const auto kStoryboardFields =
    std::tuple{field("title", &Storyboard::title),     field("hook", &Storyboard::hook),
               field("beats", &Storyboard::beats),     field("music", &Storyboard::music),
               field("endCard", &Storyboard::endCard), field("targetSeconds", &Storyboard::targetSeconds, kTime)};
const auto kBriefFields = std::tuple{
    field("goal", &VideoBrief::goal),
    field("audience", &VideoBrief::audience),
    field("lengthSeconds", &VideoBrief::lengthSeconds, kTime),
    field("aspect", &VideoBrief::aspect),
    field("tone", &VideoBrief::tone),
    field("mustInclude", &VideoBrief::mustInclude),
    field("direction", &VideoBrief::direction),
};
const auto kPlanFields = std::tuple{
    field("id", &VideoPlan::id),
    field("status", &VideoPlan::status),
    field("brief", &VideoPlan::brief),
    field("storyboard", &VideoPlan::storyboard),
    field("keptSeconds", &VideoPlan::keptSeconds, kTime),
    field("created", &VideoPlan::created, CreatedCodec{}),
};

// The hook has a place of its own at the start; its slot never lays out a beat.
constexpr std::string_view kHookRole = "hook";

// Words at the edges of a span count as said only when they reach this far into it.
constexpr double kSpokenInsetMs = 80;

}  // namespace

PlanRange PlanRange::fromJson(const Json& j) { return decodeFields<PlanRange>(j, kRangeFields); }
Json PlanRange::toJson() const { return encodeFields(*this, kRangeFields); }
PlanOnScreen PlanOnScreen::fromJson(const Json& j) { return decodeFields<PlanOnScreen>(j, kOnScreenFields); }
Json PlanOnScreen::toJson() const { return encodeFields(*this, kOnScreenFields); }
PlanZoom PlanZoom::fromJson(const Json& j) { return decodeFields<PlanZoom>(j, kZoomFields); }
Json PlanZoom::toJson() const { return encodeFields(*this, kZoomFields); }
PlanMusic PlanMusic::fromJson(const Json& j) { return decodeFields<PlanMusic>(j, kMusicFields); }
Json PlanMusic::toJson() const { return encodeFields(*this, kMusicFields); }
PlanEndCard PlanEndCard::fromJson(const Json& j) { return decodeFields<PlanEndCard>(j, kEndCardFields); }
Json PlanEndCard::toJson() const { return encodeFields(*this, kEndCardFields); }
PlanHook PlanHook::fromJson(const Json& j) { return decodeFields<PlanHook>(j, kHookFields); }
Json PlanHook::toJson() const { return encodeFields(*this, kHookFields); }
PlanBeat PlanBeat::fromJson(const Json& j) { return decodeFields<PlanBeat>(j, kBeatFields); }
Json PlanBeat::toJson() const { return encodeFields(*this, kBeatFields); }
Storyboard Storyboard::fromJson(const Json& j) { return decodeFields<Storyboard>(j, kStoryboardFields); }
Json Storyboard::toJson() const { return encodeFields(*this, kStoryboardFields); }
VideoBrief VideoBrief::fromJson(const Json& j) { return decodeFields<VideoBrief>(j, kBriefFields); }
Json VideoBrief::toJson() const { return encodeFields(*this, kBriefFields); }
VideoPlan VideoPlan::fromJson(const Json& j) { return decodeFields<VideoPlan>(j, kPlanFields); }
Json VideoPlan::toJson() const { return encodeFields(*this, kPlanFields); }

std::string VideoPlan::encoded() const { return dumpPretty(toJson()); }

VideoPlan VideoPlan::decode(std::string_view text) { return decodeJson<VideoPlan>(parseJson(text)); }

std::string VideoPlan::save(const std::filesystem::path& bundleFolder) const {
  // Encoded first: a plan that cannot be written leaves the earlier file untouched.
  const std::string text = encoded();
  // Ties the file access to the bundle folder; load sets the same limit, so both accept the same
  // location.
  OwnFileReading how;
  how.within = bundleFolder;
  return writeOwnFile(
             bundleFolder / fileName, ownFile, [](const std::string& bytes) { return decode(bytes); }, text, how)
      .note();
}

OwnFile<VideoPlan> VideoPlan::load(const std::filesystem::path& bundleFolder) {
  OwnFileReading how;
  how.within = bundleFolder;
  return readOwnFile<VideoPlan>(
      bundleFolder / fileName, ownFile, [](const std::string& bytes) { return decode(bytes); }, how);
}

std::string_view planAspectLabel(CanvasStyle::Aspect aspect) {
  switch (aspect) {
    case CanvasStyle::Aspect::source:
      return "Same as recording";
    case CanvasStyle::Aspect::wide:
      return "16:9";
    case CanvasStyle::Aspect::vertical:
      return "9:16";
    case CanvasStyle::Aspect::square:
      return "1:1";
    case CanvasStyle::Aspect::portrait:
      return "4:5";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler that
  // checks enum switches can point out a newly added aspect.
  return "";
}

// Keeps fractions of a second, which encoding later drops: 1.5 s after the reference date gives
// 1.5 here and 1 after a save and load.
double planSeconds(std::chrono::system_clock::time_point moment) {
  return duration<double>(moment.time_since_epoch()).count() - kReferenceUnixSeconds;
}

// The result has at least the hook's range, even without beats. Repeated or overlapping ranges are
// kept as they are.
std::vector<PlanRange> Storyboard::allRanges() const {
  std::vector<PlanRange> out{hook.range};
  for (const auto& beat : beats) out.insert(out.end(), beat.ranges.begin(), beat.ranges.end());
  return out;
}

Storyboard Storyboard::applyingDirectionLayouts(const Direction& direction, bool vertical) const {
  std::vector<const Direction::BeatSlot*> slots;
  // The pointers refer into the caller's direction and are used only during this call.
  for (const auto& slot : direction.beatTemplate)
    if (slot.role != kHookRole) slots.push_back(&slot);
  // Without this return, slots.size() - 1 below would wrap round for an empty list.
  if (slots.empty()) return *this;

  Storyboard out = *this;
  std::set<std::size_t> used;
  const std::size_t n = out.beats.size();
  for (std::size_t b = 0; b < n; ++b) {
    PlanBeat& beat = out.beats[b];
    if (beat.layout) continue;
    const std::string purpose = lowercased(beat.purpose);
    std::optional<std::size_t> chosen;
    // Slot order decides, not the order of words in the purpose. The role may match inside a
    // longer word, and only the purpose is lowercased, so a match relies on roles written in lower
    // case.
    for (std::size_t s = 0; s < slots.size() && !chosen; ++s)
      if (!used.contains(s) && purpose.find(slots[s]->role) != std::string::npos) chosen = s;
    if (!chosen) {
      // A single beat takes the first slot, which also avoids dividing zero by zero. Beats that
      // already have a layout still count towards the position.
      const double fraction = n < 2 ? 0.0 : static_cast<double>(b) / static_cast<double>(n - 1);
      // With 3 slots and 5 beats the products are 0, 0.5, 1, 1.5 and 2, which round to slots 0, 1,
      // 1, 2 and 2. This fallback may pick a slot that is already used.
      chosen = static_cast<std::size_t>(std::round(static_cast<double>(slots.size() - 1) * fraction));
    }
    // A slot taken by position is marked too, so a later beat that names its role has to find
    // another slot.
    used.insert(*chosen);
    beat.layout = slots[*chosen]->layout(vertical);
  }
  return out;
}

std::map<std::string, std::string> planTemplateVariables(
    const std::string& text, const std::optional<std::map<std::string, std::string>>& variables,
    const std::optional<std::string>& key) {
  // A map that is present but empty counts as absent, so the text can still fill the main
  // variable.
  if (variables && !variables->empty()) return *variables;
  if (key) return {{*key, text}};
  return {};
}

std::string spokenText(std::span<const Word> words, double fromSeconds, double toSeconds) {
  // For a span from 10 s to 12 s the limits become 10080 and 11920 ms: a word at 9900–10050 is
  // left out, one at 10000–10300 is included.
  const double from = fromSeconds * 1000 + kSpokenInsetMs;
  const double to = toSeconds * 1000 - kSpokenInsetMs;
  std::string out;
  for (const Word& w : words) {
    // Both comparisons are strict, so a word ending exactly at the inner edge is left out. In a
    // span under 160 ms the limits cross, and only a word that reaches over both still counts: for
    // 10.0–10.1 s it must start before 10020 and end after 10080.
    if (!(w.startMs < to && w.endMs > from)) continue;
    if (!out.empty()) out += ' ';
    out += w.text;
  }
  return out;
}

}  // namespace brevanto
