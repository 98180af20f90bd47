// The dub tools held to their own words: what their descriptions tell an agent,
// the parameters as declared (and the words the handlers read themselves rather
// than refuse), and the voice argument's refusals.
#include "AsWrittenTesting.h"

namespace brevanto {
namespace {

using DubToolsAsWritten = testing::AsWrittenTest;

// Each phrase is looked for as a piece of the description, so the sentences around it may change
// freely, while a changed word, quote mark or dash inside the phrase fails its row. A tool has
// more than one row where several of its sentences matter.
TEST_F(DubToolsAsWritten, DescriptionsSayWhatEachStepCostsAndTakes) {
  struct Row {
    std::string tool, phrase;
  };
  const std::vector<Row> rows{
      {"dub_plan", "Show the person the cost and the `leaves_mac` lines before dub_translate."},
      {"dub_translate", "costs a little (see dub_plan)."},
      {"dub_translate", "`fit` (fits / stretched / uses_pause / too_long: how the translation's expected"},
      {"dub_translate", "`gender` (male/female) is the speaker's, which Telugu and Hindi verbs agree with."},
      {"dub_update_line",
       "0.5\u20132 Bulbul), `shorten: true` rewrites it shorter with the language model so it "
       "fits. Free until"},
      {"dub_generate", "version with captions in that language."},
      {"dub_generate", "ElevenLabs or Sarvam credit (dub_plan has the cost); lines already made"},
      {"dub_status", "what's been billed, a run in progress, and the cost of what's left."},
  };
  for (const Row& row : rows)
    EXPECT_NE(listed(row.tool).description.find(row.phrase), std::string::npos)
        << row.tool << ": " << listed(row.tool).description;
}

// For `preset` the default stands in two places, as the declared default and again at the end of
// the schema's description, so a new default has to be changed in both expectations.
TEST_F(DubToolsAsWritten, ParametersAreDeclaredAsWritten) {
  EXPECT_EQ(declared("dub_plan", "voice_id").text,
            "indian: a Bulbul speaker (shubh, kavya, \u2026); eleven_stock: an ElevenLabs voice id from list_voices");
  EXPECT_EQ(declared("export_dub", "preset").byDefault, "universal1080");
  EXPECT_EQ(declared("export_dub", "preset").schema().value("description", ""),
            "universal1080, youtube4K, small1080 (default universal1080)");
  // Words the handlers read themselves: another one is no refusal.
  for (const auto& [tool, parameter] : std::vector<std::pair<std::string, std::string>>{
           {"dub_plan", "translator"}, {"dub_plan", "background"}, {"dub_translate", "gender"}}) {
    // Empty `values` with filled `suggested` means the agent is shown the words without their
    // being a closed list, which is what lets another word reach the handler.
    EXPECT_TRUE(declared(tool, parameter).values.empty()) << tool << " " << parameter;
    EXPECT_FALSE(declared(tool, parameter).suggested.empty()) << tool << " " << parameter;
  }
}

// A `voice_id` of two spaces gets the same answer as none at all, so blank text counts as missing.
// `Indian` is refused although `indian` is a voice, because the word is matched with its case.
TEST_F(DubToolsAsWritten, TheVoiceArgumentIsRefusedInItsOwnWords) {
  expectRefusals({
      {"dub_plan", {{"language", "hi"}, {"voice", "eleven_stock"}}, "Pass `voice_id` (list_voices has them)."},
      {"dub_plan",
       {{"language", "hi"}, {"voice", "eleven_stock"}, {"voice_id", "  "}},
       "Pass `voice_id` (list_voices has them)."},
      {"dub_plan", {{"language", "hi"}, {"voice", "Indian"}}, "`voice` is my_voice, indian or eleven_stock."},
  });
}

}  // namespace
}  // namespace brevanto
