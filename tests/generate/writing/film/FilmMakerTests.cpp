// Films made from scripts: what is spoken of a script, which voice on this computer
// a wish picks, the folder a title names, the stand-in silhouette, and the project a
// narration becomes (its tracks measured with ffprobe).
#include <gtest/gtest.h>

#include <future>
#include <limits>

#include <fstream>
#include <sstream>

#include "foundation/Files.h"
#include "generate/writing/film/FilmMaker.h"
#include "model/project/Manifest.h"
#include "model/script/Script.h"
#include "support/MediaFiles.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ScratchTest;

std::string contents(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(FilmNarration, OnlyTheReadAndTypedLinesAreSpokenWithoutTheirBlanks) {
  struct Case {
    const char* markdown;
    const char* spoken;
  };
  const std::vector<Case> cases = {
      {"# Title\n\n## Intro\n\nHello **there**,\nand welcome.\n\n## End\n\nBye now.\n",
       "Hello there, and welcome.\n\nBye now."},
      // A blank line between beats, one for a beat with nothing spoken in between.
      {"## One\n\nFirst.\n\n## Two\n\n[cue: logo]\n[fill: later]\n\n## Three\n\nLast  one.\n", "First.\n\nLast one."},
      // Headings, cues, notes, shown code and fill-in blanks are never spoken.
      {"# Title\n\n## Beat\n\n### Open Settings\n[[B-ROLL]]\n[cue: Wave]\n[note: check the "
       "light]\n\n```python\ncode\n```\n"
       "[fill: a time a demo went wrong]\n",
       ""},
      {"## Beat\n\nWe have [fill: real number] users and [FILL: a city] fans.\n", "We have users and fans."},
      {"## Beat\n\n- first item\n- second // item\n\n~~~\ntyped words\n~~~\n", "first item second item typed words"},
      {"## Beat\n\nAn open [fill: blank that never closes\n", "An open"},
      {"Text before any beat is a note.\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FilmMaker::narration(Script::parse(c.markdown)), c.spoken) << c.markdown;
}

TEST(FilmNarration, FolderNamesLeaveNothingThatReachesTheFileSystemOrALogLine) {
  struct Case {
    std::string title;
    std::string folder;
  };
  const std::vector<Case> cases = {
      {"Launch: v2/final", "Launch- v2-final"},
      {std::string("a\0b", 3) + "\nc\td\x7F" + "e\u0085f\u2028g", "a-b-c-d-e-f-g"},
      {"  Spaced out  ", "Spaced out"},
      {"", "Film"},
      {"   ", "Film"},
      {std::string(100, 'x'), std::string(80, 'x')},
      // Cut on whole characters: 79 letters and an emoji family of many code points.
      {std::string(79, 'y') + "\U0001F468\u200D\U0001F469\u200D\U0001F467" + "zz",
       std::string(79, 'y') + "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
  };
  for (const Case& c : cases) EXPECT_EQ(FilmMaker::folderName(c.title), c.folder) << c.title;
}

TEST(FilmNarration, AVoiceOnThisComputerIsFoundByIdentifierThenByName) {
  const std::vector<FilmMaker::ComputerVoice> voices{
      {"gmw/en-US", "English (America)", "en-us"}, {"roa/fr", "French", "fr"}, {"gmw/en", "gmw/en-US", "en"}};
  struct Case {
    std::optional<std::string> wanted;
    std::optional<std::string> identifier;
  };
  const std::vector<Case> cases = {
      {"gmw/en-US", "gmw/en-US"},  // an identifier before a name that reads the same
      {"espeak:roa/fr", "roa/fr"},
      {"English (America)", "gmw/en-US"},
      {"English_(America)", "gmw/en-US"},
      {"english (america)", std::nullopt},  // names match exactly
      {"espeak:nothing/here", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto chosen = FilmMaker::chooseComputerVoice(c.wanted, voices);
    EXPECT_EQ(chosen ? std::optional(chosen->identifier) : std::nullopt, c.identifier) << c.wanted.value_or("none");
  }
  for (const char* id : {"gmw/en-US", "espeak:French", "a/b"}) EXPECT_TRUE(FilmMaker::isComputerVoiceIdentifier(id));
  for (const char* id : {"21m00Tcm4TlvDq8ikWAM", "English (America)", "espeakfr"})
    EXPECT_FALSE(FilmMaker::isComputerVoiceIdentifier(id)) << id;

  const auto installed = FilmMaker::computerVoices();
  EXPECT_TRUE(std::ranges::any_of(installed, [](const auto& v) { return v.identifier == "gmw/en-US"; }))
      << "espeak-ng's US-English voice is installed";
}

// A synthesizer that says what it is told to, or stalls until the test lets it go.
class FakeSynthesizer : public FilmMaker::Synthesizer {
 public:
  enum class Behaviour { speak, silence, stall };
  explicit FakeSynthesizer(Behaviour behaviour) : behaviour_(behaviour) {}
  std::optional<int> sampleRate() override { return 22050; }
  bool synthesize(const std::string&, const std::optional<std::string>&, double,
                  const std::function<bool(std::span<const std::int16_t>)>& deliver) override {
    if (behaviour_ == Behaviour::stall) {
      released_.get_future().wait();
      return true;
    }
    if (behaviour_ == Behaviour::speak) {
      const std::vector<std::int16_t> tone(22050, 1000);
      deliver(tone);
      // Once the sink has finished, pieces are turned away.
    }
    return true;
  }
  void release() { released_.set_value(); }

 private:
  Behaviour behaviour_;
  std::promise<void> released_;
};

TEST(FilmNarration, AStalledVoiceIsStoppedByItsTimeOutAndSilenceIsNoNarration) {
  using std::chrono::milliseconds;
  const struct {
    std::size_t characters;
    double rate;
    milliseconds limit;
  } limits[] = {{0, 1, milliseconds(10000)},    {46, 1, milliseconds(10000)},     {47, 1, milliseconds(10071)},
                {700, 1, milliseconds(150000)}, {700, 0.5, milliseconds(300000)}, {700, 0, milliseconds(3000000)}};
  for (const auto& l : limits) EXPECT_EQ(FilmMaker::narrationLimit(l.characters, l.rate), l.limit) << l.characters;

  testing::ScratchFolder dir;
  const auto stalled = std::make_shared<FakeSynthesizer>(FakeSynthesizer::Behaviour::stall);
  try {
    FilmMaker::speak("Hello.", std::nullopt, dir / "stalled.caf", stalled, std::chrono::milliseconds(200));
    ADD_FAILURE() << "a stalled voice was waited for";
  } catch (const FilmMaker::FilmError& e) {
    EXPECT_STREQ(e.what(), "This computer's voice stopped answering, so the narration was stopped.");
  }
  stalled->release();
  EXPECT_FALSE(fs::exists(dir / "stalled.caf"));

  const auto silent = std::make_shared<FakeSynthesizer>(FakeSynthesizer::Behaviour::silence);
  EXPECT_THROW(
      {
        try {
          FilmMaker::speak("Hello.", std::nullopt, dir / "silent.caf", silent);
        } catch (const FilmMaker::FilmError& e) {
          EXPECT_STREQ(e.what(), "The narration came back empty.");
          throw;
        }
      },
      FilmMaker::FilmError);
  FilmMaker::speak("Hello.", std::nullopt, dir / "spoken.caf",
                   std::make_shared<FakeSynthesizer>(FakeSynthesizer::Behaviour::speak));
  const auto probe = testing::ffprobe(dir / "spoken.caf", {"-show_format"});
  EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), 1.0, 0.01);
}

TEST(FilmNarration, StillClipsHoldWholeFramesAtThirtyASecond) {
  const struct {
    double seconds;
    std::int64_t frames;
  } cases[] = {{0, 1}, {0.01, 1}, {1.0, 30}, {1.01, 31}, {-3, 1}};
  for (const auto& c : cases) EXPECT_EQ(FilmMaker::stillFrameCount(c.seconds), c.frames) << c.seconds;
}

TEST(FilmNarration, TheStandInIsAFigureWithAWarmRimBeforeAGlow) {
  const QImage picture = FilmMaker::standInSilhouette();
  ASSERT_EQ(picture.size(), QSize(1280, 720));
  EXPECT_EQ(picture.format(), QImage::Format_RGBA8888_Premultiplied);
  const auto at = [&](int x, int yFromBottom) { return picture.pixelColor(x, 719 - yFromBottom); };
  // The figure, drawn with y upwards: head high in the frame, shoulders at its foot.
  // Where the neck meets the shoulders the figure stays whole.
  for (const auto& [x, y] : {std::pair{640, 420}, {640, 60}, {400, 20}, {640, 255}, {610, 250}}) {
    const QColor c = at(x, y);
    EXPECT_NEAR(c.red(), 10, 2) << x << "," << y;
    EXPECT_NEAR(c.green(), 9, 2) << x << "," << y;
    EXPECT_NEAR(c.blue(), 13, 2) << x << "," << y;
  }
  // Above the head the glow is bright and warm; in the corners it has faded.
  const QColor above = at(640, 620);
  EXPECT_GT(above.red(), 150);
  EXPECT_GT(above.red(), above.blue() + 60);
  EXPECT_LT(at(0, 719).red(), 40);
  // Beside the shoulders the rim brightens the glow; as far from the glow's centre
  // away from the figure it doesn't.
  const QColor rim = at(318, 4), away = at(83, 446);
  EXPECT_GT(rim.green(), away.green() + 25)
      << "rim " << rim.name().toStdString() << ", away " << away.name().toStdString();
}

class FilmMakerTest : public ScratchTest {};

TEST_F(FilmMakerTest, ANarrationBecomesAProjectOfItsLengthOverAStillStage) {
  const fs::path narration = dir / "narration.caf";
  FilmMaker::speak("Hello and welcome to the film.", std::string("no such voice"), narration);
  ASSERT_TRUE(fs::exists(narration));
  const double spoken =
      std::stod(testing::ffprobe(narration, {"-show_format"})["format"]["duration"].get<std::string>());
  EXPECT_GT(spoken, 1.0);

  FilmMaker::FilmRequest request;
  request.parent = dir / "Videos" / "Brevanto";
  request.title = "Launch: day/one";
  request.markdown = "## Intro\n\nHello and welcome to the film.\n";
  request.narration = narration;
  request.shape = FilmMaker::Shape::square;
  request.stage = FilmMaker::stageColour("light");
  const ProjectBundle film = FilmMaker::makeFilm(request);
  EXPECT_EQ(film.url, request.parent / "Launch- day-one.brevn");
  EXPECT_EQ(contents(film.url / "script.md"), request.markdown);

  const Manifest manifest = Manifest::load(film.url);
  EXPECT_EQ(manifest.tracks, (std::vector{ProjectBundle::Track::screen, ProjectBundle::Track::microphone}));
  EXPECT_EQ(manifest.screenSize, (Manifest::Size{1080, 1080}));
  EXPECT_NEAR(manifest.duration, spoken + 0.6, 0.05);
  EXPECT_EQ(manifest.framesPerSecond, 30);
  EXPECT_EQ(manifest.displayName, "Film") << "whatever the title";
  ASSERT_TRUE(manifest.canvas);
  EXPECT_TRUE(std::holds_alternative<CanvasStyle::Backdrop::None>(manifest.canvas->backdrop.value));
  EXPECT_EQ(manifest.canvas->screenFit, CanvasStyle::ScreenFit::fill);

  const auto mic = testing::ffprobe(film.url / "mic.mov", {"-show_streams", "-show_format"});
  ASSERT_EQ(mic["streams"].size(), 1u);
  EXPECT_EQ(mic["streams"][0]["codec_name"], "aac");
  EXPECT_EQ(mic["streams"][0]["sample_rate"], "48000");
  EXPECT_EQ(mic["streams"][0]["channels"], 1);
  // A short file measures its rate loosely around the 128 kbit/s asked for.
  EXPECT_NEAR(std::stod(mic["streams"][0]["bit_rate"].get<std::string>()), 128000, 32000);
  EXPECT_NEAR(std::stod(mic["format"]["duration"].get<std::string>()), spoken, 0.05);

  const auto screen = testing::ffprobe(film.url / "screen.mov", {"-show_streams", "-show_format"});
  ASSERT_EQ(screen["streams"].size(), 1u);
  EXPECT_EQ(screen["streams"][0]["codec_name"], "h264");
  EXPECT_EQ(screen["streams"][0]["width"], 1080);
  EXPECT_EQ(screen["streams"][0]["height"], 1080);
  EXPECT_EQ(screen["streams"][0]["r_frame_rate"], "30/1");
  EXPECT_NEAR(std::stod(screen["format"]["duration"].get<std::string>()), manifest.duration, 0.15);
  // The light stage's colour, as the screen shows it.
  testing::ffmpeg({"-i", (film.url / "screen.mov").string(), "-frames:v", "1", (dir / "stage.png").string()});
  const QColor stage = QImage(QString::fromStdString((dir / "stage.png").string())).pixelColor(540, 540);
  EXPECT_NEAR(stage.red(), 237, 3);
  EXPECT_NEAR(stage.blue(), 240, 3);

  // The same title again gets the next free name; nothing is left beside the films.
  EXPECT_EQ(FilmMaker::makeFilm(request).url, request.parent / "Launch- day-one 2.brevn");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(request.parent)) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Launch- day-one 2.brevn", "Launch- day-one.brevn"}));

  // A draft's stand-in: as long as the film, on a camera track of its own.
  FilmMaker::addStandInCamera(film.url, manifest.duration);
  const Manifest drafted = Manifest::load(film.url);
  EXPECT_EQ(drafted.tracks.back(), ProjectBundle::Track::camera);
  EXPECT_EQ(drafted.cameraSize, (Manifest::Size{1280, 720}));
  EXPECT_EQ(drafted.cameraName, "Stand-in");
  const auto camera = testing::ffprobe(film.url / "camera.mov", {"-show_streams", "-show_format"});
  EXPECT_EQ(camera["streams"][0]["width"], 1280);
  EXPECT_NEAR(std::stod(camera["format"]["duration"].get<std::string>()), manifest.duration, 0.15);
}

TEST_F(FilmMakerTest, AFilmThatCantBeWrittenLeavesNoHalfProject) {
  FilmMaker::FilmRequest request;
  request.parent = dir / "Films";
  request.title = "Broken";
  request.narration = dir / "missing.caf";
  try {
    FilmMaker::makeFilm(request);
    ADD_FAILURE() << "a film without its narration was made";
  } catch (const FilmMaker::FilmError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Couldn't write the film: ")) << e.what();
  }
  EXPECT_TRUE(fs::is_empty(request.parent));

  // A narration without sound is no narration, and leaves no project.
  testing::ffmpeg(
      {"-f", "lavfi", "-i", "color=c=black:s=64x36:d=0.5", "-c:v", "libx264", (dir / "silent.mov").string()});
  request.narration = dir / "silent.mov";
  try {
    FilmMaker::makeFilm(request);
    ADD_FAILURE() << "a film without sound was made";
  } catch (const FilmMaker::FilmError& e) {
    EXPECT_STREQ(e.what(), "The narration came back empty.");
  }
  EXPECT_TRUE(fs::is_empty(request.parent));

  // A parent that is a file can't hold films.
  std::ofstream(dir / "file") << "x";
  request.parent = dir / "file";
  EXPECT_THROW(FilmMaker::makeFilm(request), FilmMaker::FilmError);

  EXPECT_THROW(FilmMaker::writeStillClip(QImage(8, 8, QImage::Format_RGBA8888), 8, 8,
                                         std::numeric_limits<double>::quiet_NaN(), dir / "still.mov"),
               Error);
  EXPECT_THROW(FilmMaker::writeStillClip(QImage(8, 8, QImage::Format_RGBA8888), 1, 8, 1, dir / "still.mov"), Error);
  EXPECT_FALSE(fs::exists(dir / "still.mov"));

  // An odd size rounds down to even; a length of 0 still gives one frame; an old
  // file there is replaced only by a whole new one.
  std::ofstream(dir / "still.mov") << "old";
  FilmMaker::writeStillClip(QImage(8, 8, QImage::Format_RGBA8888), 101, 57, 0, dir / "still.mov");
  const auto still = testing::ffprobe(dir / "still.mov", {"-show_streams", "-count_frames"});
  EXPECT_EQ(still["streams"][0]["width"], 100);
  EXPECT_EQ(still["streams"][0]["height"], 56);
  EXPECT_EQ(still["streams"][0]["nb_read_frames"], "1");
  EXPECT_EQ(still["streams"][0]["r_frame_rate"], "30/1");
}

}  // namespace
}  // namespace brevanto
