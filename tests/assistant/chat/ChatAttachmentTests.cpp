/*
 * Checks how files given to a chat are sorted into kinds, copied into the project's assets folder,
 * measured, and described in the text sent to the model. The tests that copy make real files in a
 * scratch folder and run the attach coroutine to its end through one blocking helper, then compare
 * the results with what lies on disk. The tests of the wording build attachments by hand with
 * made-up paths, since the note is formed from the fields alone. Which tools a registry holds
 * decides the note's header, so those tests build a registry for each set of tools.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include <QByteArray>

#include "ChatTesting.h"
#include "assistant/chat/ChatAttachment.h"
#include "library/ProjectAssets.h"
#include "support/MediaFiles.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using Kind = ChatAttachment::Kind;

// A 3 by 2 pixel PNG.
void writePicture(const fs::path& file, char tail = 0) {
  const QByteArray png = QByteArray::fromBase64(
      "iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAIAAAASFvFNAAAAEElEQVR4nGP4z8AAQQxwFgBB0gX7h/C5SAAAAABJRU5ErkJggg==");
  std::ofstream out(file, std::ios::binary);
  out.write(png.constData(), png.size());
  // Zero stands for no tail, so a zero byte cannot be appended through this parameter.
  if (tail) out.put(tail);  // bytes after the end: another file of its own
}
// The temporary stream is destroyed at the end of the statement, so the text is flushed and the
// file closed before the caller goes on.
void writeText(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
std::string contents(const fs::path& file) {
  // A file that cannot be opened reads as an empty string, so comparing two results says something
  // only when the files are known to exist.
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Attachments : public testing::ScratchTest {
 protected:
  // Makes the project folder but not its assets folder, so the first attach in a test has to
  // create that itself. The application object must exist before a coroutine is waited for.
  void SetUp() override {
    testing::ensureApp();
    fs::create_directories(project);
  }
  // Runs the attach coroutine to its end and hands back its result as a plain value, or throws
  // what it failed with, so tests can use it like an ordinary function.
  std::vector<ChatAttachment> attach(const std::vector<fs::path>& files) {
    std::optional<std::vector<ChatAttachment>> out;
    std::optional<std::string> error;
    // The lambda captures nothing because it is a temporary that is gone once this statement ends,
    // while the coroutine may still be suspended. The files and the project are taken by value and
    // so live in the coroutine's own frame; the two references point at locals that outlast the
    // wait below.
    [](std::vector<fs::path> f, fs::path p, auto& o, auto& e) -> QCoro::Task<> {
      try {
        auto attaching = ChatAttachment::attach(std::move(f), std::move(p));
        o = co_await std::move(attaching);
      } catch (const std::exception& x) {
        e = x.what();
      }
    }(files, project, out, error);
    // An empty list still counts as a result, because the optional is then engaged; attaching no
    // files therefore ends the wait at once instead of running into the timeout.
    EXPECT_TRUE(testing::waitUntil([&] { return out || error; }));
    // Whatever exception type was caught, it leaves here as a runtime_error with the same words,
    // which is the type the failure test expects.
    if (error) throw std::runtime_error(*error);
    return out.value_or(std::vector<ChatAttachment>{});
  }
  // Built from the base class's scratch folder, which is already set when the members of this
  // class are initialised.
  fs::path project = dir / "Demo.brevn";
};

// None of these files exists, so a kind can come only from the name. Upper case makes no
// difference to an extension, and a name that ends in a bare dot counts as having none.
TEST_F(Attachments, KindsComeFromTheExtensionAlone) {
  struct Case {
    const char* name;
    std::optional<Kind> kind;
  };
  for (const auto& c : {Case{"a.png", Kind::image}, Case{"a.JPG", Kind::image}, Case{"a.heic", Kind::image},
                        Case{"a.mov", Kind::video}, Case{"a.mp4", Kind::video}, Case{"a.ts", Kind::video},
                        Case{"a.m4a", Kind::audio}, Case{"a.wav", Kind::audio}, Case{"a.txt", std::nullopt},
                        Case{"a.pdf", std::nullopt}, Case{"noextension", std::nullopt}, Case{"a.", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChatAttachment::kindOf(c.name), c.kind);
  }
  // Unlike extensions, raw kind names are matched by exact case.
  EXPECT_EQ(ChatAttachment::kindFromRaw("video"), Kind::video);
  EXPECT_EQ(ChatAttachment::kindFromRaw("Video"), std::nullopt);
}

TEST_F(Attachments, CopiesAreNamedSafelyAndSameNamedFilesAreComparedByContents) {
  writePicture(dir / "photo.png");
  fs::create_directories(dir / "other");
  writePicture(dir / "other" / "photo.png", 'x');  // same name, different bytes
  fs::create_directories(dir / "third");
  // Same name and same size as the first, different bytes: no longer taken for it.
  writePicture(dir / "third" / "photo.png");
  {
    // Opening for reading and writing keeps the existing bytes, where writing alone would empty
    // the file. Only the last byte is then replaced, so the size stays that of the first picture
    // and a comparison by name and size could not tell the two apart.
    std::fstream f(dir / "third" / "photo.png", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(-1, std::ios::end);
    f.put('\x01');
  }
  writePicture(dir / "My Clip (2).png");
  writeText(dir / "notes.txt", "no attachment");

  // The text file gives no result, so the indexes shift: 0 is the first photo, 1 the one from
  // other, 2 the one from third, 3 the first photo again and 4 the clip.
  const auto copied = attach({dir / "photo.png", dir / "notes.txt", dir / "other" / "photo.png",
                              dir / "third" / "photo.png", dir / "photo.png", dir / "My Clip (2).png"});
  ASSERT_EQ(copied.size(), 5u) << "the text file is skipped";
  EXPECT_EQ(copied[0].path, project / "assets" / "attachment-photo.png");
  // A taken name gets a hyphen and four upper-case hexadecimal digits before the extension.
  const std::regex renamed("attachment-photo-[0-9A-F]{4}\\.png");
  EXPECT_TRUE(std::regex_match(copied[1].path.filename().string(), renamed)) << copied[1].path;
  EXPECT_TRUE(std::regex_match(copied[2].path.filename().string(), renamed)) << copied[2].path;
  EXPECT_NE(copied[1].path, copied[2].path);
  // Ties the renamed copy to its own source, which the name alone would not show.
  EXPECT_EQ(contents(copied[2].path), contents(dir / "third" / "photo.png"));
  EXPECT_EQ(copied[3].path, copied[0].path) << "the same file again points at its copy";
  // A run of characters that don't fit becomes a single hyphen: the space and opening bracket
  // before the 2 give one, and the closing bracket gives the last.
  EXPECT_EQ(copied[4].path, project / "assets" / "attachment-My-Clip-2-.png");
  EXPECT_EQ(copied[0].pixelSize, (std::pair<double, double>(3, 2)));
  EXPECT_FALSE(copied[0].durationMs);

  // No temporary files are left, and the folder holds exactly the four copies.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(project / "assets")) names.push_back(e.path().filename().string());
  // Five results but four files, because the repeated photo shares the first copy.
  EXPECT_EQ(names.size(), 4u);
  for (const auto& n : names) EXPECT_FALSE(n.starts_with(".")) << n;
}

// The file keeps its own name, without the attachment prefix, and the folder still holds one entry
// afterwards.
TEST_F(Attachments, AFileFromTheAssetsFolderIsNotCopiedAgain) {
  fs::create_directories(project / "assets");
  writePicture(project / "assets" / "logo.png");
  const auto copied = attach({project / "assets" / "logo.png"});
  ASSERT_EQ(copied.size(), 1u);
  EXPECT_EQ(copied[0].path, project / "assets" / "logo.png");
  EXPECT_EQ(std::distance(fs::directory_iterator(project / "assets"), fs::directory_iterator()), 1);
  EXPECT_TRUE(attach({}).empty());
}

TEST_F(Attachments, AFailedCopyLeavesNoPartialFileAndEndsTheWhole) {
  writePicture(dir / "a.png");
  // The name ends in .png, so the folder passes the check of kinds and fails only at the copy,
  // after a.png has been copied.
  fs::create_directories(dir / "unreadable.png");  // a folder: copying it fails
  EXPECT_THROW(attach({dir / "a.png", dir / "unreadable.png"}), std::runtime_error);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(project / "assets")) names.push_back(e.path().filename().string());
  // Comparing the whole list also catches a temporary file left under some other name.
  EXPECT_EQ(names, std::vector<std::string>{"attachment-a.png"}) << "the first copy stays; nothing half-written";
}

TEST_F(Attachments, VideosAndSoundsAreMeasuredFromTheCopy) {
  // Stored as 320 by 240, shown turned a quarter (the rotation is written on a remux).
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:duration=1.5:rate=10", "-c:v", "mpeg4",
                   (dir / "upright.mov").string()});
  // The streams are copied without encoding them again, so the frames stay 320 by 240 and only the
  // rotation is new.
  testing::ffmpeg({"-i", (dir / "upright.mov").string(), "-c", "copy", "-metadata:s:v:0", "rotate=90",
                   (dir / "turned.mov").string()});
  // A .mov with sound alone: its extension still makes it a video, but there is no picture to
  // measure.
  testing::ffmpeg({"-f", "lavfi", "-i", "sine=duration=2", "-c:a", "aac", (dir / "sound only.mov").string()});
  testing::ffmpeg({"-f", "lavfi", "-i", "sine=duration=0.5", (dir / "voice.wav").string()});
  const auto copied = attach({dir / "turned.mov", dir / "sound only.mov", dir / "voice.wav"});
  ASSERT_EQ(copied.size(), 3u);
  EXPECT_EQ(copied[0].kind, Kind::video);
  ASSERT_TRUE(copied[0].pixelSize);
  EXPECT_NEAR(copied[0].pixelSize->first, 240, 0.01) << "a quarter turn swaps width and height";
  EXPECT_NEAR(copied[0].pixelSize->second, 320, 0.01);
  ASSERT_TRUE(copied[0].durationMs);
  // Containers and codecs store whole frames, so the measured length may differ a little from the
  // one asked for.
  EXPECT_NEAR(*copied[0].durationMs, 1500, 60);
  EXPECT_EQ(copied[1].kind, Kind::video);
  EXPECT_FALSE(copied[1].pixelSize) << "a movie without a picture";
  ASSERT_TRUE(copied[1].durationMs);
  EXPECT_NEAR(*copied[1].durationMs, 2000, 60);
  EXPECT_EQ(copied[2].kind, Kind::audio);
  // A missing duration turns into 0, which is far outside 500 plus or minus 30, so the check fails
  // without reading an empty optional.
  EXPECT_NEAR(copied[2].durationMs.value_or(0), 500, 30);
  EXPECT_EQ(copied[1].path, project / "assets" / "attachment-sound-only.mov");
}

TEST_F(Attachments, TheNoteDescribesEachCopy) {
  // The fractional width shows that sizes are cut and not rounded: 1920.7 is written as 1920. The
  // 12500 ms are written as 12.5 s.
  const ChatAttachment video{Kind::video, "/p/assets/attachment-clip.mov", std::pair<double, double>(1920.7, 1080),
                             12500};
  const ChatAttachment zero{Kind::image, "/p/assets/attachment-empty.png", std::pair<double, double>(0, 0),
                            std::nullopt};
  // A duration of zero is a known value and is written as 0.0 s, while the missing one below
  // leaves its part out. A size of 0 by 0, in contrast, is left out like a missing one.
  const ChatAttachment silent{Kind::audio, "/p/assets/attachment-a.m4a", std::nullopt, 0};
  const ChatAttachment unread{Kind::audio, "/p/assets/attachment-b.m4a", std::nullopt, std::nullopt};
  EXPECT_EQ(video.noteLine(), "- video: /p/assets/attachment-clip.mov, 1920\u00D71080 px, 12.5 s");
  EXPECT_EQ(zero.noteLine(), "- image: /p/assets/attachment-empty.png");
  EXPECT_EQ(silent.noteLine(), "- audio: /p/assets/attachment-a.m4a, 0.0 s");
  EXPECT_EQ(unread.noteLine(), "- audio: /p/assets/attachment-b.m4a");
  testing::FakeTools fakes;
  const ToolRegistry registry(testing::registryEnvironment(
      fakes, {{"add_image"}, {"add_clip"}, {"add_sound"}, {"add_music"}, {"add_composition"}}));
  const std::string header =
      "Attached files (copied into the project; pass these paths as `file` to add_image, add_clip, add_sound or "
      "add_music, or as `images` to add_composition):\n";
  EXPECT_EQ(ChatAttachment::note({video, zero}, registry), header + video.noteLine() + "\n" + zero.noteLine());
  // Without attachments there is no header either, so a message without files stays exactly as
  // typed.
  EXPECT_EQ(ChatAttachment::note({}, registry), "");
  EXPECT_EQ(ChatAttachment::message("Use it", {zero}, registry), "Use it\n\n" + header + zero.noteLine());
  // The blank line between text and note appears only when there is text before it.
  EXPECT_EQ(ChatAttachment::message("", {zero}, registry), header + zero.noteLine());
  EXPECT_EQ(ChatAttachment::message("Just text", {}, registry), "Just text");
}

// The note names only the tools the registry holds.
TEST_F(Attachments, TheNoteNamesOnlyToolsThatExist) {
  const ChatAttachment picture{Kind::image, "/p/assets/attachment-a.png", std::nullopt, std::nullopt};
  // The cases cover one tool, two joined by "or", the composition tool, whose paths go under
  // another argument, and a tool that takes no files, where the header names none.
  const struct {
    std::vector<testing::ToolFlags> tools;
    const char* header;
  } cases[] = {
      {{{"add_music"}}, "Attached files (copied into the project; pass these paths as `file` to add_music):"},
      {{{"add_image"}, {"add_music"}},
       "Attached files (copied into the project; pass these paths as `file` to add_image or add_music):"},
      {{{"add_composition"}},
       "Attached files (copied into the project; pass these paths as `images` to add_composition):"},
      {{{"get_project"}}, "Attached files (copied into the project):"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    // Made anew for each case and declared before the registry that is built on it, so it outlives
    // that registry.
    testing::FakeTools fakes;
    const ToolRegistry registry(testing::registryEnvironment(fakes, c.tools));
    EXPECT_EQ(ChatAttachment::note({picture}, registry), std::string(c.header) + "\n" + picture.noteLine());
  }
}

}  // namespace
}  // namespace brevanto
