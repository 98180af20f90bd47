// The style teacher held to its own words: a name or examples left out are asked for
// in the tool's sentences, the name first.
#include "AsWrittenTesting.h"

#include "tools/StyleTeacherTools.h"

namespace brevanto {
namespace {

using StyleTeacherToolsAsWritten = testing::AsWrittenTest;

TEST_F(StyleTeacherToolsAsWritten, RefusalsAreTheToolsOwnSentences) {
  const std::string nameIt(StyleText::nameIt), examples(StyleText::examplesCount);
  expectRefusals({
      {"teach_style", Json::object(), nameIt},
      {"teach_style", {{"examples", {"/nowhere/a.mp4"}}}, nameIt},
      {"teach_style", {{"name", "Fast tech"}}, examples},
      {"teach_style", {{"name", "Fast tech"}, {"examples", Json::array()}}, examples},
  });
}

}  // namespace
}  // namespace brevanto
