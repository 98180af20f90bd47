// The builder's audio stage: where the sound of items lands on the composition, how
// clips repeat, and the volumes of fades and of ducking under speech.
#include <gtest/gtest.h>

#include "compositor/CompositionBuilder.h"
#include "compositor/ProjectFixtures.h"
#include "platform/video/CompositionAudio.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

using testing::seg;

MediaTime ms(double v) { return MediaTime::fromMs(v); }

// A take without recorded tracks whose edit lasts `seconds`, with a music file of
// 10 s in the project.
class AudioStageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle.url = dir / "take.brevn";
    std::filesystem::create_directories(bundle.url / "music");
    testing::makeTone(bundle.url / "music" / "bed.wav", 10, 48000, 2);
  }
  EditDocument edit(double seconds) { return testing::plainEdit(manifest, {seg("s1", 0, seconds * 1000)}); }
  static TrackItem item(std::string id, TrackItem::Kind kind = TrackItem::Kind::audio) {
    TrackItem i;
    i.id = std::move(id);
    i.kind = kind;
    i.file = "music/bed.wav";
    i.durationMs = 25000;
    return i;
  }
  static Track lane(Track::Kind kind, std::vector<TrackItem> items) {
    Track t;
    t.id = "t";
    t.kind = kind;
    t.items = std::move(items);
    return t;
  }
  // The audio tracks the stage added, in order.
  static std::vector<const CompositionTrack*> itemTracks(const BuiltComposition& built) {
    std::vector<const CompositionTrack*> out;
    for (const auto& t : built.asset.tracks())
      if (t.type == MediaType::audio) out.push_back(&t);
    return out;
  }

  testing::ScratchFolder dir;
  ProjectBundle bundle;
  Manifest manifest = testing::takeManifest(64, 36, {}, 25);
};

TEST_F(AudioStageTest, ClipsRepeatFromTheirInPointOrPlayOnce) {
  struct Case {
    const char* name;
    bool fills, loops;
    double inMs;
    std::vector<std::pair<double, double>> pieces;  // target start and length, ms
  };
  const Case cases[] = {
      {"fills the edit", true, false, 0, {{0, 10000}, {10000, 10000}, {20000, 5000}}},
      {"loops", false, true, 0, {{0, 10000}, {10000, 10000}, {20000, 5000}}},
      {"plays once", false, false, 0, {{0, 10000}}},
      {"from an in-point", true, false, 4000, {{0, 6000}, {6000, 6000}, {12000, 6000}, {18000, 6000}, {24000, 1000}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = edit(25);
    auto i = item("bed");
    i.fillsEdit = c.fills;
    i.loops = c.loops;
    i.inMs = c.inMs;
    d.timeline.tracks = {lane(Track::Kind::music, {i})};
    const auto built = buildComposition(bundle, manifest, d);
    const auto tracks = itemTracks(built);
    ASSERT_EQ(tracks.size(), 1u);
    std::vector<std::pair<double, double>> pieces;
    for (const auto& s : tracks[0]->segments) {
      ASSERT_TRUE(s.source.has_value());
      EXPECT_EQ(s.source->range.start, ms(c.inMs));  // every repeat starts at the in-point
      pieces.emplace_back(s.target.start.ms(), s.target.duration.ms());
    }
    EXPECT_EQ(pieces, c.pieces);
    EXPECT_EQ(built.mediaAssets, std::vector<std::filesystem::path>{bundle.url / "music" / "bed.wav"});
    ASSERT_TRUE(built.audioMix.has_value());
    EXPECT_EQ(built.audioMix->inputs.front().trackID, tracks[0]->trackID);
  }
}

TEST_F(AudioStageTest, FadesAndLevels) {
  auto d = edit(25);
  auto once = item("once");  // the window runs to 25 s though the sound ends at 10 s
  once.fadeOutMs = 2000;
  once.volume = 0.7;
  auto quiet = item("quiet");
  quiet.volume = 0;
  auto shortFade = item("short");
  shortFade.durationMs = 2000;
  shortFade.fadeInMs = 3000;
  shortFade.anchor = Anchor::output(5000);
  auto silentVideo = item("video", TrackItem::Kind::video);
  silentVideo.volume = 0;
  auto fastVideo = item("fast", TrackItem::Kind::video);
  fastVideo.speed = 2;
  d.timeline.tracks = {lane(Track::Kind::music, {once, quiet, shortFade, silentVideo, fastVideo})};
  const auto built = buildComposition(bundle, manifest, d);
  // Video items without volume or at another speed give no sound.
  ASSERT_EQ(itemTracks(built).size(), 3u);
  const auto& in = built.audioMix->inputs;
  ASSERT_EQ(in.size(), 3u);

  EXPECT_EQ(in[0].levels, (std::vector<std::pair<MediaTime, float>>{{MediaTime::zero(), 0.7f}}));
  ASSERT_EQ(in[0].ramps.size(), 1u);
  EXPECT_EQ(in[0].ramps[0].range, (MediaTimeRange{ms(23000), ms(2000)}));
  EXPECT_EQ(in[0].ramps[0].from, 0.7f);
  EXPECT_EQ(in[0].ramps[0].to, 0.0f);

  // A volume of 0 is still a track, set to 0 from the start.
  EXPECT_EQ(in[1].levels, (std::vector<std::pair<MediaTime, float>>{{MediaTime::zero(), 0.0f}}));

  // A fade-in longer than the item lasts the item.
  EXPECT_EQ(in[2].levels, (std::vector<std::pair<MediaTime, float>>{{MediaTime::zero(), 0.0f}}));
  ASSERT_EQ(in[2].ramps.size(), 1u);
  EXPECT_EQ(in[2].ramps[0].range, (MediaTimeRange{ms(5000), ms(2000)}));
  EXPECT_DOUBLE_EQ(CompositionAudioReader::volumeAt(in[2], ms(6000)), 0.5);
}

TEST_F(AudioStageTest, DucksUnderSpeech) {
  Transcript t;
  t.locale = "en-US";
  t.words = {{"Hello", 5000, 6000, {}, {}}, {"there.", 6100, 7700, {}, {}}};
  t.save(bundle.url);
  auto d = edit(25);
  auto bed = item("bed");
  bed.ducks = true;
  bed.volume = 0.8;
  bed.duckedVolume = 0.2;
  bed.fillsEdit = true;
  d.timeline.tracks = {lane(Track::Kind::music, {bed})};
  const auto built = buildComposition(bundle, manifest, d);
  const auto& input = built.audioMix->inputs.at(0);
  EXPECT_TRUE(input.levels.empty());
  // Words padded to 4.85-7.85 s: down over 4.6-4.85 s, up over 7.85-8.1 s.
  struct Expect {
    double ms, volume;
  };
  for (const auto& e : std::vector<Expect>{{4000, 0.8},
                                           {4600, 0.8},
                                           {4725, 0.5},
                                           {4850, 0.2},
                                           {7000, 0.2},
                                           {7850, 0.2},
                                           {7975, 0.5},
                                           {8100, 0.8},
                                           {20000, 0.8}}) {
    SCOPED_TRACE(e.ms);
    EXPECT_NEAR(CompositionAudioReader::volumeAt(input, ms(e.ms)), e.volume, 1e-6);
  }
}

TEST_F(AudioStageTest, WhatIsPassedOver) {
  auto d = edit(25);
  auto outside = item("outside");
  outside.file = "../bed.wav";
  std::filesystem::copy_file(bundle.url / "music" / "bed.wav", dir / "bed.wav");
  auto missing = item("missing");
  missing.file = "music/none.wav";
  auto late = item("late");
  late.anchor = Anchor::output(25000);
  auto pastItsMedia = item("past");
  pastItsMedia.inMs = 12000;
  auto muted = lane(Track::Kind::sfx, {item("muted")});
  muted.isMuted = true;
  d.timeline.tracks = {lane(Track::Kind::music, {outside, missing, late, pastItsMedia}), muted};
  const auto built = buildComposition(bundle, manifest, d);
  // Only the clip whose in-point lies past its media got a track, and it stays empty.
  const auto tracks = itemTracks(built);
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_TRUE(tracks[0]->segments.empty());
  EXPECT_FALSE(built.audioMix.has_value());
}

TEST_F(AudioStageTest, TheMixPlaysTheItemsAtTheirVolumes) {
  auto d = edit(4);
  auto bed = item("bed");
  bed.volume = 0.5;
  bed.durationMs = 2000;
  bed.anchor = Anchor::output(1000);
  d.timeline.tracks = {lane(Track::Kind::music, {bed})};
  const auto built = buildComposition(bundle, manifest, d);
  CompositionAudioReader reader(built.asset, built.audioMix);
  std::vector<float> samples;
  std::int64_t start = 0;
  double most = 0;
  std::int64_t first = -1, end = 0;
  while (reader.next(samples, start)) {
    if (first < 0) first = start;
    end = start + static_cast<std::int64_t>(samples.size() / 2);
    for (const float v : samples) most = std::max(most, double(std::fabs(v)));
  }
  EXPECT_EQ(first, 48000);
  EXPECT_EQ(end, 3 * 48000);
  EXPECT_NEAR(most, 0.5 * 0.5, 0.01);  // the tone's peak of 0.5 at half volume
}

}  // namespace
}  // namespace brevanto
