// The composition tools held to what they say of themselves: the sentences they
// refuse with, as a caller sees them through the dispatch.
#include <gtest/gtest.h>

#include "AsWrittenTesting.h"

namespace brevanto {
namespace {

using CompositionToolsAsWritten = testing::AsWrittenTest;

TEST_F(CompositionToolsAsWritten, EachRefusalIsTheToolsOwnSentence) {
  expectRefusals({
      // A graphic not named is one not found, as for an id that names none.
      {"update_composition", Json::object(), "No graphic with that id."},
  });
}

}  // namespace
}  // namespace brevanto
