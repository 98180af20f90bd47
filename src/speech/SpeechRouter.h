#pragma once
// Thread: any. The choice between the speech engines for one recording.

#include <string>
#include <string_view>
#include <utility>

#include "foundation/Error.h"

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
};

}  // namespace brevanto
