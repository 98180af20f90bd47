// Captions on real frames, drawn as the player, render-frame and the export draw
// them: every built-in look (and the aliases) on the example project, read back by
// tesseract at the middle of every page and absent before and after it; a camera
// bubble that lifts the caption; a full-frame camera whose face the caption keeps
// clear of. Each frame is compared with the same frame drawn without captions, so
// only the caption's pixels are read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <QImage>
#include <QPainter>

#include "compositor/CompositionBuilder.h"
#include "compositor/CompositionReader.h"
#include "compositor/LayoutGeometry.h"
#include "compositor/ProjectFixtures.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/project/ProjectBundle.h"
#include "platform/faces/FaceDetector.h"
#include "support/Ocr.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

struct Project {
  ProjectBundle bundle;
  Manifest manifest;
  EditDocument edit;
};

Project exampleProject() {
  const fs::path folder = BV_BINARY_DIR "/examples";
  testing::runTool({BV_SOURCE_DIR "/scripts/make-example-project.sh", folder.string()});
  Project p;
  p.bundle = ProjectBundle{folder / "example.brevn"};
  p.manifest = Manifest::load(p.bundle.url);
  p.edit = EditDocument::decode(readFile(p.bundle.url / ProjectBundle::editFile));
  return p;
}

// The frames of a build at the times (ascending), at a size.
std::vector<QImage> readFrames(const BuiltComposition& built, const std::vector<double>& ms, int width, int height) {
  CompositionReader::Options options;
  options.size = RenderContext{width, height};
  CompositionReader reader(built, options);
  std::vector<MediaTime> times;
  for (double t : ms) times.push_back(MediaTime::fromMs(t));
  std::vector<QImage> frames(ms.size());
  reader.read(times, [&](std::size_t i, const RenderResult& r) {
    ASSERT_TRUE(r.frame) << (r.error ? r.error->what() : "no frame");
    const ComposedFrame& f = *r.frame;
    frames[i] = QImage(f.pixels(), f.width, f.height, static_cast<qsizetype>(f.bytesPerRow), QImage::Format_RGBA8888)
                    .convertToFormat(QImage::Format_RGB32);
  });
  return frames;
}

// Where a frame differs from the same frame without captions.
QRect differences(const QImage& with, const QImage& without) {
  QRect box;
  for (int y = 0; y < with.height(); ++y) {
    const auto* a = reinterpret_cast<const QRgb*>(with.constScanLine(y));
    const auto* b = reinterpret_cast<const QRgb*>(without.constScanLine(y));
    for (int x = 0; x < with.width(); ++x)
      if (std::abs(qRed(a[x]) - qRed(b[x])) + std::abs(qGreen(a[x]) - qGreen(b[x])) +
              std::abs(qBlue(a[x]) - qBlue(b[x])) >
          24)
        box |= QRect(x, y, 1, 1);
  }
  return box;
}

// How far a colour is from a darker copy of another (0 when it is one): boxes,
// shadows and outlines are black with some alpha, and only darken what lies
// behind them; a letter's fill does something else.
double beyondDarkening(QRgb with, QRgb without) {
  const double w[] = {double(qRed(with)), double(qGreen(with)), double(qBlue(with))};
  const double b[] = {double(qRed(without)), double(qGreen(without)), double(qBlue(without))};
  const double bb = b[0] * b[0] + b[1] * b[1] + b[2] * b[2];
  const double s = std::clamp(bb > 0 ? (w[0] * b[0] + w[1] * b[1] + w[2] * b[2]) / bb : 0.0, 0.0, 1.0);
  double r = 0;
  for (int c = 0; c < 3; ++c) r += (w[c] - s * b[c]) * (w[c] - s * b[c]);
  return std::sqrt(r);
}

int channelDistance(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// A colour of the look over a background pixel.
QRgb over(const RGBA& c, QRgb behind) {
  const auto mix = [&](double v, int b) { return int(std::lround(c.a * v * 255 + (1 - c.a) * b)); };
  return qRgb(mix(c.r, qRed(behind)), mix(c.g, qGreen(behind)), mix(c.b, qBlue(behind)));
}

// The caption as tesseract reads it best, four ways, each cut to where the frame
// differs from the one without captions and doubled in size: black where the pixel
// is more than a darkened background; black where it has one of the look's word
// colours (text, dimmed, or the accent a spoken word takes) laid over the
// background; black where it has the text or accent colour itself (a glow under
// the letters); black where the pixel went more than half way to white (dimmed
// white words over a white glow); and the frame within the caption's extent in
// grey, on a margin of the caption's own edge colour (dark letters on an opaque
// box). None when no pixel differs.
std::vector<QImage> captionReadings(const QImage& with, const QImage& without, const CaptionLook& look) {
  const QRect box = differences(with, without);
  if (box.isEmpty()) return {};
  const QRect cut = box.adjusted(-12, -12, 12, 12).intersected(with.rect());
  QImage filled(cut.size(), QImage::Format_Grayscale8), laid(cut.size(), QImage::Format_Grayscale8),
      solid(cut.size(), QImage::Format_Grayscale8), whitened(cut.size(), QImage::Format_Grayscale8);
  std::vector<RGBA> inks{look.textColor, look.dimColor};
  // A pill's spoken word is in the text colour on the accent, which is no ink.
  const bool pill = look.animation == CaptionLook::Animation::pill;
  if (!pill) inks.push_back(look.accentColor);
  for (int y = 0; y < cut.height(); ++y) {
    const auto* a = reinterpret_cast<const QRgb*>(with.constScanLine(y + cut.y())) + cut.x();
    const auto* b = reinterpret_cast<const QRgb*>(without.constScanLine(y + cut.y())) + cut.x();
    uchar* f = filled.scanLine(y);
    uchar* l = laid.scanLine(y);
    uchar* o = solid.scanLine(y);
    uchar* h = whitened.scanLine(y);
    for (int x = 0; x < cut.width(); ++x) {
      const bool changed = channelDistance(a[x], b[x]) > 24;
      f[x] = changed && beyondDarkening(a[x], b[x]) > 40 ? 0 : 255;
      int nearest = 1 << 20;
      for (const RGBA& ink : inks) nearest = std::min(nearest, channelDistance(a[x], over(ink, b[x])));
      const bool onPill = pill && channelDistance(a[x], over(look.accentColor, b[x])) < nearest;
      l[x] = changed && !onPill && nearest < 48 ? 0 : 255;
      const bool own =
          channelDistance(a[x], over({look.textColor.r, look.textColor.g, look.textColor.b, 1}, 0)) < 60 ||
          (!pill &&
           channelDistance(a[x], over({look.accentColor.r, look.accentColor.g, look.accentColor.b, 1}, 0)) < 60);
      o[x] = changed && own ? 0 : 255;
      const int room = 765 - (qRed(b[x]) + qGreen(b[x]) + qBlue(b[x]));
      const int gained = qRed(a[x]) + qGreen(a[x]) + qBlue(a[x]) - (qRed(b[x]) + qGreen(b[x]) + qBlue(b[x]));
      h[x] = changed && room >= 60 && 2 * gained > room ? 0 : 255;
    }
  }
  QImage grey(cut.size(), QImage::Format_Grayscale8);
  const QImage inside = with.copy(box).convertToFormat(QImage::Format_Grayscale8);
  grey.fill(inside.pixelColor(std::min(2, inside.width() - 1), inside.height() / 2));
  QPainter(&grey).drawImage(box.topLeft() - cut.topLeft(), inside);
  std::vector<QImage> out;
  for (const QImage& i : {filled, laid, solid, whitened, grey})
    out.push_back(i.scaled(i.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation));
  return out;
}

// A text's letters and digits with the case they have, split into words.
std::string lettersOf(const std::string& text) {
  std::string out;
  bool space = false;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c >= 0x80) {
      if (space && !out.empty()) out += ' ';
      space = false;
      out += static_cast<char>(c);
    } else if (std::isspace(c)) {
      space = true;
    }
  }
  return out;
}

std::string cased(const std::string& text, const CaptionLook& look) {
  const QString q = QString::fromStdString(text);
  return (look.uppercase ? q.toUpper() : look.lowercase ? q.toLower() : q).toStdString();
}

constexpr int kW = 960, kH = 540;
constexpr double kFrameMs = 1000.0 / 30;

class CaptionFramesTest : public ::testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() { testing::ensureOffscreenApplication(); }
  testing::ScratchFolder dir;
};

TEST_P(CaptionFramesTest, EveryPageReadsAsItsWordsAndNothingShowsOutsideIt) {
  const std::string preset = GetParam();
  Project p = exampleProject();
  const EditDocument plain = p.edit;
  p.edit.captions = CaptionStyle{};
  p.edit.captions->preset = preset;
  const BuiltComposition built = buildComposition(p.bundle, p.manifest, p.edit);
  const BuiltComposition reference = buildComposition(p.bundle, p.manifest, plain);
  const auto& pages = built.plan().captions;
  const CaptionLook look = *built.plan().captionLook;
  ASSERT_GE(pages.size(), 6u);
  // The subtitle file's cues are these pages.
  const Transcript transcript = readJsonFile<Transcript>(p.bundle.url / ProjectBundle::transcriptFile);
  const auto cues = subtitlePages(transcript.words, p.edit.timeline.segments, p.edit.captions);
  ASSERT_EQ(cues.size(), pages.size());
  for (std::size_t i = 0; i < cues.size(); ++i) {
    EXPECT_EQ(cues[i].startMs, pages[i].startMs);
    EXPECT_EQ(cues[i].endMs, pages[i].endMs);
  }

  // The middle of every page, a frame before it and its end.
  struct Moment {
    double ms;
    std::optional<std::size_t> shows;  // the page that shows then, if any
    bool entering = false;             // the first frame of a page, which its entrance may hide
  };
  std::vector<Moment> moments;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    moments.push_back({(pages[i].startMs + pages[i].endMs) / 2, i});
    const double before = pages[i].startMs - kFrameMs;
    if (before >= 0)
      moments.push_back({before, i > 0 && pages[i - 1].endMs > before ? std::optional(i - 1) : std::nullopt});
    const bool next = i + 1 < pages.size() && pages[i + 1].startMs == pages[i].endMs;
    // Frame times are held in 1/600000 s: a hair past the end, so none falls before it.
    moments.push_back({pages[i].endMs + 0.01, next ? std::optional(i + 1) : std::nullopt, next});
  }
  std::sort(moments.begin(), moments.end(), [](const Moment& a, const Moment& b) { return a.ms < b.ms; });
  std::vector<double> times;
  for (const auto& m : moments) times.push_back(m.ms);
  const auto with = readFrames(built, times, kW, kH);
  const auto without = readFrames(reference, times, kW, kH);

  // Each shown moment read five ways (see captionReadings); one must give the words.
  constexpr std::size_t kWays = 5;
  std::vector<fs::path> crops;
  std::vector<std::string> expected;  // per moment read
  const fs::path folder = fs::path(BV_BINARY_DIR) / "caption-crops";
  fs::create_directories(folder);
  for (std::size_t k = 0; k < moments.size(); ++k) {
    SCOPED_TRACE(moments[k].ms);
    // The next page's first frame: shown as it is only without an entrance.
    if (moments[k].entering && look.entrance != CaptionLook::Entrance::none) continue;
    if (!moments[k].shows) {
      EXPECT_TRUE(differences(with[k], without[k]).isEmpty()) << "a caption shows at " << moments[k].ms;
      continue;
    }
    const CaptionPage& page = pages[*moments[k].shows];
    const auto readings = captionReadings(with[k], without[k], look);
    ASSERT_EQ(readings.size(), kWays) << "no caption at " << moments[k].ms;
    for (std::size_t w = 0; w < kWays; ++w) {
      crops.push_back(folder / fmt::format("{}-{}-{}.png", preset, k, w));
      ASSERT_TRUE(readings[w].save(QString::fromStdString(crops.back().string())));
    }
    // A typewriter page shows the words spoken so far.
    std::string text;
    for (const auto& word : page.words)
      if (look.animation != CaptionLook::Animation::reveal || word.startMs <= moments[k].ms)
        text += (text.empty() ? "" : " ") + word.text;
    expected.push_back(lettersOf(cased(text, look)));
    if (*moments[k].shows == 2 && moments[k].ms > page.startMs + 1)
      testing::saveScreenshot(with[k], "caption-frame-" + preset);
  }
  const auto words = testing::readWords(crops, "eng", 7);
  std::size_t exact = 0;
  for (std::size_t k = 0; k < expected.size(); ++k) {
    std::vector<std::string> got;
    for (std::size_t w = 0; w < kWays; ++w) got.push_back(lettersOf(testing::joined(words[k * kWays + w])));
    // Tesseract may run two short words together ("in a" as "ina").
    const auto letters = [](const std::string& t) {
      std::string out = testing::comparable(t);
      std::erase(out, ' ');
      return out;
    };
    const bool read =
        std::any_of(got.begin(), got.end(), [&](const std::string& g) { return letters(g) == letters(expected[k]); });
    EXPECT_TRUE(read) << crops[k * kWays] << " should read \"" << expected[k] << "\", read as \"" << got[0] << "\", \""
                      << got[1] << "\", \"" << got[2] << "\", \"" << got[3] << "\" and \"" << got[4] << "\"";
    exact += std::any_of(got.begin(), got.end(), [&](std::string g) {
      std::erase(g, ' ');
      std::string e = expected[k];
      std::erase(e, ' ');
      return g == e;
    });
  }
  // Case as the look says (tesseract may take a capital I for an l now and then).
  EXPECT_GE(exact + 1, expected.size()) << "pages read with their case";
}

INSTANTIATE_TEST_SUITE_P(EveryLook, CaptionFramesTest,
                         ::testing::Values("classic", "minimal", "film", "lowkey", "karaoke", "sync", "pill", "glow",
                                           "bold", "punch", "comic", "headline", "bubble", "marker", "neon", "reveal",
                                           "clean", "box"));

class CaptionPlacementTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureOffscreenApplication(); }
  testing::ScratchFolder dir;
};

TEST_F(CaptionPlacementTest, ABubbleLiftsTheCaptionUnlessItsPlaceIsSetByHand) {
  Project p = exampleProject();
  const EditDocument plain = p.edit;
  p.edit.captions = CaptionStyle{};
  const BuiltComposition lifted = buildComposition(p.bundle, p.manifest, p.edit);
  p.edit.captions->y = 0.84;
  const BuiltComposition byHand = buildComposition(p.bundle, p.manifest, p.edit);
  const BuiltComposition reference = buildComposition(p.bundle, p.manifest, plain);
  const auto& page = lifted.plan().captions.at(1);
  const double t = (page.startMs + page.endMs) / 2;
  const auto bubble = cameraRect(lifted.plan(), t);
  ASSERT_TRUE(bubble);
  const double H = lifted.plan().canvasSize.height, k = kH / H;
  // The bubble's top edge, in rows of the frame from the top.
  const double bubbleTop = (H - bubble->maxY()) * k;

  const auto without = readFrames(reference, {t}, kW, kH);
  const auto up = readFrames(lifted, {t}, kW, kH);
  const auto down = readFrames(byHand, {t}, kW, kH);
  const QRect a = differences(up[0], without[0]), b = differences(down[0], without[0]);
  testing::saveScreenshot(up[0], "caption-over-bubble");
  ASSERT_FALSE(a.isEmpty());
  ASSERT_FALSE(b.isEmpty());
  EXPECT_LT(a.bottom(), bubbleTop - 0.02 * kH) << "the caption sits above the bubble";
  EXPECT_GT(b.bottom(), bubbleTop) << "a caption placed by hand stays where it was put";
}

// A take whose camera is the astronaut photograph of python3-skimage, shown full
// frame on a square canvas, with captions at the top, where her face is.
fs::path astronautProject(const fs::path& dir, std::optional<double> y) {
  const fs::path project = dir / (y ? "by-hand.brevn" : "astronaut.brevn");
  fs::create_directories(project);
  const fs::path raw = dir / "astronaut.rgb";
  if (!fs::exists(raw))
    testing::runTool({"/usr/bin/python3", "-c",
                      "import sys\nfrom skimage import data\nopen(sys.argv[1], 'wb').write(data.astronaut().tobytes())",
                      raw.string()});
  testing::ffmpeg({"-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "512x512", "-framerate", "30", "-stream_loop", "-1",
                   "-i", raw.string(), "-frames:v", "60", "-vf", "scale=720:720", "-c:v", "png",
                   (project / "camera.mov").string()});
  testing::makeMovie(project / "screen.mov", testing::solidSource("203040", 720, 720), 60);
  const Manifest m = testing::takeManifest(720, 720, {ProjectBundle::Track::screen, ProjectBundle::Track::camera}, 2);
  EditDocument d = testing::plainEdit(m, {testing::seg("s1", 0, 2000)});
  d.timeline.segments[0].layout = SegmentLayout::camera;
  d.captions = CaptionStyle{};
  d.captions->position = CaptionStyle::Position::top;
  d.captions->y = y;
  testing::writeProject(project, m, d);
  Transcript words;
  words.locale = "en-US";
  words.words = {Word{"Looking", 100, 500, 1.0, {}}, Word{"straight", 550, 900, 1.0, {}},
                 Word{"ahead", 950, 1400, 1.0, {}}};
  words.save(project);
  return project;
}

TEST_F(CaptionPlacementTest, AFullFrameCameraKeepsTheCaptionOffTheFace) {
  const fs::path project = astronautProject(dir.path(), std::nullopt);
  const ProjectBundle bundle{project};
  const Manifest m = Manifest::load(project);
  EditDocument d = EditDocument::decode(readFile(project / ProjectBundle::editFile));
  const EditDocument plain = [&] {
    EditDocument e = d;
    e.captions.reset();
    return e;
  }();
  const BuiltComposition captioned = buildComposition(bundle, m, d);
  d.captions->y = 0.16;  // the same place, set by hand
  const BuiltComposition byHand = buildComposition(bundle, m, d);
  const BuiltComposition reference = buildComposition(bundle, m, plain);
  const double t = 700;

  // The face as the finder sees it in the camera picture, which fills the canvas.
  const auto without = readFrames(reference, {t}, 720, 720);
  const auto faces = HaarFaceDetector::shared()->faces(without[0]);
  ASSERT_FALSE(faces.empty()) << "no face in the photograph";
  const auto& box = std::max_element(faces.begin(), faces.end(), [](const DetectedFace& a, const DetectedFace& b) {
                      return a.box.width() * a.box.height() < b.box.width() * b.box.height();
                    })->box;
  const QRect face(int(box.x() * 720), int((1 - box.y() - box.height()) * 720), int(box.width() * 720),
                   int(box.height() * 720));

  const auto clear = readFrames(captioned, {t}, 720, 720);
  const auto placed = readFrames(byHand, {t}, 720, 720);
  const QRect moved = differences(clear[0], without[0]), kept = differences(placed[0], without[0]);
  testing::saveScreenshot(clear[0], "caption-clear-of-face");
  testing::saveScreenshot(placed[0], "caption-over-face-by-hand");
  ASSERT_FALSE(moved.isEmpty());
  ASSERT_FALSE(kept.isEmpty());
  EXPECT_TRUE(kept.intersects(face)) << "the top of the frame is where the face is";
  EXPECT_FALSE(moved.intersects(face)) << "the caption keeps off the face";
}

}  // namespace
}  // namespace brevanto
