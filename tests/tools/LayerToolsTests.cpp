// upscale_clip, set_device and remove_layer on copies of the example project: one
// undo step each in an open editor, the item's file, device frame or presence as
// the arguments ask, and the refusals before anything changes.
#include <gtest/gtest.h>

#include <QTimer>

#include "ToolsFixture.h"
#include "foundation/Files.h"
#include "support/MediaFiles.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ToolsTest;

// Fixture for tools that act on single timeline items. A test that calls only project() has the
// tools work on the saved edit.json and reads the result back with saved() or savedEdit(). A test
// that also calls openEditor() checks the editor's document and undo_ instead.
class LayerTools : public ToolsTest {
 protected:
  // The example project with a clip "v1" (assets/<file>), a picture "i1" and a
  // sound "a1" on tracks of their own.
  fs::path project(const std::string& clipFile = "assets/shot.mp4") {
    // This writes names into edit.json and makes no media for the clip: a test whose call has to
    // read frames generates the file at clipFile itself before calling the tool.
    const fs::path folder = demo();
    EditDocument edit = savedEdit(folder);
    TrackItem clip;
    clip.id = "v1";
    clip.title = "Moon landing";
    clip.kind = TrackItem::Kind::video;
    clip.file = clipFile;
    clip.durationMs = 1000;
    TrackItem sound;
    sound.id = "a1";
    sound.kind = TrackItem::Kind::audio;
    sound.file = "assets/pop.wav";
    sound.durationMs = 500;
    edit.timeline.tracks.push_back(testing::track("o1", Track::Kind::overlay, {clip}));
    edit.timeline.tracks.push_back(testing::track("x1", Track::Kind::sfx, {sound}));
    testing::addCardPicture(edit);
    edit.save(folder);
    return folder;
  }

  // Reads edit.json afresh, so it shows what a call left on disk. The reference points into edit_,
  // which the next saved() call overwrites; use it before asking again. For an unknown id the
  // expectation fails, and an empty item is returned so that the caller's comparison does not go
  // through a null pointer.
  const TrackItem& saved(const fs::path& folder, const std::string& id) {
    edit_ = savedEdit(folder);
    const TrackItem* item = edit_.timeline.item(id);
    EXPECT_TRUE(item) << id;
    static const TrackItem none;
    return item ? *item : none;
  }

  // The project open in an editor whose steps go to undo_.
  EditorModel& openEditor(const fs::path& folder) {
    // editor_ owns the model and host.editors holds a bare pointer to it. That entry, under the
    // project's folder, is how a tool call reaches the open document. A second openEditor() in the
    // same test would destroy the first model and leave earlier references dangling.
    editor_ = std::make_unique<EditorModel>(ProjectBundle{folder});
    editor_->setUndoStack(&undo_);
    editor_->load();
    host.editors[folder] = editor_.get();
    return *editor_;
  }
  // Declared before editor_, so it is destroyed after the editor that was given its address.
  QUndoStack undo_;

 private:
  EditDocument edit_;
  std::unique_ptr<EditorModel> editor_;
};

TEST_F(LayerTools, SetDeviceFollowsTheArgumentsAndTheItemsOwnFrame) {
  const fs::path folder = project();
  struct Step {
    Json arguments;
    std::optional<DeviceFrame> after;  // of "i1"
  };
  using K = DeviceFrame::Kind;
  // The steps run in order on one saved project, and each starts from the frame the one before it
  // left. Laptop followed by grid true gives a tiled laptop, an empty call keeps that, and grid
  // false clears the tiling to no value, not to a stored false. Reordering or inserting a row
  // changes what the rows after it must expect.
  const Step steps[] = {
      {Json::object(), DeviceFrame{K::phone, std::nullopt}},  // only the id: a phone
      {{{"device", "laptop"}}, DeviceFrame{K::laptop, std::nullopt}},
      {{{"grid", true}}, DeviceFrame{K::laptop, true}},           // keeps the laptop, tiles it
      {Json::object(), DeviceFrame{K::laptop, true}},             // no grid given: the tiling stays
      {{{"grid", false}}, DeviceFrame{K::laptop, std::nullopt}},  // alone in its own box
      {{{"device", "none"}, {"grid", true}}, std::nullopt},
      {{{"device", "none"}}, std::nullopt},  // none on an item without a device is applied all the same
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.arguments.dump());
    Json arguments = step.arguments;
    arguments["project"] = folder.string();
    arguments["id"] = "i1";
    const ToolResult result = call("set_device", arguments);
    // Stops the test at the first failed call, because the later rows would otherwise be compared
    // from the wrong starting frame.
    ASSERT_TRUE(result.ok) << result.text;
    EXPECT_EQ(saved(folder, "i1").device, step.after);
  }

  struct Refusal {
    Json arguments;
    std::string message;
  };
  // One fault to a row: "Phone" names an existing picture, so the capital letter alone is refused;
  // "a1" exists but is a sound; "nope" is on no track.
  const Refusal refusals[] = {
      {{{"id", "i1"}, {"device", "Phone"}}, "`device` is phone, laptop or none."},
      {{{"id", "a1"}}, "Only clips and images go in a device."},
      {{{"id", "nope"}}, "No item with that id."},
  };
  // Read after the steps above have made their changes, so the comparison at the end covers the
  // refusals alone, byte for byte.
  const std::string before = readFile(folder / "edit.json");
  for (const Refusal& r : refusals) {
    Json arguments = r.arguments;
    arguments["project"] = folder.string();
    const ToolResult result = call("set_device", arguments);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, r.message);
  }
  EXPECT_EQ(readFile(folder / "edit.json"), before) << "a refusal changes nothing";
}

TEST_F(LayerTools, RemoveLayerTakesEveryItemOfTheIdAsOneStep) {
  const fs::path folder = project();
  EditorModel& editor = openEditor(folder);
  ASSERT_TRUE(editor.document());

  const ToolResult sound = call("remove_layer", {{"project", folder.string()}, {"id", "a1"}});
  ASSERT_TRUE(sound.ok) << sound.text;
  EXPECT_EQ(sound.text, "Removed a1.");
  EXPECT_FALSE(editor.document()->timeline.item("a1")) << "a sound, which set_device refuses, is removed";
  // Opening the project put nothing on the stack, so a count of 1 is the removal by itself.
  EXPECT_EQ(undo_.count(), 1);
  EXPECT_EQ(undo_.undoText(), "Remove");
  // Counted after the removal and before the undo. If removing the sound had also dropped its
  // emptied track, this count would be one lower than the count after the undo, and the comparison
  // below would fail.
  const auto tracks = editor.document()->timeline.tracks.size();
  undo_.undo();
  EXPECT_TRUE(editor.document()->timeline.item("a1"));
  EXPECT_EQ(editor.document()->timeline.tracks.size(), tracks) << "an emptied track stays";

  const ToolResult missing = call("remove_layer", {{"project", folder.string()}, {"id", "nope"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "No item with that id.");
}

TEST_F(LayerTools, RemoveLayerTakesBothItemsOfARepeatedId) {
  const fs::path folder = project();
  EditDocument edit = savedEdit(folder);
  // Copied by value, since item() returns a pointer into the tracks and the push_back below may
  // move the items it points to. The twin gets another file, so the two items share an id without
  // being equal.
  TrackItem twin = *edit.timeline.item("v1");
  twin.file = "assets/other.mp4";
  edit.timeline.tracks.back().items.push_back(twin);  // as a hand-edited edit.json may hold it
  edit.save(folder);
  const ToolResult removed = call("remove_layer", {{"project", folder.string()}, {"id", "v1"}});
  ASSERT_TRUE(removed.ok) << removed.text;
  // A lookup that finds nothing shows that neither of the two items is left, as one survivor would
  // still answer to the id.
  EXPECT_FALSE(savedEdit(folder).timeline.item("v1"));
  EXPECT_TRUE(savedEdit(folder).timeline.item("i1"));
}

TEST_F(LayerTools, UpscaleClipPointsTheItemAtATwiceAsLargeCopyAsOneStep) {
  const fs::path folder = project("assets/shots/shot.mp4");
  // ffmpeg does not create missing folders for its output, so the nested folder has to exist
  // first.
  fs::create_directories(folder / "assets/shots");
  // Half a second at 10 frames a second is 5 frames, which keeps the upscaling short. The 320 by
  // 240 source is what makes 640 by 480 the expected size.
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=10:duration=0.5", "-pix_fmt", "yuv420p",
                   (folder / "assets/shots/shot.mp4").string()});
  EditorModel& editor = openEditor(folder);
  ASSERT_TRUE(editor.document());

  const ToolResult sharpened = call("upscale_clip", {{"project", folder.string()}, {"id", "v1"}});
  ASSERT_TRUE(sharpened.ok) << sharpened.text;
  EXPECT_EQ(sharpened.text, "Sharpened Moon landing to 640\u00D7480.");
  EXPECT_EQ(editor.document()->timeline.item("v1")->file, "assets/shots/shot.2x.mov") << "its folder is kept";
  // The size is read from the written file itself, since the sentence in the answer could be right
  // while the picture is not.
  const Json probe = testing::ffprobe(folder / "assets/shots/shot.2x.mov", {"-show_streams"});
  EXPECT_EQ(probe["streams"][0]["width"], 640);
  EXPECT_EQ(probe["streams"][0]["height"], 480);
  EXPECT_EQ(undo_.undoText(), "Sharpen Clip");
  // Undo only points the item back at the earlier name. That is of use because the source file was
  // left in place, as checked below.
  undo_.undo();
  EXPECT_EQ(editor.document()->timeline.item("v1")->file, "assets/shots/shot.mp4");
  EXPECT_TRUE(fs::exists(folder / "assets/shots/shot.mp4")) << "the earlier file stays";
}

TEST_F(LayerTools, UpscaleClipRefusesWhatIsNotAClipInsideTheProject) {
  const fs::path folder = project();
  EditDocument edit = savedEdit(folder);
  // Both extra items are copies of "v1" and so are video clips. Their refusal therefore rests on
  // where the file lies: "v2" climbs out of the project with "..", and "v3" names an absolute
  // path. Both get the same answer as an id that does not exist.
  TrackItem outside = *edit.timeline.item("v1");
  outside.id = "v2";
  outside.file = "../Elsewhere.brevn/assets/shot.mp4";
  TrackItem absolute = outside;
  absolute.id = "v3";
  absolute.file = (dir / "shot.mp4").string();
  edit.timeline.tracks.back().items.push_back(outside);
  edit.timeline.tracks.back().items.push_back(absolute);
  edit.save(folder);
  struct Case {
    const char* id;
    const char* message;
  };
  const Case cases[] = {{"a1", "Only video clips can be upscaled."},
                        {"i1", "Only video clips can be upscaled."},
                        {"nope", "No item with that id."},
                        {"v2", "No item with that id."},
                        {"v3", "No item with that id."}};
  const std::string before = readFile(folder / "edit.json");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const ToolResult result = call("upscale_clip", {{"project", folder.string()}, {"id", c.id}});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, c.message);
  }
  EXPECT_EQ(readFile(folder / "edit.json"), before);
  // Copies are named after their source, shot.mp4 becoming shot.2x.mov, so this is the name a copy
  // of the sound "a1" would have had.
  EXPECT_FALSE(fs::exists(folder / "assets/pop.2x.mov"));
}

// The clip taken off the timeline while its copy is being made: the edit made
// meanwhile stays as it is, and the answer says where the copy went.
TEST_F(LayerTools, AClipRemovedWhileItIsSharpenedIsLeftAlone) {
  const fs::path folder = project();
  fs::create_directories(folder / "assets");
  // Three seconds at 30 frames a second is 90 frames, long enough for the timer below to fire
  // while the copy is still being written.
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=3", "-pix_fmt", "yuv420p",
                   (folder / "assets/shot.mp4").string()});
  // Once the copy's partial file shows beside the clip, the clip is removed from the saved edit.
  QTimer watch;
  bool removed = false;
  // The callback runs on this thread, so it can only fire while upscale_clip is processing events
  // as it waits for the copy.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty walk instead of an
    // exception thrown out of a timer callback.
    for (const auto& entry : fs::directory_iterator(folder / "assets", error)) {
      // Any name other than shot.mp4 is taken as the sign that the copy has begun. The flag lets
      // the removal happen once, though the timer keeps firing.
      if (removed || entry.path().filename() == "shot.mp4") continue;
      // No editor is open here, so the change goes straight to edit.json, and the tool has to look
      // at the saved edit again once its copy is done to notice it.
      EditDocument edit = savedEdit(folder);
      for (Track& track : edit.timeline.tracks)
        std::erase_if(track.items, [](const TrackItem& item) { return item.id == "v1"; });
      edit.save(folder);
      removed = true;
    }
  });
  watch.start(2);
  const ToolResult result = call("upscale_clip", {{"project", folder.string()}, {"id", "v1"}});
  watch.stop();
  // Checked first: had the copy finished before a tick saw it, the clip would still be there and
  // the expectations below would fail for a misleading reason.
  ASSERT_TRUE(removed) << "the copy was made before the clip could be removed";
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text,
            "The clip was removed while it was being sharpened, so nothing changed; the sharper copy is "
            "assets/shot.2x.mov.");
  EXPECT_FALSE(savedEdit(folder).timeline.item("v1"));
  EXPECT_TRUE(savedEdit(folder).timeline.item("i1")) << "the rest of the edit stays";
  EXPECT_TRUE(fs::exists(folder / "assets/shot.2x.mov"));
}

}  // namespace
}  // namespace brevanto
