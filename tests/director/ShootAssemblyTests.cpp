// The plan of a filmed shoot's first cut: shot lengths and pieces, finding the
// latest saying of a shot's lines in a take, layouts, gaps and notes, aerial slots,
// the graphic of each beat with its logos, the timeline with hidden captions, and
// the teaser's stretches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <QImage>

#include "director/ShootAssembly.h"
#include "model/project/Manifest.h"
#include "support/ScratchTest.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using namespace ShootAssembly;

// The title repeats the id, so expected gaps and notes can be written from the id alone. The
// default of 2 seconds is where the 2000 ms stage pieces of the plan test come from.
ShootShot shot(std::string id, std::string source = "camera", std::optional<double> seconds = 2) {
  ShootShot s;
  s.id = std::move(id);
  s.title = s.id;
  s.source = std::move(source);
  s.seconds = seconds;
  return s;
}

Word word(std::string text, double startMs, double endMs) {
  Word w;
  w.text = std::move(text);
  w.startMs = startMs;
  w.endMs = endMs;
  return w;
}

// Words of a take, each 400 ms long with 100 ms between them, from `fromMs`.
std::vector<Word> spoken(const std::vector<std::string>& texts, double fromMs = 1000) {
  std::vector<Word> out;
  double at = fromMs;
  for (const std::string& text : texts) {
    // Word k starts at fromMs + 500 * k, so with the default start word 4 runs from 3000 to 3400
    // ms and word 7 from 4500 to 4900. The expected stretches further down are counted this way.
    out.push_back(word(text, at, at + 400));
    at += 500;
  }
  return out;
}

// Screen, microphone and camera are present unless a test takes them away, so a track that a
// planned piece lacks comes either from a flag the test cleared or from the kind of shot.
TakeMedia take(std::string project, std::vector<Word> words = {}, double durationMs = 10000) {
  return TakeMedia{.project = std::move(project),
                   .durationMs = durationMs,
                   .words = std::move(words),
                   .hasScreen = true,
                   .hasMicrophone = true,
                   .cameraFile = "camera.mov"};
}

// Directions in square or round brackets are dropped whole, and letters are lowered outside ASCII
// too. A straight apostrophe vanishes and leaves its two halves joined, so a line of nothing but
// apostrophes and blanks has no words.
TEST(ShootAssembly, WordsOfALine) {
  const struct {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"Don't [smiles] stop (beat) now", {"dont", "stop", "now"}},
      {"It\u2019s here", {"it", "s", "here"}},  // the typographic apostrophe splits
      {"[laughs]", {}},
      {"Caf\u00c9 3D, ok?", {"caf\u00e9", "3d", "ok"}},
      {"''  '", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(words(c.text), c.words) << c.text;
}

// A found stretch starts 150 ms before its first word and ends 300 ms after its last, held between
// 0 and the take's length: words from 100 to 1000 ms in a take of 800 ms give -50 and 1300, which
// become 0 and 800. Lines without words and takes without a transcript give the whole take. Lines
// that are not found give the first to the last word of the take, here 1000 - 150 to 4900 + 300.
TEST(ShootAssembly, SpanFindsTheLatestSayingInsideTheTake) {
  const auto twice = spoken({"hello", "world", "again", "um", "hello", "world", "again", "again"});
  const struct {
    const char* name;
    std::string lines;
    std::vector<Word> words;
    double durationMs;
    std::pair<double, double> expected;
  } cases[] = {
      // the second saying starts at word 4 (3000 ms); the tail reaches the last "again" (word 7)
      {"said twice", "hello world again", twice, 10000, {3000 - 150, 4900 + 300}},
      {"no line words", "[smiles]", twice, 10000, {0, 10000}},
      {"no transcript", "hello", {}, 7000, {0, 7000}},
      {"not found", "quite different words here", twice, 10000, {850, 4900 + 300}},
      {"at the first word", "hello world", spoken({"hello", "world"}, 100), 800, {0, 800}},
      {"one edit apart", "quickly", spoken({"so", "quikly", "done"}), 10000, {1500 - 150, 1900 + 300}},
      // the first word missed, the next two heard from the second token on
      {"second word first", "yes hello world", spoken({"so", "hello", "world"}), 10000, {850, 2400 + 300}},
      // a bracketed word is an empty token that keeps the positions aligned
      {"bracketed token", "world again", spoken({"[laughs]", "world", "again"}), 10000, {1350, 2400 + 300}},
  };
  for (const auto& c : cases) EXPECT_EQ(span(c.lines, c.words, c.durationMs), c.expected) << c.name;
}

// The search words come from the note, then the beat's role, then the title. Openings such as
// "Insert logo." or "Wide. Slow:" are passed over and stop words are left out, so the first note
// gives "hands typing laptop".
TEST(ShootAssembly, QueriesForMissingFootage) {
  ShootShot noted = shot("a");
  noted.note = "Insert logo. Hands typing on the old laptop";
  ShootShot titled = shot("b");
  titled.title = "The big reveal";
  ShootShot role = titled;
  role.beatRole = "Problem";
  role.note = "Wide. Slow: it is a long pan across the tidy kitchen table";
  EXPECT_EQ(query(noted), "hands typing laptop");
  EXPECT_EQ(query(titled), "big reveal");
  EXPECT_EQ(query(role), "long pan across tidy") << "first four words after the stop words";
  // A note that holds only a framing word leaves nothing to search for, so the beat's role is
  // used. It goes ahead of the title "The big reveal", which this shot still carries.
  role.note = "Wide";
  EXPECT_EQ(query(role), "problem");
}

// The second argument asks for the tall form: it takes tallLayout when the spec has one and falls
// back to layout, as wideOnly shows. A graphic fills the screen whatever its spec names, and
// without a spec the shot's source decides.
TEST(ShootAssembly, LayoutsOfShots) {
  ShootShot screen = shot("s", "screen");
  ShootShot camera = shot("c", "camera");
  ShootShot graphicShot = shot("g", "graphic");
  graphicShot.spec = ShotSpec{.source = "graphic", .layout = "split"};
  ShootShot both = shot("b", "camera");
  both.spec = ShotSpec{.layout = "split", .tallLayout = "stack"};
  ShootShot wideOnly = shot("w", "camera");
  wideOnly.spec = ShotSpec{.layout = "split"};
  EXPECT_EQ(layout(screen, false), "corner-card");
  EXPECT_EQ(layout(camera, true), "camera");
  EXPECT_EQ(layout(graphicShot, false), "screen");
  EXPECT_EQ(layout(graphicShot, true), "screen");
  EXPECT_EQ(layout(both, true), "stack");
  EXPECT_EQ(layout(both, false), "split");
  EXPECT_EQ(layout(wideOnly, true), "split");

  // One segment goes through all three names in turn, so the checks also show that a plain layout
  // clears the design set before it. An unknown name ends as the camera layout and not as an
  // error.
  Timeline::Segment segment;
  applyLayout("corner-card", segment);
  ASSERT_TRUE(segment.design);
  EXPECT_EQ(segment.design->id, "corner-card");
  EXPECT_FALSE(segment.layout);
  applyLayout("screen", segment);
  EXPECT_FALSE(segment.design);
  EXPECT_EQ(segment.layout, SegmentLayout::screen);
  applyLayout("no-such-layout", segment);
  EXPECT_EQ(segment.layout, SegmentLayout::camera);
}

TEST(ShootAssembly, PiecesGapsNotesAndAerials) {
  Shoot shoot;
  // 0.3 seconds would be 300 ms, which is raised to the shortest stage length. Being skipped does
  // not take the shot out of the cut: it still holds its place, and what follows starts at 500.
  ShootShot shortShot = shot("short", "camera", 0.3);  // 500 ms, no take: stage and gap
  shortShot.status = ShootShot::Status::skipped;
  ShootShot tiny = shot("tiny", "camera");  // a take whose lines last 120 ms
  tiny.lines = "go";
  ShootShot screen = shot("screen", "screen", 2.5);
  ShootShot cameraOnScreenTake = shot("cam", "camera");
  ShootShot voiceless = shot("vo", "graphic");
  voiceless.lines = "Read over the card.";
  voiceless.spec = ShotSpec{.source = "graphic", .words = 5};
  // This graphic has no lines that could go unheard, so of the two graphics without a take only
  // "vo" brings a note.
  ShootShot quiet = shot("quiet", "graphic");
  ShootShot over = shot("air", "drone", 3);
  over.spec = ShotSpec{.source = "drone", .movement = "orbit", .over = true, .fill = "stock"};
  over.takes.push_back({.project = "/takes/air-1"});
  over.takes.push_back({.project = "/takes/air-2", .good = false});
  // The pick matches neither take, so the slot falls back to a good one: air-1, since air-2 is
  // marked as not good.
  over.picked = 9;
  // "handheld" is not a drone move, so the slot is planned as a still one. Not being laid over
  // other shots, it gets a stage piece of its own as well as a slot, both at 10200 for 1000 ms.
  ShootShot still = shot("still", "drone", 1);
  still.spec = ShotSpec{.source = "drone", .movement = "handheld"};
  // As the last shot it has no piece after it to lie over: it would start at 13200, where the cut
  // ends.
  ShootShot lastOver = shot("last", "drone", 4);
  lastOver.spec = ShotSpec{.source = "drone", .over = true};
  ShootShot generated = shot("gen", "generate");
  shoot.shots = {shortShot, tiny, screen, cameraOnScreenTake, voiceless, quiet, over, still, generated, lastOver};

  std::map<std::string, TakeMedia> media;
  // the word ends 80 ms before the take does: the found stretch is 750 to 870
  media["tiny"] = take("/takes/tiny", {word("go", 900, 950)}, 870);
  media["screen"] = take("/takes/screen", {}, 2500);
  media["screen"].hasScreen = false;
  // The shot asks for 2 seconds, but without words nothing narrows the take, so the piece runs for
  // the take's full 3000 ms. Footage goes ahead of the planned length.
  media["cam"] = take("/takes/cam", {}, 3000);
  media["gen"] = take("/takes/gen", {}, 3000);  // records nothing: treated as no take

  const Plan p = plan(shoot, media, false);
  std::vector<std::tuple<std::string, double, double, bool, std::string>> pieces;
  for (const Piece& piece : p.pieces)
    pieces.emplace_back(piece.shotID, piece.startMs, piece.durationMs, piece.isStage(), piece.layout);
  const std::vector<std::tuple<std::string, double, double, bool, std::string>> expected{
      {"short", 0, 500, true, "screen"},
      {"tiny", 500, 200, false, "camera"},
      {"screen", 700, 2500, false, "corner-card"},
      {"cam", 3200, 3000, false, "camera"},
      {"vo", 6200, 2000, true, "screen"},
      {"quiet", 8200, 2000, true, "screen"},
      // the orbit lies over what follows and takes no time
      {"still", 10200, 1000, true, "screen"},
      {"gen", 11200, 2000, true, "screen"},
  };
  EXPECT_EQ(pieces, expected);
  // The word gives 900 - 150 = 750 and 950 + 300 = 1250, the latter cut to the take's end at 870.
  // That leaves 120 ms, so the piece is stretched to 200 and the next one starts at 700.
  const auto& tinySource = std::get<TakeSource>(p.pieces[1].source);
  EXPECT_EQ(tinySource.fromMs, 750);
  EXPECT_EQ(tinySource.toMs, 870) << "the found values are kept; only the length is raised";
  EXPECT_FALSE(std::get<TakeSource>(p.pieces[2].source).screen) << "the take has no screen track";
  EXPECT_FALSE(std::get<TakeSource>(p.pieces[3].source).screen) << "a camera shot never shows the screen";
  EXPECT_EQ(std::get<TakeSource>(p.pieces[3].source).cameraFile, "camera.mov");

  // Graphics, the aerial and the generated shot also stand on a stage, yet only the camera shot
  // without footage counts as a gap.
  ASSERT_EQ(p.gaps.size(), 1u);
  EXPECT_EQ(p.gaps[0], (Gap{"short", "short", "camera", 0, 500, "short", false}));
  EXPECT_EQ(p.notes, std::vector<std::string>{"vo" + std::string(kSilentGraphicNote)});

  ASSERT_EQ(p.drone.size(), 2u) << "the aerial over the end of the cut is dropped";
  EXPECT_EQ(p.drone[0], (DroneSlot{"air", 0, 10200, 3000, DroneMove::orbit, true, "/takes/air-1", "stock"}));
  EXPECT_EQ(p.drone[1], (DroneSlot{"still", 0, 10200, 1000, DroneMove::still, false, std::nullopt, "own"}));
  EXPECT_EQ(totalMs(p.pieces), 13200);
  EXPECT_EQ(totalMs({}), 0);
}

// A graphic lasts at least 1000 ms and starts early enough to fit that in before its beat ends.
// Beat 1 runs from 10000 to 12000, so a cue at 5000 is pulled back from 15000 to 11000. Beat 2
// counts from piece "c" at 17000, which puts its cue at 17100 and raises its 400 ms to 1000. A
// beat of 800 ms is overrun instead. An index outside the beats, or a beat without a cue, gives
// nothing.
TEST(ShootAssembly, GraphicsTimedOverTheirBeats) {
  Shoot shoot;
  shoot.beats.resize(3);
  shoot.beats[0].graphic = GraphicCue{.templateName = "lower-third"};
  shoot.beats[1].graphic = GraphicCue{.templateName = "end-card", .atMs = 5000};
  shoot.beats[2].graphic = GraphicCue{.templateName = "feature-callout", .atMs = 100, .durationMs = 400};
  shoot.shots = {shot("air", "drone")};
  const std::vector<Piece> pieces{
      {"a", 0, StageSource{}, 0, 800, "screen"},
      {"b", 1, StageSource{}, 10000, 2000, "screen"},
      {"air", 2, StageSource{}, 12000, 5000, "screen"},  // an aerial's stage does not count
      {"c", 2, StageSource{}, 17000, 3000, "screen"},
  };
  const auto first = graphic(0, shoot, pieces);
  ASSERT_TRUE(first);
  EXPECT_EQ(std::pair(first->startMs, first->durationMs), std::pair(0.0, 1000.0)) << "longer than its beat";
  const auto second = graphic(1, shoot, pieces);
  ASSERT_TRUE(second);
  EXPECT_EQ(std::pair(second->startMs, second->durationMs), std::pair(11000.0, 1000.0));
  const auto third = graphic(2, shoot, pieces);
  ASSERT_TRUE(third);
  EXPECT_EQ(std::pair(third->startMs, third->durationMs), std::pair(17100.0, 1000.0));
  EXPECT_FALSE(graphic(3, shoot, pieces));
  EXPECT_FALSE(graphic(-1, shoot, pieces));
  shoot.beats[0].graphic.reset();
  EXPECT_FALSE(graphic(0, shoot, pieces));
}

TEST(ShootAssembly, LogosResolveToPicturesNamedInFull) {
  // The process id keeps test runs that go on at the same time out of each other's folder.
  const fs::path home = fs::temp_directory_path() / ("shoot-assembly-" + std::to_string(::getpid()));
  fs::create_directories(home / "logos");
  QImage picture(4, 4, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(QString::fromStdString((home / "logos" / "acme.png").string())));
  ASSERT_TRUE(picture.save(QString::fromStdString((home / "acme.png").string())));
  { std::ofstream(home / "fake.png") << "not a picture"; }
  // A folder with a picture's name does exist at its path, and fake.png has the right ending, so
  // neither a check for existence nor one of the name would be enough to leave both out.
  fs::create_directory(home / "folder.png");
  const char* oldHome = std::getenv("HOME");
  // The value is copied because the pointer from getenv may no longer hold once setenv has run.
  // HOME is put back right after the call and before the checks, since a failed ASSERT leaves the
  // test at once.
  const std::string savedHome = oldHome ? oldHome : "";
  ::setenv("HOME", home.c_str(), 1);

  Shoot shoot;
  shoot.beats.resize(1);
  const std::string absolute = (home / "acme.png").string();
  shoot.beats[0].graphic =
      GraphicCue{.templateName = "backed-lockup",
                 .vars = {{"logo", "  logos/acme.png "},
                          {"backedLogos", "~/logos/acme.png\n\n" + absolute + "\n" + (home / "fake.png").string() +
                                              "\n" + (home / "folder.png").string() + "\n/no/such.png"},
                          {"title", "Acme"}}};
  const std::vector<Piece> pieces{{"a", 0, StageSource{}, 0, 4000, "screen"}};
  const auto g = graphic(0, shoot, pieces);
  ::setenv("HOME", savedHome.c_str(), 1);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->vars.at("logo"), "") << "a relative path names no picture";
  // Both pictures are called acme.png, so the second is numbered to keep the names apart. The
  // blank line and the three paths that lead to no picture leave no gap in the list, and the
  // images keep their paths as written, with the tilde.
  EXPECT_EQ(g->vars.at("backedLogos"), "acme.png\nacme-2.png");
  EXPECT_EQ(g->vars.at("title"), "Acme");
  EXPECT_EQ(g->images, (std::vector<std::string>{"~/logos/acme.png", absolute}));
  fs::remove_all(home);
}

// The end card covers 9000 to 12000, so piece "b" is cut at 9000 and only its second half hides
// captions. Ids are given in order after the cut, which makes the halves s2 and s3.
TEST(ShootAssembly, TimelineHidesCaptionsUnderWordedGraphics) {
  const std::vector<Piece> pieces{
      {"a", 0, StageSource{}, 0, 8000, "camera"},
      {"b", 0, StageSource{}, 8000, 4000, "corner-card"},
  };
  const std::vector<Graphic> graphics{
      {0, "end-card", "full", 9000, 3000, {}, {}},
      {0, "feature-callout", "full", 2000, 1000, {}, {}},  // shows no words of its own: no cut
  };
  const Timeline t = timeline(pieces, graphics);
  EXPECT_EQ(t.sourceDurationMs, 12000);
  ASSERT_EQ(t.segments.size(), 3u);
  const struct {
    const char* id;
    double from, to;
    bool hides;
  } expected[] = {{"s1", 0, 8000, false}, {"s2", 8000, 9000, false}, {"s3", 9000, 12000, true}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(t.segments[i].id, expected[i].id);
    EXPECT_EQ(t.segments[i].sourceStartMs, expected[i].from);
    EXPECT_EQ(t.segments[i].sourceEndMs, expected[i].to);
    EXPECT_EQ(t.segments[i].hidesCaptions.value_or(false), expected[i].hides) << expected[i].id;
  }
  EXPECT_EQ(t.segments[0].layout, SegmentLayout::camera);
  EXPECT_EQ(t.segments[2].design->id, "corner-card") << "both halves keep the piece's layout";
  EXPECT_TRUE(t.zooms.empty());
}

// Requests keep their order and may name a piece twice; an unknown id is passed over. Half a
// second is raised to 800 ms, but no stretch outruns its piece, so "short" ends at 5600 whether
// 0.5 or 4 seconds are asked for.
TEST(ShootAssembly, TeaserStretches) {
  const std::vector<Piece> pieces{
      {"long", 0, StageSource{}, 0, 5000, "camera"},
      {"short", 0, StageSource{}, 5000, 600, "camera"},
  };
  EXPECT_EQ(teaserSpans(pieces, {{"long", 0.5}, {"short", 0.5}, {"none", 3}, {"long", 2}, {"short", 4}}),
            (std::vector<std::pair<double, double>>{{0, 800}, {5000, 5600}, {0, 2000}, {5000, 5600}}));
}

}  // namespace
}  // namespace brevanto
