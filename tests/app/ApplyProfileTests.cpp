/*
 * Checks what applying a creator profile changes in the application model and in storage, and what
 * it leaves as it was. A test builds a model over the fixture's settings and scratch folder, acts
 * through it, then reads the outcome both from the live objects and from the saved memory file or
 * settings. The settings outlive a single model, so what one model stores is what the next one
 * made in the same test starts from. That is why a test clears or rewrites stored state before it
 * builds or applies again.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <QSignalSpy>

#include "capture/recorder/RecorderModel.h"
#include "foundation/Files.h"
#include "memory/MemoryStore.h"
#include "support/qt/AppFixture.h"

namespace brevanto {
namespace {

using testing::AppFixture;
using P = CreatorProfile;

class ApplyProfile : public AppFixture {
 protected:
  void SetUp() override {
    // The base set-up comes first; the camera is then in place before a test builds its model and
    // picks it by ID.
    AppFixture::SetUp();
    cameras.add({"cam-1", "Desk Camera", {syntheticFormat(1280, 720)}});
  }
  std::filesystem::path memoryFile() const { return MemoryStore::fileURL(dir / "support"); }
};

// The survey's answers become the defaults of the memory, of new canvases and of
// the recorder's camera; nothing else the memory holds changes.
TEST_F(ApplyProfile, TheAnswersBecomeTheWorkingDefaults) {
  struct Case {
    const char* name;
    CreatorProfile profile;
    CanvasStyle::Aspect aspect;
    bool keepsCamera;
  };
  for (const auto& c : {
           Case{"shorts, screen only",
                P{{}, {P::Destination::shorts}, P::Appearance::screenOnly, P::Delivery::script, P::Polish::tight},
                CanvasStyle::Aspect::vertical, false},
           Case{"youtube, on camera",
                P{{P::Making::tutorials},
                  {P::Destination::youtube},
                  P::Appearance::cameraOnly,
                  P::Delivery::outline,
                  P::Polish::untouched},
                CanvasStyle::Aspect::wide, true},
           Case{"nowhere yet, camera and screen", P{}, CanvasStyle::Aspect::source, true},
       }) {
    SCOPED_TRACE(c.name);
    // The scratch folder is shared by the three rounds, so without this the second round would
    // start from the memory the first one saved.
    std::filesystem::remove(memoryFile());
    auto model = makeModel();
    // Chosen anew in each round: the screen-only round ends with the key gone from the settings.
    model->recorder().setCameraID("cam-1");
    // A padding set by hand shows whether the profile replaces the whole style or just its aspect.
    CanvasStyle padded = model->canvasStyle();
    padded.padding = 0.1;
    model->setCanvasStyle(padded);
    // A learned term and a brand are the parts no answer should touch; they have to come through
    // into the expected memory.
    model->memory().update([](CreatorMemory& m) {
      m.learnTerm("sore bit", "Zorbit");
      m.preferences.brand = CreatorBrand{"#ff0000", {}, {}, {}, {}};
    });
    const CreatorMemory before = model->memory().memory();

    model->applyProfile(c.profile);
    // Built from the memory as it was, with three parts replaced, so comparing whole memories also
    // catches a change to anything else.
    CreatorMemory expected = before;
    expected.profile = c.profile;
    expected.preferences.cleanup = c.profile.cleanup();
    expected.preferences.exportPreset = c.profile.exportPreset();
    EXPECT_EQ(model->memory().memory(), expected);
    EXPECT_EQ(MemoryStore::load(memoryFile()), expected) << "saved";
    EXPECT_EQ(model->canvasStyle().aspect, c.aspect);
    EXPECT_EQ(model->canvasStyle().padding, 0.1) << "only the shape changes";
    EXPECT_EQ(model->recorder().cameraID().has_value(), c.keepsCamera);
    settings->sync();
    EXPECT_EQ(settings->contains(RecorderModel::kCameraIDKey), c.keepsCamera);
  }
}

TEST_F(ApplyProfile, TheSameProfileAgainWritesNoMemoryButStoresTheCanvas) {
  auto model = makeModel();
  const P profile{
      {}, {P::Destination::course}, P::Appearance::cameraAndScreen, P::Delivery::freestyle, P::Polish::natural};
  model->applyProfile(profile);
  // The text and write time are taken after the first call, as the reference for the second.
  const std::string saved = readFile(memoryFile());
  const auto written = std::filesystem::last_write_time(memoryFile());
  // The first call stored this key already. Only with it removed does finding it again prove that
  // the second call wrote it.
  settings->remove(AppModel::kCanvasStyleKey);
  QSignalSpy memoryChanges(&model->memory(), &MemoryStore::memoryChanged);

  model->applyProfile(profile);
  EXPECT_EQ(memoryChanges.count(), 0);
  EXPECT_EQ(std::filesystem::last_write_time(memoryFile()), written) << "an equal memory is not written";
  EXPECT_TRUE(settings->contains(AppModel::kCanvasStyleKey)) << "the canvas is stored on every call";
  EXPECT_NE(saved.find("\"youtube4K\""), std::string::npos);
}

// The learning switch is the person's choice: every write keeps it, and the next
// start reads it back; a value that is no Boolean counts as learning on.
TEST_F(ApplyProfile, TheLearningSwitchIsKeptOnEveryWrite) {
  {
    // The block ends this model before the next one is made, so the later check reads the stored
    // switch and not a live object.
    auto model = makeModel();
    EXPECT_TRUE(model->memory().learns());
    settings->sync();
    EXPECT_FALSE(settings->contains(MemoryStore::learnsKey)) << "nothing is written at start";
    EXPECT_EQ(model->memory().memory(), CreatorMemory{});
    EXPECT_FALSE(std::filesystem::exists(memoryFile()));
    model->memory().setLearns(true);
    settings->sync();
    EXPECT_TRUE(settings->contains(MemoryStore::learnsKey)) << "written though unchanged";
    // Attached after the switch was set to true, so it sees the two calls with false: the first
    // changes the value and signals, the second does not.
    QSignalSpy changes(&model->memory(), &MemoryStore::learnsChanged);
    model->memory().setLearns(false);
    model->memory().setLearns(false);
    EXPECT_EQ(changes.count(), 1);
  }
  EXPECT_FALSE(makeModel()->memory().learns());
  settings->set(MemoryStore::learnsKey, "sometimes");
  EXPECT_TRUE(makeModel()->memory().learns());
}

}  // namespace
}  // namespace brevanto
