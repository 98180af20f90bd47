/*
 * Estimates how long a dubbed line will take to say, compares that with the time the original
 * sentence took, and words the outcome for the line list. The functions keep no state: the caller
 * passes the line, the text in its field and the speaking rate. A take that is still current
 * settles both the verdict and the ratio; without one, the estimate from expectedMs goes to
 * DubFit::place for the verdict and over the slot for the ratio.
 */
#include "editor/dubsheet/DubLineFit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dubbing/DubCost.h"
#include "foundation/Text.h"

namespace brevanto::DubLineFit {

namespace {

double slotMs(const DubLine& line) { return line.sourceEndMs - line.sourceStartMs; }

}  // namespace

// At 13 characters a second, 26 characters come to 2000 ms. The floor on the rate keeps a rate of
// 0 from dividing by zero: 20 characters then take 40000 ms.
double expectedMs(std::string_view text, double rate) {
  return double(characterCount(trimWhitespace(text))) / std::max(kLowestRate, rate) * 1000;
}

bool countsTooLong(const DubLine& line, double rate) {
  if (!line.translation) return false;
  if (line.hasCurrentTake()) return line.take->placement.verdict == DubFitVerdict::tooLong;
  return DubFit::place(expectedMs(*line.translation, rate), slotMs(line), line.pauseAfterMs).verdict ==
         DubFitVerdict::tooLong;
}

int tooLongCount(const DubScript& script) {
  const double rate = script.speakingRate();
  return int(std::ranges::count_if(script.lines, [&](const DubLine& l) { return countsTooLong(l, rate); }));
}

std::optional<DubFitVerdict> verdict(const DubLine& line, std::string_view typed, double rate) {
  if (!line.translation) return std::nullopt;
  if (line.hasCurrentTake()) return line.take->placement.verdict;
  // A cleared field is judged by the stored translation, so the verdict stays while the person
  // starts over.
  const std::string_view text = typed.empty() ? std::string_view(*line.translation) : typed;
  return DubFit::place(expectedMs(text, rate), slotMs(line), line.pauseAfterMs).verdict;
}

double ratio(const DubLine& line, std::string_view voiceModel, std::string_view typed, double rate) {
  // The floor of 1 ms keeps a slot of zero or negative length from giving an infinite or negative
  // ratio.
  const double slot = std::max(kShortestSlotMs, slotMs(line));
  if (line.hasCurrentTake()) {
    double spoken = line.take->spokenMs;
    // A take 2200 ms long at a pace of 1.1 counts as 2000 ms; a pace of 1.2 divides by 1.15 at
    // most.
    if (speaksWithoutSpeed(voiceModel)) spoken /= std::clamp(line.pace, 0.85, 1.15);
    return spoken / slot;
  }
  return expectedMs(typed, rate) / slot;
}

std::string label(DubFitVerdict verdict, double ratio) {
  switch (verdict) {
    case DubFitVerdict::fits:
      return "Fits";
    case DubFitVerdict::stretched:
      return "Fits, " + std::to_string(std::lround((ratio - 1) * 100)) + " % quicker";
    case DubFitVerdict::usesPause:
      return "Runs into the pause";
    case DubFitVerdict::tooLong:
      return "Too long";
  }
  return "Fits";
}

std::string help(double ratio) {
  return "Expected length " + std::to_string(std::lround(ratio * 100)) + " % of the time the original took";
}

double barFill(double ratio) { return std::clamp(ratio / kFullBar, 0.0, 1.0); }

std::string startText(double sourceStartMs) {
  // Cuts to whole seconds before splitting: 65900 ms give 65, shown as 1:05, not 1:06.
  const auto seconds = std::int64_t(std::trunc(sourceStartMs / 1000));
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return buffer;
}

std::string slotText(const DubLine& line) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f s", slotMs(line) / 1000);
  return buffer;
}

std::string paceLabel(double pace) {
  if (pace == 1) return "Normal";
  return pace < 1 ? "Slower" : "Faster";
}

std::string newTakeTitle(const DubLine& line, const DubVoice& voice) {
  return "New Take (" + DubCost::priceLine(DubCost::speechItems(line.translation.value_or(""), voice)) + ")";
}

std::string summaryText(const DubScript& script) {
  return std::to_string(script.lines.size()) + " sentences \u00B7 " + std::to_string(script.spokenLineCount()) +
         " spoken";
}

std::string translatorLabel(DubTranslator translator) {
  switch (translator) {
    case DubTranslator::sarvam:
      return "Sarvam Translate";
    case DubTranslator::languageModel:
      return "Your language model";
    case DubTranslator::automatic:
      return "ElevenLabs Automatic";
  }
  return {};
}

std::optional<std::string> committedText(const DubLine& line, std::string_view typed) {
  const std::string trimmed(trimWhitespace(typed));
  if (trimmed.empty()) return std::nullopt;
  if (line.translation && *line.translation == trimmed) return std::nullopt;
  return trimmed;
}

}  // namespace brevanto::DubLineFit
