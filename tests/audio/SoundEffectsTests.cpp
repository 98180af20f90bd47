// The sound effects' cue table (cuts, graphics, the hook, spacing by density and
// sounds already there), their synthesis, and their assets written once per
// project in the format the player reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audio/SoundEffects.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "platform/audio/AudioTrackReader.h"
#include "support/MediaFiles.h"
#include "support/ScratchTest.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::seg;
using Kind = AutoSfx::Kind;
using P = AutoSfx::Placement;

// Sets only the kind, anchor and duration; every other field keeps its default. Cases place items
// by where they start, so most take the 2000 ms length as it is.
TrackItem item(TrackItem::Kind kind, Anchor anchor, double durationMs = 2000) {
  TrackItem i;
  i.kind = kind;
  i.anchor = anchor;
  i.durationMs = durationMs;
  return i;
}

// Segments of the given edit lengths laid end to end in the source.
Timeline cutAt(std::vector<double> lengths) {
  std::vector<Timeline::Segment> segments;
  // The running end of the source laid so far: {1000, 1500, 3000} gives 0–1000, 1000–2500 and
  // 2500–5500, so the cuts fall at 1000 and 2500. As the source has no gaps, source and edit times
  // agree, and the table can expect a source anchor and an output anchor at 2000 to meet.
  double at = 0;
  for (double l : lengths) {
    segments.push_back(seg("s" + std::to_string(segments.size()), at, at + l));
    at += l;
  }
  return testing::timelineOf(std::move(segments));
}

// Each row is a timeline, its settings and the exact placements wanted, in order, each as kind,
// start and mark in milliseconds. The mark is the moment the sound belongs to, a cut or a graphic;
// the start is when it begins to play.
TEST(AutoSfxCues, TheRulesTable) {
  const auto overlay = [](std::vector<TrackItem> items) { return testing::track("o", Track::Kind::overlay, items); };
  const auto sounds = [](std::vector<TrackItem> items) { return testing::track("x", Track::Kind::sfx, items); };
  struct Case {
    const char* name;
    Timeline timeline;
    int density;
    bool riser;
    std::vector<P> want;
  };
  std::vector<Case> cases;
  cases.push_back({"one segment: no whoosh, and no riser without a late graphic", cutAt({5000}), 2, true, {}});
  // A whoosh starts 300 ms before its cut, which here would be 200 - 300 = -100, so the start is
  // held at 0 while the mark stays on the cut.
  cases.push_back({"a cut at 200 ms starts its whoosh at 0", cutAt({200, 3000}), 2, false, {{Kind::whoosh, 0, 200}}});
  cases.push_back(
      {"cuts 1000 ms apart at density 2: the first", cutAt({1000, 1000, 3000}), 2, false, {{Kind::whoosh, 700, 1000}}});
  cases.push_back({"at density 3 both",
                   cutAt({1000, 1000, 3000}),
                   3,
                   false,
                   {{Kind::whoosh, 700, 1000}, {Kind::whoosh, 1700, 2000}}});
  // Cuts at 1000 and 2500 are 1500 ms apart, the smallest gap density 2 allows, so the limit
  // itself counts as far enough.
  cases.push_back({"marks exactly one gap apart both stay",
                   cutAt({1000, 1500, 3000}),
                   2,
                   false,
                   {{Kind::whoosh, 700, 1000}, {Kind::whoosh, 2200, 2500}}});
  // The cuts are 2000 ms apart, which density 2 would keep; losing the second shows that 0 took
  // the wider spacing of density 1.
  cases.push_back({"density 0 is 1", cutAt({1000, 2000, 3000}), 0, false, {{Kind::whoosh, 700, 1000}}});
  cases.push_back(
      {"density 5 is 3", cutAt({1000, 700, 3000}), 5, false, {{Kind::whoosh, 700, 1000}, {Kind::whoosh, 1400, 1700}}});
  {
    // The source anchor at 2000 lands on the same edit time as the image, so the two share one
    // pop. The riser lasts 1500 ms and therefore starts at 500 to end on that graphic.
    Timeline t = cutAt({6000});
    t.tracks = {overlay({item(TrackItem::Kind::image, Anchor::output(2000)),
                         item(TrackItem::Kind::composition, Anchor::source(2000)),
                         item(TrackItem::Kind::video, Anchor::output(4000)),
                         item(TrackItem::Kind::mask, Anchor::output(4500))}),
                testing::track("m", Track::Kind::music, {item(TrackItem::Kind::audio, Anchor::output(5000))})};
    cases.push_back({"two graphics at once pop once; videos, masks and music never; the riser ends on the graphic",
                     t,
                     2,
                     true,
                     {{Kind::riser, 500, 2000}, {Kind::pop, 2000, 2000}}});
  }
  {
    // The pop at 500 also silences the cut at 1000, which is only 500 ms later and so inside the
    // 1500 ms gap of density 2. The edit is 6000 ms long, so a graphic at 6000 has no time left to
    // show in.
    Timeline t = cutAt({1000, 5000});
    t.tracks = {overlay({item(TrackItem::Kind::image, Anchor::output(500)),
                         item(TrackItem::Kind::image, Anchor::output(6000)),  // at the edit's end
                         item(TrackItem::Kind::image, Anchor::source(99000))})};
    cases.push_back(
        {"an early graphic is no hook; one at the end or cut away gives nothing", t, 2, true, {{Kind::pop, 500, 500}}});
  }
  {
    // Riser and whoosh share the mark 2000 and both stay, so the spacing rule does not hold
    // between these two. The result is ordered by start: 500, then 1700.
    Timeline t = cutAt({2000, 3000});
    cases.push_back({"a riser stays beside a whoosh on the same cut",
                     t,
                     2,
                     true,
                     {{Kind::riser, 500, 2000}, {Kind::whoosh, 1700, 2000}}});
    // The case above holds its own copy of the timeline, so this change reaches only the next one.
    // The sound begins 150 ms after the riser's start at 500 but 1050 ms before the whoosh's at
    // 1700, so only the riser goes.
    t.tracks = {sounds({item(TrackItem::Kind::audio, Anchor::output(650), 500)})};
    cases.push_back({"a sound within 300 ms of its start drops the riser", t, 2, true, {{Kind::whoosh, 1700, 2000}}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = AutoSfx::cues(c.timeline, c.density, true, true, c.riser);
    // The sizes must agree before the loop indexes both lists; a mismatch ends the whole test, and
    // later cases do not run.
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].kind, c.want[i].kind) << i;
      EXPECT_DOUBLE_EQ(got[i].startMs, c.want[i].startMs) << i;
      EXPECT_DOUBLE_EQ(got[i].markMs, c.want[i].markMs) << i;
    }
  }
  // The same cut gives a whoosh in the table, so the empty result comes from the switches alone.
  EXPECT_TRUE(AutoSfx::cues(cutAt({2000, 3000}), 2, false, false, false).empty());
  EXPECT_EQ(AutoSfx::kindNamed("pop"), Kind::pop);
  EXPECT_EQ(AutoSfx::kindNamed("Pop"), std::nullopt);
}

TEST(AutoSfxSynthesis, EachKindIsTheSameEveryTimeAndPeaksAt09) {
  // Counts are mono samples at 48 kHz: 0.6 s, 0.16 s and 1.5 s. The whoosh's 300 ms lead is half
  // its length, and the riser's 1500 ms lead is all of it, so changing a length here also moves a
  // sound against its mark.
  for (const auto& [kind, frames] : {std::pair{Kind::whoosh, 28'800u}, {Kind::pop, 7'680u}, {Kind::riser, 72'000u}}) {
    SCOPED_TRACE(std::string(AutoSfx::rawValue(kind)));
    const std::vector<float> a = AutoSfx::synthesize(kind);
    EXPECT_EQ(a.size(), frames);
    // Exact equality, not a tolerance: the files of two projects are later compared byte for byte.
    EXPECT_EQ(a, AutoSfx::synthesize(kind));
    float peak = 0;
    for (float s : a) peak = std::max(peak, std::abs(s));
    EXPECT_FLOAT_EQ(peak, 0.9f);
    // The peak loop cannot see a NaN, because std::max keeps the old peak when the comparison is
    // false.
    EXPECT_TRUE(std::ranges::all_of(a, [](float s) { return std::isfinite(s); }));
  }
  // The riser fades in from nothing and the whoosh swells in the middle.
  const auto riser = AutoSfx::synthesize(Kind::riser);
  EXPECT_LT(std::abs(riser[100]), 0.01f);
  const auto whoosh = AutoSfx::synthesize(Kind::whoosh);
  EXPECT_LT(std::abs(whoosh[10]), 0.01f);
}

class AutoSfxAssets : public testing::ScratchTest {};

TEST_F(AutoSfxAssets, WrittenOnceAsStereoFloatCafAndNeverRewritten) {
  const fs::path project = dir / "A.brevn";
  // The returned path is relative to the project. The test makes no folders first, so the call has
  // to create them.
  EXPECT_EQ(AutoSfx::writeAsset(Kind::whoosh, project), "assets/sfx/whoosh.caf");
  const fs::path file = project / "assets/sfx/whoosh.caf";
  const Json probe = testing::ffprobe(file, {"-show_streams", "-show_format", "-count_packets"});
  const Json& stream = probe["streams"][0];
  EXPECT_EQ(probe["format"]["format_name"], "caf");
  EXPECT_EQ(stream["codec_name"], "pcm_f32le");
  EXPECT_EQ(stream["sample_rate"], "48000");
  EXPECT_EQ(stream["channels"], 2);
  EXPECT_EQ(stream["channel_layout"], "stereo");
  // Both channels hold the synthesised samples, every frame of them.
  AudioTrackReader reader(file);
  // Starting in the track's own format avoids a conversion, so the samples can be compared
  // exactly.
  reader.start(*reader.trackFormat());
  std::vector<float> left, right;
  std::vector<std::uint8_t> samples;
  std::size_t frames = 0;
  while (reader.next(samples, frames)) {
    const auto* f = reinterpret_cast<const float*>(samples.data());
    // Samples are interleaved and `frames` counts left and right pairs, hence 2 * i and 2 * i + 1.
    for (std::size_t i = 0; i < frames; ++i) left.push_back(f[2 * i]), right.push_back(f[2 * i + 1]);
  }
  EXPECT_EQ(left, AutoSfx::synthesize(Kind::whoosh));
  EXPECT_EQ(right, left);

  // The time is kept as well as the bytes, since a rewrite would produce the same bytes and go
  // unnoticed.
  const auto written = fs::last_write_time(file);
  const std::string bytes = readFile(file);
  EXPECT_EQ(AutoSfx::writeAsset(Kind::whoosh, project), "assets/sfx/whoosh.caf");
  EXPECT_EQ(fs::last_write_time(file), written);
  EXPECT_EQ(readFile(file), bytes);
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1)
      << "no hidden file is left beside it";
  // Equal bytes in a second project show that the file carries nothing that depends on its project
  // or on when it was written.
  const fs::path other = dir / "B.brevn";
  AutoSfx::writeAsset(Kind::whoosh, other);
  EXPECT_EQ(readFile(other / "assets/sfx/whoosh.caf"), bytes);

  // A folder that can't be made: the error, and no file.
  const fs::path blocked = dir / "C.brevn";
  fs::create_directories(blocked / "assets");
  // A plain file named sfx makes creating the folder fail. The last check does not throw on a path
  // that runs through a file; it just gives false.
  writeFileAtomically(blocked / "assets" / "sfx", "a file where the folder goes");
  EXPECT_THROW(AutoSfx::writeAsset(Kind::pop, blocked), FileError);
  EXPECT_FALSE(fs::exists(blocked / "assets/sfx/pop.caf"));
}

}  // namespace
}  // namespace brevanto
