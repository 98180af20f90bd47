/*
 * Decides which engine hears a recording, and in which language, before any transcription starts.
 * A choice is the computer's language, automatic or a named language, tested in that order.
 * Without the Indian model, automatic quietly falls back to the computer's language, while a named
 * Indian language is an error. Only automatic has the recording listened to.
 */
#include "speech/SpeechRouter.h"

#include <QString>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "log/Log.h"
#include "speech/models/IndicModelStore.h"

namespace brevanto {

namespace {

// Starts with a space because the subject goes in front.
constexpr std::string_view kModelMissing =
    " needs the Indian-language speech model. Add it with brevanto models import indic FOLDER.";
constexpr std::string_view kDeviceLanguage = "this computer's language";
constexpr std::string_view kIndia = "-IN";

SpeechPlan indian(const SpeechLanguage& language, bool detected, std::vector<std::string> scores) {
  return SpeechPlan{SpeechEngineID::indicConformer, language.code + std::string(kIndia), detected, std::move(scores)};
}

}  // namespace

SpeechRouter::RouterError SpeechRouter::RouterError::modelMissing(std::string subject) {
  // Built before the subject is moved into the error, which would leave it unspecified.
  std::string sentence = subject + std::string(kModelMissing);
  return RouterError(Kind::modelMissing, std::move(subject), sentence);
}

SpeechPlan SpeechRouter::plan(const SpeechLanguageChoice& choice, const std::filesystem::path& audio,
                              const Status& status, const Environment& environment) {
  // Settled first, so that this choice never looks at the model folder.
  if (choice.isDevice()) return SpeechPlan{};
  const bool modelInstalled = IndicModelStore::isComplete(environment.indicModelFolder);

  if (choice.isAutomatic()) {
    // Until the model is added, the computer's language is used without a word.
    if (!modelInstalled) return SpeechPlan{};
    if (status) status(std::string(listeningStatus));
    const LanguageDetection detection = environment.detectLanguage(audio);
    qCInfo(Log::editor()).noquote() << QString::fromStdString(
        fmt::format("Language ID: {} \u2192 {}", fmt::join(detection.scores, ", "),
                    detection.language ? detection.language->code : std::string(kDeviceLanguage)));
    if (detection.language) return indian(*detection.language, true, detection.scores);
    // No language was settled on: the locale stays absent, which engines take as the computer's
    // language, and the scores still go into the plan.
    return SpeechPlan{SpeechEngineID::apple, std::nullopt, false, detection.scores};
  }

  // With the two cases above gone, the choice must name a language; the dereference relies on it.
  const std::string& identifier = *choice.languageIdentifier();
  const auto language = SpeechLanguage::find(identifier);
  // Tested before the model, so a language outside the Indian set, such as en-US, goes through
  // unchanged and never needs that model.
  if (!language) return SpeechPlan{SpeechEngineID::apple, identifier, false, {}};
  if (!modelInstalled) throw RouterError::modelMissing(language->name);
  return indian(*language, false, {});
}

}  // namespace brevanto
