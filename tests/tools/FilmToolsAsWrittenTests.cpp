// The film, draft, walkthrough and instant-version tools held to their own words:
// the tools their descriptions and answers send the agent to, the refusals of
// retime_to_take and shot_done, and the values the handlers read themselves.
#include "AsWrittenTesting.h"

namespace brevanto {
namespace {

using FilmToolsAsWritten = testing::AsWrittenTest;

// Looks for each phrase anywhere in the description, so the text around it may change. The names
// and calls inside the phrases may not: an agent reads them to choose its next step. A failing row
// prints the whole description.
TEST_F(FilmToolsAsWritten, DescriptionsNameTheToolsTheAgentWorksWith) {
  struct Row {
    std::string tool, phrase;
  };
  const std::vector<Row> rows{
      {"make_instant_versions",
       "The current edit doesn't change; restore one with versions(action: restore). Takes a few seconds."},
      {"new_film", "an ElevenLabs voice id (list_voices)"},
      {"new_film", "so script_broll and archive notes work"},
      {"new_film", "so captions, plan_video and every edit tool work on it"},
      {"retime_to_take", "Draft first, record later: `draft` is a film made with new_film (placeholder true)"},
      {"retime_to_take", "The take needs a transcript (it's started if missing; call again when it's done)."},
      {"sync_clicks", "that recording's get_clicks times minus the clip's from_s"},
      {"next_shot",
       "(prepare the app, recorder_start on its window, do the actions at a person's pace, "
       "recorder_stop, shot_done)"},
      {"shot_done", "`recording` (the project path recorder_stop returned)"},
  };
  for (const Row& row : rows)
    EXPECT_NE(listed(row.tool).description.find(row.phrase), std::string::npos)
        << row.tool << ": " << listed(row.tool).description;
  EXPECT_EQ(listed("retime_to_take").title, "Re-time a draft to the real take");
  // These two flags are part of the tool's declaration, next to its wording, so a change to either
  // shows up here as well.
  EXPECT_TRUE(listed("retime_to_take").confirm);
  EXPECT_TRUE(listed("retime_to_take").remote);
}

// Compared whole, not as a phrase: the two literals join into one sentence.
TEST_F(FilmToolsAsWritten, ParametersAreDescribedAsWritten) {
  EXPECT_EQ(declared("new_film", "sources").text,
            "Links or files already read with read_source, kept with the film so timeline_check can flag unsourced "
            "numbers");
}

// An empty list of values means that none is declared, so an unknown shape is not turned away
// before new_film chooses its own fallback.
TEST_F(FilmToolsAsWritten, TheHandlersReadTheirOwnWords) {
  // Another shape is vertical and another stage dark: the dispatch lets them through.
  for (const char* parameter : {"shape", "stage"}) EXPECT_TRUE(declared("new_film", parameter).values.empty());
  // Without a take, the newest recording is the take.
  EXPECT_FALSE(declared("retime_to_take", "take").required);
  EXPECT_TRUE(declared("retime_to_take", "draft").required);
}

TEST_F(FilmToolsAsWritten, RefusalsAreTheToolsOwnSentences) {
  // Two projects are needed, as retime_to_take tells a draft used as its own take from a project
  // that is no draft.
  const std::string self = (dir / "Videos" / "Brevanto" / "Take.brevn").string();
  const std::string other = (dir / "Videos" / "Brevanto" / "Other.brevn").string();
  const Manifest m = testing::takeManifest(1280, 720, {ProjectBundle::Track::screen}, 4);
  testing::writeProject(other, m, testing::plainEdit(m, {testing::seg("o1", 0, 4000)}));
  // shot_done needs a planned shot to get as far as its own refusal.
  ASSERT_TRUE(call("plan_shots", {{"project", other}, {"shots", {{{"id", "login"}}}}}).ok);
  // The draft compared with itself is refused first, though Take is no draft either. " login "
  // with blanks around it still finds the shot: the complaint is about the missing `recording`,
  // not about the id.
  expectRefusals({
      {"retime_to_take", {{"draft", self}, {"take", self}}, "That's the draft itself; pick the recording of the take."},
      {"retime_to_take",
       {{"draft", self}, {"take", other}},
       "Take isn't a draft (make one with new_film, placeholder true)."},
      {"shot_done",
       {{"project", other}, {"shot", " login "}},
       "Pass `recording` (the path recorder(action: stop) returned) or skip: true."},
  });
}

}  // namespace
}  // namespace brevanto
