// The looks at a downloaded GIF's middle frame before it goes in unattended, on
// fixture clips: a face taller than 0.12 of the picture counts as a real person
// (no drawing classifier runs here), and a caption of a word of three letters or
// more that none of the phrases holds is unrelated.
#include <gtest/gtest.h>

#include <QFont>
#include <QPainter>

#include "capture/checks/ChecksTestSupport.h"
#include "foundation/Files.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"
#include "support/TaskTesting.h"
#include "support/qt/ViewTesting.h"
#include "tools/ReactionGifs.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// A two-second clip of one picture, as KLIPY's MP4 renditions of a GIF come.
fs::path clipOf(const QImage& picture, const fs::path& folder, const std::string& name) {
  const fs::path still = folder / (name + ".png");
  EXPECT_TRUE(picture.save(QString::fromStdString(still.string())));
  const fs::path clip = folder / (name + ".mp4");
  testing::ffmpeg({"-loop", "1", "-i", still.string(), "-t", "2", "-r", "10", "-c:v", "libx264", "-preset", "ultrafast",
                   "-pix_fmt", "yuv420p", clip.string()});
  return clip;
}

QImage caption(const QString& words) {
  QImage image(480, 360, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  QFont font("DejaVu Sans");
  font.setPixelSize(56);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::black);
  p.drawText(image.rect(), Qt::AlignCenter, words);
  return image;
}

TEST(ReactionFrameChecks, RealFacesAndUnrelatedCaptionsAreSeenOnTheMiddleFrame) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder scratch;
  const Klipy::FrameChecks checks = standardFrameChecks({});
  const auto person = [&](const fs::path& clip) {
    const auto seen = testing::runTask(checks.showsRealPerson(clip));
    EXPECT_TRUE(std::holds_alternative<bool>(seen));
    return std::get<bool>(seen);
  };
  const std::vector<std::string> phrases{"facepalm", "smh", "disappointed facepalm"};
  const auto unrelated = [&](const fs::path& clip) {
    const auto seen = testing::runTask(checks.hasUnrelatedCaption(clip, phrases));
    EXPECT_TRUE(std::holds_alternative<bool>(seen));
    return std::get<bool>(seen);
  };
  const fs::path big = clipOf(testing::drawnFace(640, 480, QRectF(220, 110, 200, 260)), scratch.path(), "big-face");
  const fs::path small = clipOf(testing::drawnFace(640, 480, QRectF(300, 210, 30, 40)), scratch.path(), "small-face");
  EXPECT_TRUE(person(big)) << "a face over half the picture's height";
  EXPECT_FALSE(person(small)) << "a face under 0.12 of it";

  struct Case {
    QString words;
    bool unrelated;
  };
  const Case cases[] = {
      {"BANANA", true},
      {"DISAPPOINTED", false},  // a word of the third phrase
      {"OK", false},            // no word of three letters: no caption
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.toStdString());
    EXPECT_EQ(unrelated(clipOf(caption(c.words), scratch.path(), "caption-" + c.words.toStdString())), c.unrelated);
  }
  // A file no frame comes from passes both looks.
  writeFileAtomically(scratch.path() / "broken.mp4", "not a movie");
  EXPECT_FALSE(person(scratch.path() / "broken.mp4"));
  EXPECT_FALSE(unrelated(scratch.path() / "broken.mp4"));
}

}  // namespace
}  // namespace brevanto
