#include "support/Words.h"

namespace brevanto::testing {

Word word(std::string text, double startMs, double endMs, std::optional<double> confidence,
          std::optional<int> speaker) {
  return Word{std::move(text), startMs, endMs, confidence, speaker};
}

}  // namespace brevanto::testing
