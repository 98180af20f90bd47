// The preview player shows captions as the exported movie does: on the example
// project, the frame it shows at the middle of a page reads as the page's words, and
// the frame just before a page that follows a gap shows none.
#include <gtest/gtest.h>

#include <cmath>

#include <QImage>

#include "PlayerFixtures.h"
#include "foundation/Files.h"
#include "model/project/ProjectBundle.h"
#include "player/Player.h"
#include "support/Ocr.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using testing::spaceless;

namespace fs = std::filesystem;
using testing::waitUntil;

constexpr double kFrameMs = 1000.0 / 30;

int sum(QRgb c) { return qRed(c) + qGreen(c) + qBlue(c); }

QImage pictureOf(const ComposedFrame& f) {
  return QImage(f.pixels(), f.width, f.height, static_cast<qsizetype>(f.bytesPerRow), QImage::Format_RGBA8888)
      .convertToFormat(QImage::Format_RGB32);
}

QRect differences(const QImage& with, const QImage& without) {
  QRect box;
  for (int y = 0; y < with.height(); ++y)
    for (int x = 0; x < with.width(); ++x) {
      const QRgb a = with.pixel(x, y), b = without.pixel(x, y);
      if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 24)
        box |= QRect(x, y, 1, 1);
    }
  return box;
}

// The white letters alone, black on white, doubled: pixels that went more than half
// way from the frame without captions to white.
QImage letters(const QImage& with, const QImage& without, const QRect& box) {
  QImage out(box.size(), QImage::Format_Grayscale8);
  for (int y = 0; y < box.height(); ++y)
    for (int x = 0; x < box.width(); ++x) {
      const QRgb a = with.pixel(box.x() + x, box.y() + y), b = without.pixel(box.x() + x, box.y() + y);
      const int room = 765 - sum(b), gained = sum(a) - sum(b);
      out.scanLine(y)[x] = room >= 60 && 2 * gained > room ? 0 : 255;
    }
  return out.scaled(out.size() * 2);
}

class PlayerCaptions : public ::testing::Test {
 protected:
  // Fonts need an application on a graphical platform, as the editor has.
  static void SetUpTestSuite() { testing::ensureOffscreenApplication(); }

  // The picture a paused player shows at frame k.
  QImage shownAt(const std::shared_ptr<const BuiltComposition>& built, std::int64_t k) {
    Player player(Player::Environment{std::make_shared<ManualTimeSource>(), false});
    player.setItem(built);
    player.seek(k * kFrameMs + 1);
    EXPECT_TRUE(waitUntil([&] { return player.frameIndex() == k && player.frame(); }, std::chrono::seconds(60)))
        << "shown: " << player.frameIndex().value_or(-1);
    return player.frame() ? pictureOf(*player.frame()) : QImage();
  }

  testing::ScratchFolder dir;
};

TEST_F(PlayerCaptions, TheShownFrameCarriesThePageOnScreen) {
  const fs::path examples = BV_BINARY_DIR "/examples";
  testing::runTool({BV_SOURCE_DIR "/scripts/make-example-project.sh", examples.string()});
  const ProjectBundle bundle{examples / "example.brevn"};
  const Manifest manifest = Manifest::load(bundle.url);
  EditDocument edit = EditDocument::decode(readFile(bundle.url / ProjectBundle::editFile));
  const auto plain = std::make_shared<const BuiltComposition>(buildComposition(bundle, manifest, edit));
  edit.captions = CaptionStyle{};
  const auto captioned = std::make_shared<const BuiltComposition>(buildComposition(bundle, manifest, edit));
  const auto& pages = captioned->plan().captions;
  ASSERT_GE(pages.size(), 3u);

  // The first page after a gap, at its middle and one frame before it starts.
  std::size_t i = 1;
  while (i < pages.size() && pages[i].startMs - pages[i - 1].endMs < 2 * kFrameMs) ++i;
  ASSERT_LT(i, pages.size());
  const auto middle = static_cast<std::int64_t>(std::floor((pages[i].startMs + pages[i].endMs) / 2 / kFrameMs));
  const auto before = static_cast<std::int64_t>(std::floor(pages[i].startMs / kFrameMs)) - 1;

  const QImage with = shownAt(captioned, middle), without = shownAt(plain, middle);
  ASSERT_FALSE(with.isNull());
  ASSERT_FALSE(without.isNull());
  testing::saveScreenshot(with, "player-caption");
  const QRect box = differences(with, without);
  ASSERT_FALSE(box.isEmpty()) << "no caption in the player";
  const fs::path picture = dir.path() / "letters.png";
  ASSERT_TRUE(letters(with, without, box.adjusted(-8, -8, 8, 8).intersected(with.rect()))
                  .save(QString::fromStdString(picture.string())));
  EXPECT_EQ(spaceless(testing::joined(testing::readWords(picture, "eng", 7))), spaceless(pages[i].text()));

  EXPECT_TRUE(differences(shownAt(captioned, before), shownAt(plain, before)).isEmpty()) << "a caption before its page";
}

}  // namespace
}  // namespace brevanto
