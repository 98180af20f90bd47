// Upscaled copies of clips made with the ffmpeg command line, checked with ffprobe.
#include <gtest/gtest.h>

#include <sstream>

#include "foundation/Files.h"
#include "recorded/Upscaler.h"
#include "support/MediaFiles.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

class Upscale : public testing::ScratchTest {
 protected:
  // A test picture with a tone in AAC, `seconds` long; `extra` adds output options.
  fs::path clip(const std::string& name, const std::string& size, double seconds, std::vector<std::string> extra = {}) {
    const fs::path file = dir / name;
    std::vector<std::string> args = {
        "-f",       "lavfi",   "-i",      "testsrc2=s=" + size + ":r=30:d=" + std::to_string(seconds),
        "-f",       "lavfi",   "-i",      "sine=frequency=330:sample_rate=48000:d=" + std::to_string(seconds),
        "-c:v",     "libx264", "-preset", "ultrafast",
        "-pix_fmt", "yuv420p", "-c:a",    "aac"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(file.string());
    testing::ffmpeg(args);
    return file;
  }

  // The payload hashes of a file's sound packets, in order.
  std::vector<std::string> soundPacketHashes(const fs::path& file) {
    const fs::path list = dir / (file.filename().string() + ".md5");
    testing::ffmpeg({"-i", file.string(), "-map", "0:a", "-c", "copy", "-f", "framemd5", list.string()});
    std::vector<std::string> hashes;
    std::istringstream lines(readFile(list));
    for (std::string line; std::getline(lines, line);)
      if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(',') + 1));
    return hashes;
  }

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST(UpscaleFactor, TheSmallestAboveOne) {
  EXPECT_EQ(Upscaler::scaleFactor({1, 2, 4}), 2);
  EXPECT_EQ(Upscaler::scaleFactor({4, 3}), 3);
  EXPECT_EQ(Upscaler::scaleFactor({1}), 1);
  EXPECT_EQ(Upscaler::scaleFactor({}), 2);
  EXPECT_EQ(Upscaler::defaultDestination("/a/talk.mp4"), fs::path("/a/talk.2x.mov"));
}

TEST_F(Upscale, WritesHevcTwiceTheSizeWithTheSoundUnchanged) {
  const fs::path source = clip("small.mp4", "640x360", 1);
  std::vector<double> reported;
  const auto size = Upscaler::upscale(source, dir / "big.mov", {}, [&](double p) { reported.push_back(p); });
  EXPECT_EQ(size, (Upscaler::Size{1280, 720}));
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.back(), 1);
  const auto probe = testing::ffprobe(dir / "big.mov", {"-show_streams", "-show_format"});
  EXPECT_NE(probe["format"]["format_name"].get<std::string>().find("mov"), std::string::npos);
  ASSERT_EQ(probe["streams"].size(), 2u);
  const auto& video = probe["streams"][0];
  EXPECT_EQ(video["codec_name"], "hevc");
  EXPECT_EQ(video["codec_tag_string"], "hvc1");
  EXPECT_EQ(video["width"], 1280);
  EXPECT_EQ(video["height"], 720);
  EXPECT_EQ(probe["streams"][1]["codec_name"], "aac");
  const auto before = soundPacketHashes(source);
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(soundPacketHashes(dir / "big.mov"), before);
}

TEST_F(Upscale, KeepsARotatedClipsRotation) {
  const fs::path plain = clip("plain.mov", "480x270", 0.5);
  const fs::path source = dir / "phone.mov";
  testing::ffmpeg({"-i", plain.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", source.string()});
  auto rotation = [](const nlohmann::json& probe) {
    for (const auto& sd : probe["streams"][0].value("side_data_list", nlohmann::json::array()))
      if (sd.contains("rotation")) return sd["rotation"].get<int>();
    return 0;
  };
  const int turned = rotation(testing::ffprobe(source, {"-show_streams", "-select_streams", "v"}));
  ASSERT_NE(turned, 0) << "the fixture is rotated";
  EXPECT_EQ(Upscaler::upscale(source, dir / "phone.2x.mov"), (Upscaler::Size{960, 540})) << "the stored size";
  const auto probe = testing::ffprobe(dir / "phone.2x.mov", {"-show_streams", "-select_streams", "v"});
  EXPECT_EQ(rotation(probe), turned);
  EXPECT_EQ(probe["streams"][0]["width"], 960);
}

TEST_F(Upscale, RefusesWhatItCannotUpscaleAndLeavesTheDestination) {
  writeFileAtomically(dir / "out.mov", "old");
  struct Case {
    const char* name;
    fs::path source;
    UpscaleError::Kind kind;
    std::string message;
  };
  const Case cases[] = {
      {"sound only", testing::makeTone(dir / "tone.m4a", 1, 48000, 1, "aac"), UpscaleError::Kind::noVideo,
       "That file has no video."},
      {"full HD", clip("hd.mp4", "1920x1080", 0.2), UpscaleError::Kind::tooLarge,
       "1920\u00d71080 is already too large to upscale; it's for small clips like 480p archive shots."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Upscaler::upscale(c.source, dir / "out.mov");
      ADD_FAILURE() << "upscaled";
    } catch (const UpscaleError& e) {
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(readFile(dir / "out.mov"), "old");
  }
}

TEST_F(Upscale, AStopLeavesNoNewFileAndTheOldDestination) {
  const fs::path source = clip("small.mp4", "640x360", 2);
  writeFileAtomically(dir / "out.mov", "old");
  const auto before = entries();
  std::stop_source stop;
  EXPECT_THROW(
      {
        try {
          Upscaler::upscale(source, dir / "out.mov", stop.get_token(), [&](double) { stop.request_stop(); });
        } catch (const UpscaleError& e) {
          EXPECT_EQ(e.kind(), UpscaleError::Kind::cancelled);
          throw;
        }
      },
      UpscaleError);
  EXPECT_EQ(readFile(dir / "out.mov"), "old");
  EXPECT_EQ(entries(), before) << "no partial file is left";
}

}  // namespace
}  // namespace brevanto
