// The drone section and the speed row on the real inspector of a drone project: each
// switch and picker one undo step under its name (none when nothing changes), the
// jobs' working text and notes, results landing on the item as it is when the job
// ends, and nothing committed by a job that ends after the inspector is gone.
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QThreadPool>

#include "editor/inspector/DroneInspector.h"
#include "editor/inspector/InspectorFixture.h"
#include "foundation/Files.h"

namespace brevanto {
namespace {

using testing::InspectorFixture;

// Drone treatments that answer what the test sets, each job held until released.
class FakeDrone : public DroneEditing {
 public:
  std::optional<std::string> failure;
  SceneMatch match;
  Reframed reframed;
  RevealRamp ramp;
  bool held = false;

  void release() {
    std::lock_guard lock(mutex_);
    held = false;
    changed_.notify_all();
  }

  Reference cameraReference(const std::filesystem::path&, const Manifest&, const EditDocument&) override {
    wait();
    return Reference(1);
  }
  SceneMatch matchColour(const TrackItem&, const std::filesystem::path&, const Reference&, double strength) override {
    strengths.push_back(strength);
    return match;
  }
  Reframed reframe(const TrackItem&, const std::filesystem::path&, AerialFrame::Follow follow, bool level,
                   std::optional<Box>) override {
    wait();
    asked.emplace_back(follow, level);
    return reframed;
  }
  RevealRamp revealRamp(const TrackItem& item, const std::filesystem::path&, std::optional<double> atMs,
                        double fps) override {
    wait();
    EXPECT_FALSE(atMs);
    rates.push_back(fps);
    RevealRamp out = ramp;
    out.item = item.settingSpeed(1, ramp.ramp);
    return out;
  }

  std::vector<double> strengths, rates;
  std::vector<std::pair<AerialFrame::Follow, bool>> asked;

 private:
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !held; });
    if (failure) throw Failure(*failure);
  }
  std::mutex mutex_;
  std::condition_variable changed_;
};

// The section as laid out after its last change.
void picture(QWidget& section, const std::string& name) {
  QApplication::processEvents();
  section.resize(section.width(), section.sizeHint().height());
  QApplication::processEvents();
  testing::saveScreenshot(section, name);
}

// The fixture's clip as a drone clip: captured at 60 fps in a 30 fps take, with a
// later clip on its track.
struct DroneFixture : InspectorFixture {
  explicit DroneFixture(bool camera = true) : InspectorFixture(camera) {
    model->edit("Setup", nullptr, [](EditDocument& d) {
      auto& items = d.timeline.tracks[0].items;
      TrackItem& clip = items[1];
      clip.file = "assets/DJI_0042.MP4";
      clip.mediaDurationMs = 8000;
      clip.drone = DroneInfo::fromJson(Json{{"captureFps", 60}, {"fileFps", 60}, {"place", "Lake Bled"}});
      TrackItem later = clip;
      later.id = "later";
      later.drone.reset();
      later.anchor = Anchor::output(clip.anchor.ms + clip.durationMs + 500);
      items.push_back(later);
    });
    drone = std::make_shared<FakeDrone>();
    inspector->setDroneEditing(drone);
    state.setSelectedItems({"clip"});
    QApplication::processEvents();
  }
  DroneSection& section() { return *inspector->drone(); }
  const TrackItem& clip() const { return document().timeline.tracks[0].items[1]; }
  const TrackItem& later() const { return document().timeline.tracks[0].items[2]; }
  QString lastStep() const { return undo.count() ? undo.text(undo.count() - 1) : QString(); }
  bool waitForJob() {
    return testing::waitUntil([&] { return section().working().isEmpty(); });
  }

  std::shared_ptr<FakeDrone> drone;
};

TEST(DroneSection, ShowsTheClipsFactsAndEachSwitchIsOneStep) {
  DroneFixture f;
  DroneSection& s = f.section();
  ASSERT_TRUE(s.isVisibleTo(f.inspector.get()));
  EXPECT_EQ(s.place()->text(), "Lake Bled");
  // A 60 fps clip in the 30 fps take: every frame once at half speed.
  EXPECT_TRUE(s.slowMotion()->isEnabled());
  EXPECT_EQ(s.slowMotion()->toolTip(), "captured at 60 fps: every frame once at 30 fps is 0.5\u00D7");
  EXPECT_FALSE(s.slowMotion()->isChecked());
  const int before = f.undo.count();
  const double laterStart = f.later().anchor.ms;
  s.setSlowMotion(true);
  EXPECT_EQ(f.lastStep(), "Slow Motion");
  EXPECT_DOUBLE_EQ(*f.clip().speed, 0.5);
  EXPECT_TRUE(s.slowMotion()->isChecked());
  EXPECT_GT(f.later().anchor.ms, laterStart);  // the later clip moves by the change in length
  s.setSlowMotion(true);                       // nothing changes: no step
  EXPECT_EQ(f.undo.count(), before + 1);
  s.setSlowMotion(false);
  EXPECT_EQ(f.lastStep(), "Normal Speed");
  EXPECT_FALSE(f.clip().speed);
  EXPECT_DOUBLE_EQ(f.later().anchor.ms, laterStart);

  // Only a take with a camera can match; the help says why not.
  DroneFixture plain(false);
  EXPECT_FALSE(plain.section().match()->isEnabled());
  EXPECT_EQ(plain.section().match()->toolTip(), "This recording has no camera to match to");
  EXPECT_TRUE(s.match()->isEnabled());
  // Nor a project made from a drone clip, whose camera recording is the drone's own.
  DroneFixture aerial;
  writeFileAtomically(aerial.url / "drone.json", "{}");
  aerial.state.setSelectedItems({});
  aerial.state.setSelectedItems({"clip"});
  QApplication::processEvents();
  EXPECT_FALSE(aerial.section().match()->isEnabled());
  EXPECT_EQ(aerial.section().match()->toolTip(), "This recording has no camera to match to");
}

TEST(DroneSection, TheRevealRampLandsOnTheItemAsItIsWhenTheJobEnds) {
  DroneFixture f;
  DroneSection& s = f.section();
  f.drone->ramp.ramp = ClipRamp{1200, 0.5, 700, 1000};
  f.drone->ramp.description = "the reveal at 1.7 s: the picture changes most here (2.4\u00D7 the clip's usual change)";
  f.drone->held = true;
  s.setReveal(true);
  EXPECT_EQ(s.working(), "Finding the reveal\u2026");
  EXPECT_EQ(s.status()->text(), "Finding the reveal\u2026");
  // A second job while one runs is dropped; immediate changes go on.
  s.setMatch(true);
  EXPECT_EQ(s.working(), "Finding the reveal\u2026");
  picture(s, "drone-section-working");
  // Meanwhile the clip is reframed and levelled by hand.
  f.model->edit("By hand", &f.undo, [](EditDocument& d) {
    d.timeline.tracks[0].items[1].aerial = AerialFrame{AerialFrame::Follow::center, true, {}};
  });
  f.drone->release();
  ASSERT_TRUE(f.waitForJob());
  EXPECT_EQ(f.lastStep(), "Speed Ramp");
  ASSERT_TRUE(f.clip().ramp);
  EXPECT_DOUBLE_EQ(f.clip().ramp->atMs, 1200);
  ASSERT_TRUE(f.clip().aerial);  // the edit made meanwhile stays
  EXPECT_TRUE(f.clip().aerial->level);
  EXPECT_EQ(s.note(), "The reveal at 1.7 s: the picture changes most here (2.4\u00D7 the clip's usual change)");
  EXPECT_TRUE(s.reveal()->isChecked());
  EXPECT_FALSE(s.slowMotion()->isChecked());
  EXPECT_EQ(f.drone->rates, std::vector<double>{30});
  picture(s, "drone-section-note");

  s.setReveal(false);
  EXPECT_EQ(f.lastStep(), "Remove Ramp");
  EXPECT_FALSE(f.clip().ramp);
  EXPECT_FALSE(f.clip().speed);
}

TEST(DroneSection, ColourMatchAndItsRemoval) {
  DroneFixture f;
  DroneSection& s = f.section();
  f.drone->match = SceneMatch{{50, 0, 0}, {1.2, 1, 1}, {6, 0, 4}, 0.6};
  s.setMatch(true);
  EXPECT_EQ(s.working(), "Matching\u2026");
  ASSERT_TRUE(f.waitForJob());
  EXPECT_EQ(f.lastStep(), "Match Colour");
  EXPECT_EQ(s.note(), "Matched: brighter, warmer (yellower), more contrast.");
  EXPECT_EQ(f.drone->strengths, std::vector<double>{0.6});
  ASSERT_TRUE(f.clip().grade && f.clip().grade->match);
  EXPECT_TRUE(s.match()->isChecked());
  // The same match again: no step, but the note.
  const int steps = f.undo.count();
  s.setMatch(true);
  ASSERT_TRUE(f.waitForJob());
  EXPECT_EQ(f.undo.count(), steps);
  EXPECT_EQ(s.note(), "Matched: brighter, warmer (yellower), more contrast.");
  // A grade that was only the match goes altogether.
  s.setMatch(false);
  EXPECT_EQ(f.lastStep(), "Remove Colour Match");
  EXPECT_FALSE(f.clip().grade);

  // A grade with a look of its own stays, without the match.
  f.model->edit("Look", nullptr, [](EditDocument& d) {
    Grade g;
    g.look = Grade::Look::warm;
    g.intensity = 0.8;
    d.timeline.tracks[0].items[1].grade = g;
  });
  s.setMatch(true);
  ASSERT_TRUE(f.waitForJob());
  s.setMatch(false);
  ASSERT_TRUE(f.clip().grade);
  EXPECT_FALSE(f.clip().grade->match);
  EXPECT_EQ(f.clip().grade->look, Grade::Look::warm);

  // A failure is the note, and nothing changes.
  f.drone->failure = "Over the hills: no usable frames to match.";
  const int before = f.undo.count();
  s.setMatch(true);
  ASSERT_TRUE(f.waitForJob());
  EXPECT_EQ(s.note(), "Over the hills: no usable frames to match.");
  EXPECT_EQ(f.undo.count(), before);
}

TEST(DroneSection, ReframingLevellingAndCroppingTheMiddle) {
  DroneFixture f;
  DroneSection& s = f.section();
  EXPECT_EQ(s.shapes()->currentText(), "Crop the middle");
  EXPECT_FALSE(s.level()->isVisibleTo(&s));
  // Nothing to follow: the scene instead, with the note.
  f.drone->reframed = {AerialFrame{AerialFrame::Follow::scene, true, {{0, 0.4, 0.5, 2}}}, AerialFrame::Follow::scene};
  s.chooseShape(1);
  EXPECT_EQ(s.working(), "Tracking the subject\u2026");
  ASSERT_TRUE(f.waitForJob());
  EXPECT_EQ(f.lastStep(), "Reframe Aerial");
  EXPECT_EQ(s.note(), "Nothing to track as a subject: it follows the scene instead.");
  EXPECT_EQ(s.shapes()->currentText(), "Follow the scene");
  ASSERT_EQ(f.drone->asked.size(), 1u);
  EXPECT_TRUE(f.drone->asked[0].second);  // level on for a clip without a frame yet
  EXPECT_TRUE(s.level()->isVisibleTo(&s));
  EXPECT_TRUE(s.level()->isChecked());
  picture(s, "drone-section-reframed");

  s.setLevel(false);
  EXPECT_EQ(f.lastStep(), "Keep Horizon");
  EXPECT_FALSE(f.clip().aerial->level);
  s.setLevel(true);
  EXPECT_EQ(f.lastStep(), "Level Horizon");

  f.drone->reframed = {AerialFrame{AerialFrame::Follow::center, true, {}}, AerialFrame::Follow::center};
  s.chooseShape(3);
  EXPECT_EQ(s.working(), "Reading the clip\u2026");
  ASSERT_TRUE(f.waitForJob());
  EXPECT_TRUE(s.note().isEmpty());
  EXPECT_EQ(s.shapes()->currentText(), "Keep the middle");

  s.chooseShape(0);
  EXPECT_EQ(f.lastStep(), "Remove Reframe");
  EXPECT_FALSE(f.clip().aerial);
  EXPECT_FALSE(s.level()->isVisibleTo(&s));
}

TEST(DroneSection, AJobEndingAfterTheInspectorClosedCommitsNothing) {
  DroneFixture f;
  f.drone->held = true;
  f.drone->ramp.ramp = ClipRamp{1200, 0.5, 700, 1000};
  f.section().setReveal(true);
  const std::string saved = readFile(f.url / "edit.json");
  const int steps = f.undo.count();
  f.inspector.reset();
  f.drone->release();
  QThreadPool::globalInstance()->waitForDone();
  QApplication::processEvents();
  EXPECT_EQ(f.undo.count(), steps);
  EXPECT_FALSE(f.clip().ramp);
  EXPECT_EQ(readFile(f.url / "edit.json"), saved);
}

TEST(ClipSpeedRow, OptionsLabelsAndChoices) {
  testing::ensureOffscreenApplication();
  struct Case {
    const char* name;
    std::optional<double> speed;
    std::optional<ClipRamp> ramp;
    QStringList labels;
    QString selected;
  };
  const QStringList seven{"0.25\u00D7", "0.5\u00D7", "0.75\u00D7", "1\u00D7", "1.5\u00D7", "2\u00D7", "4\u00D7"};
  const std::vector<Case> cases{
      {"no stored speed", std::nullopt, std::nullopt, seven, "1\u00D7"},
      {"a speed among the seven", 2.0, std::nullopt, seven, "2\u00D7"},
      {"another speed", 3.0, std::nullopt, seven + QStringList{"3\u00D7"}, "3\u00D7"},
      {"a long fraction", 1.333, std::nullopt, seven + QStringList{"1.33\u00D7"}, "1.33\u00D7"},
      {"a ramp", 3.0, ClipRamp{100, 0.5, 700, 1000}, seven + QStringList{"Ramp"}, "Ramp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TrackItem item;
    item.kind = TrackItem::Kind::video;
    item.speed = c.speed;
    item.ramp = c.ramp;
    ClipSpeedRow row(nullptr, nullptr);
    row.show(item);
    QStringList labels;
    for (int i = 0; i < row.picker()->count(); ++i) labels << row.picker()->itemText(i);
    EXPECT_EQ(labels, c.labels);
    EXPECT_EQ(row.picker()->currentText(), c.selected);
  }
  EXPECT_EQ(speedLabel(0.25, QLocale(QLocale::German)), "0,25\u00D7");
  EXPECT_EQ(speedLabel(1.5, QLocale(QLocale::German)), "1,5\u00D7");
  EXPECT_EQ(speedLabel(4, QLocale(QLocale::German)), "4\u00D7");
}

TEST(ClipSpeedRow, ChoosingASpeedIsOneStepAndMovesTheLaterClips) {
  DroneFixture f;
  ClipSpeedRow* row = f.inspector->clipSpeed();
  ASSERT_TRUE(row->isVisibleTo(f.inspector.get()));
  f.model->edit("Ramp", nullptr, [](EditDocument& d) {
    TrackItem& clip = d.timeline.tracks[0].items[1];
    clip = clip.settingSpeed(1, ClipRamp{500, 0.5, 700, 1000});
  });
  EXPECT_EQ(row->picker()->currentText(), "Ramp");
  const int steps = f.undo.count();
  row->choose(row->picker()->count() - 1);  // "Ramp" changes nothing
  EXPECT_EQ(f.undo.count(), steps);
  row->choose(3);  // 1×
  EXPECT_EQ(f.lastStep(), "Clip Speed");
  EXPECT_FALSE(f.clip().ramp);
  const double length = f.clip().durationMs, laterStart = f.later().anchor.ms;
  row->choose(1);  // 0.5× doubles the length
  EXPECT_NEAR(f.clip().durationMs, 2 * length, 1);
  EXPECT_NEAR(f.later().anchor.ms, laterStart + length, 1);
  row->choose(5);  // 2× halves it
  EXPECT_NEAR(f.later().anchor.ms, laterStart - length / 2, 1);
  f.model->edit("Pick", nullptr, [](EditDocument&) {});
  f.inspector->resize(360, f.inspector->widget()->sizeHint().height());
  QApplication::processEvents();
  testing::saveScreenshot(*f.inspector, "inspector-drone-clip");
}

TEST(DroneSection, ScreenshotWithARamp) {
  DroneFixture f;
  f.model->edit("Ramp", nullptr, [](EditDocument& d) {
    TrackItem& clip = d.timeline.tracks[0].items[1];
    clip = clip.settingSpeed(1, ClipRamp{500, 0.5, 700, 1000});
  });
  f.inspector->resize(360, f.inspector->widget()->sizeHint().height());
  QApplication::processEvents();
  testing::saveScreenshot(*f.inspector, "inspector-drone-ramp");
  picture(f.section(), "drone-section-idle");
}

}  // namespace
}  // namespace brevanto
