// Tools that reshape the edit hand named changes to the open project's session:
// each lands on the edit as the session holds it, beside what the person did
// before the call, as one undo step that takes back only the tool's change.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "model/edit/DocumentChange.h"
#include "tools/StoryBoardTools.h"
#include "tools/ToolsFixture.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ToolsTest;

bool holdsItem(const EditDocument& edit, std::string_view id) { return edit.timeline.locateItem(id).has_value(); }

const TrackItem* itemIn(const EditDocument& edit, std::string_view id) {
  const auto at = edit.timeline.locateItem(id);
  return at ? &edit.timeline.tracks[at->track].items[at->item] : nullptr;
}

TEST_F(ToolsTest, AReshapingToolsStepLandsBesideThePersonsOwn) {
  struct Case {
    const char* tool;
    Json arguments;  // the project is added
    std::string title;
    std::function<bool(const EditDocument&)> changed;  // the tool's change is there
  };
  const Case cases[] = {
      {"remove_layer", {{"id", "i1"}}, "Remove", [](const EditDocument& d) { return !holdsItem(d, "i1"); }},
      {"parallax_stills",
       {{"on", false}, {"ids", Json::array({"i1"})}},
       "Flat Stills",
       [](const EditDocument& d) { return itemIn(d, "i1") && !itemIn(d, "i1")->parallax; }},
      {"story_assemble",
       {{"picks", Json::array({Json{{"from_s", 0}, {"to_s", 2}, {"track", "screen"}}})}},
       std::string(StoryBoardText::undoTitle),
       [](const EditDocument& d) {
         return d.timeline.segments.size() == 1 && d.timeline.segments[0].sourceEndMs == 2000;
       }},
  };
  TrackItem mine;
  mine.id = "p1";
  mine.kind = TrackItem::Kind::image;
  mine.file = "assets/mine.png";
  mine.durationMs = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    const fs::path project = demo(std::string(c.tool) + ".brevn");
    EditDocument edit = savedEdit(project);
    testing::addCardPicture(edit);
    edit.timeline.tracks.back().items.front().parallax = true;
    edit.save(project);

    QUndoStack undo;
    const auto editor = openedEditor(project, undo);
    ASSERT_TRUE(editor->document());
    // The person puts a picture of their own on a track of its own first.
    editor->edit(QStringLiteral("Add Picture"), &undo,
                 {DocumentChange::AddTrack{testing::track("mine", Track::Kind::overlay, {mine}), {}}});
    ASSERT_EQ(undo.count(), 1);
    const EditDocument persons = *editor->document();

    Json arguments = c.arguments;
    arguments["project"] = project.string();
    if (arguments.contains("picks"))
      for (Json& pick : arguments["picks"]) pick["project"] = project.string();
    const ToolResult result = call(c.tool, arguments);
    ASSERT_TRUE(result.ok) << result.text;

    EXPECT_TRUE(c.changed(*editor->document())) << editor->document()->encoded();
    EXPECT_TRUE(holdsItem(*editor->document(), "p1")) << "the person's picture stays";
    ASSERT_EQ(undo.count(), 2) << "one step for the tool";
    EXPECT_EQ(undo.undoText().toStdString(), c.title);
    undo.undo();
    EXPECT_TRUE(*editor->document() == persons) << "one undo takes back only the tool's change";
    host.editors.erase(project);
  }
}

}  // namespace
}  // namespace brevanto
