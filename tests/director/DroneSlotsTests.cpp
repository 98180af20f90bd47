// Where a drone fits each format, the aerial shot a slot becomes with its flying
// advice, how drone clips score for a slot, and the drone lines of the gear list.
#include <gtest/gtest.h>

#include "director/DroneSlots.h"

namespace brevanto {
namespace {

std::vector<std::string> beatsOf(const std::vector<DroneSlots::Slot>& slots) {
  std::vector<std::string> out;
  for (const auto& s : slots) out.push_back(s.beat);
  return out;
}

ShootAnswers flying(std::string drone) {
  ShootAnswers a;
  a.drone = std::move(drone);
  return a;
}

TEST(DroneSlots, SlotsPerFormatAndAnswer) {
  // The drone answer is looped over rather than listed, because own, stock and pilot must all give
  // the same beats. "tutorial" stands for a format without slots, where even a hired pilot yields
  // nothing.
  const struct Case {
    const char* format;
    std::vector<std::string> beats;
  } cases[] = {
      {"yc-launch", {"hook", "cta"}},       {"walk-talk", {"hook", "breather", "show", "cta"}},
      {"couch-interview", {"hook", "cta"}}, {"problem-solution", {"solution", "cta"}},
      {"testimonial", {"hook", "cta"}},     {"feature-tour", {"hook", "cta"}},
      {"founder-story", {"hook", "cta"}},   {"tutorial", {}},
  };
  for (const auto& c : cases)
    for (const char* answer : {"own", "stock", "pilot"})
      EXPECT_EQ(beatsOf(DroneSlots::slots(c.format, answer)), c.beats) << c.format << " " << answer;
  // "walk-talk" has the most slots in the table above, so an empty result here has to come from
  // the answer. An empty answer and an unknown word such as "helicopter" count as no drone.
  for (const char* answer : {"none", "", "helicopter"})
    EXPECT_TRUE(DroneSlots::slots("walk-talk", answer).empty()) << answer;
  const auto yc = DroneSlots::slots("yc-launch", "own");
  EXPECT_EQ(yc[0], (DroneSlots::Slot{DroneSlots::Slot::Role::opener,
                                     "hook",
                                     true,
                                     3.5,
                                     DroneMove::pushReveal,
                                     {40, 25},
                                     "the city, then your office"}));
}

TEST(DroneSlots, TheAerialShotOfASlot) {
  const auto yc = DroneSlots::slots("yc-launch", "own");
  const ShootShot opener = DroneSlots::shot(yc[0], 0, "hook", flying("own"));
  EXPECT_EQ(opener.id, "d-opener");
  EXPECT_EQ(opener.title, "Hook \u00B7 Drone push reveal");
  EXPECT_EQ(opener.source, "drone");
  EXPECT_EQ(opener.beat, 0);
  EXPECT_EQ(opener.seconds, 3.5);
  EXPECT_TRUE(opener.lines.empty() && opener.takes.empty() && !opener.note && !opener.slate);
  ASSERT_TRUE(opener.spec);
  const ShotSpec& spec = *opener.spec;
  // The flying time fits the slot's edit length times 2.5: 3.5 s gives 8.75, written as 9.
  // Heights, hint and the "Plays over" sentence come from the slot, so a change to its fields
  // changes this text too.
  EXPECT_EQ(spec.note,
            "Push reveal: the city, then your office. 40 m \u2192 25 m, about 9 s at slow speed, 4K/60 "
            "(D-Log M if you grade). Fly two takes; the edit uses 3.5 s. Plays over the start of this beat "
            "while the voice carries on. A video for your company is commercial: Part 107 (or a hired "
            "Part 107 pilot) and a LAANC check.");
  EXPECT_EQ(spec.size, ShotSize::ews);
  EXPECT_EQ(spec.angle, "high");
  EXPECT_EQ(spec.movement, "push-reveal");
  EXPECT_EQ(spec.support, "drone");
  EXPECT_EQ(spec.camera, "D");
  EXPECT_EQ(spec.locationRole, "aerial");
  EXPECT_EQ(spec.over, true);
  EXPECT_EQ(spec.heightM, (std::vector<double>{40, 25}));
  EXPECT_EQ(spec.fps, 60);
  EXPECT_EQ(spec.fill, "own");
  EXPECT_FALSE(spec.eyeline || spec.action || spec.words || spec.teaser);

  // The closing slot uses 3 s in the edit, so 3 × 2.5 = 7.5 s of flying. It doesn't play over a
  // beat, and its over field then stays unset rather than false. The fill repeats the drone
  // answer.
  const ShootShot closer = DroneSlots::shot(yc[1], 5, "cta", flying("pilot"));
  EXPECT_EQ(closer.title, "Cta \u00B7 Drone pull-out");
  EXPECT_EQ(closer.spec->over, std::nullopt);
  EXPECT_EQ(closer.spec->fill, "pilot");
  EXPECT_NE(closer.spec->note->find("about 8 s at slow speed"), std::string::npos) << "7.5 rounds up";
  EXPECT_NE(closer.spec->note->find("the edit uses 3 s."), std::string::npos);

  // Nobody has to fly for a stock clip, so the note drops heights, flying time and the Part 107
  // advice and keeps the move and the hint. Reveal and tracking IDs also carry the beat, while the
  // opener is plain "d-opener".
  const auto walk = DroneSlots::slots("walk-talk", "stock");
  const ShootShot reveal = DroneSlots::shot(walk[2], 4, "show", flying("stock"));
  EXPECT_EQ(reveal.id, "d-reveal-show");
  EXPECT_EQ(reveal.spec->note, "Stock aerial (Rise reveal, rise to show where you are), licensed; no flying needed.");
  EXPECT_EQ(reveal.spec->fill, "stock");
  EXPECT_EQ(DroneSlots::shot(walk[0], 0, "hook", flying("stock")).spec->note->find("Plays over"), std::string::npos);
  EXPECT_EQ(DroneSlots::shot(walk[1], 2, "breather", flying("own")).id, "d-tracking-breather");
  const auto tour = DroneSlots::slots("feature-tour", "own");
  EXPECT_EQ(DroneSlots::shot(tour[0], 0, "hook", flying("own")).spec->angle, "top-down");
  // Pins the other direction of the rounding: 6.25 goes down, while 7.5 and 8.75 went up, so the
  // rule is the nearest second.
  EXPECT_NE(DroneSlots::shot(DroneSlots::slots("problem-solution", "own")[0], 3, "solution", flying("own"))
                .spec->note->find("about 6 s"),
            std::string::npos)
      << "6.25 rounds to 6";
}

TEST(DroneSlots, ClipScores) {
  // The scores fit a part for the move, plus 0.2 for a clip that is long enough, minus 1 for one
  // already used. An unknown move gives 0.3 + 0.2 = 0.5, and -0.5 once used. With 4 s against 10 s
  // wanted the 0.2 is lost and 0.3 remains.
  const DroneSlots::Candidate unknown{"c1", std::nullopt, 4, {}};
  EXPECT_DOUBLE_EQ(DroneSlots::score(unknown, DroneMove::orbit, 3, {}), 0.5);
  EXPECT_DOUBLE_EQ(DroneSlots::score(unknown, DroneMove::orbit, 3, {"c1"}), -0.5);
  EXPECT_DOUBLE_EQ(DroneSlots::score(unknown, DroneMove::orbit, 10, {}), 0.3) << "too short";
  // A clip exactly as long as the slot counts as long enough: 1.0 for the right move plus 0.2.
  const DroneSlots::Candidate same{"c2", DroneMove::orbit, 3, {}};
  EXPECT_DOUBLE_EQ(DroneSlots::score(same, DroneMove::orbit, 3, {}), 1.2);
  const DroneSlots::Candidate hover{"c3", DroneMove::still, 3, {}};
  EXPECT_DOUBLE_EQ(DroneSlots::score(hover, DroneMove::still, 3, {}), 1.2) << "a hover asks for \"static\"";
}

TEST(DroneCoach, BatteriesCardsAndGearLines) {
  // The counts fit moves × 2 takes × 2 min × 1.3, divided by the battery's minutes, rounded up,
  // plus one. Five moves need 26 min, so 1 + 1 = 2; six need 31.2, so 2 + 1 = 3; twelve need 62.4,
  // so 3 + 1 = 4. No moves need no battery at all.
  const std::pair<std::int64_t, std::int64_t> batteries[] = {{0, 0}, {1, 2}, {5, 2}, {6, 3}, {11, 3}, {12, 4}};
  for (const auto& [moves, count] : batteries) EXPECT_EQ(DroneCoach::batteryCount(moves, 30), count) << moves;
  // Raising 0 to 5 minutes also keeps the division defined: 5.2 / 5 rounds up to 2, and one more
  // makes 3.
  EXPECT_EQ(DroneCoach::batteryCount(1, 0), 3) << "a battery counts at least 5 minutes";
  EXPECT_GT(DroneCoach::batteryCount(std::numeric_limits<std::int64_t>::max(), 30), 0) << "held, never wrapped";
  const std::pair<std::int64_t, std::int64_t> cards[] = {{0, 8}, {1, 8}, {2, 16}, {3, 24}};
  for (const auto& [moves, gb] : cards) EXPECT_EQ(DroneCoach::cardGB(moves, 130), gb) << moves;

  const auto one = DroneCoach::gearItems(1, {});
  // Must be an ASSERT: the checks below index up to [8] and rely on the order of the lines.
  ASSERT_EQ(one.size(), 9u);
  EXPECT_EQ(one[0].id, "drone-part107");
  EXPECT_EQ(one[3].title, "2 charged batteries");
  EXPECT_EQ(one[3].why, "1 move \u00D7 2 takes \u00D7 ~2 min, plus a 30 % reserve.");
  EXPECT_EQ(one[4].title, "8 GB free on the drone's card");
  EXPECT_EQ(one[8].why,
            "Check the forecast against your drone's wind rating (Mini class \u2248 level 5, about 21 kt). "
            "[unverified per model]");
  // Named windy places replace the general wind-rating text in the last line, joined by commas in
  // the order given.
  const auto windy = DroneCoach::gearItems(3, {"Ocean Beach", "Crissy Field"});
  EXPECT_EQ(windy[3].why, "3 moves \u00D7 2 takes \u00D7 ~2 min, plus a 30 % reserve.");
  EXPECT_EQ(windy[8].why, "Ocean Beach, Crissy Field: the afternoon sea breeze can pass 20 kt. Fly in the morning.");
  EXPECT_EQ(droneMoveLabel(DroneMove::pushIn), "Slow push");
  EXPECT_EQ(droneMovementName(DroneMove::still), "static");
}

// What an archive note of a script asks of the person's own drone clips: whether it
// asks for an aerial at all, and which move.
TEST(DroneSlots, ArchiveNotesAskForAerialsAndMoves) {
  struct Case {
    const char* note;
    bool aerial;
    std::optional<DroneMove> move;
  };
  // A move word alone is enough to ask for an aerial, as "orbit" and "product reveal" show. The
  // reverse doesn't hold: "establishing shot" asks for one but names no move, so the move stays
  // unset.
  const Case cases[] = {
      {"drone shot flying in over a town", true, DroneMove::pushIn},  // "in" is the first move part
      {"establishing shot of a harbour", true, std::nullopt},
      {"orbit", true, DroneMove::orbit},
      {"product reveal", true, DroneMove::riseReveal},
      {"Aerial, top of the hill", true, DroneMove::topDown},
      {"1950s typing pool, rows of desks", false, std::nullopt},
      {"droneless office", false, std::nullopt},  // words, not pieces of words
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(DroneSlots::asksForAerial(c.note), c.aerial);
    EXPECT_EQ(DroneSlots::requestedMove(c.note), c.move);
  }
}

TEST(DroneSlots, LibraryClipsComeBestMoveFirstThenNewest) {
  using DroneSlots::Candidate;
  // Days count from a default InternetDate, so a larger number means a newer clip.
  const auto at = [](int day) { return InternetDate{} + std::chrono::days(day); };
  const std::vector<Candidate> clips{{"unknown-old", std::nullopt, 10, at(1)},
                                     {"orbit", DroneMove::orbit, 10, at(2)},
                                     {"push-in", DroneMove::pushIn, 10, at(3)},
                                     {"unknown-new", std::nullopt, 10, at(4)},
                                     {"push-reveal", DroneMove::pushReveal, 10, at(5)}};
  const auto ids = [](const std::vector<Candidate>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.id);
    return out;
  };
  // The two unknown moves tie on score, so day 4 comes before day 1. The orbit ends last although
  // it is newer than "unknown-old": date settles ties and nothing more.
  EXPECT_EQ(ids(DroneSlots::libraryCandidates(clips, DroneMove::pushIn, 5)),
            (std::vector<std::string>{"push-in", "push-reveal", "unknown-new", "unknown-old", "orbit"}));
  // The limit cuts after the ranking: "push-reveal", the newest clip of all, is dropped along with
  // the orbit.
  EXPECT_EQ(ids(DroneSlots::libraryCandidates(clips, std::nullopt, 3)),
            (std::vector<std::string>{"push-in", "unknown-new", "unknown-old"}))
      << "with no move asked for a still shot is wanted: a push-in is related (0.45), an unknown move 0.3, an orbit "
         "0.1";
  EXPECT_TRUE(DroneSlots::libraryCandidates({}, DroneMove::orbit, 5).empty());
}

TEST(DroneSlots, CandidatesRankByMoveLengthAndUseThenNewest) {
  using DroneSlots::Candidate;
  const auto at = [](int day) { return InternetDate{} + std::chrono::days(day); };
  const auto ids = [](const std::vector<Candidate>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.id);
    return out;
  };
  struct Case {
    std::string what;
    std::vector<Candidate> clips;
    DroneMove wanted;
    std::set<std::string> used;
    double seconds;
    std::vector<std::string> order;
  };
  // In the first case the clips are listed newest first and the expected order is the exact
  // reverse, so neither list order nor date can produce it. The short orbit misses the 0.2 for
  // length but still beats a long clip of another move.
  for (const Case& c : std::vector<Case>{
           {"orbit over 4 s: the long orbit, the short one, a long tracking clip, an unanalysed one",
            {{"unknown", std::nullopt, 10, at(4)},
             {"tracking", DroneMove::tracking, 10, at(3)},
             {"short-orbit", DroneMove::orbit, 1.5, at(2)},
             {"orbit", DroneMove::orbit, 10, at(1)}},
            DroneMove::orbit,
            {},
            4,
            {"orbit", "short-orbit", "tracking", "unknown"}},
           {"a used perfect clip (0.2) falls below an unanalysed one (0.5) yet stays above a 0.1",
            {{"top-down", DroneMove::topDown, 1, at(9)},
             {"orbit", DroneMove::orbit, 10, at(1)},
             {"unknown", std::nullopt, 10, at(2)}},
            DroneMove::orbit,
            {"orbit"},
            4,
            {"unknown", "orbit", "top-down"}},
           {"equal scores: the newest first",
            {{"old", DroneMove::orbit, 10, at(1)},
             {"new", DroneMove::orbit, 10, at(5)},
             {"mid", DroneMove::orbit, 10, at(3)}},
            DroneMove::orbit,
            {},
            3,
            {"new", "mid", "old"}},
           {"equal scores and dates keep their order",
            {{"a", std::nullopt, 10, at(1)}, {"b", std::nullopt, 10, at(1)}},
            DroneMove::orbit,
            {},
            3,
            {"a", "b"}},
       }) {
    // rank sorts in place and the case is const, so it works on a copy.
    std::vector<Candidate> clips = c.clips;
    DroneSlots::rank(clips, c.wanted, c.used, c.seconds);
    EXPECT_EQ(ids(clips), c.order) << c.what;
  }
  // Compared with a tolerance, since a sum such as 1.0 + 0.2 - 1 isn't exact in binary.
  EXPECT_NEAR(DroneSlots::score({"u", std::nullopt, 10, at(1)}, DroneMove::orbit, 4, {}), 0.5, 1e-9);
  EXPECT_NEAR(DroneSlots::score({"o", DroneMove::orbit, 10, at(1)}, DroneMove::orbit, 4, {"o"}), 0.2, 1e-9);
}

}  // namespace
}  // namespace brevanto
