// The Indian-language engine on the application's side: the shared host, the
// engine behind the speech engine interface and the language decision.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "speech/IndicEngineHost.h"
#include "speech/LanguageDetection.h"
#include "speech/OrvantaEngine.h"
#include "speech/SpeechRouter.h"
#include "speech/orvanta/ModelFiles.h"
#include "speech/orvanta/OrvantaError.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScratchFolder;

// Time that moves only when the test says so; due tasks run on the test's thread.
class ManualClock : public IndicEngineHost::Clock {
 public:
  // Files the task under the absolute time it falls due: a 120 s delay asked for when the clock
  // stands at 119 s is due at 239 s. Nothing runs here, even for a delay of zero.
  void after(Duration delay, std::function<void()> task) override {
    const std::lock_guard lock(mutex_);
    tasks_.emplace(now_ + delay, std::move(task));
  }
  // Due tasks are moved out under the lock and run after it is released, so a task may call
  // after() without locking the same mutex twice. What such a task adds waits for the next
  // advance, even if it is already due.
  void advance(Duration by) {
    std::vector<std::function<void()>> due;
    {
      const std::lock_guard lock(mutex_);
      now_ += by;
      while (!tasks_.empty() && tasks_.begin()->first <= now_) {
        due.push_back(std::move(tasks_.begin()->second));
        tasks_.erase(tasks_.begin());
      }
    }
    for (auto& task : due) task();
  }

 private:
  std::mutex mutex_;
  Duration now_{};
  // A multimap, because several uses at the same reading of the clock give tasks with equal due
  // times; a map would drop the later ones.
  std::multimap<Duration, std::function<void()>> tasks_;
};

// Loads the real engine, but only once the test opens the gate; can fail on request.
struct GatedLoader {
  std::mutex mutex;
  std::condition_variable changed;
  // Open from the start, so tests that don't care about the timing of a load need not touch the
  // gate.
  bool open = true;
  int calls = 0;
  int failNext = 0;

  // The call is counted before the wait at the gate, so waitForCalls returns while the load is
  // still held. The failure is decided after the gate, so callers that joined in the meantime
  // share it.
  IndicEngineHost::Engine load(const IndicModelStore::Installed& installed) {
    std::unique_lock lock(mutex);
    ++calls;
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
    if (failNext > 0) {
      --failNext;
      throw Error("The model could not be loaded.");
    }
    // The real load runs without the lock, so setOpen and waitForCalls don't block behind it.
    lock.unlock();
    return std::make_shared<const IndicConformerEngine>(installed.directory);
  }
  void setOpen(bool value) {
    const std::lock_guard lock(mutex);
    open = value;
    // The held loads and waitForCalls wait on the same variable for different conditions, so all
    // of them are woken.
    changed.notify_all();
  }
  // Counts the calls since the loader was made, not since this wait began: waitForCalls(1) returns
  // at once if a load has already started.
  void waitForCalls(int count) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return calls >= count; });
  }
};

// Waits (briefly) for a condition another thread makes true.
template <class Condition>
bool eventually(Condition condition) {
  // Gives up after 5000 sleeps of 1 ms, so at least five seconds, with one last look at the
  // condition after the loop.
  for (int i = 0; i < 5000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return condition();
}

const SpeechLanguage& hindi() {
  // Dereferenced without a check: the language table must have an entry for "hi".
  static const SpeechLanguage language = *SpeechLanguage::find("hi");
  return language;
}

class IndicHost : public ::testing::Test {
 protected:
  void SetUp() override {
    // The model folder must be there before a test's first use, since the host looks for the
    // installed model in root. The load function captures the fixture, so it reaches the gate and
    // the counters of this test.
    testing::writeModelFolder(root, "spoken");
    host = IndicEngineHost::make({root, clock, [this](const auto& installed) { return loader.load(installed); }});
  }

  std::string transcribe() {
    return host->transcribe(samples, hindi(), [this](const std::string& s) { progress.push_back(s); }).text();
  }

  ScratchFolder scratch;
  // Built from scratch, so it has to be declared after it: members are initialised in the order of
  // their declaration.
  fs::path root = scratch / "Models" / "indic";
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  GatedLoader loader;
  // Declared after the loader and the clock and so destroyed before them, as its load function
  // refers to the loader.
  std::shared_ptr<IndicEngineHost> host;
  std::vector<float> samples = std::vector<float>(32000, 0.1f);
  std::vector<std::string> progress;
};

constexpr const char* kSpoken = "नमस्ते दुनिया";

TEST_F(IndicHost, ConcurrentCallersShareOneLoad) {
  loader.setOpen(false);
  std::string first;
  std::string second;
  std::thread a([&] { first = transcribe(); });
  // The first caller is now inside the load and held there, so the second cannot be the one that
  // starts it.
  loader.waitForCalls(1);
  std::thread b([&] { second = transcribe(); });
  // Without this wait the second thread might begin after the gate opens and find a finished
  // engine, and the test would pass without two callers ever sharing a load.
  ASSERT_TRUE(eventually([&] { return host->users() == 2; }));
  loader.setOpen(true);
  a.join();
  b.join();
  EXPECT_EQ(first, kSpoken);
  EXPECT_EQ(second, kSpoken);
  EXPECT_EQ(host->loads(), 1);
  EXPECT_EQ(loader.calls, 1);
  EXPECT_EQ(host->users(), 0);
  EXPECT_EQ(progress, (std::vector<std::string>{"Transcribing Hindi…", "Transcribing Hindi…"}));
}

// The first use at 0 s sets the release for 120 s. The second at 119 s moves it to 239 s, so the
// engine is still held at 238 s and gone at 240 s.
TEST_F(IndicHost, ReleasesTheEngine120SecondsAfterItsLastUse) {
  EXPECT_EQ(transcribe(), kSpoken);
  EXPECT_TRUE(host->holdsEngine());
  clock->advance(119s);
  EXPECT_TRUE(host->holdsEngine());
  EXPECT_EQ(transcribe(), kSpoken) << "a use while the release waits cancels it";
  EXPECT_EQ(host->loads(), 1);
  clock->advance(119s);  // past the first release's time: it was cancelled
  EXPECT_TRUE(host->holdsEngine());
  clock->advance(2s);  // 121 s after the last use
  EXPECT_FALSE(host->holdsEngine());
  EXPECT_EQ(transcribe(), kSpoken);
  EXPECT_EQ(host->loads(), 2);

  // A host that is gone releases nothing and is not kept alive by its release.
  std::weak_ptr<IndicEngineHost> weak = host;
  // The clock still holds the release of the last use. The weak pointer shows that this pending
  // task doesn't own the host, and the advance below runs it with the host gone.
  host.reset();
  EXPECT_TRUE(weak.expired());
  clock->advance(200s);
}

TEST_F(IndicHost, UnloadDuringALoadServesItsCallersButKeepsNothing) {
  loader.setOpen(false);
  std::string text;
  std::thread a([&] { text = transcribe(); });
  loader.waitForCalls(1);
  // Comes while the load is held at the gate. The caller still gets its text from that engine, but
  // the host doesn't keep it, so the next use counts a second load.
  host->unload();
  loader.setOpen(true);
  a.join();
  EXPECT_EQ(text, kSpoken);
  EXPECT_FALSE(host->holdsEngine());
  EXPECT_EQ(transcribe(), kSpoken);
  EXPECT_EQ(host->loads(), 2);
  EXPECT_TRUE(host->holdsEngine());
  host->unload();
  EXPECT_FALSE(host->holdsEngine());
  clock->advance(121s);  // the release that the last use started finds nothing to do
  EXPECT_FALSE(host->holdsEngine());
}

TEST_F(IndicHost, TheCompiledModelIsKeptInTheCacheFolderAndNotBesideTheModel) {
  const std::string compiled = "IndicConformerCTC-pal8.mlmodelc";
  // What an earlier version compiled beside the model goes.
  fs::create_directories(root / compiled);
  // A file inside makes the old folder non-empty, so it goes only if its contents are removed too.
  testing::writeText(root / compiled / "model.onnx", "old");
  const fs::path cache = scratch / "cache" / "Models" / "indic";
  // No load function is given, so the host loads in its own way. The fixture's loader hands the
  // engine the model's folder alone and could not tell it about the cache.
  auto standard = IndicEngineHost::make({root, clock, nullptr, cache});
  EXPECT_NO_THROW(standard->transcribe(samples, hindi(), {}));
  EXPECT_EQ(standard->loads(), 1);
  EXPECT_TRUE(fs::is_regular_file(cache / compiled / "model.onnx"));
  EXPECT_FALSE(fs::exists(root / compiled));
}

TEST_F(IndicHost, AModelInAnotherFolderReplacesTheLoadedEngine) {
  testing::writeModelFolder(scratch / "other", "spoken");
  const auto here = IndicModelStore::installed(root);
  const auto there = IndicModelStore::installed(scratch / "other");
  ASSERT_TRUE(here && there);
  const auto first = host->engine(*here);
  // Asking again for the same folder gives the same engine; the other folder gives a new one. Four
  // requests therefore make two loads.
  EXPECT_EQ(host->engine(*here), first);
  const auto second = host->engine(*there);
  EXPECT_NE(second, first);
  EXPECT_EQ(host->engine(*there), second);
  EXPECT_EQ(host->loads(), 2);
}

TEST_F(IndicHost, AFailedLoadReachesEveryWaitingCallerAndTheNextUseLoadsAgain) {
  loader.setOpen(false);
  // Just one load is set to fail. Had the second caller started its own, that one would have
  // succeeded and left errors[1] empty.
  loader.failNext = 1;
  std::string errors[2];
  auto run = [&](std::string& error) {
    try {
      transcribe();
    } catch (const Error& e) {
      error = e.what();
    }
  };
  std::thread a([&] { run(errors[0]); });
  loader.waitForCalls(1);
  std::thread b([&] { run(errors[1]); });
  ASSERT_TRUE(eventually([&] { return host->users() == 2; }));
  loader.setOpen(true);
  a.join();
  b.join();
  EXPECT_EQ(errors[0], "The model could not be loaded.");
  EXPECT_EQ(errors[1], "The model could not be loaded.");
  EXPECT_EQ(host->users(), 0);
  EXPECT_FALSE(host->holdsEngine());
  EXPECT_EQ(transcribe(), kSpoken);
  // The failed load counts as well: one that failed and one that worked.
  EXPECT_EQ(host->loads(), 2);
}

TEST_F(IndicHost, WithoutAnInstalledModelAUseFailsWithTheModelMissingSentence) {
  // The host already exists when the folder goes, so the missing model has to be noticed at the
  // time of use.
  fs::remove_all(root);
  try {
    transcribe();
    FAIL() << "transcribed without a model";
  } catch (const SpeechRouter::RouterError& e) {
    EXPECT_STREQ(
        e.what(),
        "This language needs the Indian-language speech model. Add it with brevanto models import indic FOLDER.");
  }
  EXPECT_THROW(host->detectLanguage(samples), SpeechRouter::RouterError);
  EXPECT_EQ(host->users(), 0);
  EXPECT_EQ(host->loads(), 0);
  // No status was sent, so a user isn't told that transcribing has begun before the model is
  // found.
  EXPECT_TRUE(progress.empty());
}

// ---- the engine behind the speech engine interface ---------------------------------------

class IndicEngine : public IndicHost {
 protected:
  void SetUp() override {
    IndicHost::SetUp();
    recording = testing::makeTone(scratch / "take.m4a", 2.0, 44100, 2, "aac");
  }
  OrvantaEngine engine(std::vector<std::string> preferred = {}) {
    return OrvantaEngine({host, std::nullopt, temporary.path(), std::move(preferred)});
  }
  // Apart from scratch, which holds the recording and the models, so an empty listing means that
  // the engine left no file of its own behind.
  ScratchFolder temporary;
  fs::path recording;
};

TEST_F(IndicEngine, TranscribesARecordingInItsLanguageOfIndia) {
  std::vector<std::string> statuses;
  auto orvanta = engine();
  EXPECT_EQ(orvanta.id(), SpeechEngineID::indicConformer);
  const auto result =
      orvanta.transcribe(recording, std::string("hi"), [&](const std::string& s) { statuses.push_back(s); }, {});
  EXPECT_EQ(result.locale, "hi-IN");
  ASSERT_EQ(result.words.size(), 2u);
  // The tone is loud throughout: the times stay where the recogniser put them.
  EXPECT_EQ(result.words[0].text, "नमस्ते");
  EXPECT_EQ(result.words[0].startMs, 240);
  EXPECT_EQ(result.words[0].endMs, 640);
  EXPECT_EQ(result.words[1].text, "दुनिया");
  EXPECT_EQ(result.words[1].startMs, 880);
  ASSERT_TRUE(result.words[0].confidence.has_value());
  EXPECT_GT(*result.words[0].confidence, 0.9);
  // The first status is the engine's own addition: called directly, the host reports just the
  // second.
  EXPECT_EQ(statuses, (std::vector<std::string>{"Loading Hindi speech model…", "Transcribing Hindi…"}));
  EXPECT_TRUE(temporary.entries().empty());
}

TEST_F(IndicEngine, RefusesLanguagesOutsideTheTableBeforeMakingAFile) {
  // A language outside the table and no language at all are refused alike, the missing one shown
  // as "?". The empty folder and the load count of zero show that neither audio nor model was
  // touched.
  auto orvanta = engine();
  for (const auto& [language, sentence] : std::vector<std::pair<std::optional<std::string>, std::string>>{
           {std::string("fr-FR"), "Orvanta: the model has no language \"fr-FR\""},
           {std::nullopt, "Orvanta: the model has no language \"?\""}}) {
    try {
      orvanta.transcribe(recording, language, {}, {});
      FAIL() << "transcribed " << language.value_or("nothing");
    } catch (const OrvantaError& e) {
      EXPECT_EQ(e.what(), sentence);
    }
  }
  EXPECT_TRUE(temporary.entries().empty());
  EXPECT_EQ(host->loads(), 0);
}

TEST_F(IndicEngine, AFailureAfterTheAudioIsWrittenRemovesIt) {
  // The load fails once the audio file has been written, so the removal has to happen on the way
  // out of an exception.
  loader.failNext = 1;
  EXPECT_THROW(engine().transcribe(recording, std::string("hi-IN"), {}, {}), Error);
  EXPECT_TRUE(temporary.entries().empty());
}

TEST_F(IndicEngine, IdentifiesTheLanguageOfARecording) {
  const auto detection = engine().detectLanguage(recording);
  EXPECT_EQ(detection.language, hindi());
  // Scores are written with two decimals, and a language that cannot be emitted stays in the list
  // as "-inf".
  EXPECT_EQ(detection.scores, (std::vector<std::string>{"hi -0.04", "ta -inf"}));
  EXPECT_EQ(host->users(), 0);
}

TEST(OrvantaWords, MillisecondsRoundHalfAwayFromZero) {
  // 1.2345 s is 1234.5 ms and becomes 1235; 0.4 ms becomes 0 and 0.5 ms becomes 1. Rounding halves
  // to even would give 1234 and 0 instead.
  EXPECT_EQ(OrvantaEngine::words({IndicWord{"a", 1.2345, 1.5, 0.25}, IndicWord{"b", 0.0004, 0.0005, 1.0}}),
            (std::vector<Word>{Word{"a", 1235, 1500, 0.25, std::nullopt}, Word{"b", 0, 1, 1.0, std::nullopt}}));
}

// ---- the language decision ---------------------------------------------------------------

TEST(LanguageDetection, TakesTheTopLanguageAndDecidesCloseHindiUrduCallsByThePersonsLanguages) {
  using Ranked = std::vector<std::pair<std::string, double>>;
  using Tags = std::vector<std::string>;
  const double none = -std::numeric_limits<double>::infinity();
  // A Hindi-Urdu lead of 0.02 or 0.04 counts as close and goes to the first of the two among the
  // preferred languages, or to Hindi; a lead of 0.07 stands. A top score of -0.15 is accepted,
  // -0.16 is not. Tags match whatever their case and separators, as "_HI_in" shows.
  struct Case {
    const char* name;
    Ranked ranked;
    Tags preferred;
    std::optional<std::string> code;
  } cases[] = {
      {"close call, no preference: Hindi", {{"hi", -0.10}, {"ur", -0.12}, {"mr", -0.40}}, {"en-US"}, "hi"},
      {"close call, Urdu preferred", {{"hi", -0.10}, {"ur", -0.12}, {"mr", -0.40}}, {"en-IN", "ur-PK"}, "ur"},
      {"a clear lead stands", {{"ur", -0.02}, {"hi", -0.09}}, {"hi-IN"}, "ur"},
      {"Urdu ahead by little, no preference: Hindi", {{"ur", -0.10}, {"hi", -0.14}}, {}, "hi"},
      {"the first preference of the pair counts", {{"ur", -0.10}, {"hi", -0.14}}, {"_HI_in", "ur"}, "hi"},
      {"no rival: the top language", {{"hi", -0.10}, {"mr", -0.11}}, {"ur"}, "hi"},
      {"another language is never swapped", {{"ta", -0.01}, {"hi", -0.02}}, {"hi"}, "ta"},
      {"exactly the lowest accepted score", {{"bn", -0.15}}, {}, "bn"},
      {"below it: none", {{"bn", -0.16}, {"hi", -0.2}, {"ur", -0.3}, {"mr", -0.4}}, {}, std::nullopt},
      {"nothing emits: none", {{"hi", none}, {"ta", none}}, {}, std::nullopt},
      {"no scores: none", {}, {}, std::nullopt},
      {"a code outside the table: none", {{"en", -0.01}}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto detection = LanguageDetection::decide(c.ranked, c.preferred);
    EXPECT_EQ(detection.language.has_value(), c.code.has_value());
    if (c.code) {
      EXPECT_EQ(detection.language, SpeechLanguage::find(*c.code));
    }
    // The scores are reported even when no language is chosen, three at most.
    EXPECT_EQ(detection.scores.size(), std::min<std::size_t>(c.ranked.size(), 3));
  }
  EXPECT_EQ(LanguageDetection::decide({{"bn", -0.16}, {"hi", -0.2}, {"ur", -0.3}, {"mr", -0.4}}, {}).scores,
            (std::vector<std::string>{"bn -0.16", "hi -0.20", "ur -0.30"}));
}

}  // namespace
}  // namespace brevanto
