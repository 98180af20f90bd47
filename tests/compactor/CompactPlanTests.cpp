/*
 * Checks what ProjectCompactor::plan decides from a take's folder: the stretches its edits use,
 * the camera files to rewrite with the ranges to keep, the unused angles, the raw sound and the
 * expected saving. Take builds such a folder, tests save edits or versions into it, and the plan
 * is then read from disk through the bundle. The questions behind the plan, such as whether kept
 * ranges cover needed ones or two paths share their content, are also put directly.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "compactor/ProjectCompactor.h"
#include "model/edit/EditDocument.h"
#include "model/edit/EditVersion.h"
#include "model/project/Manifest.h"
#include "support/MediaFiles.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using Range = ProjectCompactor::Range;
using testing::ScratchTest;

// Filler is enough for camera files here, since the plan lists them without needing a readable
// movie; only their size and identity count.
void writeBytes(const fs::path& file, std::size_t size) {
  std::ofstream out(file, std::ios::binary);
  out << std::string(size, 'x');
}

// Takes seconds and stores milliseconds. The id comes from the start, 7.5 giving s7500, so two
// segments of one edit need different starts.
Timeline::Segment segment(double fromS, double toS) {
  Timeline::Segment s;
  s.id = "s" + std::to_string(static_cast<int>(fromS * 1000));
  s.sourceStartMs = fromS * 1000;
  s.sourceEndMs = toS * 1000;
  return s;
}

// One take: a manifest of `duration` seconds, the screen, the main camera and the
// extra cameras, and an edit keeping `segments`.
struct Take {
  fs::path folder;
  Manifest manifest;

  Take(const fs::path& dir, double duration, std::vector<std::string> extraCameras = {}) : folder(dir / "t.brevn") {
    fs::create_directories(folder);
    manifest.duration = duration;
    manifest.tracks = {ProjectBundle::Track::screen, ProjectBundle::Track::camera};
    writeBytes(folder / "screen.mov", 1000);
    writeBytes(folder / "camera.mov", 1'000'000);
    if (!extraCameras.empty()) {
      // The camera list is optional and stays absent, not empty, for a take without extra cameras.
      manifest.cameras.emplace();
      for (const auto& name : extraCameras) {
        Manifest::CameraInfo c;
        c.file = name;
        manifest.cameras->push_back(c);
        // Paths with a folder part are left to the test. symlink_status doesn't follow links, so a
        // link made beforehand counts as present and nothing is written through it to its target.
        if (name.find('/') == std::string::npos && !fs::exists(fs::symlink_status(folder / name)))
          writeBytes(folder / name, 1'000'000);
      }
    }
    // The plan reads the manifest from the folder, so a test that changes the member afterwards
    // has to write it again.
    manifest.write(folder);
  }
  ProjectBundle bundle() const { return ProjectBundle{folder}; }
  // Starts from the manifest's default edit and replaces only the segments; nothing reaches the
  // disk until it is saved.
  EditDocument edit(std::vector<Timeline::Segment> segments) const {
    EditDocument d(manifest);
    d.timeline.segments = std::move(segments);
    return d;
  }
  void save(std::vector<Timeline::Segment> segments) const { edit(std::move(segments)).save(folder); }
};

// A second is added on both sides, then ranges are clamped to the take and joined. [5, 6] and
// [7.5, 9] become [4, 7] and [6.5, 10], which overlap and give [4, 10]; [1, 2] and [4, 5] only
// meet at 3 and are joined as well.
TEST(CompactPlan, UsedRangesArePaddedClampedAndMerged) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> segments;
    std::vector<Range> expected;
  };
  const std::vector<Case> cases{
      {"one stretch, padded a second each side", {{10, 20}}, {{9, 21}}},
      {"padding stops at the take's ends", {{0.5, 59.5}}, {{0, 60}}},
      {"overlapping paddings merge", {{5, 6}, {7.5, 9}}, {{4, 10}}},
      {"touching paddings merge", {{1, 2}, {4, 5}}, {{0, 6}}},
      {"apart stay apart, sorted", {{40, 41}, {10, 11}}, {{9, 12}, {39, 42}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every Take uses the same folder name, so each case needs a scratch folder of its own to
    // start without the previous edit.
    testing::ScratchFolder scratch;
    Take take(scratch.path(), 60);
    std::vector<Timeline::Segment> segments;
    for (auto [a, b] : c.segments) segments.push_back(segment(a, b));
    take.save(segments);
    const auto plan = ProjectCompactor::plan(take.bundle());
    EXPECT_EQ(plan.usedRanges, c.expected);
    // With one camera and no offset, the camera's own time is the take's time and both lists
    // agree.
    EXPECT_EQ(plan.keepRanges.at("camera.mov"), c.expected);
    EXPECT_EQ(plan.cameraFiles, std::vector<std::string>{"camera.mov"});
  }
}

class CompactPlanTest : public ScratchTest {};

// The current edit needs [9, 21] and the version [29, 41]. Leaving versions out would turn footage
// into a still that going back to that version still shows.
TEST_F(CompactPlanTest, AStretchOnlyASavedVersionKeepsIsKept) {
  Take take(dir, 60);
  EditVersion::save(take.edit({segment(30, 40)}), "Longer", take.folder, std::nullopt, {});
  take.save({segment(10, 20)});
  EXPECT_EQ(ProjectCompactor::plan(take.bundle()).usedRanges, (std::vector<Range>{{9, 21}, {29, 41}}));
}

TEST_F(CompactPlanTest, AnglesCamerasAndTheirNames) {
  // The link has to exist before Take is built, or the constructor would write an ordinary file
  // under that name.
  fs::create_directories(dir / "t.brevn");
  ::symlink("screen.mov", (dir / "t.brevn" / "linked.mov").c_str());
  Take take(dir, 60,
            {"camera.mov", "camera-2.mov", "camera-3.mov", "camera-4.mov", "../outside.mov", "linked.mov",
             "overlay.mov", "clone.mov"});
  // The outside file exists, so it is left out for where it lies and not for being missing.
  writeBytes(dir / "outside.mov", 10);
  // Take has already written its own clone.mov; the hard link replaces it with a second name for
  // the screen's content.
  fs::remove(take.folder / "clone.mov");
  fs::create_hard_link(take.folder / "screen.mov", take.folder / "clone.mov");
  EditDocument current = take.edit({segment(0, 30)});
  Multicam multicam;
  multicam.switchAngle(5000, "camera-3.mov");
  Track overlay;
  overlay.id = "o";
  TrackItem item;
  item.id = "i";
  item.file = "overlay.mov";
  item.durationMs = 1000;
  overlay.items.push_back(item);
  current.timeline.tracks.push_back(overlay);
  // Only this version gets the angle switch, and only the current edit has the overlay, so the
  // plan has to look through both.
  EditDocument older = take.edit({segment(0, 30)});
  older.multicam = multicam;
  EditVersion::save(older, "Angles", take.folder, std::nullopt, {});
  current.save(take.folder);

  const auto plan = ProjectCompactor::plan(take.bundle());
  // Listed once; outside the bundle, a link, an overlay's media and a clone of the
  // screen are never rewritten.
  EXPECT_EQ(plan.cameraFiles, (std::vector<std::string>{"camera.mov", "camera-2.mov", "camera-3.mov", "camera-4.mov"}));
  // camera-3 is shown by a saved version's switch.
  EXPECT_EQ(plan.unusedAngles, (std::vector<std::string>{"camera-2.mov", "camera-4.mov"}));
  EXPECT_TRUE(plan.keepRanges.at("camera-2.mov").empty());
  // A shown angle keeps all used stretches, not just those after the switch at 5000: [0, 30]
  // padded and clamped gives [0, 31].
  EXPECT_EQ(plan.keepRanges.at("camera-3.mov"), (std::vector<Range>{{0, 31}}));
  EXPECT_NE(plan.summary().find("\n\nCamera angles no edit uses: camera-2.mov, camera-4.mov."), std::string::npos);
}

TEST_F(CompactPlanTest, KeepRangesFollowEachCamerasOwnTime) {
  Take take(dir, 60, {"late.mov", "synced.mov"});
  // Both cameras get the same offset in the manifest, so a difference between their ranges can
  // come only from the edit.
  take.manifest.cameras->at(0).startOffset = 2;
  take.manifest.cameras->at(1).startOffset = 2;
  take.manifest.write(take.folder);
  EditDocument d = take.edit({segment(10, 20)});
  d.multicam = Multicam{};
  // Both angles are named in the switch so that neither counts as unused, which would leave its
  // keep list empty.
  d.multicam->switchAngle(0, "late.mov", 30000, "synced.mov");
  // Counted in milliseconds and added, where startOffset is in seconds and subtracted: [9, 21]
  // becomes [9.5, 21.5].
  d.multicam->offsets = std::map<std::string, double>{{"synced.mov", 500}};
  d.save(take.folder);
  const auto plan = ProjectCompactor::plan(take.bundle());
  EXPECT_EQ(plan.usedRanges, (std::vector<Range>{{9, 21}}));
  EXPECT_EQ(plan.keepRanges.at("camera.mov"), (std::vector<Range>{{9, 21}}));
  // Started two seconds late: its own time is two seconds behind the take's.
  EXPECT_EQ(plan.keepRanges.at("late.mov"), (std::vector<Range>{{7, 19}}));
  // A sync offset the edit sets holds instead.
  EXPECT_EQ(plan.keepRanges.at("synced.mov"), (std::vector<Range>{{9.5, 21.5}}));
  EXPECT_TRUE(ProjectCompactor::stillFits(take.bundle(), "late.mov", {{7, 19}}));
  // Ranges are given in the camera's own time. The edit needs 7 to 19 there, so keeping [9, 21]
  // would lose the first two seconds.
  EXPECT_FALSE(ProjectCompactor::stillFits(take.bundle(), "late.mov", {{9, 21}}));
}

TEST_F(CompactPlanTest, ALengthThatCantBoundTheEditsPlansNoCameraFiles) {
  // The segment ends at 20, past both lengths. The used range is then left unclamped, no camera is
  // planned, and stillFits refuses even a range wider than the edit.
  for (double duration : {0.0, 15.0}) {
    SCOPED_TRACE(duration);
    testing::ScratchFolder own;
    Take take(own.path(), duration);
    take.save({segment(10, 20)});
    const auto plan = ProjectCompactor::plan(take.bundle());
    EXPECT_TRUE(plan.cameraFiles.empty());
    EXPECT_EQ(plan.usedRanges, (std::vector<Range>{{9, 21}}));
    EXPECT_FALSE(ProjectCompactor::stillFits(take.bundle(), "camera.mov", {{0, 100}}));
  }
}

// Integer samples of up to 24 bits count as raw; 32-bit and floating-point sound is left alone, as
// is sound already compressed.
TEST_F(CompactPlanTest, RawSoundIsIntegerPcmOfAtMost24Bits) {
  struct Case {
    const char* codec;
    bool raw;
  };
  for (const auto& c : std::vector<Case>{{"pcm_s16le", true},
                                         {"pcm_s24le", true},
                                         {"pcm_u8", true},
                                         {"pcm_s32le", false},
                                         {"pcm_f32le", false},
                                         {"alac", false},
                                         {"aac", false}}) {
    SCOPED_TRACE(c.codec);
    const auto file = testing::makeTone(dir / (std::string(c.codec) + ".mov"), 0.3, 48000, 1, c.codec);
    EXPECT_EQ(ProjectCompactor::isRawPCM(file), c.raw);
  }
  // A missing file and one without sound answer false instead of throwing.
  EXPECT_FALSE(ProjectCompactor::isRawPCM(dir / "missing.mov"));
  EXPECT_FALSE(ProjectCompactor::isRawPCM(testing::makeSilentVideo(dir / "silent.mov")));
}

TEST_F(CompactPlanTest, EstimateAndSummary) {
  Take take(dir, 60, {"camera-2.mov"});
  take.save({segment(10, 23)});  // padded to [9, 24]: a quarter of the take
  testing::makeTone(take.folder / "mic.mov", 0.3, 48000, 1, "pcm_s16le");
  testing::makeTone(take.folder / "system.mov", 0.3, 48000, 1, "alac");
  const auto mic = static_cast<std::int64_t>(fs::file_size(take.folder / "mic.mov"));
  const auto plan = ProjectCompactor::plan(take.bundle());
  EXPECT_EQ(plan.pcmAudio, std::vector<std::string>{"mic.mov"});
  // The used camera gives 925,000 of its 1,000,000 bytes, more than the three quarters cut, so the
  // kept quarter is expected to shrink too. The unused angle counts in full and the raw microphone
  // for half; the ALAC system sound adds nothing.
  EXPECT_EQ(plan.estimatedSaving, 925'000 + 1'000'000 + mic / 2);
  EXPECT_EQ(plan.bytesBefore, ProjectBundle::byteSize(take.folder));
  const std::string s = plan.summary();
  EXPECT_EQ(s.rfind("About ", 0), 0u);
  // One unbroken piece of text fixes the wording and the order of the paragraphs, while the amount
  // after the opening word stays open.
  EXPECT_NE(s.find(" back. Your edits, versions, transcript and captions stay exactly as they are.\n\nCamera footage "
                   "your edits don't use becomes a still frame, so parts you cut can't be brought back with their "
                   "picture afterwards.\n\nCamera angles no edit uses: camera-2.mov.\n\nRaw audio becomes Apple "
                   "Lossless (the same sound, half the size)."),
            std::string::npos)
      << s;
}

// A hard link is the same file under two names. The copy has equal bytes but its own storage and
// doesn't match, so equal bytes alone are not the test.
TEST_F(CompactPlanTest, ClonesShareContentAndCopiesDoNot) {
  writeBytes(dir / "a", 5000);
  fs::create_hard_link(dir / "a", dir / "b");
  fs::copy_file(dir / "a", dir / "c");
  EXPECT_TRUE(ProjectCompactor::sameContent(dir / "a", dir / "b"));
  EXPECT_FALSE(ProjectCompactor::sameContent(dir / "a", dir / "c"));
  EXPECT_FALSE(ProjectCompactor::sameContent(dir / "a", dir / "missing"));
}

// Each needed range has to fit in a single kept one, with a millisecond of slack at either end.
// Kept ranges that meet are not joined here: [1, 5] fails against [0, 3] and [3, 6], so callers
// pass merged ranges, as the plan produces them.
TEST(CompactCovered, EveryNeededRangeInsideOneKeptRange) {
  struct Case {
    const char* name;
    std::vector<Range> needed, kept;
    bool covered;
  };
  const std::vector<Case> cases{
      {"nothing needed", {}, {}, true},
      {"needed, nothing kept", {{1, 2}}, {}, false},
      {"inside", {{1, 2}}, {{0, 3}}, true},
      {"a millisecond over at both ends", {{0.999, 3.001}}, {{1, 3}}, true},
      {"two milliseconds over", {{0.998, 3}}, {{1, 3}}, false},
      {"spans two kept ranges", {{1, 5}}, {{0, 3}, {3, 6}}, false},
      {"each in its own", {{1, 2}, {4, 5}}, {{0, 3}, {3.5, 6}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ProjectCompactor::covered(c.needed, c.kept), c.covered);
  }
}

}  // namespace
}  // namespace brevanto
