/*
 * Builds the recogniser's errors. Each factory fixes the case and moves its string into the
 * private constructor, which gives the base class the full sentence and keeps the bare payload, so
 * errors can be told apart without parsing text.
 */
#include "speech/orvanta/OrvantaError.h"

#include <utility>

namespace brevanto {

namespace {
constexpr std::string_view kBadModelFilesPrefix = "Orvanta model files: ";
constexpr std::string_view kUnsupportedLanguagePrefix = "Orvanta: the model has no language ";
constexpr std::string_view kAudioPrefix = "Orvanta audio: ";
constexpr std::string_view kModelPrefix = "Orvanta model: ";
}  // namespace

std::string OrvantaError::describe(Case c, std::string_view payload) {
  switch (c) {
    case Case::badModelFiles:
      return std::string(kBadModelFilesPrefix) + std::string(payload);
    case Case::unsupportedLanguage:
      // The payload is quoted here, so code xx ends the sentence as "xx".
      return std::string(kUnsupportedLanguagePrefix) + "\"" + std::string(payload) + "\"";
    case Case::audio:
      return std::string(kAudioPrefix) + std::string(payload);
    case Case::model:
      return std::string(kModelPrefix) + std::string(payload);
  }
  // Reached only by a value outside the enumerators; the payload then stands without a prefix.
  return std::string(payload);
}

// The base is initialised before the members, so describe reads payload before it is moved from.
OrvantaError::OrvantaError(Case c, std::string payload)
    : Error(describe(c, payload)), case_(c), payload_(std::move(payload)) {}

OrvantaError OrvantaError::badModelFiles(std::string whatIsWrong) {
  return OrvantaError(Case::badModelFiles, std::move(whatIsWrong));
}

OrvantaError OrvantaError::unsupportedLanguage(std::string code) {
  return OrvantaError(Case::unsupportedLanguage, std::move(code));
}

OrvantaError OrvantaError::audio(std::string whatWentWrong) {
  return OrvantaError(Case::audio, std::move(whatWentWrong));
}

OrvantaError OrvantaError::model(std::string whatWentWrong) {
  return OrvantaError(Case::model, std::move(whatWentWrong));
}

}  // namespace brevanto
