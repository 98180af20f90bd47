// The skill tools held to their own words: a skill asked for without a name is
// refused as the library refuses an empty one, not in the dispatch's sentence.
#include "AsWrittenTesting.h"

namespace brevanto {
namespace {

using SkillToolsAsWritten = testing::AsWrittenTest;

TEST_F(SkillToolsAsWritten, RefusalsAreTheToolsOwnSentences) {
  const std::string noName = "\"\" isn't a skill name. See list_skills.";
  expectRefusals({
      {"read_skill", Json::object(), noName},
      {"read_skill", {{"file", "intro.html"}}, noName},
      {"delete_skill", Json::object(), noName},
  });
}

}  // namespace
}  // namespace brevanto
