// design_layout and list_layouts through the registry: the ids made from names, the
// refusals that save nothing, replacing a saved design, the store the editor's menus
// watch, and applying a design to a project open in an editor as one step.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "ToolsFixture.h"
#include "layouts/LayoutStore.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// One slot in fractions of the frame, with y growing downwards: slot(0, 0.5, 1, 0.5) is the
// full-width lower half.
Json slot(double x, double y, double w, double h) { return {{"x", x}, {"y", y}, {"w", w}, {"h", h}}; }

// A design the store takes: the screen above, the camera below.
Json goodTall() { return {{"screen", slot(0, 0, 1, 0.5)}, {"camera", slot(0, 0.5, 1, 0.5)}}; }

// Fixture with a layout store of its own under the test's folder. The tools reach the same object
// through host.layouts, so what a call saves shows at once in savedIds() and in the store's
// signals.
class LayoutDesignTools : public testing::ToolsTest {
 protected:
  void SetUp() override {
    // The base set-up runs first because dir and host, used right after it, come from the base
    // class.
    ToolsTest::SetUp();
    store = std::make_unique<LayoutStore>(dir / "support");
    // The host gets a bare pointer and the fixture keeps ownership, so the store has to stay alive
    // for as long as tools are called.
    host.layouts = store.get();
  }

  ToolResult design(Json arguments) { return call("design_layout", std::move(arguments)); }

  // The ids in the store's own order, in which the latest save is last; the tests rely on that
  // when they look at back().
  std::vector<std::string> savedIds() const {
    std::vector<std::string> ids;
    for (const auto& d : store->saved()) ids.push_back(d.id);
    return ids;
  }

  std::unique_ptr<LayoutStore> store;
};

TEST_F(LayoutDesignTools, NamesBecomeIdsAndBadDesignsAreRefusedUnsaved) {
  // Matches the "Past" row: 0.7 + 0.4 = 1.1 is over the edge across, while 0.7 + 0.2 = 0.9 still
  // fits downwards. The "Edge" row reaches exactly 1 and is taken.
  const std::string pastTall = "The tall camera slot goes past the frame: keep x+w and y+h within 0–1.";
  // Each row fills either the saved id or the refusal. Ids are lowercased, letters beyond ASCII
  // are kept, other runs become one hyphen and the ends are trimmed: "My Card! 2" gives my-card-2.
  // A given id goes before the name and is tidied the same way, so "-card-" still collides with
  // the built-in card. A slot 0.02 wide is too small and 0.021 passes. Two faults are reported
  // together, and a bad wide arrangement refuses a design whose tall one is good.
  const struct {
    Json arguments;
    std::string saved;    // the id, when it is saved
    std::string refusal;  // else the sentence
  } cases[] = {
      {{{"name", "Big Card"}, {"tall", goodTall()}}, "big-card", ""},
      {{{"name", "My Card! 2"}, {"tall", goodTall()}}, "my-card-2", ""},
      {{{"name", "  --Ünïcode  Stage-- "}, {"tall", goodTall()}}, "ünïcode-stage", ""},
      {{{"name", "Shown"}, {"id", "Short_ID"}, {"tall", goodTall()}}, "short-id", ""},
      {{{"name", "Edge"}, {"tall", {{"camera", slot(0.5, 0, 0.5, 1)}}}}, "edge", ""},
      {{{"name", "Thin"}, {"tall", {{"camera", slot(0, 0, 0.021, 1)}}}}, "thin", ""},
      {{{"name", "Card"}, {"tall", goodTall()}}, "", "\"card\" is a built-in design; pick another id."},
      {{{"name", "x"}, {"id", "-card-"}, {"tall", goodTall()}}, "", "\"card\" is a built-in design; pick another id."},
      {{{"name", "Stage card"}, {"tall", goodTall()}}, "", "\"stage-card\" is a built-in design; pick another id."},
      {{{"name", "!!! ???"}, {"tall", goodTall()}}, "", "Give it a name."},
      {{{"name", "Fine"}, {"id", "***"}, {"tall", goodTall()}}, "", "Give it a name."},
      {{{"name", "   "}, {"tall", {{"camera", slot(0, 0, 0.02, 1)}}}},
       "",
       "Give it a name. The tall camera slot is too small."},
      {{{"name", "Empty"}, {"tall", Json::object()}}, "", "The tall arrangement needs a screen or camera slot."},
      {{{"name", "Past"}, {"tall", {{"camera", slot(0.7, 0.7, 0.4, 0.2)}}}}, "", pastTall},
      {{{"name", "Wide too"}, {"tall", goodTall()}, {"wide", {{"screen", slot(0, 0, 0.01, 1)}}}},
       "",
       "The wide screen slot is too small."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    // The store is shared by the rows and fills up as they pass, so a refusal is compared with the
    // ids just before its own call and not with an empty list.
    const auto before = savedIds();
    const ToolResult result = design(c.arguments);
    if (c.saved.empty()) {
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.text, c.refusal);
      EXPECT_EQ(savedIds(), before) << "nothing saved";
      continue;
    }
    ASSERT_TRUE(result.ok) << result.text;
    ASSERT_TRUE(result.structured);
    // Compared as a whole object: without `apply` the answer holds the saved id and no other key.
    EXPECT_EQ(*result.structured, (Json{{"saved", c.saved}}));
    // Stops here on an empty list, because back() on an empty vector is undefined.
    ASSERT_FALSE(savedIds().empty());
    EXPECT_EQ(savedIds().back(), c.saved);
  }
}

TEST_F(LayoutDesignTools, DesignsThatDoNotReadNameTheDecodersReason) {
  // Four ways a design can fail to read: a slot without its height, a height given as text, an
  // unknown word for `fit`, and a number where the arrangement object belongs.
  const struct {
    Json tall;
    std::string mentions;
  } cases[] = {
      {{{"camera", {{"x", 0}, {"y", 0}, {"w", 1}}}}, "h"},
      {{{"camera", {{"x", 0}, {"y", 0}, {"w", 1}, {"h", "half"}}}}, "h"},
      {{{"screen", {{"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}, {"fit", "stretch"}}}}, "stretch"},
      {Json(5), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tall.dump());
    const ToolResult refused = design({{"name", "Odd"}, {"tall", c.tall}});
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.text.starts_with("That design doesn't read: ")) << refused.text;
    EXPECT_TRUE(refused.text.ends_with(". Slots are {x, y, w, h, radius?, fit?, square?}.")) << refused.text;
    // The decoder's reason is set inside a sentence that adds its own full stop, so a reason that
    // kept its final one would show up as two in a row.
    EXPECT_EQ(refused.text.find(".."), std::string::npos) << refused.text;
    EXPECT_NE(refused.text.find(c.mentions), std::string::npos) << refused.text;
  }
  EXPECT_TRUE(store->saved().empty());
  // A stage that is no stage name is held to the declared words by the dispatch.
  const ToolResult neon = design({{"name", "Neon"}, {"stage", "neon"}, {"tall", goodTall()}});
  EXPECT_FALSE(neon.ok);
  EXPECT_NE(neon.text.find("neon"), std::string::npos) << neon.text;
  EXPECT_TRUE(store->saved().empty());
}

TEST_F(LayoutDesignTools, TheSameIdReplacesAndMovesLastInTheFileTheMenusRead) {
  // The spy has to exist before the first design, since it counts just the signals sent after it
  // is attached. Three saves under two ids must give 3, so replacing a design signals as well.
  QSignalSpy changed(store.get(), &LayoutStore::savedChanged);
  ASSERT_TRUE(design({{"name", "Big Card"}, {"tall", goodTall()}}).ok);
  ASSERT_TRUE(design({{"name", "Other"}, {"tall", goodTall()}}).ok);
  ASSERT_TRUE(design({{"name", "Big Card"}, {"summary", "Again"}, {"stage", "light"}, {"tall", goodTall()}}).ok);
  // The first two saves leave big-card, other. Saving Big Card again takes the old entry out and
  // appends the new one, which gives other, big-card.
  EXPECT_EQ(savedIds(), (std::vector<std::string>{"other", "big-card"}));
  EXPECT_EQ(changed.count(), 3) << "the Layout menu and the gallery follow the store";
  EXPECT_EQ(store->saved().back().summary, "Again");
  EXPECT_EQ(store->saved().back().stage, LayoutDesign::Stage::light);
  EXPECT_EQ(store->saved().front().stage, LayoutDesign::Stage::dark) << "dark when not given";

  // The file, as the next run of the program reads it.
  const LayoutStore reread(dir / "support");
  EXPECT_EQ(reread.saved(), store->saved());

  // list_layouts: the six classic layouts, the nine built-ins and then the saved.
  const ToolResult listed = call("list_layouts", Json::object());
  ASSERT_TRUE(listed.ok) << listed.text;
  const Json& answer = *listed.structured;
  // Joining id and name into one string lets a single comparison check the ids, the names and
  // their order.
  std::vector<std::string> classic;
  for (const auto& c : answer.at("classic"))
    classic.push_back(c.at("id").get<std::string>() + "=" + c.at("name").get<std::string>());
  EXPECT_EQ(classic, (std::vector<std::string>{"pip=Bubble", "split=Side by side", "camera=Camera",
                                               "screen=Screen only", "stack=Stacked", "facecam=Facecam"}));
  // A star marks a built-in, so the one list also shows that the saved designs come after the
  // built-ins and are not flagged as such.
  std::vector<std::string> designs;
  for (const auto& d : answer.at("designs"))
    designs.push_back(d.at("id").get<std::string>() + (d.at("builtIn").get<bool>() ? "*" : ""));
  EXPECT_EQ(designs,
            (std::vector<std::string>{"card*", "stage-card*", "explainer-split*", "float*", "framed*", "corner-card*",
                                      "anchor*", "cinema*", "spotlight*", "other", "big-card"}));
  EXPECT_EQ(answer.at("designs").back().at("summary"), "Again");
  EXPECT_EQ(answer.at("stages"), (Json{"dark", "light", "backdrop", "blur"}));

  // set_layout finds the saved design by its id.
  const fs::path project = demo();
  const ToolResult applied = call("set_layout", {{"project", project.string()}, {"all", true}, {"design", "big-card"}});
  ASSERT_TRUE(applied.ok) << applied.text;
  // The project is not open in an editor, so the applied design is read back from the saved edit.
  EXPECT_EQ(savedEdit(project).timeline.segments.front().design->id, "big-card");
}

TEST_F(LayoutDesignTools, ListsOnlyTheBuiltInsWithoutSavedDesigns) {
  const ToolResult listed = call("list_layouts", Json::object());
  ASSERT_TRUE(listed.ok) << listed.text;
  const Json& designs = listed.structured->at("designs");
  // Asserted before the loop and front(), which would otherwise pass without checking anything, or
  // be undefined, on an empty list.
  ASSERT_EQ(designs.size(), 9U);
  for (const auto& d : designs) EXPECT_TRUE(d.at("builtIn").get<bool>()) << d.dump();
  EXPECT_EQ(designs.front().at("name"), "Card");
  EXPECT_TRUE(designs.front().contains("tall"));
}

TEST_F(LayoutDesignTools, ApplyingIsOneLayoutStepAndTheDesignStaysSavedOnAFailure) {
  const fs::path project = demo();
  EditDocument edit = savedEdit(project);
  // Three segments make "all" distinguishable from applying to just one, and give the count of 3
  // expected below. The cut is saved before the editor opens, because the editor loads the project
  // from disk.
  testing::cutIntoThirds(edit);
  edit.save(project);
  // Declared before the editor that uses it, so it is destroyed after it.
  QUndoStack undo;
  auto editor = openedEditor(project, undo);
  ASSERT_TRUE(editor->document());

  const ToolResult all =
      design({{"name", "Studio"}, {"tall", goodTall()}, {"apply", "all"}, {"project", project.string()}});
  ASSERT_TRUE(all.ok) << all.text;
  EXPECT_EQ(all.structured->at("saved"), "studio");
  EXPECT_EQ(all.structured->at("applied"), 3);
  // Three segments changed, one entry on the stack: a single undo must take the design off all of
  // them, as checked further down.
  EXPECT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.undoText(), "Layout");
  for (const auto& s : editor->document()->timeline.segments) {
    SCOPED_TRACE(s.id);
    ASSERT_TRUE(s.design);
    EXPECT_EQ(s.design->id, "studio");
  }

  // "ALL" is a segment id like any other, and names no segment.
  const ToolResult upper =
      design({{"name", "Studio"}, {"tall", goodTall()}, {"apply", "ALL"}, {"project", project.string()}});
  ASSERT_TRUE(upper.ok) << upper.text;
  // An unmatched segment id is not an error: the call succeeds, reports the id as skipped, and
  // adds no empty step to the undo stack.
  EXPECT_EQ(upper.structured->at("applied"), 0);
  ASSERT_EQ(upper.structured->at("skipped").size(), 1U);
  EXPECT_EQ(undo.count(), 1);

  // Takes back the one step from the first call; the second call left nothing of its own to undo.
  undo.undo();
  for (const auto& s : editor->document()->timeline.segments) EXPECT_FALSE(s.design) << s.id;

  // A project that is not there fails the application, after the save.
  const ToolResult missing =
      design({{"name", "Later"}, {"tall", goodTall()}, {"apply", "s1"}, {"project", (dir / "nowhere.brevn").string()}});
  // The save comes before the application, so a failed answer does not mean that nothing was
  // stored: "later" is in the store and can still be applied afterwards.
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(savedIds().back(), "later");
}

TEST_F(LayoutDesignTools, WithoutApplyNoProjectIsLookedAt) {
  // No project exists at all: a project lookup would fail.
  const ToolResult saved = design({{"name", "Alone"}, {"tall", goodTall()}});
  ASSERT_TRUE(saved.ok) << saved.text;
  EXPECT_EQ(*saved.structured, (Json{{"saved", "alone"}}));
}

}  // namespace
}  // namespace brevanto
