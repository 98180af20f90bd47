// The written timelines read by programs that know only the formats: a stylesheet
// written apart from the writers (run by xsltproc) turns each file's main clips into
// an ffmpeg concat list, and ffmpeg renders it; every media path the files name
// opens in ffprobe.
#include <gtest/gtest.h>

#include <regex>

#include <fmt/format.h>

#include "compositor/ProjectFixtures.h"
#include "export/Fcpxml.h"
#include "export/PremiereXml.h"
#include "foundation/Files.h"
#include "support/Processes.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using T = ProjectBundle::Track;
using testing::seg;

std::string decoded(const std::string& url) {
  std::string out;
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (url[i] == '%' && i + 2 < url.size()) {
      out += char(std::stoi(url.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += url[i];
    }
  }
  return out;
}

std::string unescaped(std::string s) {
  for (const auto& [from, to] : {std::pair{"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
    for (auto p = s.find(from); p != std::string::npos; p = s.find(from, p + 1)) s.replace(p, std::strlen(from), to);
  }
  return s;
}

// One frame of a movie at a time, as RGB bytes.
std::string frameAt(const fs::path& movie, double seconds, const fs::path& out) {
  testing::ffmpeg({"-ss", fmt::format("{:.4f}", seconds), "-i", movie.string(), "-frames:v", "1", "-pix_fmt", "rgb24",
                   "-f", "rawvideo", out.string()});
  return readFile(out);
}

class TimelineRender : public testing::ScratchTest {};

TEST_F(TimelineRender, MainClipsRenderTheEditFromTheRecording) {
  const fs::path bundle = dir / "a b&c" / "take.brevn";
  fs::create_directories(bundle);
  // An intra-coded screen recording whose every frame differs.
  testing::makeMovie(bundle / "screen.mov", "testsrc2=s=160x90:r=30", 300);
  testing::makeSound(bundle / "mic.mov", 10);
  const Manifest manifest = testing::takeManifest(160, 90, {T::screen, T::microphone}, 10);
  const EditDocument edit =
      testing::plainEdit(manifest, {seg("s1", 1000, 3000), seg("s2", 4000, 5000), seg("s3", 7000, 9500)});
  const double editSeconds = 5.5;

  struct Form {
    const char* name;
    std::string text;
    const char* stylesheet;
    std::regex url;
  } forms[] = {
      {"fcpxml", FCPXML::document(edit, manifest, bundle, "take").text, "fcpxml-concat.xsl",
       std::regex("src=\"file://([^\"]+)\"")},
      {"xmeml", PremiereXML::document(edit, manifest, bundle, "take").text, "xmeml-concat.xsl",
       std::regex("<pathurl>file://localhost([^<]+)</pathurl>")},
  };
  for (auto& form : forms) {
    SCOPED_TRACE(form.name);
    const fs::path timeline = dir / (std::string(form.name) + ".xml");
    writeFileAtomically(timeline, form.text);

    // Every media path names a file ffprobe opens.
    std::size_t paths = 0;
    for (auto it = std::sregex_iterator(form.text.begin(), form.text.end(), form.url); it != std::sregex_iterator();
         ++it, ++paths) {
      const fs::path media = decoded(unescaped((*it)[1]));
      const auto probe = testing::runCommand({"ffprobe", "-v", "error", media.string()});
      EXPECT_EQ(probe.status, 0) << media << probe.err;
    }
    EXPECT_EQ(paths, 2u);

    const auto list = testing::runCommand(
        {"xsltproc", (fs::path(BV_SOURCE_DIR) / "tests/export/stylesheets" / form.stylesheet).string(),
         timeline.string()});
    ASSERT_EQ(list.status, 0) << list.err;
    writeFileAtomically(dir / "list.ffconcat", list.out);
    const fs::path rendered = dir / (std::string(form.name) + ".mov");
    testing::ffmpeg({"-f", "concat", "-safe", "0", "-i", (dir / "list.ffconcat").string(), "-c:v", "png", "-an",
                     rendered.string()});

    const auto probe = testing::ffprobe(rendered, {"-count_frames", "-show_streams"});
    const int frames = std::stoi(std::string(probe["streams"][0]["nb_read_frames"]));
    EXPECT_NEAR(frames, editSeconds * 30, 1) << list.out;

    // Edit time -> source time, in the middle of frames.
    for (const auto& [editAt, sourceAt] : {std::pair{0.5167, 1.5167}, {2.5167, 4.5167}, {4.0167, 8.0167}}) {
      SCOPED_TRACE(editAt);
      const std::string got = frameAt(rendered, editAt, dir / "got.rgb");
      const std::string want = frameAt(bundle / "screen.mov", sourceAt, dir / "want.rgb");
      ASSERT_EQ(got.size(), want.size());
      double difference = 0;
      for (std::size_t i = 0; i < got.size(); ++i)
        difference += std::abs(int(std::uint8_t(got[i])) - int(std::uint8_t(want[i])));
      EXPECT_LT(difference / double(got.size()), 1.0);
    }
  }
}

}  // namespace
}  // namespace brevanto
