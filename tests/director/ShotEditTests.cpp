// One shot of a plan changed a field at a time: lengths balanced inside their beat,
// values outside their lists refused with nothing changed, titles made again only
// where the framing is the title, and numbers no edit can make unreadable.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "director/DirectorModel.h"
#include "foundation/Json.h"

namespace brevanto {
namespace {

ShootShot shot(std::string id, std::optional<std::int64_t> beat, std::optional<double> seconds,
               ShotSource source = "camera") {
  ShootShot s;
  s.id = id;
  s.title = "old title";
  s.source = source;
  s.beat = beat;
  s.beatRole = "hook";
  s.seconds = seconds;
  ShotSpec spec;
  spec.id = id;
  spec.source = source;
  spec.seconds = seconds.value_or(0);
  spec.size = ShotSize::ms;
  spec.camera = "A";
  s.spec = spec;
  return s;
}

// Beat 0 of 5 s holds a (3 s) and b (2 s); beat 1 of 4 s holds c (4 s); d has no beat.
Shoot shoot() {
  Shoot s;
  s.id = "launch";
  s.seconds = 9;
  s.beats = {{"hook", 5, 12, std::nullopt}, {"cta", 4, 10, std::nullopt}};
  s.shots = {shot("a", 0, 3), shot("b", 0, 2), shot("c", 1, 4), shot("d", std::nullopt, 1, "screen")};
  return s;
}

const ShootShot& shotOf(const Shoot& s, const std::string& id) {
  return *std::ranges::find(s.shots, id, &ShootShot::id);
}

TEST(ShotEdits, ALengthIsBalancedInsideItsBeatOrElseLengthensTheBeatAndTheShoot) {
  const struct Case {
    const char* shot;
    double seconds;
    double want;      // the edited shot
    double wantB;     // the next shot of beat 0
    double wantBeat;  // the edited shot's beat (beat 0 for d)
    double wantShoot;
  } cases[] = {
      {"a", 4, 4, 1, 5, 9},             // the next shot gives the second
      {"a", 5, 5, 2, 7, 11},            // it would fall under 0.5 s: the beat grows instead
      {"a", 0.2, 0.5, 4.5, 5, 9},       // raised to 0.5 s
      {"b", 3, 3, 3, 6, 10},            // the last shot of its beat
      {"c", 1, 1, 2, 1, 6},             // the beat shrinks with it
      {"d", 7, 7, 2, 5, 9},             // no beat: only the shot
      {"a", 1e9, 3600, 2, 3602, 3606},  // at most an hour
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.shot) + " " + std::to_string(c.seconds));
    Shoot s = shoot();
    DirectorModel::editShot(s, c.shot, ShotEdit{.seconds = c.seconds});
    const ShootShot& edited = shotOf(s, c.shot);
    EXPECT_DOUBLE_EQ(*edited.seconds, c.want);
    EXPECT_DOUBLE_EQ(edited.spec->seconds, c.want);
    EXPECT_DOUBLE_EQ(*shotOf(s, "b").seconds, c.wantB);
    EXPECT_DOUBLE_EQ(shotOf(s, "b").spec->seconds, c.wantB);
    const std::size_t beat = edited.beat ? static_cast<std::size_t>(*edited.beat) : 0;
    EXPECT_DOUBLE_EQ(s.beats[beat].seconds, c.wantBeat);
    EXPECT_DOUBLE_EQ(s.seconds, c.wantShoot);
  }
}

TEST(ShotEdits, AValueOutsideItsListIsRefusedAndChangesNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct Case {
    ShotEdit edit;
    const char* sentence;
  } cases[] = {
      {{.angle = "low"},
       "low isn't a angle. Use one of: eye, slightly-low, high, profile, three-quarter, ots, pov, top-down."},
      {{.size = ShotSize::cu, .angle = "Eye", .lines = "kept?"},
       "Eye isn't a angle. Use one of: eye, slightly-low, high, profile, three-quarter, ots, pov, top-down."},
      {{.angle = "eye", .camera = "a"}, "a isn't a camera. Use one of: A, B, W, S, G, D."},
      {{.eyeline = "up", .movement = "fly"}, "up isn't a eyeline. Use one of: lens, off-left, off-right."},
      {{.support = "crane"},
       "crane isn't a support. Use one of: tripod, gimbal, handheld, selfie-stick, desk, mount, drone."},
      {{.seconds = nan}, "nan isn't a seconds. Use one of: a number from 0.5 to 3600."},
      {{.seconds = -inf, .note = "x"}, "-inf isn't a seconds. Use one of: a number from 0.5 to 3600."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    Shoot s = shoot();
    try {
      DirectorModel::editShot(s, "a", c.edit);
      ADD_FAILURE() << "accepted";
    } catch (const ShootEditError& e) {
      EXPECT_EQ(e.kind(), ShootEditError::Kind::invalid);
      EXPECT_STREQ(e.what(), c.sentence);
    }
    EXPECT_EQ(s, shoot());
  }
  Shoot s = shoot();
  try {
    DirectorModel::editShot(s, "zz", ShotEdit{.note = "x"});
    ADD_FAILURE() << "accepted";
  } catch (const ShootEditError& e) {
    EXPECT_EQ(e, ShootEditError::noShot("zz"));
    EXPECT_STREQ(e.what(), "No shot zz in this shoot; see list_shoot.");
  }
  EXPECT_EQ(s, shoot());
  EXPECT_STREQ(ShootEditError::noShoot("x").what(), "No shoot x; see list_shoot.");
}

TEST(ShotEdits, FieldsLandWhereTheyBelongAndTitlesFollowTheFraming) {
  Shoot s = shoot();
  s.shots[0].note = "old";
  DirectorModel::editShot(s, "a",
                          ShotEdit{.size = ShotSize::cu,
                                   .movement = "push-in",
                                   .layout = "split",
                                   .location = "office",
                                   .lines = " Hi. ",
                                   .note = "",
                                   .words = -3});
  const ShootShot& a = shotOf(s, "a");
  EXPECT_EQ(a.spec->size, ShotSize::cu);
  EXPECT_EQ(a.spec->movement, "push-in");
  EXPECT_EQ(a.spec->layout, "split");
  EXPECT_EQ(a.spec->locationRole, "office");
  EXPECT_EQ(a.spec->words, 0);
  EXPECT_EQ(a.lines, " Hi. ");
  EXPECT_EQ(a.note, std::nullopt);
  EXPECT_EQ(a.title, Shoot::shotTitle(*a.spec, "hook"));
  EXPECT_EQ(s.linesBy, "person");

  DirectorModel::editShot(s, "a", ShotEdit{.words = 1'000'000'000});
  EXPECT_EQ(shotOf(s, "a").spec->words, ShotEdit::kMostWords);

  // Lines written by someone keep their writer.
  Shoot agent = shoot();
  agent.linesBy = "agent";
  DirectorModel::editShot(agent, "b", ShotEdit{.lines = ""});
  EXPECT_EQ(agent.linesBy, "agent");
  EXPECT_EQ(shotOf(agent, "b").lines, "");

  // A screen shot keeps its title for a layout, and takes a new one for a camera letter.
  DirectorModel::editShot(s, "d", ShotEdit{.layout = "corner"});
  EXPECT_EQ(shotOf(s, "d").title, "old title");
  DirectorModel::editShot(s, "d", ShotEdit{.camera = "S"});
  EXPECT_EQ(shotOf(s, "d").title, Shoot::shotTitle(*shotOf(s, "d").spec, "hook"));

  // A shot without a spec gets one of its own.
  Shoot bare = shoot();
  bare.shots[3].spec.reset();
  DirectorModel::editShot(bare, "d", ShotEdit{.support = "desk"});
  const ShootShot& d = shotOf(bare, "d");
  ASSERT_TRUE(d.spec);
  EXPECT_EQ(d.spec->id, "d");
  EXPECT_EQ(d.spec->seconds, 1);
  EXPECT_EQ(d.spec->source, "screen");
  EXPECT_EQ(d.spec->support, "desk");
  EXPECT_EQ(d.spec->size, std::nullopt);
}

TEST(ShotEdits, AnEditedShootStillReadsBackWhole) {
  Shoot s = shoot();
  s.id = "edited";
  DirectorModel::editShot(s, "a", ShotEdit{.seconds = 1e300, .words = std::numeric_limits<std::int64_t>::min()});
  const Shoot back = Shoot::fromJson(parseJson(s.encoded()));
  EXPECT_EQ(*shotOf(back, "a").seconds, 3600);
  EXPECT_EQ(shotOf(back, "a").spec->words, 0);
  EXPECT_TRUE(ShotEdit{}.isEmpty());
  EXPECT_FALSE(ShotEdit{.note = ""}.isEmpty());
}

}  // namespace
}  // namespace brevanto
