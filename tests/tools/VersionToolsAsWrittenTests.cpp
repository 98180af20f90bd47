// The version tools held to their own words: a version left out is answered as one
// that is not there, in the tool's sentence.
#include "AsWrittenTesting.h"

namespace brevanto {
namespace {

using VersionToolsAsWritten = testing::AsWrittenTest;

TEST_F(VersionToolsAsWritten, RefusalsAreTheToolsOwnSentences) {
  expectRefusals({
      {"version_restore", Json::object(), "No version by that id or name. See versions(action: list)."},
      {"version_restore", {{"version", "  "}}, "No version by that id or name. See versions(action: list)."},
      {"version_delete", Json::object(), "No version by that id or name."},
      {"version_combine", Json::object(), "Pass `parts`: [{version, from_s, to_s}, \u2026]."},
  });
}

}  // namespace
}  // namespace brevanto
