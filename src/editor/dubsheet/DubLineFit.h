#pragma once
// Thread: any. What the Dub sheet's line list shows of each line: how its speech
// fits the time the recorded sentence took (from the take while it is current,
// else estimated from the text as typed), the fit meter's bar, label and help, the
// row's times, the pace entries, the price of a new take, which lines run too long,
// and what an edit sends.

#include <optional>
#include <string>
#include <string_view>

#include "dubbing/DubScript.h"

namespace brevanto::DubLineFit {

inline constexpr double kLowestRate = 0.5;  // characters a second
inline constexpr double kShortestSlotMs = 1;
inline constexpr double kPaces[] = {0.9, 1.0, 1.1};
// The fit bar is full at this length over the slot; the mark for 1 stands at 1/1.6.
inline constexpr double kFullBar = 1.6;

// The expected length of a text (trimmed, counted as the person sees characters).
double expectedMs(std::string_view text, double rate);
// Whether the line counts as too long in the summary (stored translations only).
bool countsTooLong(const DubLine& line, double rate);
int tooLongCount(const DubScript& script);

// The verdict of a row while `typed` is in its field: none without a translation.
std::optional<DubFitVerdict> verdict(const DubLine& line, std::string_view typed, double rate);
// Length over slot; the current take's spoken length (an Eleven v4 take's divided by
// its pace within 0.85 ... 1.15), else the typed text's estimate (0 when empty).
double ratio(const DubLine& line, std::string_view voiceModel, std::string_view typed, double rate);

// "Fits", "Fits, 4 % quicker", "Runs into the pause", "Too long".
std::string label(DubFitVerdict verdict, double ratio);
// "Expected length 100 % of the time the original took".
std::string help(double ratio);
// The filled part of the bar, 0 ... 1.
double barFill(double ratio);

// "1:05" of the line's start and "2.3 s" of its slot.
std::string startText(double sourceStartMs);
std::string slotText(const DubLine& line);
// "Slower", "Normal", "Faster".
std::string paceLabel(double pace);
// "New Take (≈ $0.01)" or "New Take (Free)".
std::string newTakeTitle(const DubLine& line, const DubVoice& voice);
// "12 sentences · 3 spoken".
std::string summaryText(const DubScript& script);
// "Sarvam Translate", "Your language model", "ElevenLabs Automatic".
std::string translatorLabel(DubTranslator translator);

// What a finished edit sends: the trimmed text, or none when it is empty or the
// stored translation.
std::optional<std::string> committedText(const DubLine& line, std::string_view typed);

}  // namespace brevanto::DubLineFit
