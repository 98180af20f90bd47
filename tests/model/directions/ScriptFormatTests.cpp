// The eleven script formats and their prompt line.
#include <gtest/gtest.h>

#include "foundation/Json.h"
#include "model/directions/ScriptFormat.h"

namespace brevanto {
namespace {

// The order matters beyond this list, because the prompt line names the formats in the same
// sequence.
TEST(ScriptFormats, ElevenInOrderAndTheirPromptLine) {
  std::vector<std::string> ids;
  for (const auto& f : ScriptFormat::all()) ids.push_back(f.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"pas", "bab", "abt", "story", "myth", "eli5", "three", "outcome",
                                           "cold-open", "series", "archive"}));
  EXPECT_EQ(ScriptFormat::find("archive")->title, "Found footage");
  EXPECT_FALSE(ScriptFormat::find("Archive"));

  const std::string line = ScriptFormat::promptLine();
  EXPECT_TRUE(
      line.starts_with("Format: pick the one that fits and say which in a few words: Problem → Solve (the "
                       "problem, why it hurts (agitate), the solution shown working, call to action); Before → "
                       "After (life before, life after, the bridge (how it gets you there)); "))
      << line;
  // Each entry is the title with its shape in brackets, joined by semicolons and closed by a full
  // stop. A shape may hold brackets of its own, as "agitate" does above, so the line cannot be
  // split at brackets.
  EXPECT_TRUE(line.ends_with("; Found footage (" + ScriptFormat::find("archive")->shape + ")."));
  // Each search starts at the previous hit, so a title out of order is not found and the test
  // fails.
  std::size_t at = 0;
  for (const auto& f : ScriptFormat::all()) {
    const auto found = line.find(f.title + " (", at);
    ASSERT_NE(found, std::string::npos) << f.title;
    at = found;
    // Searched from the start of the line, not from at, so the phrase may not appear anywhere.
    EXPECT_EQ(line.find(f.bestFor), std::string::npos) << "best-for phrases stay out: " << f.bestFor;
  }
  EXPECT_NE(line.find("rewind (\"three weeks earlier…\""), std::string::npos);
}

TEST(ScriptFormats, JsonAndEquality) {
  const ScriptFormat three = *ScriptFormat::find("three");
  EXPECT_EQ(ScriptFormat::fromJson(three.toJson()), three);
  // All four fields are required: first bestFor is missing, then it is a number instead of text.
  EXPECT_THROW(ScriptFormat::fromJson(parseJson(R"({"id":"x","title":"X","shape":"s"})")), DecodingError);
  EXPECT_THROW(ScriptFormat::fromJson(parseJson(R"({"id":"x","title":"X","shape":"s","bestFor":3})")), DecodingError);
  // Only the title changes and the id stays, which shows that equality looks at more than the id.
  ScriptFormat renamed = three;
  renamed.title = "Three things";
  EXPECT_NE(renamed, three);
}

}  // namespace
}  // namespace brevanto
