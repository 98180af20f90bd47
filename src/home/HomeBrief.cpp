/*
 * Turns the choices of the start screen into plain values and then into the text the model is
 * given. A length is held either as one of three named kinds or as custom seconds, and the rest of
 * the code reads it through seconds(), so a kind and its number can't drift apart. Picking a
 * direction overwrites length and shape together, and promptText() reads whatever the brief holds
 * at that moment.
 */
#include "home/HomeBrief.h"

#include <cmath>

#include <fmt/format.h>

#include "foundation/Formatting.h"
#include "foundation/Numbers.h"

namespace brevanto {

namespace {

std::int64_t rounded(double value) { return clampedInt64(std::round(value)); }

}  // namespace

HomeLength HomeLength::ofSeconds(double seconds) {
  // Exact comparison works because the choices are whole seconds: 60 gives the seconds60 kind, so
  // it equals the menu's entry, while 90 matches none and becomes custom.
  for (const auto& choice : choices())
    if (choice.seconds() == seconds) return choice;
  return custom(seconds);
}

double HomeLength::seconds() const {
  switch (kind) {
    case Kind::seconds30:
      return 30;
    case Kind::seconds60:
      return 60;
    case Kind::minutes2:
      return 120;
    case Kind::custom:
      break;
  }
  return customSeconds;
}

const std::vector<HomeLength>& HomeLength::choices() {
  // Built once and kept, so references to the list stay valid.
  static const std::vector<HomeLength> list{{Kind::seconds30, 0}, {Kind::seconds60, 0}, {Kind::minutes2, 0},
                                            custom(300),          custom(600),          custom(1800),
                                            custom(3600)};
  return list;
}

std::string HomeLength::text() const {
  switch (kind) {
    case Kind::seconds30:
      return "30 s";
    case Kind::seconds60:
      return "60 s";
    case Kind::minutes2:
      return "2 min";
    case Kind::custom:
      break;
  }
  return durationText(customSeconds);
}

std::string HomeLength::durationText(double seconds) { return formatWordedDuration(seconds); }

void HomeBrief::choose(const Direction& picked) {
  direction = picked;
  length = HomeLength::ofSeconds(picked.defaultDurationS);
  aspect = picked.aspect.empty() ? "16:9" : picked.aspect.front();
}

std::int64_t HomeBrief::spokenWords() const {
  // At 150 words a minute, 30 s gives 150 * 30 / 60 = 75 words.
  const double wpm = direction ? static_cast<double>(direction->wpm) : 150;
  return rounded(wpm * length.seconds() / 60);
}

std::string HomeBrief::promptText() const {
  const double seconds = length.seconds();
  std::vector<std::string> parts;
  parts.push_back(fmt::format("Target length: {} s (≈ {} spoken words). Shape: {}. Camera: {}.", clampedInt64(seconds),
                              spokenWords(), aspect, cameraOn ? "on" : "off"));
  if (brandName) parts.push_back("Brand: " + *brandName + " (saved brand colours and font apply to graphics).");
  if (direction) parts.push_back(direction->promptText(seconds));
  if (format)
    parts.push_back("Format: " + format->title + " — " + format->shape +
                    ". Shape the beats this way within the direction.");
  else
    parts.push_back(ScriptFormat::promptLine());
  parts.emplace_back(archiveOn() ? ScriptFormat::kArchiveGuide : kArchiveOff);
  // The limit is exclusive: the 10 min choice (600) gets no outline request, the 30 min one (1800)
  // does.
  if (length.kind == HomeLength::Kind::custom && seconds > 600) parts.emplace_back(kLongRecording);
  std::string text;
  for (const auto& part : parts) {
    // The break goes before each part but the first, so the text has no trailing newline.
    if (!text.empty()) text += '\n';
    text += part;
  }
  return text;
}

}  // namespace brevanto
