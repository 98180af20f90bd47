// write_song_lyrics through the registry: the Song flow's lists, the brief read
// from the arguments, the person's model answered by a chat-completions stand-in
// on 127.0.0.1 (which records both messages and the schema), and the reply.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "assistant/llm/LLMClients.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "generate/FlowCatalogStore.h"
#include "generate/FlowIDs.h"
#include "generate/PodNodes.h"
#include "generate/ReadyPod.h"
#include "generate/SongResult.h"
#include "support/MediaFiles.h"
#include "support/SseStandIn.h"
#include "tools/SongTools.h"
#include "tools/ToolsFixture.h"

namespace brevanto {
namespace {

using testing::SseFixture;

// BV_FIXTURES_DIR is a string literal that the compiler joins to the path. If the file is missing,
// the result is an empty string and no error, and the tests fail later on the lyrics.
std::string sheet() {
  std::ifstream in(BV_FIXTURES_DIR "/lyrics/english.txt", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The smallest Song flow the tools accept. The order of the inputs matters: songFlowOnPod changes
// voice at index 1 and lyrics at index 3, so a new input belongs at the end.
Json songFlow(bool withStyles) {
  Json inputs = Json::array();
  Json style = {{"key", "style"}, {"label", "Style"}, {"kind", "choice"}};
  // Without styles the `options` key is left out altogether, which is how a flow that offers no
  // list of its own looks to the tools.
  if (withStyles) style["options"] = {"Pop", "Rock"};
  inputs.push_back(style);
  inputs.push_back({{"key", "voice"}, {"label", "Voice"}, {"kind", "choice"}, {"options", {"Female", "Male"}}});
  inputs.push_back({{"key", "key"}, {"label", "Key"}, {"kind", "choice"}, {"options", {"C major", "A minor"}}});
  inputs.push_back({{"key", "lyrics"}, {"label", "Lyrics"}, {"kind", "longText"}});
  return {{"id", "song"},
          {"title", "Song"},
          {"summary", "A sung song"},
          {"category", "music"},
          {"symbol", "music.note"},
          {"licence", {{"name", "Apache-2.0"}}},
          {"modelSets", Json::array()},
          {"output", "audio"},
          {"estimatedSeconds", 120},
          {"inputs", inputs},
          {"graph", {{"1", {{"class_type", "SaveAudio"}, {"inputs", Json::object()}}}}}};
}

// Runs the song tools against a catalog built in memory and a model server on this machine. A test
// calls `use()` first, then scripts the server's answers, then calls the tools through `write()`
// or `make()`.
class SongToolsTest : public testing::ToolsTest {
 protected:
  // Builds a new catalog and registry, and may be called again within a test to change the flow.
  // Without a flow the catalog is valid but empty; without a model the tools get a null client.
  // The server is left alone, so its recorded requests carry over.
  void use(std::optional<Json> flow, bool withModel = true) {
    Json flows = Json::array();
    if (flow) flows.push_back(*flow);
    const Json doc = {{"version", 2}, {"modelSets", Json::object()}, {"flows", flows}};
    catalog = std::make_unique<FlowCatalogStore>(
        FlowCatalogStore::Environment{.applicationSupport = dir / "support",
                                      .builtIn = QByteArray::fromStdString(doc.dump())},
        false);
    ToolRegistry::Environment e;
    e.families = toolFamilies(host);
    // Replaces just the song family of the host's tools. The lambdas read `catalog` and `pod` when
    // they are called, so a test may exchange the pod's manager after `use()` and the tools will
    // see the new one.
    e.families["songTools"] = [this, withModel](ToolRegistry&) {
      SongToolServices services;
      services.catalog = [this] { return catalog.get(); };
      services.model = [this, withModel] {
        if (!withModel) return StoredLLMClient{nullptr, "", "no model"};
        LLMProviderSettings s;
        s.preset = LLMProviderPreset::custom;
        s.modelId = "house-model";
        s.baseURL = server.address("/v1");
        return StoredLLMClient{makeLLMClient(s, "song-key", "", "Brevanto"), "house-model", ""};
      };
      services.jobFolder = [this](const std::string& job) { return dir / "Generate" / job; };
      services.songLibrary = [this] { return dir / "Music" / "Brevanto Songs"; };
      // With no pod set, the tools get null for both the manager and the runner. A test that never
      // comes to the pod can leave it so.
      services.pods = [this]() -> PodManager* { return pod ? pod->pods.get() : nullptr; };
      services.runner = [this]() -> FlowRunner* { return pod ? &pod->center->runner() : nullptr; };
      return songTools(host, services);
    };
    registry_ = std::make_unique<ToolRegistry>(std::move(e));
  }
  // Goes through the registry as the assistant would, so the dispatch's handling of arguments is
  // exercised along with the tool.
  ToolResult write(Json arguments) {
    return testing::callTool(*registry_, "write_song_lyrics", std::move(arguments), ToolCallContext::assistant());
  }
  // The index counts from the start of the test, across every script. `at()` throws when the
  // request was never sent, where `[]` would read past the end.
  Json requestBody(std::size_t index) const { return parseJson(server.requests().at(index).body); }

  ToolResult make(Json arguments) {
    return testing::callTool(*registry_, "make_song", std::move(arguments), ToolCallContext::assistant());
  }

  testing::SseStandIn server;
  std::unique_ptr<FlowCatalogStore> catalog;
  // Not owned. It points at a ReadyPod local to the test body, which is gone before the fixture is
  // torn down; null means there is no pod.
  testing::ReadyPod* pod = nullptr;
};

// A model's answer that needs tidying: the style and key are in lower case, the gloss is empty,
// and the hook carries a `why` the reply doesn't pass on. With these the tests can see what is
// matched, dropped or kept.
std::string draft(const std::string& lyrics) {
  return Json{{"title", "Stay with me"},
              {"lyrics", lyrics},
              {"style", "rock"},
              {"caption", "pop rock, warm, female vocal, piano, glossy mix"},
              {"hookOptions", {{{"text", "Stay with me"}, {"score", 8}, {"why", "short"}}}},
              {"gloss", Json::array()},
              {"metas", {{"bpm", 100}, {"key", "a minor"}, {"seconds", 120}, {"timeSignature", "3"}}}}
      .dump();
}

TEST_F(SongToolsTest, LyricsAreWrittenCheckedAndFixedOnThePersonsModel) {
  use(songFlow(true));
  // Two answers for two requests. The draft comes inside a Markdown fence, which must be stripped
  // before parsing; the second answer replaces one line that the check found wanting.
  server.script({SseFixture::chatAnswer("```json\n" + draft(sheet()) + "\n```"),
                 SseFixture::chatAnswer(R"({"fixes": [{"id": 1, "line": "the corner shop has dimmed its light",
                     "scan": "", "english": ""}], "remove": [], "caption": ""})")});
  // `seconds` is text and is ignored, leaving 120 in the prompt; `bpm` is a number and is cut, not
  // rounded, so 100.9 becomes 100.
  const ToolResult result = write({{"about", "waiting on an empty street"}, {"seconds", "90"}, {"bpm", 100.9}});
  ASSERT_TRUE(result.ok) << result.text;
  const Json& reply = *result.structured;
  EXPECT_EQ(reply.at("title"), "Stay with me");
  // The model wrote "rock" and "a minor". Both are matched to the flow's lists without regard to
  // case and given in the list's spelling.
  EXPECT_EQ(reply.at("style"), "Rock");
  EXPECT_EQ(reply.at("key"), "A minor");
  EXPECT_EQ(reply.at("bpm"), 100);
  EXPECT_EQ(reply.at("seconds"), 120) << "a length given as text is no length";
  EXPECT_EQ(reply.at("language"), "English");
  EXPECT_EQ(reply.at("timeSignature"), "3");
  // Only the text and the score of a hook are passed on; the model's `why` is left out.
  EXPECT_EQ(reply.at("hookOptions"), Json::parse(R"([{"text": "Stay with me", "score": 8}])"));
  EXPECT_FALSE(reply.contains("gloss")) << "an empty gloss from the model is no gloss";
  // Shows that the second answer was applied: this line comes from the fix and not just from the
  // draft.
  EXPECT_NE(reply.at("lyrics").get<std::string>().find("the corner shop has dimmed its light"), std::string::npos);
  EXPECT_GE(reply.at("fit").get<int>(), 75);
  EXPECT_EQ(reply.at("lineScores").size(), 16u);
  // A line without defects has no `defects` key at all, so the whole entry can be compared.
  EXPECT_EQ(reply.at("lineScores").at(0), Json::parse(R"({"line": "I walk the empty street at night", "score": 100})"));
  EXPECT_FALSE(reply.contains("checks"));
  EXPECT_FALSE(reply.contains("rubricScore"));
  EXPECT_TRUE(reply.at("next").get<std::string>().starts_with("Show the lyrics"));

  // One request for the draft and one for the fixes. Later checks rely on this order, with the
  // draft at index 0.
  ASSERT_EQ(server.requests().size(), 2u);
  const Json first = requestBody(0);
  EXPECT_EQ(first.at("messages").at(0).at("role"), "system");
  EXPECT_EQ(first.at("messages").at(0).at("content"), SongWriter::systemText());
  const std::string prompt = first.at("messages").at(1).at("content");
  EXPECT_NE(prompt.find("style: exactly one of Pop, Rock."), std::string::npos) << prompt;
  EXPECT_NE(prompt.find("key: one of C major, A minor."), std::string::npos);
  EXPECT_NE(prompt.find("Tempo: 100 BPM. Duration: 120 s."), std::string::npos);
  EXPECT_EQ(first.at("response_format").at("json_schema").at("name"), "song");
  // Compared as parsed JSON, so spacing and the order of keys in the schema's text don't matter.
  EXPECT_EQ(first.at("response_format").at("json_schema").at("schema"), parseJson(SongWriter::songSchema()));
  const Json second = requestBody(1);
  EXPECT_EQ(second.at("response_format").at("json_schema").at("name"), "song_fixes");
  // The fix request carries the check's findings, and this heading marks them in the prompt.
  EXPECT_NE(second.at("messages").at(1).at("content").get<std::string>().find("CHECK REPORT"), std::string::npos);
  EXPECT_EQ(server.requests().at(0).header("authorization"), "Bearer song-key");
}

TEST_F(SongToolsTest, AQuestionComesBackAloneForThePerson) {
  use(songFlow(true));
  // The question decides: although the answer also has a `lyrics` key, its empty value isn't
  // reported as unreadable, and no fix round follows.
  server.script({SseFixture::chatAnswer(R"({"question": "Telangana or Andhra Telugu?", "lyrics": ""})")});
  const ToolResult result = write({{"about", "a festival song"}, {"language", "Telugu"}});
  ASSERT_TRUE(result.ok) << result.text;
  // Comparing the whole object proves that no half-filled song fields come along with the
  // question.
  EXPECT_EQ(*result.structured,
            Json::parse(R"({"needsAnswer": "Telangana or Andhra Telugu?", "next": "Ask the person this one question, )"
                        R"(then call write_song_lyrics again with their answer added to `about`."})"));
}

TEST_F(SongToolsTest, NoSongFlowNoModelAndUnreadableAnswersAreSentences) {
  // Goes through the refusals in the order they are met: no flow, then a flow but no model, then a
  // model whose answer has no lyrics.
  use(std::nullopt);
  EXPECT_EQ(write(Json::object()).text, "This app's flow catalog has no Song flow.");
  use(songFlow(true), false);
  EXPECT_EQ(write(Json::object()).text,
            "Writing lyrics needs a cloud model: add an Anthropic key (or another provider's) in Settings.");
  use(songFlow(true));
  server.script({SseFixture::chatAnswer(R"({"title": "Nothing"})")});
  EXPECT_EQ(write(Json::object()).text, "The lyrics came back unreadable: no lyrics.");
  // The first two refusals came before anything was sent, and an answer without lyrics isn't asked
  // for again.
  EXPECT_TRUE(server.requests().size() == 1u);
}

TEST_F(SongToolsTest, TheDefinitionOffersTheFlowsListsOrTheBuiltInOnes) {
  // The style input has no options here while voice keeps its two, so the fallback can be told
  // from the flow's own list within one schema.
  use(songFlow(false));
  const AgentTool* tool = registry_->tool("write_song_lyrics");
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->title, "Write song lyrics");
  EXPECT_TRUE(tool->confirm);
  EXPECT_FALSE(tool->remote);
  EXPECT_FALSE(tool->readOnly);
  EXPECT_EQ(tool->toolset, "graphics");
  const Json schema = tool->inputSchema();
  // With no styles in the flow, the schema offers the program's own names. Voice, next, still
  // comes from the flow and isn't filled up from the built-in names.
  EXPECT_EQ(schema.at("properties").at("style").at("enum"), Json(songStyleNames()));
  EXPECT_EQ(schema.at("properties").at("voice").at("enum"), Json::array({"Female", "Male"}));
  EXPECT_EQ(schema.at("properties").at("language").at("enum").size(), 21u);
  EXPECT_EQ(schema.at("properties").at("bpm").at("type"), "integer");
  // Nothing is required: a call with no arguments gets past the schema and is answered by the tool
  // itself.
  EXPECT_FALSE(schema.contains("required"));

  // The handler passes the flow's own (here empty) style list to the writer.
  server.script({SseFixture::chatAnswer(draft(sheet())), SseFixture::chatAnswer("not json")});
  // The second answer isn't JSON, yet the call succeeds: a failed fix round costs the
  // improvements, not the song.
  const ToolResult result = write({{"about", "x"}});
  ASSERT_TRUE(result.ok) << result.text;
  // There is no list to match against, so the model's own spelling stays, where the first test
  // turned "rock" into "Rock".
  EXPECT_EQ(result.structured->at("style"), "rock");
  const std::string prompt = requestBody(0).at("messages").at(1).at("content");
  // The empty list leaves nothing between "of " and the full stop. The schema's fallback names
  // don't reach the prompt.
  EXPECT_NE(prompt.find("\nstyle: exactly one of .\n"), std::string::npos) << prompt;
}

TEST_F(SongToolsTest, ATakeIsKeptInTheSongLibraryOrAProjectsAssets) {
  use(songFlow(true));
  const auto job = dir / "Generate" / "job9";
  std::filesystem::create_directories(job);
  // The raw take and its mastered version lie side by side with different contents, so reading the
  // kept file tells which one was chosen: the mastered one.
  std::ofstream(job / "take-b_00001_.flac") << "raw";
  std::ofstream(job / "take-b_00001_-mastered.m4a") << "mastered";
  // The title in this file names the kept take, "Night drive" followed by the take's letter.
  std::ofstream(job / "song.json") << R"({"lyrics": "", "style": "Pop", "voice": "Female", "language": "English",
      "tags": "", "bpm": 100, "key": "C major", "seconds": 60, "title": "Night drive"})";
  // `jobFolder` in the fixture resolves job9 to the folder made above, so this tool needs no pod
  // and no runner.
  const auto keep = [this](Json arguments) {
    return testing::callTool(*registry_, "save_song_take", std::move(arguments), ToolCallContext::assistant());
  };
  const ToolResult first = keep({{"job", "job9"}, {"take", "b"}});
  ASSERT_TRUE(first.ok) << first.text;
  const auto library = dir / "Music" / "Brevanto Songs";
  EXPECT_EQ(first.structured->at("saved"), (library / "Night drive \u2013 take B.m4a").string());
  EXPECT_EQ(first.structured->at("where"), "song library");
  EXPECT_TRUE(first.structured->at("next").get<std::string>().starts_with("Music video next"));
  // Keeping the same take again doesn't overwrite the first copy; the second gets " 2" before its
  // extension.
  EXPECT_EQ(keep({{"job", "job9"}, {"take", "B"}}).structured->at("saved"),
            (library / "Night drive \u2013 take B 2.m4a").string());
  EXPECT_EQ(readFile(library / "Night drive \u2013 take B 2.m4a"), "mastered");

  EXPECT_EQ(keep({{"job", "job9"}, {"take", "E"}}).text,
            "There's no take E for job job9 (yet): check generate_status.");
  // Joined to the Generate folder, this would lead straight back to the real job9. It is refused
  // all the same, so a job is an id and not a path.
  EXPECT_EQ(keep({{"job", "../Generate/job9"}, {"take", "b"}}).text,
            "There's no take B for job ../Generate/job9 (yet): check generate_status.");
  // A job of spaces counts as missing and gets the same sentence as one left out.
  EXPECT_EQ(keep({{"job", " "}, {"take", "b"}}).text, "Pass job and take.");

  const auto project = demo();
  const ToolResult kept = keep({{"job", "job9"}, {"take", "b"}, {"project", project.string()}});
  ASSERT_TRUE(kept.ok) << kept.text;
  EXPECT_EQ(kept.structured->at("where"), "project assets");
  const std::filesystem::path asset = kept.structured->at("saved").get<std::string>();
  // With a project the take goes among its assets instead of the library. There it keeps the job's
  // file name behind "generated-", and the song's title isn't used.
  EXPECT_EQ(asset.parent_path(), project / "assets");
  EXPECT_EQ(asset.filename(), "generated-take-b_00001_-mastered.m4a");
  EXPECT_EQ(readFile(asset), "mastered");
  const AgentTool* tool = registry_->tool("save_song_take");
  ASSERT_NE(tool, nullptr);
  EXPECT_FALSE(tool->confirm);
  EXPECT_FALSE(tool->remote);
  EXPECT_EQ(tool->inputSchema().at("required"), Json::array({"job", "take"}));
}

// The Song flow as make_song meets it: a tradition list and a model set.
Json songFlowOnPod(const std::vector<std::string>& sets) {
  Json flow = songFlow(true);
  // These are compared with the sets the pod was started with; a flow that asks for more than the
  // pod has is refused by make_song.
  flow["modelSets"] = sets;
  flow["inputs"][1]["options"] = {"Female", "Male", "Instrumental"};
  flow["inputs"][3]["required"] = false;  // an instrumental has none
  flow["inputs"].push_back(
      {{"key", "tradition"}, {"label", "Tradition"}, {"kind", "choice"}, {"options", {"Fado"}}, {"required", false}});
  return flow;
}

TEST_F(SongToolsTest, MakeSongStartsTheSongFlowOnAReadyPodWithItsSongJson) {
  // Must outlive the calls below, since the fixture holds only a pointer to it. It is started
  // before the flow is put in use, so make_song finds a running pod.
  testing::ReadyPod ready;
  ASSERT_TRUE(ready.start());
  pod = &ready;
  use(songFlowOnPod({"set"}));
  // The pod's ComfyUI renders two takes, each a short ffmpeg-made flac.
  testing::ComfyRunScript script;
  // SaveAudio is the one node type in songFlow's graph, so it is the only one the scripted ComfyUI
  // has to know.
  script.objectInfo = {{"SaveAudio", testing::comfyNode({})}};
  const auto flac = testing::makeTone(dir / "made.flac", 1, 48000, 2, "flac");
  const std::string bytes = readFile(flac);
  script.files["take-a_00001_.flac"] = bytes;
  script.files["take-b_00001_.flac"] = bytes;
  // The outer "1" is the id of the SaveAudio node in songFlow's graph. Outputs are reported by
  // node id, so the two must agree.
  script.outputs = {{"1",
                     {{"audio",
                       {{{"filename", "take-a_00001_.flac"}, {"subfolder", ""}, {"type", "output"}},
                        {{"filename", "take-b_00001_.flac"}, {"subfolder", ""}, {"type", "output"}}}}}}};
  testing::scriptComfyRuns(ready.service, ready.comfyPrefix(), script);

  // The lyrics are given, so no writer is called. The length of 95.6 is cut to 95, as the stored
  // song shows further down.
  const ToolResult started = make({{"lyrics", "[Verse 1]\nStay with me"},
                                   {"style", "Pop"},
                                   {"voice", "Male"},
                                   {"tradition", "fado"},
                                   {"seconds", 95.6},
                                   {"key", "A minor"}});
  ASSERT_TRUE(started.ok) << started.text;
  const Json& reply = *started.structured;
  EXPECT_EQ(reply.at("lyrics"), "[Verse 1]\nStay with me");
  EXPECT_EQ(reply.at("style"), "Pop");
  EXPECT_EQ(reply.at("voice"), "Male");
  EXPECT_EQ(reply.at("key"), "A minor");
  EXPECT_EQ(reply.at("flow"), "song");
  EXPECT_TRUE(reply.at("note").get<std::string>().starts_with("Started: two takes (A and B)"));
  EXPECT_TRUE(reply.at("next").get<std::string>().starts_with("Music video next"));
  EXPECT_FALSE(reply.contains("title")) << "nothing was written";
  // No request reached the model server, which is also why the reply has no title.
  EXPECT_TRUE(server.requests().empty());
  const std::string id = reply.at("id");
  const auto folder = ready.center->runner().jobFolder(id);
  const auto made = SongResult::Made::read(folder);
  // Reads the song back from the job's folder while the job may still be running: it is stored at
  // the start, not when the takes arrive.
  ASSERT_TRUE(made);
  EXPECT_EQ(made->lyrics, "[Verse 1]\nStay with me");
  EXPECT_EQ(made->seconds, 95);
  EXPECT_EQ(made->voice, "Male");
  // qWaitFor keeps the event loop turning, which the job needs to go on; a plain sleep would stall
  // it. It gives up after 20 seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return ready.center->runner().job()->ended(); }, 20000));
  const auto& job = *ready.center->runner().job();
  ASSERT_EQ(job.phase, FlowRunner::Job::Phase::done) << job.message;
  EXPECT_EQ(job.files.size(), 2u);
  // The file is stored under the pod's name with "song-" in front.
  EXPECT_TRUE(std::filesystem::exists(folder / "song-take-a_00001_.flac"));

  // The flow's tradition only as it is listed; a pod set up without the Song models
  // is named; while a job runs nothing else starts.
  use(songFlowOnPod({"set", "ace-step"}));
  // The pod that just ran a flow needing "set" lacks "ace-step". The refusal names the flow's
  // whole list of sets, not just the one that is missing.
  EXPECT_EQ(make({{"lyrics", "Stay"}, {"style", "Pop"}, {"key", "C major"}}).text,
            "The running pod was set up without the Song models (set, ace-step). Delete it with generate_cancel "
            "delete_pod: true, then call make_song again to start one with them.");
}

// The Song flow that ships: the tools offer its lists, and make_song's run on a pod set
// up for it passes the graph check, with the caption made of the style and the voice
// and a seed of its own for each take.
TEST_F(SongToolsTest, TheShippedSongFlowOffersTheToolsListsAndRunsOnAPodSetUpForIt) {
  testing::ReadyPod ready;
  // Unlike the catalog made in `use()`, this one gets no `builtIn` document, so the flow is the
  // one the program itself brings along.
  const FlowCatalogStore shipped(
      FlowCatalogStore::Environment{.applicationSupport = dir / "shipped", .settings = ready.settings.get()}, false);
  const std::optional<ComfyFlow> song = shipped.flow(std::string(flow_ids::song));
  ASSERT_TRUE(song);
  // Gives an empty list both for an unknown key and for an input without options, so a renamed
  // input shows up as a failed comparison and not as a crash.
  const auto options = [&](const std::string& key) {
    for (const ComfyFlow::Input& in : song->inputs)
      if (in.key == key) return in.options.value_or(std::vector<std::string>{});
    return std::vector<std::string>{};
  };
  // Both sides must agree in order as well as in content. The tools' built-in names and the flow's
  // lists are kept separately, so a change to one needs the same change to the other.
  EXPECT_EQ(options("style"), songStyleNames());
  EXPECT_EQ(options("voice"), songVoiceNames());
  EXPECT_EQ(options("language"), songLanguageNames());

  // Starting the pod with the flow's own sets gets past the refusal for missing models that the
  // test before this one ends on.
  ASSERT_TRUE(ready.start(song->modelSets));
  pod = &ready;
  use(song->toJson());
  testing::ComfyRunScript script;
  script.objectInfo = testing::podNodeCatalogue();
  const std::string bytes = readFile(testing::makeTone(dir / "made.flac", 1, 48000, 2, "flac"));
  for (const char* take : {"take-a", "take-b"}) script.files[std::string(take) + "_00001_.flac"] = bytes;
  for (const auto& [id, node] : song->graph.value())
    if (node.at("class_type") == "SaveAudio") {
      // Splits the prefix at its last slash as ComfyUI does: "x/take-a" gives the subfolder "x"
      // and the file "take-a_00001_.flac". Reading it from the graph keeps the scripted outputs in
      // step with the flow.
      const std::string prefix = node.at("inputs").at("filename_prefix");
      const std::string name = prefix.substr(prefix.rfind('/') + 1) + "_00001_.flac";
      script.outputs[id] = {
          {"audio", {{{"filename", name}, {"subfolder", prefix.substr(0, prefix.rfind('/'))}, {"type", "output"}}}}};
    }
  testing::scriptComfyRuns(ready.service, ready.comfyPrefix(), script);

  // Key, length and tempo are left out, so the flow has to run without them. The seed is given so
  // that both takes' seeds can be foretold.
  const ToolResult started =
      make({{"lyrics", "[Verse 1]\nStay with me"}, {"style", "Rock"}, {"voice", "Male"}, {"seed", 41}});
  ASSERT_TRUE(started.ok) << started.text;
  ASSERT_TRUE(QTest::qWaitFor([&] { return ready.center->runner().job()->ended(); }, 20000));
  const auto& job = *ready.center->runner().job();
  ASSERT_EQ(job.phase, FlowRunner::Job::Phase::done) << job.message;
  EXPECT_EQ(job.files.size(), 2u);
  const auto prompts = ready.service.requestsTo(ready.comfyPrefix() + "/prompt");
  // Both takes are made by one submitted graph, not by two runs.
  ASSERT_EQ(prompts.size(), 1u);
  std::vector<Json> seeds;
  const Json sent = parseJson(prompts.front().body);
  for (const auto& [id, node] : sent.at("prompt").items())
    if (node.at("class_type") == "TextEncodeAceStepAudio1.5") {
      // The style is expanded into its descriptive words and the voice is added at the end as
      // "male vocal". Both encoder nodes must get the same caption and lyrics and differ only in
      // the seed.
      EXPECT_EQ(node.at("inputs").at("tags"), "rock, electric guitars, live drums, anthemic mix, male vocal");
      EXPECT_EQ(node.at("inputs").at("lyrics"), "[Verse 1]\nStay with me");
      seeds.push_back(node.at("inputs").at("seed"));
    }
  EXPECT_EQ(seeds, (std::vector<Json>{41, 42})) << "take A's seed and the next for take B";
}

TEST_F(SongToolsTest, MakeSongWithoutAReadyPodSaysSoAndInstrumentalsNeedNoWords) {
  // Never started. It lends its folder and settings, and its manager is exchanged below.
  testing::ReadyPod starting;
  pod = &starting;
  use(songFlowOnPod({}));
  // A pod record that isn't ready yet: nothing starts.
  PodManager::Record r;
  r.id = "found7";
  r.createdAt = r.lastActivity = std::chrono::system_clock::now();
  r.sets = {"set"};
  std::filesystem::create_directories(starting.dir / "support");
  // Written before the manager is built on the same path, so that the new manager finds a pod it
  // must treat as existing but not yet ready.
  writeFileAtomically(starting.dir / "support" / "remix-pod.json", r.toJson().dump());
  // This comes after `use()` and still takes effect, because the tools ask for `pod->pods` on each
  // call.
  starting.pods = std::make_unique<PodManager>(
      starting.dir / "support" / "remix-pod.json", [] { return std::optional<std::string>("#!/bin/bash\n"); },
      std::vector<std::chrono::seconds>{},
      std::make_shared<LiveRunPodAPI>([] { return RunPod::Environment{}; }, [] { return std::string(); }),
      starting.settings.get(), PodManager::Secrets{}, PodManager::Timing{});
  // There are no lyrics and no `about`. For any other voice that would call the writer; for an
  // instrumental it must not.
  const ToolResult waiting = make({{"voice", "Instrumental"}, {"style", "Rock"}, {"key", "C major"}, {"seconds", 60}});
  ASSERT_TRUE(waiting.ok) << waiting.text;
  // A pod that isn't ready is no failure: the call succeeds and gives the song's settings back
  // with a note to wait.
  EXPECT_EQ(waiting.structured->at("podStarting"), true);
  EXPECT_TRUE(waiting.structured->at("note").get<std::string>().starts_with("The pod isn't ready yet ("));
  EXPECT_FALSE(waiting.structured->contains("lyrics")) << "an instrumental has no words";
  EXPECT_EQ(waiting.structured->at("seconds"), 60);
  EXPECT_TRUE(server.requests().empty()) << "no writer call for an instrumental";

  // Without a Song flow.
  use(std::nullopt);
  // The missing flow is reported first, even though a pod that isn't ready is still set.
  EXPECT_EQ(make({{"lyrics", "Stay"}}).text, "This app's flow catalog has no Song flow.");
}

TEST_F(SongToolsTest, MakeSongWritesWordsWhenNoneAreGivenAndPassesTheWritersQuestionOn) {
  // No pod at all: a question from the writer comes back before any pod is touched.
  use(songFlowOnPod({}));
  // `pod` is null throughout this part, so the answer could only come back if the writer runs
  // before the pod is looked at.
  server.script({SseFixture::chatAnswer(R"({"question": "Telangana or Andhra Telugu?", "lyrics": ""})")});
  const ToolResult asked = make({{"about", "a festival song"}, {"language", "Telugu"}, {"style", "Pop"}});
  ASSERT_TRUE(asked.ok) << asked.text;
  // The same question as write_song_lyrics would give, but with the advice under `note` and naming
  // make_song, so the person's answer returns to the tool that asked.
  EXPECT_EQ(*asked.structured,
            Json::parse(R"({"needsAnswer": "Telangana or Andhra Telugu?", "note": "Ask the person this, then call )"
                        R"(make_song again with their answer added to `about` (or the dialect in `tradition`)."})"));

  // Written: the caller's style and key stay, the words, title and tags are the writer's.
  testing::ReadyPod starting;
  pod = &starting;
  use(songFlowOnPod({}));
  PodManager::Record r;
  r.id = "found7";
  r.createdAt = r.lastActivity = std::chrono::system_clock::now();
  std::filesystem::create_directories(starting.dir / "support");
  writeFileAtomically(starting.dir / "support" / "remix-pod.json", r.toJson().dump());
  // Builds the manager on the record just written, so that the call ends at a pod not yet ready
  // and the written song can be read from its reply.
  starting.pods = std::make_unique<PodManager>(
      starting.dir / "support" / "remix-pod.json", [] { return std::optional<std::string>("#!/bin/bash\n"); },
      std::vector<std::chrono::seconds>{},
      std::make_shared<LiveRunPodAPI>([] { return RunPod::Environment{}; }, [] { return std::string(); }),
      starting.settings.get(), PodManager::Secrets{}, PodManager::Timing{});
  // Queued after the first question was answered. The server keeps the earlier request, so the one
  // for this draft is at index 1.
  server.script({SseFixture::chatAnswer(draft(sheet()))});
  const ToolResult written = make({{"about", "waiting on an empty street"}, {"style", "Pop"}, {"key", "C major"}});
  ASSERT_TRUE(written.ok) << written.text;
  const Json& reply = *written.structured;
  EXPECT_EQ(reply.at("title"), "Stay with me");
  EXPECT_EQ(reply.at("tags"), "pop rock, warm, female vocal, piano, glossy mix");
  // The draft says "rock" and "a minor" while the call says "Pop" and "C major". The writer fills
  // gaps and never overrules the caller.
  EXPECT_EQ(reply.at("style"), "Pop") << "the caller's style wins";
  EXPECT_EQ(reply.at("key"), "C major");
  // No tempo was passed, so the 100 comes from the draft's `metas`.
  EXPECT_EQ(reply.at("bpm"), 100) << "the writer's tempo fills what the caller left out";
  EXPECT_NE(reply.at("lyrics").get<std::string>().find("I walk the empty street at night"), std::string::npos);
  EXPECT_EQ(reply.at("podStarting"), true);
  const Json sent = requestBody(1);
  EXPECT_EQ(sent.at("response_format").at("json_schema").at("name"), "song");
}

TEST(SongToolArguments, BriefTable) {
  // Arguments and the brief they must give. An empty optional means the value wasn't given in a
  // usable form, which is not the same as zero.
  struct Case {
    Json arguments;
    std::optional<int> seconds, bpm;
    std::string voice, language;
  };
  // Numbers count only as JSON numbers: "90" and true are dropped, and 90.7 is cut to 90. A tempo
  // of -3 passes unchanged, so no range is applied at this step. A voice that isn't text, or an
  // empty language, falls back to Female and English.
  const std::vector<Case> cases{
      {Json::object(), std::nullopt, std::nullopt, "Female", "English"},
      {{{"seconds", "90"}, {"bpm", true}}, std::nullopt, std::nullopt, "Female", "English"},
      {{{"seconds", 90.7}, {"bpm", -3}}, 90, -3, "Female", "English"},
      {{{"voice", "  Duet "}, {"language", ""}}, std::nullopt, std::nullopt, "Duet", "English"},
      {{{"voice", 3}, {"language", "Hindi"}}, std::nullopt, std::nullopt, "Female", "Hindi"},
  };
  for (const Case& c : cases) {
    const SongWriter::Brief brief = songBriefFromArguments(c.arguments);
    EXPECT_EQ(brief.seconds, c.seconds) << c.arguments;
    EXPECT_EQ(brief.bpm, c.bpm) << c.arguments;
    EXPECT_EQ(brief.voice, c.voice) << c.arguments;
    EXPECT_EQ(brief.language, c.language) << c.arguments;
  }
  EXPECT_EQ(songBriefFromArguments({{"about", "  a song \n"}}).about, "a song");
  // A line of spaces is trimmed to nothing and then counts as not given, so the writer isn't told
  // to use an empty line.
  EXPECT_FALSE(songBriefFromArguments({{"line", "   "}}).line);
}

TEST(SongToolArguments, ReplyTable) {
  SongWriter::Song song;
  song.title = "T";
  song.lyrics = "la";
  song.language = "English";
  // "4" is left out of the reply, while the "3" in the first lyrics test is given.
  song.timeSignature = "4";
  // One line with a defect and two issues of different severity, enough to see each kind of
  // finding turned into a sentence.
  song.fit = SongWriter::Fit{70,
                             {LineReport{0, "Chorus", "la", 1, "/", 40, {Defect{"density", "Too few syllables."}}}},
                             {CheckIssue{"duration", CheckIssue::Severity::fail, "Too long.", {}},
                              CheckIssue{"cliche", CheckIssue::Severity::warn, "Worn.", 0}},
                             10,
                             false};
  const Json reply = songLyricsReply(song);
  EXPECT_FALSE(reply.contains("timeSignature"));
  EXPECT_FALSE(reply.contains("gloss"));
  EXPECT_FALSE(reply.contains("hookOptions"));
  EXPECT_FALSE(reply.contains("lineOptions"));
  // A failure starts with "Fails: " and a warning with "Note: ", in the order of the issues. Their
  // codes, "duration" and "cliche", don't appear.
  EXPECT_EQ(reply.at("checks"), Json::array({"Fails: Too long.", "Note: Worn."}));
  EXPECT_EQ(reply.at("lineScores").at(0).at("defects"), Json::array({"Too few syllables."}));
  // Without defects the entry holds just the line and its score; the section, which is empty here,
  // isn't reported.
  EXPECT_EQ(lineScoreEntry(LineReport{1, "", "x", 2, "", 90, {}}), Json::parse(R"({"line": "x", "score": 90})"));
  // Empty and unset differ for hooks: an unset list is left out of the reply, an empty one is
  // given as []. For line options both are left out.
  song.hookOptions = std::vector<SongWriter::HookOption>{};
  song.lineOptions = std::vector<std::string>{};
  song.tradition = "Fado";
  const Json more = songLyricsReply(song);
  EXPECT_EQ(more.at("hookOptions"), Json::array());
  EXPECT_FALSE(more.contains("lineOptions"));
  EXPECT_EQ(more.at("tradition"), "Fado");
}

}  // namespace
}  // namespace brevanto
