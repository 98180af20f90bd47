#include "speech/SpeechRouter.h"

namespace brevanto {

namespace {
constexpr std::string_view kModelMissing =
    " needs the Indian-language speech model. Add it in Settings \u203A Speech.";
}

SpeechRouter::RouterError SpeechRouter::RouterError::modelMissing(std::string subject) {
  std::string sentence = subject + std::string(kModelMissing);
  return RouterError(Kind::modelMissing, std::move(subject), sentence);
}

}  // namespace brevanto
