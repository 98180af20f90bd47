// The song tools held to their own words: a take asked for without its job or its
// letter is refused with the tool's sentence, not the dispatch's.
#include "AsWrittenTesting.h"

namespace brevanto {
namespace {

using SongToolsAsWritten = testing::AsWrittenTest;

TEST_F(SongToolsAsWritten, RefusalsAreTheToolsOwnSentences) {
  expectRefusals({
      {"save_song_take", Json::object(), "Pass job and take."},
      {"save_song_take", {{"job", "j1"}}, "Pass job and take."},
      {"save_song_take", {{"take", "A"}}, "Pass job and take."},
  });
}

}  // namespace
}  // namespace brevanto
