// voiceover_options and make_voiceover on copies of the example project: what each
// engine offers for a language and a script, how the arguments are read, the GPU
// machine's answers, the setup and language checks, and this computer's voice
// (espeak-ng) placed on a project at the playhead or made into a new film.
#include <gtest/gtest.h>

#include <QSettings>
#include <QUndoStack>

#include "ToolsFixture.h"
#include "config/Settings.h"
#include "model/transcript/Transcript.h"
#include "tools/VoiceoverTools.h"
#include "voice/service/VoiceService.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Drives the voiceover tools through a registry whose surroundings are lambdas over this fixture's
// fields: keys, computer voices, flow, pod and polisher. The lambdas capture the fixture and read
// those fields when a tool asks, so a test may change a field between two calls without building
// the registry again. A test calls withVoiceovers() first, then options() for the read-only tool
// or call() for the one that speaks, and looks at the structured answer. Reading the arguments,
// pricing and naming the film are free functions, tested directly without the fixture.
class VoiceoverToolsTest : public testing::ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    settingsFile = dir / "settings.ini";
  }

  // Each call opens a new Settings on the same ini file. What a test stores through one object
  // therefore reaches the tool through another, as the stored voice ID does below.
  std::unique_ptr<Settings> settings() const {
    return std::make_unique<Settings>(
        std::make_unique<QSettings>(QString::fromStdString(settingsFile.string()), QSettings::IniFormat));
  }

  VoiceoverToolServices services() {
    VoiceoverToolServices s;
    s.voice.settings = [this] { return settings(); };
    // The factory yields a null client, so ElevenLabs and Sarvam can be tested here up to their
    // checks and prices, not through to speech.
    s.voice.client = [] { return std::unique_ptr<VoiceClient>(); };
    s.voiceovers = dir / "Voiceovers";
    return s;
  }

  VoiceoverSurroundings around() {
    VoiceoverSurroundings a;
    a.keys = [this] { return keys; };
    a.macVoices = [this](const VoiceLanguage&) { return macVoices; };
    a.openFlow = [this] { return flow; };
    a.pod.record = [this] { return pod; };
    a.pod.ready = [this] { return podReady; };
    a.pod.statusText = [] { return std::string("Setting up the pod"); };
    // Starting counts the call and leaves an empty record behind. Later calls then see a pod that
    // exists, while podReady stays false, which is the state of a pod still starting.
    a.pod.start = [this]() -> QCoro::Task<> {
      ++podStarts;
      pod = PodManager::Record{};
      co_return;
    };
    a.pod.rate = [] { return 0.44; };
    // The strings are taken by value so that the coroutine's frame owns them; references could
    // dangle if the polisher were to suspend. The joined entry in `polished` shows exactly what
    // the tool passed on, and the fixed reply is easy to recognise in the answer.
    a.polish = [this](std::string script, std::string language,
                      std::string style) -> QCoro::Task<ScriptPolisher::Polished> {
      polished.push_back(script + "|" + language + "|" + style);
      co_return ScriptPolisher::Polished{"Polished line.", "Shorter."};
    };
    return a;
  }

  ToolRegistry& withVoiceovers() {
    ToolRegistry::Environment e;
    e.families = toolFamilies(host);
    // Sets the family's entry after the host's own families are copied in, so the registry builds
    // these tools with the test's services and surroundings.
    e.families["voiceoverTools"] = [this](ToolRegistry& r) { return voiceoverTools(host, r, services(), around()); };
    e.resolveProject = [this](const Json& arguments, const ToolCallContext& call) {
      return resolveProject(host, arguments, call).url;
    };
    registry_ = std::make_unique<ToolRegistry>(std::move(e));
    return *registry_;
  }

  Json options(const Json& arguments) {
    const ToolResult answer = call("voiceover_options", arguments, ToolCallContext::assistant());
    EXPECT_TRUE(answer.ok) << answer.text;
    // A failed call is recorded by the EXPECT above and yields an empty object, on which a later
    // at() throws and ends the test.
    return answer.structured.value_or(Json::object());
  }

  // Returns a reference into `answer`, so the answer must outlive its use. Passing a temporary
  // works only within one full expression.
  static const Json& engine(const Json& answer, const std::string& raw) {
    for (const Json& e : answer.at("engines"))
      if (e.at("engine") == raw) return e;
    // Static, so the reference returned after a failed search still points at a living object.
    static const Json none = Json::object();
    ADD_FAILURE() << "no engine " << raw;
    return none;
  }

  fs::path settingsFile;
  VoiceoverKeys keys;
  // One voice by default, enough for this computer's engine to speak. Tests clear the list to see
  // the engine without a voice, or fill it to reach the cap.
  std::vector<VoiceChoice> macVoices{{"gmw/en-US", "English (America)", "Standard · English (United States)", false}};
  // Stays empty in these tests, so the open engine has no voices to list.
  std::optional<ComfyFlow> flow;
  std::optional<PodManager::Record> pod;
  bool podReady = false;
  int podStarts = 0;
  std::vector<std::string> polished;
};

TEST_F(VoiceoverToolsTest, TheFamilyOffersOptionsToEveryoneAndMakesOnlyInThisProgram) {
  const std::vector<AgentTool> tools = voiceoverTools(host, withVoiceovers(), services(), around());
  ASSERT_EQ(tools.size(), 2u);
  EXPECT_EQ(tools[0].name, "voiceover_options");
  EXPECT_EQ(tools[0].title, "Voiceover options");
  EXPECT_TRUE(tools[0].readOnly);
  EXPECT_FALSE(tools[0].confirm);
  EXPECT_TRUE(tools[0].remote);
  EXPECT_EQ(tools[1].name, "make_voiceover");
  EXPECT_EQ(tools[1].title, "Voiceover");
  EXPECT_FALSE(tools[1].readOnly);
  EXPECT_TRUE(tools[1].confirm);
  EXPECT_FALSE(tools[1].remote);
  std::vector<std::string> names;
  for (const auto& p : tools[1].parameters) names.push_back(p.name);
  // Looks for each name without comparing the whole list: adding a parameter passes, while
  // renaming or removing one of these fails.
  for (const char* name : {"script", "engine", "voice", "style", "language", "pace", "polish", "project", "output_ms",
                           "new_film", "title", "seed"})
    EXPECT_NE(std::ranges::find(names, name), names.end()) << name;
}

TEST_F(VoiceoverToolsTest, OptionsShowEachEnginesSetupLanguagesVoicesAndTheSuggestedOne) {
  withVoiceovers();
  struct Case {
    const char* name;
    VoiceoverKeys keys;
    Json arguments;
    const char* language;
    const char* suggested;
    // Holds just the engines a case is about; an engine left out is not checked.
    std::map<std::string, bool> speaks;
    // An empty optional means the answer must have no `missing` field at all, which is how an
    // engine that is set up differs from one that needs a key.
    std::map<std::string, std::optional<std::string>> missing;
  };
  const std::optional<std::string> none;
  // The three keys stand in the order GPU, ElevenLabs, Sarvam. The suggestion depends on both keys
  // and language: a GPU gives open for English, but with every key Telugu goes to Sarvam because
  // open does not speak it. For Indian English, Sarvam speaks the language and has its key, yet
  // this computer's voice is suggested. Languages may be given by name or by code.
  const Case cases[] = {
      {"nothing set up",
       {},
       Json::object(),
       "English",
       "mac",
       {{"open", true}, {"mac", true}, {"elevenlabs", true}, {"sarvam", false}},
       {{"open", "Connect your GPU"},
        {"mac", none},
        {"elevenlabs", "Add your ElevenLabs key"},
        {"sarvam", "Add your Sarvam key"}}},
      {"a GPU", {true, false, false}, Json::object(), "English", "open", {}, {{"open", none}}},
      {"every key, Telugu",
       {true, true, true},
       {{"language", "te-IN"}},
       "Telugu",
       "sarvam",
       {{"open", false}, {"mac", true}, {"elevenlabs", false}, {"sarvam", true}},
       {{"elevenlabs", none}, {"sarvam", none}}},
      {"English is never Sarvam's to suggest",
       {false, false, true},
       {{"language", "English (India)"}},
       "English (India)",
       "mac",
       {{"sarvam", true}},
       {}},
      {"by code", {}, {{"language", "en-IN"}}, "English (India)", "mac", {{"sarvam", true}}, {}},
      {"an unknown language is English", {}, {{"language", "Klingon"}}, "English", "mac", {{"sarvam", false}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keys = c.keys;
    const Json answer = options(c.arguments);
    ASSERT_EQ(answer.at("engines").size(), 4u);
    std::vector<std::string> order;
    for (const Json& e : answer.at("engines")) order.push_back(e.at("engine"));
    EXPECT_EQ(order, (std::vector<std::string>{"open", "mac", "elevenlabs", "sarvam"}));
    EXPECT_EQ(answer.at("language"), c.language);
    EXPECT_EQ(answer.at("suggested"), c.suggested);
    // Without a script there is nothing to count or time, so these fields are absent rather than
    // zero. The same holds for each engine's cost and time below.
    EXPECT_FALSE(answer.contains("lines"));
    EXPECT_FALSE(answer.contains("seconds"));
    for (const auto& [raw, speaks] : c.speaks) EXPECT_EQ(engine(answer, raw).at("speaks"), speaks) << raw;
    for (const auto& [raw, missing] : c.missing) {
      const Json& e = engine(answer, raw);
      EXPECT_EQ(e.contains("missing"), missing.has_value()) << raw;
      // The second condition keeps at() from throwing when the check above has already failed, so
      // the remaining engines are still compared.
      if (missing && e.contains("missing")) {
        EXPECT_EQ(e.at("missing"), *missing);
      }
    }
    for (const Json& e : answer.at("engines")) {
      EXPECT_FALSE(e.contains("cost"));
      EXPECT_FALSE(e.contains("time"));
    }
  }
  keys = {};
  const Json english = options(Json::object());
  // The list is the engine's whole range and is not narrowed to the language asked for: Sarvam
  // does not speak the plain English of this call and still lists its ten.
  EXPECT_EQ(engine(english, "sarvam").at("languages").size(), 10u);
  EXPECT_EQ(engine(english, "sarvam").at("languages")[0], "Hindi") << "in the table's order";
  EXPECT_EQ(engine(english, "mac").at("languages").size(), 21u);
}

TEST_F(VoiceoverToolsTest, OptionsListAtMostTwelveVoicesAndTheCloneOnlyWhenThereIsOne) {
  withVoiceovers();
  keys = {false, true, false};
  macVoices.clear();
  // Thirteen voices is one more than the cap, so the answer must drop exactly one.
  for (int i = 0; i < 13; ++i) macVoices.push_back({"v" + std::to_string(i), "Voice " + std::to_string(i), "", false});
  Json answer = options(Json::object());
  EXPECT_EQ(engine(answer, "mac").at("voices").size(), 12u);
  EXPECT_EQ(engine(answer, "mac").at("voices")[0],
            (Json{{"id", "v0"}, {"name", "Voice 0"}, {"sound", ""}, {"mine", false}}));
  EXPECT_TRUE(engine(answer, "elevenlabs").at("voices").empty()) << "no clone, no voices, even with the key";
  EXPECT_TRUE(engine(answer, "open").at("voices").empty()) << "no voiceover flow";
  // Sarvam's voices are listed although its key is not set here; a key affects `missing`, not this
  // list.
  EXPECT_EQ(engine(answer, "sarvam").at("voices").size(), 5u);
  EXPECT_EQ(engine(answer, "sarvam").at("voices")[0].at("id"), "shubh");
  // The temporary Settings is gone at the end of this statement, and the next call reads the
  // stored ID through a new one. The clone then appears as a single voice marked as the person's
  // own.
  settings()->set(voice_settings::myVoiceID, QStringLiteral("clone-1"));
  answer = options(Json::object());
  EXPECT_EQ(
      engine(answer, "elevenlabs").at("voices"),
      (Json::array({{{"id", "clone-1"}, {"name", "My voice"}, {"sound", "the person's clone"}, {"mine", true}}})));
}

TEST_F(VoiceoverToolsTest, OptionsPriceAndTimeAScriptOnEachEngine) {
  withVoiceovers();
  // Blank lines separate and the `#` line is a note, so four lines are spoken. Their 35 characters
  // cost about $0.0035 at ElevenLabs and 0.1 rupee at Sarvam, below the smallest amounts shown,
  // hence the "<" forms.
  const std::string four = "One line here.\n\nTwo.\n\n# a note\n\nThree.\n\nFour lines.";
  Json answer = options({{"script", four}});
  EXPECT_EQ(answer.at("lines"), 4);
  EXPECT_GT(answer.at("seconds").get<double>(), 0);
  EXPECT_EQ(engine(answer, "mac").at("cost"), "Free");
  EXPECT_EQ(engine(answer, "mac").at("time"), "instant");
  EXPECT_EQ(engine(answer, "elevenlabs").at("cost"), "< $0.01");
  EXPECT_EQ(engine(answer, "elevenlabs").at("time"), "~10 s") << "1.5 x 4 + 2 = 8, up to 5 s";
  EXPECT_EQ(engine(answer, "sarvam").at("cost"), "< \u20B91");
  // Without a pod the open engine adds the set-up and the model's download.
  EXPECT_EQ(engine(answer, "open").at("time"), "~9 min");
  // An empty record means a pod that runs without the model. The set-up of 390 s falls away and
  // the 120 s download remains, which brings nine minutes down to about two.
  pod = PodManager::Record{};
  EXPECT_EQ(engine(options({{"script", four}}), "open").at("time"), "~2 min");
  // Naming the flow as loaded removes the download too, leaving the speaking time.
  pod->loaded = {"voiceover"};
  EXPECT_EQ(engine(options({{"script", four}}), "open").at("time"), "~30 s");

  // 40,000 characters cost 120 rupees at Sarvam and $4.00 at ElevenLabs.
  std::string script;
  // The text is 40,000 characters long with its line breaks, but the breaks are not charged: 400 x
  // 99 = 39,600, and 39,600 x 120 / 40,000 = 118.8, shown as 119. With 100 letters a line, the
  // next script reaches the full 40,000.
  for (int i = 0; i < 400; ++i) script += std::string(99, 'a') + "\n";
  answer = options({{"script", script}});
  EXPECT_EQ(engine(answer, "sarvam").at("cost"), "~\u20B9119") << "39,600 characters";
  script.clear();
  for (int i = 0; i < 400; ++i) script += std::string(100, 'a') + "\n";
  answer = options({{"script", script}});
  EXPECT_EQ(engine(answer, "sarvam").at("cost"), "~\u20B9120");
  EXPECT_EQ(engine(answer, "elevenlabs").at("cost"), "~$4.00");
  // A script of blanks and notes is answered as if none had been given, not with zero lines.
  EXPECT_EQ(options({{"script", "\n\n# only a note\n"}}).contains("lines"), false) << "no spoken line is no script";
}

TEST(VoiceoverAsk, ArgumentsAreReadExactlyAsGiven) {
  struct Case {
    const char* name;
    Json arguments;
    VoiceoverKeys keys;
    VoiceoverEngine engine;
    VoiceScript::Pace pace;
    bool polish, newFilm;
    std::int64_t seed;
  };
  using E = VoiceoverEngine;
  using P = VoiceScript::Pace;
  // Values that do not match fall back to a default instead of being refused, and matching is
  // case-sensitive. "Mac" is not "mac", so the engine becomes the suggested one, which is open
  // because that case has a GPU. For the switches the string "true" counts as false, while the
  // number 1 counts as true.
  const Case cases[] = {
      {"defaults", {{"script", "Hi."}}, {}, E::mac, P::natural, false, false, 7},
      {"a GPU suggests open", {{"script", "Hi."}}, {true, false, false}, E::open, P::natural, false, false, 7},
      {"\"Mac\" is no engine",
       {{"script", "Hi."}, {"engine", "Mac"}},
       {true, false, false},
       E::open,
       P::natural,
       false,
       false,
       7},
      {"an exact engine", {{"script", "Hi."}, {"engine", "sarvam"}}, {}, E::sarvam, P::natural, false, false, 7},
      {"\"slower\" is natural", {{"script", "Hi."}, {"pace", "slower"}}, {}, E::mac, P::natural, false, false, 7},
      {"\"Slower\"", {{"script", "Hi."}, {"pace", "Slower"}}, {}, E::mac, P::slower, false, false, 7},
      {"\"true\" polishes nothing",
       {{"script", "Hi."}, {"polish", "true"}, {"new_film", "true"}},
       {},
       E::mac,
       P::natural,
       false,
       false,
       7},
      {"true and 1", {{"script", "Hi."}, {"polish", true}, {"new_film", 1}}, {}, E::mac, P::natural, true, true, 7},
      {"a seed cut toward zero", {{"script", "Hi."}, {"seed", 3.9}}, {}, E::mac, P::natural, false, false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The keys are passed along because an ask without a valid engine takes the suggested one, and
    // that depends on which keys exist.
    const VoiceoverAsk ask = readVoiceoverAsk(c.arguments, c.keys);
    EXPECT_EQ(ask.engine, c.engine);
    EXPECT_EQ(ask.pace, c.pace);
    EXPECT_EQ(ask.polish, c.polish);
    EXPECT_EQ(ask.newFilm, c.newFilm);
    EXPECT_EQ(ask.seed, c.seed);
    // No case passes a style or a language, so each must end with these defaults.
    EXPECT_EQ(ask.style, "warm, confident");
    EXPECT_EQ(ask.language.code, "en-US");
  }
  // A missing script, one of whitespace and one that is not a string are refused with the same
  // words.
  for (const Json& blank : {Json::object(), Json{{"script", " \n\t"}}, Json{{"script", 3}}}) {
    try {
      (void)readVoiceoverAsk(blank, {});
      // Reached only when nothing was thrown. An exception of another type is not caught here and
      // fails the test by itself.
      ADD_FAILURE() << blank.dump();
    } catch (const ToolError& e) {
      EXPECT_STREQ(e.what(), "Pass `script`: the words, or a brief with polish: true.");
    }
  }
}

TEST(VoiceoverCost, TheBudgetPricesEachEngine) {
  struct Case {
    const char* name;
    Json arguments;
    VoiceoverKeys keys;
    std::optional<PodManager::Record> pod;
    double dollars;
  };
  // This pod has its own hourly rate, different from the 0.44 passed to each call, so the result
  // shows which of the two was used.
  PodManager::Record loaded;
  loaded.ratePerHour = 0.72;
  loaded.loaded = {"voiceover"};
  const std::string chars2000(2000, 'a');
  // ElevenLabs charges $0.10 per 1,000 characters, so 2,000 cost $0.20. Sarvam's 8,500 characters
  // come to 25.5 rupees, and at 85 rupees to the dollar that is $0.30. The open engine is charged
  // by time: without a pod, 6 + 120 + 390 = 516 s at $0.44 an hour is about $0.063; on the loaded
  // pod, 6 s at $0.72 is $0.0012. The last case names no engine, gets this computer's voice and is
  // free.
  const Case cases[] = {
      {"mac", {{"script", chars2000}, {"engine", "mac"}}, {}, std::nullopt, 0},
      {"elevenlabs", {{"script", chars2000}, {"engine", "elevenlabs"}}, {}, std::nullopt, 0.20},
      {"sarvam", {{"script", std::string(8500, 'a')}, {"engine", "sarvam"}}, {}, std::nullopt, 0.30},
      {"open, no pod: set-up and download", {{"engine", "open"}}, {}, std::nullopt, 0.44 * (6 + 120 + 390) / 3600},
      {"open on a loaded pod at its rate", {{"engine", "open"}}, {}, loaded, 0.72 * 6 / 3600},
      {"the suggested engine", {{"script", chars2000}}, {}, std::nullopt, 0},
  };
  for (const auto& c : cases) EXPECT_NEAR(voiceoverCost(c.arguments, c.keys, c.pod, 0.44), c.dollars, 1e-9) << c.name;
}

TEST(NarratedFilmTitle, TheTitleElseTheFirstLinesFortyCharactersElseVoiceover) {
  VoiceScript::Timing timing;
  EXPECT_EQ(narratedFilmTitle(std::nullopt, timing), "Voiceover");
  timing.lines.push_back({0, "A first line that is longer than forty characters, by far.", 300, 2000});
  // The cut is made at forty characters exactly, even within a word: "forty " ends at the 39th, so
  // one letter of the next word is kept.
  EXPECT_EQ(narratedFilmTitle(std::nullopt, timing), "A first line that is longer than forty c");
  EXPECT_EQ(narratedFilmTitle("Launch", timing), "Launch");
}

TEST_F(VoiceoverToolsTest, TheOpenEngineStartsItsPodOrSaysWhyAndSpeaksNothing) {
  withVoiceovers();
  const Json open = {{"script", "Hello there."}, {"engine", "open"}};
  // No GPU key: nothing starts.
  ToolResult answer = call("make_voiceover", open, ToolCallContext::assistant());
  // The call succeeds although nothing is spoken: a missing GPU is explained in the structured
  // note, not raised as a tool error.
  ASSERT_TRUE(answer.ok) << answer.text;
  // Compares the whole object, so an extra field such as a file path would fail here.
  EXPECT_EQ(*answer.structured,
            (Json{{"engine", "open"},
                  {"language", "English"},
                  {"podStarting", false},
                  {"note", "No GPU is connected. Use engine mac (free) or connect RunPod in Flows."}}));
  keys.runPod = true;
  // With the key present the pod could start, so it is the recording that stops it. The counter
  // shows the refusal comes before the start.
  host.takeRecording = true;
  EXPECT_EQ(call("make_voiceover", open, ToolCallContext::assistant()).text, "Not while a take is recording.");
  EXPECT_EQ(podStarts, 0);
  host.takeRecording = false;
  // Even in a language the open voice does not speak, the pod starts.
  answer = call("make_voiceover", {{"script", "Hello."}, {"engine", "open"}, {"language", "Telugu"}},
                ToolCallContext::assistant());
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(podStarts, 1);
  EXPECT_EQ(answer.structured->at("podStarting"), true);
  // The note carries the pod's own status text, here the one set in around().
  EXPECT_TRUE(
      answer.structured->at("note").get<std::string>().starts_with("The GPU pod is starting (Setting up the "
                                                                   "pod; ~6\u20137 min"));
  // A pod already starting is not started again, even while a take records.
  host.takeRecording = true;
  answer = call("make_voiceover", open, ToolCallContext::assistant());
  ASSERT_TRUE(answer.ok) << answer.text;
  // The first start left a record in `pod`, so this call finds it and answers with the note again
  // instead of starting or refusing.
  EXPECT_EQ(podStarts, 1);
  EXPECT_FALSE(answer.structured->contains("file"));
}

TEST_F(VoiceoverToolsTest, KeysLanguagesAndVoicesAreCheckedBeforeAnythingIsSpoken) {
  withVoiceovers();
  struct Case {
    const char* name;
    VoiceoverKeys keys;
    Json arguments;
    const char* failure;
  };
  // The first case lacks both the key and a clone and is told about the key, so keys are checked
  // before voices. For a language the engine does not speak, the advice follows the keys: Sarvam
  // if its key is set, otherwise this computer's voice. The clone is asked for once the key and
  // the language are in order.
  const Case cases[] = {
      {"no ElevenLabs key", {}, {{"engine", "elevenlabs"}}, "Add your ElevenLabs key to use ElevenLabs."},
      {"no Sarvam key", {}, {{"engine", "sarvam"}, {"language", "hi"}}, "Add your Sarvam key to use Sarvam."},
      {"Telugu at ElevenLabs, a Sarvam key",
       {false, true, true},
       {{"engine", "elevenlabs"}, {"language", "Telugu"}},
       "ElevenLabs doesn't speak Telugu. Try Sarvam."},
      {"Telugu at ElevenLabs, no Sarvam key",
       {false, true, false},
       {{"engine", "elevenlabs"}, {"language", "te"}},
       "ElevenLabs doesn't speak Telugu. Try On this computer."},
      {"no clone",
       {false, true, false},
       {{"engine", "elevenlabs"}},
       "Clone the voice with clone_my_voice, or pass an ElevenLabs `voice`."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keys = c.keys;
    Json arguments = c.arguments;
    // Each case gets a script, since without one the call would fail on that first and hide the
    // check under test.
    arguments["script"] = "Hello there.";
    EXPECT_EQ(call("make_voiceover", arguments, ToolCallContext::assistant()).text, c.failure);
  }
  keys = {};
  macVoices.clear();
  EXPECT_EQ(call("make_voiceover", {{"script", "Hi."}, {"engine", "mac"}}, ToolCallContext::assistant()).text,
            "No voice for On this computer; see voiceover_options.");
  EXPECT_TRUE(polished.empty());
  // The output folder does not exist after the refusals, so a refused call leaves nothing on disk.
  EXPECT_FALSE(fs::exists(dir / "Voiceovers"));
}

TEST_F(VoiceoverToolsTest, ThisComputersVoiceIsPlacedAtThePlayheadAndMadeIntoACaptionedFilm) {
  withVoiceovers();
  const fs::path project = demo();
  // Declared before the editor, and so destroyed after it, because the editor is opened with this
  // stack.
  QUndoStack undo;
  std::unique_ptr<EditorModel> editor = openedEditor(project, undo);
  editor->seek(1500);
  // Read back instead of assuming 1500, so the anchor is compared with the position the editor
  // really holds.
  const double playhead = editor->currentTimeMs();
  const std::string line = "A first line that is longer than forty characters, by far.";
  // One call takes the whole path: polish the script, speak it, lay it on the open project and
  // make a film.
  const ToolResult made = call("make_voiceover",
                               {{"script", line + "\n\nAnd a second."},
                                {"engine", "mac"},
                                {"polish", true},
                                {"project", project.string()},
                                {"new_film", true}},
                               ToolCallContext::assistant());
  ASSERT_TRUE(made.ok) << made.text;
  const Json& answer = *made.structured;
  // The polisher receives the untouched script, the language by name and the default style, since
  // the call gives neither.
  EXPECT_EQ(polished, (std::vector<std::string>{line + "\n\nAnd a second.|English|warm, confident"}));
  EXPECT_EQ(answer.at("script"), "Polished line.");
  EXPECT_EQ(answer.at("polish_note"), "Shorter.");
  // Two lines went in and the polisher's reply has one, so a single line shows that the polished
  // text is what gets spoken.
  ASSERT_EQ(answer.at("lines").size(), 1u);
  EXPECT_EQ(answer.at("lines")[0].at("text"), "Polished line.");
  EXPECT_TRUE(answer.at("lines")[0].at("start_ms").is_number_integer());
  const double seconds = answer.at("seconds").get<double>();
  // The length is given to a tenth of a second, so rounding it again must change nothing.
  EXPECT_DOUBLE_EQ(seconds, std::round(seconds * 10) / 10);
  for (const char* key : {"file", "captions", "timings"})
    EXPECT_TRUE(fs::is_regular_file(answer.at(key).get<std::string>())) << key;
  EXPECT_TRUE(answer.at("added").get<std::string>().starts_with("Added ")) << answer.at("added");
  bool laid = false;
  for (const auto& track : editor->document()->timeline.tracks)
    for (const auto& item : track.items)
      if (item.kind == TrackItem::Kind::audio && item.anchor == Anchor::output(playhead)) laid = true;
  EXPECT_TRUE(laid) << "at the open editor's playhead";

  const fs::path film = answer.at("film").get<std::string>();
  // The expected folder is made canonical first, because a symbolic link in the temporary path
  // would make equal folders compare as different.
  EXPECT_EQ(film.parent_path(), fs::weakly_canonical(host.videos) / "Brevanto");
  // No title was passed, so the name is the first polished line. stem() strips just the last
  // extension, which keeps the sentence's full stop.
  EXPECT_EQ(film.stem(), "Polished line.");
  EXPECT_EQ(answer.at("next"),
            "Add full-frame graphics per line (add_composition at the line times), b-roll (add_clip), music "
            "(add_music).");
  const auto transcript = Transcript::load(film);
  ASSERT_TRUE(transcript);
  // The words are those of the polished line, "Polished" and "line.", so the film has its
  // transcript straight from the script.
  EXPECT_EQ(transcript->words.size(), 2u);
  EXPECT_EQ(transcript->locale, "en-US");
  EXPECT_TRUE(savedEdit(film).captions.has_value()) << "captions on";
  EXPECT_GE(host.refreshes, 1);

  // A project that is not open: the voice starts at 0.
  host.editors.clear();
  const ToolResult closed =
      call("make_voiceover", {{"script", "Once more."}, {"engine", "mac"}, {"project", project.string()}},
           ToolCallContext::assistant());
  ASSERT_TRUE(closed.ok) << closed.text;
  EXPECT_FALSE(closed.structured->contains("film"));
  int atZero = 0;
  for (const auto& track : savedEdit(project).timeline.tracks)
    for (const auto& item : track.items)
      if (item.kind == TrackItem::Kind::audio && item.anchor == Anchor::output(0)) ++atZero;
  // Exactly one: the earlier voice lies at the playhead, so the audio at 0 can only come from this
  // second call.
  EXPECT_EQ(atZero, 1);
}

}  // namespace
}  // namespace brevanto
