// condense, shorts, instant-version and punch-ins on a 20-minute talk made here:
// a blue screen, a red camera and a written transcript with stream chatter,
// fillers and three topics.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <stdexcept>

#include <QImage>
#include <QString>

#include "RunProgram.h"
#include "compositor/ProjectFixtures.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/edit/EditDocument.h"
#include "model/edit/EditVersion.h"
#include "model/transcript/Transcript.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using testing::runProgram;
using testing::seg;
using T = ProjectBundle::Track;
using PlanningCommands = testing::CommandTest;

// The talk runs for 20 minutes. The locked stretch is the 40 s from 10:00 to 10:40, and makeTalk
// cuts the edit at exactly these two bounds, so moving them moves segment s2 as well.
constexpr double kTalkMs = 1200000;
constexpr double kLockedFromMs = 600000;
constexpr double kLockedToMs = 640000;

// What a test needs to know about the made talk: where it lies, and which moments condensing must
// drop or keep.
struct Talk {
  fs::path project;
  std::vector<Word> chatter;  // the words of the chatter passages
  double introMs = 0;         // a moment inside the first passage that is not chatter
};

// Indexed by the topic number that makeTalk derives from the time. The lists share no word, so a
// change of topic shows in the vocabulary alone.
const std::vector<std::vector<std::string>> kTopics{
    {"gardens", "tomatoes", "seedlings", "compost", "watering", "greenhouse", "soil", "harvest", "pruning", "mulch",
     "roots", "sunlight", "beds", "cuttings", "fertiliser", "blossoms", "trellis", "weeds"},
    {"engines", "pistons", "gearbox", "clutch", "radiator", "cylinders", "spark", "exhaust", "torque", "camshaft",
     "bearings", "coolant", "valves", "throttle", "crankshaft", "gaskets", "filters", "ignition"},
    {"recipes", "flour", "butter", "ovens", "dough", "simmer", "spices", "garlic", "roasting", "sauces", "pastry",
     "knives", "onions", "broth", "vinegar", "noodles", "baking", "seasoning"},
};
// These fill the even positions of a topic sentence, in all three topics alike, so they say
// nothing about which topic is spoken.
const std::vector<std::string> kJoiners{"the", "a", "and", "with", "for", "then", "we", "our", "some", "every"};
// Never two alike in one passage, so that none reads as a retake of another.
const std::vector<std::string> kChatter{"can you hear me okay",          "welcome everyone to the channel",
                                        "let me know in the chat",       "is my mic working now",
                                        "thanks for the follow friends", "waiting for a few more people",
                                        "be right back in a bit",        "thanks for the sub",
                                        "give me a second here",         "are we live yet",
                                        "hold on while people join",     "bear with me folks",
                                        "technical difficulties sorry",  "smash that button",
                                        "hit the like please",           "one sec everybody",
                                        "welcome back lovely people"};

// A passage of about 27 s: sentences of eight to eleven words, 380 ms a word, and
// a pause of 1.8 s after it.
void speak(std::vector<Word>& words, double& at, std::mt19937& random, int topic, std::vector<Word>* chatter) {
  // The limit is checked only before a sentence starts, so the last sentence runs past it. The
  // opening chatter shows this: its seventh sentence starts at 25200 ms and pushes the time to
  // 27880, and the closing pause makes it 29680.
  const double passageEnd = at + 27000;
  int sinceFiller = 0;
  int chatterLine = 0;
  while (at < passageEnd) {
    std::vector<std::string> sentence;
    // A negative topic means chatter. Each sentence joins two lines taken in order, and
    // chatterLine starts at 0 for every passage. Seven sentences use 14 of the 17 lines, so the
    // wrap-around is not reached; a longer passage or a shorter list would bring repeats.
    if (topic < 0) {
      for (int k = 0; k < 2; ++k) {
        const std::string line = kChatter[std::size_t(chatterLine++) % kChatter.size()];
        // Splits the line at single spaces. At the last word find gives npos, substr then takes
        // the rest, and p becomes npos to end the loop.
        for (std::size_t p = 0; p != std::string::npos;) {
          const auto q = line.find(' ', p);
          sentence.push_back(line.substr(p, q == std::string::npos ? q : q - p));
          p = q == std::string::npos ? q : q + 1;
        }
      }
    } else {
      const auto& vocabulary = kTopics[std::size_t(topic)];
      const int n = 8 + int(random() % 4);
      // Joiners and topic words alternate, for example "the pistons and torque". Each word takes
      // one draw from the generator, so a change here shifts all the later sentences too.
      for (int k = 0; k < n; ++k)
        sentence.push_back(k % 2 == 0 ? kJoiners[random() % kJoiners.size()]
                                      : vocabulary[random() % vocabulary.size()]);
      // Every second sentence of a passage gets a filler as its fourth word. The shortest sentence
      // has eight words, so the position exists.
      if (++sinceFiller % 2 == 0) sentence.insert(sentence.begin() + 3, "um");
      // Now and then a place and a year, for a card to show.
      if (random() % 12 == 0) sentence.insert(sentence.begin() + 2, {"in", "Lisbon", "in", "1984"});
    }
    for (std::size_t k = 0; k < sentence.size(); ++k) {
      std::string text = sentence[k];
      if (k + 1 == sentence.size()) text += (random() % 5 == 0) ? "!" : ".";
      // A word sounds for 300 ms and the next starts 380 ms after it did, which leaves a gap of 80
      // ms. With the 400 ms added after a sentence, the silence between two sentences is 480 ms.
      words.push_back(testing::word(text, at, at + 300));
      // Stored as a copy, so later growth of the transcript's vector does not touch it.
      if (chatter) chatter->push_back(words.back());
      at += 380;
    }
    at += 400;
  }
  at += 1800;
}

// Builds the project in the order its parts depend on: the folder, the two movies inside it, then
// the manifest and edit, and last the transcript. The edit covers the whole recording without
// gaps, so at first the edit is as long as the talk.
Talk makeTalk(const fs::path& dir) {
  Talk talk;
  talk.project = dir / "talk.brevn";
  fs::create_directories(talk.project);
  const std::string seconds = std::to_string(int(kTalkMs / 1000));
  {
    // The two movies side by side.
    std::vector<std::unique_ptr<testing::StartedProgram>> encoders;
    // One flat colour for each source lets a test tell from a single pixel whether the screen or
    // the camera is shown.
    for (const auto& [file, colour] : {std::pair{"screen.mov", "blue"}, std::pair{"camera.mov", "red"}})
      encoders.push_back(std::make_unique<testing::StartedProgram>(
          std::vector<std::string>{"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                   fmt::format("color=c={}:s=160x90:r=30", colour), "-t", seconds, "-c:v", "libx264",
                                   "-preset", "ultrafast", "-pix_fmt", "yuv420p", (talk.project / file).string()}));
    // All encoders are started before the first wait, or they would run one after the other. A
    // failure is thrown because the ASSERT macros cannot be used in a function that returns a
    // value.
    for (auto& encoder : encoders)
      if (const auto run = encoder->wait(std::chrono::minutes(2)); run.status != 0)
        throw std::runtime_error("ffmpeg failed: " + run.err);
  }
  // The manifest counts in seconds, while segments and words count in milliseconds.
  Manifest m = testing::takeManifest(160, 90, {T::screen, T::camera}, kTalkMs / 1000);
  m.cameraSize = Manifest::Size::truncating(160, 90);
  EditDocument d = testing::plainEdit(
      m, {seg("s1", 0, kLockedFromMs), seg("s2", kLockedFromMs, kLockedToMs), seg("s3", kLockedToMs, kTalkMs)});
  // Index 1 is s2, the stretch between the two locked bounds.
  d.timeline.segments[1].locked = true;
  testing::writeProject(talk.project, m, d);

  Transcript transcript;
  transcript.locale = "en-US";
  // The seed is fixed and the standard defines the sequence of mt19937, so each run gets the same
  // transcript. Another seed moves the sentences, and with them the moments the commands choose.
  std::mt19937 random(81);
  double at = 0;
  speak(transcript.words, at, random, -1, &talk.chatter);
  // The opening chatter ends at 29680 ms, so this is 41680 ms, 12 s into the first passage on a
  // topic.
  talk.introMs = at + 12000;
  // No passage starts in the last 30 s of the recording.
  while (at < kTalkMs - 30000) {
    // Each topic holds for 400 s: 399999 ms gives 0, 400000 gives 1, and anything from 800000
    // gives 2. The min keeps the index inside kTopics if the talk is made longer.
    const int topic = std::min(2, int(at / 400000));
    // A chatter passage near the end of each of the first two topics.
    const bool chatterNow = (at > 385000 && at < 415000) || (at > 785000 && at < 815000);
    // A passage is chatter by its start alone. One that starts at 384000 ms stays on its topic
    // although it runs into the chatter band. Only chatter passages add to talk.chatter.
    speak(transcript.words, at, random, chatterNow ? -1 : topic, chatterNow ? &talk.chatter : nullptr);
  }
  transcript.save(talk.project);
  return talk;
}

// Reads the file again on each call, so a test sees what the program saved and not an older copy.
EditDocument editOf(const fs::path& project) { return EditDocument::decode(readFile(project / "edit.json")); }

// The edit length `brevanto timeline` prints for the project's timeline.
double timelineLength(const fs::path& project, const fs::path& scratch) {
  // The timeline command is given the timeline object alone, so it is taken out of edit.json into
  // a file of its own.
  const fs::path file = scratch / "timeline.json";
  writeFileAtomically(file, parseJson(readFile(project / "edit.json"))["timeline"].dump());
  const auto run = runProgram({"timeline", file.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  // Stays at -1 when the printed line has another form, which no caller's expected length matches.
  double ms = -1;
  EXPECT_EQ(std::sscanf(run.out.c_str(), "Edit duration: %lf ms", &ms), 1) << run.out;
  return ms;
}

TEST_F(PlanningCommands, CondensingATalkKeepsTheOpeningTheLockedStretchAndNoChatter) {
  const Talk talk = makeTalk(dir);
  // The dry run has to come first: the check below that three segments are left would fail after
  // the real run.
  const auto dry = runProgram({"condense", talk.project.string(), "--minutes", "8", "--dry-run"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_NE(dry.out.find("stream chatter"), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find("(locked)"), std::string::npos) << dry.out;
  EXPECT_EQ(editOf(talk.project).timeline.segments.size(), 3u);  // a dry run saves nothing

  const auto run = runProgram({"condense", talk.project.string(), "--minutes", "8"});
  ASSERT_EQ(run.status, 0) << run.err;
  const double length = timelineLength(talk.project, dir);
  // Eight minutes are 480000 ms, and the result may miss that by a tenth either way.
  EXPECT_NEAR(length, 480000, 48000) << run.out;
  const Timeline t = editOf(talk.project).timeline;
  // Looks at the locked stretch every half second, 80 moments in all. outputMs gives no value for
  // a source moment that was cut.
  for (double ms = kLockedFromMs; ms < kLockedToMs; ms += 500) EXPECT_TRUE(t.outputMs(ms)) << ms;
  EXPECT_TRUE(t.outputMs(talk.introMs)) << talk.introMs << dry.out;
  // Takes the middle of each word, so a cut that falls slightly inside a word's edge still counts
  // as removing it. A word from 0 to 300 ms is looked up at 150.
  for (const auto& w : talk.chatter) EXPECT_FALSE(t.outputMs((w.startMs + w.endMs) / 2)) << w.text << " " << w.startMs;

  // The usual number parsers accept "nan", and comparing it with 0 is false both ways, so a plain
  // "not above 0" test written as a <= would let it pass.
  const auto bad = runProgram({"condense", talk.project.string(), "--minutes", "nan"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("not a number of minutes above 0"), std::string::npos) << bad.err;
}

TEST_F(PlanningCommands, ShortsOfATalkAreUprightAndAsLongAsTheirMoments) {
  const Talk talk = makeTalk(dir);
  // Kept as raw bytes, so even a rewrite of the file with the same meaning would be noticed.
  const std::string before = readFile(talk.project / "edit.json");
  const auto run = runProgram({"shorts", talk.project.string(), "--count", "2", "--export", (dir / "shorts").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Moments: 2"), std::string::npos) << run.out;
  EXPECT_EQ(readFile(talk.project / "edit.json"), before);  // the long edit never changes
  int files = 0;
  // Walks over the "Wrote FILE (W x H, S s)" lines of the output. The search resumes one character
  // further on, or it would find the same line for ever.
  for (std::size_t at = run.out.find("Wrote "); at != std::string::npos; at = run.out.find("Wrote ", at + 1)) {
    const auto line = run.out.substr(at, run.out.find('\n', at) - at);
    // The last " (" is the one before the size, even if the path has brackets of its own. In
    // "Wrote a.mp4 (1080 x 1920, 30.0 s)" it is at 11, and the five characters from 6 are the
    // name.
    const auto open = line.rfind(" (");
    const fs::path file = line.substr(6, open - 6);
    double seconds = 0;
    int width = 0, height = 0;
    ASSERT_EQ(std::sscanf(line.c_str() + open, " (%d x %d, %lf s)", &width, &height, &seconds), 3) << line;
    const Json probe = testing::ffprobe(file, {"-show_streams", "-select_streams", "v", "-show_format"});
    EXPECT_EQ(probe["streams"][0]["width"], 1080);
    EXPECT_EQ(probe["streams"][0]["height"], 1920);
    // ffprobe gives the duration as text. It may differ from the printed length by one frame at 30
    // frames a second plus a millisecond.
    EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), seconds, 1.0 / 30 + 1e-3) << line;
    // Leaves a still from 5 s into each short in the build folder, and no check reads it. The file
    // count goes up inside the name, so the count below depends on this call.
    testing::ffmpeg({"-ss", "5", "-i", file.string(), "-frames:v", "1",
                     (BV_BINARY_DIR "/tests/planning-short-" + std::to_string(++files) + ".png")});
  }
  EXPECT_EQ(files, 2) << run.out;
}

TEST_F(PlanningCommands, PunchInsCutToTheCameraAloneAndChangeNothingElse) {
  const Talk talk = makeTalk(dir);
  const Timeline before = editOf(talk.project).timeline;
  const auto run = runProgram({"punch-ins", talk.project.string(), "--per-minute", "2"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Two a minute over 20 minutes.
  EXPECT_NE(run.out.find("Made 40 punch-ins."), std::string::npos) << run.out;
  const Timeline after = editOf(talk.project).timeline;
  // Punch-ins split segments and change the layout of pieces, but take no time out and add none.
  EXPECT_DOUBLE_EQ(timelineLength(talk.project, dir), before.durationMs());
  const auto starts = after.segmentStartsMs();
  std::optional<double> punchedAt;
  int punched = 0;
  for (std::size_t i = 0; i < after.segments.size(); ++i) {
    const auto& s = after.segments[i];
    const bool isPunchIn = s.layout == SegmentLayout::camera;
    // Both edges of a punch-in are hard cuts, and the second edge belongs to the segment after it.
    // In plain, punch-in, plain, the last two have hardCut set and the first has not.
    const bool followsOne = i > 0 && after.segments[i - 1].layout == SegmentLayout::camera;
    EXPECT_EQ(s.hardCut.value_or(false), isPunchIn || followsOne) << s.id;
    if (!isPunchIn) {
      EXPECT_FALSE(s.layout) << s.id;
    }
    if (isPunchIn) {
      ++punched;
      EXPECT_LE(s.sourceEndMs - s.sourceStartMs, 1600) << s.id;
      // 400 ms into the first punch-in, away from the cut itself, for the frame drawn below.
      if (!punchedAt) punchedAt = starts[i] + 400;
    }
    // Splitting must hand the lock on to the pieces of s2 and to no others. A piece that crossed
    // either bound would be expected to be unlocked.
    EXPECT_EQ(s.isLocked(), s.sourceStartMs >= kLockedFromMs && s.sourceEndMs <= kLockedToMs) << s.id;
  }
  EXPECT_EQ(punched, 40);
  ASSERT_TRUE(punchedAt);
  const fs::path png = BV_BINARY_DIR "/tests/planning-punch-in.png";
  const auto frame = runProgram({"render-frame", talk.project.string(), "--at", fmt::format("{:.0f}", *punchedAt),
                                 "--out", png.string(), "--overwrite"});
  ASSERT_EQ(frame.status, 0) << frame.err;
  const QImage image(QString::fromStdString(png.string()));
  // Points on a 160 by 90 grid, scaled to the size of the image: the centre and two opposite
  // corners, where a border of the blue screen would show. The limits are loose because video
  // coding shifts pure red a little.
  for (const auto& [x, y] : {std::pair{2, 2}, std::pair{80, 45}, std::pair{157, 87}}) {
    EXPECT_GT(qRed(image.pixel(x * image.width() / 160, y * image.height() / 90)), 200) << x << "," << y;
    EXPECT_LT(qBlue(image.pixel(x * image.width() / 160, y * image.height() / 90)), 60) << x << "," << y;
  }
}

TEST_F(PlanningCommands, InstantVersionsAreSavedAsVersionsAndTheEditStays) {
  const Talk talk = makeTalk(dir);
  const std::string before = readFile(talk.project / "edit.json");
  const auto story = runProgram({"instant-version", talk.project.string(), "story"});
  ASSERT_EQ(story.status, 0) << story.err;
  EXPECT_NE(story.out.find("Saved \"Story version\" as version "), std::string::npos) << story.out;
  const auto kinetic = runProgram({"instant-version", talk.project.string(), "kinetic"});
  ASSERT_EQ(kinetic.status, 0) << kinetic.err;
  EXPECT_NE(kinetic.out.find("bigWords"), std::string::npos) << kinetic.out;
  EXPECT_EQ(readFile(talk.project / "edit.json"), before);
  const auto listed = runProgram({"versions", talk.project.string()});
  EXPECT_NE(listed.out.find("Kinetic version"), std::string::npos) << listed.out;
  // Both versions split the edit's segments and set layouts, designs and
  // transitions on the pieces; nothing else of a segment changes.
  const Timeline edit = editOf(talk.project).timeline;
  // The names are those the program saved the versions under, and loading goes by the name.
  for (const char* name : {"Story version", "Kinetic version"}) {
    SCOPED_TRACE(name);
    const auto version = EditVersion::load(name, talk.project);
    ASSERT_TRUE(version);
    const Timeline& t = version->document.timeline;
    EXPECT_GT(t.segments.size(), edit.segments.size());
    EXPECT_DOUBLE_EQ(t.durationMs(), edit.durationMs());
    bool changed = false;
    for (const auto& piece : t.segments) {
      // The edit's segments do not overlap, so at most one can hold the piece. A piece that
      // reaches over a segment's edge finds none and stops the test.
      const auto whole = std::find_if(edit.segments.begin(), edit.segments.end(), [&](const auto& s) {
        return s.sourceStartMs <= piece.sourceStartMs && piece.sourceEndMs <= s.sourceEndMs;
      });
      ASSERT_NE(whole, edit.segments.end()) << piece.id;
      Timeline::Segment plain = piece;
      // Has to be read before the resets below, which wipe the very fields it looks at.
      changed = changed || plain.layout || plain.design || plain.transitionIn;
      plain.layout.reset();
      plain.design.reset();
      plain.transitionIn.reset();
      // With the id and the source range taken from the whole segment as well, the comparison
      // covers all that a version must leave alone. A field that versions are newly allowed to set
      // has to be reset here too.
      plain.id = whole->id;
      plain.sourceStartMs = whole->sourceStartMs;
      plain.sourceEndMs = whole->sourceEndMs;
      EXPECT_EQ(plain, *whole) << piece.id;
    }
    // Without this, a version that only split the segments would pass.
    EXPECT_TRUE(changed);
  }
  // A name the command does not accept ends with status 2, like other arguments it cannot use.
  const auto clean = runProgram({"instant-version", talk.project.string(), "clean"});
  EXPECT_EQ(clean.status, 2);
  // The example project is under 15 s: no punch-ins, and the edit stays as it was.
  const fs::path demo = copyOfDemo("demo.brevn");
  // Finding nothing is a normal result, so the status is 0 and the message goes to the standard
  // output.
  const auto none = runProgram({"punch-ins", demo.string()});
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "No good moments found (or the video is under 15 s).\n");
}

}  // namespace
}  // namespace brevanto
