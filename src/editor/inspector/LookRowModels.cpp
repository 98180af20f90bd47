/*
 * Reads and changes the parts of an EditDocument behind the inspector's zoom, effect and speaker
 * rows, without touching a widget. Callers pass the document in and it is changed in place;
 * nothing is remembered here between calls. Zooms are changed where they are stored, while the
 * frame effect is decoded from its stored value, changed and encoded again. Person look and
 * atmosphere are copied with defaults filled in, changed, and stored through sanitized(); their
 * colours are written straight to the stored value. shown() works out from the same document which
 * speaker rows appear or are enabled, so its answer holds only until the next change.
 */
#include "editor/inspector/LookRowModels.h"

#include <algorithm>
#include <cmath>

#include "foundation/Json.h"
#include "model/analysis/SpokenWindows.h"
#include "model/analysis/TakeMoments.h"

namespace brevanto {

// ---- zoom -----------------------------------------------------------------------------

namespace {

// Points into the document's own list, so the result is good only until zooms are added or
// removed. Null means no zoom has the id, which the setters below treat as nothing to do.
Timeline::Zoom* zoomWithId(EditDocument& document, std::string_view zoomId) {
  auto& zooms = document.timeline.zooms;
  const auto it = std::ranges::find_if(zooms, [&](const Timeline::Zoom& z) { return z.id == zoomId; });
  return it == zooms.end() ? nullptr : &*it;
}

}  // namespace

void ZoomRowModel::setScale(EditDocument& document, std::string_view zoomId, double scale) {
  if (Timeline::Zoom* zoom = zoomWithId(document, zoomId)) zoom->scale = scale;
}

void ZoomRowModel::setFollowsCursor(EditDocument& document, std::string_view zoomId, bool follows) {
  if (Timeline::Zoom* zoom = zoomWithId(document, zoomId)) zoom->followsCursor = follows;
}

// ---- effect ---------------------------------------------------------------------------

const std::array<EffectRowModel::Kind, 6>& EffectRowModel::kinds() {
  using K = FrameEffectLook::Kind;
  // The effect picker shows these in order after its "None" entry and turns an index back into a
  // kind by position, so reordering the table reorders the picker too.
  static const std::array<Kind, 6> table{{
      {K::dither, "1-bit ordered dither, ink on paper", true},
      {K::halftone, "Newspaper dots on paper", true},
      {K::ascii, "Characters on black, like a terminal", true},
      {K::riso, "Two inks slightly off register, on paper", false},
      {K::glass, "Ribbed glass in front of the picture", false},
      {K::pixel, "Big square pixels", false},
  }};
  return table;
}

// A kind missing from the table gets the first row, dither, so the reference is valid for any
// input.
const EffectRowModel::Kind& EffectRowModel::kindOf(FrameEffectLook::Kind kind) {
  const auto& table = kinds();
  const auto it = std::ranges::find(table, kind, &Kind::kind);
  return it == table.end() ? table.front() : *it;
}

std::optional<FrameEffectLook> EffectRowModel::effectOf(const EditDocument& document) {
  if (!document.effect) return std::nullopt;
  return FrameEffectLook::read(document.effect->value.get());
}

namespace {

// Decodes the effect into a copy, lets the caller change it, then replaces the stored effect with
// the copy's JSON. An effect that does not read is left exactly as stored.
void changeEffect(EditDocument& document, const std::function<void(FrameEffectLook&)>& change) {
  std::optional<FrameEffectLook> effect = EffectRowModel::effectOf(document);
  if (!effect) return;
  change(*effect);
  document.effect = FrameEffect{effect->toJson()};
}

}  // namespace

void EffectRowModel::choose(EditDocument& document, std::optional<FrameEffectLook::Kind> kind) {
  if (!kind) {
    document.effect.reset();
    return;
  }
  const std::optional<FrameEffectLook> current = effectOf(document);
  // The same kind again changes nothing, its size included.
  if (current && current->kind == *kind) return;
  // The current effect is handed to ofKind so that its amount and colours carry over; it is empty
  // when the edit had no effect or one that does not read.
  document.effect = FrameEffect{FrameEffectLook::ofKind(*kind, current).toJson()};
}

void EffectRowModel::setAmount(EditDocument& document, double amount) {
  changeEffect(document, [&](FrameEffectLook& e) { e.amount = amount; });
}

void EffectRowModel::setSize(EditDocument& document, double size) {
  changeEffect(document, [&](FrameEffectLook& e) { e.size = size; });
}

void EffectRowModel::setKeepsColours(EditDocument& document, bool keeps) {
  changeEffect(document, [&](FrameEffectLook& e) { e.color = keeps; });
}

double EffectRowModel::shownSize(const FrameEffectLook& effect) {
  const double size = effect.size.value_or(FrameEffectLook::defaultSize(effect.kind));
  return std::isfinite(size) ? std::clamp(size, 0.0, 1.0) : FrameEffectLook::defaultSize(effect.kind);
}

// ---- speaker --------------------------------------------------------------------------

const char* const SpeakerRowModel::kBehindHelpWithoutEffect =
    "Pick a stylised look below first (halftone, dither\u2026)";
const char* const SpeakerRowModel::kBehindHelpWithEffect = "The stylised look on the background; you stay as you are";
const char* const SpeakerRowModel::kSpotlightHelp = "The room dims while you say the hook and key phrases";

PersonLook SpeakerRowModel::defaultPersonLook() { return PersonLook{}; }
Atmosphere SpeakerRowModel::defaultAtmosphere() { return Atmosphere{}; }

PersonLook SpeakerRowModel::shownPersonLook(const EditDocument& document) {
  return document.personLook.value_or(defaultPersonLook());
}

Atmosphere SpeakerRowModel::shownAtmosphere(const EditDocument& document) {
  return document.atmosphere.value_or(defaultAtmosphere());
}

// Starts from the shown look, so the first change on an edit without one builds on the defaults.
// The whole look is replaced by what sanitized() returns; when that is none, its colours and
// spotlight windows go with it.
void SpeakerRowModel::changePersonLook(EditDocument& document, const std::function<void(PersonLook&)>& change) {
  PersonLook look = shownPersonLook(document);
  change(look);
  document.personLook = look.sanitized();
}

namespace {

// An empty argument means "keep what is stored". With fog 0.4 and light 0.2, setLight(0.5) arrives
// as ({}, 0.5) and gives fog 0.4, light 0.5 before cleaning.
void setAtmosphereStrengths(EditDocument& document, std::optional<double> fog, std::optional<double> light) {
  const Atmosphere stored = SpeakerRowModel::shownAtmosphere(document);
  Atmosphere next = stored;
  next.fog = fog.value_or(stored.fog);
  next.light = light.value_or(stored.light);
  document.atmosphere = next.sanitized();
}

}  // namespace

void SpeakerRowModel::setFog(EditDocument& document, double fog) { setAtmosphereStrengths(document, fog, {}); }
void SpeakerRowModel::setLight(EditDocument& document, double light) { setAtmosphereStrengths(document, {}, light); }

void SpeakerRowModel::setOutlineColour(EditDocument& document, const std::string& hex) {
  // Without a look the colour is dropped, so picking one does not create a look by itself.
  if (document.personLook) document.personLook->outlineColor = hex;
}

void SpeakerRowModel::setGlowColour(EditDocument& document, const std::string& hex) {
  if (document.personLook) document.personLook->glowColor = hex;
}

void SpeakerRowModel::setLightColour(EditDocument& document, const std::string& hex) {
  if (document.atmosphere) document.atmosphere->color = hex;
}

// Off is stored as an empty window list. Asking for on without a transcript, or with one that has
// no words, also leaves the list empty and so clears windows stored earlier.
void SpeakerRowModel::setSpotlight(EditDocument& document, bool on, const std::optional<Transcript>& transcript) {
  std::vector<PersonLook::Window> windows;
  if (on && transcript && !transcript->words.empty())
    windows = spokenWindows(transcript->words, TakeMoments::byRules(transcript->words));
  // The windows are moved out inside the callback, which relies on changePersonLook calling it
  // exactly once.
  changePersonLook(document, [&](PersonLook& look) { look.spotlight = std::move(windows); });
}

SpeakerRowModel::Shown SpeakerRowModel::shown(const EditDocument& document, bool hasTranscript) {
  const PersonLook look = shownPersonLook(document);
  const Atmosphere atmosphere = shownAtmosphere(document);
  Shown s;
  s.outlineColour = look.outline > 0;
  s.glowColour = look.glow > 0;
  // Fog alone is enough to offer the light colour: fog 0.3 with light 0 still shows the row.
  s.lightColour = atmosphere.light > 0 || atmosphere.fog > 0;
  s.behindEnabled = EffectRowModel::effectOf(document).has_value();
  s.behindHelp = QString::fromUtf8(s.behindEnabled ? kBehindHelpWithEffect : kBehindHelpWithoutEffect);
  // On is derived from the stored windows, not from a flag, so it can be true while hasTranscript
  // is false and the toggle is disabled.
  s.spotlightOn = !look.spotlight.empty();
  s.spotlightEnabled = hasTranscript;
  return s;
}

QString SpeakerRowModel::footer() {
  return QStringLiteral(
      "While the camera fills the frame. Fog keeps you sharp; with the depth model (about 100 MB, added with "
      "\u201Cbrevanto models install depth\u201D) things as near as you stay sharp too.");
}

}  // namespace brevanto
