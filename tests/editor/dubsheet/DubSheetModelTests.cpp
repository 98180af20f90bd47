// The Dub sheet's model against a registry of fake dub tools that note every call:
// its defaults by the keys and language model at hand, a saved dub's choices
// winning, the plan's arguments, consent before a clone, the order of the steps,
// busy texts, errors word for word, and a step that ends after the sheet closed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QTest>

#include "assistant/ToolRegistry.h"
#include "dubbing/DubError.h"
#include "editor/dubsheet/DubSheetModel.h"
#include "editor/dubsheet/DubSheetTesting.h"
#include "support/ScratchTest.h"
#include "support/qt/ViewTesting.h"
#include "voice/service/VoiceService.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// The creation time is a parameter because it decides which of several saved dubs is the newest.
// The single line has no translation, so a dub made here doesn't count as started.
DubScript savedDub(std::string target, std::chrono::seconds created,
                   DubVoice voice = {DubVoiceKind::myVoice, "", "Your voice", "eleven_v4"}) {
  DubScript s;
  s.sourceLanguage = "en-US";
  s.targetLanguage = std::move(target);
  s.voice = std::move(voice);
  s.translator = DubTranslator::sarvam;
  s.keepAsIs = {"Brevanto", "Shorts"};
  s.background = DubBackground::quieter;
  s.createdAt = std::chrono::system_clock::time_point(created);
  DubLine line;
  line.id = 0;
  line.sourceStartMs = 1000;
  line.sourceEndMs = 3000;
  line.original = "Hello there.";
  s.lines = {line};
  return s;
}

// The tests drive the model without a window. Settings, keys and the language model flag are read
// through the fixture while a model lives, so a test can change them midway; the locale is copied
// in make() and has to be set before it.
class DubSheetModelTest : public testing::ScratchTest {
 protected:
  void SetUp() override {
    testing::ensureOffscreenApplication();
    bundle = dir / "Talk.brevn";
    fs::create_directories(bundle);
    registry = testing::dubToolStandIns(
        [this](std::string name, Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
          calls.emplace_back(name, arguments);
          callers.push_back(call.caller);
          // Taken while the tool runs, this is the text a person would see during the step.
          // Without a model set it notes an empty string, the same as for a step that shows no
          // busy text.
          seenWorking.push_back(model ? model->working().value_or("") : "");
          while (hold) co_await QCoro::sleepFor(std::chrono::milliseconds(2));
          if (failing.contains(name)) throw ToolError(failing[name]);
          // Storing an id is what makes needsClone() turn false, so the steps after the clone can
          // go ahead.
          if (name == "clone_my_voice") settings[std::string(voice_settings::myVoiceID)] = "clone-1";
          // The saved dub takes only the language from the arguments; its voice, kept terms and
          // background are savedDub's own. A test should check the choices sent in calls, not in
          // the script read back.
          if (name == "dub_plan") savedDub(arguments.value("language", ""), std::chrono::seconds(5)).save(bundle);
          co_return Json{{"ok", true}};
        });
  }

  std::unique_ptr<DubSheetModel> make() {
    DubSheetModel::Environment e = testing::dubSheetEnvironment(bundle, registry.get(), settings, keys);
    e.transcriptLocale = locale;
    e.hasLanguageModel = [this] { return languageModel; };
    // The first two numbers are credits used and the limit, so 9,900 are left here. The counter
    // shows whether the model asks again when it already knows.
    e.credit = [this]() -> QCoro::Task<ElevenLabs::Credit> {
      ++creditAsks;
      co_return ElevenLabs::Credit{100, 10000, std::nullopt, "creator"};
    };
    e.voices = [this]() -> QCoro::Task<std::vector<ElevenLabs::Voice>> {
      ++voiceAsks;
      co_return accountVoices;
    };
    return std::make_unique<DubSheetModel>(std::move(e));
  }

  // Runs the event loop until the task is over, for at most ten seconds. It returns nothing
  // because ASSERT_TRUE needs that, and a failure there leaves only this helper, not the calling
  // test.
  void finish(QCoro::Task<> task) {
    bool done = false;
    // The lambda captures nothing and takes the task and the flag as parameters. The coroutine
    // keeps its parameters for as long as it is suspended, while captures would go with the
    // temporary lambda at the end of this statement.
    [](QCoro::Task<> t, bool& d) -> QCoro::Task<> {
      co_await std::move(t);
      d = true;
    }(std::move(task), done);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
  }
  std::vector<std::string> names() const {
    std::vector<std::string> n;
    for (const auto& [name, arguments] : calls) n.push_back(name);
    return n;
  }

  fs::path bundle;
  std::optional<std::string> locale = "en-US";
  std::set<std::string> keys;
  bool languageModel = false;
  std::map<std::string, QVariant> settings;
  std::vector<ElevenLabs::Voice> accountVoices;
  std::unique_ptr<ToolRegistry> registry;
  DubSheetModel* model = nullptr;
  std::vector<std::pair<std::string, Json>> calls;
  std::vector<std::string> callers, seenWorking;
  std::map<std::string, std::string> failing;
  // While true, a called tool keeps sleeping in steps of two milliseconds, which lets a test look
  // at a step halfway.
  bool hold = false;
  int creditAsks = 0, voiceAsks = 0;
};

const std::string kEleven = keyName(VoiceServiceID::elevenLabs), kSarvam = keyName(VoiceServiceID::sarvam);

TEST_F(DubSheetModelTest, DefaultsFollowTheKeysTheModelAndTheLanguage) {
  struct Case {
    std::string name;
    std::set<std::string> keys;
    bool languageModel;
    std::optional<std::string> locale;
    std::string language;
    DubTranslator translator;
    DubVoiceKind voice;
    std::vector<std::string> notes;
  };
  const std::string automatic =
      "ElevenLabs Automatic: one upload, the dub comes back whole; there's no line-by-line review.";
  const std::string sarvamNote =
      "Sarvam Translate: made for Indian languages, and you can read and fix every line before any speech is paid for.";
  const std::string modelNote =
      "Your language model translates (Sarvam covers only English and Indian languages); every line is yours to "
      "review.";
  const std::string bulbul = "A Sarvam Bulbul voice: a natural Indian accent, and about a third of ElevenLabs' price.";
  // The translator's note comes first and the voice's second. Into French there is no voice note,
  // because no voice is suggested anew. Hindi into Hindi falls back to Automatic although the
  // Sarvam key is there.
  const std::vector<Case> cases = {
      {"nothing set up", {}, false, std::nullopt, "te", DubTranslator::automatic, DubVoiceKind::myVoice, {automatic}},
      {"ElevenLabs into Telugu",
       {kEleven},
       false,
       "en-US",
       "te",
       DubTranslator::automatic,
       DubVoiceKind::myVoice,
       {automatic, "Your own voice, cloned on ElevenLabs, speaking Telugu through Eleven v4."}},
      {"Sarvam alone into Hindi",
       {kSarvam},
       false,
       "en-US",
       "hi",
       DubTranslator::sarvam,
       DubVoiceKind::indian,
       {sarvamNote, bulbul}},
      // Bulbul doesn't speak French: the voice stays as suggested for Telugu when the sheet opened.
      {"Sarvam and a model into French",
       {kSarvam},
       true,
       "en-US",
       "fr",
       DubTranslator::languageModel,
       DubVoiceKind::indian,
       {modelNote}},
      {"Sarvam into French, no model",
       {kSarvam},
       false,
       "en",
       "fr",
       DubTranslator::automatic,
       DubVoiceKind::indian,
       {automatic}},
      {"Hindi into Hindi",
       {kSarvam},
       false,
       "hi-IN",
       "hi",
       DubTranslator::automatic,
       DubVoiceKind::indian,
       {automatic, bulbul}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // These have to be in place before make(), because the model already makes its first
    // suggestions when it is created.
    keys = c.keys;
    languageModel = c.languageModel;
    locale = c.locale;
    auto m = make();
    m->chooseLanguage(c.language);
    EXPECT_EQ(m->language(), c.language);
    EXPECT_EQ(m->translator(), c.translator);
    EXPECT_EQ(m->voiceKind(), c.voice);
    // The speaker is filled in even where the voice is the person's own, so switching to an Indian
    // voice starts with one picked.
    EXPECT_EQ(m->speaker(), "shubh");
    EXPECT_EQ(m->notes(), c.notes);
    EXPECT_FALSE(m->script());
    // The list isn't cleared between cases, so this covers the cases before it as well.
    EXPECT_TRUE(calls.empty()) << "suggesting sends nothing";
  }
}

TEST_F(DubSheetModelTest, OpensOnTheNewestSavedDubAndTakesItsChoices) {
  savedDub("hi-IN", std::chrono::seconds(100)).save(bundle);
  // Its creation time of 200 seconds against 100 makes this the newest dub, the one the model
  // opens on.
  savedDub("od-IN", std::chrono::seconds(200), {DubVoiceKind::indian, "kavya", "Kavya", "bulbul:v3"}).save(bundle);
  keys = {kSarvam};
  auto m = make();
  // The dub stores the language as "od-IN" while the model speaks of it as "or". The script keeps
  // its own spelling, as checked below.
  EXPECT_EQ(m->language(), "or");
  EXPECT_EQ(m->voiceKind(), DubVoiceKind::indian);
  EXPECT_EQ(m->speaker(), "kavya");
  EXPECT_EQ(m->keep(), "Brevanto, Shorts");
  EXPECT_EQ(m->background(), DubBackground::quieter);
  EXPECT_TRUE(m->notes().empty()) << "an adopted dub brings no suggestions";
  ASSERT_TRUE(m->script());
  EXPECT_EQ(m->script()->targetLanguage, "od-IN");
  // The key joins the choices with bars, and one without a value keeps its empty place, so two
  // different sets of choices don't slide into the same text.
  EXPECT_EQ(m->choicesKey(), "or|indian|kavya||sarvam|Brevanto, Shorts|quieter");

  // Another language with a saved dub: its choices win over the suggestions, whose notes stay.
  m->chooseLanguage("hi");
  // With only a Sarvam key the suggestion for Hindi would be an Indian voice, so getting the
  // person's own voice shows that the saved dub was adopted. The two notes are those on Sarvam
  // Translate and the Bulbul voice.
  EXPECT_EQ(m->voiceKind(), DubVoiceKind::myVoice);
  EXPECT_EQ(m->notes().size(), 2u);
  ASSERT_TRUE(m->script());
  EXPECT_EQ(m->script()->targetLanguage, "hi-IN");
}

TEST_F(DubSheetModelTest, PlanSendsTheChoicesAsTheToolTakesThem) {
  keys = {kEleven};
  accountVoices = {{"clone-1", "Brevanto \u00B7 my voice"}, {"v1", "Aria"}, {"v2", "Roger"}};
  // Stored before the voices are loaded, so that the model can tell which entry of the account's
  // list is the person's clone.
  settings[std::string(voice_settings::myVoiceID)] = "clone-1";
  auto m = make();
  finish(m->loadVoices());
  EXPECT_EQ(m->elevenVoices(), (std::vector<ElevenLabs::Voice>{{"v1", "Aria"}, {"v2", "Roger"}}))
      << "the person's own clone is no stock voice";
  // With the clone left out, the first remaining voice is picked without anyone choosing it.
  EXPECT_EQ(m->elevenVoice(), "v1");
  finish(m->loadVoices());
  EXPECT_EQ(voiceAsks, 1) << "fetched once";

  m->setVoiceKind(DubVoiceKind::elevenStock);
  // This id isn't among the loaded voices, so no name is known for it and the plan sends the
  // general "ElevenLabs voice" instead.
  m->setElevenVoice("v9");
  m->setTranslator(DubTranslator::languageModel);
  m->setKeep("Brevanto");
  m->setBackground(DubBackground::off);
  finish(m->plan());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, "dub_plan");
  // Comparing the whole object also catches an argument that shouldn't be there, not just a wrong
  // or absent one.
  EXPECT_EQ(calls[0].second, (Json{{"project", bundle.string()},
                                   {"language", "te"},
                                   {"keep", "Brevanto"},
                                   {"background", "off"},
                                   {"translator", "language_model"},
                                   {"voice", "eleven_stock"},
                                   {"voice_id", "v9"},
                                   {"voice_name", "ElevenLabs voice"}}));
  EXPECT_EQ(callers, std::vector<std::string>{"you"});
  ASSERT_TRUE(m->script()) << "read again after the tool";
  EXPECT_EQ(creditAsks, 1);
  finish(m->plan());
  EXPECT_EQ(creditAsks, 1) << "a plan asks for no credit once one is known";

  m->setElevenVoice("");
  finish(m->plan());
  // Two calls from three plans: the third ended before it reached the tool.
  EXPECT_EQ(calls.size(), 2u) << "a stock voice not picked plans nothing";
}

TEST_F(DubSheetModelTest, CloningNeedsConsentAndThenClonesPlansAndTranslatesInOrder) {
  keys = {kEleven, kSarvam};
  locale = "en-US";
  auto m = make();
  m->chooseLanguage("hi");
  ASSERT_TRUE(m->needsClone());
  // The first attempt is made without the tick, to show that the check comes before the clone, the
  // plan and the translation alike.
  finish(m->translate());
  EXPECT_EQ(m->error(), std::optional<std::string>(DubError::cloneConsent().what()));
  EXPECT_TRUE(calls.empty()) << "nothing is sent without consent";
  EXPECT_FALSE(settings.contains(std::string(voice_settings::cloneConsent)));

  m->setConsent(true);
  m->setGender(DubGender::female);
  model = m.get();
  finish(m->translate());
  // The clone's id must exist before the plan, and the plan's dub before the translation, so each
  // tool finds what it works on.
  EXPECT_EQ(names(), (std::vector<std::string>{"clone_my_voice", "dub_plan", "dub_translate"}));
  // The empty text in the middle belongs to the plan, which runs without announcing itself.
  EXPECT_EQ(seenWorking, (std::vector<std::string>{"Making your voice clone\u2026", "", "Translating\u2026"}));
  EXPECT_EQ(calls[2].second, (Json{{"project", bundle.string()}, {"language", "hi"}, {"gender", "female"}}));
  EXPECT_EQ(settings[std::string(voice_settings::cloneConsent)], QVariant(true));
  EXPECT_FALSE(m->needsClone());
  EXPECT_FALSE(m->working());
  EXPECT_FALSE(m->error());
}

TEST_F(DubSheetModelTest, AFailedCloneStopsAndAnAutomaticDubIsMadeAtOnce) {
  keys = {kEleven};
  auto m = make();
  m->setConsent(true);
  failing["clone_my_voice"] = "ElevenLabs refused the key: check it in Settings.";
  finish(m->translate());
  // The plan and the translation would follow a successful clone; the failure ends the chain at
  // its first tool.
  EXPECT_EQ(names(), std::vector<std::string>{"clone_my_voice"});
  EXPECT_EQ(m->error(), std::optional<std::string>("ElevenLabs refused the key: check it in Settings."));

  failing.clear();
  settings[std::string(voice_settings::myVoiceID)] = "";  // an empty stored id counts as a clone
  ASSERT_FALSE(m->needsClone());
  m->setTranslator(DubTranslator::automatic);
  finish(m->translate());
  // The same translate() goes straight to dub_generate under the automatic translator, with no
  // plan or translation before it. The first name is left from the failed attempt, as the list
  // isn't cleared.
  EXPECT_EQ(names(), (std::vector<std::string>{"clone_my_voice", "dub_generate"}));
  EXPECT_EQ(calls[1].second, (Json{{"project", bundle.string()}, {"language", "te"}, {"open", true}}));
  EXPECT_EQ(m->finished(),
            std::optional<std::string>("The Telugu dub is open as its own version. Your original is under Versions."));
  EXPECT_FALSE(m->error()) << "cleared when the next step starts";
}

TEST_F(DubSheetModelTest, LineStepsSendOnlyWhatTheyAreGiven) {
  auto m = make();
  model = m.get();
  // A missing text, a missing pace and a false flag are left out of the arguments altogether,
  // instead of going out as null or false, so the tool can tell "leave as it is" from a value.
  finish(m->updateLine(3, std::nullopt, std::nullopt, false));
  finish(m->updateLine(3, "Namaste", 1.1, true));
  finish(m->redoLine(0, true));
  finish(m->exportDub());
  ASSERT_EQ(calls.size(), 4u);
  const std::string p = bundle.string();
  EXPECT_EQ(calls[0].second, (Json{{"project", p}, {"language", "te"}, {"line", 3}}));
  EXPECT_EQ(
      calls[1].second,
      (Json{{"project", p}, {"language", "te"}, {"line", 3}, {"text", "Namaste"}, {"pace", 1.1}, {"shorten", true}}));
  EXPECT_EQ(calls[2].second, (Json{{"project", p}, {"language", "te"}, {"line", 0}, {"fresh_take", true}}));
  EXPECT_EQ(calls[3].second, (Json{{"project", p}, {"languages", "te"}})) << "one code as a string";
  EXPECT_EQ(seenWorking, (std::vector<std::string>{"", "Shortening\u2026", "Redoing line 1\u2026",
                                                   "Exporting the dub and the multi-language MP4\u2026"}));
  EXPECT_EQ(m->finished(),
            std::optional<std::string>("Exported to the Exports folder: the dubbed video, its subtitles, "
                                       "and one MP4 with every language as an audio track."));
}

TEST_F(DubSheetModelTest, AStepThatEndsAfterTheSheetClosedChangesNothing) {
  auto m = make();
  hold = true;
  bool done = false;
  [](QCoro::Task<> t, bool& d) -> QCoro::Task<> {
    co_await std::move(t);
    d = true;
  }(m->makeDub(), done);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !calls.empty(); }, 5000));
  EXPECT_TRUE(m->isBusy());
  EXPECT_EQ(m->working(), std::optional<std::string>("Making the dub\u2026"));
  // The model goes while its step is still waiting. Whatever runs after the tool answers must
  // notice that and leave the model's members alone, yet the task still has to complete for done
  // to be set.
  m.reset();
  hold = false;
  EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 5000)) << "the step ends quietly";
}

TEST_F(DubSheetModelTest, StartedCostsAndTranslationCosts) {
  keys = {kSarvam};
  auto m = make();
  m->chooseLanguage("hi");
  // Without a planned dub there is nothing to price, which is told apart from a price of zero.
  EXPECT_FALSE(m->costItems());
  EXPECT_TRUE(m->translationCostItems().empty());
  DubScript s = savedDub("hi-IN", std::chrono::seconds(1));
  s.lines[0].original = std::string(500, 'a');
  s.save(bundle);
  m->reload();
  EXPECT_FALSE(m->started());
  ASSERT_TRUE(m->costItems());
  ASSERT_EQ(m->costItems()->size(), 2u);
  // The dub has one item for translating and one after it, and the translation's comes first. The
  // button for translating shows only what that step costs.
  EXPECT_EQ(m->translationCostItems(), std::vector<DubCost::Item>{m->costItems()->front()});
  // One translated line is enough for the dub to count as started.
  s.lines[0].translation = "x";
  s.save(bundle);
  m->reload();
  EXPECT_TRUE(m->started());
  // The translation is taken away again so that only the version id can make the automatic dub
  // count as started.
  s.lines[0].translation.reset();
  s.translator = DubTranslator::automatic;
  s.versionID = "v1";
  s.save(bundle);
  m->reload();
  EXPECT_TRUE(m->started()) << "an automatic dub with its version";
}

}  // namespace
}  // namespace brevanto
