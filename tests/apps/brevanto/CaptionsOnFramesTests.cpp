// Captions on the example project as the commands draw them: at the middle of every
// subtitle cue `brevanto render-frame` and the movie `brevanto export` writes both
// show the cue's words, read back by tesseract; just before a cue that follows a gap
// nothing shows. The edits are shorter than the example's, so that the movies
// render seconds; the programs each check runs are independent and run side by side.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <tuple>

#include <fmt/format.h>

#include <QImage>

#include "RunProgram.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "support/Ocr.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using testing::spaceless;

using testing::runProgram;
using CaptionsOnFrames = testing::CommandTest;

struct Cue {
  double startMs = 0, endMs = 0;
  std::string text;
};

std::vector<Cue> cuesOf(const std::string& srt) {
  std::vector<Cue> cues;
  const std::regex time(R"((\d+):(\d+):(\d+),(\d+) --> (\d+):(\d+):(\d+),(\d+))");
  std::istringstream in(srt);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, time)) continue;
    const auto ms = [&](int i) {
      return ((std::stod(m[i]) * 60 + std::stod(m[i + 1])) * 60 + std::stod(m[i + 2])) * 1000 + std::stod(m[i + 3]);
    };
    Cue cue{ms(1), ms(5), {}};
    while (std::getline(in, line) && !line.empty()) cue.text += (cue.text.empty() ? "" : " ") + line;
    cues.push_back(cue);
  }
  return cues;
}

QImage load(const fs::path& file) {
  QImage image(QString::fromStdString(file.string()));
  EXPECT_FALSE(image.isNull()) << file;
  return image.convertToFormat(QImage::Format_RGB32);
}

int sum(QRgb c) { return qRed(c) + qGreen(c) + qBlue(c); }

// Where a frame differs from the same frame without captions.
QRect differences(const QImage& with, const QImage& without) {
  QRect box;
  for (int y = 0; y < with.height(); ++y)
    for (int x = 0; x < with.width(); ++x) {
      const QRgb a = with.pixel(x, y), b = without.pixel(x, y);
      if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 48)
        box |= QRect(x, y, 1, 1);
    }
  return box;
}

// The white letters alone, black on white: pixels that went more than half way from
// the frame without captions to white, within the caption's box.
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

// A copy of the example project in `folder` with the edit's segments cut as given
// (their source ends; the segments past the last given are dropped), with or
// without the classic captions.
fs::path exampleCopy(const fs::path& folder, const std::string& name, const std::vector<double>& segmentEndsMs,
                     bool captions) {
  const fs::path examples = BV_BINARY_DIR "/examples";
  testing::runTool({BV_SOURCE_DIR "/scripts/make-example-project.sh", examples.string()});
  const fs::path project = folder / name;
  fs::copy(examples / "example.brevn", project, fs::copy_options::recursive);
  Json edit = parseJsonFile(project / "edit.json");
  Json segments = Json::array();
  for (std::size_t i = 0; i < segmentEndsMs.size(); ++i) {
    segments.push_back(edit["timeline"]["segments"].at(i));
    segments.back()["sourceEndMs"] = segmentEndsMs[i];
  }
  edit["timeline"]["segments"] = segments;
  if (captions) edit["captions"] = Json{{"preset", "classic"}, {"size", 1}};
  writeFileAtomically(project / "edit.json", edit.dump());
  return project;
}

// The render-frame command of one frame.
std::vector<std::string> renderFrame(const fs::path& project, double ms, const fs::path& out) {
  return {BV_PROGRAM, "render-frame", project.string(), "--at", fmt::format("{}", ms), "--out", out.string()};
}

// The ffmpeg command that pulls the movie's frame at `ms` into a picture.
std::vector<std::string> pullFrame(const fs::path& movie, double ms, const fs::path& out) {
  return {"ffmpeg", "-nostdin",     "-v",        "error", "-ss",       fmt::format("{:.3f}", ms / 1000),
          "-i",     movie.string(), "-frames:v", "1",     out.string()};
}

// Render-frame loads a 1080p composition: four at a time keep the memory modest.
constexpr std::size_t kFramesAtOnce = 4;

TEST_F(CaptionsOnFrames, RenderFrameAndTheExportedMovieShowEveryCuesWords) {
  // The example's edit without its last segment, the second (at 1.5 times) cut to
  // its first 4 s of the take: 10.7 s of video whose five cues hold one after a gap,
  // one that runs across the cut and one sped up.
  const std::vector<double> ends{8000, 14000};
  const fs::path plain = exampleCopy(dir, "plain.brevn", ends, false);
  const fs::path captioned = exampleCopy(dir, "captioned.brevn", ends, true);

  const auto srt = runProgram({"captions", captioned.string(), "--srt"});
  ASSERT_EQ(srt.status, 0) << srt.err;
  const auto cues = cuesOf(srt.out);
  ASSERT_GE(cues.size(), 5u) << srt.out;

  // The movie's letters are told from the movie of the same edit without captions, so
  // that the encoder's and the export's own drawing differ on both sides alike. The
  // two exports run while the frames are drawn.
  const fs::path movie = dir / "captioned.mp4", plainMovie = dir / "plain.mp4";
  testing::StartedProgram exportCaptioned({BV_PROGRAM, "export", captioned.string(), "--out", movie.string()});
  testing::StartedProgram exportPlain({BV_PROGRAM, "export", plain.string(), "--out", plainMovie.string()});

  // At the middle of every cue, with and without captions; just before a cue that
  // follows a gap, the same.
  std::vector<std::vector<std::string>> frames;
  std::vector<std::size_t> gapCues;
  for (std::size_t i = 0; i < cues.size(); ++i) {
    const double mid = std::round((cues[i].startMs + cues[i].endMs) / 2);
    frames.push_back(renderFrame(captioned, mid, dir / fmt::format("with-{}.png", i)));
    frames.push_back(renderFrame(plain, mid, dir / fmt::format("without-{}.png", i)));
    if (i > 0 && cues[i - 1].endMs < cues[i].startMs - 40) {
      gapCues.push_back(i);
      frames.push_back(renderFrame(captioned, cues[i].startMs - 34, dir / fmt::format("early-{}.png", i)));
      frames.push_back(renderFrame(plain, cues[i].startMs - 34, dir / fmt::format("early-plain-{}.png", i)));
    }
  }
  ASSERT_FALSE(gapCues.empty()) << srt.out;
  const auto drawn = testing::runSideBySide(frames, kFramesAtOnce);
  for (std::size_t k = 0; k < frames.size(); ++k)
    ASSERT_EQ(drawn[k].status, 0) << frames[k][2] << " at " << frames[k][4] << drawn[k].err;
  for (auto* exporting : {&exportCaptioned, &exportPlain}) {
    const auto exported = exporting->wait(std::chrono::minutes(10));
    ASSERT_EQ(exported.status, 0) << exported.err;
  }

  std::vector<std::vector<std::string>> pulls;
  for (std::size_t i = 0; i < cues.size(); ++i) {
    const double mid = std::round((cues[i].startMs + cues[i].endMs) / 2);
    pulls.push_back(pullFrame(movie, mid, dir / fmt::format("movie-{}.png", i)));
    pulls.push_back(pullFrame(plainMovie, mid, dir / fmt::format("movie-plain-{}.png", i)));
  }
  const auto pulled = testing::runSideBySide(pulls);
  for (std::size_t k = 0; k < pulls.size(); ++k) ASSERT_EQ(pulled[k].status, 0) << pulls[k].back() << pulled[k].err;

  std::vector<fs::path> pictures;
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < cues.size(); ++i) {
    SCOPED_TRACE(cues[i].text);
    const QImage a = load(dir / fmt::format("with-{}.png", i)), b = load(dir / fmt::format("without-{}.png", i)),
                 c = load(dir / fmt::format("movie-{}.png", i)), d = load(dir / fmt::format("movie-plain-{}.png", i));
    const QRect box = differences(a, b).adjusted(-8, -8, 8, 8).intersected(a.rect());
    ASSERT_FALSE(box.isEmpty()) << "no caption at " << std::round((cues[i].startMs + cues[i].endMs) / 2);
    for (const auto& [picture, base, name] : {std::tuple{a, b, "frame"}, std::tuple{c, d, "movie"}}) {
      pictures.push_back(dir / fmt::format("{}-{}-letters.png", name, i));
      ASSERT_TRUE(letters(picture, base, box).save(QString::fromStdString(pictures.back().string())));
      expected.push_back(cues[i].text);
    }
  }
  // Just before a cue that follows a gap: nothing.
  for (const std::size_t i : gapCues)
    EXPECT_TRUE(
        differences(load(dir / fmt::format("early-{}.png", i)), load(dir / fmt::format("early-plain-{}.png", i)))
            .isEmpty())
        << "a caption shows at " << cues[i].startMs - 34;
  const auto words = testing::readWords(pictures, "eng", 7);
  for (std::size_t k = 0; k < pictures.size(); ++k)
    EXPECT_EQ(spaceless(testing::joined(words[k])), spaceless(expected[k])) << pictures[k];
}

// A caller of the tools (`brevanto tool`, the agent server) gets the same captions in
// its export as `brevanto export` draws.
TEST_F(CaptionsOnFrames, AToolsExportDrawsTheCaptionsTheCommandDraws) {
  // The example's first 3 s: its first cue.
  const fs::path captioned = exampleCopy(dir, "captioned.brevn", {3000}, true);
  const auto srt = runProgram({"captions", captioned.string(), "--srt"});
  ASSERT_EQ(srt.status, 0) << srt.err;
  const auto cues = cuesOf(srt.out);
  ASSERT_FALSE(cues.empty()) << srt.out;

  const fs::path byCommand = dir / "by-command.mp4", byTool = dir / "by-tool.mp4";
  const Json arguments{{"project", captioned.string()}, {"path", byTool.string()}};
  const auto exports = testing::runSideBySide({{BV_PROGRAM, "export", captioned.string(), "--out", byCommand.string()},
                                               {BV_PROGRAM, "tool", "export_project", arguments.dump()}});
  ASSERT_EQ(exports[0].status, 0) << exports[0].err;
  ASSERT_EQ(exports[1].status, 0) << exports[1].out << exports[1].err;

  const double mid = std::round((cues[0].startMs + cues[0].endMs) / 2);
  std::vector<QImage> frames;
  for (const auto& movie : {byCommand, byTool}) {
    const fs::path picture = dir / (movie.stem().string() + ".png");
    const auto pull = testing::runCommand(pullFrame(movie, mid, picture));
    ASSERT_EQ(pull.status, 0) << pull.err;
    frames.push_back(load(picture));
  }
  ASSERT_EQ(frames[0].size(), frames[1].size());
  EXPECT_TRUE(differences(frames[1], frames[0]).isEmpty())
      << "the tool's frame differs at " << mid << " ms in " << differences(frames[1], frames[0]).width() << "x"
      << differences(frames[1], frames[0]).height() << " pixels";
}

}  // namespace
}  // namespace brevanto
