// The dub centre: one job per project and language, progress and revisions;
// planning with its defaults and what a new plan keeps; translating with Sarvam
// three lines at a time, each saved; hand edits queued behind a running job; and a
// whole dub made against the voice stand-in: takes spoken two at a time, cached,
// mixed over the bed, its words written and its edit kept as a version.
#include <gtest/gtest.h>

#include <fstream>

#include "dubbing/DubAudio.h"
#include "dubbing/DubCenter.h"
#include "dubbing/DubError.h"
#include "dubbing/DubLineCache.h"
#include "dubbing/DubMix.h"
#include "foundation/Json.h"
#include "support/EventWait.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"
#include "support/TaskTesting.h"
#include "support/Timelines.h"
#include "support/VoiceStandIn.h"
#include "voice/service/VoiceService.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::seg;

Word word(std::string text, double from, double to) { return Word{std::move(text), from, to, std::nullopt, {}}; }

// Which services have a key. The client's environment looks here whenever it is asked for one, so
// a test can flip a key while its center lives.
struct Keys {
  bool eleven = true, sarvam = true;
};

class DubCenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle = scratch.path() / "Take.brevanto";
    fs::create_directories(bundle);
    // It need not be audio: planning succeeds with this text, and the separation step is replaced
    // in environment().
    std::ofstream(bundle / "mic.mov") << "stands for the microphone";
    document.timeline = testing::timelineOf({seg("s", 0, 20000)});
    transcript.locale = "en-US";
    // Three lines: a pause of 700 ms or more ends each.
    transcript.words = {word("Hello", 0, 400),  word("there.", 450, 900),      word("This", 2000, 2400),
                        word("is", 2450, 2700), word("Brevanto.", 2750, 3400), word("Thanks", 5000, 5600)};
  }

  DubCenter::Environment environment() {
    DubCenter::Environment e;
    e.voices = [this] {
      VoiceClient::Environment v;
      v.key = [this](VoiceServiceID s) -> std::optional<std::string> {
        if (s == VoiceServiceID::elevenLabs ? keys.eleven : keys.sarvam) return "secret-key";
        return std::nullopt;
      };
      const QUrl eleven(QString::fromStdString(standIn.elevenLabsURL())),
          sarvam(QString::fromStdString(standIn.sarvamURL()));
      v.baseURL = [eleven, sarvam](VoiceServiceID s) { return s == VoiceServiceID::elevenLabs ? eleven : sarvam; };
      v.pause = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
      return std::make_unique<VoiceClient>(std::move(v));
    };
    e.cloneID = [this] { return clone; };
    e.hasLanguageModel = [] { return false; };
    // Writes a bed of constant 0.1 for 10 s: with a flat value, any other sample in a mix must
    // come from a take. A failure throws before anything is written, but is still counted.
    e.separate = [this](const fs::path&, const fs::path& bed) {
      ++separations;
      if (separationFails) throw Error("isolation failed");
      DubAudio::Writer w(bed);
      w.write(std::vector<float>(48000 * 10, 0.1f));
      w.finish();
    };
    return e;
  }

  // Runs the task to its end and returns its result. A failure is recorded and a default T
  // returned, so the test goes on to its next check instead of ending in an exception.
  template <class T>
  T value(QCoro::Task<T> task) {
    auto outcome = testing::runTask(std::move(task));
    if (auto* error = std::get_if<std::string>(&outcome)) {
      ADD_FAILURE() << *error;
      return T{};
    }
    return std::get<T>(std::move(outcome));
  }
  // The reverse of value(): returns the error's text, and a success is what fails the test.
  template <class T>
  std::string failure(QCoro::Task<T> task) {
    auto outcome = testing::runTask(std::move(task));
    if (auto* error = std::get_if<std::string>(&outcome)) return *error;
    ADD_FAILURE() << "no failure";
    return {};
  }

  DubScript planHindi(DubCenter& center, std::optional<DubVoice> voice = {}) {
    return center.plan(bundle, document, transcript, "hi-IN", voice, DubTranslator::sarvam, std::vector<std::string>{});
  }

  // The application comes before the stand-in's server.
  struct Application {
    Application() { testing::ensureCoreApplication(); }
  } application;
  testing::ScratchFolder scratch;
  testing::VoiceStandIn standIn;
  fs::path bundle;
  EditDocument document;
  Transcript transcript;
  Keys keys;
  std::optional<std::string> clone;
  int separations = 0;
  bool separationFails = false;
};

// The id has a capital S, while the speaker sent to the service is expected in lower case.
const DubVoice kShubh{DubVoiceKind::indian, "Shubh", "Shubh", "bulbul:v3"};

TEST_F(DubCenterTest, JobsOfOneKeyRunOneAfterAnotherAndTheirProgressGoesWhenTheyEnd) {
  DubCenter center(environment());
  // The key is the bundle's path and the short language code. The region is dropped, case is
  // ignored and od is turned into or, so these spellings of one language share one queue.
  EXPECT_EQ(DubCenter::jobKey(bundle, "od-IN"), bundle.string() + "#or");
  EXPECT_EQ(DubCenter::jobKey(bundle, "OR"), DubCenter::jobKey(bundle, "od"));

  DubSignal release;
  std::vector<std::string> order;
  // Builds a job that notes its start, waits for release and then looks for a cancel. name is
  // copied into the inner closure because the outer call has returned by the time the job resumes.
  const auto held = [&](std::string name) {
    return [&, name](std::shared_ptr<DubCancel> cancel) -> QCoro::Task<DubScript> {
      order.push_back(name + " started");
      center.setProgress(DubCenter::jobKey(bundle, "or"), {"Translating", 0, 1});
      co_await release.wait();
      cancel->check();
      order.push_back(name + " ended");
      co_return DubScript{};
    };
  };
  std::optional<DubScript> first, second, other;
  std::string error1, error2, error3;
  testing::taskInto(center.startJob(bundle, "or", held("odia")), first, error1);
  testing::taskInto(center.startJob(bundle, "od", held("odia again")), second, error2);
  testing::taskInto(center.startJob(bundle, "hi",
                                    [&](auto) -> QCoro::Task<DubScript> {
                                      order.push_back("hindi ran");
                                      co_return DubScript{};
                                    }),
                    other, error3);
  EXPECT_TRUE(center.isRunning(bundle, "od"));
  EXPECT_TRUE(center.progressOf(bundle, "or"));
  // The first job ran as far as its wait as soon as it was started. The second shares its key
  // under another spelling and hasn't begun. Hindi has a key of its own and ran at once.
  EXPECT_EQ(order, (std::vector<std::string>{"odia started", "hindi ran"}));
  release.notify();
  // The second job stops at the same wait, so the order rests at four entries until the next
  // notify.
  ASSERT_TRUE(testing::waitHandlingEvents([&] { return order.size() == 4; }, std::chrono::seconds(5)));
  EXPECT_EQ(order[2], "odia ended");
  EXPECT_EQ(order[3], "odia again started");

  // Cancelled: the job ends with the stop, and the key is idle again.
  center.cancel(bundle, "or");
  // A held job looks at the cancel after its wait, so it is released once the cancel is in place;
  // the other way round it could end normally.
  release.notify();
  ASSERT_TRUE(testing::waitHandlingEvents([&] { return !error2.empty(); }, std::chrono::seconds(5)));
  EXPECT_EQ(error2, DubStopped().what());
  EXPECT_FALSE(center.isRunning(bundle, "or"));
  EXPECT_FALSE(center.progressOf(bundle, "or"));
}

// Each job of a key is a job on the board: its phase and the share of lines done,
// stopped by a cancel there as by the center's own, and answered after its end.
TEST_F(DubCenterTest, EachJobReportsThroughTheBoardAndACancelThereStopsIt) {
  // Declared before the center, which is given a pointer to it, and so destroyed after it.
  JobBoard board;
  DubCenter::Environment e = environment();
  e.board = &board;
  DubCenter center(std::move(e));
  const std::string key = DubCenter::jobKey(bundle, "hi");
  DubSignal release;
  const auto held = [&](std::shared_ptr<DubCancel> cancel) -> QCoro::Task<DubScript> {
    center.setProgress(key, {"Speaking", 1, 4});
    co_await release.wait();
    cancel->check();
    DubScript made;
    made.targetLanguage = "hi";
    co_return made;
  };
  std::optional<DubScript> first, second;
  std::string error1, error2;
  testing::taskInto(center.startJob(bundle, "hi", held), first, error1);
  const auto running = board.latest("dub", key);
  ASSERT_TRUE(running);
  EXPECT_EQ(running->title, ProjectBundle{bundle}.name() + " (hi)");
  EXPECT_EQ(running->phase, "Speaking");
  EXPECT_EQ(running->fraction, 0.25);
  release.notify();
  ASSERT_TRUE(testing::waitHandlingEvents([&] { return first.has_value(); }, std::chrono::seconds(5)));
  EXPECT_EQ(board.job(running->id)->state, Job::State::succeeded);
  EXPECT_EQ(board.job(running->id)->result, (Json{{"language", "hi"}, {"lines", 0}}));

  testing::taskInto(center.startJob(bundle, "hi", held), second, error2);
  EXPECT_TRUE(board.cancel(board.latest("dub", key)->id));
  release.notify();
  ASSERT_TRUE(testing::waitHandlingEvents([&] { return !error2.empty(); }, std::chrono::seconds(5)));
  EXPECT_EQ(error2, DubStopped().what());
  EXPECT_EQ(board.latest("dub", key)->state, Job::State::cancelled);
  EXPECT_EQ(board.latest("dub", key)->failure, DubStopped().what());
  EXPECT_FALSE(center.isRunning(bundle, "hi"));
}

TEST_F(DubCenterTest, PlanningChoosesTheDefaultsAndRefusesWhatCannotBeDubbed) {
  DubCenter center(environment());
  int revisions = 0;
  QObject::connect(&center, &DubCenter::revisionChanged, [&](int) { ++revisions; });

  // No voice, translator or terms are given. With both keys set this gives Sarvam and the person's
  // own voice, although no clone exists yet; the clone is asked for when the dub is made.
  const DubScript s = center.plan(bundle, document, transcript, "hi-IN");
  EXPECT_EQ(s.translator, DubTranslator::sarvam);
  EXPECT_EQ(s.voice, (DubVoice{DubVoiceKind::myVoice, "", "Your voice", "eleven_v4"}));
  // The pauses of 1100 ms after the second word and 1600 ms after the fifth end lines; the 50 ms
  // gaps inside a line don't.
  ASSERT_EQ(s.lines.size(), 3u);
  EXPECT_EQ(s.lines[1].original, "This is Brevanto.");
  EXPECT_EQ(s.sourceLanguage, "en-US");
  EXPECT_EQ(revisions, 1);
  EXPECT_TRUE(fs::exists(bundle / "dub" / "hi" / "dub.json"));

  // Without the ElevenLabs key the default voice falls to Shubh. The key stays off through the
  // cases below, which is why French finds no voice.
  keys.eleven = false;
  EXPECT_EQ(center.plan(bundle, document, transcript, "ta").voice,
            (DubVoice{DubVoiceKind::indian, "shubh", "Shubh", "bulbul:v3"}));

  struct Case {
    const char* language;
    std::function<void()> before;
    DubError::Case expected;
  };
  // The last row deletes the microphone and it stays deleted until the loop is over, so rows that
  // need it have to come before it.
  const Case cases[] = {
      {"fr", [] {}, DubError::Case::noVoice},  // Sarvam speaks no French
      {"../../x", [] {}, DubError::Case::noTranslator},
      {"hi", [&] { fs::remove(bundle / "mic.mov"); }, DubError::Case::noMicrophone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    c.before();
    try {
      center.plan(bundle, document, transcript, c.language);
      ADD_FAILURE() << "planned";
    } catch (const DubError& e) {
      EXPECT_EQ(e.which(), c.expected);
    }
  }
  EXPECT_FALSE(fs::exists(bundle / "dub" / "fr"));
  // From the bundle's dub folder, ../../x is the scratch folder's own x, so a language code used
  // as a path would show up here, outside the bundle.
  EXPECT_FALSE(fs::exists(scratch.path() / "x"));
  std::ofstream(bundle / "mic.mov") << "back";
  // The one segment is muted, so there is no speech left to make lines from.
  document.timeline.segments[0].muted = true;
  EXPECT_THROW(center.plan(bundle, document, transcript, "hi"), DubError);

  // A translator that cannot work is refused by the readiness check.
  document.timeline.segments[0].muted.reset();
  // A missing key is a VoiceError; with the key back, a language pair the translator can't handle
  // is a DubError. The French plan below names a voice, so that the lack of one isn't what gets
  // refused.
  keys.sarvam = false;
  EXPECT_THROW(center.plan(bundle, document, transcript, "hi", kShubh, DubTranslator::sarvam), VoiceError);
  keys.sarvam = true;
  try {
    center.plan(bundle, document, transcript, "fr", DubVoice{DubVoiceKind::elevenStock, "v", "V", "eleven_v3"},
                DubTranslator::sarvam);
    ADD_FAILURE();
  } catch (const DubError& e) {
    EXPECT_STREQ(e.what(), DubError::noTranslator("English to French").what());
  }
}

TEST_F(DubCenterTest, PlanningAgainKeepsWhatStillMatches) {
  DubCenter center(environment());
  DubScript s = planHindi(center, kShubh);
  s.lines[0].translation = "pehla";
  s.lines[1].translation = "doosra";
  s.lines[1].take = DubTake{"k", "dub/cache/k.wav", "doosra", 1, 0, 0, 800, {}, {}};
  s.translator = DubTranslator::automatic;
  s.automaticJobID = "job";
  s.save(bundle);

  // Unchanged lines and voice: everything stays; a new translator clears the job.
  DubScript again = planHindi(center, kShubh);
  EXPECT_EQ(again.lines, s.lines);
  EXPECT_FALSE(again.automaticJobID);

  // A word cut out: translations come back by text, takes do not.
  transcript.words.erase(transcript.words.begin() + 3);
  // Without its middle word the second line has a text with no stored translation, while the first
  // line's text is unchanged and finds its own again. The 350 ms gap left by the cut is under 700,
  // so there are still three lines.
  again = planHindi(center, kShubh);
  EXPECT_EQ(again.lines[0].translation, "pehla");
  EXPECT_FALSE(again.lines[1].translation);
  for (const auto& l : again.lines) EXPECT_FALSE(l.take);

  // A voice of another model of the same id keeps takes only from v3 to v4.
  DubVoice v3{DubVoiceKind::elevenStock, "abc", "Stock", "eleven_v3"};
  again = planHindi(center, v3);
  again.lines[0].take = DubTake{"k", "dub/cache/k.mp3", "pehla", 1, 0, 0, 800, {}, {}};
  again.save(bundle);
  DubVoice v4 = v3;
  v4.model = "eleven_v4";
  // Same id, v3 to v4: the take survives. This plan is saved, so the next one, with another id,
  // starts from a dub that has the take and must drop it.
  EXPECT_TRUE(planHindi(center, v4).lines[0].take);
  DubVoice other = v4;
  other.id = "xyz";
  EXPECT_FALSE(planHindi(center, other).lines[0].take);
}

// A dub.json cut short holds the person's hand translations: planning again keeps it
// aside and says where, and what reads the dub says so too.
TEST_F(DubCenterTest, PlanningOverADamagedDubKeepsItAsideAndSaysWhere) {
  DubCenter center(environment());
  DubScript s = planHindi(center, kShubh);
  s.lines[0].translation = "haath se";
  s.lines[0].edited = true;
  s.save(bundle);
  const fs::path file = DubScript::directory(bundle, "hi-IN") / DubScript::kFile;
  std::string bytes = readFile(file);
  // Cutting off the last 40 bytes leaves JSON that no longer closes, as a write broken off would.
  bytes.resize(bytes.size() - 40);
  writeFileAtomically(file, bytes);

  std::string note;
  const DubScript fresh = center.plan(bundle, document, transcript, "hi-IN", kShubh, DubTranslator::sarvam,
                                      std::vector<std::string>{}, &note);
  // Nothing can be matched against a dub that can't be read, so the hand translation is missing
  // from the new plan and lives on in the kept file alone.
  EXPECT_FALSE(fresh.lines[0].translation);
  std::optional<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(file.parent_path()))
    if (entry.path().filename().string().starts_with("dub-unreadable-")) kept = entry.path();
  ASSERT_TRUE(kept);
  EXPECT_EQ(readFile(*kept), bytes);
  EXPECT_NE(note.find(kept->filename().string()), std::string::npos) << note;

  // Damaged again: translating reads it, keeps it and says where instead of "no dub".
  writeFileAtomically(file, bytes);
  const std::string why = failure(center.translate(bundle, "hi-IN", false, std::make_shared<DubCancel>()));
  EXPECT_NE(why.find("dub-unreadable-"), std::string::npos) << why;
  // translate() moves the damaged file out of the way and fails; it doesn't put a new dub in its
  // place.
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(DubCenterTest, SarvamTranslatesThreeLinesAtATimeAndKeepsTheTermsItWasToKeep) {
  DubCenter center(environment());
  center.plan(bundle, document, transcript, "hi-IN", kShubh, DubTranslator::sarvam,
              std::vector<std::string>{"Brevanto"});
  int revisions = 0;
  QObject::connect(&center, &DubCenter::revisionChanged, [&](int) { ++revisions; });
  // Answers are held back until three requests are in flight, or 3 s have gone by, so three at
  // once is reached whatever the machine's speed. A translator working line by line would run into
  // the timeout and show 1 below.
  standIn.holdAnswersUntilInFlight(3, std::chrono::seconds(3));
  const auto translated = value(
      center.startJob(bundle, "hi-IN", [&](auto cancel) { return center.translate(bundle, "hi-IN", false, cancel); }));
  EXPECT_EQ(standIn.mostInFlight(), 3);
  EXPECT_EQ(revisions, 3) << "a save after each line";
  const auto requests = standIn.requestsTo("translate");
  ASSERT_EQ(requests.size(), 3u);
  // The kept term travels as a placeholder and is put back in the answer, so the service has no
  // chance to translate it.
  EXPECT_EQ(requests[1].json("input"), "This is ZQX1.");
  EXPECT_EQ(requests[1].json("target_language_code"), "hi-IN");
  ASSERT_TRUE(translated.lines[1].translation);
  EXPECT_EQ(*translated.lines[1].translation, "\u0905\u0928\u0941\u0935\u093E\u0926 This is Brevanto.");
  // Counted on the original lines: the second has 17 characters, although the text sent for it,
  // with its placeholder, has 13.
  EXPECT_EQ(translated.billed.translatedCharacters, 12 + 17 + 6);
  EXPECT_EQ(DubScript::load(bundle, "hi"), translated);

  // Nothing left: no request, no save.
  value(center.startJob(bundle, "hi", [&](auto cancel) { return center.translate(bundle, "hi", false, cancel); }));
  EXPECT_EQ(standIn.requestsTo("translate").size(), 3u);
  EXPECT_EQ(revisions, 3);

  // A dropped term goes at the end with a warning; an edited line is not translated again.
  center.updateLine(bundle, "hi", 0, std::string(" my own "), std::nullopt);
  // This answer has lost the placeholder and is padded with blanks. The blanks are trimmed, and
  // the term is added at the end.
  standIn.answer("translate", [](const testing::VoiceRequest&) {
    return testing::VoiceAnswer{200, "application/json", R"({"translated_text":"  yah hai  "})", {}};
  });
  // Passing true asks for the lines that already have a translation too, yet the one edited by
  // hand keeps its text, trimmed by updateLine. The third line has no term to lose, so it gets no
  // warning.
  const auto redone =
      value(center.startJob(bundle, "hi", [&](auto cancel) { return center.translate(bundle, "hi", true, cancel); }));
  EXPECT_EQ(redone.lines[0].translation, "my own");
  EXPECT_EQ(redone.lines[1].translation, "yah hai Brevanto");
  EXPECT_EQ(redone.lines[1].warning, "Check Brevanto: the translation dropped it, so it's added at the end.");
  EXPECT_FALSE(redone.lines[2].warning);
}

TEST_F(DubCenterTest, TheLanguageModelTranslatesInOneGoAndLinesItLeavesOutStayUntranslated) {
  auto e = environment();
  // The environment reads this by reference, so turning it on below reaches a center that already
  // exists.
  bool model = false;
  std::vector<int> sent;
  e.hasLanguageModel = [&] { return model; };
  e.translateWithModel = [&](std::vector<DubLine> lines, std::string, std::string,
                             std::vector<std::string>) -> QCoro::Task<std::map<int, std::string>> {
    for (const auto& l : lines) sent.push_back(l.id);
    co_return std::map<int, std::string>{{0, "pehla"}, {2, "teesra"}, {9, "nobody's"}};
  };
  DubCenter center(e);
  keys.sarvam = false;
  try {
    center.plan(bundle, document, transcript, "hi", kShubh, DubTranslator::languageModel);
    ADD_FAILURE();
  } catch (const DubNoModel& refused) {
    EXPECT_NE(std::string(refused.what()).find("Add a cloud language model in Settings"), std::string::npos);
  }
  model = true;
  center.plan(bundle, document, transcript, "hi", kShubh, DubTranslator::languageModel);
  const auto s =
      value(center.startJob(bundle, "hi", [&](auto cancel) { return center.translate(bundle, "hi", false, cancel); }));
  EXPECT_EQ(sent, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(s.lines[0].translation, "pehla");
  EXPECT_FALSE(s.lines[1].translation);
  EXPECT_EQ(s.lines[2].translation, "teesra");
  EXPECT_EQ(s.billed.translatedCharacters, 12 + 17 + 6) << "every line sent is billed";
}

TEST_F(DubCenterTest, ShorteningAsksForAtLeastFifteenPercentLessAndKeepsWhatWasSavedMeanwhile) {
  auto e = environment();
  std::vector<int> asked;
  // Runs inside the model's answer, between the moment shortenLine has read the line and the
  // moment it saves, which is where another step's save could be lost.
  std::function<void()> meanwhile = [] {};
  e.hasLanguageModel = [] { return true; };
  e.shortenWithModel = [&](DubLine, std::string, int most, std::vector<std::string>) -> QCoro::Task<std::string> {
    asked.push_back(most);
    meanwhile();
    co_return std::string("short");
  };
  DubCenter center(e);
  planHindi(center, kShubh);  // line 2 ("Thanks", 5000-5600 ms) has a long pause after it
  EXPECT_EQ(failure(center.shortenLine(bundle, "hi", 2)), DubError::noLine(2).what()) << "nothing to shorten yet";
  // The most characters allowed is 85% of the text, rounded up, and at least 8: 20 gives 17, 19
  // gives 16.15 and so 17, and 5 gives 4.25, lifted to 8.
  for (const auto& [text, budget] :
       {std::pair{std::string(20, 'a'), 17}, {std::string(19, 'a'), 17}, {std::string(5, 'a'), 8}}) {
    center.updateLine(bundle, "hi", 2, text, std::nullopt);
    const auto s = value(center.shortenLine(bundle, "hi", 2));
    EXPECT_EQ(asked.back(), budget) << text;
    EXPECT_EQ(s.lines[2].translation, "short");
    EXPECT_TRUE(s.lines[2].edited);
  }
  // Saved meanwhile by another step: kept; only the line's text is written over.
  center.updateLine(bundle, "hi", 2, std::string(30, 'b'), std::nullopt);
  meanwhile = [&] { center.updateLine(bundle, "hi", 0, std::string("pehla"), std::nullopt); };
  const auto s = value(center.shortenLine(bundle, "hi", 2));
  EXPECT_EQ(s.lines[0].translation, "pehla");
  EXPECT_EQ(s.lines[2].translation, "short");
}

TEST_F(DubCenterTest, AJobWhoseLastSaveFailedEndsWithThatFailure) {
  DubCenter center(environment());
  planHindi(center, kShubh);
  // The 400 ms delay leaves time to put the folder in place of dub.json before the first answer is
  // saved.
  standIn.answer("translate", [](const testing::VoiceRequest&) {
    return testing::VoiceAnswer{200, "application/json", R"({"translated_text":"yah"})",
                                std::chrono::milliseconds(400)};
  });
  int revisions = center.revision();
  std::optional<DubScript> translated;
  std::string error;
  testing::taskInto(
      center.startJob(bundle, "hi", [&](auto cancel) { return center.translate(bundle, "hi", false, cancel); }),
      translated, error);
  // The dub's file can no longer be written: a folder stands in its place.
  const fs::path file = bundle / "dub" / "hi" / "dub.json";
  // The job has read its dub by now, so what fails from here on is the saving. The folder isn't
  // empty, so a file can't be renamed over it.
  fs::remove(file);
  fs::create_directories(file / "in the way");
  ASSERT_TRUE(testing::waitHandlingEvents([&] { return translated || !error.empty(); }, std::chrono::seconds(10)));
  EXPECT_FALSE(translated) << "a job whose saves all failed is not a success";
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(center.revision(), revisions) << "no save, no revision";
  EXPECT_EQ(standIn.requestsTo("translate").size(), 3u) << "a failed save stopped no line";
  EXPECT_FALSE(center.isRunning(bundle, "hi"));
}

TEST_F(DubCenterTest, AHandEditWaitsForTheRunningTranslationAndIsKept) {
  DubCenter center(environment());
  planHindi(center, kShubh);
  standIn.holdAnswersUntilInFlight(3, std::chrono::seconds(3));
  std::optional<DubScript> translated, edited;
  std::string e1, e2;
  testing::taskInto(
      center.startJob(bundle, "hi", [&](auto cancel) { return center.translate(bundle, "hi", false, cancel); }),
      translated, e1);
  testing::taskInto(center.startJob(bundle, "hi",
                                    [&](auto) -> QCoro::Task<DubScript> {
                                      co_return center.updateLine(bundle, "hi", 1, std::string("by hand"), 3.0);
                                    }),
                    edited, e2);
  ASSERT_TRUE(testing::waitHandlingEvents([&] { return edited || !e2.empty(); }, std::chrono::seconds(10)));
  // The wait ended on the second job alone; the first result must be there by then, which shows
  // the order they ran in.
  ASSERT_TRUE(translated) << e1;
  const auto saved = DubScript::load(bundle, "hi");
  ASSERT_TRUE(saved);
  // The edit is saved after the translation, so its text stays; run side by side, the last save
  // could have brought the translated text back.
  EXPECT_EQ(saved->lines[1].translation, "by hand");
  EXPECT_TRUE(saved->lines[1].edited);
  EXPECT_EQ(saved->lines[1].pace, 2.0) << "a Bulbul voice goes up to 2";
  EXPECT_THROW(center.updateLine(bundle, "hi", 9, std::nullopt, std::nullopt), DubError);
  EXPECT_THROW(center.updateLine(bundle, "ta", 0, std::nullopt, std::nullopt), DubError);
}

TEST_F(DubCenterTest, MakingSpeaksTwoLinesAtATimeMixesThemAndKeepsTheDubAsAVersion) {
  DubCenter center(environment());
  planHindi(center, kShubh);
  // The last word has three characters but four bytes in UTF-8, so the bill below, 2 + 2 + 3,
  // shows that characters are counted and not bytes.
  const char* texts[] = {"ek", "do", "tīn"};
  for (int id = 0; id < 3; ++id) center.updateLine(bundle, "hi", id, std::string(texts[id]), std::nullopt);
  DubCenter::keepOriginal(document, bundle, "en-US");

  standIn.holdAnswersUntilInFlight(2, std::chrono::seconds(3));
  auto made = std::make_shared<std::optional<EditVersion>>();
  std::vector<std::string> phases;
  // Progress may change several times within a phase, so a phase is noted when it differs from the
  // last one noted.
  QObject::connect(&center, &DubCenter::progressChanged, [&] {
    if (const auto p = center.progressOf(bundle, "hi"); p && (phases.empty() || phases.back() != p->phase))
      phases.push_back(p->phase);
  });
  const auto dub = value(center.startJob(bundle, "hi", [&](auto cancel) {
    return center.make(bundle, "hi", 6000, std::nullopt, document, made, cancel);
  }));
  EXPECT_EQ(phases, (std::vector<std::string>{"Separating your voice from the background", "Speaking", "Mixing"}));
  EXPECT_EQ(standIn.mostInFlight(), 2);
  const auto speech = standIn.requestsTo("text-to-speech");
  ASSERT_EQ(speech.size(), 3u);
  EXPECT_EQ(speech[0].json("speaker"), "shubh");
  EXPECT_EQ(speech[0].json("language_code"), "hi-IN");
  EXPECT_EQ(dub.spokenLineCount(), 3);
  EXPECT_EQ(dub.billed.spokenCharacters, 2 + 2 + 3) << "Unicode scalars";
  EXPECT_EQ(DubScript::load(bundle, "hi"), dub);
  for (const auto& l : dub.lines) {
    EXPECT_TRUE(fs::exists(bundle / l.take->file));
    EXPECT_TRUE(DubLineCache::lookup(l.take->cacheKey, bundle));
  }

  // The mix: 6 s of 48 kHz mono float, the bed under the takes.
  const auto mix = DubAudio::readAll(bundle / "dub" / "hi" / "mix.caf");
  EXPECT_EQ(mix.size(), 288000u);
  // Frame 72,000 is 1.5 s, after the first line and before the second begins at 2 s. The bed is a
  // flat 0.1, so any other value would be a take reaching in. It lasts 10 s and is cut to the 6 s
  // asked for.
  EXPECT_NEAR(mix[72000], 0.1f, 1e-6) << "the bed alone between the takes";
  EXPECT_NEAR(mix.back(), 0.1f, 1e-6) << "and after the last";
  float loudest = 0;
  // The first 0.9 s, the length of the first line. Taking off the bed's 0.1 leaves what the take
  // adds.
  for (std::size_t i = 0; i < 43200; ++i) loudest = std::max(loudest, std::abs(mix[i] - 0.1f));
  EXPECT_GT(loudest, 0.01f) << "the first take over the bed";

  // The dub's words and its version; the undubbed edit kept once.
  const Json words = parseJsonFile(bundle / "dub" / "hi" / "transcript.json");
  EXPECT_EQ(words["locale"], "hi-IN");
  EXPECT_FALSE(words["words"].empty());
  ASSERT_TRUE(*made);
  EXPECT_EQ((*made)->name, "Hindi dub");
  EXPECT_EQ(dub.versionID, (*made)->id);
  ASSERT_TRUE((*made)->document.dub);
  EXPECT_EQ((*made)->document.dub->mix, "dub/hi/mix.caf");
  EXPECT_TRUE((*made)->document.captions);
  const auto versions = EditVersion::list(bundle);
  EXPECT_EQ(versions.size(), 2u);
  DubCenter::keepOriginal(document, bundle, "en-US");
  EXPECT_EQ(EditVersion::list(bundle).size(), 2u);

  // Again, with the takes forgotten: the cache speaks them, and the version is replaced.
  DubScript forgotten = dub;
  // Without its takes the script needs each line spoken again, while the cached files stay where
  // they are.
  for (auto& l : forgotten.lines) l.take.reset();
  forgotten.save(bundle);
  const auto again = value(center.startJob(bundle, "hi", [&](auto cancel) {
    return center.make(bundle, "hi", 6000, std::nullopt, document, made, cancel);
  }));
  EXPECT_EQ(standIn.requestsTo("text-to-speech").size(), 3u) << "nothing paid twice";
  EXPECT_EQ(again.billed.cachedLines, 3);
  EXPECT_EQ(separations, 1) << "the bed is made once";
  EXPECT_EQ(EditVersion::list(bundle).size(), 2u);
  EXPECT_EQ(again.versionID, dub.versionID);
}

TEST_F(DubCenterTest, ElevenLabsSpeaksEachLineWithItsModelsOwnRequest) {
  DubCenter center(environment());
  auto made = std::make_shared<std::optional<EditVersion>>();
  const auto make = [&] {
    return center.startJob(bundle, "hi", [&](auto cancel) {
      return center.make(bundle, "hi", 6000, std::nullopt, document, made, cancel);
    });
  };
  // The lines get a pace of 1.1, which should turn up as the speed in a v3 request and be missing
  // from a v4 one.
  const auto translate = [&] {
    const char* texts[] = {"ek", "do", "teen"};
    for (int id = 0; id < 3; ++id) center.updateLine(bundle, "hi", id, std::string(texts[id]), 1.1);
  };
  // A stock voice of v3: text to speech at the line's speed, beside its neighbours.
  planHindi(center, DubVoice{DubVoiceKind::elevenStock, "stock1", "Stock", "eleven_v3"});
  translate();
  EXPECT_EQ(value(make()).spokenLineCount(), 3);
  const auto speech = standIn.requestsTo("text-to-speech/stock1/with-timestamps");
  ASSERT_EQ(speech.size(), 3u);
  // Lines are spoken two at a time, so the order of requests isn't relied on; the middle line is
  // found by its text.
  const Json middle =
      parseJson(std::find_if(speech.begin(), speech.end(), [](const auto& r) { return r.json("text") == "do"; })->body);
  EXPECT_EQ(middle["model_id"], "eleven_v3");
  EXPECT_EQ(middle["voice_settings"]["speed"], 1.1);
  EXPECT_EQ(middle["previous_text"], "ek");
  EXPECT_EQ(middle["next_text"], "teen");

  // v4: text to dialogue, no speed; the pace is played at the mix.
  planHindi(center, DubVoice{DubVoiceKind::elevenStock, "stock2", "Stock", "eleven_v4"});
  translate();
  const auto v4 = value(make());
  // These requests go out because stock2 is a new id: takes of one id are carried over from v3 to
  // v4, and a line that has its take needs no request.
  const auto dialogue = standIn.requestsTo("text-to-dialogue/with-timestamps");
  ASSERT_EQ(dialogue.size(), 3u);
  const Json body = parseJson(dialogue[0].body);
  EXPECT_EQ(body["model_id"], "eleven_v4");
  EXPECT_EQ(body["inputs"][0]["voice_id"], "stock2");
  EXPECT_FALSE(body.contains("voice_settings"));
  EXPECT_EQ(v4.voice.model, "eleven_v4");

  // A service that does not offer v4: the line is spoken with v3, and so is the dub from then on.
  standIn.refuse("text-to-dialogue/with-timestamps", 400,
                 R"({"detail":{"status":"invalid_model","message":"The model eleven_v4 is not available"}})");
  planHindi(center, DubVoice{DubVoiceKind::elevenStock, "stock3", "Stock", "eleven_v4"});
  translate();
  const auto fallen = value(make());
  EXPECT_EQ(fallen.voice.model, "eleven_v3");
  EXPECT_EQ(standIn.requestsTo("text-to-speech/stock3/with-timestamps").size(), 3u);
}

TEST_F(DubCenterTest, OnlyARefusalOfTheModelSpeaksADialogueLineAgainWithTheOlderModel) {
  // The fallback needs both a status of 400 or 422 and the word model, in upper or lower case, in
  // the message. The status word invalid_model is the same in every row and so decides nothing;
  // 404 and 500 stay errors even when they speak of a model.
  struct Case {
    int status;
    std::string message;
    bool fallsBack;
  };
  const Case cases[] = {
      {422, "MODEL eleven_v4 is not offered", true},
      {400, "unknown model_id", true},
      {400, "no", false},  // the provider's status word is not its message
      {422, "text too long", false},
      {404, "model not found", false},
      {500, "model overloaded", false},
  };
  DubCenter center(environment());
  auto made = std::make_shared<std::optional<EditVersion>>();
  // A new voice id for each row keeps takes and cached speech of the rows before out of it, and
  // lets the requests be looked up by row.
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    SCOPED_TRACE(c.message);
    const std::string id = "row" + std::to_string(row++);
    standIn.refuse("text-to-dialogue/with-timestamps", c.status,
                   R"({"detail":{"status":"invalid_model","message":")" + c.message + R"("}})");
    planHindi(center, DubVoice{DubVoiceKind::elevenStock, id, "Stock", "eleven_v4"});
    center.updateLine(bundle, "hi", 0, std::string("ek"), 1.0);
    center.updateLine(bundle, "hi", 1, std::string("do"), 1.0);
    center.updateLine(bundle, "hi", 2, std::string("teen"), 1.0);
    auto make = center.startJob(bundle, "hi", [&](auto cancel) {
      return center.make(bundle, "hi", 6000, std::nullopt, document, made, cancel);
    });
    // A function, not a value: the job has just been started, and the requests are there to read
    // once value() or failure() has run it to its end.
    const auto speech = [&] { return standIn.requestsTo("text-to-speech/" + id + "/with-timestamps"); };
    if (c.fallsBack) {
      EXPECT_EQ(value(std::move(make)).voice.model, "eleven_v3");
      ASSERT_FALSE(speech().empty());
      EXPECT_EQ(parseJson(speech().front().body)["model_id"], "eleven_v3");
    } else {
      EXPECT_EQ(failure(std::move(make)), VoiceError::http(VoiceServiceID::elevenLabs, c.status, c.message).what());
      EXPECT_TRUE(speech().empty());
    }
  }
}

TEST_F(DubCenterTest, MakingRefusesUntranslatedLinesAndGoesOnWithoutABackgroundThatFails) {
  DubCenter center(environment());
  planHindi(center, kShubh);
  auto made = std::make_shared<std::optional<EditVersion>>();
  const auto make = [&] {
    return center.startJob(bundle, "hi", [&](auto cancel) {
      return center.make(bundle, "hi", 4000, std::nullopt, document, made, cancel);
    });
  };
  // One untranslated line refuses the whole make, before any speech is asked and paid for.
  EXPECT_EQ(failure(make()), DubError::notTranslated(0).what());
  EXPECT_TRUE(standIn.requestsTo("text-to-speech").empty());

  value(center.startJob(bundle, "hi", [&](auto cancel) { return center.translate(bundle, "hi", false, cancel); }));
  separationFails = true;
  // The separation throws, yet the make succeeds: the dub is mixed without a bed, its script is
  // set to no background, and no bed file is left behind for a later make to pick up.
  const auto dub = value(make());
  EXPECT_EQ(dub.background, DubBackground::off);
  EXPECT_FALSE(fs::exists(bundle / "dub" / "bed.caf"));
  EXPECT_EQ(DubAudio::readAll(bundle / "dub" / "hi" / "mix.caf").size(), 192000u);

  // The person's own voice without a clone.
  planHindi(center, DubVoice{DubVoiceKind::myVoice, "", "Your voice", "eleven_v4"});
  EXPECT_EQ(failure(make()), DubError::needsClone().what());
}

TEST_F(DubCenterTest, AStoppedMakeKeepsTheLinesItSpokeAndTheNextSpeaksOnlyTheRest) {
  DubCenter center(environment());
  planHindi(center, DubVoice{DubVoiceKind::indian, "shubh", "Shubh", "bulbul:v3"});
  for (int id = 0; id < 3; ++id) center.updateLine(bundle, "hi", id, "line " + std::to_string(id), std::nullopt);
  auto made = std::make_shared<std::optional<EditVersion>>();
  const auto make = [&] {
    return center.startJob(bundle, "hi", [&](auto cancel) {
      return center.make(bundle, "hi", 6000, std::nullopt, document, made, cancel);
    });
  };
  // Stopped as the first take is saved: the one in flight still lands, no third starts.
  auto stopping = QObject::connect(&center, &DubCenter::revisionChanged, [&](int) { center.cancel(bundle, "hi"); });
  EXPECT_EQ(failure(make()), DubStopped().what());
  // Left connected, it would cancel the next make at its first save as well.
  QObject::disconnect(stopping);
  const auto kept = DubScript::load(bundle, "hi");
  ASSERT_TRUE(kept);
  // Speaking goes two at a time. The cancel arrives with the first save, when the second line has
  // already been asked for, so that one is let finish and is saved.
  EXPECT_EQ(kept->spokenLineCount(), 2);
  EXPECT_FALSE(kept->lines[2].take);
  EXPECT_FALSE(fs::exists(bundle / "dub" / "hi" / "mix.caf"));
  EXPECT_FALSE(*made);

  const auto dub = value(make());
  EXPECT_EQ(dub.spokenLineCount(), 3);
  EXPECT_EQ(standIn.requestsTo("text-to-speech").size(), 3u) << "only the line left was spoken";
  EXPECT_TRUE(*made);
}

TEST(DubMix, TakesAreCutBeforeTheNextLineAndTheBedIsMeasuredForLag) {
  testing::ScratchFolder scratch;
  const fs::path bundle = scratch.path();
  fs::create_directories(bundle / "dub" / "cache");
  {
    DubAudio::Writer w(bundle / "dub" / "cache" / "a.caf");
    w.write(std::vector<float>(48000, 0.5f));
    w.finish();
  }
  DubLine line;
  line.sourceStartMs = 1000;
  line.sourceEndMs = 2000;
  line.translation = "a";
  line.take = DubTake{"a", "dub/cache/a.caf", "a", 1, 0, 0, 1000, {}, DubFit::place(1000, 1000, 0)};
  // The take lasts 1 s from 1000 ms and the limit passed in is 1500. The take is cut to 420 ms,
  // which ends it at 1420, 80 ms before that limit.
  const auto cut = DubMix::render(line, "bulbul:v3", 1500, false, std::nullopt, bundle);
  EXPECT_EQ(cut.start, 48000);
  ASSERT_EQ(cut.samples.size(), std::size_t(DubMix::frameOf(420)));
  EXPECT_FLOAT_EQ(cut.samples[0], 0.5f);
  // 60 ms are 2,880 frames, and the last sample keeps 1/2880 of the level, one small step above
  // zero.
  EXPECT_NEAR(cut.samples.back(), 0.5f / 2880, 1e-6) << "faded out over 60 ms";
  // With the limit just 50 ms after the start there is no room for a cut that keeps the 80 ms gap,
  // so the take plays in full. The flag set in the next call leaves it whole too, though 1500
  // would otherwise cut it.
  EXPECT_EQ(DubMix::render(line, "bulbul:v3", 1050, false, std::nullopt, bundle).samples.size(), 48000u);
  EXPECT_EQ(DubMix::render(line, "bulbul:v3", 1500, true, std::nullopt, bundle).samples.size(), 48000u);
  line.pace = line.take->pace = 1.3;
  line.take->placement.rate = 1.05;
  // A v4 take is played faster at the mix, by the placement's rate times the pace, and the pace of
  // 1.3 counts as 1.15 here. 1.05 * 1.15 is 1.2075, which turns 48,000 frames into 39,752.
  EXPECT_EQ(DubMix::render(line, "eleven_v4", 0, true, std::nullopt, bundle).samples.size(),
            std::size_t(std::llround(48000 / (1.05 * 1.15))));

  // A voice 30 frames behind the microphone.
  std::vector<float> mic(48000 * 4, 0.0f), voice(48000 * 4, 0.0f);
  // Two sines multiplied, so the loudness rises and falls slowly. A plain tone would look alike
  // every 126 frames or so and could match at a wrong lag; here one lag fits best.
  for (std::size_t i = 60000; i < 150000; ++i)
    mic[i] = float(std::sin(double(i) * 0.05) * std::sin(double(i) * 0.0007));
  // Frame i of the microphone lands at i + 30 in the voice, so the lag is positive when the voice
  // comes late.
  for (std::size_t i = 0; i + 30 < voice.size(); ++i) voice[i + 30] = mic[i];
  EXPECT_EQ(DubMix::measureLag(mic, voice, 0), 30);
  EXPECT_EQ(DubMix::measureLag(mic, std::vector<float>(48000, 0.0f), 0), 0);
}

}  // namespace
}  // namespace brevanto
