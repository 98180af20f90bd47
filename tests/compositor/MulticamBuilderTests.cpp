// The camera track of a multi-camera edit, piece by piece: which file fills each run
// and where, with the angles' shifts, late starts and early ends filled from
// camera.mov, and the partner track that carries the second angle of a pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "compositor/CompositionBuilder.h"
#include "compositor/ProjectFixtures.h"
#include "platform/video/MediaAsset.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

using testing::makeMovie;
using testing::seg;
using T = ProjectBundle::Track;

MediaTime ms(double v) { return MediaTime::fromMs(v); }

// A piece of a track as the tests compare it: edit start and length, file, file start.
struct Piece {
  double at, length;
  std::string file;  // empty for an empty edit
  double from;
  bool operator==(const Piece&) const = default;
};

void PrintTo(const Piece& p, std::ostream* os) {
  *os << p.at << "+" << p.length << " <- " << (p.file.empty() ? "empty" : p.file) << " " << p.from;
}

std::vector<Piece> pieces(const CompositionTrack* track) {
  std::vector<Piece> out;
  if (!track) return out;
  auto r = [](MediaTime t) { return std::round(t.ms()); };
  for (const auto& s : track->segments)
    out.push_back({r(s.target.start), r(s.target.duration), s.source ? s.source->media.file.filename().string() : "",
                   s.source ? r(s.source->range.start) : 0});
  return out;
}

Multicam::Switch cut(double atMs, std::string camera, std::optional<std::string> partner = std::nullopt,
                     std::optional<Multicam::Pair> pair = std::nullopt) {
  return {atMs, std::move(camera), std::move(partner), pair};
}

// A 10 s take with a screen and camera.mov, and the angle files each test makes.
class MulticamBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle.url = dir / "take.brevn";
    std::filesystem::create_directories(bundle.url);
    makeMovie(bundle.url / "screen.mov", testing::solidSource("336699", 32, 18), 300);
    makeCamera();
  }
  void makeCamera(const std::vector<std::string>& extra = {}) {
    makeMovie(bundle.url / "camera.mov", testing::solidSource("CC8844", 32, 18), 300, extra);
  }
  void makeAngle(const std::string& name, int frames) {
    makeMovie(bundle.url / name, testing::solidSource("44CC88", 32, 18), frames);
  }
  EditDocument edit(std::vector<Timeline::Segment> segments, std::vector<Multicam::Switch> switches,
                    std::map<std::string, double> offsets = {}) {
    EditDocument d = testing::plainEdit(manifest, std::move(segments));
    Multicam m;
    m.switches = std::move(switches);
    m.offsets = std::move(offsets);
    d.multicam = m;
    return d;
  }
  BuiltComposition build(const EditDocument& d) { return buildComposition(bundle, manifest, d); }

  testing::ScratchFolder dir;
  ProjectBundle bundle;
  Manifest manifest = testing::takeManifest(32, 18, {T::screen, T::camera}, 10);
};

TEST_F(MulticamBuild, AnglesFillTheirRunsAndCameraMovFillsWhatTheyLack) {
  makeAngle("angle2.mov", 300);  // 10 s, started 1 s after camera.mov
  makeAngle("angle3.mov", 90);   // 3 s, started 4 s after camera.mov
  const auto built = build(edit({seg("s1", 0, 10000)}, {cut(0, "angle2.mov"), cut(5000, "angle3.mov")},
                                {{"angle2.mov", -1000}, {"angle3.mov", -4000}}));
  // 0-1 s before angle2 began, from camera.mov; angle2 read at its own 0-4 s; angle3
  // from its 1 s for as long as it lasts (to camera time 7 s), then camera.mov again.
  const std::vector<Piece> want{{0, 1000, "camera.mov", 0},
                                {1000, 4000, "angle2.mov", 0},
                                {5000, 2000, "angle3.mov", 1000},
                                {7000, 3000, "camera.mov", 7000}};
  EXPECT_EQ(pieces(built.asset.track(kCameraTrackID)), want);
  const auto& plan = built.plan();
  EXPECT_EQ(plan.angleFiles, (std::vector<std::string>{"angle2.mov", "angle3.mov"}));
  EXPECT_FALSE(plan.partnerTrackID);
  // The angle tag follows the file that shows, not the switch in effect.
  EXPECT_EQ(plan.angleAt(ms(500)), "camera.mov");
  EXPECT_EQ(plan.angleAt(ms(2000)), "angle2.mov");
  EXPECT_EQ(plan.angleAt(ms(6000)), "angle3.mov");
  EXPECT_EQ(plan.angleAt(ms(8000)), "camera.mov");
}

TEST_F(MulticamBuild, ShiftsThatAreNoNumberAndFilesThatDoNotOpenFallBack) {
  makeAngle("angle2.mov", 300);
  testing::writeLines(bundle.url / "broken.mov", {"not a movie"});
  struct Case {
    const char* name;
    std::vector<Multicam::Switch> switches;
    std::map<std::string, double> offsets;
    std::vector<Piece> want;
    std::vector<std::string> opened;
  } cases[] = {
      {"a shift that is not finite counts as none",
       {cut(0, "angle2.mov")},
       {{"angle2.mov", std::numeric_limits<double>::quiet_NaN()}},
       {{0, 4000, "angle2.mov", 0}},
       {"angle2.mov"}},
      {"an infinite shift too",
       {cut(0, "angle2.mov")},
       {{"angle2.mov", std::numeric_limits<double>::infinity()}},
       {{0, 4000, "angle2.mov", 0}},
       {"angle2.mov"}},
      {"an unreadable angle's runs come from camera.mov",
       {cut(0, "broken.mov"), cut(2000, "angle2.mov")},
       {},
       {{0, 2000, "camera.mov", 0}, {2000, 2000, "angle2.mov", 2000}},
       {"angle2.mov"}},
      {"a missing one's and one outside the project's too",
       {cut(0, "gone.mov"), cut(1000, "../screen.mov"), cut(3000, "camera.mov")},
       {},
       {{0, 1000, "camera.mov", 0}, {1000, 2000, "camera.mov", 1000}, {3000, 1000, "camera.mov", 3000}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto built = build(edit({seg("s1", 0, 4000)}, c.switches, c.offsets));
    EXPECT_EQ(pieces(built.asset.track(kCameraTrackID)), c.want);
    EXPECT_EQ(built.plan().angleFiles, c.opened);
  }
}

TEST_F(MulticamBuild, AnAngleWhoseTimesAreNotAtTheCutsScalePlacesTheSamePieces) {
  // The same 301 pictures at 30 a second, once at a scale the cuts' times share and
  // once at 7919 a second, where the file's end is no whole count of the cuts' ticks.
  makeMovie(bundle.url / "angle2.mov", testing::solidSource("44CC88", 32, 18), 301);
  makeMovie(bundle.url / "angle3.mov", testing::solidSource("44CC88", 32, 18), 301, {"-video_track_timescale", "7919"});
  auto camera = [&](const std::string& angle) {
    const auto built = build(edit({seg("s1", 0, 4000), seg("s2", 5000, 10000)},
                                  {cut(0, "camera.mov"), cut(1000, angle, "camera.mov"), cut(2500, "camera.mov", angle),
                                   cut(6000, angle), cut(9000, "camera.mov", angle)},
                                  {{angle, -1500}}));
    return std::pair{built.asset.track(kCameraTrackID)->segments, built.asset.track(kPartnerTrackID)->segments};
  };
  const auto [common, commonPartner] = camera("angle2.mov");
  const auto [odd, oddPartner] = camera("angle3.mov");
  const MediaTime end =
      MediaAsset::openReused(bundle.url / "angle3.mov", bundle.url)->tracks(MediaType::video).front().timeRange.end();
  ASSERT_TRUE(static_cast<__int128>(end.value) * MediaTime::kCompositionTimescale % end.timescale != 0) << end.text();
  auto rounded = [](std::vector<CompositionSegment> segments) {
    CompositionTrack t;
    t.segments = std::move(segments);
    auto out = pieces(&t);
    for (auto& p : out)
      if (p.file == "angle3.mov") p.file = "angle2.mov";
    return out;
  };
  EXPECT_EQ(rounded(odd), rounded(common));
  EXPECT_EQ(rounded(oddPartner), rounded(commonPartner));
}

TEST_F(MulticamBuild, TheAngleTagIsTheFileOfEveryPieceAcrossSegmentsAndGaps) {
  makeAngle("angle2.mov", 300);
  makeAngle("angle3.mov", 90);  // camera time 4-7 s
  // Runs of angle2 go on over the cut between s1 and s2 and over the stretch left
  // out before s3, with camera.mov between them; angle3 has ended by its switch, so
  // camera.mov fills its run.
  const auto built =
      build(edit({seg("s1", 0, 3000), seg("s2", 3000, 6000), seg("s3", 7000, 9500)},
                 {cut(0, "angle2.mov"), cut(4500, "camera.mov"), cut(5500, "angle2.mov"), cut(7500, "angle3.mov")},
                 {{"angle3.mov", -4000}}));
  const auto& plan = built.plan();
  const auto* track = built.asset.track(kCameraTrackID);
  ASSERT_TRUE(track);
  ASSERT_GE(track->segments.size(), 5u);
  for (const auto& s : track->segments) {
    const std::string file = s.source ? s.source->media.file.filename().string() : "camera.mov";
    const MediaTime half{s.target.duration.value / 2, s.target.duration.timescale};
    const MediaTime last = s.target.end() - MediaTime{1, MediaTime::kCompositionTimescale};
    for (const MediaTime t : {s.target.start, s.target.start + half, last}) EXPECT_EQ(plan.angleAt(t), file) << t.ms();
  }
  const std::pair<double, const char*> want[] = {{2999, "angle2.mov"}, {3000, "angle2.mov"}, {5000, "camera.mov"},
                                                 {5999, "angle2.mov"}, {6200, "angle2.mov"}, {7000, "camera.mov"}};
  for (const auto& [at, file] : want) EXPECT_EQ(plan.angleAt(ms(at)), file) << at;
}

TEST_F(MulticamBuild, TheFirstPieceSnapsToTheCursorUnlessThePictureIsMoved) {
  makeCamera({"-output_ts_offset", "0.02"});  // camera.mov's pictures begin 19 ms late (its time base)
  makeAngle("angle2.mov", 300);
  // Without a picture offset the late piece starts with the segment; later
  // pieces of the segment keep their place.
  auto built = build(edit({seg("s1", 0, 3000)}, {cut(0, "camera.mov"), cut(2000, "angle2.mov")}));
  EXPECT_EQ(pieces(built.asset.track(kCameraTrackID)),
            (std::vector<Piece>{{0, 1981, "camera.mov", 19}, {1981, 19, "", 0}, {2000, 1000, "angle2.mov", 2000}}));
  // A split edit of 20 ms moves the second segment's picture, and the snap does not
  // take it back.
  auto moved = seg("s2", 5000, 6000);
  moved.pictureOffsetMs = 20;
  built = build(edit({seg("s1", 0, 3000), moved}, {cut(0, "angle2.mov")}));
  const auto got = pieces(built.asset.track(kCameraTrackID));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1], (Piece{3020, 980, "angle2.mov", 5020}));
}

TEST_F(MulticamBuild, SwitchesToCameraMovOnlyOpenNothingAndMatchThePlainTrack) {
  const auto plain = pieces(buildComposition(bundle, manifest, testing::plainEdit(manifest, {seg("s1", 0, 6000)}))
                                .asset.track(kCameraTrackID));
  const auto built = build(edit({seg("s1", 0, 6000)}, {cut(2000, "camera.mov")}));
  EXPECT_EQ(pieces(built.asset.track(kCameraTrackID)), plain);
  EXPECT_TRUE(built.plan().angleFiles.empty());
  EXPECT_FALSE(built.plan().partnerTrackID);
}

TEST_F(MulticamBuild, PartnerRunsFillOnlyWhereAPartnerHasPictures) {
  makeAngle("angle2.mov", 300);
  const auto inset = Multicam::Pair::inset;
  const auto built = build(
      edit({seg("s1", 0, 4000), seg("s2", 5000, 9000)},
           {cut(0, "camera.mov"), cut(1000, "angle2.mov", "camera.mov"), cut(2000, "camera.mov", "angle2.mov", inset),
            cut(3000, "camera.mov", "gone.mov"), cut(6000, "camera.mov", "angle2.mov")},
           {{"angle2.mov", -1000}}));
  const auto& plan = built.plan();
  EXPECT_EQ(plan.partnerTrackID, kPartnerTrackID);
  EXPECT_EQ(built.instruction()->requiredSourceTrackIDs(), (std::vector<std::int32_t>{1, 2, 5}));
  // Nothing before the first partner and where the partner's file is missing;
  // camera.mov as a partner; angle2 read 1 s earlier in its own time.
  const std::vector<Piece> want{{0, 1000, "", 0},
                                {1000, 1000, "camera.mov", 1000},
                                {2000, 1000, "angle2.mov", 1000},
                                {3000, 2000, "", 0},
                                {5000, 3000, "angle2.mov", 5000}};
  EXPECT_EQ(pieces(built.asset.track(kPartnerTrackID)), want);
}

TEST_F(MulticamBuild, APartnerTrackIsMadeEvenWhenItsFileIsMissing) {
  const auto built = build(edit({seg("s1", 0, 4000)}, {cut(1000, "camera.mov", "gone.mov")}));
  EXPECT_EQ(built.plan().partnerTrackID, kPartnerTrackID);
  const auto* partner = built.asset.track(kPartnerTrackID);
  ASSERT_NE(partner, nullptr);
  EXPECT_TRUE(partner->segments.empty());
}

}  // namespace
}  // namespace brevanto
