// Captions on the example project as the commands draw them: at the middle of every
// subtitle cue `brevanto render-frame` and the movie `brevanto export` writes both
// show the cue's words, read back by tesseract; just before a cue that follows a gap
// nothing shows.
#include <gtest/gtest.h>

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

TEST_F(CaptionsOnFrames, RenderFrameAndTheExportedMovieShowEveryCuesWords) {
  const fs::path examples = BV_BINARY_DIR "/examples";
  testing::runTool({BV_SOURCE_DIR "/scripts/make-example-project.sh", examples.string()});
  const fs::path plain = dir / "plain.brevn", captioned = dir / "captioned.brevn";
  fs::copy(examples / "example.brevn", plain, fs::copy_options::recursive);
  fs::copy(examples / "example.brevn", captioned, fs::copy_options::recursive);
  Json edit = parseJsonFile(captioned / "edit.json");
  edit["captions"] = Json{{"preset", "classic"}, {"size", 1}};
  writeFileAtomically(captioned / "edit.json", edit.dump());

  const auto srt = runProgram({"captions", captioned.string(), "--srt"});
  ASSERT_EQ(srt.status, 0) << srt.err;
  const auto cues = cuesOf(srt.out);
  ASSERT_GE(cues.size(), 6u) << srt.out;

  // The movie's letters are told from the movie of the same edit without captions, so
  // that the encoder's and the export's own drawing differ on both sides alike.
  const fs::path movie = dir / "captioned.mp4", plainMovie = dir / "plain.mp4";
  for (const auto& [project, out] : {std::pair{captioned, movie}, std::pair{plain, plainMovie}}) {
    const auto exported = runProgram({"export", project.string(), "--out", out.string()});
    ASSERT_EQ(exported.status, 0) << exported.err;
  }
  const auto pullFrame = [](const fs::path& from, double ms, const fs::path& to) {
    const auto pull = testing::runCommand({"ffmpeg", "-nostdin", "-v", "error", "-ss", fmt::format("{:.3f}", ms / 1000),
                                           "-i", from.string(), "-frames:v", "1", to.string()});
    EXPECT_EQ(pull.status, 0) << pull.err;
    return pull.status == 0;
  };

  std::vector<fs::path> pictures;
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < cues.size(); ++i) {
    SCOPED_TRACE(cues[i].text);
    const double mid = std::round((cues[i].startMs + cues[i].endMs) / 2);
    const std::string at = fmt::format("{}", mid);
    const fs::path with = dir / fmt::format("with-{}.png", i), without = dir / fmt::format("without-{}.png", i),
                   pulled = dir / fmt::format("movie-{}.png", i),
                   pulledPlain = dir / fmt::format("movie-plain-{}.png", i);
    ASSERT_EQ(runProgram({"render-frame", captioned.string(), "--at", at, "--out", with.string()}).status, 0);
    ASSERT_EQ(runProgram({"render-frame", plain.string(), "--at", at, "--out", without.string()}).status, 0);
    ASSERT_TRUE(pullFrame(movie, mid, pulled));
    ASSERT_TRUE(pullFrame(plainMovie, mid, pulledPlain));
    const QImage a = load(with), b = load(without), c = load(pulled), d = load(pulledPlain);
    const QRect box = differences(a, b).adjusted(-8, -8, 8, 8).intersected(a.rect());
    ASSERT_FALSE(box.isEmpty()) << "no caption at " << at;
    for (const auto& [picture, base, name] : {std::tuple{a, b, "frame"}, std::tuple{c, d, "movie"}}) {
      pictures.push_back(dir / fmt::format("{}-{}-letters.png", name, i));
      ASSERT_TRUE(letters(picture, base, box).save(QString::fromStdString(pictures.back().string())));
      expected.push_back(cues[i].text);
    }

    // Just before a cue that follows a gap: nothing.
    if (i > 0 && cues[i - 1].endMs < cues[i].startMs - 40) {
      const std::string before = fmt::format("{}", cues[i].startMs - 34);
      const fs::path early = dir / fmt::format("early-{}.png", i),
                     earlyPlain = dir / fmt::format("early-plain-{}.png", i);
      ASSERT_EQ(runProgram({"render-frame", captioned.string(), "--at", before, "--out", early.string()}).status, 0);
      ASSERT_EQ(runProgram({"render-frame", plain.string(), "--at", before, "--out", earlyPlain.string()}).status, 0);
      EXPECT_TRUE(differences(load(early), load(earlyPlain)).isEmpty()) << "a caption shows at " << before;
    }
  }
  const auto words = testing::readWords(pictures, "eng", 7);
  for (std::size_t k = 0; k < pictures.size(); ++k)
    EXPECT_EQ(spaceless(testing::joined(words[k])), spaceless(expected[k])) << pictures[k];
}

// A caller of the tools (`brevanto tool`, the agent server) gets the same captions in
// its export as `brevanto export` draws.
TEST_F(CaptionsOnFrames, AToolsExportDrawsTheCaptionsTheCommandDraws) {
  const fs::path examples = BV_BINARY_DIR "/examples";
  testing::runTool({BV_SOURCE_DIR "/scripts/make-example-project.sh", examples.string()});
  const fs::path captioned = dir / "captioned.brevn";
  fs::copy(examples / "example.brevn", captioned, fs::copy_options::recursive);
  Json edit = parseJsonFile(captioned / "edit.json");
  edit["captions"] = Json{{"preset", "classic"}, {"size", 1}};
  writeFileAtomically(captioned / "edit.json", edit.dump());
  const auto srt = runProgram({"captions", captioned.string(), "--srt"});
  ASSERT_EQ(srt.status, 0) << srt.err;
  const auto cues = cuesOf(srt.out);
  ASSERT_FALSE(cues.empty()) << srt.out;

  const fs::path byCommand = dir / "by-command.mp4", byTool = dir / "by-tool.mp4";
  const auto exported = runProgram({"export", captioned.string(), "--out", byCommand.string()});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const Json arguments{{"project", captioned.string()}, {"path", byTool.string()}};
  const auto tool = runProgram({"tool", "export_project", arguments.dump()});
  ASSERT_EQ(tool.status, 0) << tool.out << tool.err;

  const double mid = std::round((cues[0].startMs + cues[0].endMs) / 2);
  std::vector<QImage> frames;
  for (const auto& movie : {byCommand, byTool}) {
    const fs::path picture = dir / (movie.stem().string() + ".png");
    const auto pull =
        testing::runCommand({"ffmpeg", "-nostdin", "-v", "error", "-ss", fmt::format("{:.3f}", mid / 1000), "-i",
                             movie.string(), "-frames:v", "1", picture.string()});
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
