// assemble_shoot on a small filmed shoot: the kept take joined into a new project
// cut inside an edit session, the missing shot listed, the shoot linked to the
// cut; a launch shoot given its lockup, problem frame, feature callouts and end
// card; and a shoot without takes refused before anything is made.
#include <gtest/gtest.h>

#include <fstream>

#include <QImage>

#include "ToolsFixture.h"
#include "director/DirectorModel.h"
#include "director/ShootAssembly.h"
#include "foundation/Files.h"
#include "model/edit/EditVersion.h"
#include "model/project/Manifest.h"
#include "support/MediaFiles.h"
#include "tools/DirectorTools.h"

namespace brevanto::testing {
namespace {

// Times are milliseconds from the start of the take, so a word has to end within the media it
// belongs to.
Word said(std::string text, double startMs, double endMs) {
  Word w;
  w.text = std::move(text);
  w.startMs = startMs;
  w.endMs = endMs;
  return w;
}

namespace fs = std::filesystem;

// Title and length are fixed here, and the expected sentences depend on both: a shot s02 left
// without a take reads "Missing: s02 (Shot s02), 2.0 s of stage". Beat, takes and picked take stay
// unset for the test to fill in.
ShootShot shot(std::string id, std::string source) {
  ShootShot s;
  s.id = std::move(id);
  s.title = "Shot " + s.id;
  s.source = std::move(source);
  s.seconds = 2;
  return s;
}

// A camera take of half a second with its voice.
fs::path cameraTake(const fs::path& folder) {
  // ffmpeg does not create the folder of its output file, so the folder has to exist first.
  fs::create_directories(folder);
  ffmpeg({"-f", "lavfi", "-i", "color=c=gray:s=64x48:r=30:d=0.5", "-c:v", "libx264", "-qp", "0",
          (folder / "camera.mov").string()});
  // The tone is just the input for mic.mov. It is deleted again below, so that the folder holds
  // what a take holds and nothing else.
  makeTone(folder / "tone.wav", 0.5, 48000, 1);
  makeTakeSound(folder / "mic.mov", folder / "tone.wav", 0);
  fs::remove(folder / "tone.wav");
  Manifest m;
  m.screenSize = {1920, 1080};
  m.tracks = {ProjectBundle::Track::camera, ProjectBundle::Track::microphone};
  // Has to agree with the half second of picture and sound made above; the length of the finished
  // cut is computed from it in the first test.
  m.duration = 0.5;
  Manifest::CameraInfo camera;
  camera.file = "camera.mov";
  camera.name = "Camera";
  camera.deviceID = "cam";
  camera.size = {64, 48};
  camera.isMain = true;
  m.cameras = std::vector<Manifest::CameraInfo>{camera};
  m.write(folder);
  // Transcribed already, as a take is by the time it is assembled.
  Transcript transcript;
  // One word from 100 to 400 ms, inside the 500 ms of sound. With the transcript in place, loading
  // the take has no transcription to wait for.
  transcript.words = {said("Hi.", 100, 400)};
  transcript.save(folder);
  return folder;
}

// Maps each regular file below the folder to its bytes. Comparing two such maps shows a changed,
// an added and a removed file alike; an empty new subfolder would not show.
std::map<fs::path, std::string> contents(const fs::path& folder) {
  std::map<fs::path, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) out[entry.path()] = readFile(entry.path());
  return out;
}

// Gives the host a shoot model over a temporary folder. The tests write a shoot there with save()
// and then call reload(), since the model has not seen a file written past it.
class AssembleShoot : public ToolsTest {
 protected:
  void SetUp() override {
    // The base set-up has to run first, because the folder and the host used below come from the
    // base fixture.
    ToolsTest::SetUp();
    shoots = dir / "Shoots";
    model = std::make_unique<DirectorModel>(shoots, [](const auto&) { return std::nullopt; });
    // The host gets a plain pointer, while the fixture keeps ownership, so the model must stay in
    // place as long as tools are called.
    host.shootPlans = model.get();
  }
  fs::path shoots;
  std::unique_ptr<DirectorModel> model;
};

// Runs the whole assembly twice on one shoot: first with the defaults, then without music. Half a
// second of take plus two seconds of stage for the unfilmed s02 gives the 2.5 seconds expected
// below.
TEST_F(AssembleShoot, TheKeptTakeBecomesACutInASessionAndTheShootLinksIt) {
  Shoot s;
  s.id = "launch";
  s.title = "Launch";
  s.seconds = 30;
  s.shots = {shot("s01", "camera"), shot("s02", "screen")};
  // The hook's title over the first shot.
  Shoot::Beat hook;
  // The odd capitals are deliberate: the placed graphic is expected under "The Hook", so the role
  // has to be recased for the title and cannot be copied through.
  hook.role = "the HOOK";
  hook.seconds = 2;
  hook.graphic = GraphicCue{.templateName = "accent-title", .vars = {{"title", "Launch"}}};
  s.beats = {hook};
  // An index into the shoot's beats, not an id; it ties the hook to s01, while s02 belongs to no
  // beat.
  s.shots[0].beat = 0;
  const fs::path take = cameraTake(dir / "Videos" / "Brevanto" / "Take 1.brevn");
  s.shots[0].takes = {ShootShot::Take{.project = take.string(), .good = true, .number = 1}};
  // Also an index, here into the shot's takes, so 0 picks the take added on the line above.
  s.shots[0].picked = 0;
  s.save(shoots);
  model->reload();
  // Has to be read before the call, as it is the state the take is compared with at the end.
  const auto before = contents(take);

  const ToolResult result = call("assemble_shoot", Json{{"shoot", "launch"}}, ToolCallContext::assistant());
  ASSERT_TRUE(result.ok) << result.text;
  const Json answer = *result.structured;
  const fs::path project = answer["project"].get<std::string>();
  EXPECT_EQ(project.parent_path(), ProjectBundle::defaultFolder(host.videos));
  // The project is named after the shoot's title with a middle dot and "Cut"; the second assembly
  // below finds that name taken and gets a number.
  EXPECT_EQ(project.filename(), "Launch \u00b7 Cut.brevn");
  EXPECT_TRUE(fs::exists(project / "camera.mov"));
  EXPECT_TRUE(fs::exists(project / "mic.mov"));
  EXPECT_TRUE(fs::exists(project / "faces" / "camera.json")) << "the face followed over the cut is kept with it";
  ASSERT_TRUE(answer["session"].is_string()) << answer.dump();
  // Sessions are found by the project's path, so the path in the answer has to be the very string
  // the session was opened under.
  const EditSession* session = host.editDrafts.find(project.string());
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(answer["session"], session->id);
  EXPECT_EQ(session->title, "Director: Launch");
  EXPECT_EQ(session->agent, "Director");
  EXPECT_EQ(session->draft.timeline.segments.size(), 2u) << "the take and the stage of the missing shot";
  // The same sentence goes to two places: the steps of the session, checked here, and the problems
  // of the answer, checked below.
  EXPECT_NE(std::ranges::find(session->steps, "Missing: s02 (Shot s02), 2.0 s of stage"), session->steps.end());
  // Braces around a single string make a JSON array of one element, so this also holds that the
  // answer is a list and not a bare id.
  EXPECT_EQ(answer["missing"], (Json{"s02"}));
  EXPECT_EQ(answer["graphics"], (Json{"accent-title"})) << answer["problems"].dump();
  // No music search here: one problem with the mood of a shoot without a format.
  const auto musicProblems = std::ranges::count_if(answer["problems"], [](const Json& p) {
    // Just the start of the sentence is compared, because the reason after the colon depends on
    // how the search failed.
    return p.get<std::string>().starts_with("No music found for \u201cupbeat\u201d: ");
  });
  EXPECT_EQ(musicProblems, 1) << answer["problems"].dump();
  EXPECT_TRUE(answer["music"].is_null());
  // The missing shot comes first in the list, ahead of the music problem.
  EXPECT_EQ(answer["problems"][0], "Missing: s02 (Shot s02), 2.0 s of stage");
  // A wide shoot also saved tall and 4:5, in the new project.
  EXPECT_EQ(answer["versions"].size(), 2u);
  EXPECT_EQ(answer["versions"][0]["name"], "9:16");
  EXPECT_EQ(answer["versions"][1]["name"], "4:5");
  // Counts the versions stored with the project, so an answer that names versions without saving
  // them fails here.
  EXPECT_EQ(EditVersion::list(project).size(), 2u);
  // The versions are the last step noted, after the graphics and the missing shots, and are named
  // in the order of the answer.
  EXPECT_EQ(session->steps.back(), "Saved versions: 9:16, 4:5");
  const auto& items = session->draft.timeline.tracks;
  const bool titled = std::ranges::any_of(items, [](const auto& track) {
    return std::ranges::any_of(track.items, [](const auto& item) { return item.title == "The Hook: Accent title"; });
  });
  EXPECT_TRUE(titled) << "the graphic is named after its beat and template";
  EXPECT_EQ(answer["gaps"][0]["shot"], "s02");
  // Filling was not turned off in this call; a gap for which nothing was found stays in the list
  // with a null.
  EXPECT_TRUE(answer["gaps"][0]["filled"].is_null());
  EXPECT_EQ(answer["pieces"][0]["from"], "Take 1.brevn");
  EXPECT_EQ(answer["pieces"][1]["from"], "stage");
  // 0.5 s of take and 2 s of stage. The shoot's planned 30 s are reported separately as the target
  // and do not stretch the cut.
  EXPECT_EQ(answer["seconds"], 2.5);
  EXPECT_EQ(answer["target_seconds"], 30);
  EXPECT_EQ(contents(take), before) << "the take is only read";
  // Loaded from the file again, so the link has to be saved with the shoot and not just set on the
  // copy in memory.
  EXPECT_EQ(Shoot::load(Shoot::fileURL("launch", shoots))->project, project.string());
  EXPECT_GE(host.refreshes, 1);

  // Again without music: a second project, linked, and no music problem.
  const ToolResult again =
      call("assemble_shoot", Json{{"shoot", "launch"}, {"music", false}}, ToolCallContext::assistant());
  ASSERT_TRUE(again.ok) << again.text;
  const Json second = *again.structured;
  EXPECT_EQ(fs::path(second["project"].get<std::string>()).filename(), "Launch \u00b7 Cut 2.brevn");
  // Compared as a whole list: with music turned off, the missing shot is the single problem left.
  EXPECT_EQ(second["problems"], (Json{"Missing: s02 (Shot s02), 2.0 s of stage"}));
  EXPECT_EQ(Shoot::load(Shoot::fileURL("launch", shoots))->project, second["project"].get<std::string>())
      << "a shoot assembled before links the new cut";
}

// Sets the id and the source range alone. Layout, design and transition stay at their defaults
// unless a test sets them.
Timeline::Segment segment(std::string id, double from, double to) {
  Timeline::Segment out;
  out.id = std::move(id);
  out.sourceStartMs = from;
  out.sourceEndMs = to;
  return out;
}

// Each segment is matched to a piece by its start time, and the piece's shot then decides the
// layout for the new shape. The segment boundaries lie a fraction of a millisecond off the piece
// boundaries to pin down the tolerance of that match.
TEST(AssemblyVersions, EachSegmentTakesItsShotsLayoutForTheShape) {
  Shoot shoot;
  shoot.shots = {shot("s01", "camera"), shot("s02", "graphic"), shot("s03", "screen")};
  // The two layouts differ so that the result shows which was used: the tall version has to give
  // "camera" and the square one "screen".
  shoot.shots[0].spec = ShotSpec{.layout = "screen", .tallLayout = "camera"};
  // Four pieces of one second in a row. The last names a shot the shoot does not have, so there is
  // no layout to look up for it.
  const std::vector<ShootAssembly::Piece> pieces{{"s01", 0, ShootAssembly::StageSource{}, 0, 1000, "screen"},
                                                 {"s02", 0, ShootAssembly::StageSource{}, 1000, 1000, "screen"},
                                                 {"s03", 0, ShootAssembly::StageSource{}, 2000, 1000, "screen"},
                                                 {"gone", 0, ShootAssembly::StageSource{}, 3000, 1000, "screen"}};
  EditDocument cut;
  cut.timeline.sourceDurationMs = 4000;
  cut.timeline.segments = {segment("a", 0, 999.5), segment("b", 999.5, 1999.6), segment("c", 1999.6, 3000),
                           segment("d", 3000, 4000)};
  // Gives every segment the same starting layout, so that one the version leaves alone can be told
  // from one it sets.
  for (auto& s : cut.timeline.segments) s.layout = SegmentLayout::pip;
  // A segment shows its design's id if it has a design, else the name of its layout, else an empty
  // string, in that order; one list can then hold both kinds.
  const auto layouts = [](const EditDocument& d) {
    std::vector<std::string> out;
    for (const auto& s : d.timeline.segments)
      out.push_back(s.design ? s.design->id : s.layout ? std::string(toText(*s.layout)) : "");
    return out;
  };
  const EditDocument tall = director::aspectVersion(cut, pieces, shoot, CanvasStyle::Aspect::vertical, 1920, 1080);
  // 0.5 ms before a piece's end belongs to the next piece; 0.4 ms before its start too.
  EXPECT_EQ(layouts(tall), (std::vector<std::string>{"camera", "screen", "corner-card", "pip"}));
  EXPECT_EQ(tall.canvas.aspect, CanvasStyle::Aspect::vertical);
  const EditDocument square = director::aspectVersion(cut, pieces, shoot, CanvasStyle::Aspect::square, 1920, 1080);
  // Just the first entry differs from the tall version: a square takes s01's ordinary layout, not
  // its tall one.
  EXPECT_EQ(layouts(square), (std::vector<std::string>{"screen", "screen", "corner-card", "pip"}));
  EXPECT_EQ(square.canvas.aspect, CanvasStyle::Aspect::square);
}

// The teaser follows the order of the request, not of the cut. Each wanted shot gives a stretch
// from the start of its piece, and the segments overlapping that stretch are trimmed to it.
TEST(AssemblyVersions, TheTeaserTakesTheCutsStretchesOfItsShots) {
  const std::vector<ShootAssembly::Piece> pieces{{"s01", 0, ShootAssembly::StageSource{}, 0, 4000, "camera"},
                                                 {"s02", 0, ShootAssembly::StageSource{}, 4000, 4000, "camera"}};
  EditDocument cut;
  cut.timeline.sourceDurationMs = 8000;
  // The middle segment runs across the border of the two pieces at 4000, so the stretch of s02 has
  // to begin inside a segment and not at its start.
  cut.timeline.segments = {segment("s1", 0, 2000), segment("s2", 2000, 5001), segment("s3", 5001, 8000)};
  // Put on the segment that supplies the teaser's first stretch, so a transition carried over
  // would show in the loop below.
  cut.timeline.segments[1].transitionIn = Transition{};
  cut.timeline.markers.push_back({});
  Track music;
  TrackItem bed;
  // Marks the item that follows the length of the edit. It shrinks from 8000 to 1000 + 800 = 1800
  // ms, while the sting without the mark keeps its 500 ms.
  bed.fillsEdit = true;
  bed.durationMs = 8000;
  TrackItem sting;
  sting.durationMs = 500;
  music.items = {bed, sting};
  cut.timeline.tracks = {music};
  // s02 first (1 s from its start), then s01 (at least 0.8 s), then a shot never filmed.
  const EditDocument teaser = director::teaserDocument(cut, pieces, {{"s02", 1}, {"s01", 0.5}, {"s09", 2}});
  std::vector<std::tuple<std::string, double, double>> got;
  for (const auto& s : teaser.timeline.segments) {
    got.emplace_back(s.id, s.sourceStartMs, s.sourceEndMs);
    EXPECT_FALSE(s.transitionIn);
  }
  // s2 overlaps the first stretch (4000 to 5000) by 1000 ms, s3 (from 5001) not at all;
  // s1 holds the second (0 to 800).
  EXPECT_EQ(got, (std::vector<std::tuple<std::string, double, double>>{{"t1", 4000, 5000}, {"t2", 0, 800}}));
  EXPECT_TRUE(teaser.timeline.markers.empty());
  EXPECT_EQ(teaser.timeline.tracks[0].items[0].durationMs, 1800) << "the bed lasts the teaser";
  EXPECT_EQ(teaser.timeline.tracks[0].items[1].durationMs, 500);
  // Segments still point into the full source, so its duration stays at 8000 although the teaser
  // plays 1800 ms.
  EXPECT_EQ(teaser.timeline.sourceDurationMs, 8000);
  // A stretch met by exactly 1 ms is not taken.
  EditDocument edge = cut;
  // The stretch of s02 is 4000 to 5000. x reaches 1 ms into it and is dropped, y covers the
  // remaining 999 ms and is the one segment left.
  edge.timeline.segments = {segment("x", 0, 4001), segment("y", 4001, 8000)};
  EXPECT_EQ(director::teaserDocument(edge, pieces, {{"s02", 1}}).timeline.segments.size(), 1u);
}

// Four unfilmed shots take the different ways out: s02 and s04 are covered by the person's
// recording, s03 by stock, and s05 stays missing. The tools that look for and place material are
// fakes, so the test decides what can be found.
TEST_F(AssembleShoot, MissingShotsAreFilledFromYourFootageThenStockElseListed) {
  Shoot s;
  s.id = "kitchen";
  s.title = "Kitchen";
  s.shots = {shot("s01", "camera"), shot("s02", "broll"), shot("s03", "broll"), shot("s04", "camera"),
             shot("s05", "camera")};
  s.shots[1].note = "Pan across the kitchen counter";
  s.shots[2].note = "Skyline view at dusk";
  s.shots[3].note = "Talking at the window";
  // Spoken lines make s04 a special case: a picture can fill the gap but not the voice, which the
  // answer has to report separately.
  s.shots[3].lines = "Welcome to my kitchen.";
  s.shots[3].spec = ShotSpec{.words = 4};
  // Replaces the title from the helper and leaves the note empty, so there are no words to search
  // with once the bracketed part is dropped.
  s.shots[4].title = "[to come]";
  const fs::path take = cameraTake(dir / "Videos" / "Brevanto" / "Take 1.brevn");
  // No take is picked here, unlike in the first test; the good take is used all the same, as s01
  // is not among the four gaps.
  s.shots[0].takes = {ShootShot::Take{.project = take.string(), .good = true, .number = 1}};
  s.save(shoots);
  model->reload();
  // Shared by all the fakes, so it keeps the calls of the different tools in the order they were
  // made.
  std::vector<std::pair<std::string, Json>> calls;
  // Replaces what a registered tool does by a function. An answer that is a string stands for
  // failure and is thrown as a ToolError; anything else is the tool's result.
  const auto fake = [&](const std::string& name, std::function<Json(const Json&)> answer) {
    registry().replaceRun(name, [&calls, name, answer](Json arguments) -> QCoro::Task<ToolValue> {
      calls.emplace_back(name, arguments);
      Json out = answer(arguments);
      if (out.is_string()) throw ToolError(out.get<std::string>());
      co_return out;
    });
  };
  // The board offers the cut itself and the take first; the person's other
  // recording covers the counter and the window, stock the skyline.
  fake("story_board", [&](const Json& a) {
    // The board is asked for one shot at a time, so the first beat is the whole question.
    const std::string beat = a["beats"][0];
    Json candidates = Json::array({Json{{"project", a["project"]}, {"from_s", 0}, {"to_s", 9}},
                                   Json{{"project", take.string()}, {"from_s", 0}, {"to_s", 9}}});
    // The text is in lower case although the note starts with a capital, because the query arrives
    // lowered. For this beat just the cut and the take are offered, which forces the search on to
    // stock.
    if (beat != "skyline view at dusk")
      candidates.push_back(Json{{"project", "/rec/Counter.brevn"}, {"from_s", 1}, {"to_s", 9}});
    return Json{{"beats", Json::array({Json{{"candidates", candidates}}})}};
  });
  fake("add_recording", [](const Json&) { return Json{{"added", true}}; });
  fake("library_search", [](const Json& a) -> Json {
    // Music is searched through the same tool as footage; an empty list keeps the skyline clip
    // from being offered as music.
    if (a["kind"] == "music") return Json::array();
    return Json::array({Json{{"id", "ls:3"}, {"title", "Skyline at dusk"}}});
  });
  fake("add_clip", [](const Json&) { return Json{{"added", true}}; });

  const ToolResult result = call("assemble_shoot", Json{{"shoot", "kitchen"}}, ToolCallContext::assistant());
  ASSERT_TRUE(result.ok) << result.text;
  const Json answer = *result.structured;
  const std::string project = answer["project"];
  ASSERT_EQ(answer["gaps"].size(), 4u) << answer["gaps"].dump();
  // The candidate runs from 1 to 9 s, but the shot needs 2 s, so 1.0 to 3.0 is used. The name is
  // the recording's file name without its extension.
  EXPECT_EQ(answer["gaps"][0]["filled"], "your footage: Counter 1.0–3.0 s");
  EXPECT_EQ(answer["gaps"][1]["filled"], "stock: Skyline at dusk");
  // The same stretch as for s02: a recording already used for one gap may be used again for
  // another.
  EXPECT_EQ(answer["gaps"][2]["filled"], "your footage: Counter 1.0–3.0 s");
  EXPECT_EQ(answer["gaps"][2]["missing_lines"], true);
  EXPECT_TRUE(answer["gaps"][3]["filled"].is_null()) << "a title of a bracketed note alone gives no query";
  EXPECT_FALSE(answer["gaps"][0].contains("missing_lines"));
  for (const auto& [tool, arguments] : calls) {
    if (tool == "add_recording") {
      EXPECT_EQ(arguments["recording"], "/rec/Counter.brevn") << "never the cut or a take";
    }
    // Calls without a project, such as the library search, fall back to the expected value and
    // pass; those that name one have to name the new cut.
    EXPECT_EQ(arguments.value("project", project), project) << tool;
  }
  const auto boards = std::ranges::count_if(calls, [](const auto& c) { return c.first == "story_board"; });
  EXPECT_EQ(boards, 3) << "the shot without a query is not looked for";
  const auto problems = answer["problems"].dump();
  EXPECT_NE(problems.find("Missing: s05 ([to come]), 2.0 s of stage"), std::string::npos) << problems;
  // A filled shot must drop out of the problems entirely, so s02 and s04 are absent and s05
  // remains.
  EXPECT_EQ(problems.find("Missing: s02"), std::string::npos) << problems;
  EXPECT_EQ(problems.find("Missing: s04"), std::string::npos) << problems;
  const EditSession& session = host.draftAt(project);
  EXPECT_NE(std::ranges::find(session.steps,
                              "s04: its lines weren't recorded; the picture is filled, the voice is silent there"),
            session.steps.end());
  EXPECT_EQ(std::ranges::find(session.steps, "Missing: s02 (Shot s02), 2.0 s of stage"), session.steps.end());

  // Without filling, nothing is looked for and every gap is listed.
  calls.clear();
  // The fakes are still installed and would answer, so the empty record of calls below shows that
  // the tools were not asked.
  const ToolResult plain =
      call("assemble_shoot", Json{{"shoot", "kitchen"}, {"fill_gaps", false}}, ToolCallContext::assistant());
  ASSERT_TRUE(plain.ok) << plain.text;
  for (const Json& entry : plain.structured->at("gaps")) EXPECT_TRUE(entry["filled"].is_null());
  EXPECT_TRUE(
      std::ranges::none_of(calls, [](const auto& c) { return c.first == "story_board" || c.first == "add_clip"; }));
  const auto missing = std::ranges::count_if(
      plain.structured->at("problems"), [](const Json& p) { return p.get<std::string>().starts_with("Missing: "); });
  // All of s02 to s05, the three that were filled a moment ago included.
  EXPECT_EQ(missing, 4);
}

// The items of the document made from a template, by template.
std::map<std::string, TrackItem> graphicsOf(const EditDocument& document) {
  // emplace keeps the first item of a template and ignores later ones, so the size of the map
  // counts templates and not items.
  std::map<std::string, TrackItem> out;
  for (const auto& track : document.timeline.tracks)
    for (const auto& item : track.items)
      if (item.templateID) out.emplace(*item.templateID, item);
  return out;
}

// An item's variable; null when it has none of that name.
Json variable(const TrackItem& item, const std::string& key) {
  // An item without variables and one that lacks this name both give null, so a test for null
  // cannot tell the two apart.
  if (!item.variables) return nullptr;
  const auto it = item.variables->find(key);
  return it == item.variables->end() ? Json(nullptr) : it->second.get();
}

// Plans a shoot from a format and its answers, then checks that the product, backer, logo and
// address arrive in the graphics placed on the cut.
TEST_F(AssembleShoot, ALaunchShootGetsItsLockupProblemFrameFeatureCalloutsAndEndCard) {
  ShootAnswers answers;
  answers.product = "Loop";
  answers.oneLine = "Shared notes for teams";
  answers.backers = {{"Acme Ventures", std::nullopt}};
  answers.url = "loop.app";
  answers.seconds = 15;
  const fs::path logo = dir / "loop.png";
  // A real picture file is needed, because the assembly has to copy it into the new project.
  QImage picture(40, 40, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(QString::fromStdString(logo.string())));
  answers.logo = logo.string();
  Shoot s = Shoot::plan("yc-launch", answers, nullptr, "launch");
  // One short shot a beat keeps the cut small; the first is filmed.
  std::vector<ShootShot> kept;
  std::set<std::int64_t> beats;
  for (ShootShot& planned : s.shots)
    if (planned.beat && beats.insert(*planned.beat).second) {
      // insert() reports success for the first shot of a beat alone, so later shots of the same
      // beat are left out, as are shots without a beat.
      planned.seconds = 1;
      kept.push_back(planned);
    }
  s.shots = kept;
  const fs::path take = cameraTake(dir / "Videos" / "Brevanto" / "Take 1.brevn");
  s.shots[0].takes = {ShootShot::Take{.project = take.string(), .good = true, .number = 1}};
  s.shots[0].picked = 0;
  s.save(shoots);
  model->reload();

  // Music and filling are turned off to keep the cut to its planned shots and the problems to
  // those of the graphics and missing shots.
  const ToolResult result = call("assemble_shoot", Json{{"shoot", "launch"}, {"music", false}, {"fill_gaps", false}},
                                 ToolCallContext::assistant());
  ASSERT_TRUE(result.ok) << result.text;
  const Json answer = *result.structured;
  EXPECT_EQ(answer["graphics"], (Json{"backed-lockup", "problem-frame", "feature-callout", "end-card"}))
      << answer["problems"].dump();
  // A graphic that could not be placed is reported as a problem and does not fail the call, so the
  // sentences have to be looked through.
  for (const Json& problem : answer["problems"])
    EXPECT_EQ(problem.get<std::string>().find("wasn't added"), std::string::npos) << problem;

  const fs::path project = answer["project"].get<std::string>();
  const auto placed = graphicsOf(host.draftAt(project.string()).draft);
  // Has to stop the test on a wrong count, since at() below throws for a template that is not
  // there.
  ASSERT_EQ(placed.size(), 4u);
  const TrackItem& lockup = placed.at("backed-lockup");
  EXPECT_EQ(lockup.title, "Hook: Backed lockup");
  EXPECT_EQ(variable(lockup, "name"), "Loop");
  EXPECT_EQ(variable(lockup, "backedBy"), "Acme Ventures");
  // The page gets a bare file name and not the path of the original, which is why the file has to
  // lie in the page's own folder.
  const std::string logoName = variable(lockup, "logo").get<std::string>();
  EXPECT_EQ(logoName, "loop.png");
  EXPECT_TRUE(fs::exists(project / fs::path(lockup.file).parent_path() / logoName)) << "the logo lies beside its page";
  EXPECT_EQ(variable(placed.at("end-card"), "url"), "loop.app");

  // The tall version places the callout clear of the head; the wide cut leaves it in its corner.
  EXPECT_TRUE(variable(placed.at("feature-callout"), "place").is_null());
  const auto tall = EditVersion::load("9:16", project);
  ASSERT_TRUE(tall);
  // The wide draft has no such variable, so the placement belongs to the tall version's own copy
  // of the graphic.
  EXPECT_EQ(variable(graphicsOf(tall->document).at("feature-callout"), "place"), "above");
}

// The one shot has no take, so there is nothing to build a cut from.
TEST_F(AssembleShoot, AShootWithoutTakesIsRefusedAndNothingIsMade) {
  Shoot s;
  s.id = "empty";
  s.title = "Quiet day";
  s.shots = {shot("s01", "camera")};
  s.save(shoots);
  model->reload();
  const ToolResult result = call("assemble_shoot", Json{{"shoot", "empty"}}, ToolCallContext::assistant());
  EXPECT_FALSE(result.ok);
  // The registry names the filming tools as the caller lists them.
  EXPECT_TRUE(result.text.starts_with("No shot of Quiet day has a take yet. Film them first (Start shooting, or "))
      << result.text;
  // New projects go into this folder. That it does not exist shows the refusal came before
  // anything was created.
  EXPECT_FALSE(fs::exists(ProjectBundle::defaultFolder(host.videos)));
}

TEST_F(AssembleShoot, OfferedToLocalCallersOnly) {
  const AgentTool* tool = registry().tool("assemble_shoot");
  ASSERT_NE(tool, nullptr);
  EXPECT_FALSE(tool->remote);
  EXPECT_FALSE(tool->readOnly);
  // Reached from the relay, directly or through the Director's group, it is refused
  // before the shoot is looked at.
  Shoot s;
  // A shoot without takes on purpose: a call that got as far as the shoot would answer "No shot
  // of", so the absence of that opening shows it was stopped earlier.
  s.id = "far";
  s.title = "Far away";
  s.shots = {shot("s01", "camera")};
  s.save(shoots);
  model->reload();
  const ToolResult direct = call("assemble_shoot", Json::object(), ToolCallContext::agent("relay-agent", true));
  EXPECT_FALSE(direct.ok);
  EXPECT_FALSE(direct.text.starts_with("No shot of")) << direct.text;
  // The group tool is a second way to the same action, so the limit has to hold there as well as
  // on the tool itself.
  const ToolResult grouped =
      call("director", Json{{"action", "assemble"}}, ToolCallContext::agent("relay-agent", true));
  EXPECT_FALSE(grouped.ok);
  EXPECT_FALSE(grouped.text.starts_with("No shot of")) << grouped.text;
  EXPECT_FALSE(fs::exists(ProjectBundle::defaultFolder(host.videos)));
}

}  // namespace
}  // namespace brevanto::testing
