// Words around the head and the freeze-frame callout's labels on a small take with
// a camera: where the words go with a face the (fake) detector finds and without
// one, the clamps of size and length, the refusals that add nothing, and a second
// callout of the same text that leaves the first one's label where it was put.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ToolsFixture.h"
#include "compositor/ProjectFixtures.h"
#include "platform/faces/FaceDetector.h"
#include "support/Timelines.h"
#include "tools/ReactionsModel.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using Track = ProjectBundle::Track;

// Returns the same list whatever image it is given, so a test sets the outcome through found. The
// count in asked is how a test can tell whether a frame ever reached the detector.
struct FakeFaces : FaceDetector {
  std::vector<DetectedFace> found;
  int asked = 0;
  std::vector<DetectedFace> faces(const QImage&) override {
    ++asked;
    return found;
  }
};

class HeadTextTools : public testing::ToolsTest {
 protected:
  // A ten-second 1280 × 720 take with a 320 × 180 camera (or none), cut as given.
  fs::path take(bool camera = true, std::vector<Timeline::Segment> segments = {}) {
    // The counter gives each call its own folder, so tests that loop over cases never write into
    // an earlier case's take.
    const fs::path folder = dir / "Videos" / "Brevanto" / fmt::format("Take{}.brevn", ++takes_);
    std::vector<Track> tracks{Track::screen, Track::microphone};
    if (camera) tracks.push_back(Track::camera);
    const Manifest m = testing::takeManifest(1280, 720, tracks, 10);
    // With no cuts given, one segment covers all ten seconds, so output time and source time are
    // the same.
    if (segments.empty()) segments = {testing::seg("s1", 0, 10000)};
    testing::writeProject(folder, m, testing::plainEdit(m, std::move(segments)));
    if (camera) testing::makeMovie(folder / "camera.mov", testing::solidSource("806040", 320, 180), 300);
    return folder;
  }

  // Builds the registry on the first call and keeps it for the rest of the test. Later changes to
  // faces->found still take effect, because the registry holds a lambda that reads the shared
  // detector when it is called.
  ToolResult run(const std::string& tool, Json arguments) {
    if (!registry_) {
      ToolRegistry::Environment e;
      e.families = toolFamilies(host);
      // This entry must be set after the whole map is assigned, or the assignment would drop it.
      // It replaces the effects family with one whose media hands out the fake detector.
      e.families["effectsExtraTools"] = [this](ToolRegistry& r) {
        ReactionMedia media;
        media.faces = [this] { return faces; };
        return effectsExtraTools(host, {}, &r, {}, media);
      };
      e.resolveProject = [this](const Json& a, const ToolCallContext& call) {
        return resolveProject(host, a, call).url;
      };
      registry_ = std::make_unique<ToolRegistry>(std::move(e));
    }
    return testing::callTool(*registry_, tool, std::move(arguments), ToolCallContext::assistant());
  }

  // Finds the nth item, from zero, with exactly this title, counting across tracks in document
  // order, or null if there are too few. The count drops only on a title match: with nth 1, the
  // first match compares 1 to 0 and moves on, the second compares 0 to 0 and is returned. The
  // pointer leads into d, so the document must outlive it.
  static const TrackItem* titled(const EditDocument& d, const std::string& title, std::size_t nth = 0) {
    for (const auto& t : d.timeline.tracks)
      for (const auto& i : t.items)
        if (i.title == title && nth-- == 0) return &i;
    return nullptr;
  }
  static double variable(const TrackItem& item, const std::string& key) {
    return item.variables->at(key).get().get<double>();
  }

  std::shared_ptr<FakeFaces> faces = std::make_shared<FakeFaces>();
  int takes_ = 0;
};

TEST_F(HeadTextTools, WordsFitTheHeadFoundOrWhereAHeadUsuallyIs) {
  // A face a third of the camera's height, right of the middle (bottom-left origin).
  const QRectF box(0.55, 0.4, 0.2, 1.0 / 3);
  // Taken from the same function the tool is expected to agree with, so this case checks that the
  // right box and sizes reach it. Fixed numbers for the geometry are in the callout test below.
  const HeadAnchor expected = headAnchor(box, 320, 180, 1280, 720);
  struct Case {
    const char* name;
    bool camera, face;
    Json arguments;
    double x, y, r, durationMs;
  };
  // Without a usable face the radius is 0.2 times the held size: 3 becomes 1.6 and gives 0.32, 0.1
  // becomes 0.6 and gives 0.12. The second case loads a face into the detector but has no camera
  // track, so the usual place must still win.
  const std::vector<Case> cases{
      {"a face found", true, true, {{"text", "Big news"}}, expected.x, expected.y, expected.size, 2000},
      {"no camera track", false, true, {{"text", "Big news"}}, 0.5, 0.42, 0.2, 2000},
      {"no face, size 3 held at 1.6", true, false, {{"text", "a"}, {"size", 3}}, 0.5, 0.42, 0.32, 2000},
      {"no face, size 0.1 held at 0.6", true, false, {{"text", "a"}, {"size", 0.1}}, 0.5, 0.42, 0.12, 2000},
      {"short held at 600 ms", true, false, {{"text", "a"}, {"duration_ms", 100}}, 0.5, 0.42, 0.2, 600},
      {"long held at 8 s", true, false, {{"text", "a"}, {"duration_ms", 20000}}, 0.5, 0.42, 0.2, 8000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path project = take(c.camera);
    // The detector is shared by all cases, so a face left from the previous one would spoil those
    // that expect none.
    faces->found.clear();
    if (c.face) faces->found.push_back({box, {}, {}, {}});
    Json arguments = c.arguments;
    arguments["project"] = project.string();
    const ToolResult r = run("add_head_text", arguments);
    ASSERT_TRUE(r.ok) << r.text;
    const std::string text = arguments["text"].get<std::string>();
    EXPECT_EQ(r.text, "\"" + text + "\" as arc behind the speaker" +
                          (c.camera && c.face ? ", fitted to their head"
                                              : " (no face found there: placed where a head usually is)"));
    const EditDocument saved = savedEdit(project);
    const TrackItem* words = titled(saved, "Head text: " + text);
    ASSERT_TRUE(words);
    EXPECT_TRUE(words->behindPerson);
    EXPECT_EQ(words->durationMs, c.durationMs);
    EXPECT_NEAR(variable(*words, "head_x"), c.x, 1e-9);
    EXPECT_NEAR(variable(*words, "head_y"), c.y, 1e-9);
    EXPECT_NEAR(variable(*words, "head_r"), c.r, 1e-9);
    EXPECT_EQ(words->variables->at("style").get(), "arc");
    EXPECT_EQ(words->variables->at("theme").get(), "dark");
    EXPECT_TRUE(fs::is_regular_file(project / words->file));
  }
  // A large face grown by 1.6 stops at half the frame's height.
  const fs::path project = take();
  // By the callout test's ratio of 0.72 radius to face height, 0.85 gives 0.612, or about 0.98
  // after growing by 1.6, far beyond the limit. The result is the limit itself, hence the exact
  // comparison.
  faces->found = {{QRectF(0.3, 0.1, 0.4, 0.85), {}, {}, {}}};
  ASSERT_TRUE(run("add_head_text", {{"project", project.string()}, {"text", "Huge"}, {"size", 1.6}}).ok);
  EXPECT_EQ(variable(*titled(savedEdit(project), "Head text: Huge"), "head_r"), 0.5);
}

// A face is loaded for every case, so a result that is not fitted means the chosen camera gave no
// frame to search, not that the search came up empty.
TEST_F(HeadTextTools, TheAngleShownIsSearchedAtItsOffsetAndOnlyInsideTheTake) {
  struct Case {
    const char* name;
    std::string camera;
    double offsetMs;
    bool fitted;
  };
  const Case cases[] = {
      {"the second camera at its time", "camera-2.mov", 0, true},
      {"moved past that camera's end", "camera-2.mov", 2000, false},
      {"a camera named outside the take", "../Outside.brevn/camera.mov", 0, false},
  };
  // A sibling of the takes, which is where the third case's relative path leads. The movie there
  // really exists, so the case cannot pass merely because the file is missing.
  const fs::path outside = dir / "Videos" / "Brevanto" / "Outside.brevn";
  fs::create_directories(outside);
  testing::makeMovie(outside / "camera.mov", testing::solidSource("806040", 320, 180), 30);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path project = take();
    testing::makeMovie(project / "camera-2.mov", testing::solidSource("406080", 320, 180), 30);
    EditDocument edit = savedEdit(project);
    Multicam multicam;
    // A single switch at 0 puts this camera on show from the start, so it is the one in view at
    // source_ms 500.
    multicam.switches = {{0, c.camera, std::nullopt, std::nullopt}};
    multicam.offsets = std::map<std::string, double>{{c.camera, c.offsetMs}};
    edit.multicam = multicam;
    // The tool is given only the project's path, so the changed edit has to be on disk before the
    // call.
    writeFileAtomically(project / "edit.json", edit.toJson().dump());
    faces->found = {{QRectF(0.4, 0.4, 0.2, 0.3), {}, {}, {}}};
    // The count adds up across cases and must restart for the check on the outside camera to mean
    // anything.
    faces->asked = 0;
    const ToolResult r = run("add_head_text", {{"project", project.string()}, {"text", "Hi"}, {"source_ms", 500}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text.ends_with(", fitted to their head"), c.fitted) << r.text;
    if (c.camera.starts_with("..")) {
      EXPECT_EQ(faces->asked, 0) << "nothing outside the take is read";
    }
  }
}

TEST_F(HeadTextTools, RefusalsAddNothing) {
  const fs::path project = take(true, {testing::seg("s1", 0, 4000), testing::seg("s2", 6000, 10000)});
  const EditDocument before = savedEdit(project);
  // The first moment, 5000, lies in the gap between the segments ending at 4000 and starting at
  // 6000. Style names are case-sensitive, so "Arc" is refused. An empty message means the wording
  // is not checked.
  const std::pair<Json, std::string> refusals[] = {
      {{{"text", "x"}, {"source_ms", 5000}}, "That moment of the recording is cut from the edit."},
      {{{"text", "x"}, {"style", "Arc"}}, ""},
      {{{"style", "arc"}}, ""},  // no text: the registry asks for it
  };
  for (const auto& [arguments, message] : refusals) {
    Json a = arguments;
    a["project"] = project.string();
    const ToolResult r = run("add_head_text", a);
    EXPECT_FALSE(r.ok) << a.dump();
    if (!message.empty()) {
      EXPECT_EQ(r.text, message);
    }
  }
  // Compares the whole document once after all the refusals, so a change left by any of them would
  // show.
  EXPECT_EQ(savedEdit(project), before);
  // A phrase of spaces still asks for the words, titled alone.
  ASSERT_TRUE(run("add_head_text", {{"project", project.string()}, {"text", "   "}, {"source_ms", 7000}}).ok);
  const EditDocument saved = savedEdit(project);
  const TrackItem* words = titled(saved, "Head text:");
  ASSERT_TRUE(words);
  // Source 7000 is 1000 into the second segment, which starts at 4000 in the output once the gap
  // is closed, giving 5000.
  EXPECT_EQ(words->anchor.ms, 5000);
}

TEST_F(HeadTextTools, CalloutWordsAroundTheStickersHead) {
  const fs::path project = take();
  // The head is found at (0.6, 0.3) with radius 0.1 on the 1280 × 720 frame: a face
  // 0.1 / 0.72 of the height, its centre 0.12 of its height below the head's.
  const double fh = 0.1 / 0.72;
  // The box is square in pixels: 100 of 720 high and, through the 9/16 factor, 100 of 1280 wide.
  // The head's 0.3 is measured from the top while the box has a bottom-left origin, hence the
  // subtraction from 1 and the further half height down to the lower edge.
  faces->found = {{QRectF(0.6 - fh * 9.0 / 32, 1 - (0.3 + 0.12 * fh) - fh / 2, fh * 9.0 / 16, fh), {}, {}, {}}};
  const ToolResult r = run(
      "add_callout",
      {{"project", project.string()}, {"output_ms", 2000}, {"text", "Saved"}, {"text_style", "arc"}, {"size", 1.4}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.structured->at("label"), "\"Saved\" as arc behind the speaker, fitted to their head");
  const EditDocument saved = savedEdit(project);
  const TrackItem* words = titled(saved, "Head text: Saved");
  ASSERT_TRUE(words);

  // The sticker grows by 1.4 about the middle of the frame's bottom edge, and the head moves with
  // it: x is 0.5 + 0.1 × 1.4 = 0.64, y is 1 − 0.7 × 1.4 = 0.02, and the radius is 0.1 × 1.4 =
  // 0.14.
  EXPECT_NEAR(variable(*words, "head_x"), 0.64, 1e-9);
  EXPECT_NEAR(variable(*words, "head_y"), 0.02, 1e-9);
  EXPECT_NEAR(variable(*words, "head_r"), 0.14, 1e-9);
  EXPECT_EQ(words->variables->at("theme").get(), "light") << "over the default yellow";
  EXPECT_EQ(words->durationMs, 1600);
}

TEST_F(HeadTextTools, ASecondCalloutOfTheSameTextLabelsItsOwnGraphic) {
  const fs::path project = take();
  ASSERT_TRUE(run("add_callout", {{"project", project.string()}, {"output_ms", 1000}, {"text", "Wow"}}).ok);
  // The person moves the first label.
  EditDocument moved = savedEdit(project);
  // Gives the first label a box unlike the one the tool places, so that any later rewrite of it is
  // visible.
  for (auto& t : moved.timeline.tracks)
    for (auto& i : t.items)
      if (i.title == "Callout: Wow") i.box = Box{0.3, 0.3, 0.5, 0.5};
  writeFileAtomically(project / "edit.json", moved.toJson().dump());
  const ToolResult second =
      run("add_callout", {{"project", project.string()}, {"output_ms", 6000}, {"text", "Wow"}, {"label", "above"}});
  ASSERT_TRUE(second.ok) << second.text;
  EXPECT_EQ(second.structured->at("label"), "Wow (above the head)");
  const EditDocument saved = savedEdit(project);
  const TrackItem* first = titled(saved, "Callout: Wow", 0);
  const TrackItem* next = titled(saved, "Callout: Wow", 1);
  ASSERT_TRUE(first && next);
  // Document order need not be time order, so the two are sorted by anchor: the callout made at
  // 1000 first, the one at 6000 second.
  if (first->anchor.ms > next->anchor.ms) std::swap(first, next);
  EXPECT_EQ(first->box, (Box{0.3, 0.3, 0.5, 0.5}));
  EXPECT_EQ(next->box, (Box{0.5, 0.13, 0.92, 0.22}));
  // A plain label stays in front of the person, unlike the arc words, which go behind.
  EXPECT_FALSE(next->behindPerson);
}

}  // namespace
}  // namespace brevanto
