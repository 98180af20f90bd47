/*
 * Builds small edits in memory, runs the timeline checks on them and compares the findings that
 * come back. The helpers turn segments, tracks and items into a document, and codes() reduces
 * findings to their code strings, so comparing codes fixes which findings appear as well as their
 * order. Many cases come in pairs, one value at a limit and one just past it, so a changed
 * comparison or constant shows up at once. The judgement tests hand ready-made answers to
 * TimelineJudge instead of asking a model, then merge the outcome with the rule findings.
 */
#include <gtest/gtest.h>

#include "assistant/review/TimelineCheck.h"
#include "assistant/review/TimelineJudge.h"
#include "foundation/Json.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

// A direction as the pace check reads it: its id, title and cuts a minute.
Direction pacedDirection(std::string id, std::string title, double cutDensity) {
  Direction d;
  d.id = std::move(id);
  d.title = std::move(title);
  d.cutDensity = cutDensity;
  return d;
}

using testing::seg;
using testing::timelineOf;
using testing::track;

// Places an item in output time. Items made without a box share the same one, so they collide on
// screen whenever their times overlap, and a test that wants them apart must pass a box or change
// it later. The title is "T" plus the id, which is the text to expect in messages.
TrackItem item(std::string id, TrackItem::Kind kind, double atMs, double durationMs, Box box = {0.5, 0.5, 0.4, 0.4}) {
  TrackItem i;
  i.id = id;
  i.title = "T" + id;
  i.kind = kind;
  i.anchor = Anchor::output(atMs);
  i.durationMs = durationMs;
  i.box = box;
  return i;
}

// Takes the timeline by value, so a test can go on changing its own copy after a case has been
// built from it.
EditDocument documentOf(Timeline timeline) {
  EditDocument d;
  d.timeline = std::move(timeline);
  d.captions = CaptionStyle{};  // no captions_off unless a case asks
  return d;
}

// Keeps order and duplicates, so three findings of one kind give three equal strings.
std::vector<std::string> codes(const std::vector<TimelineFinding>& findings) {
  std::vector<std::string> out;
  for (const auto& f : findings) out.push_back(f.code);
  return out;
}

// Words of 200 ms each, `gapMs` of silence after each.
std::vector<Word> speech(int count, double fromMs, double gapMs) {
  std::vector<Word> out;
  // With a count of 3, a start of 0 and a gap of 100, the words run 0 to 200, 300 to 500 and 600
  // to 800.
  double at = fromMs;
  for (int i = 0; i < count; ++i) {
    out.push_back(testing::word("w" + std::to_string(i), at, at + 200));
    at += 200 + gapMs;
  }
  return out;
}

// Every case lists the complete result, so an additional finding fails it just as a missing one
// does.
TEST(TimelineRules, EachRuleFiresJustPastItsThreshold) {
  struct Case {
    const char* name;
    EditDocument document;
    std::vector<Word> words;
    std::vector<std::string> expected;
  };
  std::vector<Case> cases;
  // A 9 s edit keeps pacing quiet in every case but its own.
  cases.push_back(
      {"flash at 300 ms is fine", documentOf(timelineOf({seg("s1", 0, 300), seg("s2", 1000, 9000)})), {}, {}});
  cases.push_back({"flash under 300 ms",
                   documentOf(timelineOf({seg("s1", 0, 299.9), seg("s2", 1000, 9000)})),
                   {},
                   {"flash_segment"}});
  // At 200 ms this segment is shorter than the sliver above, but it is the whole edit and has no
  // neighbour to flash between.
  cases.push_back({"one short segment alone", documentOf(timelineOf({seg("s1", 0, 200)})), {}, {}});
  {
    auto t = timelineOf({seg("s1", 0, 9000)});
    // The first graphic ends at 2000, so a second one starting at 1500 shares 500 ms with it,
    // which is still allowed. Moving its start to 1499 makes that 501 ms and trips the rule.
    t.tracks = {
        track("v", Track::Kind::overlay,
              {item("a", TrackItem::Kind::composition, 0, 2000), item("b", TrackItem::Kind::image, 1500, 2000)})};
    cases.push_back({"graphics overlapping 500 ms", documentOf(t), {}, {}});
    t.tracks[0].items[1].anchor = Anchor::output(1499);
    cases.push_back({"graphics overlapping 501 ms", documentOf(t), {}, {"graphics_overlap"}});
    // The 501 ms shared in time remain, but this box covers 0 to 0.1 on both axes while the
    // default one covers 0.3 to 0.7. Overlap must exist in time and on screen to count.
    t.tracks[0].items[1].box = {0.05, 0.05, 0.1, 0.1};
    cases.push_back({"graphics apart on screen", documentOf(t), {}, {}});
  }
  {
    auto t = timelineOf({seg("s1", 0, 9000)});
    auto pinned = item("p", TrackItem::Kind::composition, 0, 1000);
    // The only segment keeps source time 0 to 9000, so source moment 20000 has no place in the
    // output.
    pinned.anchor = Anchor::source(20000);
    t.tracks = {track("v", Track::Kind::overlay, {pinned})};
    cases.push_back({"item pinned to a cut moment", documentOf(t), {}, {"item_cut_away"}});
  }
  // Silence is measured from the end of one word to the start of the next: 200 to 3200 is 3000 ms
  // and passes, 3400 to 6600 is 3200 ms and gives the single finding.
  cases.push_back({"pauses of 3.0 and 3.2 s",
                   documentOf(timelineOf({seg("s1", 0, 9000)})),
                   {testing::word("a", 0, 200), testing::word("b", 3200, 3400), testing::word("c", 6600, 6800)},
                   {"long_pause"}});
  {
    auto t = timelineOf({seg("s1", 0, 9000)});
    Timeline::Zoom zoom;
    zoom.id = "z1";
    // Zooms are placed in source time, and this range lies wholly beyond the kept 0 to 9000.
    zoom.sourceStartMs = 20000;
    zoom.sourceEndMs = 21000;
    t.zooms = {zoom};
    cases.push_back({"zoom in cut footage", documentOf(t), {}, {"zoom_cut_away"}});
  }
  {
    auto t = timelineOf({seg("s1", 0, 4000), seg("s2", 5000, 8000)});
    // The neighbours last 4000 and 3000 ms, and the shorter one sets the limit: 3000 passes, 3001
    // does not.
    t.segments[1].transitionIn = Transition{Transition::Kind::dissolve, 3000};
    cases.push_back({"transition as long as a neighbour", documentOf(t), {}, {}});
    t.segments[1].transitionIn->durationMs = 3001;
    cases.push_back({"transition longer than a neighbour", documentOf(t), {}, {"transition_too_long"}});
    // Nothing precedes the first segment, so its transition is not measured, even at 9000 ms. The
    // one on the second segment is cleared first so that it cannot add its own finding.
    t.segments[0].transitionIn = Transition{Transition::Kind::dissolve, 9000};
    t.segments[1].transitionIn.reset();
    cases.push_back({"transition on the first segment", documentOf(t), {}, {}});
  }
  {
    auto t = timelineOf({seg("s1", 0, 9000)});
    // A length of 0 means the bed is never heard, which is reported as an item cut away and not as
    // music that stops early.
    t.tracks = {track("m", Track::Kind::music, {item("bed", TrackItem::Kind::audio, 0, 0)})};
    // Only long edits can leave 10 s of silence; the 9 s edit keeps this out of pacing.
    cases.push_back({"music never plays", documentOf(t), {}, {"item_cut_away"}});
  }
  {
    auto noCaptions = documentOf(timelineOf({seg("s1", 0, 9000)}));
    // Undoes the caption style set by documentOf, as the rule concerns edits without one. The
    // speech has gaps of 100 ms, far too short to add a pause finding.
    noCaptions.captions.reset();
    cases.push_back({"20 words without captions", noCaptions, speech(20, 0, 100), {}});
    cases.push_back({"21 words without captions", noCaptions, speech(21, 0, 100), {"captions_off"}});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(codes(TimelineCheck::findings(c.document, Manifest{}, c.words)), c.expected);
  }
}

TEST(TimelineRules, FindingsCarryTheirMomentsMessagesAndFixes) {
  auto t = timelineOf({seg("s1", 0, 299.9), seg("s2", 1000, 9000)});
  auto f = TimelineCheck::findings(documentOf(t), Manifest{}, {});
  ASSERT_EQ(f.size(), 1u);
  // The length is cut down to whole milliseconds, not rounded: 299.9 reads as 299, so the message
  // can't claim the 300 ms that would be allowed.
  EXPECT_EQ(f[0].message, "A 299 ms sliver at 0.0 s flashes by.");
  EXPECT_EQ(f[0].fix, EditOp(EditOp::Delete{{"s1"}}));

  const auto pause = TimelineCheck::pauseFinding({1000, 4200, 0}, std::nullopt);
  EXPECT_EQ(pause.message, "3.2 s of silence at 1.0 s.");
  // The fix leaves 300 ms of silence at each end: 1000 + 300 and 4200 - 300. Of the 3200 ms pause,
  // 600 ms stay, so the words on either side don't run together.
  EXPECT_EQ(pause.fix, EditOp(EditOp::DeleteRange{1300, 3900}));
  // Fixes the stored key names too. The probability is absent from the object when there is none,
  // and reading the object back must give an equal finding.
  EXPECT_EQ(pause.toJson(),
            Json::parse(R"({"code":"long_pause","severity":"info","atMs":1000.0,"message":"3.2 s of silence at 1.0 s.",
                            "fix":{"op":"delete_range","fromMs":1300.0,"toMs":3900.0}})"));
  EXPECT_EQ(TimelineFinding::fromJson(pause.toJson()), pause);

  auto music = timelineOf({seg("s1", 0, 40000)});
  music.tracks = {track("m", Track::Kind::music, {item("bed", TrackItem::Kind::audio, 0, 20000)})};
  // The expected fix stretches the bed to the full 40000 ms and turns looping on; the other fields
  // stay unset.
  EditOp::ItemChange longer;
  longer.durationMs = 40000;
  longer.loops = true;
  // Without this flag the loop would pass when the finding is missing, since its checks run only
  // on a match. The 40 s shot gives other findings as well, so the match is made by code.
  bool found = false;
  for (const auto& finding : TimelineCheck::findings(documentOf(music), Manifest{}, {}))
    if (finding.code == "music_stops_early") {
      found = true;
      EXPECT_EQ(finding.message, "Music stops 20.0 s before the end.");
      EXPECT_EQ(finding.fix, EditOp(EditOp::SetItem{"bed", longer}));
    }
  EXPECT_TRUE(found);
  music.tracks[0].items[0].durationMs = 30000;  // ends exactly 10 s early
  // Ending exactly 10 s early is allowed. What remains is the unbroken 40 s shot, as music changes
  // nothing on screen.
  EXPECT_EQ(codes(TimelineCheck::findings(documentOf(music), Manifest{}, {})),
            std::vector<std::string>{"static_stretch"});
}

TEST(TimelinePacing, StaticStretchesDependOnLengthAndShape) {
  // Cuts every 9 s.
  const auto cutEvery = [](double lengthMs) {
    // A length of 60000 gives six segments of 9 s and a last one of 6 s, because std::min clips
    // the final end to the length.
    std::vector<Timeline::Segment> segments;
    for (double at = 0; at < lengthMs; at += 9000)
      segments.push_back(seg("s" + std::to_string(segments.size()), at, std::min(lengthMs, at + 9000)));
    return timelineOf(segments, lengthMs);
  };
  const auto minute = TimelineCheck::pacing(documentOf(cutEvery(60000)), std::nullopt);
  // Six stretches of 9 s qualify, yet three findings are expected: the list is capped so that a
  // slow edit doesn't drown the other findings.
  EXPECT_EQ(codes(minute), (std::vector<std::string>(3, "static_stretch")));
  EXPECT_EQ(minute[0].message,
            "Nothing changes on screen for 9.0 s from 0.0 s: add a zoom, a punch-in, b-roll or a graphic, or cut it "
            "shorter.");
  auto wide = documentOf(cutEvery(120000));
  // The same 9 s stretches pass once the edit is 120 s long, so the limit depends on length.
  // Making the canvas vertical tightens it again, and the cap of three applies there too.
  EXPECT_TRUE(TimelineCheck::pacing(wide, std::nullopt).empty());
  wide.canvas.aspect = CanvasStyle::Aspect::vertical;
  EXPECT_EQ(TimelineCheck::pacing(wide, std::nullopt).size(), 3u);
  EXPECT_TRUE(
      TimelineCheck::pacing(documentOf(timelineOf({seg("s", 0, 9900)})), pacedDirection("d", "Fast", 30)).empty());
}

TEST(TimelinePacing, PaceAgainstADirection) {
  // 60 s with n evenly spaced changes.
  const auto withChanges = [](int n) {
    // Makes n + 1 segments and therefore n cuts. With n = 5 each lasts 10000 ms, and the source
    // starts lie only 100 ms apart, so every boundary jumps back in the footage and is a real
    // change, while the output still totals 60 s.
    std::vector<Timeline::Segment> segments;
    for (int i = 0; i <= n; ++i)
      segments.push_back(seg("s" + std::to_string(i), i * 100.0, i * 100.0 + 60000.0 / (n + 1)));
    return documentOf(timelineOf(segments, 200000));
  };
  struct Case {
    int changes;
    std::string expected;
  };
  // The direction asks for 12 changes a minute. Half of that, 6, and double, 24, are both still
  // accepted; 5 and 25 fall just outside.
  for (const auto& [changes, expected] : {Case{5, "slow"}, Case{6, ""}, Case{24, ""}, Case{25, "busy"}}) {
    SCOPED_TRACE(changes);
    std::string pace;
    // Other pacing findings may be in the list, so only the one about the direction is read. Its
    // severity tells the two sides apart: a warning means too slow, and no finding leaves the
    // string empty.
    for (const auto& f : TimelineCheck::pacing(withChanges(changes), pacedDirection("d", "Explainer", 12)))
      if (f.code == "pace_vs_direction") pace = f.severity == TimelineFinding::Severity::warning ? "slow" : "busy";
    EXPECT_EQ(pace, expected);
  }
  // A density of 0 sets no pace to compare with, so the 5 changes that were too slow above now
  // pass.
  for (const auto& f : TimelineCheck::pacing(withChanges(5), pacedDirection("d", "Explainer", 0)))
    EXPECT_NE(f.code, "pace_vs_direction");
}

TEST(TimelinePacing, CardsRepeatedCoveringOrHeldTooLong) {
  auto t = timelineOf({seg("s1", 0, 50000)});
  std::vector<TrackItem> cards;
  for (int i = 0; i < 4; ++i) {
    auto card = item("c" + std::to_string(i), TrackItem::Kind::composition, i * 5000.0, 5000);
    // The ids differ, so it is the shared template that makes these cards repeats.
    card.templateID = "lower-third";
    cards.push_back(card);
  }
  t.tracks = {track("v", Track::Kind::overlay, cards)};
  auto found = TimelineCheck::pacing(documentOf(t), std::nullopt);
  // Cards start at 0, 5000, 10000 and 15000. The third use triggers the finding, and the fourth
  // adds no second one.
  EXPECT_EQ(std::count_if(found.begin(), found.end(), [](auto& f) { return f.code == "repeated_graphic"; }), 1);
  EXPECT_EQ(std::find_if(found.begin(), found.end(), [](auto& f) { return f.code == "repeated_graphic"; })->atMs,
            10000);

  // Three cards of 10 s cover 30 of 50 s. Both limits are met exactly here, the 60 % share and the
  // 10 s length of one card, and neither is exceeded.
  auto heavy = timelineOf({seg("s1", 0, 50000)});
  heavy.tracks = {
      track("v", Track::Kind::overlay,
            {item("a", TrackItem::Kind::composition, 0, 10000), item("b", TrackItem::Kind::composition, 10000, 10000),
             item("c", TrackItem::Kind::composition, 25000, 10000)})};
  const std::vector<std::string> stretches(3, "static_stretch");
  EXPECT_EQ(codes(TimelineCheck::pacing(documentOf(heavy), std::nullopt)), stretches);  // exactly 60 % covered
  heavy.tracks[0].items[2].durationMs = 10100;  // 60.2 % covered, and a card over 10 s
  auto more = stretches;
  more.insert(more.end(), {"text_heavy", "long_graphic"});
  EXPECT_EQ(codes(TimelineCheck::pacing(documentOf(heavy), std::nullopt)), more);
}

TEST(TimelineAerials, SilenceLengthAndNeighbours) {
  const auto aerial = [](std::string id, double at, double length) {
    auto i = item(std::move(id), TrackItem::Kind::video, at, length);
    // Having drone info, even with nothing filled in, is what makes the check treat a clip as an
    // aerial.
    i.drone = DroneInfo{};
    return i;
  };
  auto t = timelineOf({seg("s1", 0, 60000)});
  // The clips run 1000 to 13000, 13400 to 17400 and 17900 to 21900, so the gaps are 400 and 500
  // ms. One back-to-back finding is expected, placed at the start of the second clip.
  t.tracks = {track("v", Track::Kind::overlay,
                    {aerial("a1", 1000, 12000), aerial("a2", 13400, 4000), aerial("a3", 17900, 4000)})};
  const auto doc = documentOf(t);
  EXPECT_EQ(codes(TimelineCheck::aerials(doc, {})),
            (std::vector<std::string>{"silent_aerial", "silent_aerial", "silent_aerial", "aerials_back_to_back"}));
  // This word falls inside the first clip, which is then no longer silent, and its 12 s length is
  // reported instead. A silent clip gets the silence finding alone.
  const std::vector<TimelineCheck::SpokenWord> words{{"hi", 2000, 2300}};
  const auto spoken = TimelineCheck::aerials(doc, words);
  EXPECT_EQ(codes(spoken),
            (std::vector<std::string>{"long_aerial", "silent_aerial", "silent_aerial", "aerials_back_to_back"}));
  EXPECT_EQ(spoken.back().atMs, 13400);

  auto music = t;
  // The bed starts with the second aerial and covers 3100 of its 4000 ms, or 77.5 %, which still
  // counts as silent. At 3200 ms the share reaches the limit and the finding goes.
  music.tracks.push_back(track("m", Track::Kind::music, {item("bed", TrackItem::Kind::audio, 13400, 3100)}));
  EXPECT_EQ(codes(TimelineCheck::aerials(documentOf(music), words)),
            (std::vector<std::string>{"long_aerial", "silent_aerial", "silent_aerial", "aerials_back_to_back"}));
  music.tracks[1].items[0].durationMs = 3200;  // 80 % of the second aerial
  EXPECT_EQ(codes(TimelineCheck::aerials(documentOf(music), words)),
            (std::vector<std::string>{"long_aerial", "silent_aerial", "aerials_back_to_back"}));
}

TEST(TimelineRules, GraphicsOverTheCameraBubbleAreMirrored) {
  auto t = timelineOf({seg("s1", 0, 9000)});
  // Boxes are given by centre and size, so "corner" spans 0.83 to 0.93 across and 0.755 to 0.905
  // down, where the bubble sits. "far" is on the opposite side, and "full" covers the whole frame,
  // which is not reported. Their times don't touch, so no overlap finding interferes.
  t.tracks = {track("v", Track::Kind::overlay,
                    {item("corner", TrackItem::Kind::image, 0, 2000, {0.88, 0.83, 0.1, 0.15}),
                     item("far", TrackItem::Kind::image, 3000, 2000, {0.15, 0.2, 0.2, 0.2}),
                     item("full", TrackItem::Kind::composition, 6000, 2000, Box::full())})};
  auto document = documentOf(t);
  document.bubble = BubbleLook{};  // the default: a medium bubble in the bottom-right corner
  Manifest manifest;
  manifest.screenSize = {1920, 1080};
  EXPECT_TRUE(TimelineCheck::findings(document, manifest, {}).empty()) << "no camera was recorded";
  manifest.tracks = {ProjectBundle::Track::screen, ProjectBundle::Track::camera};
  const auto found = TimelineCheck::findings(document, manifest, {});
  ASSERT_EQ(codes(found), std::vector<std::string>{"graphic_over_face"});
  EXPECT_EQ(found[0].message, "\u201CTcorner\u201D sits over the camera bubble (the face) at 0.0 s.");
  EditOp::ItemChange mirrored;
  // Mirroring moves the centre from 0.88 to 0.12 across. Height on screen and size stay unset, so
  // the fix leaves them alone.
  mirrored.x = 1 - 0.88;
  EXPECT_EQ(found[0].fix, EditOp(EditOp::SetItem{"corner", mirrored}));
}

TEST(TimelineRules, UnsourcedFiguresAndTheCoverFrame) {
  auto t = timelineOf({seg("s1", 0, 9000)});
  auto stat = item("stat", TrackItem::Kind::composition, 50, 5000);
  stat.title = "Growth";
  // Figures are looked for in the shown text only: 42% has no source, 1,200 does, and the digits
  // in the colour and in the "__bvWords" entry are passed over.
  stat.variables = std::map<std::string, StoredJson>{
      {"headline", Json("Sales up 42% to 1,200 stores")}, {"colour", Json("#42ff00")}, {"__bvWords", Json("99")}};
  auto plain = item("plain", TrackItem::Kind::composition, 3000, 800);
  plain.variables = std::map<std::string, StoredJson>{{"colour", Json("#123456")}, {"text", Json("Thanks")}};
  t.tracks = {track("v", Track::Kind::overlay, {stat, plain})};
  const auto document = documentOf(t);
  const auto claims = TimelineCheck::unsourcedClaims(document, {"Stores grew to 1,200 in 2025."});
  ASSERT_EQ(codes(claims), std::vector<std::string>{"unsourced_claim"});
  EXPECT_EQ(claims[0].message, "Growth shows 42%, which no source states. Check it or take it out.");
  EXPECT_EQ(claims[0].atMs, 50);

  const auto cover = TimelineCheck::coverFrame(document);
  ASSERT_TRUE(cover);
  EXPECT_EQ(
      cover->message,
      "Growth is still animating in on the first frame, which feeds use as the thumbnail. Export with cover_at_ms "
      "1200 (once it has landed) to open on a finished frame.");
  // A card starting at 50 ms counts as part of the opening frame; one starting at 100 ms does not.
  // A frozen first segment also gives no finding.
  auto late = document;
  late.timeline.tracks[0].items[0].anchor = Anchor::output(100);
  EXPECT_FALSE(TimelineCheck::coverFrame(late));
  auto frozen = document;
  frozen.timeline.segments[0].freeze = true;
  EXPECT_FALSE(TimelineCheck::coverFrame(frozen));
}

// ---- judged checks --------------------------------------------------------------------

TEST(TimelineJudgement, QuestionsFollowTheEdit) {
  auto t = timelineOf({seg("s1", 0, 30000)});
  auto card = item("c", TrackItem::Kind::composition, 5000, 3000);
  card.variables = std::map<std::string, StoredJson>{{"title", Json("  Revenue up  ")}, {"value", Json(42)}};
  auto numbers = item("n", TrackItem::Kind::composition, 9000, 3000);
  numbers.variables = std::map<std::string, StoredJson>{{"value", Json(42.5)}};
  t.tracks = {track("v", Track::Kind::overlay, {card, numbers})};
  // Three words are too few to judge an opening, so no hook question is asked; the four below are
  // enough.
  const auto three = TimelineJudge::request(documentOf(t), speech(3, 0, 100));
  EXPECT_FALSE(three.questions.count("hook"));
  // A card whose only variable is a number gives no text to judge. Next to words a number is kept,
  // joined to the trimmed title by a middle dot.
  ASSERT_EQ(three.texts.size(), 1u);
  EXPECT_EQ(three.texts[0].text, "Revenue up \u00B7 42");
  std::vector<Word> words = speech(4, 0, 100);
  // The fourth word ends at 900 + 200 = 1100, so the silence up to 9000 lasts 7.9 s. The late word
  // is left out of the opening.
  words.push_back(testing::word("later", 9000, 9300));
  const auto r = TimelineJudge::request(documentOf(t), words);
  EXPECT_EQ(r.opening, "w0 w1 w2 w3");
  EXPECT_EQ(r.questions.size(), 3u);  // hook, text0, pause0
  EXPECT_EQ(r.context["pauses"][0],
            Json::parse(R"({"seconds":7.9,"atSeconds":1.1,"before":"w0 w1 w2 w3","after":"later"})"));
  EXPECT_EQ(r.questions.at("pause0").kind, DecisionQuestion::Kind::choice);
}

TEST(TimelineJudgement, AnswersBecomeFindingsAndMergeSorted) {
  const std::vector<TimelineJudge::TextItem> texts{{"c", "Card", "Revenue up", 5000, 8000}};
  const std::vector<TimelineCheck::Pause> pauses{{1000, 5000, 0}, {9000, 13000, 1}};
  std::map<std::string, DecisionAnswer> answers;
  // Both values sit on the failing side of their limits: a hook below 1.5 is weak, and a text
  // mismatch counts from 0.8 upwards. The changes to 1.5 and 0.79 further down clear them.
  answers["hook"] = DecisionAnswer{1.49, std::nullopt, std::nullopt, {}, std::nullopt};
  answers["text0"] = DecisionAnswer{0.8, std::nullopt, std::nullopt, {}, std::nullopt};
  answers["pause0"] = DecisionAnswer{0.9, "deliberate", 0.9, {}, std::nullopt};
  // The label says deliberate, but the 0.85 given to dead_air decides, and it becomes the
  // probability of the finding. The first pause has no such share and yields nothing.
  answers["pause1"] = DecisionAnswer{0.15, "deliberate", std::nullopt, {{"dead_air", 0.85}}, std::nullopt};
  const auto judged = TimelineJudge::findings(answers, texts, pauses);
  ASSERT_EQ(codes(judged), (std::vector<std::string>{"weak_hook", "text_mismatch", "long_pause"}));
  EXPECT_EQ(judged[0].probability, 0.5);
  EXPECT_EQ(judged[1].probability, 0.8);
  EXPECT_EQ(judged[2].probability, 0.85);
  EXPECT_EQ(judged[2].message, "4.0 s of silence at 9.0 s. It reads as dead air, not a deliberate beat.");

  answers["hook"].value = 1.5;
  answers["text0"].value = 0.79;
  EXPECT_EQ(codes(TimelineJudge::findings(answers, texts, pauses)), std::vector<std::string>{"long_pause"});

  // Listed out of order on purpose, with the finding that has no moment first, so that the merge
  // has to sort.
  std::vector<TimelineFinding> rules{
      TimelineFinding{"captions_off", TimelineFinding::Severity::info, std::nullopt, "c", std::nullopt, std::nullopt},
      TimelineCheck::pauseFinding(pauses[0], std::nullopt), TimelineCheck::pauseFinding(pauses[1], std::nullopt),
      TimelineFinding{"flash_segment", TimelineFinding::Severity::warning, 20000.0, "f", std::nullopt, std::nullopt}};
  // Once a pause is answered, its rule finding is dropped: the first disappears as deliberate, the
  // second is replaced by the judged one. The result is ordered by moment, with findings that have
  // none at the end.
  const auto merged = TimelineJudge::merge(rules, judged, pauses, {"hook", "text0", "pause0", "pause1"});
  EXPECT_EQ(codes(merged),
            (std::vector<std::string>{"weak_hook", "text_mismatch", "long_pause", "flash_segment", "captions_off"}));
  // Rule findings here carry no probability, so having one shows that the judged version was kept.
  EXPECT_TRUE(merged[2].probability);
  // A pause the model did not answer keeps its rule finding.
  EXPECT_EQ(codes(TimelineJudge::merge(rules, {}, pauses, {"pause1"})),
            (std::vector<std::string>{"long_pause", "flash_segment", "captions_off"}));
}

}  // namespace
}  // namespace brevanto
