// The Remix page's model: the output size, passes by length, the dot's mapping, the
// prompt phrases, the estimate, the Make title and the status; the reference with
// its first frame, dot and people count; the pictures; the flow values per engine;
// the queue with its counts, snapshots, failures and cancelling; the characters'
// composite; and the history across a restart.

#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QImage>
#include <QSettings>
#include <QTest>

#include <sys/stat.h>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "generate/RunPod.h"
#include "generatewindows/remixpage/RemixCharacters.h"
#include "generatewindows/remixpage/RemixModel.h"
#include "support/FakeKeyring.h"
#include "support/ScratchFolder.h"
#include "support/TaskTesting.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Engine = RemixModel::Engine;
using Fix = RemixModel::Fix;
using Kind = RemixModel::Display::Kind;
using Phase = FlowRunner::Job::Phase;
using PodKind = PodManager::Phase::Kind;
using Size = RemixModel::Size;
using Point = RemixModel::Point;

// ---- the rules ------------------------------------------------------------------------------

TEST(RemixRules, OutputSizePassesClipLengthAndTheDotsMapping) {
  struct SizeCase {
    Engine engine;
    const char* size;
    double width, height;
    Size expected;
  };
  // A portrait reference swaps the sides; a square one or an unknown size counts as landscape. The
  // SCAIL row with 1080p shows that a size name without an entry gives the same output as 480p.
  const SizeCase sizes[] = {
      {Engine::wan, "480p", 1920, 1080, {832, 480}}, {Engine::wan, "720p", 1920, 1080, {1280, 720}},
      {Engine::wan, "480p", 1080, 1920, {480, 832}}, {Engine::scail, "720p", 1080, 1920, {704, 1280}},
      {Engine::scail, "1080p", 0, 0, {896, 512}},    {Engine::wan, "720p", 0, 0, {1280, 720}},
      {Engine::scail, "480p", 500, 500, {896, 512}}};
  for (const SizeCase& c : sizes)
    EXPECT_EQ(RemixModel::outputSizeFor(c.engine, c.size, c.width, c.height), c.expected)
        << c.size << " " << c.width << "x" << c.height;

  // The count is the number of passes whose whole length fits into the reference, never below one:
  // 9.31 s is just short of the 9.3125 s that two passes make, so it stays at one. It stops at
  // three, although 20 s would hold the 18.3125 s of a fourth pass. NaN gives one pass and
  // infinity gives three.
  const std::pair<double, int> passes[] = {{6, 1},     {10, 2},      {20, 3}, {0, 1},   {9.31, 1},    {9.3125, 2},
                                           {13.81, 2}, {13.8125, 3}, {-5, 1}, {NAN, 1}, {INFINITY, 3}};
  for (const auto& [seconds, expected] : passes)
    EXPECT_EQ(RemixModel::passesForSeconds(seconds), expected) << seconds << " s";

  EXPECT_EQ(RemixModel::videoSeconds(Engine::scail, 3), 4.8125);
  // The first pass makes 4.8125 s and each further pass adds 4.5 s, so three make 4.8125 + 2 × 4.5
  // = 13.8125. Zero passes count as one. SCAIL ignores the number and keeps the length of one
  // pass.
  const std::pair<int, double> lengths[] = {{0, 4.8125}, {1, 4.8125}, {2, 9.3125}, {3, 13.8125}, {4, 18.3125}};
  for (const auto& [p, seconds] : lengths) EXPECT_EQ(RemixModel::videoSeconds(Engine::wan, p), seconds) << p;

  struct DotCase {
    const char* name;
    double x, y, frameWidth, frameHeight;
    Size output;
    Point expected;
  };
  // The frame is scaled to cover the output and the overhang is cut evenly on both sides. For the
  // portrait case the scale is 480 / 1080, the scaled height 853.33 and the cut 10.67 at each end,
  // so y = 0.25 × 853.33 − 10.67 = 202.67, rounded to 203. Points in the cut-off part are pulled
  // to the edge, and the largest coordinate is one less than the side, which is why the bottom
  // right is 831, 479.
  const DotCase dots[] = {
      {"the middle", 0.5, 0.5, 1920, 1080, {832, 480}, {416, 240}},
      {"the top left", 0, 0, 1920, 1080, {832, 480}, {0, 0}},
      {"the bottom right", 1, 1, 1920, 1080, {832, 480}, {831, 479}},
      {"a portrait frame", 0.5, 0.25, 1080, 1920, {480, 832}, {240, 203}},
      {"a square frame into a wide output (cropped top and bottom)", 0.5, 0, 1000, 1000, {832, 480}, {416, 0}},
      {"no frame size: the centre, not rounded", 0.2, 0.9, 0, 0, {833, 481}, {416.5, 240.5}},
  };
  for (const DotCase& c : dots)
    EXPECT_EQ(RemixModel::mappedPoint(c.x, c.y, c.frameWidth, c.frameHeight, c.output), c.expected) << c.name;

  // White space at the end and a trailing comma are dropped before the joining comma is added, so
  // no doubled comma appears. A prompt of nothing but white space counts as empty, and the phrase
  // then stands alone.
  const std::tuple<const char*, const char*, const char*> phrases[] = {
      {"A knight,", "smiling", "A knight, smiling"},
      {"A knight ", "smiling", "A knight, smiling"},
      {"", "smiling", "smiling"},
      {"  \t ", "smiling", "smiling"},
      {"\tA knight", "in armour", "A knight, in armour"}};
  for (const auto& [prompt, text, expected] : phrases)
    EXPECT_EQ(RemixModel::appendedPrompt(prompt, text), expected) << "\"" << prompt << "\"";
}

TEST(RemixRules, EstimateAndMakeTitle) {
  using In = RemixModel::EstimateInputs;
  struct Case {
    const char* name;
    In in;
    double seconds;
    std::string title;
  };
  // The base for most cases below: each copy changes one thing or a few, so a difference from its
  // 123 seconds can be traced to that change. A pod without the flow loaded adds 240 s, for
  // example, and no pod at all adds 630 s.
  In loadedPod;
  loadedPod.hasPod = true;
  loadedPod.podRate = 0.59;
  loadedPod.loaded = true;
  In noPod;
  In community;
  community.secureCloud = false;
  In scail = loadedPod;
  scail.engine = Engine::scail;
  scail.passes = 3;
  In zeroPasses = loadedPod;
  zeroPasses.passes = 0;
  In hd = loadedPod;
  hd.size = "720p";
  hd.smooth = false;
  hd.passes = 2;
  // The refiner costs more than its own time: 60 s raise the estimate from 123 to 203. A negative
  // value counts as no refiner and must not shorten the swap.
  In refiner = loadedPod;
  refiner.refinerSeconds = 60;
  In negativeRefiner = loadedPod;
  negativeRefiner.refinerSeconds = -100;
  In unloaded = loadedPod;
  unloaded.loaded = false;
  // A rate that isn't finite or is absurdly large is replaced by a usable one, so the title still
  // shows a price.
  In brokenRate = loadedPod;
  brokenRate.podRate = NAN;
  In hugeRate = loadedPod;
  hugeRate.podRate = 1e300;
  // The price is the seconds at the hourly rate: 666 × 0.59 / 3600 = 0.109, shown as $0.11.
  // Minutes are rounded to the nearest, so 753 s (12.55 min) reads as 13.
  const Case cases[] = {
      {"a pod that holds the flow", loadedPod, 123, "Make 5 s \u00B7 about 2 min \u00B7 ~$0.02"},
      {"no pod, secure cloud", noPod, 753, "Make 5 s \u00B7 about 13 min \u00B7 ~$0.12"},
      {"no pod, community cloud", community, 753, "Make 5 s \u00B7 about 13 min \u00B7 ~$0.09"},
      {"SCAIL counts one pass", scail, 123, "Make 5 s \u00B7 about 2 min \u00B7 ~$0.02"},
      {"zero passes count as one", zeroPasses, 123, "Make 5 s \u00B7 about 2 min \u00B7 ~$0.02"},
      {"720p, two passes, not smooth", hd, 666, "Make 9 s \u00B7 about 11 min \u00B7 ~$0.11"},
      {"the face refiner", refiner, 203, "Make 5 s \u00B7 about 3 min \u00B7 ~$0.03"},
      {"a refiner estimate below zero", negativeRefiner, 123, "Make 5 s \u00B7 about 2 min \u00B7 ~$0.02"},
      {"a pod without the flow loaded", unloaded, 363, "Make 5 s \u00B7 about 6 min \u00B7 ~$0.06"},
      {"a rate that isn't a number", brokenRate, 123, "Make 5 s \u00B7 about 2 min \u00B7 ~$0.02"},
      {"a rate past any sense", hugeRate, 123, "Make 5 s \u00B7 about 2 min \u00B7 ~$0.02"},
  };
  for (const Case& c : cases) {
    const auto estimate = RemixModel::estimateFor(c.in);
    EXPECT_DOUBLE_EQ(estimate.seconds, c.seconds) << c.name;
    EXPECT_TRUE(std::isfinite(estimate.dollars)) << c.name;
    // The title's length is computed from the same inputs as the estimate. This is how three SCAIL
    // passes still read as 5 s, while two passes of the other engine read as 9 s.
    const double clip = RemixModel::videoSeconds(c.in.engine, c.in.passes);
    EXPECT_EQ(RemixModel::makeTitleFor(false, clip, estimate), c.title) << c.name;
  }
  // While a swap is under way the title leaves the minutes out and keeps the price.
  EXPECT_EQ(RemixModel::makeTitleFor(true, 4.8125, {123, 0.0202}), "Queue another 5 s \u00B7 ~$0.02");
  // Minutes round at the half: 89 s is 1.48 and reads as 1, while 90 s is 1.5 and reads as 2. The
  // last line shows the floor, where 10 s still reads as 1 minute.
  EXPECT_EQ(RemixModel::makeTitleFor(false, 4.8125, {89, 0}), "Make 5 s \u00B7 about 1 min \u00B7 ~$0.00");
  EXPECT_EQ(RemixModel::makeTitleFor(false, 4.8125, {90, 0}), "Make 5 s \u00B7 about 2 min \u00B7 ~$0.00");
  EXPECT_EQ(RemixModel::makeTitleFor(false, 18.3125, {10, 0}), "Make 18 s \u00B7 about 1 min \u00B7 ~$0.00");
}

FlowRunner::Job job(const char* flow, Phase phase, double progress = 0, std::optional<std::string> stage = {}) {
  FlowRunner::Job j;
  j.flowID = flow;
  j.phase = phase;
  j.progress = progress;
  j.stage = std::move(stage);
  return j;
}

// The board's record of a runner's job as the runner reports it.
Job recordOf(const FlowRunner::Job& job) {
  Job record;
  record.kind = FlowRunner::kJobKind;
  record.key = job.id;
  record.phase = job.statusText();
  record.fraction = job.progress;
  // Only an ended job gets a state here; one under way keeps the record's default. An ended job
  // that neither finished nor failed is recorded as cancelled.
  if (!job.underWay())
    record.state = job.phase == Phase::done     ? Job::State::succeeded
                   : job.phase == Phase::failed ? Job::State::failed
                                                : Job::State::cancelled;
  return record;
}

TEST(RemixRules, DisplayStagesInOrderOfWhatApplies) {
  using In = RemixModel::DisplayInputs;
  using F = RemixModel::FaceStage;
  const RemixModel::Result shown{"/r/out.mp4", "/r/take.mp4", {}};
  struct Case {
    const char* name;
    In in;
    Kind kind;
    int stage;
    std::optional<std::string> detail;
    std::optional<double> percent;
  };
  // Starts each case as working with a ready pod, so that a case names only what differs. The
  // change runs first and the record is filled in after it, so a case that brings its own record
  // keeps it.
  const auto working = [](std::function<void(In&)> change) {
    In in;
    in.working = true;
    in.podPhase = {PodKind::ready, ""};
    change(in);
    if (in.job && !in.record) in.record = recordOf(*in.job);
    return in;
  };
  // The order of precedence under test is: the error, keeping the others, the face step, the job
  // of a remix flow, the pod's phase, then the result, and last the editing page. Two positions in
  // this table, 0 and 17, are used again after the loop, so a new case belongs at the end.
  const Case cases[] = {
      {"an error first",
       [&] {
         // The page is still working here, which shows that an error wins over progress.
         In in = working([](In&) {});
         in.error = RemixModel::Failure{"Broke.", Fix::retry};
         return in;
       }(),
       Kind::failed, 0, std::nullopt, std::nullopt},
      {"keeping the others", working([](In& in) {
         // Both follow-up steps are set at once. Keeping the others comes out on top, with its own
         // fraction as the percentage.
         in.steps.keepingOthers = 0.25;
         in.steps.face = F::refining;
       }),
       Kind::working, 4, "Keeping everyone else as filmed\u2026", 0.25},
      {"a finished job while keeping the others", working([](In& in) {
         // The finished job's progress of 1 must not leak into the step that follows it; the
         // percentage is the step's 0.5.
         in.steps.keepingOthers = 0.5;
         in.job = job("remix-wan", Phase::done, 1);
       }),
       Kind::working, 4, "Keeping everyone else as filmed\u2026", 0.5},
      {"sharpening, the refiner rendering", working([](In& in) {
         in.steps.face = F::refining;
         in.job = job("face-refiner", Phase::rendering, 0.4);
       }),
       Kind::working, 3, "Sharpening the face\u2026", 0.4},
      {"sharpening, tracking", working([](In& in) {
         // Tracking has no measured progress, so no percentage is given even though a job with 0.4
         // is present.
         in.steps.face = F::tracking;
         in.job = job("x", Phase::rendering, 0.4);
       }),
       Kind::working, 3, "Sharpening the face\u2026", std::nullopt},
      {"a face step that is done no longer shows", working([](In& in) {
         // With the face step done and the job finished, nothing is left to report and the display
         // falls back to the first stage.
         in.steps.face = F::done;
         in.job = job("remix-wan", Phase::done);
       }),
       Kind::working, 0, "preparing", std::nullopt},
      {"uploading", working([](In& in) { in.job = job("remix-wan", Phase::uploading); }), Kind::working, 2,
       std::nullopt, std::nullopt},
      {"checking", working([](In& in) { in.job = job("remix-scail", Phase::checking); }), Kind::working, 2,
       "checking the graph", std::nullopt},
      {"queued", working([](In& in) { in.job = job("remix-wan", Phase::queued); }), Kind::working, 3,
       "waiting for the GPU", std::nullopt},
      {"rendering", working([](In& in) { in.job = job("remix-wan", Phase::rendering, 0.3, "Sampling"); }),
       Kind::working, 3, "Sampling", 0.3},
      {"rendering without a stage", working([](In& in) { in.job = job("remix-wan", Phase::rendering, 0.3); }),
       Kind::working, 3, std::nullopt, 0.3},
      {"downloading", working([](In& in) { in.job = job("remix-wan", Phase::downloading); }), Kind::working, 4,
       std::nullopt, std::nullopt},
      {"another flow's job never shows", working([](In& in) { in.job = job("upscale", Phase::rendering, 0.9); }),
       Kind::working, 0, "preparing", std::nullopt},
      {"setting the pod up", working([](In& in) {
         // The pod's setup has its own progress value, which is used while no job of a remix flow
         // is there to show.
         in.podPhase = {PodKind::settingUp, "Downloading models"};
         in.setupProgress = 0.6;
       }),
       Kind::working, 1, "Downloading models", 0.6},
      {"creating the pod", working([](In& in) {
         in.podPhase = {PodKind::creating, ""};
       }),
       Kind::working, 0, std::nullopt, std::nullopt},
      {"no pod yet", working([](In& in) {
         in.podPhase = {PodKind::none, ""};
       }),
       Kind::working, 0, "preparing", std::nullopt},
      {"a failed pod", working([](In& in) {
         // The pod's own message is not shown as a working detail; the page says that it is
         // preparing, as it does when there is no pod.
         in.podPhase = {PodKind::failed, "No GPU"};
       }),
       Kind::working, 0, "preparing", std::nullopt},
      {"a result",
       [&] {
         In in;
         in.shown = shown;
         return in;
       }(),
       Kind::result, 0, std::nullopt, std::nullopt},
      {"working hides the result", working([&](In& in) { in.shown = shown; }), Kind::working, 0, "preparing",
       std::nullopt},
      {"editing", In{}, Kind::editing, 0, std::nullopt, std::nullopt},
      {"the percentage is the board record's", working([](In& in) {
         // The job reports 0.3 and the record 0.55, and the record wins. The stage text still
         // comes from the job.
         in.job = job("remix-wan", Phase::rendering, 0.3, "Sampling");
         in.record = recordOf(*in.job);
         in.record->fraction = 0.55;
       }),
       Kind::working, 3, "Sampling", 0.55},
      {"a record of another job gives no percentage", working([](In& in) {
         // With a key that doesn't match, the record's fraction is ignored, and the job's own 0.3
         // is not used in its place.
         in.job = job("remix-wan", Phase::rendering, 0.3, "Sampling");
         in.record = recordOf(*in.job);
         in.record->key = "ffff0000";
       }),
       Kind::working, 3, "Sampling", std::nullopt},
  };
  for (const Case& c : cases) {
    const RemixModel::Display d = RemixModel::displayFor(c.in);
    EXPECT_EQ(d.kind, c.kind) << c.name;
    EXPECT_EQ(d.stage, c.stage) << c.name;
    EXPECT_EQ(d.detail, c.detail) << c.name;
    EXPECT_EQ(d.percent, c.percent) << c.name;
  }
  const auto failed = RemixModel::displayFor(cases[0].in);
  EXPECT_EQ(failed.message, "Broke.");
  EXPECT_EQ(failed.fix, Fix::retry);
  // Position 17 is the case named "a result". A case inserted before it would move it and make
  // this line read another display.
  EXPECT_EQ(RemixModel::displayFor(cases[17].in).result, shown);
}

TEST(RemixRules, FailuresShowTheClientsSentencesAndAskForTheKeyOnlyWhenItIsWanted) {
  struct Case {
    const char* name;
    std::function<void()> raise;
    // An empty message stands for the exception's own text, which the loop fills in from what().
    // Cases with a fixed sentence write it out.
    std::string message;
    Fix fix;
  };
  // Only a missing key and the HTTP answers 401 and 403 lead to adding a key. A 500 is RunPod's
  // trouble, where a new key wouldn't help, so it offers a retry.
  const Case cases[] = {
      {"no key", [] { throw RunPod::RunPodError::noKey(); },
       "Add your RunPod API key in Settings \u203A AI \u203A ComfyUI.", Fix::addKey},
      {"a refused key", [] { throw RunPod::RunPodError::http(401, "bad key"); }, "", Fix::addKey},
      {"a forbidden key", [] { throw RunPod::RunPodError::http(403, "no"); }, "", Fix::addKey},
      {"RunPod's own trouble", [] { throw RunPod::RunPodError::http(500, "oops"); }, "", Fix::retry},
      {"an odd answer", [] { throw RunPod::RunPodError::unexpected(); },
       "RunPod answered in a way Brevanto didn't expect.", Fix::retry},
      {"a flow missing", [] { throw FlowError::unknownFlow("remix-wan"); },
       "There's no flow called \u201Cremix-wan\u201D.", Fix::retry},
      {"a network error naming its address",
       [] { throw Error("Connection refused: https://rest.runpod.io/v1/pods?api_key=rp_secret"); },
       std::string(RemixModel::kUnreachable), Fix::retry},
      {"something that isn't the program's own", [] { throw std::runtime_error("basic_string::_M_create"); },
       std::string(RemixModel::kUnreachable), Fix::retry},
  };
  for (const Case& c : cases) {
    try {
      // Caught as std::exception, so failureOf gets no more than the base type and has to tell the
      // errors apart by what was really thrown.
      c.raise();
    } catch (const std::exception& e) {
      const RemixModel::Failure f = RemixModel::failureOf(e);
      EXPECT_EQ(f.fix, c.fix) << c.name;
      EXPECT_EQ(f.message, c.message.empty() ? std::string(e.what()) : c.message) << c.name;
      // The network error's text carries an address with a key in it. It must be replaced as a
      // whole by the general sentence, so that no key reaches the page.
      EXPECT_EQ(f.message.find("rp_secret"), std::string::npos) << c.name;
    }
  }
}

// ---- the model --------------------------------------------------------------------------------

fs::path writePicture(const fs::path& file, int width, int height, QColor colour = Qt::red) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(colour);
  EXPECT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
  return file;
}

// Makes a file that exists but is neither a picture nor a video, for tests where only its path or
// presence matters.
fs::path touch(const fs::path& file) {
  std::ofstream(file) << "bytes";
  return file;
}

// The flag is shared and taken by value, so it outlives a test that lets go of its own copy. The
// short sleeps give the event loop room to run. A stop ends the wait without throwing, so the
// caller has to look at the token itself; a default token never asks for a stop.
QCoro::Task<> openWait(std::shared_ptr<bool> open, std::stop_token stop = {}) {
  while (!*open && !stop.stop_requested()) co_await QCoro::sleepFor(2ms);
}

ComfyFlow swapFlow(const std::string& id) {
  ComfyFlow f;
  f.id = id;
  f.title = "Swap";
  f.builder = id;
  f.estimatedSeconds = 300;
  return f;
}

// The center's run, played: each call recorded, held until its gate opens, then
// the scripted files (or failure); a stop asked meanwhile ends it cancelled unless
// the call is told to ignore it.
struct FakeRuns {
  struct Call {
    ComfyFlow flow;
    RunValues values;
    GenerateCenter::Files files;
    std::vector<std::string> further;
    // Recorded when the call begins, because a composite picture may be removed once the swap has
    // ended.
    bool imageExisted = false;
  };
  std::vector<Call> calls;
  std::vector<std::shared_ptr<bool>> gates;
  std::vector<fs::path> outputs;
  std::optional<std::string> failWith;
  bool ignoreStop = false;
  // Read only when a gate is made: a new gate starts closed while this is true and open otherwise.
  // Changing it later leaves existing gates as they are, so it has to be set before the swap whose
  // run should wait.
  bool holding = false;

  // Makes the missing gates up to this number, so a test can open the gate of a call that hasn't
  // arrived yet. The call then finds the same gate already open.
  std::shared_ptr<bool> gate(std::size_t i) {
    while (gates.size() <= i) gates.push_back(std::make_shared<bool>(!holding));
    return gates[i];
  }
  auto function() {
    return [this](ComfyFlow flow, RunValues values, GenerateCenter::Files files, std::vector<std::string> further,
                  std::stop_token stop) -> QCoro::Task<std::vector<fs::path>> {
      // Taken before the call is recorded, so the first call has number 0 and waits at gate 0. The
      // numbers run on over a whole test and don't start again after a cancel.
      const std::size_t index = calls.size();
      const bool existed = fs::exists(files.at("image"));
      calls.push_back({flow, values, files, further, existed});
      const auto open = gate(index);
      // The script is copied before the wait. What a test changes while this call is held applies
      // to later calls only, which lets an old run that ignores a stop overlap with a new one that
      // obeys it.
      const std::vector<fs::path> out = outputs;
      const auto failure = failWith;
      const bool ignore = ignoreStop;
      // No conditional operator inside co_await: GCC 12 destroys its temporary twice.
      std::stop_token watched;
      if (!ignore) watched = stop;
      co_await openWait(open, watched);
      // A stop is looked at before the scripted failure, so a cancelled call ends as cancelled
      // even if it was also told to fail.
      if (!ignore && stop.stop_requested()) throw RunCancelled();
      if (failure) throw Error(*failure);
      co_return out;
    };
  }
};

// Everything a model needs, with fakes for the slow parts. The members are in order of dependence:
// the folder, then the settings, then what is built on them. A page has to outlive the models
// opened from it, because their services point back into it.
struct Page {
  testing::ScratchFolder dir;
  std::unique_ptr<Settings> settings = std::make_unique<Settings>(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
  testing::Keyring keyring;
  SecretStore secrets{std::make_unique<testing::FakeKeyring>(keyring), *settings};
  PodManager pods{dir / "pod.json", {}, {}, nullptr, [] { return false; }};
  GenerateCenter center{pods, false, dir / "support", settings.get()};
  FakeRuns runs;
  std::map<fs::path, std::pair<double, double>> frames;  // video → frame size
  std::map<fs::path, double> durations;
  std::map<fs::path, int> people;
  // A video without an entry here gives its frame at once; one with an entry waits until the test
  // opens the gate.
  std::map<fs::path, std::shared_ptr<bool>> frameGates;
  // The length limit handed over with each people count, in order of the calls, so back() belongs
  // to the latest reference.
  std::vector<double> peopleLimits;
  // What the person search answers with, already in output coordinates. It is read at the time of
  // the search, so a test can change it between two loads.
  std::vector<std::pair<double, double>> found{{300, 200}};
  struct KeepCall {
    fs::path swapped, reference;
    std::vector<Point> points;
    Size output;
    bool background;
  };
  std::vector<KeepCall> keeps;
  std::optional<std::string> keepFails;  // "cancel" throws RunCancelled
  std::optional<ComfyFlow> refiner;
  int faceCalls = 0;
  int cleared = 0;

  Page() {
    testing::ensureOffscreenApplication();
    keyring.items["runpod.apiKey"] = "rp_key";
    fs::create_directories(dir / "scratch");
    runs.outputs = {dir / "out.mp4"};
    touch(dir / "out.mp4");
  }

  // The callbacks capture this page and not its values. A test can therefore change lengths,
  // people or failures after a model was opened, and the next call sees them.
  RemixModel::Services services() {
    RemixModel::Services s;
    s.settings = settings.get();
    s.secrets = &secrets;
    s.run = runs.function();
    s.flow = [](const std::string& id) -> std::optional<ComfyFlow> { return swapFlow(id); };
    s.scratch = dir / "scratch";
    s.duration = [this](fs::path url) -> QCoro::Task<double> {
      const auto d = durations.find(url);
      // A video that no test registered throws, which is how a length, a frame or a count that
      // can't be read is played.
      if (d == durations.end()) throw Error("no duration");
      co_return d->second;
    };
    s.firstFrame = [this](fs::path url) -> QCoro::Task<RemixModel::Frame> {
      if (const auto g = frameGates.find(url); g != frameGates.end()) co_await openWait(g->second);
      const auto f = frames.find(url);
      if (f == frames.end()) throw Error("no frame");
      RemixModel::Frame frame;
      // The picture is small on purpose. The size the model works with comes from the two numbers
      // beside it, not from the image.
      frame.image = QImage(8, 8, QImage::Format_RGB32);
      frame.width = f->second.first;
      frame.height = f->second.second;
      co_return frame;
    };
    s.findPerson = [this](fs::path, double, double) -> QCoro::Task<std::vector<std::pair<double, double>>> {
      // A copy: GCC 12 moves from a member named in co_return.
      std::vector<std::pair<double, double>> copy = found;
      co_return copy;
    };
    s.peopleCount = [this](fs::path url, double limit) -> QCoro::Task<int> {
      peopleLimits.push_back(limit);
      const auto p = people.find(url);
      if (p == people.end()) throw Error("no count");
      co_return p->second;
    };
    s.followUps.keepOthers = [this](fs::path swapped, fs::path reference, std::vector<Point> points, Size output,
                                    bool background, std::stop_token) -> QCoro::Task<fs::path> {
      // Recorded before any failure is thrown, so a failed or cancelled step still counts as a
      // call.
      keeps.push_back({swapped, reference, points, output, background});
      if (keepFails == "cancel") throw RunCancelled();
      if (keepFails) throw Error(*keepFails);
      // Builds a new name next to the swapped video, out.mp4 giving out-others.mp4, and writes no
      // file. The tests tell from the name whether this step's output was used.
      co_return swapped.parent_path() / (swapped.stem().string() + "-others.mp4");
    };
    s.followUps.faceRefine = [this](fs::path video, std::optional<fs::path>, ComfyServer,
                                    std::stop_token) -> QCoro::Task<fs::path> {
      ++faceCalls;
      co_return video;
    };
    s.followUps.refinerFlow = [this] { return refiner; };
    s.followUps.clearStatuses = [this] { ++cleared; };
    return s;
  }
  std::unique_ptr<RemixModel> open(std::optional<fs::path> project = std::nullopt) {
    return std::make_unique<RemixModel>(center, project, services());
  }
  // A reference of this frame size and length, loaded to its end.
  void load(RemixModel& model, const fs::path& video, std::pair<double, double> size, double seconds, int count = 1) {
    frames[video] = size;
    durations[video] = seconds;
    people[video] = count;
    bool done = false;
    [](RemixModel& m, fs::path v, bool& d) -> QCoro::Task<> {
      co_await m.setReference(v);
      d = true;
    }(model, video, done);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
  }
  // Says whether the model came to rest within ten seconds. The caller asserts on it, because a
  // swap still held at its gate would make later checks meaningless.
  bool idle(RemixModel& model) {
    return QTest::qWaitFor([&] { return !model.working(); }, 10000);
  }
};

TEST(RemixModel, ReferenceLoadsItsFrameLengthDotAndPeopleAndANewerOneWins) {
  Page p;
  const auto model = p.open();
  // Ten seconds hold two passes (9.3125 s) but not three (13.8125 s), and two people in the count
  // set the flag for many.
  p.load(*model, p.dir / "talk.mp4", {1920, 1080}, 10, 2);
  ASSERT_TRUE(model->reference());
  EXPECT_EQ(model->reference()->width, 1920);
  EXPECT_FALSE(model->reference()->frame.isNull());
  EXPECT_EQ(model->reference()->seconds, 10);
  EXPECT_EQ(model->passes(), 2);
  EXPECT_TRUE(model->manyPeople());
  EXPECT_EQ(model->points(), (std::vector<Point>{{300, 200}}));
  EXPECT_FALSE(model->findingPerson());
  EXPECT_EQ(p.peopleLimits.back(), 10);

  // A length that can't be read: one pass, the people counted over no time at all.
  p.frames[p.dir / "odd.mov"] = {1080, 1920};
  p.people[p.dir / "odd.mov"] = 1;
  // The load is started by hand here, because the page's helper would register a length and this
  // case needs it missing.
  bool done = false;
  [](RemixModel& m, fs::path v, bool& d) -> QCoro::Task<> {
    co_await m.setReference(v);
    d = true;
  }(*model, p.dir / "odd.mov", done);
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
  EXPECT_EQ(model->passes(), 1);
  EXPECT_EQ(p.peopleLimits.back(), 0);
  EXPECT_FALSE(model->manyPeople());
  EXPECT_EQ(model->outputSize(), (Size{480, 832}));
  p.load(*model, p.dir / "twenty.mp4", {1920, 1080}, 20);
  EXPECT_EQ(model->passes(), 3);
  EXPECT_EQ(p.peopleLimits.back(), 15) << "at most 15 s are looked through";

  // The first video's frame still loading when a second is chosen: the second stays,
  // with its own frame, passes, dot and count.
  const fs::path slow = p.dir / "slow.mp4", quick = p.dir / "quick.mp4";
  p.frames[slow] = {1080, 1920};
  p.durations[slow] = 20;
  p.people[slow] = 3;
  p.frameGates[slow] = std::make_shared<bool>(false);
  bool slowDone = false;
  [](RemixModel& m, fs::path v, bool& d) -> QCoro::Task<> {
    co_await m.setReference(v);
    d = true;
  }(*model, slow, slowDone);
  // Checked before the event loop has run again: the new reference is in place at once, with the
  // old dot cleared, while its frame is still held at the gate.
  EXPECT_EQ(model->reference()->url, slow);
  EXPECT_TRUE(model->reference()->frame.isNull()) << "the placeholder shows at once";
  EXPECT_TRUE(model->points().empty());
  // The search answers differently for the two videos. The quick one gets 10, 20; then the answer
  // changes before the slow one is let go, so a late search for the slow video would show up as
  // 99, 99.
  p.found = {{10, 20}};
  p.load(*model, quick, {1920, 1080}, 6, 1);
  p.found = {{99, 99}};
  *p.frameGates[slow] = true;
  // The overtaken load still has to finish, only without effect. Its portrait frame, its length of
  // 20 s and its three people would each change one of the values checked next.
  ASSERT_TRUE(QTest::qWaitFor([&] { return slowDone; }, 5000));
  EXPECT_EQ(model->reference()->url, quick);
  EXPECT_EQ(model->reference()->width, 1920);
  EXPECT_EQ(model->passes(), 1);
  EXPECT_FALSE(model->manyPeople());
  EXPECT_EQ(model->points(), (std::vector<Point>{{10, 20}}));

  // Clicks map into the output; SCAIL looks for nobody.
  model->placePoint(1, 1);
  // A click replaces the dot that was found instead of adding a second. The far corner maps to the
  // last pixel of an 832 × 480 output.
  EXPECT_EQ(model->points(), (std::vector<Point>{{831, 479}}));
  model->setEngine(Engine::scail);
  p.found = {{1, 1}};
  [](RemixModel& m) -> QCoro::Task<> { co_await m.locatePerson(); }(*model);
  EXPECT_EQ(model->points(), (std::vector<Point>{{831, 479}})) << "SCAIL leaves the dot alone";
  model->removeReference();
  model->placePoint(0.5, 0.5);
  EXPECT_TRUE(model->points().empty()) << "no reference, no dot";
}

TEST(RemixModel, PeopleAreCountedOverTheLengthAtMostFifteenSecondsOrFiveWhenItIsNoNumber) {
  const struct Case {
    double seconds;
    double limit;
    int passes;
  } cases[] = {
      {6, 6, 1},
      {20, 15, 3},
      {std::numeric_limits<double>::infinity(), 5, 1},
      {std::numeric_limits<double>::quiet_NaN(), 5, 1},
  };
  Page p;
  const auto model = p.open();
  int n = 0;
  // An endless length gives one pass here, although the bare rule answers three for infinity. The
  // model stores a length that isn't finite as 0 and works from that, while the people count gets
  // its own limit of 5 s.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    p.load(*model, p.dir / ("clip" + std::to_string(n++) + ".mp4"), {1920, 1080}, c.seconds);
    EXPECT_EQ(p.peopleLimits.back(), c.limit);
    EXPECT_EQ(model->passes(), c.passes);
    EXPECT_EQ(model->reference()->seconds, std::isfinite(c.seconds) ? c.seconds : 0);
  }
}

TEST(RemixModel, PicturesAtMostThreeOnceEachAndTwoMeanFullBody) {
  Page p;
  const auto model = p.open();
  const fs::path a = writePicture(p.dir / "a.png", 40, 20), b = writePicture(p.dir / "b.png", 20, 40),
                 c = writePicture(p.dir / "c.png", 10, 10), d = writePicture(p.dir / "d.png", 10, 10);
  const fs::path broken = touch(p.dir / "broken.png");
  model->addCharacters({a});
  EXPECT_EQ(model->engine(), Engine::wan);
  model->addCharacters({a});
  EXPECT_EQ(model->characters(), (std::vector<fs::path>{a})) << "a picture twice is kept once";
  // Three more are offered with one already there. They are taken in order until there are three,
  // so the last is dropped. Having more than one picture switches the engine to SCAIL.
  model->addCharacters({b, c, d});
  EXPECT_EQ(model->characters(), (std::vector<fs::path>{a, b, c})) << "three at most";
  EXPECT_EQ(model->engine(), Engine::scail);
  EXPECT_EQ(model->characterImages().at(b).size(), QSize(20, 40));
  model->removeCharacter(b);
  model->removeCharacter(c);
  EXPECT_EQ(model->characters(), (std::vector<fs::path>{a}));
  EXPECT_FALSE(model->characterImages().contains(b));
  EXPECT_EQ(model->engine(), Engine::scail) << "removing one leaves the engine";
  // A file that can't be read as a picture still counts among the characters; it only lacks an
  // image to show.
  model->addCharacters({broken});
  EXPECT_EQ(model->characters().size(), 2u);
  EXPECT_FALSE(model->characterImages().contains(broken)) << "an unreadable picture has no tile";
  model->appendToPrompt("smiling");
  model->appendToPrompt("in armour");
  EXPECT_EQ(model->prompt(), "smiling, in armour");
}

TEST(RemixModel, FlowValuesPerEngine) {
  struct Case {
    const char* name;
    std::function<void(Page&, RemixModel&)> set;
    RunValues expected;
  };
  // Gives the values for one landscape video of 3 s with one person and one picture. A case passes
  // only its differences, and a null there removes the key, since a missing key and a null value
  // are not the same to the comparison.
  const auto base = [](RunValues extra) {
    RunValues v{{"prompt", "The character"},
                {"size", "480p"},
                {"interpolate", true},
                {"seed", 7},
                {"aspect", "16:9"},
                {"__engine", "wan"},
                {"__faceRefine", true},
                {"__keepOthers", false},
                {"passes", 1},
                {"points", Json::parse("[[300.0, 200.0]]")}};
    for (auto& [k, value] : extra) {
      if (value.is_null())
        v.erase(k);
      else
        v[k] = value;
    }
    return v;
  };
  // Each case runs on a fresh page after the common setup. The whole map is compared, so an extra
  // key fails the test just as a wrong value does.
  const Case cases[] = {
      {"wan with its dot", [](Page&, RemixModel&) {}, base({})},
      {"wan without a dot", [](Page&, RemixModel& m) { m.removeReference(); },
       base({{"points", nullptr}, {"aspect", "16:9"}})},
      {"scail: no passes, no points", [](Page&, RemixModel& m) { m.setEngine(Engine::scail); },
       base({{"passes", nullptr}, {"points", nullptr}, {"__engine", "scail"}})},
      {"a prompt of spaces is sent as it is", [](Page&, RemixModel& m) { m.setPrompt("  "); },
       base({{"prompt", "  "}})},
      {"options",
       [](Page&, RemixModel& m) {
         m.setSize("720p");
         m.setSmooth(false);
         m.setFaceRefine(false);
         m.setSeed(42);
         m.setPasses(3);
       },
       base({{"size", "720p"}, {"interpolate", false}, {"__faceRefine", false}, {"seed", 42}, {"passes", 3}})},
      {"keep the others with more than one person",
       [](Page& p, RemixModel& m) {
         // Loading again with two people is what turns this on; the option itself is already set
         // in a new model.
         p.load(m, p.dir / "two.mp4", {1920, 1080}, 3, 2);
       },
       base({{"__keepOthers", true}})},
      {"keep the others off",
       [](Page& p, RemixModel& m) {
         p.load(m, p.dir / "two.mp4", {1920, 1080}, 3, 2);
         m.setKeepOthers(false);
       },
       base({})},
      {"more than one person and two pictures",
       [](Page& p, RemixModel& m) {
         p.load(m, p.dir / "two.mp4", {1920, 1080}, 3, 2);
         m.addCharacters({writePicture(p.dir / "second.png", 4, 4)});
         // The second picture had switched the engine to SCAIL, so it is set back. What remains
         // under test is the picture count: with two pictures the others are not kept, even with
         // this engine.
         m.setEngine(Engine::wan);
       },
       base({})},
      {"a portrait reference",
       [](Page& p, RemixModel& m) {
         p.load(m, p.dir / "tall.mp4", {1080, 1920}, 3);
       },
       base({{"aspect", "9:16"}})},
  };
  for (const Case& c : cases) {
    Page p;
    const auto model = p.open();
    p.load(*model, p.dir / "talk.mp4", {1920, 1080}, 3);
    model->addCharacters({writePicture(p.dir / "knight.png", 4, 4)});
    c.set(p, *model);
    // The keys with two leading underscores are part of these values. They steer the model and are
    // taken out before the flow runs.
    EXPECT_EQ(model->flowValues(), c.expected) << c.name;
  }
}

TEST(RemixModel, MakeNeedsAReadableKeyAndQueuesBehindTheRunningSwap) {
  Page p;
  const auto model = p.open();
  model->make();
  EXPECT_FALSE(model->working()) << "nothing to swap yet";
  EXPECT_FALSE(model->canMake());
  p.load(*model, p.dir / "talk.mp4", {1920, 1080}, 3);
  EXPECT_FALSE(model->canMake()) << "a reference and no character";
  model->addCharacters({writePicture(p.dir / "knight.png", 4, 4)});
  ASSERT_TRUE(model->canMake());

  p.keyring.unreadable = true;
  // A keyring that can't be read must not be taken for one without a key. Its failure offers no
  // fix, while the missing key further down offers to add one.
  model->make();
  EXPECT_EQ(model->error(), (RemixModel::Failure{std::string(RemixModel::kLockedKeyring), std::nullopt}))
      << "a locked keyring is said as such";
  EXPECT_FALSE(model->working());
  p.keyring.unreadable = false;

  ASSERT_TRUE(p.secrets.set(std::nullopt, "runpod.apiKey"));
  model->make();
  EXPECT_EQ(model->error(), (RemixModel::Failure{std::string(RemixModel::kNoKey), Fix::addKey}));
  EXPECT_EQ(model->pendingCount(), 0u);
  EXPECT_FALSE(model->working());
  EXPECT_EQ(model->display().kind, Kind::failed);
  ASSERT_TRUE(p.secrets.set(std::string("rp_key"), "runpod.apiKey"));
  // Set before make(), so that the first run's gate starts closed and the swap stays under way
  // while others queue up behind it.
  p.runs.holding = true;
  model->make();
  EXPECT_FALSE(model->error());
  EXPECT_TRUE(model->working());
  EXPECT_TRUE(model->startedAt());
  // The running swap is not counted, so this is 0 with one swap and 1 after the second.
  EXPECT_EQ(model->queued(), 0);
  EXPECT_EQ(model->makeTitle().rfind("Queue another 5 s", 0), 0u) << model->makeTitle();
  model->make();
  EXPECT_EQ(model->queued(), 1) << "one running, one waiting";
  model->make();
  EXPECT_EQ(model->queued(), 2);
  // Runs go one at a time: with three swaps asked for, only one call has reached the center. The
  // second arrives after the first gate opens.
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.runs.calls.size() == 1; }, 5000));
  *p.runs.gate(0) = true;
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.runs.calls.size() == 2; }, 5000));
  EXPECT_EQ(model->queued(), 1);
  // The first result is shown while the second swap is already running; the page doesn't wait for
  // the queue to empty.
  EXPECT_TRUE(model->shown());
  *p.runs.gate(1) = true;
  *p.runs.gate(2) = true;
  ASSERT_TRUE(p.idle(*model));
  EXPECT_EQ(p.runs.calls.size(), 3u);
  EXPECT_EQ(model->queued(), 0);
  EXPECT_FALSE(model->startedAt());
  EXPECT_EQ(model->history().size(), 3u);
  EXPECT_EQ(model->makeTitle().rfind("Make 5 s \u00B7 about ", 0), 0u);
  EXPECT_EQ(p.runs.calls[0].values.count("__engine"), 0u) << "the steering keys never reach the flow";
  EXPECT_EQ(p.runs.calls[0].files.at("video"), p.dir / "talk.mp4");
  EXPECT_EQ(p.runs.calls[0].files.at("image"), p.dir / "knight.png");
}

TEST(RemixModel, TryAgainMakeLongerAndTheStatusFromTheCentersJob) {
  Page p;
  const auto model = p.open();
  p.load(*model, p.dir / "talk.mp4", {1920, 1080}, 3);
  model->addCharacters({writePicture(p.dir / "a.png", 4, 4), writePicture(p.dir / "b.png", 4, 4)});
  ASSERT_EQ(model->engine(), Engine::scail);
  // Already at the most passes, so the longer swap below has nowhere to go and must stay at four
  // instead of reaching five.
  model->setPasses(4);
  model->setShown(RemixModel::Result{p.dir / "old.mp4", p.dir / "talk.mp4", {}});
  p.runs.holding = true;
  model->makeLonger();
  EXPECT_EQ(model->engine(), Engine::wan) << "longer clips are the talking engine's";
  EXPECT_EQ(model->passes(), 4) << "four passes at most";
  EXPECT_FALSE(model->shown());
  EXPECT_TRUE(model->working()) << "and a swap is still queued";

  // While it runs, the status follows the center's own job of a remix flow.
  EXPECT_EQ(model->display().stage, 0);
  // The job is set on the runner by hand, because the fake run stands in for the center's and
  // gives the runner no job. Until then the display had only the first stage to show.
  p.center.runner().setJob(job("remix-wan", Phase::rendering, 0.42, "Sampling"));
  const RemixModel::Display rendering = model->display();
  EXPECT_EQ(rendering.kind, Kind::working);
  EXPECT_EQ(rendering.stage, 3);
  EXPECT_EQ(rendering.detail, "Sampling");
  EXPECT_EQ(rendering.percent, 0.42);
  p.center.runner().setJob(std::nullopt);

  // The seed is drawn anew on each try, so its range is checked twenty times and no value is
  // expected. Each try also queues one swap, which the count after the loop relies on.
  for (int i = 0; i < 20; ++i) {
    model->tryAgain();
    EXPECT_GE(model->seed(), 1);
    EXPECT_LE(model->seed(), 999999);
  }
  EXPECT_EQ(model->queued(), 20) << "each try waits behind the running swap";
  // Empties the queue and stops the held run, whose gate is never opened in this test.
  model->cancel();
  EXPECT_EQ(model->queued(), 0);
}

TEST(RemixModel, AQueuedSwapKeepsWhatItWasMadeFrom) {
  Page p;
  const auto model = p.open();
  const fs::path wide = p.dir / "wide.mp4", tall = p.dir / "tall.mp4";
  p.load(*model, wide, {1920, 1080}, 3, 2);
  const fs::path knight = writePicture(p.dir / "knight.png", 4, 4);
  model->addCharacters({knight});
  // The centre of a landscape frame maps to 416, 240 in an 832 × 480 output. Both queued swaps
  // must still carry this dot after the page has moved on.
  model->placePoint(0.5, 0.5);
  p.runs.holding = true;
  model->make();
  model->make();  // waits behind the first, with the wide video and its dot
  // Another video, dot and picture before the waiting swap starts.
  p.load(*model, tall, {1080, 1920}, 3, 2);
  model->placePoint(0.1, 0.1);
  model->removeCharacter(knight);
  model->addCharacters({writePicture(p.dir / "queen.png", 4, 4)});
  *p.runs.gate(0) = true;
  *p.runs.gate(1) = true;
  ASSERT_TRUE(p.idle(*model));
  ASSERT_EQ(p.runs.calls.size(), 2u);
  // Both calls are held to the same values: the first was already under way when the page changed,
  // the second was only waiting.
  for (const auto& call : p.runs.calls) {
    EXPECT_EQ(call.files.at("video"), wide);
    EXPECT_EQ(call.files.at("image"), knight);
    EXPECT_EQ(call.values.at("aspect"), "16:9");
    EXPECT_EQ(call.values.at("points"), Json::parse("[[416.0, 240.0]]"));
  }
  ASSERT_EQ(p.keeps.size(), 2u);
  // The follow-up step runs after the render, later still than the change on the page, so it needs
  // the copied reference, dot and size as well.
  for (const auto& keep : p.keeps) {
    EXPECT_EQ(keep.reference, wide);
    EXPECT_EQ(keep.points, (std::vector<Point>{{416, 240}}));
    EXPECT_EQ(keep.output, (Size{832, 480})) << "the output size of the wide video";
    EXPECT_FALSE(keep.background);
  }
  EXPECT_EQ(model->shown()->output, p.dir / "out-others.mp4") << "the kept-others video is the result";
  EXPECT_EQ(model->shown()->reference, wide);
}

TEST(RemixModel, OutcomesOfOneSwap) {
  struct Case {
    const char* name;
    std::function<void(Page&)> script;
    std::optional<std::string> error;  // none: a result
    std::string output;                // the result's file name
    int people = 2;                    // in the reference: 2 keeps the others
  };
  // A video is preferred over a picture whatever the case of its ending, and a picture is taken
  // when there is nothing else. Both cases use one person, so that the step for keeping the others
  // doesn't rename the output. If that step fails, the swapped video is still the result and no
  // error is shown.
  const Case cases[] = {
      {"a picture, then a video in capitals",
       [](Page& p) {
         p.runs.outputs = {p.dir / "a.png", p.dir / "b.MP4"};
       },
       std::nullopt, "b.MP4", 1},
      {"only a picture", [](Page& p) { p.runs.outputs = {p.dir / "a.png"}; }, std::nullopt, "a.png", 1},
      {"the others kept from the swapped video", [](Page&) {}, std::nullopt, "out-others.mp4"},
      {"no file", [](Page& p) { p.runs.outputs = {}; }, "The render failed: no video came back", ""},
      {"the flow fails", [](Page& p) { p.runs.failWith = "The render failed: out of memory"; },
       "The render failed: out of memory", ""},
      {"keeping the others fails", [](Page& p) { p.keepFails = "broke"; }, std::nullopt, "out.mp4"},
      {"a refiner but no pod server: no sharpening", [](Page& p) { p.refiner = swapFlow("face-refiner"); },
       std::nullopt, "out-others.mp4"},
  };
  for (const Case& c : cases) {
    Page p;
    c.script(p);
    const auto model = p.open();
    p.load(*model, p.dir / "talk.mp4", {1920, 1080}, 3, c.people);
    model->addCharacters({writePicture(p.dir / "knight.png", 4, 4)});
    model->make();
    ASSERT_TRUE(p.idle(*model)) << c.name;
    if (c.people > 1 && !c.error) {
      // The step gets the swapped video as the run returned it, also in the case where the step
      // then fails.
      ASSERT_EQ(p.keeps.size(), 1u) << c.name;
      EXPECT_EQ(p.keeps[0].swapped.filename(), "out.mp4") << c.name;
    }
    if (c.error) {
      EXPECT_EQ(model->error(), (RemixModel::Failure{*c.error, Fix::retry})) << c.name;
      EXPECT_FALSE(model->shown()) << c.name;
      EXPECT_TRUE(model->history().empty()) << c.name;
    } else {
      // The text after the check is evaluated only if the check fails, so the error is read only
      // when there is one.
      EXPECT_FALSE(model->error()) << c.name << ": " << model->error()->message;
      ASSERT_TRUE(model->shown()) << c.name;
      EXPECT_EQ(model->shown()->output.filename(), c.output) << c.name;
      EXPECT_EQ(model->display().kind, Kind::result) << c.name;
    }
    EXPECT_EQ(p.cleared, 1) << c.name << ": the steps' statuses are cleared before the run";
    EXPECT_EQ(p.faceCalls, 0) << c.name;
    if (p.refiner) {
      // The refiner is announced to the run as a further flow even though no sharpening follows
      // here.
      EXPECT_EQ(p.runs.calls.at(0).further, (std::vector<std::string>{"face-refiner"}));
    }
  }

  Page p;
  auto services = p.services();
  // With no flow to be found, make() must not throw at its caller: the swap ends, and the error
  // appears on the model like one from a render.
  services.flow = [](const std::string&) -> std::optional<ComfyFlow> { return std::nullopt; };
  RemixModel missing(p.center, std::nullopt, services);
  p.load(missing, p.dir / "talk.mp4", {1920, 1080}, 3);
  missing.addCharacters({writePicture(p.dir / "knight.png", 4, 4)});
  missing.make();
  ASSERT_TRUE(p.idle(missing));
  EXPECT_EQ(missing.error(), (RemixModel::Failure{"There's no flow called \u201Cremix-wan\u201D.", Fix::retry}));
}

TEST(RemixModel, TheFirstFailureDropsTheRestAndCancelStopsOnlyThisPagesSwap) {
  Page p;
  const auto model = p.open();
  p.load(*model, p.dir / "talk.mp4", {1920, 1080}, 3);
  model->addCharacters({writePicture(p.dir / "knight.png", 4, 4)});
  p.runs.holding = true;
  // Read by the run as it starts and thrown once its gate opens, so all three swaps can be queued
  // before the first one fails.
  p.runs.failWith = "The render failed: no GPU";
  for (int i = 0; i < 3; ++i) model->make();
  EXPECT_EQ(model->queued(), 2);
  *p.runs.gate(0) = true;
  ASSERT_TRUE(p.idle(*model));
  EXPECT_EQ(p.runs.calls.size(), 1u) << "two left unrun";
  EXPECT_EQ(model->queued(), 0);
  EXPECT_EQ(model->pendingCount(), 0u);
  EXPECT_EQ(model->error()->fix, Fix::retry);

  // Cancel while a swap runs and another waits: no error, nothing shown.
  model->setError(std::nullopt);
  p.runs.failWith.reset();
  // The gates number on from the failed run: this swap is call 1 and waits at gate 1, closed
  // because holding is still set.
  model->make();
  model->make();
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.runs.calls.size() == 2; }, 5000));
  model->cancel();
  // Cancelling clears the state at once, before the held run has noticed the stop. The pause after
  // it lets that run end, and its late end must not bring back an error or a result.
  EXPECT_FALSE(model->working());
  EXPECT_EQ(model->queued(), 0);
  EXPECT_FALSE(model->startedAt());
  QTest::qWait(50);
  EXPECT_EQ(p.runs.calls.size(), 2u) << "the waiting swap never ran";
  EXPECT_FALSE(model->error());
  EXPECT_FALSE(model->shown());

  // An old swap that ends only after a new one started never clears the new handle.
  p.runs.ignoreStop = true;
  // This run won't react to the stop. It outlives its own cancel and is still held when the next
  // swap begins.
  model->make();
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.runs.calls.size() == 3; }, 5000));
  model->cancel();
  // Safe to switch back only because the third call has arrived and copied the setting; the next
  // run then obeys a stop again.
  p.runs.ignoreStop = false;
  model->make();
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.runs.calls.size() == 4; }, 5000));
  // Kept for comparison: if the old run's end touched the new swap's state, the start time would
  // be cleared or changed.
  const auto startedAt = model->startedAt();
  *p.runs.gate(2) = true;  // the old one comes back with a video
  QTest::qWait(50);
  EXPECT_TRUE(model->working()) << "the new swap's handle stays";
  EXPECT_EQ(model->startedAt(), startedAt);
  EXPECT_FALSE(model->shown()) << "a cancelled swap's video is not shown";
  EXPECT_TRUE(model->history().empty());
  *p.runs.gate(3) = true;
  ASSERT_TRUE(p.idle(*model));
  EXPECT_TRUE(model->shown());
  EXPECT_EQ(model->history().size(), 1u);

  // A cancellation inside the keep-others step ends the swap without an error.
  p.load(*model, p.dir / "two.mp4", {1920, 1080}, 3, 2);
  // New gates are open from now on, so this swap goes straight through its render to the step that
  // cancels.
  p.runs.holding = false;
  p.keepFails = "cancel";
  model->setShown(std::nullopt);
  model->make();
  ASSERT_TRUE(p.idle(*model));
  EXPECT_FALSE(model->error());
  EXPECT_FALSE(model->shown());
  // Still the one result of the finished swap before: the render succeeded here, but a cancel in
  // the later step leaves its video out of the history.
  EXPECT_EQ(model->history().size(), 1u);
}

}  // namespace
}  // namespace brevanto
