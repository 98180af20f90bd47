// Finding the video files of a drone import on cards, in folders and among loose
// clips; what each file says of itself, the candidates of recordings and their posters.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include <fmt/format.h>

#include "director/DroneImport.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "support/MediaFiles.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// The results are compared relative to `root` and sorted, so the expected lists can be written as
// short literals and no test depends on the order in which the scan returns its files.
std::vector<std::string> names(std::vector<fs::path> files, const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.lexically_relative(root).string());
  std::ranges::sort(out);
  return out;
}

TEST(DroneImport, VideoFilesOfCardsFoldersAndClips) {
  // The folder name is fixed, so whatever an earlier aborted run left there is removed before the
  // tree is built.
  const fs::path root = fs::path(::testing::TempDir()) / "drone-import-scan";
  fs::remove_all(root);
  const fs::path media = root / "card" / "DCIM" / "100MEDIA";
  fs::create_directories(media);
  fs::create_directories(root / "card" / ".Trashes");
  // Every kind of entry the scan must tell apart: clips in either letter case, a flight log and a
  // preview beside their clip, a hidden file, a clip inside a hidden folder, a clip outside the
  // card and a file that is no video.
  for (const fs::path& f :
       {media / "DJI_0001.MP4", media / "DJI_0001.SRT", media / "DJI_0001.LRF", media / "b.mov", media / ".hidden.mp4",
        root / "card" / ".Trashes" / "old.mp4", root / "loose.MOV", root / "notes.txt"})
    std::ofstream(f) << "x";
  // A FIFO with a video's name: the extension alone must not be enough, since opening a pipe for
  // reading blocks until something writes to it.
  ASSERT_EQ(mkfifo((media / "pipe.mp4").c_str(), 0600), 0);
  fs::create_directory_symlink(root / "card", media / "loop");  // would walk for ever
  // Unlike the folder link above, a link to a regular file is expected in the result, and under
  // its own name `linked.mp4` rather than that of its target.
  fs::create_symlink(root / "loose.MOV", media / "linked.mp4");

  struct Case {
    const char* name;
    std::vector<fs::path> given;
    std::vector<std::string> found;
  };
  // Folders are walked, files given directly are taken as they are, and both must pass the same
  // tests: of the four loose paths one has the wrong extension, one does not exist and one is a
  // pipe, which leaves a single clip.
  const std::vector<Case> cases{
      {"a card",
       {root / "card"},
       {"card/DCIM/100MEDIA/DJI_0001.MP4", "card/DCIM/100MEDIA/b.mov", "card/DCIM/100MEDIA/linked.mp4"}},
      {"loose clips",
       {root / "loose.MOV", root / "notes.txt", root / "missing.mp4", media / "pipe.mp4"},
       {"loose.MOV"}},
      {"nothing", {}, {}},
      {"a pseudo file system", {"/proc"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names(DroneImport::videoFiles(c.given), root), c.found);
  }

  // There are 300 matching files, half of them one level down, so the expectations below hold only
  // while `kMostFiles` is no more than 300.
  const fs::path many = root / "many";
  fs::create_directories(many / "sub");
  for (int i = 0; i < 150; ++i) {
    std::ofstream(many / ("a" + std::to_string(i) + ".mp4")) << "x";
    std::ofstream(many / "sub" / ("b" + std::to_string(i) + ".mp4")) << "x";
  }
  EXPECT_EQ(DroneImport::videoFiles({many}).size(), DroneImport::kMostFiles);
  // The limit counts over all given paths together: a loose clip ahead of the folder takes one of
  // the places instead of adding one to the total.
  EXPECT_EQ(DroneImport::videoFiles({root / "loose.MOV", many}).size(), DroneImport::kMostFiles);
  fs::remove_all(root);
}

// A DJI flight log: one subtitle a frame for `frames` frames at 30 fps.
std::string flightLog(int frames, const std::string& colorMode = "default") {
  std::string out;
  for (int i = 0; i < frames; ++i) {
    // A step of 33 ms stands in for 1/30 s, so frame 44 runs from 00:00:01,452 to 00:00:01,485.
    // The minutes are fixed at 00, so a log has to stay below 60 s, about 1818 frames, to keep
    // valid times.
    const int ms = i * 33;
    char clock[64];
    std::snprintf(clock, sizeof clock, "00:00:%02d,%03d --> 00:00:%02d,%03d", ms / 1000, ms % 1000, (ms + 33) / 1000,
                  (ms + 33) % 1000);
    // The frame number is appended to the latitude as digits, so each frame gets its own text but
    // the values do not rise steadily: frame index 9 gives 47.39 and index 10 gives 47.310.
    out += std::to_string(i + 1) + "\n" + clock + "\n<font size=\"28\">FrameCnt: " + std::to_string(i + 1) +
           ", DiffTime: 33ms\n2024-07-12 09:30:15.123\n[iso: 100] [shutter: 1/500.0] [fnum: 1.7] [ev: 0] "
           "[color_md: " +
           colorMode + "] [latitude: 47.3" + std::to_string(i) +
           "] [longitude: 8.5] [rel_alt: 12.0 abs_alt: 480.0]</font>\n\n";
  }
  return out;
}

// The clips are encoded by ffmpeg; `extra` carries further ffmpeg arguments, by which the tests
// give a clip its tags, colours, size or sound.
void clip(const fs::path& file, double seconds, const std::vector<std::string>& extra = {}) {
  testing::makeTestPicture(file, seconds, extra);
}

// Only the path is set; index, lens, time, bytes and seconds keep their defaults. That is enough
// for tests about names, order and missing files, but not for sums of length or size.
DroneClip::Part partAt(const fs::path& url) {
  DroneClip::Part p;
  p.url = url;
  return p;
}

// Bare names as `DroneImport::facts` takes them, including the file itself, in whatever order the
// directory yields them.
std::vector<std::string> siblingsOf(const fs::path& file) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(file.parent_path())) out.push_back(e.path().filename().string());
  return out;
}

// A card encoded once for the whole suite, since making the clips is slow. The tests share it, so
// they must not change what lies in `media()`: one of them expects an exact list of the videos
// found there. Further files belong elsewhere below `root_`, whose name holds the process id to
// keep parallel runs apart.
class DroneCard : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = fs::path(::testing::TempDir()) / ("drone-card-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(media());
    // The maker tag is two spaces, to show that a blank tag counts as absent. `use_metadata_tags`
    // makes the MP4 muxer write the plain `make` and `model` keys.
    clip(media() / "DJI_0001.MP4", 1.5,
         {"-metadata", "make=  ", "-metadata", "model=FC8482", "-movflags", "use_metadata_tags"});
    // The log is lower case beside an upper-case clip, to test matching regardless of case. Its 45
    // frames of 33 ms last 1.485 s, about the length of the clip.
    std::ofstream(media() / "dji_0001.srt") << flightLog(45, "D_LOG_M");
    clip(media() / "DJI_0002.MP4", 2);
    // A well-formed subtitle file with the right name but without any flight data, so only its
    // content can rule it out.
    std::ofstream(media() / "DJI_0002.SRT") << "1\n00:00:00,000 --> 00:00:01,000\nhello\n\n";
    // ffmpeg chooses the container from the extension and knows none for LRF, so the format has to
    // be named.
    clip(media() / "DJI_0002.LRF", 2, {"-f", "mp4"});
    clip(media() / "HLG.MOV", 1,
         {"-color_trc", "arib-std-b67", "-color_primaries", "bt2020", "-colorspace", "bt2020nc"});
    // The source of the rotated clip lies outside `media()`, so that a scan of the card does not
    // count it as a recording.
    clip(root_ / "upright.mp4", 1);
    // The stream copy keeps the 160x90 pictures as they are and adds only a rotation tag, so the
    // upright size of 90x160 can come from nothing but that tag.
    testing::ffmpeg({"-i", (root_ / "upright.mp4").string(), "-c", "copy", "-metadata:s:v:0", "rotate=90",
                     (media() / "ROT.mp4").string()});
    // Low contrast and pale colour make the picture look like ungraded log footage: luma 0 to 255
    // is squeezed into 64 to about 191, and chroma keeps a fifth of its distance from 128, so 228
    // becomes 148. No tag or log says so; the pixels alone must.
    clip(media() / "FLAT.mp4", 1, {"-vf", "lutyuv=y=64+val/2:u=128+(val-128)/5:v=128+(val-128)/5"});
    testing::ffmpeg({"-f", "lavfi", "-i", "sine=d=1", (media() / "SOUND.mp4").string()});
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }
  static fs::path media() { return root_ / "DCIM" / "100MEDIA"; }
  // A failure is reported with the file's name and default facts are returned, so the calling test
  // goes on to its own checks instead of reading an empty optional.
  static DroneImport::Facts factsOf(const std::string& name) {
    const auto f = DroneImport::facts(media() / name, siblingsOf(media() / name));
    EXPECT_TRUE(f) << name;
    return f.value_or(DroneImport::Facts{});
  }
  // Turns one file into a recording of one part, with the part's fields filled from the file's
  // facts. The same facts serve as the list for the parts and as the third argument of
  // `candidate`.
  static DroneImport::Candidate single(const std::string& name) {
    const DroneImport::Facts f = factsOf(name);
    DroneClip::Part part{media() / name, f.recognition.index, f.recognition.lens, f.recognition.timestamp,
                         f.bytes,        f.video.seconds};
    return DroneImport::candidate({part}, {f}, f);
  }
  static inline fs::path root_;
};

TEST_F(DroneCard, FactsOfEachFile) {
  const DroneImport::Facts one = factsOf("DJI_0001.MP4");
  EXPECT_EQ(one.srt, media() / "dji_0001.srt") << "the flight log is found whatever its case";
  ASSERT_TRUE(one.srtText);
  // Comparing the length is enough to notice a log that was cut off, and avoids printing the whole
  // text on failure.
  EXPECT_EQ(one.srtText->size(), flightLog(45, "D_LOG_M").size()) << "the whole log is kept, not the start";
  EXPECT_FALSE(one.make) << "a maker of spaces is none";
  EXPECT_EQ(one.model, "FC8482");
  EXPECT_EQ(one.bytes, static_cast<std::int64_t>(fs::file_size(media() / "DJI_0001.MP4")));

  const DroneImport::Facts two = factsOf("DJI_0002.MP4");
  EXPECT_FALSE(two.srt) << "a subtitle file that is no flight log is not one";
  EXPECT_FALSE(two.srtText);
  EXPECT_EQ(two.recognition.lrf, media() / "DJI_0002.LRF");

  EXPECT_TRUE(factsOf("HLG.MOV").video.hlg);
  EXPECT_TRUE(factsOf("ROT.mp4").video.rotated);
  // A file without a video stream and a file that does not exist both give an empty result, not an
  // exception.
  EXPECT_FALSE(DroneImport::facts(media() / "SOUND.mp4", siblingsOf(media() / "SOUND.mp4"))) << "sound alone";
  EXPECT_FALSE(DroneImport::facts(media() / "missing.mp4", {}));

  // A flight log that is not UTF-8 is not read.
  const fs::path bad = root_ / "bad";
  // A folder of its own keeps this clip out of the card, whose list of recordings another test
  // checks.
  fs::create_directories(bad);
  fs::copy_file(media() / "DJI_0001.MP4", bad / "DJI_0001.MP4");
  // Three valid frames come before the two bytes, which can never occur in UTF-8, so the encoding
  // alone decides. The clip still has facts; only its log text is missing.
  std::ofstream(bad / "DJI_0001.SRT") << flightLog(3) << "\xff\xfe";
  const auto badFacts = DroneImport::facts(bad / "DJI_0001.MP4", siblingsOf(bad / "DJI_0001.MP4"));
  ASSERT_TRUE(badFacts);
  EXPECT_FALSE(badFacts->srtText);
}

TEST_F(DroneCard, MetadataTags) {
  // Both spellings of the model key are present. The plain key is looked at first, and its blank
  // value ends the search instead of falling through to the QuickTime key; the call with only the
  // QuickTime key shows that this one is understood too.
  const std::map<std::string, std::string> tags{
      {"make", " DJI\n"}, {"com.apple.quicktime.model", "Mini 4 Pro"}, {"model", ""}};
  EXPECT_EQ(DroneImport::metadataString(tags, "make"), "DJI");
  EXPECT_FALSE(DroneImport::metadataString(tags, "model")) << "the first tag of the key, blank, is none";
  EXPECT_EQ(DroneImport::metadataString({{"com.apple.quicktime.model", "Mini 4 Pro"}}, "model"), "Mini 4 Pro");
  EXPECT_FALSE(DroneImport::metadataString({}, "make"));
  EXPECT_EQ(DroneImport::metadata(media() / "DJI_0001.MP4").at("model"), "FC8482");
  // A file that cannot be read gives an empty map, so callers need no error handling of their own.
  EXPECT_TRUE(DroneImport::metadata(root_ / "nothing.mp4").empty());
}

TEST_F(DroneCard, CandidatesAndProfiles) {
  const DroneImport::Candidate logged = single("DJI_0001.MP4");
  ASSERT_TRUE(logged.telemetry);
  EXPECT_EQ(logged.profile, DroneProfile::dLogM) << "the log's colour mode names it; no frames sampled";
  EXPECT_EQ(logged.recognition.evidence.front(), DroneInfo::Evidence::srt);
  EXPECT_EQ(logged.make, "DJI") << "the recognised maker before the file's tag";
  EXPECT_EQ(logged.width, 160);
  EXPECT_EQ(logged.height, 90);
  EXPECT_NEAR(logged.seconds, 1.5, 0.05);
  EXPECT_EQ(logged.srts, (std::vector<std::optional<fs::path>>{media() / "dji_0001.srt"}));
  // The last frame starts at 1.452 s, so samples 0.2 s apart fall at 0, 0.2 and so on up to 1.4,
  // which makes eight; the bound leaves room for one more.
  EXPECT_LE(logged.telemetry->samples.size(), 9u) << "five samples a second at most";

  struct Case {
    const char* name;
    DroneProfile profile;
    bool rotated;
    int width, height;
  };
  // None of these clips has a usable flight log, so the profile must come from the file's colour
  // tags or its pictures. The rotated clip reports its size as seen upright, with width and height
  // swapped.
  const std::vector<Case> cases{
      {"HLG.MOV", DroneProfile::hlg, false, 160, 90},
      {"ROT.mp4", DroneProfile::normal, true, 90, 160},
      {"FLAT.mp4", DroneProfile::looksFlat, false, 160, 90},
      {"DJI_0002.MP4", DroneProfile::normal, false, 160, 90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DroneImport::Candidate got = single(c.name);
    EXPECT_EQ(got.profile, c.profile);
    EXPECT_EQ(got.rotated, c.rotated);
    EXPECT_EQ(std::pair(got.width, got.height), std::pair(c.width, c.height));
    EXPECT_FALSE(got.telemetry);
    // A subtitle file that is no flight log, as beside DJI_0002, must not count as evidence
    // either.
    EXPECT_TRUE(std::ranges::find(got.recognition.evidence, DroneInfo::Evidence::srt) ==
                got.recognition.evidence.end());
  }
}

TEST_F(DroneCard, LaterPartsLogsStartWhereTheirPartStarts) {
  // Both parts use the same short file and log, with only the lengths changed by hand, so a
  // five-minute part needs no encoding. Any difference in sample times then comes from the offset
  // alone.
  DroneImport::Facts first = factsOf("DJI_0001.MP4");
  DroneImport::Facts second = first;
  first.video.seconds = 300;
  second.video.seconds = 120;
  const DroneClip::Part a = partAt(media() / "DJI_0001.MP4"), b = a;
  const DroneImport::Candidate c = DroneImport::candidate({a, b}, {first, second}, first);
  ASSERT_TRUE(c.telemetry);
  EXPECT_DOUBLE_EQ(c.seconds, 420);
  EXPECT_EQ(c.bytes, first.bytes * 2);
  EXPECT_EQ(c.srts.size(), 2u);
  // The log covers 0 to about 1.45 s. For the second part it is shifted by the 300 s of the first,
  // so its samples lie between 300 and 301.45 s.
  EXPECT_TRUE(std::ranges::any_of(c.telemetry->samples, [](const auto& s) { return s.t >= 300 && s.t < 302; }));
  // Nothing may lie between the end of the first log and the start of the second part; an offset
  // taken from the log's length instead of the part's would put samples here.
  EXPECT_FALSE(std::ranges::any_of(c.telemetry->samples, [](const auto& s) { return s.t > 2 && s.t < 300; }));
}

TEST_F(DroneCard, PostersAndOrder) {
  const QImage fromPreview = DroneImport::poster(single("DJI_0002.MP4"), 320);
  ASSERT_FALSE(fromPreview.isNull());
  EXPECT_EQ(fromPreview.size(), QSize(160, 90)) << "never enlarged";
  // The tagged clip is 90x160 when upright. Fitting the long side into 40 gives a width of 90 * 40
  // / 160 = 22.5, rounded to 23.
  const QImage small = DroneImport::poster(single("ROT.mp4"), 40);
  ASSERT_FALSE(small.isNull());
  EXPECT_EQ(small.size(), QSize(23, 40)) << "upright, within the edge";
  DroneImport::Candidate none;
  none.parts = {partAt(root_ / "gone.mp4")};
  EXPECT_TRUE(DroneImport::poster(none, 320).isNull());

  std::vector<DroneImport::Candidate> order(3);
  // The three names tell the possible orders apart: plain text order would put DJI_10 first and
  // order by folder would put DJI_3 first. The expected order reads the digits as numbers, 2, 3,
  // 10, and compares the names before the folders.
  order[0].parts = {partAt("/c/DJI_10.MP4")};
  order[1].parts = {partAt("/c/DJI_2.MP4")};
  order[2].parts = {partAt("/b/DJI_3.MP4")};
  DroneImport::sortCandidates(order);
  std::vector<std::string> got;
  for (const auto& c : order) got.push_back(c.parts.front().url.filename().string());
  EXPECT_EQ(got, (std::vector<std::string>{"DJI_2.MP4", "DJI_3.MP4", "DJI_10.MP4"}));
}

TEST(DroneImport, TheRec709Decision) {
  using C = DroneImport::Convert;
  using P = DroneProfile;
  struct Case {
    P profile;
    bool flatIsLog;
    C convert;
    bool converted;
  };
  // The rules behind the table: `no` always wins; normal and HLG pictures are not converted even
  // on `yes`; the two log profiles are converted unless refused; `flatIsLog` matters only for a
  // picture that merely looks flat, and there only when the choice is automatic.
  const std::vector<Case> cases{
      {P::normal, true, C::yes, false},
      {P::hlg, true, C::yes, false},
      {P::dLogM, false, C::automatic, true},
      {P::dLog, false, C::automatic, true},
      {P::dLog, true, C::no, false},
      {P::dLogM, false, C::yes, true},
      {P::looksFlat, false, C::automatic, false},
      {P::looksFlat, true, C::automatic, true},
      {P::looksFlat, false, C::yes, true},
      {P::looksFlat, true, C::no, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(toText(c.profile)) + " " + std::string(toText(c.convert)));
    EXPECT_EQ(DroneImport::shouldConvert(c.profile, c.flatIsLog, c.convert), c.converted);
  }
  // The texts must survive a round trip, and reading them is strict: other letter case, a trailing
  // space or an empty text gives no value rather than a default.
  for (const C c : {C::automatic, C::yes, C::no}) EXPECT_EQ(fromText<C>(toText(c)), c);
  for (const char* other : {"Yes", "AUTO", "", "maybe", "no "}) EXPECT_FALSE(fromText<C>(other)) << other;
}

TEST_F(DroneCard, ACardGroupedIntoCandidates) {
  std::vector<std::string> got;
  for (const auto& c : DroneImport::group({root_ / "DCIM"})) got.push_back(c.parts.front().url.filename().string());
  EXPECT_EQ(got, (std::vector<std::string>{"DJI_0001.MP4", "DJI_0002.MP4", "FLAT.mp4", "HLG.MOV", "ROT.mp4"}))
      << "every readable video, sound alone left out";
  // The last argument is asked whether to stop. Answering yes from the start gives an empty list,
  // not a partial one; the split size is passed only to reach that argument.
  EXPECT_TRUE(DroneImport::group({root_ / "DCIM"}, DroneImport::kSplitBytes, [] { return true; }).empty());

  const fs::path split = root_ / "split";
  fs::create_directories(split);
  clip(split / "DJI_0007.MP4", 0.5);
  clip(split / "DJI_0008.MP4", 0.5);
  // A split size of one byte makes even these tiny clips count as files the drone cut at its size
  // limit, so the consecutive numbers 0007 and 0008 join. With the default size, below, the same
  // two files stay apart.
  const auto joined = DroneImport::group({split}, 1);
  ASSERT_EQ(joined.size(), 1u) << "parts of a recording the drone split";
  EXPECT_EQ(joined.front().parts.size(), 2u);
  EXPECT_NEAR(joined.front().seconds, 1.0, 0.05);
  EXPECT_EQ(DroneImport::group({split}).size(), 2u) << "small files are recordings of their own";

  struct Name {
    const char* file;
    const char* base;
  };
  // Each run of characters outside the kept set becomes one hyphen: two spaces give a single one,
  // and so does the two-byte accented letter. Underscores and inner dots stay, and only the last
  // extension is dropped.
  for (const Name n : {Name{"/c/DJI 0042.MP4", "drone-DJI-0042"}, Name{"/c/a  b\u00e9c.d.mov", "drone-a-b-c.d"},
                       Name{"/c/DJI_0001_D.MP4", "drone-DJI_0001_D"}}) {
    DroneImport::Candidate c;
    c.parts = {partAt(n.file)};
    EXPECT_EQ(DroneImport::assetBaseName(c), n.base) << n.file;
  }
}

// Looks only at the direct entries of the folder, so the caller has to pass the folder in which a
// join would have put its work folder.
bool workFolderLeft(const fs::path& folder) {
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().starts_with(".drone-join-")) return true;
  return false;
}

TEST_F(DroneCard, SplitPartsJoinedByStreamCopy) {
  const fs::path parts = root_ / "parts";
  fs::create_directories(parts);
  // The tone lasts 3 s, longer than any part, and `-shortest` cuts it to the length of the
  // picture.
  const std::vector<std::string> sound{"-f", "lavfi", "-i", "sine=d=3:r=48000", "-shortest", "-c:a", "aac"};
  auto part = [&](const std::string& name, double seconds, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = sound;
    args.insert(args.end(), extra.begin(), extra.end());
    clip(parts / name, seconds, args);
    return parts / name;
  };
  // The drone's own timecode track is data the joined movie leaves out.
  const fs::path a = part("DJI_0001.MOV", 1, {"-timecode", "00:00:00:00"}), b = part("DJI_0002.MOV", 1),
                 c = part("DJI_0003.MOV", 0.5);
  const fs::path out = root_ / "bundle.brevn";
  fs::create_directories(out);
  const fs::path joined = out / "joined.mov";
  // The target already exists, so the join must replace it; the checks below would fail on this
  // text file if it were left in place.
  std::ofstream(joined) << "an earlier join";
  DroneImport::join({a, b, c}, joined);

  const auto probe = testing::ffprobe(joined, {"-show_streams", "-show_format"});
  // Two streams, picture and sound: a third would be the timecode track that the first part
  // carries.
  ASSERT_EQ(probe["streams"].size(), 2u) << probe.dump();
  EXPECT_EQ(probe["streams"][0]["codec_name"], "h264");
  EXPECT_EQ(probe["streams"][1]["codec_name"], "aac");
  EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), 2.5, 0.1);
  EXPECT_NE(probe["format"]["format_name"].get<std::string>().find("mov"), std::string::npos);
  const auto frames = testing::ffprobe(joined, {"-select_streams", "v", "-show_entries", "packet=pts_time"});
  // The parts last 1 + 1 + 0.5 s at 30 frames a second, so 75 packets. Fewer would mean frames
  // lost at a seam, more would mean frames repeated.
  EXPECT_EQ(frames["packets"].size(), 75u) << "every picture copied once";
  bool seam = false;
  // The tolerance of 0.01 s is below the frame distance of 0.033 s, so only a picture placed right
  // at the seam satisfies it.
  for (const auto& p : frames["packets"]) seam |= std::abs(std::stod(p["pts_time"].get<std::string>()) - 1.0) < 0.01;
  EXPECT_TRUE(seam) << "the second part starts at 1 s";
  EXPECT_FALSE(workFolderLeft(out));

  DroneImport::join({b}, out / "single.mov");
  EXPECT_NEAR(
      std::stod(testing::ffprobe(out / "single.mov", {"-show_format"})["format"]["duration"].get<std::string>()), 1.0,
      0.1);

  // Refusals and failures leave what was there and no work folder.
  const fs::path larger = parts / "DJI_0004.MOV";
  // Same codec and frame rate but 320x180 instead of 160x90, so the parts cannot share one stream
  // without encoding again.
  testing::ffmpeg(
      {"-f", "lavfi", "-i", "testsrc2=s=320x180:r=30:d=1", "-c:v", "libx264", "-preset", "ultrafast", larger.string()});
  const std::uintmax_t before = fs::file_size(joined);
  // Written as try and catch because the message matters too: it must name the part that does not
  // fit and the one it should have followed.
  try {
    DroneImport::join({a, larger}, joined);
    ADD_FAILURE() << "parts of other sizes joined";
  } catch (const VideoImporter::ImportError& e) {
    EXPECT_NE(std::string(e.what()).find("DJI_0004.MOV does not continue DJI_0001.MOV"), std::string::npos) << e.what();
  }
  // The size stands for the content here: a refused join must not have touched the earlier result.
  EXPECT_EQ(fs::file_size(joined), before);
  // The folder is given an entry so that it is not empty; the join must neither replace it nor
  // clear it away.
  fs::create_directories(out / "taken" / "inside");
  EXPECT_THROW(DroneImport::join({a, b}, out / "taken"), VideoImporter::ImportError) << "a folder is in the way";
  EXPECT_TRUE(fs::exists(out / "taken" / "inside"));
  EXPECT_THROW(DroneImport::join({a, root_ / "gone.mov"}, joined), std::exception);
  EXPECT_THROW(DroneImport::join({}, joined), VideoImporter::ImportError);
  EXPECT_THROW(DroneImport::join({a}, root_ / "no-folder" / "joined.mov"), VideoImporter::ImportError);
  EXPECT_FALSE(workFolderLeft(out));
  EXPECT_FALSE(workFolderLeft(root_));

  // Removes a folder with everything in it, and takes an absent path or an empty optional without
  // complaint, so clean-up code can call it unconditionally.
  DroneImport::removeIfPresent(out / "taken");
  DroneImport::removeIfPresent(std::nullopt);
  DroneImport::removeIfPresent(out / "never");
  EXPECT_FALSE(fs::exists(out / "taken"));
}

// Tests the sidecars and the record without encoding any video: the candidates are put together by
// hand and the clips they name do not exist, only the logs do. The folder is made anew for each
// test, because each writes into the bundle.
class DroneFacts : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) / ("drone-facts-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "card");
    fs::create_directories(bundle());
    for (const char* name : {"A.SRT", "C.SRT"}) std::ofstream(root_ / "card" / name) << flightLog(10);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path bundle() const { return root_ / "Flight.brevn"; }
  fs::path sidecars() const { return bundle() / "assets" / "drone"; }
  // Entry i of `srts` belongs to part i + 1, and an empty entry is a part without a log. The
  // telemetry comes from a generated log rather than from these paths, so a candidate can have
  // telemetry although none of its parts has a log.
  DroneImport::Candidate clipOf(std::vector<std::optional<fs::path>> srts, bool telemetry = true) const {
    DroneImport::Candidate c;
    for (std::size_t i = 0; i < srts.size(); ++i)
      c.parts.push_back(partAt(root_ / "card" / fmt::format("DJI_000{}.MP4", i + 1)));
    c.srts = std::move(srts);
    c.fps = 25;
    c.make = "DJI";
    c.recognition.evidence = {DroneInfo::Evidence::srt, DroneInfo::Evidence::name};
    if (telemetry) c.telemetry = DroneTelemetry::parse({{flightLog(10), 0}}, 5);
    return c;
  }
  // Gives an empty list when the sidecar folder does not exist, so a test can ask what was written
  // without checking for the folder first.
  std::vector<std::string> written() const {
    std::vector<std::string> out;
    if (fs::exists(sidecars()))
      for (const auto& e : fs::directory_iterator(sidecars())) out.push_back(e.path().filename().string());
    std::ranges::sort(out);
    return out;
  }
  fs::path root_;
};

TEST_F(DroneFacts, SidecarsAndTheRecord) {
  const fs::path a = root_ / "card" / "A.SRT", c = root_ / "card" / "C.SRT";
  struct Case {
    const char* name;
    std::vector<std::optional<fs::path>> srts;
    std::vector<std::string> files;
    std::optional<std::string> srtFile;
  };
  // A single part gets no number. With several parts, each copy keeps the number of its part, so a
  // missing log leaves a gap instead of shifting the later ones, and the record points to the
  // first log that exists.
  const std::vector<Case> cases{
      {"one part", {a}, {"flight.srt", "flight.telemetry.json"}, "assets/drone/flight.srt"},
      {"three parts, the second without a log",
       {a, std::nullopt, c},
       {"flight-part1.srt", "flight-part3.srt", "flight.telemetry.json"},
       "assets/drone/flight-part1.srt"},
      {"two parts, only the second with a log",
       {std::nullopt, c},
       {"flight-part2.srt", "flight.telemetry.json"},
       "assets/drone/flight-part2.srt"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The cases share one bundle, so the files of the previous case have to go before the folder
    // is listed.
    fs::remove_all(bundle() / "assets");
    const DroneInfo info = DroneInfo::make(clipOf(k.srts), bundle(), "flight");
    EXPECT_EQ(written(), k.files);
    EXPECT_EQ(info.srtFile, k.srtFile);
    EXPECT_EQ(info.telemetryFile, "assets/drone/flight.telemetry.json");
    EXPECT_EQ(info.parts, static_cast<int>(k.srts.size()));
    EXPECT_EQ(info.originalName, "DJI_0001.MP4");
    EXPECT_EQ(info.maker, "DJI");
    EXPECT_EQ(info.fileFps, 25);
    ASSERT_TRUE(info.srtFile);
    EXPECT_EQ(readFile(bundle() / *info.srtFile), flightLog(10)) << "a byte-for-byte copy";
  }
  // The telemetry sidecar reads back as the clip's telemetry.
  const DroneImport::Candidate one = clipOf({a});
  const DroneInfo info = DroneInfo::make(one, bundle(), "flight");
  // Compared as a whole, so a field that is lost or rounded differently on the way through JSON
  // shows up here.
  EXPECT_EQ(DroneTelemetry::fromJson(parseJson(readFile(bundle() / *info.telemetryFile))), *one.telemetry);

  // drone.json as written.
  DroneInfo::save(info, bundle());
  const Json saved = parseJson(readFile(bundle() / "drone.json"));
  EXPECT_EQ(saved["evidence"], Json::parse(R"(["srt", "name"])"));
  EXPECT_EQ(saved["srtFile"], "assets/drone/flight.srt");
  EXPECT_TRUE(saved.contains("summary"));
  EXPECT_EQ(DroneInfo::fromJson(saved), info);
}

TEST_F(DroneFacts, WithoutTelemetryEvidenceOrRates) {
  DroneImport::Candidate bare = clipOf({std::nullopt}, false);
  bare.recognition.evidence.clear();
  const DroneInfo info = DroneInfo::make(bare, bundle(), "flight");
  EXPECT_TRUE(written().empty());
  // The evidence is never left empty: a clip that nothing recognised is recorded as marked.
  EXPECT_EQ(info.evidence, std::vector{DroneInfo::Evidence::marked});
  DroneInfo::save(info, bundle());
  const Json saved = parseJson(readFile(bundle() / "drone.json"));
  // Unknown values are left out of the file rather than written as null, while `conformed` is
  // written even when it is false.
  for (const char* key : {"captureFps", "summary", "telemetryFile", "srtFile", "flatIsLog", "place"})
    EXPECT_FALSE(saved.contains(key)) << key;
  EXPECT_EQ(saved["conformed"], false);
  EXPECT_EQ(saved["evidence"], Json::parse(R"(["marked"])"));

  struct Rate {
    double capture, file;
    bool conformed;
  };
  // The ratio of capture to file rate decides: 50 over 25 is 2 and 37.5 over 25 is 1.5, both
  // conformed, while 30 over 25 is only 1.2. A file rate of 0 means unknown and must give false,
  // not an infinite ratio.
  for (const Rate r : {Rate{50, 25, true}, Rate{30, 25, false}, Rate{37.5, 25, true}, Rate{50, 0, false}}) {
    DroneImport::Candidate c = clipOf({std::nullopt});
    c.telemetry->summary.captureFps = r.capture;
    c.fps = r.file;
    EXPECT_EQ(DroneInfo::make(c, bundle(), "rates").conformed, r.conformed) << r.capture << " over " << r.file;
  }
}

TEST_F(DroneFacts, RefusalsAndFailuresLeaveNothing) {
  const fs::path a = root_ / "card" / "A.SRT";
  // An older copy is replaced.
  fs::create_directories(sidecars());
  std::ofstream(sidecars() / "flight.srt") << "older";
  DroneInfo::make(clipOf({a}), bundle(), "flight");
  EXPECT_EQ(readFile(sidecars() / "flight.srt"), flightLog(10));
  fs::remove_all(bundle() / "assets");

  // The stem becomes part of file names, so an empty one, the dot names and anything with a slash
  // are refused, and no folder may remain from the attempt.
  for (const char* stem : {"", ".", "..", "../escape", "a/b"}) {
    SCOPED_TRACE(stem);
    EXPECT_THROW(DroneInfo::make(clipOf({a}), bundle(), stem), FileError);
    EXPECT_FALSE(fs::exists(bundle() / "assets"));
    EXPECT_FALSE(fs::exists(root_ / "escape.telemetry.json"));
  }
  // The third part's log is gone: the telemetry and the first copy go too, and the folders made.
  EXPECT_THROW(DroneInfo::make(clipOf({a, std::nullopt, root_ / "card" / "gone.SRT"}), bundle(), "flight"), FileError);
  EXPECT_FALSE(fs::exists(bundle() / "assets"));
  EXPECT_TRUE(fs::exists(bundle()));
  // A sidecar folder that was there stays, with what it held.
  fs::create_directories(sidecars());
  std::ofstream(sidecars() / "other.srt") << "kept";
  // The first log is copied before the second is found missing, so this also shows that the
  // clean-up removes its own files one by one instead of the whole folder.
  EXPECT_THROW(DroneInfo::make(clipOf({a, root_ / "card" / "gone.SRT"}), bundle(), "flight"), FileError);
  EXPECT_EQ(written(), std::vector<std::string>{"other.srt"});
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// Recordings made into new projects and put into existing ones.
class DroneProjects : public ::testing::Test {
 protected:
  // The source clips are encoded once and only read afterwards; what the tests produce goes to
  // `root_`, which is new for each test.
  static void SetUpTestSuite() {
    card_ = fs::path(::testing::TempDir()) / ("drone-projects-" + std::to_string(getpid()));
    fs::remove_all(card_);
    fs::create_directories(card_ / "other");
    const std::vector<std::string> sound{"-f", "lavfi", "-i", "sine=d=3:r=48000", "-shortest", "-c:a", "aac"};
    // Three parts with matching picture and sound, which can therefore be joined. Only the first
    // two get a log below, so the third shows how a part without one is treated.
    for (const char* name : {"DJI_0001.MP4", "DJI_0002.MP4", "DJI_0003.MP4"}) clip(card_ / name, 1, sound);
    std::ofstream(card_ / "DJI_0001.SRT") << flightLog(30, "D_LOG_M");
    std::ofstream(card_ / "DJI_0002.SRT") << flightLog(30, "D_LOG_M");
    // The same name as the first clip but half its length, for a clash of names between two
    // different recordings.
    clip(card_ / "other" / "DJI_0001.MP4", 0.5);
    clip(card_ / "HLG.MOV", 0.5,
         {"-color_trc", "arib-std-b67", "-color_primaries", "bt2020", "-colorspace", "bt2020nc"});
    // Twice as wide as the other clips, for parts that do not continue each other.
    clip(card_ / "WIDE.MP4", 0.5, {"-s", "320x90"});
  }
  static void TearDownTestSuite() { fs::remove_all(card_); }
  void SetUp() override {
    // Next to the card folder and not inside it, so that output never turns up among the source
    // clips.
    root_ = card_.parent_path() / ("drone-projects-out-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "luts");
  }
  void TearDown() override { fs::remove_all(root_); }

  // The candidate of the given files as one recording.
  static DroneImport::Candidate recording(const std::vector<fs::path>& files) {
    std::vector<DroneClip::Part> parts;
    std::vector<DroneImport::Facts> facts;
    for (const fs::path& file : files) {
      std::vector<std::string> siblings;
      for (const auto& e : fs::directory_iterator(file.parent_path())) siblings.push_back(e.path().filename().string());
      const auto f = DroneImport::facts(file, siblings);
      EXPECT_TRUE(f) << file;
      if (!f) return {};
      parts.push_back(
          {file, f->recognition.index, f->recognition.lens, f->recognition.timestamp, f->bytes, f->video.seconds});
      facts.push_back(*f);
    }
    return DroneImport::candidate(parts, facts, facts.front());
  }
  DroneImport::ImportOptions options(bool convert) const {
    DroneImport::ImportOptions o;
    o.convert = convert;
    // The store points into the test's own folder, so tables installed on the machine cannot
    // change the result.
    o.store = DroneColor::LUTStore(root_ / "luts");
    return o;
  }
  void storeTable(const std::string& key) const {
    // The smallest useful table, two points on each axis with red running fastest, and each entry
    // equal to its position, so it leaves colours unchanged.
    std::ofstream(root_ / "luts" / (key + ".cube"))
        << "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
  }
  // Entries of a folder whose names start with a dot or hold "drone-": work files.
  static std::vector<std::string> leftovers(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      // Only these two beginnings count. Finished media is named `drone-...` without the leading
      // dot and must not be mistaken for a leftover.
      if (name.starts_with(".drone-") || name.starts_with("Brevanto-drone-")) out.push_back(name);
    }
    return out;
  }
  static Json readJson(const fs::path& file) { return Json::parse(readFile(file)); }

  static inline fs::path card_;
  fs::path root_;
};

TEST_F(DroneProjects, OnePartMakesAProjectWithItsFactsAndAnUnmirroredCamera) {
  const auto candidate = recording({card_ / "DJI_0001.MP4"});
  const auto imported = DroneImport::makeProject(candidate, root_ / "Projects", options(false));
  ASSERT_TRUE(imported.bundle);
  EXPECT_EQ(imported.bundle->url.filename(), "DJI_0001.brevn");
  // A new project reports its bundle and no file; adding to an existing project does the opposite.
  EXPECT_FALSE(imported.file);
  EXPECT_FALSE(imported.grade);
  EXPECT_FALSE(imported.usedDJILUT);
  EXPECT_NEAR(imported.seconds, 1.0, 0.05);
  EXPECT_NEAR(imported.aspect, 160.0 / 90.0, 1e-9);

  const Json drone = readJson(imported.bundle->url / "drone.json");
  EXPECT_EQ(drone["originalName"], "DJI_0001.MP4");
  EXPECT_EQ(drone["parts"], 1);
  EXPECT_EQ(drone["profile"], "d-log-m");
  EXPECT_EQ(drone["srtFile"], "assets/drone/drone-DJI_0001.srt");
  EXPECT_EQ(drone["telemetryFile"], "assets/drone/drone-DJI_0001.telemetry.json");
  EXPECT_TRUE(fs::exists(imported.bundle->url / "assets" / "drone" / "drone-DJI_0001.telemetry.json"));
  EXPECT_EQ(DroneInfo::fromJson(drone), imported.info);

  const Json edit = readJson(imported.bundle->url / "edit.json");
  ASSERT_TRUE(edit.contains("bubble")) << edit.dump();
  EXPECT_EQ(edit["bubble"]["mirrored"], false);
  // A missing key and an explicit null both count as no grade.
  EXPECT_FALSE(edit.contains("grade") && !edit["grade"].is_null()) << "no look asked for";
  EXPECT_TRUE(leftovers(root_).empty());
}

TEST_F(DroneProjects, SplitPartsJoinedAndTheLookFromTheStoredTables) {
  // The tests give the store a table under this name; with it present, the import uses the table
  // instead of the built-in curve.
  storeTable("any-drone");
  auto withFlat = options(true);
  withFlat.flatIsLog = true;
  const auto imported = DroneImport::makeProject(
      recording({card_ / "DJI_0001.MP4", card_ / "DJI_0002.MP4", card_ / "DJI_0003.MP4"}), root_ / "P", withFlat);
  ASSERT_TRUE(imported.bundle);
  EXPECT_EQ(imported.bundle->url.filename(), "DJI_0001.brevn") << "named after the first part, not the work file";
  const Json manifest = readJson(imported.bundle->url / "manifest.json");
  EXPECT_NEAR(manifest["duration"].get<double>(), 3.0, 0.1);
  const Json drone = readJson(imported.bundle->url / "drone.json");
  EXPECT_EQ(drone["parts"], 3);
  EXPECT_EQ(drone["flatIsLog"], true);
  EXPECT_EQ(drone["srtFile"], "assets/drone/drone-DJI_0001-part1.srt");
  EXPECT_TRUE(fs::exists(imported.bundle->url / "assets" / "drone" / "drone-DJI_0001-part2.srt"));
  // The third clip has no log, so its number is simply absent; the joined recording still counts
  // three parts.
  EXPECT_FALSE(fs::exists(imported.bundle->url / "assets" / "drone" / "drone-DJI_0001-part3.srt"));

  ASSERT_TRUE(imported.grade);
  EXPECT_TRUE(imported.usedDJILUT);
  EXPECT_EQ(imported.grade->inputLUT, "assets/luts/any-drone.cube");
  // The grade holds either a table or a curve, never both, as the opposite case below confirms.
  EXPECT_FALSE(imported.grade->inputCurve);
  EXPECT_TRUE(fs::exists(imported.bundle->url / "assets" / "luts" / "any-drone.cube"));
  const Json edit = readJson(imported.bundle->url / "edit.json");
  EXPECT_EQ(Grade::fromJson(edit["grade"]), *imported.grade);
  EXPECT_EQ(edit["bubble"]["mirrored"], false);
  EXPECT_TRUE(leftovers(root_).empty()) << "the joined recording is gone";

  // Without a table the built-in curve; a given table wins over a stored one.
  fs::remove(root_ / "luts" / "any-drone.cube");
  // This clip has no log that names a colour mode, yet it gets a grade: `convert` already carries
  // the decision, and the import follows it.
  const auto curve = DroneImport::makeProject(recording({card_ / "DJI_0003.MP4"}), root_ / "P", options(true));
  ASSERT_TRUE(curve.grade);
  EXPECT_FALSE(curve.usedDJILUT);
  EXPECT_EQ(curve.grade->inputCurve, Grade::InputCurve::dLogMApproximate);
  EXPECT_FALSE(curve.grade->inputLUT);
}

TEST_F(DroneProjects, FailuresLeaveNoProjectAndNoWorkFile) {
  // Parts that do not continue each other are refused before anything is made.
  const auto mismatched = recording({card_ / "DJI_0001.MP4", card_ / "WIDE.MP4"});
  EXPECT_THROW(DroneImport::makeProject(mismatched, root_ / "P", options(false)), VideoImporter::ImportError);
  // Either outcome is fine: the folder for projects was not made at all, or it was made and holds
  // nothing.
  EXPECT_TRUE(!fs::exists(root_ / "P") || fs::is_empty(root_ / "P"));

  // A table that does not read fails the import after the bundle was made: it goes again.
  std::ofstream(root_ / "bad.cube") << "LUT_3D_SIZE 2\n0 0\n";
  auto badTable = options(true);
  badTable.lut = root_ / "bad.cube";
  EXPECT_THROW(
      DroneImport::makeProject(recording({card_ / "DJI_0001.MP4", card_ / "DJI_0002.MP4"}), root_ / "P", badTable),
      std::exception);
  EXPECT_TRUE(fs::is_empty(root_ / "P")) << "neither a bundle nor the joined recording is left";
  DroneImport::Candidate none;
  EXPECT_THROW(DroneImport::makeProject(none, root_ / "P", options(false)), VideoImporter::ImportError);
}

// Every path below a folder, for comparing what a step left.
std::set<fs::path> listed(const fs::path& folder) {
  std::set<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) paths.insert(entry.path());
  return paths;
}

TEST_F(DroneProjects, AddedToAProjectWithoutTouchingItsEdit) {
  const fs::path project = root_ / "Existing.brevn";
  fs::create_directories(project);
  const auto one = recording({card_ / "DJI_0001.MP4"});
  const auto first = DroneImport::addToProject(one, project, options(false));
  EXPECT_EQ(first.file, "assets/drone-DJI_0001.mp4");
  EXPECT_FALSE(first.bundle);
  EXPECT_FALSE(first.grade);
  EXPECT_TRUE(fs::exists(project / "assets" / "drone" / "drone-DJI_0001.srt"));
  // The whole result is compared: the second add must return the same media name instead of making
  // a numbered copy.
  const auto again = DroneImport::addToProject(one, project, options(false));
  EXPECT_EQ(again, first) << "the same clip is used again";

  // Another card's DJI_0001 keeps the first clip's media and takes a free name.
  const auto other = DroneImport::addToProject(recording({card_ / "other" / "DJI_0001.MP4"}), project, options(false));
  EXPECT_EQ(other.file, "assets/drone-DJI_0001-2.mp4");
  // The sizes of the two DJI_0001 clips differ, so this would notice if the second had overwritten
  // the first.
  EXPECT_EQ(fs::file_size(project / "assets" / "drone-DJI_0001.mp4"), fs::file_size(card_ / "DJI_0001.MP4"));

  const auto split =
      DroneImport::addToProject(recording({card_ / "DJI_0002.MP4", card_ / "DJI_0003.MP4"}), project, options(false));
  // A joined recording is named after its first part with `-joined` added, and is a MOV whatever
  // the extension of its parts.
  EXPECT_EQ(split.file, "assets/drone-DJI_0002-joined.mov");
  EXPECT_TRUE(fs::exists(project / "assets" / "drone-DJI_0002-joined.mov"));

  // Both a stored table and one given in the options are available here; the given one must win,
  // as the path of the input table below shows.
  storeTable("any-drone");
  std::ofstream(root_ / "mine.cube") << "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
  auto given = options(true);
  given.lut = root_ / "mine.cube";
  const auto hlg = DroneImport::addToProject(recording({card_ / "HLG.MOV"}), project, given);
  EXPECT_EQ(hlg.file, "assets/drone-HLG-709.mov");
  EXPECT_TRUE(hlg.usedDJILUT);
  ASSERT_TRUE(hlg.grade);
  EXPECT_EQ(hlg.grade->inputLUT, "assets/luts/mine.cube");
  // Adding a clip only brings in media, sidecars and tables. The project's own edit and drone
  // record are not created, and the caller gets the grade back in the result instead.
  EXPECT_FALSE(fs::exists(project / "edit.json"));
  EXPECT_FALSE(fs::exists(project / "drone.json"));

  // A table that does not parse fails the add after the media was copied: what it
  // made goes again, the clip added before keeps its media and sidecars.
  std::ofstream(root_ / "broken.cube") << "LUT_3D_SIZE 2\n0 0 0\n";
  // Size 2 needs 2 * 2 * 2 = 8 rows and the file has one.
  auto broken = options(true);
  broken.lut = root_ / "broken.cube";
  // A snapshot of every path, taken after the successful adds, so that both a leftover file and a
  // wrongly deleted one would show in the comparison.
  const auto assetsBefore = listed(project / "assets");
  EXPECT_ANY_THROW(DroneImport::addToProject(recording({card_ / "DJI_0003.MP4"}), project, broken));
  EXPECT_EQ(listed(project / "assets"), assetsBefore) << "a failed add leaves the project as it was";

  DroneImport::Candidate flat = one;
  // The width stays 160, so dividing by a height taken as 1 gives the aspect of 160 expected below
  // instead of a division by zero.
  flat.height = 0;
  EXPECT_DOUBLE_EQ(DroneImport::addToProject(flat, root_ / "Fresh.brevn", options(false)).aspect, 160.0)
      << "a project without assets gets them; a height of 0 counts 1";
}

}  // namespace
}  // namespace brevanto
