// The example project's player picture after changes made in the Zoom, Cursor,
// Effect and Speaker sections: each changes the drawn frame, and each pair of frames
// is saved for a person to look at (look-frames-*).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>

#include "editor/inspector/InspectorFixture.h"
#include "editor/inspector/LookSections.h"
#include "support/Processes.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::InspectorFixture;

QImage pictureOf(const ComposedFrame& frame) {
  return QImage(frame.pixels(), frame.width, frame.height, QImage::Format_RGBA8888).copy();
}

// The mean difference of two pictures' colours, 0 to 255.
double difference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 255;
  double sum = 0;
  for (int y = 0; y < a.height(); y += 2)
    for (int x = 0; x < a.width(); x += 2) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  return sum / (3.0 * (a.width() / 2) * (a.height() / 2));
}

class LookFramesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureOffscreenApplication();
    const fs::path examples = BV_BINARY_DIR "/examples";
    testing::runTool({BV_SOURCE_DIR "/scripts/make-example-project.sh", examples.string()});
    url = folder.path() / "example.brevn";
    fs::copy(examples / "example.brevn", url, fs::copy_options::recursive);
    EditorModel::Environment environment;
    environment.player = Player::Environment{std::make_shared<ManualTimeSource>(), false};
    model = std::make_unique<EditorModel>(ProjectBundle{url}, environment);
    model->setUndoStack(&undo);
    model->load();
    ASSERT_TRUE(model->document());
    inspector = std::make_unique<InspectorView>(model.get(), &state, &undo);
    inspector->resize(360, 1600);
    inspector->show();
  }

  // The frame at that edit time once the player has drawn one other than `previous`
  // and kept it for a moment (the rebuilds after a change have settled).
  std::shared_ptr<const ComposedFrame> frameAt(double ms, const std::shared_ptr<const ComposedFrame>& previous) {
    model->seek(ms);
    // The example is 30 frames a second.
    const auto index = static_cast<std::int64_t>(ms * 30 / 1000);
    const bool drawn = testing::waitUntil(
        [&] {
          const auto frame = model->player().frame();
          const auto shownIndex = model->player().frameIndex();
          return frame && frame != previous && shownIndex && std::abs(*shownIndex - index) <= 1;
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(drawn) << "no new frame at " << ms << " ms";
    std::shared_ptr<const ComposedFrame> shown = model->player().frame();
    for (int i = 0; i < 50; ++i) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
      while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      const auto frame = model->player().frame();
      if (frame == shown) break;
      shown = frame;
    }
    return shown;
  }

  // How far a change redraws the frame at that time (mean colour difference), with
  // both frames saved.
  double changeAt(double ms, const std::string& name, const std::function<void()>& change) {
    const auto first = frameAt(ms, nullptr);
    if (!first) return 0;
    const QImage before = pictureOf(*first);
    change();
    const auto second = frameAt(ms, first);
    const QImage after = second ? pictureOf(*second) : QImage();
    testing::saveScreenshot(before, "look-frames-" + name + "-before");
    if (!after.isNull()) testing::saveScreenshot(after, "look-frames-" + name + "-after");
    return after.isNull() ? 0 : difference(before, after);
  }

  testing::ScratchFolder folder;
  fs::path url;
  QUndoStack undo;
  EditorWindowState state;
  std::unique_ptr<EditorModel> model;
  std::unique_ptr<InspectorView> inspector;
};

TEST_F(LookFramesTest, ZoomCursorAndEffectChangesRedrawTheFrame) {
  state.setSelectedZoom("z1");
  ZoomRows& zoom = *inspector->zoom();
  EXPECT_GT(changeAt(5000, "zoom-amount", [&] { InspectorFixture::drag(*zoom.amount(), {2.6, 3.0}, 1.1, 3.0); }), 1.0);
  CursorRows& cursor = *inspector->cursor();
  EXPECT_GT(changeAt(1000, "cursor-size", [&] { InspectorFixture::drag(*cursor.size(), {3.0}, 1, 3); }), 0.01);
  // Just after the click at 3.2 s its ring is drawn.
  EXPECT_GT(changeAt(3350, "click-rings", [&] { cursor.clicks()->click(); }), 0.01);
  EffectRows& effect = *inspector->effect();
  EXPECT_GT(changeAt(1000, "effect", [&] { effect.look()->activated(effect.look()->findText("Halftone")); }), 5.0);
  EXPECT_GT(changeAt(1000, "effect-size", [&] { InspectorFixture::drag(*effect.size(), {0.9}, 0, 1); }), 1.0);
}

TEST_F(LookFramesTest, SpeakerChangesRedrawTheCameraWhenItFillsTheFrame) {
  model->edit("Camera", nullptr, [](EditDocument& d) {
    for (auto& segment : d.timeline.segments) segment.layout = SegmentLayout::camera;
  });
  SpeakerRows& speaker = *inspector->speaker();
  ASSERT_TRUE(speaker.isVisibleTo(inspector.get()));
  const double outline = changeAt(1000, "outline-glow", [&] {
    InspectorFixture::drag(*speaker.outline(), {1.0}, 0, 1);
    InspectorFixture::drag(*speaker.glow(), {1.0}, 0, 1);
  });
  const double fog = changeAt(1000, "fog-light", [&] {
    InspectorFixture::drag(*speaker.fog(), {1.0}, 0, 1);
    InspectorFixture::drag(*speaker.light(), {1.0}, 0, 1);
  });
  // Both are drawn around the person the segmenter finds; without a segmenter
  // installed nothing is drawn and the frames stay the same.
  RecordProperty("outline_glow_difference", std::to_string(outline));
  RecordProperty("fog_light_difference", std::to_string(fog));
  std::printf("outline and glow: %.3f, fog and light: %.3f\n", outline, fog);
  EXPECT_GT(outline, 0.01);
  EXPECT_GT(fog, 0.01);
}

}  // namespace
}  // namespace brevanto
