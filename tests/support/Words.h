#pragma once
// A transcript word for tests.

#include <optional>
#include <string>

#include "model/transcript/Transcript.h"
#include "support/Printing.h"

namespace brevanto::testing {

Word word(std::string text, double startMs, double endMs, std::optional<double> confidence = std::nullopt,
          std::optional<int> speaker = std::nullopt);

}  // namespace brevanto::testing
