#pragma once
// Thread: any; plan() blocks its (background) thread while the language is
// identified and reports status on that thread. The choice between the speech
// engines for one recording.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/Error.h"
#include "model/transcript/SpeechLanguage.h"
#include "speech/LanguageDetection.h"

namespace brevanto {

class SpeechRouter {
 public:
  class RouterError : public Error {
   public:
    enum class Kind { modelMissing };

    // The subject the Indian-language engine names when it finds no model.
    static constexpr std::string_view thisLanguage = "This language";

    // `subject`: the chosen language's English name, or thisLanguage.
    static RouterError modelMissing(std::string subject);

    Kind kind() const { return kind_; }
    const std::string& subject() const { return subject_; }

   private:
    RouterError(Kind kind, std::string subject, const std::string& sentence)
        : Error(sentence), kind_(kind), subject_(std::move(subject)) {}
    Kind kind_;
    std::string subject_;
  };

  using Status = std::function<void(const std::string&)>;

  struct Environment {
    // The Indian-language model's folder (IndicModelStore::directory).
    std::filesystem::path indicModelFolder;
    // Which of the 22 languages a recording is in (OrvantaEngine::detectLanguage).
    std::function<LanguageDetection(const std::filesystem::path& audio)> detectLanguage;
  };

  static constexpr std::string_view listeningStatus = "Listening for the language\u2026";

  // The engine and language for one recording. Throws RouterError (a language of
  // India chosen without its model) and the language identification's errors.
  static SpeechPlan plan(const SpeechLanguageChoice& choice, const std::filesystem::path& audio, const Status& status,
                         const Environment& environment);
};

}  // namespace brevanto
