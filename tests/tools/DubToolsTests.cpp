// The dub tools' prices on a copy of the example project: what the spending guard
// reserves for translating, making a dub and redoing one line, a call refused when
// the agents' budget can't hold it, and the plan's credit lines against the
// voice stand-in.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include <QSettings>

#include "ToolsFixture.h"
#include "assistant/llm/KeychainService.h"
#include "assistant/llm/LLMProviderSettings.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "dubbing/DubCenter.h"
#include "dubbing/DubError.h"
#include "dubbing/DubInFlight.h"
#include "dubbing/DubLineCache.h"
#include "dubbing/DubScript.h"
#include "editor/dubsheet/DubSheetModel.h"
#include "support/EventWait.h"
#include "support/FakeKeyring.h"
#include "support/MediaFiles.h"
#include "support/TaskTesting.h"
#include "support/VoiceStandIn.h"
#include "tools/AgentBudget.h"
#include "tools/DubTools.h"
#include "voice/service/VoiceService.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::VoiceStandIn;

// Works on its own copy of the arguments, so a case's Json stays as written. Called with `{}` it
// starts from a null value, which the assignment turns into an object holding only the project.
Json at(const fs::path& project, Json arguments) {
  arguments["project"] = project.string();
  return arguments;
}

// A Hindi dub of three lines: one untranslated ("Hello there.", 12 characters),
// one translated and not spoken (6 characters), one of 1,000 characters whose
// speech the take cache holds.
DubScript threeLines(const fs::path& bundle, DubVoice voice) {
  // The three lines stand for the three prices a line can have: still to be translated and spoken,
  // still to be spoken, and already paid for. The pricing tests count on these exact lengths, so a
  // changed text here changes their expected sums.
  DubScript s;
  s.sourceLanguage = "en-US";
  s.targetLanguage = "hi";
  s.voice = std::move(voice);
  s.translator = DubTranslator::sarvam;
  for (int i = 0; i < 3; ++i) {
    DubLine l;
    l.id = i;
    // The lines start at 0, 1,000 and 2,000 ms and last 800 ms each, which leaves 200 ms of
    // silence between neighbours.
    l.sourceStartMs = 1000.0 * i;
    l.sourceEndMs = 1000.0 * i + 800;
    l.original = "Hello there.";
    s.lines.push_back(l);
  }
  // Six code points but eighteen bytes in UTF-8. The expected prices below count it as 6, so a
  // price taken from the string's byte length would fail them.
  s.lines[1].translation = "\u0928\u092E\u0938\u094D\u0924\u0947";
  s.lines[2].translation = std::string(1000, 'a');
  // The script has to be on disk because the tools are given only the project's path. The copy
  // returned at the end is for callers that change a line, and they must save it again.
  s.save(bundle);
  const std::string key = DubLineCache::key(*s.lines[2].translation, s.voice, s.targetLanguage, 1, 0);
  // The folder has to exist first: an ofstream doesn't create folders, and its failure to open
  // would pass here without an error.
  fs::create_directories(DubLineCache::folder(bundle));
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the cache entry that names it is stored.
  std::ofstream(DubLineCache::folder(bundle) / "cached.wav") << "audio";
  DubLineCache::store(key, {"cached.wav", 60000, {}}, bundle);
  return s;
}

class DubToolsTest : public testing::ToolsTest {
 protected:
  // The base class goes first because `dir`, which the settings file's path is built on, comes
  // from it.
  void SetUp() override {
    ToolsTest::SetUp();
    stand = std::make_unique<VoiceStandIn>();
    settingsFile = dir / "settings.ini";
  }

  // Runs the pricing coroutine to its end on the test's thread, so the result can be compared like
  // that of a plain function.
  double estimate(const std::string& tool, const Json& arguments) {
    return QCoro::waitFor(estimateCost(host, tool, arguments));
  }

  // Hands out makers rather than objects: each call builds a new Settings or VoiceClient, and the
  // Settings objects meet in the same ini file. The client maker holds the fixture itself, so
  // nothing made from these services may outlive the test.
  VoiceToolServices services() {
    VoiceToolServices s;
    s.settings = [file = settingsFile] {
      return std::make_unique<Settings>(
          std::make_unique<QSettings>(QString::fromStdString(file.string()), QSettings::IniFormat));
    };
    s.client = [this] {
      VoiceClient::Environment e;
      // Looks in `keys` when the client asks, not when the services are made, so a test can take a
      // key away halfway through and the next lookup finds none.
      e.key = [this](VoiceServiceID service) -> std::optional<std::string> {
        return keys.contains(service) ? std::optional(keys.at(service)) : std::nullopt;
      };
      const std::string eleven = stand->elevenLabsURL(), sarvam = stand->sarvamURL();
      e.baseURL = [eleven, sarvam](VoiceServiceID service) {
        return QUrl(QString::fromStdString(service == VoiceServiceID::elevenLabs ? eleven : sarvam));
      };
      // A pause the client asks for ends at once, so the tests don't sit through real waiting
      // times.
      e.pause = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
      return std::make_unique<VoiceClient>(std::move(e));
    };
    return s;
  }

  // The tools as the program declares them, over the stand-in's voice services.
  std::unique_ptr<ToolRegistry> makeRegistry() {
    ToolRegistry::Environment e;
    e.families = toolFamilies(host, services());
    e.resolveProject = [this](const Json& arguments, const ToolCallContext& call) {
      return resolveProject(host, arguments, call).url;
    };
    return std::make_unique<ToolRegistry>(std::move(e));
  }

  fs::path settingsFile;
  std::unique_ptr<VoiceStandIn> stand;
  std::map<VoiceServiceID, std::string> keys{{VoiceServiceID::elevenLabs, "el-key"},
                                             {VoiceServiceID::sarvam, "sv-key"}};
};

// Prices are in dollars, with Sarvam's rupees divided by 85. For dub_generate, 12 characters at 2
// rupees a thousand make 0.024, and 15 + 6 spoken characters at 3 a thousand make 0.063, together
// 0.087 rupees or about $0.00102. The 15 is what the untranslated line of 12 characters is taken
// to become in Hindi.
TEST_F(DubToolsTest, TheSpendingGuardPricesWhatEachPaidDubCallStillCosts) {
  const fs::path project = demo();
  threeLines(project, {DubVoiceKind::indian, "shubh", "Shubh", "bulbul:v3"});
  constexpr double rupee = 1.0 / 85;
  struct Case {
    std::string tool;
    Json arguments;
    double dollars;
    const char* why;
  };
  const Case cases[] = {
      {"dub_translate", {{"language", "hi"}}, 0.024 * rupee, "12 characters for Sarvam at 2 rupees a thousand"},
      {"dub_generate",
       {{"language", "hi"}},
       (0.024 + 0.021 * 3) * rupee,
       "translation, then 15 + 6 characters for Bulbul; the cached line is free"},
      {"dub_regenerate_line", {{"language", "hi"}, {"line", 2}}, 3 * rupee, "one line again: the cache is not asked"},
      {"dub_regenerate_line", {{"language", "hi"}, {"line", 1.0}}, 0.018 * rupee, "a whole number given as 1.0"},
      {"dub_regenerate_line", {{"language", "hi"}, {"line", 0}}, 0, "a line not yet translated"},
      {"dub_regenerate_line", {{"language", "hi"}, {"line", 9}}, 0, "no such line"},
      {"dub_regenerate_line", {{"language", "hi"}}, 0, "no line given"},
      {"dub_generate", {{"language", "ta"}}, 0, "no Tamil dub"},
      {"dub_generate", {{"language", "../../x"}}, 0, "not a language"},
      {"dub_generate", {}, 0, "the default language, Telugu, has no dub"},
      {"dub_plan", {{"language", "hi"}}, 0, "planning costs nothing"},
  };
  // The sums are fractions of a cent, so the tolerance is far below the smallest of them: 0.018
  // rupees is about $0.0002, and a looser bound could let a wrong price pass as zero.
  for (const Case& c : cases)
    EXPECT_NEAR(estimate(c.tool, at(project, c.arguments)), c.dollars, 1e-12) << c.tool << ": " << c.why;
  EXPECT_EQ(estimate("dub_generate", {{"project", (dir / "nowhere.brevn").string()}, {"language", "hi"}}), 0)
      << "a project that can't be found is priced at nothing";

  // An ElevenLabs voice bills dollars; the rupees of Sarvam's translation are added at 85 to the dollar.
  const fs::path other = demo("Other.brevn");
  threeLines(other, {DubVoiceKind::elevenStock, "v1", "Ana", "eleven_v4"});
  EXPECT_NEAR(estimate("dub_generate", at(other, {{"language", "hi"}})), 0.021 * 0.08 + 0.024 * rupee, 1e-12);
  EXPECT_NEAR(estimate("dub_regenerate_line", at(other, {{"language", "hi"}, {"line", 2}})), 0.08, 1e-12);
}

TEST_F(DubToolsTest, ACallTheAgentsBudgetCantHoldIsRefusedBeforeAnythingIsSpoken) {
  const fs::path project = demo();
  DubScript s = threeLines(project, {DubVoiceKind::elevenStock, "v1", "Ana", "eleven_v4"});
  // 20,000 characters at $0.08 a thousand are the $1.60 that the refusals below must name.
  s.lines[1].translation = std::string(20000, 'b');  // $1.60 of ElevenLabs speech
  // Without this second save the tools would price the six-character line that threeLines left on
  // disk, and the call would fit the budget.
  s.save(project);
  ToolRegistry::Environment e;
  e.families = toolFamilies(host, services());
  e.resolveProject = [this](const Json& arguments, const ToolCallContext& call) {
    return resolveProject(host, arguments, call).url;
  };
  // makeRegistry leaves out the price, the room check and the spending, so this test builds its
  // own registry with all three.
  e.estimateCost = [this](std::string tool, Json arguments) {
    return estimateCost(host, std::move(tool), std::move(arguments));
  };
  std::vector<double> reserved;
  // The limit is set one dollar above whatever the process has spent by then, so $1.00 is left no
  // matter which tests ran before.
  e.requireRoom = [](double cost) { AgentBudget::requireRoom(cost, AgentBudget::spent() + 1.0); };
  // Collects amounts instead of booking them, which lets the test show that a refused call
  // reserves nothing at all.
  e.spend = [&reserved](double dollars) { reserved.push_back(dollars); };
  ToolRegistry registry(std::move(e));

  const ToolResult refused = testing::callTool(
      registry, "dub_regenerate_line", at(project, {{"language", "hi"}, {"line", 1}}), ToolCallContext::assistant());
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.text.starts_with("This would cost about $1.60 and the agent budget has $1.00 left"))
      << refused.text;
  // The whole dub also holds the untranslated line, 15 characters of speech and its translation,
  // but that adds only about $0.0015, so the rounded sum still reads $1.60. The cached line adds
  // nothing.
  const ToolResult generate =
      testing::callTool(registry, "dub_generate", at(project, {{"language", "hi"}}), ToolCallContext::assistant());
  EXPECT_FALSE(generate.ok);
  EXPECT_TRUE(generate.text.starts_with("This would cost about $1.60")) << generate.text;
  EXPECT_TRUE(reserved.empty()) << "nothing reserved for a refused call";
  EXPECT_TRUE(stand->requests().empty()) << "nothing was sent";
  EXPECT_FALSE(DubScript::load(project, "hi")->lines[1].take);
}

// Credit left is the limit minus the characters used and stops at 0: 12,000 used of 10,000 reads
// as 0, not -2,000. An answer of 500 leaves the field out and raises no warning, and the plan
// itself still succeeds.
TEST_F(DubToolsTest, ThePlanTellsTheElevenLabsCreditLeftAndWhereSarvamsIsSeen) {
  const fs::path project = demo();
  testing::makeTone(project / "mic.mov", 6.4, 48000, 1, "aac");
  const auto tools = makeRegistry();
  ToolRegistry& registry = *tools;
  const Json plan =
      at(project, {{"language", "hi"}, {"voice", "eleven_stock"}, {"voice_id", "v1"}, {"translator", "sarvam"}});
  // Plans afresh on each call, so each report reflects the subscription answer set just before it.
  const auto report = [&] {
    const ToolResult r = testing::callTool(registry, "dub_plan", plan, ToolCallContext::person());
    EXPECT_TRUE(r.ok) << r.text;
    return r.structured.value_or(Json::object());
  };
  const std::string sarvamNote =
      "Sarvam doesn't report credit through its API; see " + std::string(keyPage(VoiceServiceID::sarvam)) + ".";

  struct Case {
    int status;
    std::int64_t used, limit;
    std::optional<std::int64_t> left;
    bool warns;
  };
  for (const Case c : {Case{200, 12000, 10000, 0, true}, Case{200, 0, 1000000, 1000000, false},
                       Case{500, 0, 0, std::nullopt, false}}) {
    stand->answer("user/subscription", [c](const testing::VoiceRequest&) {
      return testing::VoiceAnswer{c.status, "application/json",
                                  dumpCompact(Json{{"character_count", c.used}, {"character_limit", c.limit}})};
    });
    const Json j = report();
    if (c.left)
      EXPECT_EQ(j.value("elevenlabs_credit_left", Json()), *c.left) << c.used << " of " << c.limit;
    else
      EXPECT_FALSE(j.contains("elevenlabs_credit_left")) << "a credit that can't be read is left out";
    if (c.warns)
      EXPECT_EQ(j.value("warning", ""), "Not enough ElevenLabs credit for this dub (0 left).");
    else
      EXPECT_FALSE(j.contains("warning")) << j.dump();
    EXPECT_EQ(j.value("sarvam_credit", ""), sarvamNote);
  }

  // Needing exactly what is left is enough.
  Json j = report();
  const auto speak =
      std::ranges::find_if(j["cost_items"], [](const Json& i) { return i.value("what", "").starts_with("Speak"); });
  ASSERT_NE(speak, j["cost_items"].end()) << j.dump();
  // The need is read from the plan rather than written here, so the check of the exact limit
  // survives a change in how the plan estimates the spoken length.
  const std::int64_t needed = (*speak)["elevenlabs_credits"].get<std::int64_t>();
  // With 100 used and a limit of 100 + needed, exactly the needed credits are left. The warning
  // must stay away, so it is for less than the need, not for an equal amount.
  stand->answer("user/subscription", [needed](const testing::VoiceRequest&) {
    return testing::VoiceAnswer{200, "application/json",
                                dumpCompact(Json{{"character_count", 100}, {"character_limit", 100 + needed}})};
  });
  j = report();
  EXPECT_EQ(j.value("elevenlabs_credit_left", Json()), needed);
  EXPECT_FALSE(j.contains("warning"));

  // Without an ElevenLabs key nothing asks for its credit.
  const auto asked = stand->requestsTo("user/subscription").size();
  // This reaches the registry that already exists, since the client's key lookup reads the map
  // each time. The count taken just before shows that no further subscription request follows.
  keys.erase(VoiceServiceID::elevenLabs);
  j = report();
  EXPECT_FALSE(j.contains("elevenlabs_credit_left"));
  EXPECT_EQ(stand->requestsTo("user/subscription").size(), asked);
  EXPECT_EQ(j.value("sarvam_credit", ""), sarvamNote);
}

// A dub under way is one record on the process's board: dub_status's answer, the
// dub sheet of that project and language and the board show the same phase and
// count, each report as it comes, and none of them once the job has ended.
TEST_F(DubToolsTest, DubStatusAndTheDubSheetShowTheSameRecordOfTheRunningDub) {
  const fs::path project = demo();
  threeLines(project, {DubVoiceKind::indian, "shubh", "Shubh", "bulbul:v3"});
  const auto tools = makeRegistry();
  // The test drives the job through this center while dub_status goes through the registry. The
  // status checks below hold only because both look at the same jobs.
  DubCenter& center = dubCenter(services());
  DubSheetModel::Environment e;
  e.bundle = project;
  e.center = &center;
  DubSheetModel sheet(std::move(e));
  ASSERT_EQ(sheet.language(), "hi") << "the sheet opens on the saved dub";
  int sheetTold = 0;
  QObject::connect(&sheet, &DubSheetModel::changed, [&] { ++sheetTold; });

  const std::string key = DubCenter::jobKey(project, "hi");
  // The job stops at this signal after each report, which holds the phase and count still while
  // the test compares the three places that show them.
  DubSignal step;
  std::optional<DubScript> made;
  std::string error;
  // taskInto starts the job and puts its script in `made` or its failure in `error`. The job's
  // body refers to the test's locals, so the test has to see it finish before they go.
  testing::taskInto(center.startJob(project, "hi",
                                    [&](std::shared_ptr<DubCancel>) -> QCoro::Task<DubScript> {
                                      center.setProgress(key, {"Speaking", 1, 3});
                                      co_await step.wait();
                                      center.setProgress(key, {"Speaking", 2, 3});
                                      co_await step.wait();
                                      co_return *DubScript::load(project, "hi");
                                    }),
                    made, error);
  // The project has one saved dub, so the list must hold one entry. A dub without a run has no
  // `running` field, which comes back here as null and is compared as such at the end.
  const auto status = [&] {
    const ToolResult r = testing::callTool(*tools, "dub_status", at(project, {}), ToolCallContext::person());
    EXPECT_TRUE(r.ok) << r.text;
    const Json dubs = r.structured.value_or(Json::object()).value("dubs", Json::array());
    EXPECT_EQ(dubs.size(), 1u) << dubs.dump();
    return dubs.empty() ? Json() : dubs[0].value("running", Json());
  };
  for (const int done : {1, 2}) {
    SCOPED_TRACE(done);
    // The wait handles events while it polls, which gives the sheet's signal and the job's next
    // step a chance to run on this thread. After five seconds it gives up instead of hanging.
    ASSERT_TRUE(testing::waitHandlingEvents([&] { return sheetTold > 0; }, std::chrono::seconds(5)))
        << "the sheet hears the record change";
    const auto record = JobBoard::shared().latest("dub", key);
    ASSERT_TRUE(record && record->running());
    ASSERT_TRUE(sheet.progress());
    EXPECT_EQ(*sheet.progress(), (DubCenter::Progress{"Speaking", done, 3}));
    EXPECT_EQ(record->steps, (Job::Steps{done, 3}));
    EXPECT_EQ(status(), (Json{{"phase", "Speaking"}, {"done", done}, {"total", 3}}));
    // The count is cleared before the job is let go. The other way round, the change from the next
    // report could be wiped out and the next wait would run into its limit.
    sheetTold = 0;
    step.notify();
  }
  ASSERT_TRUE(testing::waitHandlingEvents([&] { return made.has_value(); }, std::chrono::seconds(5))) << error;
  // The finished job's record stays on the board and can still be looked up; it only stops
  // counting as running.
  EXPECT_FALSE(JobBoard::shared().latest("dub", key)->running());
  EXPECT_FALSE(sheet.progress());
  EXPECT_EQ(status(), Json()) << "no run in progress";
}

// A translator or background word the tool doesn't know leaves the plan's own.
TEST_F(DubToolsTest, APlanGivenATranslatorOrBackgroundOfAnotherWordKeepsItsOwn) {
  const fs::path project = demo();
  testing::makeTone(project / "mic.mov", 6.4, 48000, 1, "aac");
  const auto tools = makeRegistry();
  ToolRegistry& registry = *tools;
  // Plans the same project over and over, so each call meets the plan that the one before it
  // saved.
  const auto plan = [&](Json arguments) {
    arguments["language"] = "hi";
    arguments["voice"] = "indian";
    const ToolResult r = testing::callTool(registry, "dub_plan", at(project, arguments), ToolCallContext::person());
    EXPECT_TRUE(r.ok) << arguments << ": " << r.text;
    return r.structured.value_or(Json::object());
  };
  // `off` is set on purpose as the value to be kept: if an unknown word fell back to some other
  // background, the comparisons with `off` below would show it.
  const Json first = plan({{"translator", "sarvam"}, {"background", "off"}});
  ASSERT_EQ(first.value("background", ""), "off");
  // As a plan given neither.
  const Json kept = plan({});
  // `Sarvam` differs from a known word only by its capital and `deepl` is no known word, and both
  // must end where a plan without a translator ends.
  for (const char* translator : {"Sarvam", "deepl"}) {
    const Json again = plan({{"translator", translator}, {"background", "Quieter"}});
    EXPECT_EQ(again.value("translator", ""), kept.value("translator", "")) << translator;
    EXPECT_EQ(again.value("background", ""), "off") << translator;
  }
}

TEST_F(DubToolsTest, ShortenIsABooleanOrANumber) {
  const fs::path project = demo();
  testing::makeTone(project / "mic.mov", 6.4, 48000, 1, "aac");
  const auto tools = makeRegistry();
  ToolRegistry& registry = *tools;
  // There has to be a saved dub before one of its lines can be edited, so a failed plan stops the
  // test here.
  ASSERT_TRUE(testing::callTool(registry, "dub_plan",
                                at(project, {{"language", "hi"}, {"voice", "indian"}, {"translator", "sarvam"}}),
                                ToolCallContext::person())
                  .ok);
  // No language model here: a call that shortens says so, one that doesn't edits the line.
  struct Case {
    Json shorten;
    bool shortens;
  };
  // true and 1 shorten; 0 doesn't, and neither does the text `true`, since text is not read as a
  // yes. The call without shortening succeeds because it only stores the given words.
  for (const Case& c : {Case{true, true}, Case{1, true}, Case{0, false}, Case{"true", false}}) {
    const ToolResult r =
        testing::callTool(registry, "dub_update_line",
                          at(project, {{"language", "hi"}, {"line", 0}, {"text", "ek"}, {"shorten", c.shorten}}),
                          ToolCallContext::person());
    EXPECT_EQ(r.ok, !c.shortens) << c.shorten << ": " << r.text;
    if (c.shortens) {
      EXPECT_EQ(r.text, DubNoModel().what()) << c.shorten;
    }
  }
}

// The speaker's gender the person picks reaches every Sarvam translation of the
// dub, and none is sent when none is picked.
TEST_F(DubToolsTest, TranslatingTellsSarvamTheSpeakersGenderWhenGiven) {
  const fs::path project = demo();
  testing::makeTone(project / "mic.mov", 6.4, 48000, 1, "aac");
  const auto tools = makeRegistry();
  ToolRegistry& registry = *tools;
  const ToolResult plan = testing::callTool(
      registry, "dub_plan", at(project, {{"language", "hi"}, {"voice", "indian"}, {"translator", "sarvam"}}),
      ToolCallContext::person());
  ASSERT_TRUE(plan.ok) << plan.text;
  struct Case {
    std::optional<std::string> given;
    std::optional<std::string> sent;
  };
  // A word in another case is no gender.
  for (const Case& c :
       {Case{std::nullopt, std::nullopt}, Case{"female", "Female"}, Case{"male", "Male"}, Case{"Male", std::nullopt}}) {
    Json arguments = at(project, {{"language", "hi"}, {"again", true}});
    if (c.given) arguments["gender"] = *c.given;
    const std::size_t before = stand->requestsTo("translate").size();
    const ToolResult r = testing::callTool(registry, "dub_translate", arguments, ToolCallContext::person());
    ASSERT_TRUE(r.ok) << r.text;
    const auto requests = stand->requestsTo("translate");
    ASSERT_GT(requests.size(), before) << c.given.value_or("no gender");
    for (std::size_t i = before; i < requests.size(); ++i)
      EXPECT_EQ(requests[i].json("speaker_gender"), c.sent) << c.given.value_or("no gender");
  }
}

// A dub's lines go to the model songs are written with: Opus whenever an Anthropic
// key is at hand, also while the person's own provider has no key.
TEST_F(DubToolsTest, TheLanguageModelTranslatorIsReadyWheneverAnAnthropicKeyIsAtHand) {
  const fs::path project = demo();
  testing::makeTone(project / "mic.mov", 6.4, 48000, 1, "aac");
  const auto tools = makeRegistry();
  ToolRegistry& registry = *tools;
  // This writes to the same ini file that the tools' own Settings objects read, which is how the
  // choice of OpenAI reaches them. The secret store below uses the object too, so it has to
  // outlive the loop.
  auto saved = services().settings();
  LLMProviderSettings own;
  own.preset = LLMProviderPreset::openai;
  own.modelId = "gpt-x";
  own.save(*saved);
  struct Case {
    const char* what;
    bool anthropicKey, ownKey, plans;
  };
  const Case cases[] = {
      {"an Anthropic key, none for the person's OpenAI", true, false, true},
      {"the person's OpenAI key", false, true, true},
      {"no key at all", false, false, false},
  };
  for (const Case& c : cases) {
    testing::Keyring keyring;
    if (c.anthropicKey) keyring.items[*LLMProviderPreset(LLMProviderPreset::anthropic).apiKeyAccount()] = "sk-ant";
    if (c.ownKey) keyring.items[*LLMProviderPreset(LLMProviderPreset::openai).apiKeyAccount()] = "sk-own";
    SecretStore store{std::make_unique<testing::FakeKeyring>(keyring), *saved};
    // The store is set for the whole process by address and lives only for one round of the loop,
    // so it is taken back right after the call, before it goes out of scope.
    KeychainService::useStore(&store);
    const ToolResult r = testing::callTool(
        registry, "dub_plan", at(project, {{"language", "hi"}, {"voice", "indian"}, {"translator", "language_model"}}),
        ToolCallContext::person());
    KeychainService::useStore(nullptr);
    EXPECT_EQ(r.ok, c.plans) << c.what << ": " << r.text;
    if (!c.plans) {
      EXPECT_EQ(r.text, DubNoModel().what()) << c.what;
    }
  }
}

}  // namespace
}  // namespace brevanto
