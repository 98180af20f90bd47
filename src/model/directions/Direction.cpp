/*
 * Reads and writes directions as JSON through tables of fields, and fits a direction's beats to a
 * wanted length. scaledBeats does the fitting on a copy of the template, and both plannedShots and
 * promptText start from its result. teaserCut takes the planned shots at the default length and
 * rescales the marked ones to its own total. Nothing here changes the direction it is called on.
 */
#include "model/directions/Direction.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <tuple>

#include <fmt/format.h>

#include "foundation/Joined.h"
#include "foundation/Json.h"
#include "foundation/JsonFields.h"
#include "foundation/Numbers.h"

namespace brevanto {

namespace {

// Halves away from zero, held within an integer (not a number: 0).
std::int64_t roundedInteger(double value) { return clampedInt64(std::round(value)); }

// A default length: more than 0 and at most a day.
struct LengthCodec {
  static double decode(const Json& j) {
    const double v = decodeJson<double>(j);
    // Written as a negated range so that a value that is not a number is refused as well.
    if (!(v > 0 && v <= Direction::kLongestSeconds))
      throw DecodingError::described("should be more than 0 and at most 86400 seconds");
    return v;
  }
  static Json encode(double v) { return encodeReal(v); }
};

// Refuses a stored pace of 0, which promptText would otherwise divide by when a beat has no
// length.
struct PaceCodec {
  static std::int64_t decode(const Json& j) {
    const auto v = decodeJson<std::int64_t>(j);
    if (v < 1 || v > Direction::kFastestWpm) throw DecodingError::outOfRange(1, Direction::kFastestWpm);
    return v;
  }
  static Json encode(std::int64_t v) { return Json(v); }
};

// One table serves both decoding and encoding, so a member missing from it is neither read nor
// written. Entries made with fieldOr fall back to the member's default when the key is absent; an
// optional member listed with field may be absent too.
const auto kSlotFields = std::tuple{
    field("role", &Direction::BeatSlot::role),           field("maxWords", &Direction::BeatSlot::maxWords),
    fieldOr("cueTypes", &Direction::BeatSlot::cueTypes), field("camera", &Direction::BeatSlot::camera),
    field("seconds", &Direction::BeatSlot::seconds),     fieldOr("shots", &Direction::BeatSlot::shots),
    field("graphic", &Direction::BeatSlot::graphic),
};
const auto kMusicFields = std::tuple{
    field("mood", &Direction::Music::mood),
    field("bpmRange", &Direction::Music::bpmRange),
    field("duck", &Direction::Music::duck),
};
const auto kZoomFields = std::tuple{
    field("mode", &Direction::Zoom::mode),
    field("leadMs", &Direction::Zoom::leadMs),
    field("tailMs", &Direction::Zoom::tailMs),
};
// The length and the pace pass through their own codecs, so an out-of-range value fails the
// decoding instead of reaching the scaling below.
const auto kDirectionFields = std::tuple{
    field("id", &Direction::id),
    field("title", &Direction::title),
    fieldOr("promise", &Direction::promise),
    fieldOr("preview", &Direction::preview),
    fieldOr("defaultDurationS", &Direction::defaultDurationS, LengthCodec{}),
    fieldOr("aspect", &Direction::aspect),
    fieldOr("wpm", &Direction::wpm, PaceCodec{}),
    field("beatTemplate", &Direction::beatTemplate),
    fieldOr("scenePacing", &Direction::scenePacing),
    fieldOr("cutDensity", &Direction::cutDensity),
    fieldOr("captionStyle", &Direction::captionStyle),
    fieldOr("music", &Direction::music),
    fieldOr("transitions", &Direction::transitions),
    fieldOr("zoom", &Direction::zoom),
    field("palette", &Direction::palette),
    field("graphicsKit", &Direction::graphicsKit),
    fieldOr("ctaStyle", &Direction::ctaStyle),
    fieldOr("platformTargets", &Direction::platformTargets),
    fieldOr("intakeQuestions", &Direction::intakeQuestions),
    fieldOr("reviewChecklist", &Direction::reviewChecklist),
    field("director", &Direction::director),
};

// "%.0f" as the C library writes it: an exact half goes to the even neighbour.
std::string wholeSeconds(double seconds) { return fmt::format("{:.0f}", seconds); }

// "A1 MCU A 4 s": id, size in capitals, camera letter (or the source), seconds.
std::string shotText(const ShotSpec& shot) {
  std::vector<std::string> parts;
  if (!shot.id.empty()) parts.push_back(shot.id);
  if (shot.size) parts.push_back(shotSizeAbbreviation(*shot.size));
  // A camera shot is named by its camera letter alone; without a letter nothing stands in for it.
  // Other sources are written as they are.
  if (shot.source == "camera") {
    if (shot.camera && !shot.camera->empty()) parts.push_back(*shot.camera);
  } else if (!shot.source.empty()) {
    parts.push_back(shot.source);
  }
  parts.push_back(wholeSeconds(shot.seconds) + " s");
  return joinedTexts(parts, " ");
}

}  // namespace

Direction::Music Direction::Music::fromJson(const Json& j) { return decodeFields<Music>(j, kMusicFields); }
Json Direction::Music::toJson() const { return encodeFields(*this, kMusicFields); }
Direction::Zoom Direction::Zoom::fromJson(const Json& j) { return decodeFields<Zoom>(j, kZoomFields); }
Json Direction::Zoom::toJson() const { return encodeFields(*this, kZoomFields); }

std::optional<SegmentLayout> Direction::BeatSlot::layout(bool vertical) const {
  // No camera text and an unknown text both give no layout, which leaves the choice to the caller.
  if (!camera) return std::nullopt;
  if (*camera == "none") return SegmentLayout::screen;
  if (*camera == "bubble") return SegmentLayout::pip;
  if (*camera == "split") return vertical ? SegmentLayout::stack : SegmentLayout::split;
  if (*camera == "full") return SegmentLayout::camera;
  return std::nullopt;
}

Direction::BeatSlot Direction::BeatSlot::fromJson(const Json& j) { return decodeFields<BeatSlot>(j, kSlotFields); }
Json Direction::BeatSlot::toJson() const { return encodeFields(*this, kSlotFields); }
Direction Direction::fromJson(const Json& j) { return decodeFields<Direction>(j, kDirectionFields); }
Json Direction::toJson() const { return encodeFields(*this, kDirectionFields); }

std::optional<Direction> Direction::find(std::string_view id) {
  // Presets come first, so they win if an id is in both lists. The result is a copy.
  for (const auto* list : {&presets(), &directorFormats()})
    for (const auto& direction : *list)
      if (direction.id == id) return direction;
  return std::nullopt;
}

bool Direction::isDirectorFormat() const {
  return director && std::ranges::any_of(beatTemplate, [](const BeatSlot& b) { return !b.shots.empty(); });
}

std::vector<Direction::PlannedShot> Direction::plannedShots(std::optional<double> seconds) const {
  std::vector<PlannedShot> out;
  // scaledBeats keeps the number and order of the beats, so i is also the place in beatTemplate.
  const auto beats = scaledBeats(seconds.value_or(defaultDurationS));
  for (std::size_t i = 0; i < beats.size(); ++i)
    for (const auto& shot : beats[i].shots) out.push_back({i, beats[i], shot});
  return out;
}

std::vector<Direction::TeaserShot> Direction::teaserCut(std::optional<double> seconds) const {
  const double total = seconds.value_or(director ? director->teaserSeconds : 15);
  std::vector<ShotSpec> picked;
  // Planned at the default length whatever teaser length is asked for; only the proportions
  // between the shots matter, since they are rescaled below.
  for (auto& planned : plannedShots())
    if (planned.shot.teaser == true) picked.push_back(std::move(planned.shot));
  if (picked.empty()) return {};
  std::optional<TeaserShot> endCard;
  // Only a graphic in last place becomes the end card; a graphic earlier in the cut is scaled like
  // any other shot.
  if (picked.back().source == "graphic") endCard = TeaserShot{picked.back().id, std::min(picked.back().seconds, 3.0)};
  double sum = 0;
  // The end card is recognized by its id, so shot ids need to be unique: another picked shot with
  // the same id would be left out of the sum and of the cut.
  for (const auto& shot : picked)
    if (!endCard || shot.id != endCard->id) sum += shot.seconds;
  std::vector<TeaserShot> out;
  if (sum > 0) {
    // A length shorter than the end card leaves no time for the others: they get
    // none rather than a negative length.
    const double factor = std::max(total - (endCard ? endCard->seconds : 0), 0.0) / sum;
    // With shots of 6 s and 4 s, a closing graphic of 5 s and a total of 15 s, the end card takes
    // 3 s and the factor is 12 / 10, giving 7.2, 4.8 and 3 s.
    for (const auto& shot : picked)
      if (!endCard || shot.id != endCard->id) out.push_back({shot.id, shot.seconds * factor});
    if (endCard) out.push_back(*endCard);
  } else if (endCard) {
    // With no other time to share, the end card fills the whole length, even beyond its usual 3 s.
    out.push_back({endCard->id, total});
  }
  return out;
}

// Fits words first and seconds second, independently: the words follow the pace, the seconds
// follow the template's own proportions.
std::vector<Direction::BeatSlot> Direction::scaledBeats(double seconds) const {
  std::vector<BeatSlot> beats = beatTemplate;
  if (beats.empty()) return beats;

  // Word budgets: the fixed beats keep theirs, the others share what is left.
  double fixedWords = 0, allWords = 0;
  for (const auto& beat : beats) {
    allWords += static_cast<double>(beat.maxWords);
    if (beat.isFixed()) fixedWords += static_cast<double>(beat.maxWords);
  }
  double budget = allWords - fixedWords;
  // Keeps the division below away from zero when every beat is fixed or has no words.
  if (budget < 2) budget = 1;
  const double wanted = static_cast<double>(wpm) * seconds / 60 - fixedWords;
  // With fixed beats of 20 words in all, others of 80 and a pace of 150, 60 s leaves 130 words and
  // a factor of 1.625. At 12 s only 10 are left, so the floor of 20 applies and the factor is
  // 0.25; the total then exceeds what the pace allows.
  const double factor = std::max(wanted, 0.25 * budget) / budget;
  for (auto& beat : beats) {
    // A beat with no words stays silent instead of being raised to the minimum of 4.
    if (beat.isFixed() || beat.maxWords == 0) continue;
    beat.maxWords = std::max<std::int64_t>(4, roundedInteger(static_cast<double>(beat.maxWords) * factor));
  }

  // Fixed lengths, only when every beat has one.
  if (std::ranges::any_of(beats, [](const BeatSlot& b) { return !b.seconds; })) return beats;
  double fixedSeconds = 0, otherSeconds = 0;
  for (const auto& beat : beats) (beat.isFixed() ? fixedSeconds : otherSeconds) += *beat.seconds;
  // Without time in the other beats there is nothing to stretch, and the division below would be
  // by zero.
  if (otherSeconds <= 0 || seconds <= 0) return beats;
  const double room = seconds - fixedSeconds;
  // When the fixed beats leave the others less than a tenth of their time, or none at all,
  // everything shrinks alike. With 10 s fixed and 50 s of others, 30 s leaves room for 20 and
  // scales the others by 0.4; 12 s leaves 2, under the limit of 5, so all beats are scaled by 12 /
  // 60 = 0.2.
  const bool all = 0.1 * otherSeconds > room;
  const double scale = all ? seconds / (fixedSeconds + otherSeconds) : room / otherSeconds;
  for (auto& beat : beats) {
    if (!all && beat.isFixed()) continue;
    *beat.seconds *= scale;
    // Shots follow their beat's scale so that they keep filling the same share of it. Spoken words
    // in a shot scale too but never drop under 3.
    for (auto& shot : beat.shots) {
      shot.seconds *= scale;
      if (shot.words) shot.words = std::max<std::int64_t>(3, roundedInteger(static_cast<double>(*shot.words) * scale));
    }
  }
  return beats;
}

std::string Direction::promptText(std::optional<double> seconds) const {
  const double length = seconds.value_or(defaultDurationS);
  const auto pace = static_cast<double>(wpm);
  std::vector<std::string> lines;
  lines.push_back("Direction: " + title + " (" + id + "): " + promise);
  // The word count is pace times length, so 60 s at 150 gives 150; it can differ from the sum of
  // the beat budgets listed below it, which have minimums.
  lines.push_back(fmt::format("Length {} s at {} WPM ≈ {} spoken words. Shapes: {}.", clampedInt64(length), wpm,
                              roundedInteger(pace * length / 60), joinedTexts(aspect, ", ")));
  lines.emplace_back("Beats (role: max words ≈ seconds):");
  for (const auto& beat : scaledBeats(length)) {
    // A beat without a length gets an estimate from its fitted words: 30 words at 150 a minute is
    // 12 s.
    const double beatSeconds = beat.seconds.value_or(static_cast<double>(beat.maxWords) / pace * 60);
    std::string line = fmt::format("- {}: ≤ {} words ≈ {} s", beat.role, beat.maxWords, wholeSeconds(beatSeconds));
    if (!beat.cueTypes.empty()) line += " [" + joinedTexts(beat.cueTypes, ", ") + "]";
    if (beat.camera) line += ", camera " + *beat.camera;
    if (!beat.shots.empty()) {
      std::vector<std::string> shots;
      for (const auto& shot : beat.shots) shots.push_back(shotText(shot));
      line += "; shots: " + joinedTexts(shots, ", ");
    }
    if (beat.graphic) line += "; graphic " + beat.graphic->templateName + " (" + beat.graphic->region + ")";
    lines.push_back(std::move(line));
  }
  std::vector<std::string> tempo;
  // Joined with a dash below, so the default range reads 90–110; a single value stands alone.
  for (const auto bpm : music.bpmRange) tempo.push_back(std::to_string(bpm));
  lines.push_back(fmt::format("Pacing: {}, {} cuts/min. Captions: {}. Music: {}, {} BPM{}.", scenePacing,
                              clampedInt64(cutDensity), captionStyle, music.mood, joinedTexts(tempo, "–"),
                              music.duck ? ", ducked under speech" : ""));
  lines.push_back(fmt::format("Transitions: {}. Zoom: {}, lead {} ms, tail {} ms. CTA: {}.", transitions, zoom.mode,
                              zoom.leadMs, zoom.tailMs, ctaStyle));
  return joinedTexts(lines, "\n");
}

}  // namespace brevanto
