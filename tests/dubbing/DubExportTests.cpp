// The multi-language MP4 as ffprobe reads it: the original's picture copied packet
// for packet, one sound track per language with its three-letter code, its
// extended language tag and title, only the first one the default; and the
// failures, which leave an earlier file as it was.
#include <gtest/gtest.h>

#include <fstream>

#include "dubbing/DubExport.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Reads four bytes, highest first, as MP4 stores its numbers. Each goes through uint8_t because a
// plain char may be signed, and a byte such as 0xFF would otherwise spread ones over the higher
// bytes. The caller makes sure that at + 3 is inside the string.
std::uint32_t be32(const std::string& b, std::size_t at) {
  return std::uint32_t(std::uint8_t(b[at])) << 24 | std::uint32_t(std::uint8_t(b[at + 1])) << 16 |
         std::uint32_t(std::uint8_t(b[at + 2])) << 8 | std::uint32_t(std::uint8_t(b[at + 3]));
}

// Both lists grow together, one entry per track, so the same position in each means the same
// track.
struct TrackIndex {
  std::vector<std::string> tags;  // each track's extended language tag ("elng"), "" for none
  std::vector<int> groups;        // each track's alternate group, 0 for none
};

// What the file's index holds of each track, in track order.
TrackIndex trackIndex(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  TrackIndex index;
  // A lambda can't call itself by name, so it is handed itself as self. Each call walks the boxes
  // lying side by side between from and to.
  const auto walk = [&](auto& self, std::size_t from, std::size_t to) -> void {
    for (std::size_t at = from; at + 8 <= to;) {
      const std::size_t size = be32(bytes, at);
      // A size below 8 can't cover the box's own header, and a size of 0 would keep the loop in
      // place for good. A box reaching past its parent ends the walk of this level too.
      if (size < 8 || at + size > to) return;
      const std::string type = bytes.substr(at + 4, 4);
      // The entry is added before the walk goes into the track, so the boxes found inside fill in
      // the last entry.
      if (type == "trak") {
        index.tags.emplace_back();
        index.groups.push_back(0);
      }
      // The text starts after 8 bytes of header and 4 of version and flags, and ends at its zero
      // byte.
      if (type == "elng" && !index.tags.empty()) index.tags.back() = std::string(bytes.c_str() + at + 12);
      if (type == "tkhd" && !index.groups.empty()) {
        // In version 1 of this box two times and the duration take 8 bytes each instead of 4,
        // which moves the group 3 * 4 = 12 bytes on, from 34 to 46.
        const std::size_t group = at + 8 + (bytes[at + 8] == 1 ? 46 : 34);
        index.groups.back() = std::uint8_t(bytes[group]) << 8 | std::uint8_t(bytes[group + 1]);
      }
      // Only the boxes on the way to the two wanted ones are entered. The rest are stepped over by
      // size, so media data is never read as boxes.
      if (type == "moov" || type == "trak" || type == "mdia") self(self, at + 8, at + size);
      at += size;
    }
  };
  walk(walk, 0, bytes.size());
  return index;
}
std::vector<std::string> extendedTags(const fs::path& file) { return trackIndex(file).tags; }

class DubExportTest : public ::testing::Test {
 protected:
  // Three clips with the same test picture, 3 seconds at 30 frames, and a tone of a different
  // pitch in each: 440, 550 and 660 Hz. The pitch is what lets packet checksums tell one
  // language's sound from another's.
  void SetUp() override {
    testing::ffmpeg({"-f", "lavfi", "-i", "testsrc=s=160x90:r=30:d=3", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=48000:d=3", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a",
                     "aac", "-shortest", original.string()});
    for (const auto& [file, hz] : {std::pair{hindi, "550"}, std::pair{tamil, "660"}})
      testing::ffmpeg({"-f", "lavfi", "-i", "testsrc=s=160x90:r=30:d=3", "-f", "lavfi", "-i",
                       std::string("sine=frequency=") + hz + ":sample_rate=48000:d=3", "-c:v", "libx264", "-pix_fmt",
                       "yuv420p", "-c:a", "aac", "-shortest", file.string()});
  }
  static nlohmann::json streams(const fs::path& file) { return testing::ffprobe(file, {"-show_streams"})["streams"]; }
  static nlohmann::json videoPackets(const fs::path& file) {
    // Sizes, times and flags only; packetData compares the bytes themselves.
    return testing::ffprobe(file, {"-select_streams", "v:0", "-show_entries", "packet=size,pts,dts,flags"})["packets"];
  }
  // The checksums of a stream's packets, as the file holds them.
  static nlohmann::json packetData(const fs::path& file, const std::string& stream) {
    return testing::ffprobe(
        file, {"-select_streams", stream, "-show_data_hash", "MD5", "-show_entries", "packet=data_hash"})["packets"];
  }
  // Has to stay above the paths: members are initialised in the order they are declared, and the
  // paths are built from this folder.
  testing::ScratchFolder scratch;
  fs::path original = scratch.path() / "Talk.mp4", hindi = scratch.path() / "Talk · Hindi.mp4",
           tamil = scratch.path() / "Talk · Tamil.mp4", out = scratch.path() / "Talk · English + Hindi + Tamil.mp4";
};

TEST_F(DubExportTest, ThePictureIsCopiedAndEachLanguageIsATaggedTitledSoundTrack) {
  // The temporary stream closes at the end of this statement, so the file is complete on disk
  // before mux has to replace it.
  std::ofstream(out) << "an earlier file";
  // One code is written with a hyphen and one with an underscore; the tags expected further down
  // are the bare "en" and "ta".
  DubExport::mux(original, {original, "en-US", "English"}, {{hindi, "hi", "Hindi dub"}, {tamil, "ta_IN", "Tamil dub"}},
                 out);
  const auto s = streams(out);
  // One picture and three sound tracks. This is an ASSERT because the lines below index into the
  // list.
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0]["codec_type"], "video");
  struct Track {
    std::string language, title;
    int isDefault;
  };
  const std::vector<Track> expected = {{"eng", "English", 1}, {"hin", "Hindi dub", 0}, {"tam", "Tamil dub", 0}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].title);
    // Stream 0 is the picture, so the sound tracks start at 1.
    const auto& track = s[i + 1];
    EXPECT_EQ(track["codec_type"], "audio");
    EXPECT_EQ(track["codec_name"], "aac") << "copied, not encoded again";
    EXPECT_EQ(track["tags"].value("language", ""), expected[i].language);
    EXPECT_EQ(track["tags"].value("handler_name", ""), expected[i].title);
    EXPECT_EQ(track["disposition"]["default"], expected[i].isDefault);
  }
  EXPECT_EQ(extendedTags(out), (std::vector<std::string>{"", "en", "hi", "ta"}));
  const auto groups = trackIndex(out).groups;
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0], 0) << "the picture is in no group";
  // The group's number is left open; it only has to differ from 0, which means no group.
  EXPECT_NE(groups[1], 0);
  EXPECT_TRUE(groups[1] == groups[2] && groups[2] == groups[3]) << "the sound tracks form one alternate group";
  const auto copied = videoPackets(out), originals = videoPackets(original);
  // 3 seconds at 30 frames give 90 packets. The count also keeps the next comparison from passing
  // on two empty lists.
  EXPECT_EQ(copied.size(), 90u);
  EXPECT_TRUE(copied == originals) << "the same picture packets as the original export";
  EXPECT_TRUE(packetData(out, "v:0") == packetData(original, "v:0")) << "the picture's bytes where the index says";
  EXPECT_TRUE(packetData(out, "a:0") == packetData(original, "a:0"));
  EXPECT_TRUE(packetData(out, "a:2") == packetData(tamil, "a:0")) << "the last track's sound where the index says";
  EXPECT_TRUE(testing::indexFirst(out)) << "written for playing while it downloads";
  // Catches a working file with a dotted name left beside the result.
  for (const auto& e : fs::directory_iterator(scratch.path()))
    EXPECT_NE(e.path().filename().string().front(), '.') << "no hidden file left: " << e.path();
}

TEST_F(DubExportTest, OneSourceGivesOneDefaultTrack) {
  DubExport::mux(original, {original, "od", "Odia"}, {}, out);
  const auto s = streams(out);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[1]["tags"].value("language", ""), "ori") << "od is read as or";
  EXPECT_EQ(extendedTags(out), (std::vector<std::string>{"", "or"}));
  EXPECT_EQ(trackIndex(out).groups, (std::vector<int>{0, 0})) << "a lone sound track forms no alternate group";
  // A code the locale data has no three-letter code for keeps its own tag.
  DubExport::mux(original, {original, "qq-XX", "Other"}, {}, out);
  // A missing language tag and a written "und" both pass, since "und" is also the fallback value.
  EXPECT_EQ(streams(out)[1]["tags"].value("language", "und"), "und");
  EXPECT_EQ(extendedTags(out), (std::vector<std::string>{"", "qq"}));
  // Judges the "od" file, whose streams were read before the second mux.
  EXPECT_EQ(s[1]["disposition"]["default"], 1);
}

TEST_F(DubExportTest, ThreeLetterCodes) {
  EXPECT_EQ(DubExport::threeLetterCode("pt"), std::optional<std::string>("por"));
  EXPECT_EQ(DubExport::threeLetterCode("or"), std::optional<std::string>("ori"));
  EXPECT_EQ(DubExport::threeLetterCode("hi"), std::optional<std::string>("hin"));
  // No value here is what lies behind the "und" expected for "qq-XX" in the test above.
  EXPECT_EQ(DubExport::threeLetterCode("qq"), std::nullopt);
}

TEST_F(DubExportTest, FailuresNameTheirCauseAndLeaveTheEarlierFile) {
  const fs::path silent = testing::makeSilentVideo(scratch.path() / "silent.mp4");
  const fs::path sound = testing::makeTone(scratch.path() / "sound.m4a", 2, 48000, 1, "aac");
  const fs::path wave = testing::makeTone(scratch.path() / "raw.wav", 2, 48000, 1);
  // A picture the MP4 container doesn't take.
  const fs::path raw = scratch.path() / "raw.avi";
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc=s=32x32:r=10:d=1", "-f", "lavfi", "-i",
                   "sine=frequency=440:sample_rate=48000:d=1", "-c:v", "rawvideo", "-c:a", "aac", raw.string()});
  struct Case {
    std::string name;
    fs::path video;
    std::vector<DubExport::AudioSource> others;
    // The whole message, compared for equality, so a change of wording in DubExport has to be made
    // here too.
    std::string error;
  };
  // Sound tracks are counted from 1 with the original's first: original 1, Hindi 2, the wave file
  // 3. That case therefore fails only after two tracks that are fine.
  const std::vector<Case> cases = {
      {"no picture", sound, {}, "The original export has no picture."},
      {"a source without sound", original, {{silent, "hi", "Hindi dub"}}, "silent.mp4 has no sound to add."},
      {"a picture the container refuses", raw, {}, "Couldn't write the multi-language video: video track"},
      {"the third sound track refused",
       original,
       {{hindi, "hi", "Hindi dub"}, {wave, "ta", "Tamil dub"}},
       "Couldn't write the multi-language video: audio track 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, so a case that damages the file can't make the next one fail.
    std::ofstream(out) << "an earlier file";
    try {
      // The case's video is also the first sound source. The sound-only file and the AVI both
      // carry AAC sound, which leaves the picture as the only cause of failure.
      DubExport::mux(c.video, {c.video, "en", "English"}, c.others, out);
      // Records the failure and goes on, so the file's content is still checked below.
      ADD_FAILURE() << "no failure";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    std::ifstream in(out);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "an earlier file");
  }
}

}  // namespace
}  // namespace brevanto
