// The voiceover page's model: its first state, the voices per engine and the one in
// effect, the estimates and status texts, the readiness order with its texts, the
// make title and script summary, polishing (one at a time, kept edits, missing
// models), making (one at a time, its stages, failures, cancelling, the model held
// until the make ends) and the last voiceover read back from the result history.
#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QSettings>

#include "config/Settings.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "generate/FlowCatalogStore.h"
#include "support/ScratchFolder.h"
#include "support/TaskTesting.h"
#include "support/qt/ViewTesting.h"
#include "voice/SongWriter.h"
#include "voice/VoiceoverModel.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Engine = VoiceoverEngine;

// Waits on the event loop until `done` holds (at most 10 s).
QCoro::Task<> until(std::function<bool()> done) {
  // The condition is tested before the first sleep, so one that already holds returns at once
  // without touching the event loop. Running out of the 2000 rounds of 5 ms raises nothing; the
  // caller just carries on.
  for (int i = 0; i < 2000 && !done(); ++i) co_await QCoro::sleepFor(5ms);
}

// The shared pointer is taken by value, so the coroutine keeps the model alive across its awaits.
// Calls run one after the other, which lets a test tell a retry from a list already held.
QCoro::Task<bool> loading(std::shared_ptr<VoiceoverModel> model, int times) {
  for (int i = 0; i < times; ++i) co_await model->loadElevenLabsVoices();
  co_return true;
}
void load(std::shared_ptr<VoiceoverModel> model, int times = 1) { testing::runTask(loading(std::move(model), times)); }

// Stands in for the application around the model. The environment's callbacks capture this object
// and read its members when they are called, so a test can change the flow, pod or voices after
// the model exists. The fixture must therefore outlive its models; the tests declare it first.
struct Fixture {
  Fixture() {
    testing::ensureOffscreenApplication();
    // Settings go to an ini file in the scratch folder, so results and voice ids stored by one
    // test reach neither another test nor the user's own settings.
    settings = std::make_unique<Settings>(std::make_unique<QSettings>(
        QString::fromStdString((folder.path() / "settings.ini").string()), QSettings::IniFormat));
  }

  VoiceoverModel::Environment environment() {
    VoiceoverModel::Environment e;
    e.openFlow = [this] { return flow; };
    e.pod = [this] { return pod; };
    e.secureCloud = [this] { return secure; };
    e.job = [this] { return job; };
    e.cancelJob = [this](std::chrono::milliseconds allowance) { cancels.push_back(allowance); };
    e.elevenLabsVoices = [this]() -> QCoro::Task<std::vector<std::pair<std::string, std::string>>> {
      // Counted before the failure check, so failed fetches count too and a retry shows up as a
      // second one.
      ++fetches;
      if (failFetch) throw Error("offline");
      co_return account;
    };
    // A maker that the test steers: it records the request and reports one stage before its first
    // wait, then holds until `release` is set or a stop is requested. This makes the middle of a
    // make observable without timing guesses.
    e.make = [this](VoiceoverRequest request, std::function<void(const std::string&)> stage,
                    std::stop_token stop) -> QCoro::Task<VoiceoverResult> {
      requests.push_back(request);
      stage("Line 1 of 1");
      co_await until([&] { return release || stop.stop_requested(); });
      // A stop is looked at before `failure`, so a cancelled make ends as cancelled even when a
      // failure text is also set.
      if (stop.stop_requested()) throw VoiceoverError::cancelled();
      if (failure) throw Error(*failure);
      co_return made(request);
    };
    e.settings = settings.get();
    // A fixed clock keeps whatever the model derives from the time the same on every run.
    e.now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000)); };
    return e;
  }
  // The tests show the order of the keys: the GPU for the open engine, then ElevenLabs, then
  // Sarvam. `{false, true, false}` is thus a person with only an ElevenLabs key.
  std::shared_ptr<VoiceoverModel> model(VoiceoverKeys keys = {}) {
    auto m = VoiceoverModel::create(environment(), project, keys);
    // Replaces the computer's real voice list, which differs between machines. The list is read on
    // each call, so later changes to `macList` take effect, and languages other than en-US get no
    // voices.
    m->macVoices = [this](const VoiceLanguage& l) { return l.code == "en-US" ? macList : std::vector<VoiceChoice>{}; };
    return m;
  }
  // A voiceover folder with its result file, as the maker leaves one.
  VoiceoverResult made(const VoiceoverRequest& request) {
    // The counter gives each result its own folder, v1, v2 and so on, so a later make can't
    // overwrite the files an earlier history entry points to.
    const fs::path dir = folder.path() / "Voiceovers" / ("v" + std::to_string(++madeCount));
    fs::create_directories(dir);
    VoiceoverResult r;
    r.audio = dir / "voiceover.m4a";
    r.timingFile = dir / "voiceover.json";
    r.captions = dir / "voiceover.srt";
    r.engine = request.engine;
    r.language = request.language.code;
    r.script = request.script;
    r.timing.totalMs = 1200;
    r.timing.lines = {{0, "Hello.", 300, 900}};
    // The audio is only a placeholder text, as these tests compare paths and never play it. The
    // captions get a path but no file.
    writeFileAtomically(r.audio, "m4a");
    // Written last, once the fields of `r` are set, because this JSON is what a later read
    // rebuilds the result from; the tests then compare the two for equality.
    writeFileAtomically(r.timingFile, r.toJson().dump());
    return r;
  }

  testing::ScratchFolder folder;
  // Declared after `folder`, so it is destroyed before it and the settings object is gone before
  // the folder that holds its ini file.
  std::unique_ptr<Settings> settings;
  std::optional<fs::path> project;
  std::optional<ComfyFlow> flow;
  std::optional<PodManager::Record> pod;
  bool secure = true;
  std::optional<FlowRunner::Job> job;
  std::vector<std::chrono::milliseconds> cancels;
  std::vector<std::pair<std::string, std::string>> account;
  bool failFetch = false;
  int fetches = 0;
  // The last field marks the person's own voice. The default voice is not one, so it can be picked
  // automatically.
  std::vector<VoiceChoice> macList = {{"en-us", "English (America)", "Standard", false}};
  std::vector<VoiceoverRequest> requests;
  // Stays set once a test sets it. A test that wants to look at a later make while it runs must
  // first put it back to false.
  bool release = false;
  std::optional<std::string> failure;
  int madeCount = 0;
};

// A flow with two voices where only Narrator has an expansion. Its `voice_sample` text becomes
// that voice's description, while Bright shows that a voice without one gets an empty description.
ComfyFlow voiceFlow() {
  ComfyFlow f;
  ComfyFlow::Input voice;
  voice.key = "voice";
  voice.options = std::vector<std::string>{"Narrator", "Bright"};
  voice.expands = std::map<std::string, RunValues>{{"Narrator", {{"voice_sample", Json("A calm narrator")}}}};
  f.inputs.push_back(voice);
  return f;
}

TEST(VoiceoverModel, StartsFromTheInitialChoicesWithTheEngineTheKeysSuggest) {
  Fixture f;
  auto none = f.model();
  EXPECT_EQ(none->engine(), Engine::mac);
  EXPECT_EQ(none->script(), "");
  EXPECT_EQ(none->language(), (VoiceLanguage{"English", "en-US"}));
  EXPECT_TRUE(none->voices().empty());
  EXPECT_EQ(none->style(), "warm, confident");
  EXPECT_EQ(none->pace(), VoiceScript::Pace::natural);
  EXPECT_FALSE(none->useMyVoice());
  EXPECT_FALSE(none->myVoice());
  EXPECT_FALSE(none->consent());
  EXPECT_EQ(none->seed(), 7);
  EXPECT_EQ(none->polishState(), VoiceoverModel::Polish::idle());
  EXPECT_FALSE(none->polishNote() || none->stage() || none->error() || none->note() || none->result());
  EXPECT_FALSE(none->isMaking());
  // The GPU key alone moves the suggestion to the open engine. The next line has the other two
  // keys and still gets the Mac, so an ElevenLabs key alone is no reason to suggest its paid
  // engine.
  EXPECT_EQ(f.model({true, false, false})->engine(), Engine::open);
  EXPECT_EQ(f.model({false, true, true})->engine(), Engine::mac) << "Sarvam is not suggested for English";
}

// Uses three fixtures because a loaded account list stays with its model: one where the clone is
// missing from the account, one where the account has it, and one whose fetch fails.
TEST(VoiceoverModel, OffersEachEnginesVoicesAndTheOneInEffect) {
  Fixture f;
  f.flow = voiceFlow();
  f.settings->set(VoiceoverModel::kMyVoiceIDKey, "abc");
  f.account = {{"v1", "Rachel"}, {"v2", "Adam"}};
  auto m = f.model({false, true, false});

  EXPECT_EQ(m->voices(Engine::open), (std::vector<VoiceChoice>{{"Narrator", "Narrator", "A calm narrator", false},
                                                               {"Bright", "Bright", "", false}}));
  EXPECT_EQ(m->voices(Engine::sarvam), VoiceChoice::sarvamVoices());
  EXPECT_EQ(m->voices(Engine::mac), f.macList);
  // Before the account's voices come, only the clone is offered.
  EXPECT_EQ(m->voices(Engine::elevenLabs),
            (std::vector<VoiceChoice>{{"abc", "My voice", "Your ElevenLabs clone", true}}));
  load(m);
  EXPECT_EQ(m->voices(Engine::elevenLabs), (std::vector<VoiceChoice>{{"abc", "My voice", "Your ElevenLabs clone", true},
                                                                     {"v1", "Rachel", "ElevenLabs voice", false},
                                                                     {"v2", "Adam", "ElevenLabs voice", false}}));
  load(m);
  EXPECT_EQ(f.fetches, 1) << "a loaded list is not fetched again";

  // The account holding the clone marks it and adds nothing.
  Fixture g;
  g.settings->set(VoiceoverModel::kMyVoiceIDKey, "abc");
  g.account = {{"v1", "Rachel"}, {"abc", "Me"}};
  auto own = g.model({false, true, false});
  load(own);
  // The clone keeps its place and its name in the account's list; only the own-voice mark changes.
  // Compare the first fixture, where an extra entry named My voice is put in front.
  EXPECT_EQ(own->voices(Engine::elevenLabs), (std::vector<VoiceChoice>{{"v1", "Rachel", "ElevenLabs voice", false},
                                                                       {"abc", "Me", "ElevenLabs voice", true}}));

  // The voice in effect: the stored choice while offered, else the default pick.
  m->setEngine(Engine::sarvam);
  EXPECT_EQ(m->chosenVoice(Engine::sarvam), "shubh");
  // `choose` stores the voice for the engine currently set, which is why `setEngine` comes before
  // each choice.
  m->choose("ritu");
  EXPECT_EQ(m->chosenVoice(Engine::sarvam), "ritu");
  m->setEngine(Engine::open);
  m->choose("Retired voice");
  EXPECT_EQ(m->chosenVoice(Engine::open), "Narrator") << "a stale choice falls back";
  EXPECT_EQ(m->voices().at(Engine::open), "Retired voice") << "and stays stored";
  f.macList = {{"personal", "My Personal Voice", "", true}};
  // An empty string means voices exist but none was picked, while `nullopt` further down means
  // there is nothing to pick from. The readiness rule treats the two differently.
  EXPECT_EQ(m->chosenVoice(Engine::mac), "") << "the person's own voice is never picked for them";
  // The default pick skips the own voice although it is first in the list and takes the next one.
  f.macList = {{"personal", "Mine", "", true}, {"en-gb", "British", "", false}};
  EXPECT_EQ(m->chosenVoice(Engine::mac), "en-gb");
  f.macList.clear();
  EXPECT_EQ(m->chosenVoice(Engine::mac), std::nullopt);
  f.flow.reset();
  EXPECT_EQ(m->chosenVoice(Engine::open), std::nullopt) << "no flow, no voices";

  // A failed fetch changes nothing; the next call tries again.
  Fixture h;
  h.failFetch = true;
  auto offline = h.model({false, true, false});
  load(offline, 2);
  EXPECT_EQ(h.fetches, 2);
  EXPECT_TRUE(offline->elevenLabsVoices().empty());
  // Without a key nothing is fetched.
  auto keyless = h.model();
  // This model shares the fixture `h`, so the count staying at 2 shows that the call ended before
  // reaching the fetch.
  load(keyless);
  EXPECT_EQ(h.fetches, 2);
}

TEST(VoiceoverModel, EstimatesAndStatusTextsPerEngine) {
  Fixture f;
  auto m = f.model();
  struct Row {
    Engine engine;
    std::string price, time;
  };
  // An empty script is priced as a typical one-line sample.
  for (const Row& r : {Row{Engine::mac, "Free", "instant"}, Row{Engine::elevenLabs, "~$0.04", "~5 s"},
                       Row{Engine::sarvam, "~\u20B92", "~5 s"}, Row{Engine::open, "~$0.09", "~9 min"}}) {
    SCOPED_TRACE(std::string(rawValue(r.engine)));
    EXPECT_EQ(m->estimate(r.engine).priceLabel(), r.price);
    EXPECT_EQ(m->estimate(r.engine).timeLabel(), r.time);
  }
  // The terms add up to 9.24 + 6 + 120 + 390 = 525.24 s, or about 8.75 minutes, which the label
  // above rounds to ~9 min.
  EXPECT_NEAR(m->estimate(Engine::open).seconds, 30.8 * 0.3 + 6 + 120 + 390, 1e-6);
  f.secure = false;
  // The time is unchanged and only the hourly rate differs: 525.24 s at 0.44 an hour comes to
  // about 0.064. The setting is read on each estimate, so the existing model sees the change.
  EXPECT_NEAR(m->estimate(Engine::open).amount, 525.24 / 3600 * 0.44, 1e-9);
  PodManager::Record running;
  running.ratePerHour = 1.2;
  // The pod has to list `voiceover` as loaded for the 120 + 390 s to drop out, leaving 15.24 s.
  // Its own rate of 1.2 then replaces the 0.44, giving about 0.005.
  running.loaded = {"voiceover"};
  f.pod = running;
  EXPECT_NEAR(m->estimate(Engine::open).seconds, 30.8 * 0.3 + 6, 1e-6) << "a loaded pod adds no start-up";
  EXPECT_NEAR(m->estimate(Engine::open).amount, (30.8 * 0.3 + 6) / 3600 * 1.2, 1e-9);

  // The status is the short text and the problem the full sentence for the same obstacle, so in
  // each row both are set or both are empty. An unsupported language wins over a missing key, as
  // the keyless Tamil row shows.
  struct Status {
    VoiceoverKeys keys;
    std::string language;
    Engine engine;
    std::optional<std::string> status, problem;
  };
  for (const Status& s : std::vector<Status>{
           {{}, "en-US", Engine::mac, std::nullopt, std::nullopt},
           {{}, "en-US", Engine::open, "Needs your GPU", "Connect your GPU"},
           {{}, "en-US", Engine::elevenLabs, "Needs your key", "Add your ElevenLabs key"},
           {{}, "hi-IN", Engine::sarvam, "Needs your key", "Add your Sarvam key"},
           {{true, true, true}, "en-US", Engine::open, std::nullopt, std::nullopt},
           {{true, true, true}, "ta-IN", Engine::open, "No Tamil", "Doesn't speak Tamil"},
           {{}, "ta-IN", Engine::open, "No Tamil", "Doesn't speak Tamil"},
           {{}, "en-US", Engine::sarvam, "No English", "Doesn't speak English"},
       }) {
    SCOPED_TRACE(std::string(rawValue(s.engine)) + " " + s.language);
    // The fixture still has its running pod but no flow. The keyless open row therefore shows that
    // a pod doesn't replace the key, and the row with all keys that missing voices are not an
    // engine problem.
    auto k = f.model(s.keys);
    k->setLanguage(VoiceLanguage::find(s.language));
    EXPECT_EQ(k->engineStatus(s.engine), s.status);
    EXPECT_EQ(k->engineProblem(s.engine), s.problem);
  }
}

// The order is script, language, key, voice, recording, consent. Several cases carry a second,
// later obstacle on purpose, so swapping two checks in the model changes the text and fails the
// case.
TEST(VoiceoverModel, TheReadinessRuleAnswersInItsOrder) {
  struct Case {
    const char* name;
    std::function<void(VoiceoverModel&, Fixture&)> set;
    VoiceoverKeys keys;
    std::optional<std::string> blocker;
  };
  const std::vector<Case> cases = {
      {"empty script before a missing key", [](auto& m, auto&) { m.setEngine(Engine::open); }, {}, "Add a script"},
      {"a blank script has no lines", [](auto& m, auto&) { m.setScript("  \n\n"); }, {}, "Add a script"},
      {"the language before any key",
       [](auto& m, auto&) {
         m.setScript("Hello.");
         m.setEngine(Engine::open);
         m.setLanguage(VoiceLanguage::find("ta-IN"));
       },
       {},
       "Doesn't speak Tamil"},
      {"the key", [](auto& m, auto&) { m.setScript("Hello."), m.setEngine(Engine::open); }, {}, "Connect your GPU"},
      {"ElevenLabs without voices",
       [](auto& m, auto&) { m.setScript("Hello."), m.setEngine(Engine::elevenLabs); },
       {false, true, false},
       "Clone your voice first"},
      {"no voice on this computer",
       [](auto& m, auto& f) { m.setScript("Hello."), f.macList.clear(); },
       {},
       "Pick a voice"},
      {"own voice without a recording, consent or not",
       [](auto& m, auto&) {
         m.setScript("Hello.");
         m.setEngine(Engine::open);
         m.setUseMyVoice(true);
         // Consent is given here so that the recording is the only thing left to ask for.
         m.setConsent(true);
       },
       {true, false, false},
       "Add your recording"},
      {"own voice without consent",
       [](auto& m, auto&) {
         m.setScript("Hello.");
         m.setEngine(Engine::open);
         m.setUseMyVoice(true);
         // No file is created at this path; the case only needs a recording to be set so that the
         // consent check is reached.
         m.setMyVoice(fs::path("/tmp/me.wav"));
       },
       {true, false, false},
       "Confirm it's your voice"},
      {"ready", [](auto& m, auto&) { m.setScript("Hello."); }, {}, std::nullopt},
      {"only the person's own voice on this computer",
       [](auto& m, auto& f) {
         m.setScript("Hello.");
         // The chosen voice is empty here, yet the make is allowed, because the list has a voice
         // in it. An empty list, as in the earlier case, blocks with "Pick a voice".
         f.macList = {{"personal", "Mine", "", true}};
       },
       {},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture for each case, since the cases change the voice list as well as the model.
    Fixture g;
    // Gives the open engine voices, so its cases get past the voice check to the recording and the
    // consent.
    g.flow = voiceFlow();
    auto m = g.model(c.keys);
    c.set(*m, g);
    EXPECT_EQ(m->blocker(), c.blocker);
  }
}

TEST(VoiceoverModel, MakeTitleAndScriptSummary) {
  Fixture f;
  auto m = f.model({false, true, false});
  // With the Mac engine the title has no price part at all; the last check of this test shows the
  // price appended for a paid engine.
  EXPECT_EQ(m->makeTitle(), "Make voiceover") << "free, though the estimate reads Free elsewhere";
  EXPECT_EQ(m->scriptSummary(), std::nullopt);
  m->setScript("One line only.");
  // Only the start is compared, as the rest holds the estimated seconds.
  EXPECT_EQ(m->scriptSummary()->substr(0, 6), "1 line");
  m->setScript("First line here.\nSecond line here.\nThird one.");
  const auto lines = VoiceScript::lines(m->script());
  // The expected seconds come from the same estimator at the natural pace, rounded to the nearest
  // whole, so retuning the estimator doesn't break this test.
  EXPECT_EQ(m->scriptSummary(),
            "3 lines \u00B7 \u2248 " +
                std::to_string(std::lround(VoiceScript::estimatedSeconds(lines, VoiceScript::Pace::natural))) + " s");
  m->setEngine(Engine::elevenLabs);
  EXPECT_EQ(m->makeTitle(), "Make voiceover \u00B7 " + m->estimate(Engine::elevenLabs).priceLabel());
}

// The switch depends on both the engine and the keys: open gives way to Sarvam with its key and to
// the Mac without any. The last case stays on the Mac despite two keys, so an engine that can
// speak the language is left alone.
TEST(VoiceoverModel, ALanguageTheEngineCantSpeakSwitchesToTheSuggestedOne) {
  struct Case {
    Engine from;
    VoiceoverKeys keys;
    Engine to;
  };
  for (const Case& c : {Case{Engine::open, {false, false, true}, Engine::sarvam}, Case{Engine::open, {}, Engine::mac},
                        Case{Engine::mac, {true, false, true}, Engine::mac}}) {
    SCOPED_TRACE(std::string(rawValue(c.from)) + " to " + std::string(rawValue(c.to)));
    Fixture f;
    auto m = f.model(c.keys);
    m->setEngine(c.from);
    m->setLanguage(VoiceLanguage::find("te-IN"));
    // Setting the language doesn't change the engine by itself; this separate call does, and it
    // must come after the language is set.
    m->languageChanged();
    EXPECT_EQ(m->engine(), c.to);
  }
}

TEST(VoiceoverModel, PolishesOneAtATimeAndNeverOverwritesAnEdit) {
  Fixture f;
  auto m = f.model();
  int calls = 0;
  bool answer = false;
  std::optional<std::string> lastChange;
  ScriptPolisher::Polished reply{"Polished line.", "Made it shorter."};
  std::optional<SongWriter::WriterError> writerFailure;
  // The polisher counts the call and records the change before it waits, so the test can check
  // both as soon as `polish` returns. `answer` decides when it finishes and `writerFailure`
  // whether it throws.
  m->polisher = [&](std::string, std::string language, std::string,
                    std::optional<std::string> change) -> QCoro::Task<ScriptPolisher::Polished> {
    ++calls;
    lastChange = change;
    EXPECT_EQ(language, "English");
    co_await until([&] { return answer; });
    if (writerFailure) throw *writerFailure;
    co_return ScriptPolisher::Polished(reply);  // a copy: the test changes `reply` later
  };
  m->polish();
  EXPECT_EQ(calls, 0) << "an empty script is not polished";
  m->setScript("   ");
  m->polish();
  EXPECT_EQ(m->polishState(), VoiceoverModel::Polish::idle());

  m->setScript("rough brief");
  m->polish();
  m->polish();
  EXPECT_EQ(calls, 1) << "a second polish while one writes is ignored";
  // Still writing because `answer` is false; the reply can arrive only once the test sets it and
  // runs the event loop.
  EXPECT_EQ(m->polishState(), VoiceoverModel::Polish::writing());
  answer = true;
  EXPECT_TRUE(QTest::qWaitFor([&] { return m->polishState() == VoiceoverModel::Polish::idle(); }, 5000));
  EXPECT_EQ(m->script(), "Polished line.");
  EXPECT_EQ(m->polishNote(), "Made it shorter.");

  // Typing meanwhile keeps the typed text.
  answer = false;
  m->polish(std::string("warmer"));
  EXPECT_EQ(lastChange, "warmer");
  // The note of the previous polish is cleared when a new one starts, not when it ends.
  EXPECT_EQ(m->polishNote(), std::nullopt);
  m->setScript("My own edit.");
  answer = true;
  EXPECT_TRUE(QTest::qWaitFor([&] { return m->polishState() == VoiceoverModel::Polish::idle(); }, 5000));
  EXPECT_EQ(m->script(), "My own edit.");
  // The reply is dropped, but the state returns to idle rather than failed, and this note tells
  // the person why their text didn't change.
  EXPECT_EQ(m->polishNote(), VoiceoverModel::kChangedWhilePolishing);

  reply.note = "";
  m->polish();
  // `answer` is still true from before, so the polisher never sleeps and the new script is there
  // when `polish` returns, ahead of any wait.
  EXPECT_EQ(m->script(), "Polished line.");
  EXPECT_TRUE(QTest::qWaitFor([&] { return m->polishState() == VoiceoverModel::Polish::idle(); }, 5000));
  EXPECT_EQ(m->polishNote(), std::nullopt) << "an empty note is none";

  // A missing model gets its own state, needsKey, while other writer errors, such as the bad
  // answer below, end as failed with a message.
  writerFailure = SongWriter::WriterError::noModel();
  const int before = calls;
  m->polish();
  EXPECT_EQ(calls, before + 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return m->polishState() == VoiceoverModel::Polish::needsKey(); }, 5000))
      << int(m->polishState().kind) << m->polishState().message;
  writerFailure = SongWriter::WriterError::badAnswer("empty script");
  m->setScript("again");
  m->polish();
  EXPECT_TRUE(QTest::qWaitFor([&] { return m->polishState().kind == VoiceoverModel::Polish::Kind::failed; }, 5000));
  EXPECT_EQ(m->polishState().message, "The lyrics came back unreadable: empty script.");
  EXPECT_EQ(m->script(), "again") << "a failed polish leaves the script";
  EXPECT_EQ(m->polishNote(), std::nullopt);

  // An answer for a model that is gone is dropped.
  writerFailure.reset();
  // Holds the reply back so that the polish is still waiting when its model is released.
  answer = false;
  m->polish();
  std::weak_ptr<VoiceoverModel> weak = m;
  m.reset();
  EXPECT_TRUE(weak.expired()) << "a polish does not hold its model";
  answer = true;
  // 50 ms covers several of the polisher's 5 ms polls, so the late reply arrives while the locals
  // it refers to still exist.
  QTest::qWait(50);
}

// Runs three makes on one model, a success, a failure and a cancel, so each also checks that
// nothing of the one before is left over.
TEST(VoiceoverModel, MakesOneVoiceoverAtATimeAndFilesIt) {
  Fixture f;
  auto m = f.model();
  m->make();
  EXPECT_TRUE(f.requests.empty()) << "blocked: no script";
  m->setScript("Hello there.\nSecond line.");
  m->setEngine(Engine::mac);
  m->setSeed(42);
  m->make();
  m->make();
  // The request is recorded before `make` first waits, so no event loop is needed to count it.
  ASSERT_EQ(f.requests.size(), 1u) << "a second make while one runs is ignored";
  EXPECT_TRUE(m->isMaking());
  EXPECT_EQ(m->stage(), "Line 1 of 1") << "the maker's stage after Preparing";
  // A reference into the vector, valid only until the next request is pushed. It is used up before
  // the later makes below.
  const VoiceoverRequest& asked = f.requests[0];
  EXPECT_EQ(asked.engine, Engine::mac);
  // No voice was chosen, so the request carries the default pick, the first Mac voice that isn't
  // the person's own.
  EXPECT_EQ(asked.voice, "en-us");
  EXPECT_EQ(asked.style, "warm, confident");
  EXPECT_EQ(asked.seed, 42);
  EXPECT_FALSE(asked.myVoice);
  f.release = true;
  EXPECT_TRUE(QTest::qWaitFor([&] { return !m->isMaking(); }, 5000));
  ASSERT_TRUE(m->result());
  EXPECT_EQ(m->result()->script, "Hello there.\nSecond line.");
  EXPECT_FALSE(m->stage() || m->error());
  // Filed without a project because the fixture has none. The last result reads just these
  // entries, which is why it finds this one.
  const auto history = FlowResultHistory{*f.settings}.entries("voiceover", std::nullopt);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].path, m->result()->audio.string());
  EXPECT_EQ(VoiceoverModel::lastResult(*f.settings), m->result());
  EXPECT_EQ(f.model()->result(), m->result()) << "a new model shows the last voiceover";

  // A failure shows its text; the next make clears it.
  f.release = false;
  f.failure = "Line 2 came back without sound.";
  m->setNote("Added at the playhead.");
  m->make();
  EXPECT_EQ(m->note(), std::nullopt);
  f.release = true;
  EXPECT_TRUE(QTest::qWaitFor([&] { return !m->isMaking(); }, 5000));
  EXPECT_EQ(m->error(), "Line 2 came back without sound.");
  EXPECT_FALSE(m->stage());
  f.failure.reset();
  f.release = false;
  m->make();
  EXPECT_EQ(m->error(), std::nullopt);
  EXPECT_EQ(m->stage(), "Line 1 of 1");

  // Cancelling ends it without a text; the task stays until the maker stops.
  m->cancel();
  // The maker notices the stop at its next poll, up to about 5 ms later, so the make still counts
  // as running here.
  EXPECT_TRUE(m->isMaking());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !m->isMaking(); }, 5000));
  EXPECT_EQ(m->error(), std::nullopt);
  EXPECT_FALSE(m->stage());
  EXPECT_TRUE(f.cancels.empty()) << "only the open engine asks the GPU to stop";
  m->setEngine(Engine::open);
  m->cancel();
  // The GPU job is told to stop with an allowance of 15 s. The call depends on the engine selected
  // now, not on a running make.
  EXPECT_EQ(f.cancels, std::vector<std::chrono::milliseconds>{15s}) << "even with nothing being made";
}

// The opposite of a polish, which lets its model go: a make's result still has to be filed after
// the page has closed.
TEST(VoiceoverModel, ARunningMakeHoldsItsModelUntilItEnds) {
  Fixture f;
  // Set before the model is created, since the project is handed over at creation.
  f.project = f.folder.path() / "Talk.brevn";
  auto m = f.model();
  m->setScript("Hello.");
  m->make();
  std::weak_ptr<VoiceoverModel> weak = m;
  m.reset();  // the page and its sheet are gone
  EXPECT_FALSE(weak.expired()) << "the make keeps its model";
  f.release = true;
  EXPECT_TRUE(QTest::qWaitFor([&] { return weak.expired(); }, 5000));
  EXPECT_EQ(FlowResultHistory{*f.settings}.entries("voiceover", f.project).size(), 1u)
      << "the finished voiceover is filed under its project";
  EXPECT_EQ(VoiceoverModel::lastResult(*f.settings), std::nullopt) << "which the last result does not read";
}

// The newest entry has audio but no result file beside it, so it can't be read. The answer is then
// none, rather than a step back to the older, readable entry.
TEST(VoiceoverModel, OnlyTheNewestHistoryEntryIsReadBack) {
  Fixture f;
  const auto older = f.made(VoiceoverRequest{});
  const fs::path bare = f.folder.path() / "bare";
  fs::create_directories(bare);
  writeFileAtomically(bare / "voiceover.m4a", "m4a");
  FlowResultHistory history{*f.settings};
  history.add({older.audio}, "voiceover", std::nullopt, std::chrono::system_clock::now());
  // Checked before the second entry is added, to show that the older voiceover can be read and
  // that the later none comes from the newer entry.
  EXPECT_EQ(VoiceoverModel::lastResult(*f.settings), older);
  history.add({bare / "voiceover.m4a"}, "voiceover", std::nullopt, std::chrono::system_clock::now());
  EXPECT_EQ(VoiceoverModel::lastResult(*f.settings), std::nullopt);
}

}  // namespace
}  // namespace brevanto
