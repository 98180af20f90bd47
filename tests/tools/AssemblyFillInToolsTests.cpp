// The assembly's fill-ins through the registry: a picked take loaded (found again in
// the library after a move, or refused by name), a missing shot covered from the
// person's footage with the story board and add_recording, else from stock with
// library_search and add_clip, each tool a fake that records what it was asked.
#include <gtest/gtest.h>

#include <QTimer>

#include "ToolsFixture.h"
#include "director/ShootAssembly.h"
#include "model/project/Manifest.h"
#include "tools/DirectorTools.h"

namespace brevanto::testing {
namespace {

Word said(std::string text, double startMs, double endMs) {
  Word w;
  w.text = std::move(text);
  w.startMs = startMs;
  w.endMs = endMs;
  return w;
}

namespace fs = std::filesystem;

// Writes a manifest and no media, which is enough for loading a take: tracks and duration are read
// from the manifest, and its 3 s appear as 3000 ms below.
fs::path takeFolder(const fs::path& folder, std::vector<ProjectBundle::Track> tracks) {
  fs::create_directories(folder);
  Manifest m;
  m.screenSize = {1920, 1080};
  m.tracks = std::move(tracks);
  m.duration = 3;
  m.write(folder);
  return folder;
}

// The gap starts at 5000 ms in the cut, which is the source_ms expected in the calls that place
// something. Query and length are what the tests vary.
ShootAssembly::Gap gap(std::string query, double durationMs = 3000) {
  return ShootAssembly::Gap{"s02", "Kitchen", "broll", 5000, durationMs, std::move(query), false};
}

// Replaces registry tools by fakes and records their calls, so a test can check both the outcome
// and the exact arguments. A tool can be faked again later in a test, and calls.clear() separates
// the stages.
class AssemblyFillIns : public ToolsTest {
 protected:
  // The tool answers `answer` (a sentence: fails) and keeps each call's arguments.
  void fake(const std::string& name, std::function<Json(const Json&)> answer) {
    ASSERT_TRUE(registry().replaceRun(name, [this, name, answer](Json arguments) -> QCoro::Task<ToolValue> {
      // Recorded before the answer is worked out, so calls that fail are counted too.
      calls.emplace_back(name, arguments);
      Json out = answer(arguments);
      if (out.is_string()) throw ToolError(out.get<std::string>());
      co_return out;
    })) << name;
  }
  // Keeps the order of the calls, so an index tells the first attempt from the second.
  std::vector<Json> argumentsOf(const std::string& name) const {
    std::vector<Json> out;
    for (const auto& [tool, arguments] : calls)
      if (tool == name) out.push_back(arguments);
    return out;
  }
  std::vector<std::pair<std::string, Json>> calls;
};

TEST_F(AssemblyFillIns, AMovedTakeIsFoundInTheLibraryByItsFolderName) {
  // Moved to another storage location, which the library keeps.
  host.roots.push_back(dir / "Drive");
  const fs::path moved = takeFolder(dir / "Drive" / "Take 4.brevn", {ProjectBundle::Track::camera});
  ProjectSummary listed;
  listed.url = moved;
  host.listed = {listed};
  // The saved path points to a folder that does not exist; just its last part, Take 4.brevn,
  // matches the listed project.
  ShootShot::Take take{.project = (dir / "Movies" / "Take 4.brevn").string()};
  const ShootAssembly::TakeMedia media = awaitTask(director::loadTake(host, take));
  EXPECT_EQ(media.project, moved.string());
  EXPECT_EQ(media.durationMs, 3000);
  EXPECT_FALSE(media.hasMicrophone);
  EXPECT_TRUE(media.words.empty());
  // The manifest lists no cameras, so the name is the default for a camera track.
  EXPECT_EQ(media.cameraFile, "camera.mov");
  EXPECT_GE(host.refreshes, 1) << "the library is asked to look again";
  EXPECT_TRUE(host.queued.empty()) << "a take without a microphone is not transcribed";

  // One the library does not list yet is refused by name, after asking it to look.
  host.listed.clear();
  // Taken just before the second load, so the check at the end counts the refreshes of that load
  // alone.
  const int before = host.refreshes;
  take.project = (dir / "Movies" / "Take 5.brevn").string();
  try {
    awaitTask(director::loadTake(host, take));
    // Reached when nothing was thrown, which would otherwise let the test pass without a check.
    ADD_FAILURE() << "loaded";
  } catch (const std::exception& e) {
    // The message gives the folder's name and leaves out the path.
    EXPECT_STREQ(e.what(), "The take Take 5.brevn isn't there any more.");
  }
  EXPECT_EQ(host.refreshes, before + 1);
}

TEST_F(AssemblyFillIns, ATakeWithAMicrophoneBringsItsTranscriptsWords) {
  const fs::path folder =
      takeFolder(host.roots[0] / "Take 1.brevn", {ProjectBundle::Track::camera, ProjectBundle::Track::microphone});
  Transcript transcript;
  transcript.words = {said("Hello", 100, 400), said("there", 400, 800)};
  transcript.save(folder);
  const auto media = awaitTask(director::loadTake(host, ShootShot::Take{.project = folder.string()}));
  EXPECT_TRUE(media.hasMicrophone);
  // The words come back unchanged, with the times they have in the take.
  EXPECT_EQ(media.words, transcript.words);
  EXPECT_EQ(media.project, folder.string());
}

TEST_F(AssemblyFillIns, ATakeStillBeingTranscribedIsWaitedForAndAFailedOneRefused) {
  const fs::path folder =
      takeFolder(host.roots[0] / "Take 2.brevn", {ProjectBundle::Track::camera, ProjectBundle::Track::microphone});
  Transcript transcript;
  transcript.words = {said("Later", 100, 400)};
  // The transcript lands while the take waits for it.
  QTimer::singleShot(700, [&] { transcript.save(folder); });
  // The wait has to keep Qt's event loop running, or the timer that saves the transcript would not
  // fire. The timer's references stay valid because this call returns after the save.
  const auto media = awaitTask(director::loadTake(host, ShootShot::Take{.project = folder.string()}));
  EXPECT_EQ(media.words, transcript.words);
  EXPECT_EQ(host.queued, (std::vector<fs::path>{folder})) << "asked to be transcribed";

  const fs::path failing =
      takeFolder(host.roots[0] / "Take 3.brevn", {ProjectBundle::Track::camera, ProjectBundle::Track::microphone});
  // The failure is set before loading, so the load has to end with the service's message and not
  // go on waiting for a transcript.
  host.statuses[failing] = TranscriptionService::Status::failed("The speech model is missing.");
  try {
    awaitTask(director::loadTake(host, ShootShot::Take{.project = failing.string()}));
    ADD_FAILURE() << "loaded";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Transcription failed: The speech model is missing.");
  }
}

// The four candidates are tried in order: the cut itself and a take of the shoot are passed over,
// the locked recording fails, and the last is placed. The cut is spelled with a trailing "/." so
// that comparing plain strings would miss it.
TEST_F(AssemblyFillIns, OwnFootageTriesTheBoardsCandidatesUntilOneIsPlaced) {
  const std::string cut = (dir / "Videos" / "Cut.brevn").string();
  const std::string take = (dir / "takes" / "Take 1.brevn").string();
  fake("story_board", [&](const Json&) {
    return Json{
        {"beats",
         Json::array({Json{
             {"candidates",
              Json::array({
                  Json{{"project", cut + "/."}, {"from_s", 0}, {"to_s", 9}},
                  Json{{"project", take}, {"from_s", 0}, {"to_s", 9}},
                  Json{{"project", "/rec/Locked.brevn"}, {"from_s", 0}, {"to_s", 9}},
                  Json{{"project", "/rec/Kitchen walkthrough.brevn"}, {"track", "camera"}, {"from_s", 4}, {"to_s", 16}},
              })}}})}};
  });
  fake("add_recording", [](const Json& a) {
    return a["recording"] == "/rec/Locked.brevn" ? Json("That project is locked.") : Json{{"added", true}};
  });
  const auto filled = awaitTask(director::fillFromOwnFootage(registry(), gap("kitchen walkthrough"), cut, {cut, take}));
  // The candidate offers 4 to 16 s and the gap lasts 3000 ms, so 4.0 to 7.0 is used.
  EXPECT_EQ(filled, "your footage: Kitchen walkthrough 4.0\u20137.0 s");
  const auto boards = argumentsOf("story_board");
  ASSERT_EQ(boards.size(), 1u);
  EXPECT_EQ(
      boards[0],
      (Json{{"project", cut}, {"beats", Json::array({"kitchen walkthrough"})}, {"library", true}, {"per_beat", 8}}));
  const auto added = argumentsOf("add_recording");
  ASSERT_EQ(added.size(), 2u) << "the locked one failed, the next was placed";
  // Sound is left off, and the recording is placed full at the gap's 5000 ms.
  EXPECT_EQ(added[1], (Json{{"project", cut},
                            {"recording", "/rec/Kitchen walkthrough.brevn"},
                            {"track", "camera"},
                            {"from_s", 4},
                            {"to_s", 7},
                            {"source_ms", 5000},
                            {"placement", "full"},
                            {"with_sound", false}}));

  // A board that fails or has nothing usable places nothing.
  calls.clear();
  fake("story_board", [](const Json&) { return Json("No recordings."); });
  // A failing board is no error for the caller; the empty result lets the assembly go on to
  // another source.
  EXPECT_EQ(awaitTask(director::fillFromOwnFootage(registry(), gap("kitchen"), cut, {cut})), std::nullopt);
  EXPECT_TRUE(argumentsOf("add_recording").empty());
}

TEST_F(AssemblyFillIns, StockSearchesTheWholeQueryThenEachWordAndPlacesTheFirstFittingClip) {
  const std::string cut = (dir / "Videos" / "Cut.brevn").string();
  fake("library_search", [](const Json& a) -> Json {
    // One failing search must not end the fill: "shot" is still searched after "drone" fails.
    if (a["q"] == "drone") return "Lumasto isn't reachable.";
    if (a["q"] == "shot")
      return Json::array({Json{{"id", 4}, {"title", "Drone shot"}},                // no text id
                          Json{{"id", "ls:7"}, {"title", "Office"}},               // does not fit
                          Json{{"id", "ls:8"}, {"tags", Json::array({"shots"})}},  // fits, add fails
                          Json{{"id", "ls:9"}, {"title", "Skyline at dusk"}, {"tags", Json::array({"drones"})}}});
    return Json::array();
  });
  fake("add_clip", [](const Json& a) {
    return a["clip_id"] == "ls:8" ? Json("No such clip.") : Json{{"added", true}};
  });
  const auto filled = awaitTask(director::fillFromStock(registry(), gap("Drone shot [aerial]", 2500), cut));
  // ls:9 is found under "shot" but fits by its tag "drones", so a hit is checked against the words
  // of the whole query and not just the one searched.
  EXPECT_EQ(filled, "stock: Skyline at dusk");
  std::vector<Json> terms;
  for (const Json& a : argumentsOf("library_search")) {
    EXPECT_EQ(a["kind"], "video");
    EXPECT_EQ(a["limit"], 6);
    terms.push_back(a["q"]);
  }
  // The query goes first as written, brackets included; then its words follow in lower case
  // without the bracketed note.
  EXPECT_EQ(terms, (std::vector<Json>{"Drone shot [aerial]", "drone", "shot"}));
  const auto added = argumentsOf("add_clip");
  // The first is ls:8, which fits by its tag but fails to be added. The hits with a number for an
  // id or without a matching word are not tried.
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(
      added[1],
      (Json{{"project", cut}, {"clip_id", "ls:9"}, {"source_ms", 5000}, {"duration_ms", 2500}, {"placement", "full"}}));

  // Only a bracketed note: searched once as a whole, nothing can fit.
  calls.clear();
  // The title repeats the bracketed word, so it would be placed if the note counted towards a fit.
  fake("library_search", [](const Json&) { return Json::array({Json{{"id", "ls:1"}, {"title", "Aerial"}}}); });
  EXPECT_EQ(awaitTask(director::fillFromStock(registry(), gap("[aerial]"), cut)), std::nullopt);
  EXPECT_EQ(argumentsOf("library_search").size(), 1u);
  EXPECT_TRUE(argumentsOf("add_clip").empty());

  // One word: searched as the query, then as its word; a hit without a title says its id.
  calls.clear();
  fake("library_search", [](const Json&) {
    return Json::array({Json{{"id", "ls:2"}, {"tags", Json::array({"kitchen"})}}});
  });
  fake("add_clip", [](const Json&) { return Json("Full."); });
  EXPECT_EQ(awaitTask(director::fillFromStock(registry(), gap("kitchen"), cut)), std::nullopt);
  // The first search found a clip that could not be added, so the single word is searched as well,
  // although it equals the query.
  EXPECT_EQ(argumentsOf("library_search").size(), 2u);
  fake("add_clip", [](const Json&) { return Json{{"added", true}}; });
  EXPECT_EQ(awaitTask(director::fillFromStock(registry(), gap("kitchen"), cut)), "stock: ls:2");
}

TEST(AssemblyPieceRecord, SecondsToATenthHalvesAwayFromZero) {
  ShootAssembly::Piece piece{"s01", 0,    ShootAssembly::TakeSource{.project = "/takes/Take 1.brevn"},
                             1050,  4250, "camera"};
  // 1050 ms gives 1.1 and 4250 ms gives 4.3; rounding halves to the even digit would give 1.0 and
  // 4.2.
  EXPECT_EQ(director::pieceRecord(piece),
            (Json{{"shot", "s01"}, {"start", 1.1}, {"seconds", 4.3}, {"layout", "camera"}, {"from", "Take 1.brevn"}}));
  // One millisecond below the half, so it rounds down to 4.2.
  piece.durationMs = 4249;
  piece.source = ShootAssembly::StageSource{};
  EXPECT_EQ(director::pieceRecord(piece)["seconds"], 4.2);
  EXPECT_EQ(director::pieceRecord(piece)["from"], "stage");
}

}  // namespace
}  // namespace brevanto::testing
