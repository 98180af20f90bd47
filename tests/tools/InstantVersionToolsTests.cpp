// make_instant_versions on copies of the example project (screen, camera and
// microphone; fourteen words): the three versions saved in order and each edit as
// its kind makes it, the project's own edit untouched, a failed step listed under
// "skipped", the kinds asked for, the refusals, the moments from a model on this
// computer; and the Story card of one mention.
#include <gtest/gtest.h>

#include "ToolsFixture.h"
#include "model/edit/EditVersion.h"
#include "support/SseStandIn.h"
#include "tools/InstantVersionTools.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ToolsTest;

// Most tests run the real step tools on a copy of the example and look at the saved versions.
// Where the order and arguments of the steps matter, recordStep swaps tools for recorders: entry i
// of `steps` and entry i of `sessions` describe the same call, so the two have to be cleared
// together.
class InstantVersionTools : public ToolsTest {
 protected:
  // The step tools' calls, in order, each with its arguments and the scratch
  // session it was made in.
  void recordStep(const std::string& name) {
    // The tool keeps its place in the registry and only what it runs changes. The recorder does no
    // editing and reports success, so a build goes on to its next step. An ASSERT here leaves this
    // helper, not the test that called it.
    ASSERT_TRUE(
        registry().replaceRun(name, [this, name](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
          steps.emplace_back(name, arguments);
          sessions.push_back(call.scratchSession);
          co_return Json("done");
        }));
  }
  std::vector<std::string> stepNames() const {
    std::vector<std::string> out;
    for (const auto& [name, arguments] : steps) out.push_back(name);
    return out;
  }
  std::vector<std::pair<std::string, Json>> steps;
  std::vector<std::optional<std::string>> sessions;
};

std::vector<std::string> names(const Json& answer) {
  std::vector<std::string> out;
  for (const auto& v : answer.at("versions")) out.push_back(v.at("name").get<std::string>());
  return out;
}

TEST_F(InstantVersionTools, SavesThreeVersionsAndLeavesTheEditAlone) {
  const fs::path project = demo();
  // Kept to compare with the edit read again after the build, since the steps do change an edit,
  // though not this one.
  const EditDocument before = savedEdit(project);
  const ToolResult made = call("make_instant_versions", {{"project", project.string()}}, ToolCallContext::assistant());
  ASSERT_TRUE(made.ok) << made.text;
  const Json& answer = *made.structured;
  EXPECT_EQ(names(answer),
            (std::vector<std::string>{"Instant \u00b7 Clean", "Instant \u00b7 Kinetic", "Instant \u00b7 Story"}));
  EXPECT_EQ(answer.at("versions").at(0).at("what"), "Tightened, captioned, zooms on clicks");
  EXPECT_EQ(answer.at("moments").at("picker"), "rules");
  EXPECT_EQ(answer.at("note"), "Restore one with versions(action: restore, version: <name>).");
  EXPECT_EQ(savedEdit(project), before);
  // The builds work in scratch sessions, and none of them may be left among the host's drafts
  // afterwards.
  EXPECT_TRUE(host.editDrafts.all().empty());

  // Every step's tool is there and works on the example.
  for (const Json& version : answer.at("versions")) EXPECT_FALSE(version.contains("skipped")) << version.dump();

  // Each saved edit is as its kind makes it.
  const auto versions = EditVersion::list(project);  // the example's own two besides
  // The example's two versions plus the three new ones.
  ASSERT_EQ(versions.size(), 5u);
  // Looks versions up by name, so the order of the list doesn't matter. If a name is missing it
  // records a failure and returns an empty document, because a lambda with a result can't use
  // ASSERT.
  auto saved = [&](std::string_view name) {
    for (const auto& v : versions)
      if (v.name == name) return v.document;
    ADD_FAILURE() << name;
    return EditDocument{};
  };
  const EditDocument cleanEdit = saved("Instant \u00b7 Clean");
  const EditDocument kineticEdit = saved("Instant \u00b7 Kinetic");
  const EditDocument storyEdit = saved("Instant \u00b7 Story");
  // The captions are optional and are dereferenced below, so the test has to stop here if a
  // version has none.
  ASSERT_TRUE(cleanEdit.captions && kineticEdit.captions && storyEdit.captions);
  EXPECT_EQ(cleanEdit.captions->preset, "classic");
  EXPECT_EQ(kineticEdit.captions->preset, "bold");
  EXPECT_EQ(kineticEdit.captions->words, 2);
  // Kinetic's layouts by section: the camera opens the take.
  ASSERT_FALSE(kineticEdit.timeline.segments.empty());
  EXPECT_EQ(kineticEdit.timeline.segments.front().layout, SegmentLayout::camera);
  EXPECT_NE(cleanEdit, kineticEdit);
  // The looks on the person: Clean's focus pulls, Kinetic's fog, Story's outline.
  ASSERT_TRUE(cleanEdit.atmosphere && cleanEdit.atmosphere->pulls);
  EXPECT_EQ(cleanEdit.atmosphere->fog, 0);
  ASSERT_TRUE(kineticEdit.atmosphere);
  EXPECT_EQ(kineticEdit.atmosphere->fog, 0.35);
  ASSERT_TRUE(storyEdit.personLook);
  EXPECT_EQ(storyEdit.personLook->outline, 0.45);
  EXPECT_FALSE(cleanEdit.personLook);
}

TEST_F(InstantVersionTools, BuildsTheKindsAskedForInTheirOrder) {
  // The order asked for is kept, a kind given twice is built twice, and an empty list builds
  // nothing. A bare string, or a list with anything but strings in it, counts as absent and gives
  // all three: ["clean", 3] doesn't give Clean alone.
  const struct {
    Json versions;
    std::vector<std::string> expected;
  } cases[] = {
      {Json::array({"story", "clean"}), {"Instant \u00b7 Story", "Instant \u00b7 Clean"}},
      {Json::array({"clean", "clean"}), {"Instant \u00b7 Clean", "Instant \u00b7 Clean"}},
      {Json::array(), {}},
      {Json("clean"), {"Instant \u00b7 Clean", "Instant \u00b7 Kinetic", "Instant \u00b7 Story"}},
      {Json::array({"clean", 3}), {"Instant \u00b7 Clean", "Instant \u00b7 Kinetic", "Instant \u00b7 Story"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new copy per case, so the versions saved by one case aren't counted in the next.
    const fs::path project = demo("Take " + std::to_string(++n) + ".brevn");
    const std::size_t before = EditVersion::list(project).size();
    const ToolResult made = call("make_instant_versions", {{"project", project.string()}, {"versions", c.versions}},
                                 ToolCallContext::assistant());
    ASSERT_TRUE(made.ok) << made.text;
    EXPECT_EQ(names(*made.structured), c.expected) << c.versions.dump();
    EXPECT_EQ(EditVersion::list(project).size(), before + c.expected.size());
    EXPECT_TRUE(made.structured->contains("moments"));
  }

  // A kind there is no version of is dropped: with no kind left nothing is built.
  const fs::path fancy = demo("Fancy.brevn");
  const std::size_t before = EditVersion::list(fancy).size();
  // "fancy" is a string, so the list is accepted and then emptied. The result is that of an empty
  // list, not the three default versions that a list of the wrong type gets.
  const ToolResult none =
      call("make_instant_versions", {{"project", fancy.string()}, {"versions", Json::array({"fancy"})}},
           ToolCallContext::assistant());
  ASSERT_TRUE(none.ok) << none.text;
  EXPECT_EQ(none.structured->at("versions"), Json::array());
  EXPECT_TRUE(none.structured->contains("moments"));
  EXPECT_EQ(EditVersion::list(fancy).size(), before);
}

TEST_F(InstantVersionTools, RefusesAnOpenSessionAndTooLittleSpeech) {
  const fs::path project = demo();
  // A session opened under the project's path is enough for the refusal; its contents play no
  // part.
  host.editDrafts.begin(project.string(), EditSession{});
  ToolResult refused = call("make_instant_versions", {{"project", project.string()}}, ToolCallContext::assistant());
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, InstantVersionText::sessionOpen);
  host.editDrafts.clear();

  const fs::path seven = demo("Seven.brevn");
  const std::size_t before = EditVersion::list(seven).size();
  Json transcript = parseJsonFile(seven / "transcript.json");
  // Seven of the fourteen words are left, which is too few. The erase relies on the example having
  // at least seven.
  transcript["words"].erase(transcript["words"].begin() + 7, transcript["words"].end());
  writeFileAtomically(seven / "transcript.json", dumpPretty(transcript));
  refused = call("make_instant_versions", {{"project", seven.string()}}, ToolCallContext::assistant());
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, InstantVersionText::tooLittleSpeech);
  EXPECT_EQ(EditVersion::list(seven).size(), before);
}

TEST_F(InstantVersionTools, TheModelOnThisComputerPicksTheMomentsAndAFailureLeavesTheRules) {
  // Two replies are scripted and three builds follow: the first gets a draft, the second a 500,
  // and the third must not ask at all.
  testing::SseStandIn server;
  testing::SseFixture refused;
  refused.status = 500;
  refused.body = "model not loaded";
  server.script(
      {testing::SseFixture::chatAnswer(R"({"hookSentence": 0, "keyPhrases": [], "mentions": [], "sectionStarts": []})"),
       refused});
  LLMProviderSettings local;
  local.preset = LLMProviderPreset::thisMac;
  local.baseURL = server.address("/v1");
  // Both settings have the same address, so the preset alone decides whether the model may be
  // asked. If the tool did ask in the last part, the request would show up in this server's count.
  LLMProviderSettings away = local;
  away.preset = LLMProviderPreset::custom;
  LLMProviderSettings asked = local;
  // The lambda holds `asked` by reference, so assigning to it later changes the provider for the
  // next call without replacing the tools again. `asked` has to outlive those calls.
  for (auto& tool : instantVersionTools(host, registry(), {}, [&asked] { return LocalModel(asked); }))
    ASSERT_TRUE(registry().replaceRun(tool.name, std::move(tool.run)));
  // EXPECT is used because an ASSERT can't stand in a lambda that returns a value. Without a
  // structured answer this returns null, and the checks that follow then fail.
  const auto moments = [&](const std::string& name) {
    const fs::path project = demo(name);
    const ToolResult made = call("make_instant_versions", {{"project", project.string()}, {"versions", {"clean"}}},
                                 ToolCallContext::assistant());
    EXPECT_TRUE(made.ok) << made.text;
    return made.structured ? made.structured->value("moments", Json()) : Json();
  };

  const Json drafted = moments("Drafted.brevn");
  EXPECT_EQ(drafted.at("picker"), "on-device") << drafted.dump();
  // The model's empty list is taken as its answer and isn't filled up by the rules.
  EXPECT_TRUE(drafted.at("keyPhrases").empty()) << drafted.dump();
  ASSERT_EQ(server.requests().size(), 1u);
  const Json request = parseJson(server.requests()[0].body);
  EXPECT_EQ(request["response_format"]["json_schema"]["name"], "MomentsDraft");
  // rfind with position 0 tests for a prefix. The sentences are numbered from 0, the same
  // numbering that hookSentence in the reply uses.
  EXPECT_EQ(request["messages"][1]["content"].get<std::string>().rfind("Numbered sentences:\n[0] ", 0), 0u);

  const Json fellBack = moments("Refused.brevn");
  EXPECT_EQ(fellBack.at("picker"), "rules");
  // One request for each of the two builds, so the 500 wasn't tried again.
  EXPECT_EQ(server.requests().size(), 2u);
  // A provider on another computer is never sent the take's words.
  asked = away;
  // All projects here are copies of the same example, so the rules give the same moments for this
  // one as after the failed request.
  EXPECT_EQ(moments("Away.brevn"), fellBack);
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(InstantVersionTools, StepsRunInTheScratchSessionInTheKindsOrder) {
  const fs::path project = demo();
  // With these six replaced no edit is changed, and what is left to observe is which steps a kind
  // asks for, in what order and with which arguments.
  for (const char* name :
       {"clean_up", "set_captions", "add_composition", "punch_ins", "add_reactions", "set_person_look"})
    recordStep(name);
  ToolResult made = call("make_instant_versions", {{"project", project.string()}, {"versions", {"kinetic"}}},
                         ToolCallContext::assistant());
  ASSERT_TRUE(made.ok) << made.text;
  const auto kineticSteps = stepNames();
  // The first four steps and the last are fixed here. What may come between them is left open,
  // which is why the last is reached with back().
  ASSERT_GE(kineticSteps.size(), 5u);
  EXPECT_EQ(kineticSteps[0], "clean_up");
  EXPECT_EQ(steps[0].second.at("rhythm"), "kinetic");
  EXPECT_EQ(kineticSteps[1], "set_captions");
  EXPECT_EQ(steps[1].second.at("look"), "bold");
  EXPECT_EQ(kineticSteps[2], "punch_ins");
  EXPECT_EQ(steps[2].second.at("per_minute"), 2);
  EXPECT_EQ(kineticSteps.back(), "add_reactions");
  ASSERT_EQ(sessions.size(), steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& [name, arguments] = steps[i];
    // The arguments name the project itself; it is the call's context that directs the step to the
    // scratch session, whose name is the project's path, "#" and more.
    EXPECT_EQ(arguments.at("project"), project.string());
    // Every step works on the build's own session, never the project.
    ASSERT_TRUE(sessions[i]) << name;
    EXPECT_EQ(sessions[i]->rfind(project.string() + "#", 0), 0u) << name;
  }
  // The hook's words as a title, behind the person.
  ASSERT_GE(steps.size(), 4u);
  EXPECT_EQ(steps[3].first, "add_composition");
  EXPECT_EQ(steps[3].second.at("title"), "Hook");
  EXPECT_EQ(steps[3].second.at("behind_person"), true);

  // Both are emptied so that index 0 is the first step of the Story build.
  steps.clear();
  sessions.clear();
  made = call("make_instant_versions", {{"project", project.string()}, {"versions", {"story"}}},
              ToolCallContext::assistant());
  ASSERT_TRUE(made.ok) << made.text;
  const auto storySteps = stepNames();
  ASSERT_GE(storySteps.size(), 3u);
  EXPECT_EQ(storySteps[0], "clean_up");
  EXPECT_EQ(steps[0].second.at("rhythm"), "story");
  EXPECT_EQ(storySteps[1], "set_captions");
  EXPECT_EQ(storySteps.back(), "add_reactions");
  EXPECT_EQ(steps.back().second.at("style"), "story");
  EXPECT_EQ(storySteps[2], "set_person_look");
  EXPECT_EQ(steps[2].second.at("outline"), 0.45);
  EXPECT_FALSE(made.structured->at("versions").at(0).contains("skipped"));

  // A failed step is a note under "skipped", and the version is made all the same.
  ASSERT_TRUE(registry().replaceRun("set_person_look", [](Json) -> QCoro::Task<ToolValue> {
    throw ToolError("The speaker look went wrong.");
    co_return Json();
  }));
  made = call("make_instant_versions", {{"project", project.string()}, {"versions", {"story"}}},
              ToolCallContext::assistant());
  ASSERT_TRUE(made.ok) << made.text;
  // A note is the tool's name, a colon and the error's text, so the reader can tell which step is
  // lacking in the version.
  EXPECT_EQ(made.structured->at("versions").at(0).at("skipped"),
            Json::array({"set_person_look: The speaker look went wrong."}));
}

TEST(InstantVersionPieces, StoryCardsAndNotes) {
  // Each word lasts 400 ms, so a mention's own length differs from the fixed length of its card.
  auto word = [](std::string text, double at) {
    Word w;
    w.text = std::move(text);
    w.startMs = at;
    w.endMs = at + 400;
    return w;
  };
  const std::vector<Word> words{word("40%", 0),      word("3.5", 500),     word("million", 1000),
                                word("1,200", 1500), word("twenty", 2000), word("years", 2500),
                                word("2.0.1", 3000), word("Ada", 3500),    word("Lovelace.", 4000)};
  using Kind = TakeMoments::Mention::Kind;
  // A mention's pair gives its first and last word, both included. A first word that reads as one
  // number makes a big-number card: "1,200" loses its comma and becomes 1200, "40%" gives up its
  // sign as the suffix, and following words become the label. "twenty" and "2.0.1" aren't such
  // numbers, so they get a title whose last word is the accent. The double space in "Ada
  // Lovelace" leaves no trace, and the accent lacks the full stop the transcript has.
  const struct {
    TakeMoments::Mention mention;
    Json expected;
  } cases[] = {
      {{{0, 0}, "40%", Kind::number},
       {{"template", "big-number"}, {"variables", {{"value", 40.0}, {"label", ""}, {"suffix", "%"}}}}},
      {{{1, 2}, "3.5 million", Kind::number},
       {{"template", "big-number"}, {"variables", {{"value", 3.5}, {"label", "million"}, {"suffix", ""}}}}},
      {{{3, 3}, "1,200", Kind::number},
       {{"template", "big-number"}, {"variables", {{"value", 1200.0}, {"label", ""}, {"suffix", ""}}}}},
      {{{4, 5}, "twenty years", Kind::number},
       {{"template", "accent-title"}, {"variables", {{"text", "twenty"}, {"accent", "years"}}}}},
      {{{6, 6}, "2.0.1", Kind::number},
       {{"template", "accent-title"}, {"variables", {{"text", ""}, {"accent", "2.0.1"}}}}},
      {{{7, 8}, "Ada  Lovelace", Kind::name},
       {{"template", "accent-title"}, {"variables", {{"text", "Ada"}, {"accent", "Lovelace"}}}}},
  };
  for (const auto& c : cases) {
    const Json card = storyCard(c.mention, words, false);
    EXPECT_EQ(card.at("template"), c.expected.at("template")) << c.mention.text;
    EXPECT_EQ(card.at("variables"), c.expected.at("variables")) << c.mention.text;
    EXPECT_EQ(card.at("duration_ms"), 3000);
    // The card starts with the first word of its mention: words 1 and 2 give 500, the start of
    // "3.5".
    EXPECT_EQ(card.at("source_ms"), words[std::size_t(c.mention.words.first)].startMs);
    EXPECT_FALSE(card.contains("region"));
  }
  // The last argument alone adds the region: the same mention had none with false.
  EXPECT_EQ(storyCard(cases[0].mention, words, true).at("region"), "stage");

  const std::string long_(300, 'x');
  // The cut at 160 characters applies to the error's text and not to the whole note, which is
  // longer by the tool's name and the colon.
  EXPECT_EQ(stepNote("add_music", long_), "add_music: " + std::string(160, 'x'));
  EXPECT_EQ(stepNote("add_music", "No track."), "add_music: No track.");
}

}  // namespace
}  // namespace brevanto
