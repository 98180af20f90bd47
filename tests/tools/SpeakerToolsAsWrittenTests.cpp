// The speaker tools held to their own words: a call that leaves a value out is
// refused with the tool's sentence, not the dispatch's.
#include "AsWrittenTesting.h"

namespace brevanto {
namespace {

using SpeakerToolsAsWritten = testing::AsWrittenTest;

TEST_F(SpeakerToolsAsWritten, RefusalsAreTheToolsOwnSentences) {
  expectRefusals({
      {"rename_speaker", {{"speaker", "0"}}, "Pass a non-empty name."},
  });
}

}  // namespace
}  // namespace brevanto
