// import_video: each file its own project in the library folder, in the order
// given, failures reported per file, sound queued for transcription, the library
// refreshed once.
#include <gtest/gtest.h>

#include "ToolsFixture.h"
#include "support/MediaFiles.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Clips are generated by ffmpeg for each test and imported through the registry's dispatch. The
// host records what was queued for transcription and how often the library was refreshed, and the
// tests compare that with the tool's answer.
class ImportVideoTool : public testing::ToolsTest {
 protected:
  fs::path clip(const std::string& name, double seconds, bool sound) {
    const fs::path file = dir / "in" / name;
    fs::create_directories(file.parent_path());
    const std::string d = std::to_string(seconds);
    std::vector<std::string> args{"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=" + d};
    // The second input has to be added before the output options below, because ffmpeg applies
    // options to the file named after them. A silent clip has no audio stream at all, as opposed
    // to a quiet one.
    if (sound) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=f=300:d=" + d, "-c:a", "aac"});
    // -t ends the output at the length asked for, for picture and tone alike.
    args.insert(args.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-t", d, file.string()});
    testing::ffmpeg(args);
    return file;
  }
};

TEST_F(ImportVideoTool, EachFileBecomesAProjectAndFailuresAreReportedInTheirPlace) {
  const fs::path talk = clip("talk.mp4", 1.25, true);
  const fs::path quiet = clip("quiet.mov", 1.04, false);
  const ToolResult result =
      call("import_video", {{"files", {talk.string(), (dir / "in" / "gone.mp4").string(), 7, quiet.string()}}});
  ASSERT_TRUE(result.ok) << result.text;
  const Json answer = *result.structured;
  const fs::path library = dir / "Videos" / "Brevanto";
  // Seconds are given to one decimal, so the clips of 1.25 s and 1.04 s are expected as 1.3 and
  // 1.0. A row holds either a project or an error, and one failure doesn't make the call fail.
  EXPECT_EQ(answer.at("imported"),
            Json::parse(R"([
              {"file": "talk.mp4", "project": ")" +
                        (library / "talk.brevn").string() + R"(", "seconds": 1.3, "person": false, "sound": true},
              {"file": "gone.mp4", "error": "gone.mp4 isn't there."},
              {"file": "quiet.mov", "project": ")" +
                        (library / "quiet.brevn").string() + R"(", "seconds": 1.0, "person": false, "sound": false}
            ])"));
  EXPECT_EQ(answer.at("next"),
            "Those with sound are transcribing now; then clean_up, condense, set_captions, make_shorts or "
            "make_instant_versions work on them.");
  ASSERT_EQ(host.transcribed.size(), 1U) << "only the file with sound is transcribed";
  EXPECT_EQ(host.transcribed[0].first, library / "talk.brevn");
  EXPECT_FALSE(host.transcribed[0].second.has_value());
  // Two projects were made and one file failed, yet there is a single refresh: it belongs to the
  // call and not to the file.
  EXPECT_EQ(host.refreshes, 1);
}

TEST_F(ImportVideoTool, NoPathsAreRefusedAndOnlyTheFirstTwentyAreImported) {
  // An empty list, a list without any string and a bare string are all refused with the same
  // sentence. A single path has to be in a list too.
  for (const Json& files : {Json::array(), Json::array({1, 2}), Json("x.mov")}) {
    const ToolResult result = call("import_video", {{"files", files}});
    EXPECT_FALSE(result.ok) << files;
    EXPECT_EQ(result.text, "Pass `files`: absolute paths of videos.") << files;
  }
  // A refusal changes nothing in the library. It also means that the one refresh counted at the
  // end comes from the second part alone.
  EXPECT_EQ(host.refreshes, 0);

  Json many = Json::array();
  // None of these files exists, which keeps the test quick: the limit is on the paths given and
  // not on the imports that succeed. Paths 21 to 25 are dropped without a row, so the last row is
  // number 20.
  for (int i = 1; i <= 25; ++i) many.push_back((dir / ("missing " + std::to_string(i) + ".mov")).string());
  const ToolResult result = call("import_video", {{"files", many}});
  ASSERT_TRUE(result.ok) << result.text;
  const Json& imported = result.structured->at("imported");
  ASSERT_EQ(imported.size(), 20U);
  EXPECT_EQ(imported.back().at("file"), "missing 20.mov");
  EXPECT_EQ(imported.back().at("error"), "missing 20.mov isn't there.");
  EXPECT_EQ(host.refreshes, 1) << "refreshed once, even when every file failed";
}

TEST_F(ImportVideoTool, APathFromTheHomeFolderAndAFileWithoutVideo) {
  const QByteArray home = qgetenv("HOME");
  // The home folder is moved under the test's own folder, so "~" leads there. The library is still
  // expected under dir, not under this home, so the two are independent.
  qputenv("HOME", QByteArray::fromStdString((dir / "home").string()));
  const fs::path inHome = dir / "home" / "Movies" / "From home.mp4";
  fs::create_directories(inHome.parent_path());
  fs::copy_file(clip("home.mp4", 1, false), inHome);
  // clip has already created the "in" folder that the tone is written to.
  const fs::path tone = testing::makeTone(dir / "in" / "memo.m4a", 1, 48000, 1, "aac");
  const ToolResult result = call("import_video", {{"files", {"~/Movies/From home.mp4", tone.string()}}});
  // Put back before the first assertion, because a failed ASSERT returns from the test at once and
  // would leave the changed HOME to the tests after it.
  qputenv("HOME", home);
  ASSERT_TRUE(result.ok) << result.text;
  const Json& imported = result.structured->at("imported");
  EXPECT_EQ(imported.at(0).at("project"), (dir / "Videos" / "Brevanto" / "From home.brevn").string());
  EXPECT_EQ(imported.at(1), (Json{{"file", "memo.m4a"}, {"error", "memo.m4a has no video track Brevanto can read."}}));
  // The import that succeeded is a silent clip and the one with sound failed, so nothing is queued
  // although a project was made.
  EXPECT_EQ(result.structured->at("next"), "Nothing is transcribing: none of the new projects has sound.");
}

TEST_F(ImportVideoTool, ACopyCutShortIsNotImportedAsWhole) {
  const fs::path cut = dir / "in" / "phone.mp4";
  fs::create_directories(cut.parent_path());
  // With +faststart the index stands at the front of the file and survives the cut, so the file
  // still opens and claims its full 6.0 s. With the index at the end, cutting would remove it and
  // the file couldn't be read at all, which is another failure.
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=6", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                   "-movflags", "+faststart", cut.string()});
  // Keeping a third of the bytes leaves some frames that can be read, so the shortfall has to be
  // found by comparing them with the stated length.
  fs::resize_file(cut, fs::file_size(cut) / 3);
  const ToolResult result = call("import_video", {{"files", {cut.string()}}});
  ASSERT_TRUE(result.ok) << result.text;
  const Json& entry = result.structured->at("imported").at(0);
  // Checked first because at("error") throws when the key is missing, which would hide the entry
  // that explains the failure.
  ASSERT_TRUE(entry.contains("error")) << entry.dump();
  const std::string why = entry.at("error");
  // How many seconds survive depends on how the encoder spread its bytes, so the text around that
  // number is compared and not the number.
  EXPECT_TRUE(why.starts_with("phone.mp4 is cut short: only ")) << why;
  EXPECT_TRUE(why.ends_with(" s of its 6.0 s of video are in the file. Copy it again from where it was recorded."))
      << why;
  // A refused file must not leave a half-made project behind in the library.
  EXPECT_FALSE(fs::exists(dir / "Videos" / "Brevanto" / "phone.brevn"));
}

TEST_F(ImportVideoTool, TheNextStepSaysWhatIsTranscribing) {
  fs::create_directories(dir / "in");
  const fs::path tone = testing::makeTone(dir / "in" / "memo.m4a", 1, 48000, 1, "aac");
  const ToolResult audio = call("import_video", {{"files", {tone.string()}}});
  ASSERT_TRUE(audio.ok) << audio.text;
  // This differs from the answer for silent imports: there projects exist but have no sound, here
  // there is no project at all.
  EXPECT_EQ(audio.structured->at("next"), "Nothing was imported; each file's error says why.");
  EXPECT_TRUE(host.transcribed.empty());

  const ToolResult talk = call("import_video", {{"files", {clip("talk.mp4", 1, true).string()}}});
  ASSERT_TRUE(talk.ok) << talk.text;
  // "Each" is used when all the imported files have sound; the first test, with one silent file
  // among them, gets "Those with sound".
  EXPECT_EQ(talk.structured->at("next"),
            "Each is transcribing now; then clean_up, condense, set_captions, make_shorts or make_instant_versions "
            "work on it.");
}

}  // namespace
}  // namespace brevanto
