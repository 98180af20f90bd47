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

// How many pixels of the picture the test accepts.
int countOf(const QImage& image, const std::function<bool(QRgb)>& accepts) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += accepts(image.pixel(x, y)) ? 1 : 0;
  return n;
}

// The mean colour difference of two pictures inside a box.
double differenceIn(const QImage& a, const QImage& b, const QRect& box) { return difference(a.copy(box), b.copy(box)); }

class LookFramesTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureOffscreenApplication(); }

  // A copy of the example project, opened.
  void openExample() {
    const fs::path examples = BV_BINARY_DIR "/examples";
    testing::runTool({BV_SOURCE_DIR "/scripts/make-example-project.sh", examples.string()});
    const fs::path url = folder.path() / "example.brevn";
    fs::copy(examples / "example.brevn", url, fs::copy_options::recursive);
    open(url);
  }

  // The project in an editor model with the inspector beside it.
  void open(const fs::path& url) {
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

  // The frames at that time before and after a change, both saved; null pictures
  // when the player drew none.
  std::pair<QImage, QImage> framesAround(double ms, const std::string& name, const std::function<void()>& change) {
    const auto first = frameAt(ms, nullptr);
    if (!first) return {};
    const QImage before = pictureOf(*first);
    change();
    const auto second = frameAt(ms, first);
    const QImage after = second ? pictureOf(*second) : QImage();
    testing::saveScreenshot(before, "look-frames-" + name + "-before");
    if (!after.isNull()) testing::saveScreenshot(after, "look-frames-" + name + "-after");
    return {before, after};
  }

  // How far a change redraws the frame at that time (mean colour difference).
  double changeAt(double ms, const std::string& name, const std::function<void()>& change) {
    const auto [before, after] = framesAround(ms, name, change);
    return after.isNull() ? 0 : difference(before, after);
  }

  testing::ScratchFolder folder;
  QUndoStack undo;
  EditorWindowState state;
  std::unique_ptr<EditorModel> model;
  std::unique_ptr<InspectorView> inspector;
};

TEST_F(LookFramesTest, ZoomCursorAndEffectChangesRedrawTheFrame) {
  ASSERT_NO_FATAL_FAILURE(openExample());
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
  ASSERT_NO_FATAL_FAILURE(openExample());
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

// The Speaker rows on a take whose camera is a real person, the astronaut
// photograph filling the frame: the outline and the glow ring her in their colours,
// the room behind her turns grey or dim, fog and light haze it, and her face keeps
// its colours throughout.
TEST_F(LookFramesTest, SpeakerRowsDrawAroundARealPerson) {
  ASSERT_NO_FATAL_FAILURE(open(testing::astronautTake(folder.path(), SegmentLayout::camera, {{"mirrored", false}})));
  SpeakerRows& speaker = *inspector->speaker();
  ASSERT_TRUE(speaker.isVisibleTo(inspector.get()));
  const double at = 500;
  // Her face; the wall at the top right and the flag at the top left behind her.
  const QRect face(480, 40, 140, 110), wall(1120, 20, 140, 140), flag(0, 0, 60, 120);
  auto green = [](QRgb p) { return qGreen(p) > 200 && qRed(p) < 90 && qBlue(p) < 90; };
  auto magenta = [](QRgb p) { return qRed(p) - qGreen(p) > 90 && qBlue(p) - qGreen(p) > 90; };
  auto suit = [](QRgb p) { return qRed(p) > 170 && qGreen(p) > 50 && qGreen(p) < 150 && qBlue(p) < 90; };
  auto mean = [](const QImage& image, const QRect& box, int (*channel)(QRgb)) {
    double sum = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x) sum += channel(image.pixel(x, y));
    return sum / (box.width() * box.height());
  };
  auto choose = [&](const char* background) {
    speaker.background()->activated(speaker.background()->findText(QString::fromLatin1(background)));
  };

  const auto [plain, outlined] = framesAround(at, "person-outline", [&] {
    InspectorFixture::drag(*speaker.outline(), {0.5, 1.0}, 0, 1);
    speaker.outlineColour()->pick(QColor(0x00, 0xFF, 0x00));
  });
  ASSERT_FALSE(outlined.isNull());
  {
    SCOPED_TRACE("outline");
    // A green ring around her, drawn outside her: it hides little of her suit,
    // nothing of her face and nothing far from her.
    const int ring = countOf(outlined, green);
    EXPECT_EQ(countOf(plain, green), 0);
    EXPECT_GT(ring, 10000);
    EXPECT_LT(countOf(plain, suit) - countOf(outlined, suit), ring / 6);
    EXPECT_LT(differenceIn(plain, outlined, face), 1.0);
    EXPECT_LT(differenceIn(plain, outlined, wall), 1.0);
  }

  const auto [ringed, glowing] = framesAround(at, "person-glow", [&] {
    InspectorFixture::drag(*speaker.outline(), {0.5, 0.0}, 0, 1);
    InspectorFixture::drag(*speaker.glow(), {0.5, 1.0}, 0, 1);
    speaker.glowColour()->pick(QColor(0xFF, 0x00, 0xFF));
  });
  ASSERT_FALSE(glowing.isNull());
  {
    SCOPED_TRACE("glow");
    // A magenta halo in place of the ring, the room a little darker, her face as it was.
    EXPECT_EQ(countOf(glowing, green), 0);
    EXPECT_GT(countOf(glowing, magenta), 20000);
    EXPECT_LT(countOf(plain, suit) - countOf(glowing, suit), countOf(plain, suit) / 20);
    EXPECT_LT(mean(glowing, wall, qGreen), mean(plain, wall, qGreen) - 10);
    EXPECT_LT(differenceIn(plain, glowing, face), 1.0);
  }

  const auto [halo, mono] = framesAround(at, "person-mono", [&] {
    InspectorFixture::drag(*speaker.glow(), {0.5, 0.0}, 0, 1);
    choose("Black and white");
  });
  ASSERT_FALSE(mono.isNull());
  {
    SCOPED_TRACE("black and white");
    // The flag's blue and red turn grey; she keeps her colours.
    EXPECT_GT(mean(plain, flag, qBlue) - mean(plain, flag, qGreen), 20);
    EXPECT_NEAR(mean(mono, flag, qBlue), mean(mono, flag, qGreen), 3);
    EXPECT_NEAR(mean(mono, flag, qRed), mean(mono, flag, qGreen), 3);
    EXPECT_GT(countOf(mono, suit), countOf(plain, suit) * 9 / 10);
    EXPECT_LT(differenceIn(plain, mono, face), 1.0);
  }

  const auto [grey, dimmed] = framesAround(at, "person-dim", [&] { choose("Dimmed"); });
  ASSERT_FALSE(dimmed.isNull());
  {
    SCOPED_TRACE("dimmed");
    // About a stop darker (three quarters of the sRGB value).
    EXPECT_LT(mean(dimmed, wall, qGreen), mean(plain, wall, qGreen) * 0.8);
    EXPECT_LT(differenceIn(plain, dimmed, face), 1.0);
  }

  const auto [dim, hazed] = framesAround(at, "person-fog-light", [&] {
    choose("As is");
    InspectorFixture::drag(*speaker.fog(), {0.5, 1.0}, 0, 1);
    InspectorFixture::drag(*speaker.light(), {0.5, 1.0}, 0, 1);
    speaker.lightColour()->pick(QColor(0xFF, 0x6A, 0x00));
  });
  ASSERT_FALSE(hazed.isNull());
  {
    SCOPED_TRACE("fog and light");
    // The room hazed in the orange light, her face as it was.
    const double warmth = mean(plain, wall, qRed) - mean(plain, wall, qBlue);
    EXPECT_GT(mean(hazed, wall, qRed) - mean(hazed, wall, qBlue), warmth + 20);
    EXPECT_LT(differenceIn(plain, hazed, face), 2.0);
  }
  std::printf(
      "face: outline %.2f glow %.2f mono %.2f dim %.2f fog %.2f; wall green %.1f -> glow %.1f dim %.1f; "
      "warmth %.1f -> %.1f\n",
      differenceIn(plain, outlined, face), differenceIn(plain, glowing, face), differenceIn(plain, mono, face),
      differenceIn(plain, dimmed, face), differenceIn(plain, hazed, face), mean(plain, wall, qGreen),
      mean(glowing, wall, qGreen), mean(dimmed, wall, qGreen), mean(plain, wall, qRed) - mean(plain, wall, qBlue),
      mean(hazed, wall, qRed) - mean(hazed, wall, qBlue));
  testing::saveScreenshot(speaker, "look-frames-person-speaker-rows");
}
}  // namespace
}  // namespace brevanto
