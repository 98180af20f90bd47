#pragma once
// Thread: any (pure functions). What would make a script draft hard to record or
// sound machine-written, in short sentences for the writer: the beat structure, a
// long hook, long demo beats, a length far from the target, a missing or long call
// to action, stock phrases, stacked "not just" contrasts, unsourced quotes,
// figures the person never gave, sentences too long for one breath and
// punctuation that does not read aloud; and the "[fill: …]" blanks left in it.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/script/Script.h"

namespace brevanto::DraftChecks {

inline constexpr std::string_view kNoBeats =
    "No ## beats. Split the script into beats with ## headings: hook, problem, demo beats, proof, call to action.";
inline constexpr std::string_view kNoCallToAction =
    "No closing call to action: end with a short beat (\u2264 5 s) that tells people what to do next.";

// Reading time of blocks at a pace (words a minute; not above 0 or not finite:
// 150), typed blocks at 0.6 of it.
double seconds(const std::vector<Script::Block>& blocks, double wordsPerMinute);
// "12" for a whole number of seconds, else one decimal ("12.3").
std::string secondsText(double seconds);
bool isDemoBeat(const Script::Beat& beat);
bool isCallToAction(const Script::Beat& beat);

// The problems of checks 2 to 5, each empty when the check passes.
std::vector<std::string> hookProblems(const Script::Beat& hook, double wordsPerMinute);
std::vector<std::string> demoProblems(const Script::Beat& beat, double wordsPerMinute);
// E and T in seconds; T not above 0 or not finite: no check.
std::vector<std::string> targetProblems(double estimate, double target, double wordsPerMinute);
std::vector<std::string> callToActionProblems(const Script::Beat& last, double wordsPerMinute);

// The wording problems and the blanks, in order.
struct Review {
  std::vector<std::string> problems;
  std::vector<std::string> fills;
};
Review review(const Script& script, std::string_view knownText);
std::vector<std::string> fills(const Script& script);
bool isAttribution(std::string_view lowered);
std::vector<std::string> numberClaims(std::string_view lowered);
std::vector<std::string> sentences(std::string_view text);

}  // namespace brevanto::DraftChecks
