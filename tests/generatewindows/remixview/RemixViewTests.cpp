// The Remix page offscreen: its texts (hint, options summary, length, add button,
// Make button and note, save name, the dot's place, progress values, length badge),
// the looping pair with a scripted player, and the page in each of its states,
// with a screenshot of each.

#include <fstream>

#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QToolButton>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "design/BVButton.h"
#include "foundation/Formatting.h"
#include "generatewindows/remixview/RemixTiles.h"
#include "generatewindows/remixview/RemixView.h"
#include "generatewindows/views/ChipRow.h"
#include "generatewindows/views/FlowsBackButton.h"
#include "generatewindows/views/WipeCompare.h"
#include "support/FakeKeyring.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Engine = RemixModel::Engine;
using Key = RemixView::KeyState;
using Action = RemixView::MakeAction;

// Checks the Remix page from its text helpers up to the whole widget, with playback, runs and file
// choosers scripted. Page joins a real model and view: a click in the view changes the model, the
// model calls the scripted run, and the test reads labels and state back. Players hands out
// ScriptedPlayers that count their calls. This coroutine holds a run or a poster in flight: it
// polls a shared flag every 2 ms and also returns normally when a stop is requested, so a caller
// that can be stopped must check the token afterwards.
QCoro::Task<> openWait(std::shared_ptr<bool> open, std::stop_token stop = {}) {
  while (!*open && !stop.stop_requested()) co_await QCoro::sleepFor(2ms);
}

// The inputs are, in order, whether there is a reference, the engine, whether the search for a
// person is running, and whether a dot is set. The cases fix their precedence: a missing reference
// wins over the engine, Full body wins over the search, and a running search hides the dot's text
// even when a dot exists.
TEST(RemixTexts, ReferenceHint) {
  struct Case {
    RemixView::HintInputs in;
    const char* text;
  } cases[] = {
      {{false, Engine::wan, false, false}, "Talking to camera works best. Up to 15 s is used."},
      {{false, Engine::scail, true, true}, "Talking to camera works best. Up to 15 s is used."},
      {{true, Engine::scail, true, true}, "Every person in the video is replaced."},
      {{true, Engine::wan, true, true}, "Finding the person\u2026"},
      {{true, Engine::wan, false, false}, "Click the person to replace."},
      {{true, Engine::wan, false, true}, "The dot marks who's replaced; click to move it."},
  };
  for (const Case& c : cases) EXPECT_EQ(RemixView::referenceHint(c.in), c.text);
}

TEST(RemixTexts, OptionsSummaryLengthAndAddButton) {
  EXPECT_EQ(RemixView::optionsSummary(Engine::wan, "480p", true), "Talking \u00B7 480p \u00B7 32 fps");
  EXPECT_EQ(RemixView::optionsSummary(Engine::scail, "720p", false), "Full body \u00B7 720p \u00B7 16 fps");
  // Indexed by passes − 1. The visible label and the accessible value round differently: one pass
  // lasts between 4 and 5 seconds and reads "5 s" on screen but "4 seconds" to a screen reader.
  const std::pair<const char*, const char*> lengths[] = {
      {"5 s", "4 seconds"}, {"9 s", "9 seconds"}, {"14 s", "13 seconds"}, {"18 s", "18 seconds"}};
  for (int passes = 1; passes <= 4; ++passes) {
    const double seconds = RemixModel::videoSeconds(Engine::wan, passes);
    EXPECT_EQ(RemixView::lengthLabel(seconds), lengths[passes - 1].first);
    EXPECT_EQ(RemixView::lengthAccessibleValue(seconds), lengths[passes - 1].second);
  }
  // A length that isn't a number must still give a readable label, so it counts as zero.
  EXPECT_EQ(RemixView::lengthLabel(std::nan("")), "0 s");
  EXPECT_EQ(RemixView::addButtonTitle(0), "Add");
  EXPECT_EQ(RemixView::addButtonTitle(1), "Another person");
  EXPECT_EQ(RemixView::addButtonTitle(2), "Add");
  // No title means no button: three characters are the limit.
  EXPECT_FALSE(RemixView::addButtonTitle(3));
  // Minutes and two-digit seconds, with fractions dropped and not rounded: 75 gives 1:15 and 59.9
  // stays at 0:59.
  const std::pair<double, const char*> badges[] = {{0, "0:00"}, {75, "1:15"}, {59.9, "0:59"}, {std::nan(""), "0:00"}};
  for (const auto& [seconds, text] : badges) EXPECT_EQ(RemixView::lengthBadge(seconds), text);
}

// Without a key the button stays enabled even when nothing can be made, because its action is then
// the setup, while its help texts still follow what is missing. With a key, it is disabled until
// there is a video and a character.
TEST(RemixTexts, MakeButtonAndNote) {
  struct Case {
    Key key;
    bool canMake;
    bool hasPod;
    RemixView::MakeButton button;
    // Empty when the page shows no note: with a key, that is when a pod exists already or when
    // nothing can be made yet.
    std::optional<std::string> note;
  } cases[] = {
      {Key::none,
       false,
       false,
       {"Connect your GPU to make", true, Action::setup, "Add a reference video and a character first",
        "Needs a reference video and a character"},
       "One time: link your RunPod account. You pay RunPod directly, about $0.59 an hour."},
      {Key::none,
       true,
       true,
       {"Connect your GPU to make", true, Action::setup, "Make it (Ctrl+Return)",
        "Starts the GPU if needed, then renders"},
       "One time: link your RunPod account. You pay RunPod directly, about $0.59 an hour."},
      {Key::present,
       true,
       false,
       {"Make 5 s", true, Action::make, "Make it (Ctrl+Return)", "Starts the GPU if needed, then renders"},
       "Includes about 7 min to set up your GPU the first time."},
      {Key::present,
       true,
       true,
       {"Make 5 s", true, Action::make, "Make it (Ctrl+Return)", "Starts the GPU if needed, then renders"},
       std::nullopt},
      {Key::present,
       false,
       false,
       {"Add a video and a character", false, Action::nothing, "Add a reference video and a character first",
        "Needs a reference video and a character"},
       std::nullopt},
      // A locked keyring never asks for a key: Make says the store is locked.
      {Key::locked,
       true,
       false,
       {"Make 5 s", true, Action::make, "Make it (Ctrl+Return)", "Starts the GPU if needed, then renders"},
       std::string(RemixModel::kLockedKeyring)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RemixView::makeButton(c.key, c.canMake, "Make 5 s"), c.button) << c.button.label;
    // The two flags come in the other order than the table's fields: the pod first, then whether a
    // swap can be made. Both are bools, so swapping them would still compile.
    EXPECT_EQ(RemixView::noteLine(c.key, c.hasPod, c.canMake), c.note) << c.button.label;
  }
}

TEST(RemixTexts, TheSaveNameHasNoColonOrSlashInAnyLocale) {
  // 14:05 on 5 March 2026, UTC.
  const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1'772'719'500));
  struct Case {
    const char* locale;
    const char* output;
    std::string contains;
    std::string ends;
  };
  // The expected texts are loose where a locale's date style could vary: en_US checks just the
  // year. The extension keeps its case, as with .MOV, and an output without one leaves the name
  // ending in the dot.
  const Case cases[] = {{"en_US", "/r/swap.mp4", "2026", ".mp4"},
                        {"en_GB", "/r/swap.MOV", "14.05", ".MOV"},
                        {"ja_JP", "/r/swap.webm", "2026.03.05 14.05", ".webm"},
                        {"de_DE", "/r/swap", "14.05", "14.05."}};
  for (const Case& c : cases) {
    // The zone is fixed to UTC, so the expected 14.05 doesn't depend on the machine that runs the
    // test.
    const std::string name = RemixView::saveName(formatMediumDateShortTime(when, c.locale, "UTC"), c.output);
    EXPECT_EQ(name.rfind("Remix ", 0), 0u) << name;
    EXPECT_EQ(name.find(':'), std::string::npos) << name;
    EXPECT_EQ(name.find('/'), std::string::npos) << name;
    EXPECT_NE(name.find(c.contains), std::string::npos) << name;
    EXPECT_TRUE(name.ends_with(c.ends)) << name;
  }
}

TEST(RemixTexts, SaveNameDotAndProgress) {
  // A colon becomes a dot, and so does a slash; commas and spaces stay. The extension is taken
  // from the output and the rest of its path is dropped.
  EXPECT_EQ(RemixView::saveName("Mar 5, 2026, 14:05", "/j/out.mp4"), "Remix Mar 5, 2026, 14.05.mp4");
  EXPECT_EQ(RemixView::saveName("2026/03/05 14:05", "/j/out.MOV"), "Remix 2026.03.05 14.05.MOV")
      << "a date written with slashes never proposes a folder";
  // 1920 × 1080 shown in an 832 × 480 output.
  const auto middle = RemixView::dotFraction({416, 240}, 1920, 1080, {832, 480});
  EXPECT_NEAR(middle.first, 0.5, 1e-9);
  EXPECT_NEAR(middle.second, 0.5, 1e-9);
  const auto corner = RemixView::dotFraction({0, 0}, 1920, 1080, {832, 480});
  // The output's left edge isn't the video's: x 0 lies 10.67 into the 853.33 wide picture, at
  // 0.0125. Nothing is cut off vertically, so y stays 0.
  EXPECT_NEAR(corner.first, 10.6667 / 853.333, 1e-4);
  EXPECT_NEAR(corner.second, 0, 1e-9);
  // Without a known video size there is nothing to divide by, and the dot falls back to the
  // middle.
  EXPECT_EQ(RemixView::dotFraction({10, 10}, 0, 1080, {832, 480}), std::make_pair(0.5, 0.5));
  // The click and the dot agree, up to the model's whole pixels.
  const RemixModel::Point clicked = RemixModel::mappedPoint(0.3, 0.7, 1920, 1080, {832, 480});
  const auto back = RemixView::dotFraction(clicked, 1920, 1080, {832, 480});
  EXPECT_NEAR(back.first, 0.3, 0.002);
  EXPECT_NEAR(back.second, 0.7, 0.002);
  const auto now = std::chrono::system_clock::now();
  // The arguments are the stage, its detail, the percentage, the start, the present time, the cost
  // and the queue's length. The present time is passed in, so 65 s elapse without waiting.
  const auto v = RemixView::progressValues(3, "waiting for the GPU", 0.25, now - 65s, now, 0.42, 2);
  EXPECT_EQ(v.current, 3);
  EXPECT_EQ(v.detail, "waiting for the GPU");
  EXPECT_EQ(v.percent, 0.25);
  EXPECT_NEAR(v.elapsed, 65, 0.01);
  EXPECT_EQ(v.spent, 0.42);
  EXPECT_EQ(v.queued, 2);
  // A run that hasn't started has no start time, which gives zero elapsed seconds and not an empty
  // value.
  const auto unstarted = RemixView::progressValues(0, std::nullopt, std::nullopt, std::nullopt, now, std::nullopt, 0);
  EXPECT_EQ(unstarted.elapsed, 0);
  EXPECT_FALSE(unstarted.spent) << "no cost before a pod exists";
  // A cost that isn't a number is treated as no cost, so it can't appear as a price.
  EXPECT_FALSE(RemixView::progressValues(0, {}, {}, {}, now, std::nan(""), 0).spent);
}

TEST(RemixTexts, WipeAndChips) {
  testing::ensureOffscreenApplication();
  // The split is the pointer's x over the width, here 50 / 200, clamped to 0 to 1. With a width of
  // zero there is nothing to divide by, and the current split, the third argument, is kept.
  EXPECT_EQ(WipeCompare::splitAt(50, 200, 0.5), 0.25);
  EXPECT_EQ(WipeCompare::splitAt(-5, 200, 0.5), 0);
  EXPECT_EQ(WipeCompare::splitAt(500, 200, 0.5), 1);
  EXPECT_EQ(WipeCompare::splitAt(50, 0, 0.4), 0.4);
  EXPECT_EQ(WipeCompare::valueText(0.5), "50 percent");
  // A drag anywhere moves the divider; the arrow keys move it by a tenth.
  auto* before = new QWidget;
  auto* after = new QWidget;
  WipeCompare wipe(before, after);
  wipe.resize(400, 225);
  wipe.show();
  // The press alone already moves the divider, to 100 / 400 = 0.25, before there is any movement.
  QTest::mousePress(&wipe, Qt::LeftButton, {}, QPoint(100, 100));
  EXPECT_DOUBLE_EQ(wipe.split(), 0.25);
  QTest::mouseMove(&wipe, QPoint(300, 100));
  QTest::mouseRelease(&wipe, Qt::LeftButton, {}, QPoint(300, 100));
  EXPECT_DOUBLE_EQ(wipe.split(), 0.75);
  EXPECT_EQ(wipe.accessibleDescription(), "75 percent");
  // Three steps from 0.75 would reach 1.05, so the third one also proves that the keys stop at 1.
  // The step back then starts from 1.0 and gives 0.9.
  QTest::keyClick(&wipe, Qt::Key_Right);
  QTest::keyClick(&wipe, Qt::Key_Right);
  QTest::keyClick(&wipe, Qt::Key_Right);
  EXPECT_DOUBLE_EQ(wipe.split(), 1.0);
  QTest::keyClick(&wipe, Qt::Key_Left);
  EXPECT_NEAR(wipe.split(), 0.9, 1e-9);
  // The before content shows from the leading edge to the divider only.
  EXPECT_EQ(before->parentWidget()->width(), 360);
  EXPECT_EQ(after->width(), 400);
  std::vector<std::string> picked;
  // A chip hands its word to this callback and doesn't touch a prompt itself; joining the word to
  // the prompt is checked on the page further down.
  ChipRow chips(RemixView::words(), [&](const std::string& w) { picked.push_back(w); });
  ASSERT_EQ(chips.chips().size(), 12u);
  EXPECT_EQ(chips.chips()[2]->accessibleName(), "Add neon to the prompt");
  chips.chips()[2]->click();
  EXPECT_EQ(picked, std::vector<std::string>{"neon"});
}

// A player that plays nothing: it counts what it is asked and ends when told.
class ScriptedPlayer : public LoopPlayer {
 public:
  ScriptedPlayer(fs::path file, bool muted) : file_(std::move(file)), muted_(muted) {}
  void play() override {
    playing_ = true;
    ++plays;
  }
  void pause() override {
    playing_ = false;
    ++pauses;
  }
  // Calls back at once, where a real player may seek for a while. The restart is therefore
  // complete when finish() returns, and its counts can be checked without waiting.
  void seekToStart(std::function<void()> done) override {
    ++seeks;
    if (done) done();
  }
  bool playing() const override { return playing_; }
  bool muted() const override { return muted_; }
  fs::path source() const override { return file_; }
  // Sends the end signal without clearing playing_, so playing() reports what was last asked for,
  // not whether the file ran out.
  void finish() { emit ended(); }
  // A restart shows up as one more seek and one more play, so the first start already counts as
  // one play.
  int plays = 0, pauses = 0, seeks = 0;

 private:
  fs::path file_;
  bool muted_;
  bool playing_ = false;
};

struct Players {
  // Plain pointers for looking only: the players belong to whoever called the maker. Once a pair
  // has dropped its players the old pointers dangle, but the list's size still tells how many were
  // ever made.
  std::vector<ScriptedPlayer*> made;
  LoopPlayerMaker maker() {
    // Captures this object, which therefore has to stay in place and outlive the view or pair that
    // holds the maker.
    return [this](const fs::path& file, bool muted) {
      auto p = std::make_unique<ScriptedPlayer>(file, muted);
      // Noted before the move, since p is empty afterwards.
      made.push_back(p.get());
      return std::unique_ptr<LoopPlayer>(std::move(p));
    };
  }
};

TEST(LoopingPair, TheResultsEndRestartsBothAndASupersededRunNeverTouchesThem) {
  testing::ensureOffscreenApplication();
  Players players;
  std::map<fs::path, std::shared_ptr<bool>> gates;
  QImage poster(16, 9, QImage::Format_RGB32);
  poster.fill(Qt::red);
  // Makes the poster for a result. A file with an entry in gates waits until its flag is set,
  // /broken.mp4 fails, and the rest get the red picture.
  LoopingPair pair(players.maker(), [&](fs::path file) -> QCoro::Task<QImage> {
    if (const auto g = gates.find(file); g != gates.end()) {
      // Copied out of the map, so that the waiting coroutine holds the flag itself and doesn't
      // depend on the map's entry.
      const std::shared_ptr<bool> open = g->second;
      co_await openWait(open);
    }
    if (file == "/broken.mp4") throw std::runtime_error("no picture");
    // A copy: GCC 12 moves from what co_return names.
    QImage copy = poster;
    co_return copy;
  });
  pair.start("/ref.mp4", "/out.mp4");
  ASSERT_TRUE(QTest::qWaitFor([&] { return pair.after() != nullptr; }, 2000));
  ASSERT_EQ(players.made.size(), 2u);
  // The reference's player is made first and the result's second, so the places in the list tell
  // them apart.
  ScriptedPlayer* before = players.made[0];
  ScriptedPlayer* after = players.made[1];
  // The reference plays silently, so that just the result's sound is heard.
  EXPECT_TRUE(before->muted());
  EXPECT_FALSE(after->muted());
  EXPECT_EQ(before->source(), "/ref.mp4");
  EXPECT_TRUE(before->playing() && after->playing());
  // Equal cache keys mean that both images share the same pixel data, a stricter check than equal
  // pictures.
  EXPECT_EQ(pair.poster().cacheKey(), poster.cacheKey());
  // The reference's end restarts nothing; the result's restarts both.
  before->finish();
  EXPECT_EQ(before->seeks, 0);
  after->finish();
  EXPECT_EQ(before->seeks, 1);
  EXPECT_EQ(after->seeks, 1);
  // One play from the start and one from the restart.
  EXPECT_EQ(before->plays, 2);
  EXPECT_EQ(after->plays, 2);

  // A second start while the first frame of the next is still being made: the old
  // players are gone at once and none are made until the frame comes.
  auto gate = std::make_shared<bool>(false);
  gates["/next.mp4"] = gate;
  // The third start will overtake this one while its poster waits at the gate.
  pair.start("/ref.mp4", "/next.mp4");
  EXPECT_EQ(pair.before(), nullptr);
  EXPECT_EQ(players.made.size(), 2u);
  // A third start supersedes the second before its frame is ready.
  pair.start("/ref.mp4", "/broken.mp4");
  ASSERT_TRUE(QTest::qWaitFor([&] { return pair.after() != nullptr; }, 2000));
  EXPECT_TRUE(pair.poster().isNull()) << "a result without a first frame has no poster";
  // Two players from the first start and two from the third. The missing poster doesn't keep the
  // third pair from playing.
  ASSERT_EQ(players.made.size(), 4u);
  LoopPlayer* third = pair.after();
  *gate = true;
  // The flag is now set, and the superseded run wakes within a few milliseconds. The test expects
  // nothing to happen, so it has no condition to wait for and gives the run a fixed time.
  QTest::qWait(50);
  EXPECT_EQ(players.made.size(), 4u) << "the superseded run made no players";
  EXPECT_EQ(pair.after(), third);
  EXPECT_TRUE(pair.poster().isNull()) << "nor set its poster";
  pair.stop();
  EXPECT_EQ(pair.after(), nullptr);
}

// ---- the page --------------------------------------------------------------------------

void touch(const fs::path& file) { std::ofstream(file) << "x"; }

// The plain colours make the pictures easy to tell apart in the screenshots.
QImage picture(QColor colour, int w = 160, int h = 90) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

// The members are declared in the order they depend on each other, and so destroyed in reverse:
// the view goes before the model, the model before the center, and the scratch folder last. Keep
// this order when adding one.
struct Page {
  testing::ScratchFolder dir;
  std::unique_ptr<Settings> settings = std::make_unique<Settings>(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
  testing::Keyring keyring;
  // Built before the constructor's body fills in the key, yet the tests see that key. The fake
  // store reads the keyring member itself, so it has to stay alive and in place.
  SecretStore secrets{std::make_unique<testing::FakeKeyring>(keyring), *settings};
  PodManager pods{dir / "pod.json", {}, {}, nullptr, [] { return false; }};
  GenerateCenter center{pods, false, dir / "support", settings.get()};
  // Set by default, so a run finishes almost at once. A test clears the flag to hold a run in
  // flight and sets it again to let the run go on.
  std::shared_ptr<bool> runGate = std::make_shared<bool>(true);
  // When set, the next run throws this text as its error instead of returning a file.
  std::optional<std::string> runFails;
  Players players;
  std::unique_ptr<RemixModel> model;
  std::unique_ptr<RemixView> view;
  int closes = 0;
  int setups = 0;
  std::vector<fs::path> added;

  // `locked`: the keyring can't be read (a locked one).
  explicit Page(bool locked = false) {
    testing::ensureOffscreenApplication();
    keyring.items["runpod.apiKey"] = "rp_key";
    keyring.unreadable = locked;
    touch(dir / "out.mp4");
    touch(dir / "take.mp4");
    picture(QColor(200, 120, 60), 60, 80).save(QString::fromStdString((dir / "knight.png").string()));
    picture(QColor(60, 120, 200), 60, 80).save(QString::fromStdString((dir / "wizard.png").string()));
    RemixModel::Services s;
    s.settings = settings.get();
    s.secrets = &secrets;
    s.scratch = dir.path();
    // Answers for any id, so the page needs no catalogue to find its flow.
    s.flow = [](const std::string& id) -> std::optional<ComfyFlow> {
      ComfyFlow f;
      f.id = id;
      f.title = "Swap";
      return f;
    };
    s.run = [this](ComfyFlow, RunValues, GenerateCenter::Files, std::vector<std::string>,
                   std::stop_token stop) -> QCoro::Task<std::vector<fs::path>> {
      // The gate, the failure and the output path are read before the first wait. A test that
      // changes runFails afterwards affects the next run and not the one in flight, while the
      // shared flag behind the gate still can be switched.
      const std::shared_ptr<bool> gate = runGate;
      const auto fails = runFails;
      const fs::path out = dir / "out.mp4";
      co_await openWait(gate, stop);
      // Checked before the failure: a stopped run must end as cancelled, which the model doesn't
      // show as an error.
      if (stop.stop_requested()) throw RunCancelled();
      if (fails) throw Error(*fails);
      co_return std::vector<fs::path>{out};
    };
    s.duration = [](fs::path) -> QCoro::Task<double> { co_return 6.0; };
    // Two coloured boxes stand for two people. The picture is 320 × 180, the same shape as the
    // stated 1920 × 1080, which is the size the dot is mapped with.
    s.firstFrame = [](fs::path) -> QCoro::Task<RemixModel::Frame> {
      RemixModel::Frame frame;
      QImage image = picture(QColor(90, 90, 90), 320, 180);
      QPainter p(&image);
      p.fillRect(QRect(70, 40, 50, 140), QColor(200, 40, 40));
      p.fillRect(QRect(220, 50, 50, 130), QColor(40, 160, 40));
      p.end();
      frame.image = image;
      frame.width = 1920;
      frame.height = 1080;
      co_return frame;
    };
    // Finds nobody, so a new reference has no dot until a test clicks or places one.
    s.findPerson = [](fs::path, double, double) -> QCoro::Task<std::vector<std::pair<double, double>>> {
      co_return std::vector<std::pair<double, double>>{};
    };
    // Two people and one character are what makes the People option appear.
    s.peopleCount = [](fs::path, double) -> QCoro::Task<int> { co_return 2; };
    model = std::make_unique<RemixModel>(center, std::nullopt, s);
    RemixView::Environment e;
    e.takes = {{"Monday's take", dir / "take.mp4"}};
    e.addToTimeline = [this](fs::path file) -> QCoro::Task<bool> {
      added.push_back(file);
      co_return true;
    };
    e.close = [this] { ++closes; };
    // Does nothing, but its being set is what gives the page a back button to the flows.
    e.allFlows = [] {};
    e.secrets = &secrets;
    e.showSetup = [this](QWidget*) { ++setups; };
    e.players = players.maker();
    e.firstFrame = [](fs::path) -> QCoro::Task<QImage> { co_return picture(QColor(30, 140, 200), 320, 180); };
    // Answers the file chooser without a dialog. A click on the add button therefore adds the
    // wizard.
    e.chooseFiles = [this](QWidget*, const std::vector<DropSlot::Kind>&, bool) {
      return std::vector<fs::path>{dir / "wizard.png"};
    };
    e.chooseDestination = [this](QWidget*, const fs::path&, const QString&) {
      return std::optional<fs::path>(dir / "saved.mp4");
    };
    view = std::make_unique<RemixView>(*model, std::move(e));
    view->resize(1000, view->sizeHint().height());
    view->show();
  }
  // A failed ASSERT here ends just this helper, not the test that called it, so the test would go
  // on without a reference.
  void loadReference() {
    bool loaded = false;
    [](RemixModel& m, fs::path v, bool& d) -> QCoro::Task<> {
      co_await m.setReference(v);
      d = true;
    }(*model, dir / "take.mp4", loaded);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 3000));
  }
  // Views replaced by a change are gone.
  static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
  // The height is read again, as sections appear and vanish between shots. The short wait lets the
  // layout and painting finish.
  void shoot(const std::string& name) {
    view->resize(1000, view->sizeHint().height());
    QTest::qWait(20);
    testing::saveScreenshot(*view, "remix-" + name);
  }
};

TEST(RemixPage, EmptyThenAReferenceWithTheDotThenCharacters) {
  Page page;
  EXPECT_EQ(page.view->hintLabel()->text(), "Talking to camera works best. Up to 15 s is used.");
  // A key is stored, so the button names what is missing and is disabled instead of offering the
  // setup.
  EXPECT_EQ(page.view->makeButtonWidget()->text(), "Add a video and a character");
  EXPECT_FALSE(page.view->makeButtonWidget()->isEnabled());
  EXPECT_TRUE(page.view->statusArea()->isHidden()) << "nothing shows while editing";
  EXPECT_TRUE(page.view->historySection()->isHidden());
  EXPECT_EQ(page.view->optionsSummaryLabel()->text(), "Talking \u00B7 480p \u00B7 32 fps");
  page.shoot("empty");

  page.loadReference();
  EXPECT_EQ(page.view->hintLabel()->text(), "Click the person to replace.");
  ASSERT_TRUE(page.view->referenceFrame());
  // A click on the person in the frame places the dot there.
  QWidget* frame = page.view->referenceFrame();
  // On the 320 × 180 picture this is x 96, y 108, inside the red box (x 70 to 120, y 40 to 180).
  const QPoint at(static_cast<int>(frame->width() * 0.3), static_cast<int>(frame->height() * 0.6));
  QTest::mouseClick(frame, Qt::LeftButton, {}, at);
  ASSERT_EQ(page.model->points().size(), 1u);
  const auto [u, v] = RemixView::dotFraction(page.model->points()[0], 1920, 1080, page.model->outputSize());
  // The click is cut to a whole pixel of the widget and then mapped to a whole pixel of the
  // output, hence a wider tolerance than for the mapping alone.
  EXPECT_NEAR(u, 0.3, 0.01);
  EXPECT_NEAR(v, 0.6, 0.01);
  EXPECT_EQ(page.view->hintLabel()->text(), "The dot marks who's replaced; click to move it.");
  EXPECT_EQ(frame->accessibleName(), "Reference frame; the dot marks who is replaced. Click to move it.");
  page.shoot("reference-dot");

  page.model->addCharacters({page.dir / "knight.png"});
  EXPECT_TRUE(page.view->makeButtonWidget()->isEnabled());
  EXPECT_TRUE(page.view->makeButtonWidget()->text().startsWith("Make 5 s"));
  EXPECT_EQ(page.view->makeNote()->text(), "Includes about 7 min to set up your GPU the first time.");
  // Replaced widgets wait for their deferred deletion and can still be found by name until then.
  // Without this the lookup below could return an old button.
  Page::settle();
  auto* add = page.view->charactersSlot()->findChild<QAbstractButton*>("remixAddCharacter");
  ASSERT_TRUE(add);
  EXPECT_EQ(add->text(), "Another person");
  // The options: People shows for a video of two people and one character.
  page.view->optionsToggle()->click();
  EXPECT_FALSE(page.view->peopleRow()->isHidden());
  EXPECT_FALSE(page.view->lengthRow()->isHidden());
  page.shoot("characters");
  // A second picture through "Another person": the engine goes to Full body, which
  // hides Length and People, and the dots.
  add->click();
  EXPECT_EQ(page.model->characters().size(), 2u);
  EXPECT_EQ(page.model->engine(), Engine::scail);
  EXPECT_TRUE(page.view->lengthRow()->isHidden());
  EXPECT_TRUE(page.view->peopleRow()->isHidden());
  EXPECT_EQ(page.view->hintLabel()->text(), "Every person in the video is replaced.");
  EXPECT_TRUE(page.view->optionsSummaryLabel()->text().startsWith("Full body"));
  Page::settle();
  auto* again = page.view->charactersSlot()->findChild<QAbstractButton*>("remixAddCharacter");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->text(), "Add");
  page.shoot("two-characters");
  // A chip adds its words to the prompt.
  page.view->findChild<ChipRow*>()->chips()[2]->click();
  EXPECT_EQ(page.model->prompt(), "neon");
  EXPECT_EQ(page.view->promptField()->toPlainText(), "neon");
}

TEST(RemixPage, RunningShowsTheStagesThenTheResultPlaysUnderTheWipe) {
  Page page;
  page.loadReference();
  page.model->addCharacters({page.dir / "knight.png"});
  *page.runGate = false;
  // The gate is closed, so the swap stays in flight while the page's running state is checked.
  page.view->makeButtonWidget()->click();
  ASSERT_TRUE(page.model->working());
  ASSERT_TRUE(page.view->progressRow());
  EXPECT_FALSE(page.view->statusArea()->isHidden());
  EXPECT_TRUE(page.view->makeButtonWidget()->text().startsWith("Queue another 5 s"));
  // The scripted run reports no progress of its own, so a job with the swap's flow id is put into
  // the runner by hand. Its rendering phase becomes stage 3 on the page, and its progress and
  // stage text become the percentage and the detail.
  FlowRunner::Job job;
  job.id = "j1";
  job.flowID = "remix-wan";
  job.phase = FlowRunner::Job::Phase::rendering;
  job.progress = 0.4;
  job.stage = "sampling";
  page.center.runner().setJob(job);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.view->progressRow()->values().current == 3; }, 2000));
  EXPECT_EQ(page.view->progressRow()->values().percent, 0.4);
  EXPECT_EQ(page.view->progressRow()->values().detail, "sampling");
  page.shoot("running");

  *page.runGate = true;
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.view->resultPanel() != nullptr; }, 3000));
  ResultPanel* panel = page.view->resultPanel();
  EXPECT_EQ(panel->buttonTitles(), (QStringList{"Add to timeline", "Save\u2026", "Try again", "Make longer"}));
  // The panel appears before its players, which are made once the poster is ready, so they need a
  // wait of their own.
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->players().after() != nullptr; }, 2000));
  EXPECT_EQ(panel->players().before()->source(), page.dir / "take.mp4");
  EXPECT_EQ(panel->players().after()->source(), page.dir / "out.mp4");
  EXPECT_FALSE(panel->beforePicture()->still().isNull()) << "the reference's frame stands behind its player";
  EXPECT_FALSE(panel->afterPicture()->still().isNull()) << "the poster stands behind the result";
  page.shoot("result");

  // "Add to timeline" and "Save…" report in the note.
  panel->findChild<QAbstractButton*>("remixAddToTimeline")->click();
  // The scripted timeline answers true through a coroutine, so the note is waited for. Saving
  // finishes within the click and is checked at once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.view->note() == "Added to the timeline."; }, 2000));
  EXPECT_EQ(page.added, std::vector<fs::path>{page.dir / "out.mp4"});
  panel->findChild<QAbstractButton*>("remixSave")->click();
  EXPECT_EQ(page.view->note(), "Saved.");
  EXPECT_TRUE(fs::exists(page.dir / "saved.mp4"));
  EXPECT_EQ(panel->noteLabel()->text(), "Saved.");
  // History: one earlier remix, shown as selected.
  EXPECT_FALSE(page.view->historySection()->isHidden());
  ASSERT_EQ(page.view->historyThumbs().size(), 1u);
  EXPECT_TRUE(page.view->historyThumbs()[0]->selected());
  EXPECT_TRUE(page.view->historyThumbs()[0]->accessibleName().startsWith("Result from "));
  page.shoot("history");
}

TEST(RemixPage, AFailureShowsItsBannerAndFixAndEscapeCancelsThenCloses) {
  Page page;
  page.loadReference();
  page.model->addCharacters({page.dir / "knight.png"});
  page.runFails = "The render failed: out of memory";
  page.view->makeButtonWidget()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.view->failureBanner() != nullptr; }, 3000));
  auto* message = page.view->failureBanner()->findChild<QLabel*>("remixBannerMessage");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->text(), "The render failed: out of memory");
  EXPECT_TRUE(page.view->failureBanner()->findChild<QAbstractButton*>("remixRetry"));
  // A failed render has nothing to do with the key, so its banner offers another try but no way to
  // add a key.
  EXPECT_FALSE(page.view->failureBanner()->findChild<QAbstractButton*>("remixAddKey"));
  page.shoot("failed");
  page.view->failureBanner()->findChild<QAbstractButton*>("remixDismiss")->click();
  EXPECT_FALSE(page.model->error());
  EXPECT_TRUE(page.view->statusArea()->isHidden());

  // Without a key the banner offers the key and opens the GPU sheet.
  page.secrets.set(std::nullopt, "runpod.apiKey");
  // Called on the model, because without a key the page's button would open the setup and not
  // start a swap.
  page.model->make();
  Page::settle();
  ASSERT_TRUE(page.view->failureBanner());
  auto* addKey = page.view->failureBanner()->findChild<QAbstractButton*>("remixAddKey");
  ASSERT_TRUE(addKey);
  addKey->click();
  EXPECT_EQ(page.setups, 1);
  EXPECT_TRUE(page.view->failureBanner()) << "the banner stays";
  EXPECT_EQ(page.view->makeButtonWidget()->text(), "Connect your GPU to make");
  page.view->makeButtonWidget()->click();
  EXPECT_EQ(page.setups, 2);
  page.model->setError(std::nullopt);

  // Escape while a swap runs cancels it; the next closes.
  page.secrets.set(std::string("rp_key"), "runpod.apiKey");
  page.runFails.reset();
  *page.runGate = false;
  page.view->makeButtonWidget()->click();
  ASSERT_TRUE(page.model->working());
  // The model stops working at once, though the scripted run notices the stop at its next look at
  // the flag. The wait below covers that time.
  page.view->escape();
  EXPECT_FALSE(page.model->working());
  EXPECT_EQ(page.closes, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.view->statusArea()->isHidden(); }, 2000));
  EXPECT_FALSE(page.model->error()) << "a cancelled swap shows no error";
  page.view->escape();
  EXPECT_EQ(page.closes, 1);
  page.view->closeButton()->click();
  EXPECT_EQ(page.closes, 2);
}

TEST(RemixPage, ColumnsOptionsAndStripFollowTheModel) {
  Page page;
  // Only the first of two videos is taken; a picture on the video slot does nothing.
  EXPECT_FALSE(page.view->referenceSlot()->drop(
      {QUrl::fromLocalFile(QString::fromStdString((page.dir / "knight.png").string()))}));
  EXPECT_FALSE(page.model->reference());
  touch(page.dir / "second.mp4");
  EXPECT_TRUE(page.view->referenceSlot()->drop(
      {QUrl::fromLocalFile(QString::fromStdString((page.dir / "take.mp4").string())),
       QUrl::fromLocalFile(QString::fromStdString((page.dir / "second.mp4").string()))}));
  ASSERT_TRUE(page.model->reference());
  EXPECT_EQ(page.model->reference()->url, page.dir / "take.mp4");
  // The path is set at once, but the frame is loaded afterwards.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page.model->reference()->frame.isNull(); }, 2000));
  // The slot's remove button forgets the video and its dot.
  page.model->placePoint(0.5, 0.5);
  ASSERT_TRUE(page.view->referenceSlot()->removeButton());
  page.view->referenceSlot()->removeButton()->click();
  EXPECT_FALSE(page.model->reference());
  EXPECT_TRUE(page.model->points().empty());
  EXPECT_EQ(page.view->hintLabel()->text(), "Talking to camera works best. Up to 15 s is used.");

  // The take menu lists at most twelve, in the caller's order.
  {
    RemixView::Environment e;
    for (int i = 0; i < 14; ++i) e.takes.push_back({"Take " + std::to_string(i), page.dir / "take.mp4"});
    e.secrets = &page.secrets;
    e.players = page.players.maker();
    RemixView many(*page.model, std::move(e));
    auto* takes = many.findChild<QToolButton*>("remixTakes");
    ASSERT_TRUE(takes && takes->menu());
    ASSERT_EQ(takes->menu()->actions().size(), 12);
    EXPECT_EQ(takes->menu()->actions()[11]->text(), "Take 11");
    EXPECT_FALSE(many.findChild<FlowsBackButton*>()) << "no back button without the flows";
    EXPECT_EQ(many.findChild<QLabel*>("remixTitle")->text(), "Remix");
    RemixView::Environment none;
    none.secrets = &page.secrets;
    RemixView bare(*page.model, std::move(none));
    EXPECT_FALSE(bare.findChild<QToolButton*>("remixTakes")) << "no takes, no menu";
  }
  EXPECT_TRUE(page.view->findChild<FlowsBackButton*>());

  // Options: the Length stepper stops at 1 and 4; Motion off makes 16 fps.
  page.view->optionsToggle()->click();
  // Found by the order in which they were created: the shorter button first, the longer one
  // second.
  auto* longer = page.view->lengthRow()->findChildren<QToolButton*>().at(1);
  auto* shorter = page.view->lengthRow()->findChildren<QToolButton*>().at(0);
  EXPECT_FALSE(shorter->isEnabled());
  // Three clicks lead from one pass to four. The other rounds find the button disabled and do
  // nothing, which shows that the stepper stops there.
  for (int i = 0; i < 5; ++i)
    if (longer->isEnabled()) longer->click();
  EXPECT_EQ(page.model->passes(), 4);
  EXPECT_FALSE(longer->isEnabled());
  EXPECT_EQ(page.view->lengthRow()->findChild<QLabel*>()->text(), "18 s");
  EXPECT_EQ(page.view->lengthRow()->accessibleDescription(), "18 seconds");
  page.model->setSmooth(false);
  EXPECT_EQ(page.view->optionsSummaryLabel()->text(), "Talking · 480p · 16 fps");
  // Full body hides Length and keeps the passes; Talking brings them back.
  page.model->setEngine(Engine::scail);
  EXPECT_TRUE(page.view->lengthRow()->isHidden());
  page.model->setEngine(Engine::wan);
  EXPECT_FALSE(page.view->lengthRow()->isHidden());
  EXPECT_EQ(page.model->passes(), 4);

  // A key stored as an empty string is no key.
  page.secrets.set(std::string(), "runpod.apiKey");
  EXPECT_EQ(page.view->keyState(), Key::none);

  // A character tile: the remove button shows while hovered and removes it.
  page.model->addCharacters({page.dir / "knight.png", page.dir / "wizard.png"});
  Page::settle();
  auto tiles = page.view->charactersSlot()->findChildren<CharacterTile*>();
  ASSERT_EQ(tiles.size(), 2);
  EXPECT_TRUE(tiles[0]->removeButton()->isHidden());
  // Set directly, so the test doesn't depend on where the real pointer is.
  tiles[0]->setHovering(true);
  EXPECT_FALSE(tiles[0]->removeButton()->isHidden());
  EXPECT_EQ(tiles[0]->removeButton()->accessibleName(), "Remove this character");
  tiles[0]->removeButton()->click();
  EXPECT_EQ(page.model->characters(), std::vector<fs::path>{page.dir / "wizard.png"});
  EXPECT_EQ(page.model->engine(), Engine::scail) << "removing a picture leaves the engine as it was";
}

TEST(RemixPage, TheBannersTryAgainClearsTheMessageFirstAndAThumbnailShowsItsResult) {
  Page page;
  page.loadReference();
  page.model->addCharacters({page.dir / "knight.png"});
  page.runFails = "The render failed: out of memory";
  page.model->make();
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.view->failureBanner() != nullptr; }, 3000));
  // Cleared before the retry, since a run reads the failure as it starts. The closed gate then
  // keeps the retry in flight long enough to check it.
  page.runFails.reset();
  *page.runGate = false;
  page.view->failureBanner()->findChild<QAbstractButton*>("remixRetry")->click();
  EXPECT_FALSE(page.model->error());
  EXPECT_TRUE(page.model->working()) << "the same settings run again";
  *page.runGate = true;
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page.model->working(); }, 3000));
  // The failed run left no entry; just the retry did.
  ASSERT_EQ(page.model->history().size(), 1u);
  // A second result; then the first one's thumbnail brings it back.
  page.model->make();
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.model->history().size() == 2; }, 3000));
  Page::settle();
  // The newest result comes first, so the second thumbnail is the older one.
  auto thumbs = page.view->historyThumbs();
  ASSERT_EQ(thumbs.size(), 2u);
  EXPECT_TRUE(thumbs[0]->selected());
  EXPECT_FALSE(thumbs[1]->selected());
  ResultPanel* panel = page.view->resultPanel();
  thumbs[1]->click();
  Page::settle();
  EXPECT_EQ(page.model->shown(), page.model->history()[1]);
  EXPECT_EQ(page.view->resultPanel(), panel) << "the same panel shows the other result";
  // Fetched again after the change, as the row may have been rebuilt and the old pointers with it.
  thumbs = page.view->historyThumbs();
  EXPECT_TRUE(thumbs[1]->selected());
  EXPECT_FALSE(thumbs[0]->selected());
}

TEST(RemixPage, ALockedKeyringIsSaidAsSuchAndNeverAsksForAKey) {
  Page page(true);
  page.loadReference();
  page.model->addCharacters({page.dir / "knight.png"});
  EXPECT_EQ(page.view->keyState(), Key::locked);
  EXPECT_EQ(page.view->makeNote()->text(), QString::fromUtf8(RemixModel::kLockedKeyring));
  EXPECT_TRUE(page.view->makeButtonWidget()->text().startsWith("Make "));
  // The swap is refused before a run starts, so the banner is there as soon as the click returns.
  page.view->makeButtonWidget()->click();
  EXPECT_EQ(page.setups, 0) << "no key sheet that would replace the stored key";
  ASSERT_TRUE(page.view->failureBanner());
  Page::settle();
  EXPECT_EQ(page.view->failureBanner()->findChild<QLabel*>("remixBannerMessage")->text(),
            QString::fromUtf8(RemixModel::kLockedKeyring));
  // Offering to add a key would be wrong here: one may well be stored and just can't be read.
  EXPECT_FALSE(page.view->failureBanner()->findChild<QAbstractButton*>("remixAddKey"));
  EXPECT_FALSE(page.model->working());
}

}  // namespace
}  // namespace brevanto
