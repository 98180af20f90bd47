// What the effect tools add stays the person's to change in the inspector: on a take
// open in the editor, each tool's items show their own section when selected, and a
// step of one of its controls is one named undo step that undoes back to what the
// tool made; fog, light and the outline show in the speaker rows, a callout in its
// segment's section.
#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "ToolsFixture.h"
#include "compositor/ProjectFixtures.h"
#include "editor/EditorWindowState.h"
#include "editor/inspector/InspectorView.h"
#include "editor/inspector/ItemSection.h"
#include "editor/inspector/LookSections.h"
#include "editor/inspector/SegmentSection.h"
#include "support/Timelines.h"
#include "support/Words.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ToolsTest;
using Track = ProjectBundle::Track;

// A set, so that run can take the ids before and after a call and keep just the new ones.
std::set<std::string> itemIds(const EditDocument& d) {
  std::set<std::string> ids;
  for (const TrackItem& item : d.allItems()) ids.insert(item.id);
  return ids;
}

// The pointer leads into the document's own tracks, so an edit may invalidate it; callers copy the
// item before changing anything. An unknown id gives null, which the tests don't check because
// their ids have just come from the document.
const TrackItem* findItem(const EditDocument& d, const std::string& id) {
  for (const auto& track : d.timeline.tracks)
    for (const auto& item : track.items)
      if (item.id == id) return &item;
  return nullptr;
}

// One step of the slider as a key press makes it, one gesture of the row: toward
// the middle of its range, so that it always moves.
void step(SliderRow& row) {
  QSlider* slider = row.slider();
  // Strictly above the middle steps down, the middle itself steps up. On a range of 0 to 100, 100
  // goes down and 50 goes up; a step up from 100 would be clamped, change nothing and leave no
  // undo step to check.
  const bool high = slider->value() > (slider->minimum() + slider->maximum()) / 2;
  slider->triggerAction(high ? QAbstractSlider::SliderPageStepSub : QAbstractSlider::SliderPageStepAdd);
}

class ToolItemsEditedByHand : public ToolsTest {
 protected:
  void SetUp() override {
    // The base comes first: it sets up the application that widgets need and the library root that
    // the project path below lies in.
    ToolsTest::SetUp();
    project = dir / "Videos" / "Brevanto" / "Take.brevn";
    const Manifest m = testing::takeManifest(1280, 720, {Track::screen, Track::camera, Track::microphone}, 12);
    testing::writeProject(project, m,
                          testing::plainEdit(m, {testing::seg("s1", 0, 6000), testing::seg("s2", 6000, 12000)}));
    Transcript t;
    t.locale = "en-US";
    const char* said[] = {"oops", "it", "is", "so", "fast", "finally", "an", "idea!"};
    // The eight words repeat four times, each lasting 250 ms with 100 ms of silence after it. The
    // last one starts at 200 + 31 * 350 = 11050 ms and ends at 11300, inside the 12 s take.
    for (int i = 0; i < 32; ++i) t.words.push_back(testing::word(said[i % 8], 200 + i * 350.0, 200 + i * 350.0 + 250));
    t.save(project);
    // Opening loads the project from disk, so the manifest, edit and transcript are written before
    // this. It also lists the editor with the host under this path, which is how the tools reach
    // the same document.
    editor = openedEditor(project, undo);
    ASSERT_TRUE(editor->document());
    view = std::make_unique<InspectorView>(editor.get(), &state, &undo);
    view->resize(360, 1400);
    view->show();
  }

  // Runs the tool in the open editor; the ids of the items it added.
  std::set<std::string> run(const std::string& tool, Json arguments) {
    const std::set<std::string> before = itemIds(*editor->document());
    arguments["project"] = project.string();
    const ToolResult r = call(tool, std::move(arguments), ToolCallContext::assistant());
    // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that returns
    // a value.
    EXPECT_TRUE(r.ok) << tool << ": " << r.text;
    std::set<std::string> added;
    for (const std::string& id : itemIds(*editor->document()))
      if (!before.contains(id)) added.insert(id);
    return added;
  }

  fs::path project;
  // Members are destroyed in reverse order, so the view goes before the state, editor and undo
  // stack it points to, and the editor before its stack.
  QUndoStack undo;
  std::unique_ptr<EditorModel> editor;
  EditorWindowState state;
  std::unique_ptr<InspectorView> view;
};

TEST_F(ToolItemsEditedByHand, EachToolsItemsAreEditedInTheirSectionAndUndoBackToTheTools) {
  struct Case {
    std::string tool;
    Json arguments;
    QString title;  // the section's header for each item added
    bool audio;     // changed by its volume, not its opacity
  };
  // The cases run on one project and one undo stack, so items of earlier cases are still there
  // when a later tool runs.
  const std::vector<Case> cases{
      {"add_mask", {{"style", "pixelate"}}, "Pixelate", false},
      {"add_mask", {{"style", "dim"}}, "Spotlight", false},
      {"add_head_text", {{"text", "So fast"}, {"output_ms", 1000}}, "Graphic", false},
      {"add_emoji_pops", {{"every_seconds", 2}}, "Image", false},
      {"add_reactions", {{"source", "sticker"}}, "Image", false},
      {"auto_sfx", {{"library", false}}, "Sound", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.arguments.dump());
    const std::set<std::string> added = run(c.tool, c.arguments);
    // With no items the loop below would pass without checking anything.
    ASSERT_FALSE(added.empty()) << "the tool added nothing";
    const std::string toolStep = undo.undoText().toStdString();
    for (const std::string& id : added) {
      state.setSelectedItems({id});
      ItemSection* section = view->item();
      ASSERT_TRUE(section);
      ASSERT_EQ(section->itemId(), id);
      EXPECT_EQ(section->header()->text(), c.title);
      EXPECT_TRUE(section->showsRow(section->removeButton()));
      SliderRow* control = c.audio ? section->volume() : section->opacity();
      ASSERT_TRUE(section->showsRow(control));
      // A copy, because the step changes the item in the document.
      const TrackItem made = *findItem(*editor->document(), id);
      const int steps = undo.index();
      step(*control);
      // The index is compared, not the count: after an undo the undone step stays on the stack for
      // redo, and the next push replaces it. The count would then stay the same for a second item,
      // while the index still rises by one.
      EXPECT_EQ(undo.index(), steps + 1);
      EXPECT_EQ(undo.undoText(), control->action());
      const TrackItem changed = *findItem(*editor->document(), id);
      EXPECT_NE(changed, made);
      undo.undo();
      // The whole item is compared, so a side effect on another field would show too.
      EXPECT_EQ(*findItem(*editor->document(), id), made);
    }
    state.setSelectedItems({});
    EXPECT_EQ(undo.undoText().toStdString(), toolStep) << "back to the tool's own step";
  }
}

TEST_F(ToolItemsEditedByHand, LooksShowInTheSpeakerRowsAndACalloutInItsSegment) {
  ASSERT_TRUE(
      call("set_person_look", {{"project", project.string()}, {"outline", 0.6}}, ToolCallContext::assistant()).ok);
  // The tool changed the document, not the rows, so the view is refreshed before they are read.
  view->refresh();
  SpeakerRows& speaker = *view->speaker();
  EXPECT_NEAR(speaker.outline()->value(), 0.6, 1e-3);
  step(*speaker.outline());
  EXPECT_EQ(undo.undoText(), speaker.outline()->action());
  ASSERT_TRUE(editor->document()->personLook);
  EXPECT_NE(editor->document()->personLook->outline, 0.6);
  undo.undo();
  EXPECT_NEAR(editor->document()->personLook->outline, 0.6, 1e-9);

  ASSERT_TRUE(call("set_atmosphere", {{"project", project.string()}, {"fog", 0.5}}, ToolCallContext::assistant()).ok);
  view->refresh();
  EXPECT_NEAR(speaker.fog()->value(), 0.5, 1e-3);
  step(*speaker.fog());
  EXPECT_EQ(undo.undoText(), speaker.fog()->action());
  ASSERT_TRUE(editor->document()->atmosphere);
  EXPECT_NE(editor->document()->atmosphere->fog, 0.5);
  undo.undo();
  EXPECT_NEAR(editor->document()->atmosphere->fog, 0.5, 1e-9);

  ASSERT_TRUE(call("add_callout", {{"project", project.string()}, {"source_ms", 7000}, {"size", 2}},
                   ToolCallContext::assistant())
                  .ok);
  const auto freeze = std::ranges::find_if(editor->document()->timeline.segments,
                                           [](const Timeline::Segment& s) { return s.isFreeze() && s.callout; });
  ASSERT_NE(freeze, editor->document()->timeline.segments.end());
  // The id is kept rather than the iterator, which an edit of the segments may invalidate.
  const std::string segment = freeze->id;
  state.setSelectedSegment(segment);
  SegmentSection* section = view->segment();
  ASSERT_TRUE(section);
  ASSERT_TRUE(section->isVisibleTo(view.get()));
  ASSERT_TRUE(section->stickerSize());
  ASSERT_TRUE(section->showsRow(section->stickerSize()));
  // The call's size 2 is expected as a scale of 1.4.
  EXPECT_NEAR(section->stickerSize()->value(), 1.4, 1e-3);
  step(*section->stickerSize());
  EXPECT_EQ(undo.undoText(), section->stickerSize()->action());
  // Looks the segment up anew at each call, so it reads the document as it stands after the step
  // or the undo.
  const auto held = [&] {
    for (const auto& s : editor->document()->timeline.segments)
      if (s.id == segment) return s;
    return Timeline::Segment{};
  };
  ASSERT_TRUE(held().callout && held().callout->scale);
  // Lower, because step goes down from above the middle; this relies on 1.4 lying in the upper
  // half of the slider's range.
  EXPECT_LT(*held().callout->scale, 1.4);
  undo.undo();
  // Exact equality needs undo to bring back the stored number, not one worked out again from a
  // slider position.
  EXPECT_EQ(*held().callout->scale, 1.4);
}

}  // namespace
}  // namespace brevanto
