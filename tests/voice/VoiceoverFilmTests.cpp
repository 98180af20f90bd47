// The Flows window's film of a voiceover: its title, a tall project with the spoken
// lines as its transcript and captions asked for, and a failure told as false.
#include <gtest/gtest.h>

#include <fstream>

#include "model/project/Manifest.h"
#include "model/transcript/Transcript.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"
#include "support/TaskTesting.h"
#include "support/qt/ViewTesting.h"
#include "voice/VoiceoverFilm.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Builds a result by hand, without any engine. Lines last 900 ms with 100 ms between them: two
// lines stand at 200–1100 and 1200–2100. The audio path is stored as given and need not exist.
VoiceoverResult spoken(std::vector<std::string> lines, const fs::path& audio = {}) {
  VoiceoverResult made;
  made.audio = audio;
  made.language = "en-US";
  double at = 200;
  int index = 0;
  for (std::string& text : lines) {
    made.timing.lines.push_back({index++, text, at, at + 900});
    made.script += text + "\n\n";
    at += 1000;
  }
  // After the loop, at is where a further line would start, so two lines give 2200 + 200 = 2400
  // ms.
  made.timing.totalMs = at + 200;
  return made;
}

TEST(VoiceoverFilm, TitleIsTheFirstLineCutTo40Characters) {
  const std::string sixty(60, 'a');
  // No lines gives the fallback title. The last case shows that the cut counts characters, not
  // bytes: its 40 characters hold seven accented letters of two bytes each in UTF-8, 47 bytes
  // together, so a cut at byte 40 would come out shorter.
  const struct {
    std::vector<std::string> lines;
    std::string title;
  } cases[] = {{{}, "Voiceover"},
               {{"Welcome to the tour.", "Second line."}, "Welcome to the tour."},
               {{sixty}, std::string(40, 'a')},
               {{"Caf\u00E9 cr\u00E8me, \u00E9t\u00E9 apr\u00E8s \u00E9t\u00E9, encore et encore"},
                "Caf\u00E9 cr\u00E8me, \u00E9t\u00E9 apr\u00E8s \u00E9t\u00E9, encore et enc"}};
  for (const auto& c : cases) EXPECT_EQ(voiceoverFilmTitle(spoken(c.lines)), c.title);
}

TEST(VoiceoverFilm, ATallCaptionedFilmInTheFolderItsLinkNames) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder dir;
  const fs::path audio = dir / "voice.m4a";
  testing::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "aac", audio.string()});
  fs::create_directories(dir / "real" / "Brevanto");
  // The film is asked for through this link, so the path passed in and the real folder differ and
  // the test can tell which one the project is in.
  fs::create_directory_symlink(dir / "real", dir / "Movies");
  std::vector<fs::path> captioned;
  // The closure is a named variable because a coroutine lambda reads its captures through the
  // closure object, which has to outlive the running task. The path is taken by value, so the
  // coroutine holds its own copy.
  const auto captionsOn = [&captioned](fs::path project) -> QCoro::Task<> {
    captioned.push_back(project);
    co_return;
  };
  const auto made = testing::runTask(makeCaptionedFilm(spoken({"Welcome to the tour.", "Here it is."}, audio),
                                                       dir / "Movies" / "Brevanto", captionsOn));
  ASSERT_EQ(made, (std::variant<bool, std::string>(true)));
  // Captions are asked for once; the check stops the test here because front() on an empty vector
  // is undefined.
  ASSERT_EQ(captioned.size(), 1u);
  const fs::path project = captioned.front();
  EXPECT_EQ(project.parent_path(), fs::canonical(dir / "real" / "Brevanto")) << "the link is resolved";
  const Manifest manifest = Manifest::load(project);
  EXPECT_EQ(manifest.screenSize, (Manifest::Size{1080, 1920}));
  const auto transcript = Transcript::load(project);
  ASSERT_TRUE(transcript);
  EXPECT_EQ(transcript->locale, "en-US");
  // The narration stands in the project as its microphone track, which is why the sound is then
  // looked for in mic.mov.
  EXPECT_EQ(transcript->source, ProjectBundle::Track::microphone);
  ASSERT_FALSE(transcript->words.empty());
  EXPECT_EQ(transcript->words.front().text, "Welcome");
  const auto probe = testing::ffprobe(project / "mic.mov", {"-show_format"});
  // The length is that of the 2 second tone, not the 2400 ms of the hand-made timing; the
  // tolerance leaves room for the codec's padding.
  EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), 2.0, 0.2);
}

TEST(VoiceoverFilm, AFilmThatCannotBeMadeIsFalseAndAsksNoCaptions) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder dir;
  // A plain file can't have a folder inside it, so taken/Brevanto can't be created; the audio file
  // is missing as well.
  std::ofstream(dir / "taken") << "a file where the folder would go";
  int captions = 0;
  const auto captionsOn = [&captions](fs::path) -> QCoro::Task<> {
    ++captions;
    co_return;
  };
  // The failure arrives as the variant's bool, not as its string and not as an exception out of
  // the task.
  EXPECT_EQ(testing::runTask(
                makeCaptionedFilm(spoken({"Hello."}, dir / "missing.m4a"), dir / "taken" / "Brevanto", captionsOn)),
            (std::variant<bool, std::string>(false)));
  EXPECT_EQ(captions, 0);
}

}  // namespace
}  // namespace brevanto
