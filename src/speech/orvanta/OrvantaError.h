#pragma once
// Thread: any. The one error type of the recogniser package.

#include <string>
#include <string_view>

#include "foundation/Error.h"

namespace brevanto {

class OrvantaError : public Error {
 public:
  enum class Case { badModelFiles, unsupportedLanguage, audio, model };

  static OrvantaError badModelFiles(std::string whatIsWrong);
  static OrvantaError unsupportedLanguage(std::string code);
  static OrvantaError audio(std::string whatWentWrong);
  static OrvantaError model(std::string whatWentWrong);

  Case errorCase() const { return case_; }
  const std::string& payload() const { return payload_; }

  // Equal when case and payload are equal.
  bool operator==(const OrvantaError& other) const { return case_ == other.case_ && payload_ == other.payload_; }

  // The sentence shown to the person and logged.
  static std::string describe(Case c, std::string_view payload);

 private:
  OrvantaError(Case c, std::string payload);
  Case case_;
  std::string payload_;
};

}  // namespace brevanto
