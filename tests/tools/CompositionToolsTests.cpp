/*
 * Drives the tools for graphics, brand and masks through the registry's dispatch and judges them
 * by their answer and by what they leave behind: the edit, the graphic's own folder, the memory
 * file. With an EditorModel in `host.editors` a change lands there as an undo step; without one
 * the tests read the edit back from the project. Two tests replace `registry_` to hand the
 * composition tools a depth model or a page renderer of their own. Environment variables and the
 * shared settings belong to the whole process, so tests that change them put them back.
 */
#include <cstdlib>

#include <fmt/format.h>
#include <QImage>

#include <gtest/gtest.h>
#include <QCoro/QCoroTask>

#include "ToolsFixture.h"
#include "compositor/BuiltInTemplates.h"
#include "compositor/CompositionWorker.h"
#include "config/Settings.h"
#include "looks/DepthModelDownload.h"
#include "memory/MemoryStore.h"
#include "model/composition/CompositionCheck.h"
#include "model/composition/GSAPCompat.h"
#include "support/Timelines.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ToolsTest;

// The pointer leads into the document passed in, so that document must outlive it; the tests
// therefore keep the edit they read in a local. Null when no item has the id.
const TrackItem* itemNamed(const EditDocument& document, const std::string& id) {
  const auto where = document.timeline.locateItem(id);
  return where ? &document.timeline.tracks[where->track].items[where->item] : nullptr;
}

// A page that declares "images" and "logo", as own HTML.
const std::string kPicturePage =
    "<html data-composition-variables='[{\"id\":\"images\",\"type\":\"string\",\"label\":\"Pictures\","
    "\"default\":\"\"},{\"id\":\"logo\",\"type\":\"string\",\"label\":\"Logo\",\"default\":\"\"}]'>"
    "<div data-composition-id=\"g\" data-duration=\"2\"></div></html>";
// Loads GSAP from outside and uses it once. Unconverted, it is the page that the tools for adding
// and updating refuse.
const std::string kGsapPage =
    "<html><head><script src=\"https://cdn.jsdelivr.net/npm/gsap@3/dist/gsap.min.js\"></script></head><body>"
    "<div data-composition-id=\"g\" data-duration=\"2\"><div class=\"a\"></div></div>"
    "<script>gsap.to('.a', {x: 100, duration: 1});</script></body></html>";

// Gives each test a project of its own and a memory file of its own, both below the test's folder.
class CompositionTools : public ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    // The person's memory (and so their brand) lives here for this test only.
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    project = demo();
  }
  // The variable outlives the test, and one that ran after it in the same process would look for
  // its memory in this test's folder.
  void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }

  // Takes the arguments by value and adds this test's project, so the tables of cases can leave it
  // out and stay unchanged.
  Json at(Json arguments) const {
    arguments["project"] = project.string();
    return arguments;
  }
  // Writes the whole memory file anew, with empty lists beside the brand. Whatever was there
  // before is replaced, so a test that needs more in it adds that afterwards.
  void rememberBrand(const Json& brand) {
    fs::create_directories(dir / "data" / "Brevanto");
    writeFileAtomically(dir / "data" / "Brevanto" / "memory.json", Json{{"version", 1},
                                                                        {"vocabulary", Json::array()},
                                                                        {"notes", Json::array()},
                                                                        {"preferences", {{"brand", brand}}}}
                                                                       .dump());
  }

  fs::path project;
};

TEST_F(CompositionTools, ATemplateIsCopiedIntoItsOwnFolderAndAddedAsOneStep) {
  EditorModel editor(ProjectBundle{project});
  QUndoStack undo;
  editor.setUndoStack(&undo);
  editor.load();
  ASSERT_TRUE(editor.document());
  host.editors[project] = &editor;
  // The brand offers both a name and a handle, while the call below passes a name of its own; that
  // shows which of the two wins.
  rememberBrand({{"name", "Ada"}, {"handle", "@ada"}});

  const ToolResult result = call(
      "add_composition", at({{"template", "lower-third"}, {"output_ms", 1500.5}, {"variables", {{"name", "Grace"}}}}),
      ToolCallContext::assistant());
  ASSERT_TRUE(result.ok) << result.text;
  const Json& answer = *result.structured;
  EXPECT_EQ(answer.at("title"), "Lower third");
  // No duration was passed, so this is the template's own.
  EXPECT_EQ(answer.at("durationMs"), 5000);
  EXPECT_EQ(answer.at("warnings"), Json::array());
  EXPECT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.undoText().toStdString(), "Add Graphic");
  // The editor is asked to select what was just added.
  EXPECT_EQ(editor.selectionRequest(), answer.at("id").get<std::string>());

  const TrackItem* item = itemNamed(*editor.document(), answer.at("id"));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->kind, TrackItem::Kind::composition);
  // The folder's name holds the item's id next to the template's, so two graphics from one
  // template don't share a page.
  EXPECT_EQ(item->file, "assets/compositions/lower-third-" + item->id + "/index.html");
  EXPECT_TRUE(fs::is_regular_file(project / item->file));
  // The half millisecond is kept, not rounded away.
  EXPECT_EQ(item->anchor, Anchor::output(1500.5));
  EXPECT_EQ(item->templateID, std::optional<std::string>("lower-third"));
  EXPECT_EQ(item->fit, TrackItem::Fit::contain);
  ASSERT_TRUE(item->variables);
  // The caller's name stays; the brand fills only the handle that was left out.
  EXPECT_EQ(item->variables->at("name").get(), "Grace");
  EXPECT_EQ(item->variables->at("handle").get(), "@ada");
}

TEST_F(CompositionTools, RefusalsChangeNothing) {
  struct Case {
    const char* name;
    Json arguments;
    const char* sentence;
  };
  // The sentences are looked for inside the answer, so the longer refusals are given by their
  // beginning or a telling part. 199 ms is one short of the least that is taken. In the row with
  // both a template and a block, the template is the one reported.
  const Case cases[] = {
      {"unknown template", {{"template", "Title-Card"}}, "No template \"Title-Card\". See list_composition_templates."},
      {"no page", {{"html", "   "}}, "Pass `template` or `html`."},
      {"too short", {{"template", "callout"}, {"duration_ms", 199}}, "Too short to show."},
      {"images as a number", {{"template", "callout"}, {"images", 5}}, "`images` is a list of local file paths."},
      {"a template that isn't there beside a block",
       {{"template", "nope"}, {"block", "ticker"}},
       "No template \"nope\". See list_composition_templates."},
      {"a word the take lacks", {{"template", "callout"}, {"at_word", "zebra"}}, "isn't said that often"},
      {"GSAP not converted",
       {{"html",
         "<div data-composition-id=\"g\" data-duration=\"2\"></div><script "
         "src=\"https://cdn.jsdelivr.net/npm/gsap@3/dist/gsap.min.js\"></script><script>gsap.to('#g', {x: "
         "1})</script>"}},
       "This composition uses GSAP, which Brevanto doesn't bundle. Run convert_composition on it first"},
      {"video while the worker is off",
       {{"html", "<div data-composition-id=\"g\" data-duration=\"2\"><video src=\"a.mp4\"></video></div>"}},
       "This composition has video or audio elements."},
      // The renderer draws a page from its root: a page without one would render blank.
      {"no root",
       {{"html", "<html><body><h1>Sale</h1></body></html>"}},
       "This composition can't render. Findings: missing_composition_root: No element has data-composition-id. Fix: "
       "Wrap the composition in <div id=\"root\" data-composition-id=\"main\""},
      {"a root only in a comment",
       {{"html", "<!-- <div data-composition-id=\"x\"> --><p>Sale</p>"}},
       "This composition can't render."},
      {"bad declaration",
       {{"html", "<html data-composition-variables='{\"id\": 1}'><div data-composition-id=\"x\"></div></html>"}},
       "data-composition-variables isn't a valid JSON array"},
  };
  // Taken once, before the loop: the refusals are compared with it together at the end, as none of
  // them may leave a trace.
  const EditDocument before = savedEdit(project);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolResult result = call("add_composition", at(c.arguments), ToolCallContext::assistant());
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.text.find(c.sentence), std::string::npos) << result.text;
  }
  EXPECT_EQ(savedEdit(project), before);
  // Not even an empty folder is left: a refused page is not written and then forgotten.
  EXPECT_FALSE(fs::exists(project / "assets" / "compositions"));
}

TEST_F(CompositionTools, TheAnswerHoldsItsKeysWithTheChecksWarningsAndThePicturesItsFolderLacks) {
  const ToolResult result = call(
      "add_composition",
      at({{"html",
           "<html><body><div data-composition-id=\"sale\" data-duration=\"2\">"
           "<img src=\"logo.png\"><img src='../../outside.png'><img src=\"logo.png\">"
           "<img src=\"data:image/png;base64,AA\"></div><script>setTimeout(() => {}, 10);</script></body></html>"}}),
      ToolCallContext::assistant());
  ASSERT_TRUE(result.ok) << result.text;
  const Json& answer = *result.structured;
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer.items()) keys.push_back(key);
  // The keys come out in alphabetical order because the JSON object keeps them sorted.
  EXPECT_EQ(keys, (std::vector<std::string>{"durationMs", "id", "images", "title", "track", "warnings"}));
  EXPECT_EQ(answer.at("images"), Json::array());
  const auto& warnings = answer.at("warnings");
  ASSERT_GE(warnings.size(), 2U) << warnings.dump();
  // logo.png stands in the page twice and is named once. The data: picture carries its own bytes
  // and is not looked for as a file.
  EXPECT_EQ(warnings.back(), "No image file next to the HTML for: logo.png, ../../outside.png. Pass them in `images`.");
  // The check's warnings come first, in its order.
  const CompositionCheck check =
      CompositionCheck::lint(readFile(project / itemNamed(savedEdit(project), answer.at("id"))->file));
  std::vector<std::string> expected;
  for (const auto& f : check.findings)
    if (f.severity == CompositionCheck::Severity::warning) expected.push_back(f.message);
  // Without this, a check that found nothing would let the comparison below pass on two empty
  // lists.
  ASSERT_FALSE(expected.empty());
  // The last warning, about the pictures, is left off; the rest must match the check's own in text
  // and order.
  EXPECT_EQ(Json(std::vector<std::string>(warnings.begin(), warnings.end() - 1)), Json(expected));
}

TEST_F(CompositionTools, APageWithVideoIsAddedOnceTheWorkerIsOn) {
  // Set before the settings are touched, so that the switch is meant for a file in the test's
  // folder and not for the person's own settings.
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir / "config").string()));
  Settings::standard()->set(CompositionWorker::kSwitchKey, true);
  const ToolResult result =
      call("add_composition",
           at({{"html", "<div data-composition-id=\"g\" data-duration=\"2\"><video src=\"a.mp4\"></video></div>"}}),
           ToolCallContext::assistant());
  // The settings object is shared by the process. The switch goes back before the first assertion,
  // as a failed ASSERT leaves the test at once and would leave the worker on for later tests.
  Settings::standard()->set(CompositionWorker::kSwitchKey, false);
  qunsetenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(result.structured->at("durationMs"), 2000);
}

TEST_F(CompositionTools, TheTemplatesAreListedInOrderWithTheirVariables) {
  const auto& tools = registry().tools();
  // The index of a tool by name, or the number of tools when there is none by that name.
  const auto at = [&](std::string_view name) {
    return std::ranges::find_if(tools, [&](const AgentTool& t) { return t.name == name; }) - tools.begin();
  };
  // The list stands directly before the tool that uses its ids.
  EXPECT_EQ(at("list_composition_templates") + 1, at("add_composition"));
  const AgentTool& list = tools[static_cast<std::size_t>(at("list_composition_templates"))];
  EXPECT_TRUE(list.readOnly);
  EXPECT_TRUE(list.remote);
  EXPECT_EQ(list.title, "Graphics templates");

  // Called as a remote agent, to show that the mark checked above holds in the dispatch as well.
  const ToolResult result = call("list_composition_templates", Json::object(), ToolCallContext::agent("a", true));
  ASSERT_TRUE(result.ok) << result.text;
  const auto& all = builtInTemplates();
  ASSERT_EQ(result.structured->size(), all.size());
  ASSERT_FALSE(all.empty());
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Json& entry = (*result.structured)[i];
    std::vector<std::string> keys;
    for (const auto& [key, value] : entry.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"category", "defaultDurationMs", "id", "name", "summary", "variables"}));
    EXPECT_EQ(entry.at("id"), all[i].id);
    // A whole number in the JSON itself: 5000.0 would not pass.
    EXPECT_TRUE(entry.at("defaultDurationMs").is_number_integer());
    EXPECT_EQ(entry.at("variables").size(), all[i].variables.size());
  }
}

TEST_F(CompositionTools, ImagesAreTakenInEveryForm) {
  const fs::path picture = dir / "Logo.png";
  // A real picture, since a path in `images` has to lead to a file. The capital letter in its name
  // must survive the copy.
  QImage(4, 4, QImage::Format_RGB32).save(QString::fromStdString(picture.string()));
  const std::string& page = kPicturePage;
  struct Case {
    const char* name;
    Json images;
    bool remote;
    std::optional<std::string> failure;
    Json stored;
  };
  // What isn't text is skipped inside a list, but refused when it is the whole argument. A remote
  // caller is refused for naming a path, not for the argument as such: an empty list and null go
  // through.
  const Case cases[] = {
      {"one path as text", picture.string(), false, std::nullopt, Json::array({"Logo.png"})},
      {"a number and a path", Json::array({7, picture.string()}), false, std::nullopt, Json::array({"Logo.png"})},
      {"an empty list from afar", Json::array(), true, std::nullopt, Json::array()},
      {"null from afar", nullptr, true, std::nullopt, Json::array()},
      {"a path from afar",
       Json::array({picture.string()}),
       true,
       "Remote callers can't add local images; use library images with add_image.",
       {}},
      {"an object", Json::object(), false, "`images` is a list of local file paths.", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolResult result = call("add_composition", at({{"html", page}, {"images", c.images}}),
                                   c.remote ? ToolCallContext::agent("far", true) : ToolCallContext::assistant());
    if (c.failure) {
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.text, *c.failure);
      continue;
    }
    ASSERT_TRUE(result.ok) << result.text;
    EXPECT_EQ(result.structured->at("images"), c.stored);
    // The cases that succeed add one graphic after another to the same project, so the item is
    // found by the id in the answer, not by its place.
    const EditDocument edited = savedEdit(project);
    const TrackItem* item = itemNamed(edited, result.structured->at("id"));
    ASSERT_NE(item, nullptr);
    // Nothing was stored, so there is no variable to look at.
    if (c.stored.empty()) continue;
    // A page that takes both gets the pictures in "images" only.
    ASSERT_TRUE(item->variables);
    EXPECT_EQ(item->variables->at("images").get(), Json("Logo.png"));
    EXPECT_FALSE(item->variables->count("logo"));
  }
}

TEST_F(CompositionTools, TheStartFollowsTheWordThenTheRecordingThenTheEdit) {
  struct Case {
    const char* name;
    Json arguments;
    Anchor anchor;
  };
  // From strongest to weakest: a word, `source_ms`, `output_ms`, then 0. A time given as text is
  // passed over and not read as a number, so "1500" loses to the 900 beside it. "editing#2" is the
  // second time the word is said, at 4180 ms of the recording.
  const Case cases[] = {
      {"nothing", Json::object(), Anchor::output(0)},
      {"both times", {{"source_ms", 1500}, {"output_ms", 900}}, Anchor::source(1500)},
      {"a time as text", {{"source_ms", "1500"}, {"output_ms", 900}}, Anchor::output(900)},
      {"a word beside both", {{"at_word", "editing#2"}, {"source_ms", 1500}, {"output_ms", 900}}, Anchor::source(4180)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json arguments = c.arguments;
    arguments["template"] = "callout";
    const ToolResult result = call("add_composition", at(arguments), ToolCallContext::assistant());
    ASSERT_TRUE(result.ok) << result.text;
    const EditDocument edited = savedEdit(project);
    const TrackItem* item = itemNamed(edited, result.structured->at("id"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->anchor, c.anchor);
  }
}

TEST_F(CompositionTools, DurationsFromTheShortestToBeyondAWholeNumber) {
  // 200 is the first length taken. 1e300 doesn't fit a 64-bit integer, so it is held at 9e18, just
  // under that type's largest value of about 9.22e18; converting it unchecked would be undefined.
  const struct {
    double asked;
    std::optional<std::int64_t> answered;
  } cases[] = {{199, std::nullopt}, {200, 200}, {1e300, 9'000'000'000'000'000'000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    const ToolResult result =
        call("add_composition", at({{"template", "callout"}, {"duration_ms", c.asked}}), ToolCallContext::assistant());
    if (!c.answered) {
      EXPECT_EQ(result.text, "Too short to show.");
      continue;
    }
    ASSERT_TRUE(result.ok) << result.text;
    EXPECT_EQ(result.structured->at("durationMs").get<std::int64_t>(), *c.answered);
  }
}

// The depth model's wait comes before the edit is copied: an edit made meanwhile stays.
TEST_F(CompositionTools, BehindNearWaitsForTheDepthModelAndKeepsWhatChangedMeanwhile) {
  // The model's two pieces of state are locals that the functions below hold by reference, so the
  // test can turn the failing download into a working one without building the registry again.
  bool installed = false;
  std::optional<std::string> failure;
  const fs::path folder = project;
  std::string other;
  ToolRegistry::Environment e;
  // Starts from the usual families and replaces one, so the other tools stay as they are.
  e.families = toolFamilies(host);
  e.families["compositionTools"] = [&](ToolRegistry&) {
    return compositionTools(host, [&] {
      DepthModelAccess access;
      access.installed = [&] { return installed; };
      access.install = [&]() -> QCoro::Task<> {
        // Thrown inside the coroutine, this reaches the tool where it awaits the installation.
        if (failure) throw Error(*failure);
        // Another caller's edit lands while the model downloads.
        EditDocument changed = savedEdit(folder);
        TrackItem marker;
        // This takes the next free id. A tool that had chosen its id before the wait would now
        // hold the same one, which the comparison of the two ids at the end would show.
        marker.id = changed.timeline.nextItemID();
        marker.kind = TrackItem::Kind::image;
        marker.file = "assets/x.png";
        marker.durationMs = 1000;
        changed.timeline.tracks[changed.timeline.overlayTrack(0, 1000)].items.push_back(marker);
        changed.save(folder);
        other = marker.id;
        // The answer to `installed` changes during the same call, as it would after a real
        // download.
        installed = true;
        co_return;
      };
      return access;
    });
  };
  e.resolveProject = [this](const Json& arguments, const ToolCallContext& call) {
    return resolveProject(host, arguments, call).url;
  };
  // Calls made from here on go through this registry; the one from the fixture's set-up is gone.
  registry_ = std::make_unique<ToolRegistry>(std::move(e));

  failure = "The depth model didn't download.";
  const EditDocument before = savedEdit(project);
  const ToolResult refused =
      call("add_composition", at({{"template", "callout"}, {"behind_near", true}}), ToolCallContext::assistant());
  EXPECT_EQ(refused.text, *failure);
  // The marker isn't there either: the failing installation throws before it touches the edit.
  EXPECT_EQ(savedEdit(project), before);

  failure.reset();
  const ToolResult result =
      call("add_composition", at({{"template", "callout"}, {"behind_near", true}}), ToolCallContext::assistant());
  ASSERT_TRUE(result.ok) << result.text;
  const EditDocument saved = savedEdit(project);
  ASSERT_NE(itemNamed(saved, other), nullptr) << "the edit made during the wait stays";
  const TrackItem* item = itemNamed(saved, result.structured->at("id"));
  ASSERT_NE(item, nullptr);
  EXPECT_NE(item->id, other);
  // `behind_near` was the one switch passed, and the item is put behind the person as well.
  EXPECT_TRUE(item->behindPerson);
  EXPECT_TRUE(item->behindNear);
}

TEST_F(CompositionTools, OwnHtmlTakesItsAuthoredLengthAndTheStageNoteWithoutADesign) {
  const ToolResult result =
      call("add_composition",
           at({{"html", "<html><body><div data-composition-id=\"sale\" data-duration=\"2.5\"></div></body></html>"},
               {"source_ms", 1000},
               {"output_ms", 4000},
               {"region", "stage"}}),
           ToolCallContext::assistant());
  ASSERT_TRUE(result.ok) << result.text;
  // The title is the root's data-composition-id, as the call gave none.
  EXPECT_EQ(result.structured->at("title"), "sale");
  // The page's 2.5 s become the item's length.
  EXPECT_EQ(result.structured->at("durationMs"), 2500);
  const auto& warnings = result.structured->at("warnings");
  ASSERT_EQ(warnings.size(), 1U);
  // A region that needs a camera card is no reason to refuse: the graphic is added over the full
  // frame with a note.
  EXPECT_TRUE(warnings[0].get<std::string>().starts_with("No camera card there"));
  const EditDocument saved = savedEdit(project);
  const TrackItem* item = itemNamed(saved, result.structured->at("id"));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->anchor, Anchor::source(1000)) << "the source time wins";
  EXPECT_EQ(item->box, Box::full());
  // Own HTML has no template id to lead the folder's name, so "custom-" takes that place.
  EXPECT_TRUE(item->file.starts_with("assets/compositions/custom-"));
}

TEST_F(CompositionTools, TheStageRegionIsTheOpenAreaBesideTheCameraCard) {
  // The design goes on the first segment, where the start at 100 ms falls, and is saved before the
  // call because the tool reads the project from disk.
  EditDocument designed = savedEdit(project);
  designed.timeline.segments[0].design = *LayoutDesign::builtin("stage-card");
  designed.save(project);
  const ToolResult result =
      call("add_composition", at({{"template", "bullets"}, {"output_ms", 100}, {"region", "stage"}}),
           ToolCallContext::assistant());
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(result.structured->at("warnings"), Json::array());
  const EditDocument edited = savedEdit(project);
  const TrackItem* item = itemNamed(edited, result.structured->at("id"));
  ASSERT_NE(item, nullptr);
  EXPECT_NE(item->box, Box::full());
  // Width and height are shares of the frame, so an area under 1 means that the graphic leaves
  // room for the card.
  EXPECT_LT(item->box.w * item->box.h, 1.0);
}

TEST_F(CompositionTools, TheGestureCalloutsGraphicsAreAdded) {
  // The arguments add_gesture_callouts sends for a count and for a point.
  const Json sent[] = {
      {{"template", "big-number"},
       {"output_ms", 1200},
       {"duration_ms", 1500},
       {"title", "Gesture: 3"},
       {"variables", {{"value", 3}, {"suffix", ""}, {"label", "three things"}}}},
      {{"template", "callout"},
       {"output_ms", 3000},
       {"duration_ms", 2100},
       {"title", "Gesture: Look"},
       {"variables", {{"text", "Look"}, {"x", 40}, {"y", 60}}}},
  };
  for (const auto& arguments : sent) {
    SCOPED_TRACE(arguments.at("template").get<std::string>());
    const ToolResult result = call("add_composition", at(arguments), ToolCallContext::assistant());
    ASSERT_TRUE(result.ok) << result.text;
    EXPECT_EQ(result.structured->at("title"), arguments.at("title"));
    const EditDocument edited = savedEdit(project);
    const TrackItem* item = itemNamed(edited, result.structured->at("id"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->durationMs, arguments.at("duration_ms").get<double>());
    // No brand is remembered in this test, so nothing is filled in beside the variables that were
    // sent, and none of those is dropped either.
    EXPECT_EQ(item->variables->size(), arguments.at("variables").size());
  }
}

// Helpers for tests that change a graphic after it was added. They read and write the project's
// files directly, so they can set up states that the tools would not produce.
class GraphicChanges : public CompositionTools {
 protected:
  // On failure the test is marked as failed and the id comes back empty, so a caller that goes on
  // will find no item for it.
  std::string added(Json arguments) {
    const ToolResult result = call("add_composition", at(std::move(arguments)), ToolCallContext::assistant());
    EXPECT_TRUE(result.ok) << result.text;
    return result.ok ? result.structured->at("id").get<std::string>() : std::string();
  }
  // The path is built while `edited` is alive and returned as a value, so nothing points into the
  // edit afterwards. The id must exist.
  fs::path pageOf(const std::string& id) {
    const EditDocument edited = savedEdit(project);
    return project / itemNamed(edited, id)->file;
  }
  // Changes the saved edit past the tools, for instance to lock an item. The id must exist, since
  // the place found is used unchecked.
  void changeItem(const std::string& id, const std::function<void(TrackItem&)>& change) {
    EditDocument d = savedEdit(project);
    const auto where = d.timeline.locateItem(id);
    change(d.timeline.tracks[where->track].items[where->item]);
    d.save(project);
  }
  fs::path picture(const std::string& name) {
    const fs::path file = dir / name;
    QImage(4, 4, QImage::Format_RGB32).save(QString::fromStdString(file.string()));
    return file;
  }
};

TEST_F(GraphicChanges, VariablesMergeAndRefusalsLeaveThePageByteIdentical) {
  const std::string id = added({{"template", "lower-third"}, {"variables", {{"name", "Grace"}, {"role", "Host"}}}});
  const fs::path page = pageOf(id);
  const std::string bytes = readFile(page);

  // Three kinds of entry in one call: a value replaces, null removes, and null for a name that
  // isn't set is no error.
  ToolResult r = call("update_composition",
                      at({{"id", id}, {"variables", {{"name", "Ann"}, {"role", nullptr}, {"absent", nullptr}}}}),
                      ToolCallContext::assistant());
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, "Updated " + id + ".");
  const EditDocument edited = savedEdit(project);
  const TrackItem* item = itemNamed(edited, id);
  ASSERT_TRUE(item->variables);
  EXPECT_EQ(item->variables->at("name").get(), "Ann");
  EXPECT_FALSE(item->variables->count("role"));
  EXPECT_FALSE(item->variables->count("absent"));
  // Other values don't make it another page, so the graphic still counts as the template's.
  EXPECT_EQ(item->templateID, std::optional<std::string>("lower-third"));
  EXPECT_EQ(host.rebuilds, 0);

  // Locked from here on, so the GSAP case runs on a locked graphic too; that it is refused over
  // GSAP shows that the new page is judged before the lock.
  changeItem(id, [](TrackItem& i) { i.locked = true; });
  const EditDocument before = savedEdit(project);
  struct Case {
    const char* name;
    Json arguments;
    std::string sentence;
  };
  const Case cases[] = {
      {"GSAP", {{"id", id}, {"html", kGsapPage}}, "This composition uses GSAP"},
      {"a locked graphic", {{"id", id}, {"html", kPicturePage}, {"images", picture("a.png").string()}}, "locked"},
      {"no such graphic", {{"id", "i999"}, {"html", kPicturePage}}, "No graphic with that id."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    r = call("update_composition", at(c.arguments), ToolCallContext::assistant());
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.text.find(c.sentence), std::string::npos) << r.text;
    EXPECT_EQ(readFile(page), bytes);
    std::vector<std::string> files;
    // Two levels up from index.html is the folder that holds the graphics' folders. With one
    // graphic added, it must hold one entry.
    for (const auto& e : fs::directory_iterator(page.parent_path().parent_path())) files.push_back(e.path().filename());
    EXPECT_EQ(files.size(), 1U) << "no staging folder is left";
    // The picture passed with the refused page must not have been copied ahead of the refusal.
    EXPECT_FALSE(fs::exists(page.parent_path() / "a.png"));
  }
  // Compared after the item was locked, so the lock itself is part of the expected state.
  EXPECT_EQ(savedEdit(project), before);
}

TEST_F(GraphicChanges, ANewPageAndPicturesReplaceTheTemplatesAndListTheNewNames) {
  EditorModel editor(ProjectBundle{project});
  QUndoStack undo;
  editor.setUndoStack(&undo);
  editor.load();
  host.editors[project] = &editor;
  // The variable already names a picture, to show that later ones are added to it and don't
  // replace it.
  const std::string id = added({{"template", "lower-third"}, {"variables", {{"images", "a.png"}}}});
  const ToolResult r =
      call("update_composition",
           at({{"id", id}, {"html", kPicturePage}, {"images", {picture("b.png").string(), picture("c.png").string()}}}),
           ToolCallContext::assistant());
  ASSERT_TRUE(r.ok) << r.text;
  // The answer names the two new pictures, while the variable holds all three, one to a line.
  EXPECT_EQ(r.text, "Updated " + id + ". Images next to its HTML: b.png, c.png (use e.g. <img src=\"b.png\">).");
  EXPECT_EQ(undo.undoText().toStdString(), "Change Graphic");
  const auto where = editor.document()->timeline.locateItem(id);
  const TrackItem& item = editor.document()->timeline.tracks[where->track].items[where->item];
  // With a page of its own the graphic no longer belongs to the template.
  EXPECT_FALSE(item.templateID);
  EXPECT_EQ(item.variables->at("images").get(), "a.png\nb.png\nc.png");
  const fs::path page = project / item.file;
  // A page without GSAP is stored as it was given, byte for byte.
  EXPECT_EQ(readFile(page), kPicturePage);
  EXPECT_TRUE(fs::is_regular_file(page.parent_path() / "c.png"));
}

TEST_F(GraphicChanges, APageOutsideTheGraphicsFoldersIsNeverRewritten) {
  const std::string id = added({{"template", "callout"}});
  // Directly in the graphics' folder without one of its own, elsewhere among the assets, and
  // outside the project. In none of these may a tool write a page.
  for (const char* file : {"assets/compositions/index.html", "assets/elsewhere/index.html", "../outside.html"}) {
    SCOPED_TRACE(file);
    changeItem(id, [&](TrackItem& i) { i.file = file; });
    ToolResult r = call("update_composition", at({{"id", id}, {"html", kPicturePage}}), ToolCallContext::assistant());
    EXPECT_EQ(r.text, "That graphic's HTML isn't in the project.");
    r = call("convert_composition", at({{"id", id}}), ToolCallContext::assistant());
    EXPECT_EQ(r.text, "That graphic's HTML isn't in the project.");
    // Changing variables touches the edit alone, so it works even where the page may not be
    // rewritten.
    r = call("update_composition", at({{"id", id}, {"variables", {{"text", "Hi"}}}}), ToolCallContext::assistant());
    EXPECT_TRUE(r.ok) << r.text;
  }
  // A refused write doesn't create the folder that the path names.
  EXPECT_FALSE(fs::exists(project / "assets" / "elsewhere"));
}

TEST_F(GraphicChanges, ConvertingHtmlAnswersItOrSavesItAndASecondRunAddsNothing) {
  // No project is passed: converting text needs none.
  ToolResult r = call("convert_composition", Json{{"html", kGsapPage}}, ToolCallContext::assistant());
  ASSERT_TRUE(r.ok) << r.text;
  const Json& first = *r.structured;
  EXPECT_GE(first.at("removedScripts").get<int>(), 1);
  EXPECT_NE(first.at("verdict"), "needsConversion");
  EXPECT_TRUE(first.contains("findings"));
  const std::string converted = first.at("html");
  EXPECT_NE(converted.find(GSAPCompat::kMarker), std::string::npos);

  // The result is fed back in. It must come out unchanged with no script removed, or repeated runs
  // would pile up what the first one put in.
  r = call("convert_composition", Json{{"html", converted}}, ToolCallContext::assistant());
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.structured->at("removedScripts"), 0);
  EXPECT_EQ(r.structured->at("html"), converted);

  r = call("convert_composition", Json{{"html", kGsapPage}, {"save_to", (dir / "far.html").string()}},
           ToolCallContext::agent("far", true));
  EXPECT_EQ(r.text, "Remote callers get the HTML back instead of a file.");
  EXPECT_FALSE(fs::exists(dir / "far.html"));

  // HOME is what "~" stands for, so it points to the test's folder for this one call and goes back
  // before the next assertion can end the test.
  const QByteArray home = qgetenv("HOME");
  qputenv("HOME", QByteArray::fromStdString(dir.string()));
  r = call("convert_composition", Json{{"html", kGsapPage}, {"save_to", "~/saved.html"}}, ToolCallContext::assistant());
  qputenv("HOME", home);
  ASSERT_TRUE(r.ok) << r.text;
  // The answer repeats the path as the caller wrote it, with the "~", and leaves out the HTML that
  // went into the file.
  EXPECT_EQ(r.structured->at("saved"), "~/saved.html");
  EXPECT_FALSE(r.structured->contains("html"));
  EXPECT_EQ(readFile(dir / "saved.html"), converted);

  r = call("convert_composition", Json::object(), ToolCallContext::assistant());
  EXPECT_EQ(r.text, "Pass `html` or `id`.");
}

TEST_F(GraphicChanges, AGraphicIsConvertedInPlaceOnceAndALockedOneNotAtAll) {
  const std::string id = added({{"template", "callout"}});
  const fs::path page = pageOf(id);
  // Written past the tools, since adding a page with unconverted GSAP is refused.
  writeFileAtomically(page, kGsapPage);
  // With both arguments the graphic's own page is converted and the HTML passed along is left
  // aside.
  ToolResult r =
      call("convert_composition", at({{"id", id}, {"html", "<p>ignored</p>"}}), ToolCallContext::assistant());
  ASSERT_TRUE(r.ok) << r.text;
  std::vector<std::string> keys;
  for (const auto& [key, value] : r.structured->items()) keys.push_back(key);
  // No "html" among the keys: the page was saved in place and isn't sent back.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "removedScripts", "unsupported", "verdict"}));
  // The page has been rewritten, so the graphic no longer counts as the template's.
  EXPECT_FALSE(itemNamed(EditDocument(savedEdit(project)), id)->templateID);
  const std::string once = readFile(page);
  EXPECT_EQ(once, GSAPCompat::convert(kGsapPage).html);
  r = call("convert_composition", at({{"id", id}}), ToolCallContext::assistant());
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.structured->at("removedScripts"), 0);
  EXPECT_EQ(readFile(page), once);

  // Put back to the unconverted page, so that a conversion that ignored the lock would show in the
  // file.
  writeFileAtomically(page, kGsapPage);
  changeItem(id, [](TrackItem& i) { i.locked = true; });
  r = call("convert_composition", at({{"id", id}}), ToolCallContext::assistant());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(readFile(page), kGsapPage) << "a locked graphic's page stays as it was";
}

TEST_F(GraphicChanges, TheCheckLintsHtmlOrAnItemsPageAndNamesItsMissingPictures) {
  const std::string id = added({{"html",
                                 "<div data-composition-id=\"g\" data-duration=\"2\"><img src=\"images/a.png\">"
                                 "<img src=\"../Logo.png\"></div>"}});
  picture("Logo.png");
  // Puts a file exactly where "../Logo.png" leads. It is still reported as missing below, because
  // a picture has to lie within the graphic's own folder.
  fs::copy_file(dir / "Logo.png", pageOf(id).parent_path().parent_path() / "Logo.png");
  ToolResult r = call("check_composition", at({{"id", id}, {"preview_at", "1"}}), ToolCallContext::agent("a", true));
  ASSERT_TRUE(r.ok) << r.text;
  const Json& answer = *r.structured;
  EXPECT_EQ(answer.at("verdict"), "native");
  EXPECT_FALSE(answer.contains("preview")) << "a time as text draws nothing";
  // The pictures are reported after the findings of the check itself.
  const Json& last = answer.at("findings").back();
  EXPECT_EQ(last.at("code"), "missing_image");
  EXPECT_EQ(last.at("severity"), "warning");
  EXPECT_EQ(last.at("message"), "No file next to the HTML for images/a.png, ../Logo.png.");

  // html wins over id, and its pictures are not looked for.
  r = call("check_composition", at({{"id", id}, {"html", kGsapPage}, {"preview_at", 1}}));
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.structured->at("verdict"), "needsConversion");
  // A page that still needs conversion gets no preview, though the second was a proper number this
  // time.
  EXPECT_FALSE(r.structured->contains("preview"));
  for (const auto& f : r.structured->at("findings")) EXPECT_NE(f.at("code"), "missing_image");

  r = call("check_composition", at({{"html", kPicturePage}}));
  ASSERT_TRUE(r.ok) << r.text;
  // The two that the page declares, "images" and "logo".
  EXPECT_EQ(r.structured->at("variables").size(), 2U);

  // A video item's page is read too; an id that names nothing is refused.
  changeItem(id, [](TrackItem& i) { i.kind = TrackItem::Kind::video; });
  r = call("check_composition", at({{"id", id}}));
  EXPECT_TRUE(r.ok) << r.text;
  r = call("update_composition", at({{"id", id}, {"variables", {{"a", 1}}}}));
  // Here the kind does matter: a video is not a graphic to update, although its page could just be
  // checked.
  EXPECT_EQ(r.text, "No graphic with that id.");
  EXPECT_EQ(call("check_composition", at({{"id", "i999"}})).text, "No item with that id.");
  EXPECT_EQ(call("check_composition", at({})).text, "Pass `html` or `id`.");
  changeItem(id, [](TrackItem& i) { i.file = "../../outside.html"; });
  EXPECT_EQ(call("check_composition", at({{"id", id}})).text, "That graphic's HTML isn't in the project.");
}

TEST_F(GraphicChanges, ThePreviewIsTheFrameAtTheAskedSecondInTheGraphicsOwnColours) {
  const fs::path program = BV_BINARY_DIR "/apps/brevanto/brevanto-web";
  // The pages are drawn by a separate program from the build; a build without it skips the test
  // instead of failing it.
  if (!fs::is_regular_file(program)) GTEST_SKIP() << "the page renderer is not built";
  PageRendering rendering;
  rendering.program = program;
  // The renderer's cache goes into the test's folder, so no earlier run can supply a frame.
  rendering.cache = dir / "cache";
  ToolRegistry::Environment e;
  e.families = toolFamilies(host);
  e.families["compositionTools"] = [&](ToolRegistry&) { return compositionTools(host, {}, rendering); };
  e.resolveProject = [this](const Json& arguments, const ToolCallContext& call) {
    return resolveProject(host, arguments, call).url;
  };
  registry_ = std::make_unique<ToolRegistry>(std::move(e));
  // The right half turns from red to green at 1 s.
  const std::string page =
      "<html><body style=\"margin:0\"><div data-composition-id=\"g\" data-width=\"1920\" data-height=\"1080\" "
      "data-duration=\"2\" style=\"position:relative;width:1920px;height:1080px\">"
      "<div style=\"position:absolute;left:0;top:0;width:960px;height:1080px;background:var(--brand-primary, "
      "#000)\"></div>"
      "<div style=\"position:absolute;left:960px;top:0;width:960px;height:1080px;background:#ff0000\"></div>"
      "<div class=\"clip\" data-start=\"1\" data-duration=\"1\" style=\"position:absolute;left:960px;top:0;"
      "width:960px;height:1080px;background:#00ff00\"></div></div></body></html>";
  const std::string id = added({{"html", page}});
  // One moment before the green clip starts at 1 s and one after it, so a preview stuck at a fixed
  // moment would fail one of the two.
  for (const auto& [at, right] : {std::pair{0.5, qRgb(255, 0, 0)}, std::pair{1.5, qRgb(0, 255, 0)}}) {
    SCOPED_TRACE(at);
    // The time bound in the loop is also called `at` and hides the fixture's method, hence
    // `this->`.
    const ToolResult r = call("check_composition", this->at({{"id", id}, {"preview_at", at}}));
    ASSERT_TRUE(r.ok) << r.text;
    const fs::path preview = r.structured->at("preview").get<std::string>();
    // The second is written with two decimals: 0.5 gives frame-0.50.png.
    EXPECT_EQ(preview.filename(), fmt::format("frame-{:.2f}.png", at));
    EXPECT_TRUE(preview.parent_path().filename().string().starts_with("brevanto-composition-check-"));
    const QImage image(QString::fromStdString(preview.string()));
    ASSERT_EQ(image.size(), QSize(1920, 1080));
    // Allows each channel to be off by less than 30, as the colours need not come back exact from
    // rendering.
    const auto near = [](QRgb a, QRgb b) {
      return std::abs(qRed(a) - qRed(b)) < 30 && std::abs(qGreen(a) - qGreen(b)) < 30 &&
             std::abs(qBlue(a) - qBlue(b)) < 30;
    };
    // x = 1500 lies well inside the right half, which runs from 960 to 1919, and y = 540 is the
    // middle of the height.
    EXPECT_TRUE(near(image.pixel(1500, 540), right)) << std::hex << image.pixel(1500, 540);
  }
  // No item this time, and the second is the page's full length: the end itself is still drawn.
  const ToolResult own = call("check_composition", at({{"html", page}, {"preview_at", 2}}));
  ASSERT_TRUE(own.ok) << own.text;
  const fs::path preview = own.structured->at("preview").get<std::string>();
  EXPECT_EQ(preview.filename(), "frame-2.00.png");
  // The page that was drawn lies next to its frame.
  EXPECT_TRUE(fs::is_regular_file(preview.parent_path() / "index.html"));
  testing::saveScreenshot(QImage(QString::fromStdString(preview.string())), "check-composition-preview");
}

TEST_F(CompositionTools, TheBrandIsSavedOnlyWhenItChangesAndOnlyInFormsStyleSheetsTake) {
  rememberBrand({{"name", "Ada"}});
  const fs::path file = dir / "data" / "Brevanto" / "memory.json";
  {
    // Adds a vocabulary entry and a key the program doesn't know before the store opens the file.
    // Both must survive the brand being saved.
    Json memory = Json::parse(readFile(file));
    memory["vocabulary"] = Json::array({{{"text", "Brevanto"}, {"heardAs", Json::array()}, {"uses", 3}}});
    memory["kept"] = "a key of another version";
    writeFileAtomically(file, memory.dump());
  }
  MemoryStore store(file);
  host.memories = &store;
  // The brand is the person's: the agent's calls here are allowed on their card.
  testing::allowEveryCard(registry());
  // One letter to the reader, but two code points and three bytes. The name is cut after 80 such
  // letters, which is 240 bytes, so a cut that counted bytes or code points would come out
  // shorter.
  const std::string combining = "e\u0301";
  std::string long_;
  for (int i = 0; i < 100; ++i) long_ += combining;
  std::string cut;
  for (int i = 0; i < 80; ++i) cut += combining;
  struct Case {
    const char* name;
    Json arguments;
    std::string answer;
    bool rewrites;
  };
  // The cases run in order on one file and build on each other: `primary` is set by the first and
  // cleared by the last, and `accent` stays from the first. A field that isn't text counts as not
  // passed. One bad field refuses the whole call, so the name "Eve" beside the bad colour isn't
  // saved.
  const Case cases[] = {
      {"colours, in the parameters' order",
       {{"accent", "#FF5A36"}, {"primary", "rgb(17 24 39)"}},
       "Brand saved (primary, accent).",
       true},
      {"the same again",
       {{"primary", "rgb(17 24 39)"}, {"accent", "#FF5A36"}},
       "Brand saved (primary, accent).",
       false},
      {"a long name", {{"name", long_}}, "Brand saved (name).", true},
      {"a handle as a number", {{"handle", 5}}, "Pass at least one of primary, accent, font, name, handle.", false},
      {"a colour that breaks out of its rule",
       {{"primary", "red; } body { display: none"}, {"name", "Eve"}},
       "`primary` is a CSS colour, such as #FF5A36, rgb(255 90 54) or tomato.",
       false},
      {"a font that closes the style",
       {{"font", "Inter</style>"}},
       "`font` is a font's name: letters, digits, spaces, \"-\", \"_\" and \".\" only.",
       false},
      {"a font", {{"font", "League Gothic"}}, "Brand saved (font).", true},
      {"a colour cleared", {{"primary", ""}}, "Brand saved (primary).", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = readFile(file);
    const auto written = fs::last_write_time(file);
    const ToolResult r = call("set_brand", c.arguments, ToolCallContext::agent("far", true));
    EXPECT_EQ(r.text, c.answer);
    // The time of writing is compared as well as the text, so a save that wrote the same bytes
    // again would count as a rewrite.
    EXPECT_EQ(readFile(file) != before || fs::last_write_time(file) != written, c.rewrites);
  }
  const Json saved = Json::parse(readFile(file));
  EXPECT_EQ(saved.at("vocabulary").size(), 1U) << "the memory's other keys stay";
  EXPECT_EQ(saved.at("kept"), "a key of another version");
  const CreatorBrand brand = *store.memory().preferences.brand;
  EXPECT_EQ(brand.name, cut);
  // An empty text clears the colour: it is absent afterwards, not stored as an empty one.
  EXPECT_FALSE(brand.primary);
  EXPECT_EQ(brand.accent, "#FF5A36");
  EXPECT_EQ(brand.font, "League Gothic");
}

TEST_F(CompositionTools, MasksTakeTheirDefaultsAndClampTheirBox) {
  struct Case {
    const char* name;
    Json arguments;
    std::string text;
    Box box;
    double durationMs;
    Anchor anchor;
    MaskStyle style;
  };
  // The masks go into one project one after the other, hence i1, i2 and i3. In the second row x
  // goes from -0.2 to 0, y from 1.5 to 1, w from 0 to 0.02 and h from 3 to 1, and 50 ms become the
  // least length, 200. The length given as text in the third row is ignored, so the default of
  // 3000 stays.
  const Case cases[] = {
      {"only a style",
       {{"style", "blur"}},
       "Added blur i1 for 3.0 s. Adjust the box with set_item.",
       Box{0.5, 0.5, 0.3, 0.15},
       3000,
       Anchor::output(0),
       MaskStyle::blur},
      {"spotlight clamped",
       {{"style", "dim"}, {"x", -0.2}, {"y", 1.5}, {"w", 0}, {"h", 3}, {"duration_ms", 50}, {"output_ms", 900}},
       "Added spotlight i2 for 0.2 s. Adjust the box with set_item.",
       Box{0, 1, 0.02, 1},
       200,
       Anchor::output(900),
       MaskStyle::dim},
      {"source wins, strings ignored",
       {{"style", "pixelate"}, {"source_ms", 1200}, {"output_ms", 10}, {"duration_ms", "5000"}},
       "Added pixelate i3 for 3.0 s. Adjust the box with set_item.",
       Box{0.5, 0.5, 0.3, 0.15},
       3000,
       Anchor::source(1200),
       MaskStyle::pixelate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolResult result = call("add_mask", at(c.arguments), ToolCallContext::assistant());
    ASSERT_TRUE(result.ok) << result.text;
    EXPECT_EQ(result.text, c.text);
    const EditDocument saved = savedEdit(project);
    // Takes two characters from the "i" on, which is enough for the one-digit ids of this table.
    const TrackItem* item = itemNamed(saved, c.text.substr(c.text.find(" i") + 1, 2));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->kind, TrackItem::Kind::mask);
    EXPECT_EQ(item->box, c.box);
    EXPECT_EQ(item->durationMs, c.durationMs);
    EXPECT_EQ(item->anchor, c.anchor);
    EXPECT_EQ(item->maskStyle, c.style);
    EXPECT_EQ(item->fadeInMs, 150);
  }
  // A word outside the styles is refused before the handler runs; a style that is no
  // word at all reaches it.
  const std::pair<Json, std::string> refusals[] = {
      {"Dim", "Pass `style`: blur, pixelate or dim."},
      {"", "Pass `style`: blur, pixelate or dim."},
      {"fog", "Pass `style`: blur, pixelate or dim."},
      {3, "Pass `style`: blur, pixelate or dim."},
  };
  for (const auto& [style, sentence] : refusals) {
    SCOPED_TRACE(style.dump());
    // The answer is the same whichever side refuses, so a caller can't tell the two apart.
    const ToolResult refused = call("add_mask", at({{"style", style}}), ToolCallContext::assistant());
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, sentence);
  }
}

// Each mask is its own undo step named by its style, on the first overlay track with
// room; a recording moment the edit cuts keeps its source anchor and is placed as if
// it started the edit.
TEST_F(CompositionTools, MasksAreOneNamedStepEachOnATrackWithRoom) {
  EditDocument edit = savedEdit(project);
  // The recording from 2000 to 5000 is cut, so 3500 has no place in the edit. The edit itself is
  // 2000 + 1400 = 3400 ms long.
  edit.timeline.segments = {testing::seg("a", 0, 2000), testing::seg("b", 5000, 6400)};
  edit.save(project);
  EditorModel editor(ProjectBundle{project});
  QUndoStack undo;
  editor.setUndoStack(&undo);
  // Loaded after the save above, so the model holds the two segments.
  editor.load();
  ASSERT_TRUE(editor.document());
  host.editors[project] = &editor;

  struct Case {
    const char* name;
    Json arguments;
    std::string step;
    std::size_t track;  // among the edit's tracks
    Anchor anchor;
  };
  // The first mask takes 0 to 1500 on track 0, and the second overlaps it and goes to track 1. The
  // third runs from 1600 to 1900 and fits on track 0 again. The last is placed from 0 to 1500,
  // finds both tracks taken there and goes to track 2.
  const Case cases[] = {
      {"a spotlight at the start", {{"style", "dim"}, {"duration_ms", 1500}}, "Add Spotlight", 0, Anchor::output(0)},
      {"a blur over the same span", {{"style", "blur"}, {"duration_ms", 1500}}, "Add Blur", 1, Anchor::output(0)},
      {"after both, room on the first",
       {{"style", "pixelate"}, {"output_ms", 1600}, {"duration_ms", 300}},
       "Add Pixelate",
       0,
       Anchor::output(1600)},
      {"a cut moment is placed as if at 0",
       {{"style", "blur"}, {"source_ms", 3500}, {"duration_ms", 1500}},
       "Add Blur",
       2,
       Anchor::source(3500)},
  };
  int steps = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolResult result = call("add_mask", at(c.arguments), ToolCallContext::assistant());
    ASSERT_TRUE(result.ok) << result.text;
    // Each call adds exactly one step, however many tracks it had to pass.
    EXPECT_EQ(undo.count(), ++steps);
    EXPECT_EQ(undo.undoText().toStdString(), c.step);
    const std::string id = result.text.substr(result.text.find(" i") + 1);
    // Cuts the id at the next space, so ids of more than one digit would be read whole.
    const auto where = editor.document()->timeline.locateItem(id.substr(0, id.find(' ')));
    ASSERT_TRUE(where);
    EXPECT_EQ(where->track, c.track);
    const TrackItem& item = editor.document()->timeline.tracks[where->track].items[where->item];
    EXPECT_EQ(item.anchor, c.anchor);
    EXPECT_EQ(item.fit, TrackItem::Fit::cover);
    // A mask works on the picture below it and has no file of its own.
    EXPECT_EQ(item.file, "");
  }
  // The map holds a pointer to the local editor, which ends with this test while the host lives on
  // in the fixture.
  host.editors.clear();
}

}  // namespace
}  // namespace brevanto
