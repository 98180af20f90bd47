// Files dropped on the timeline: the tool chosen by each file's type, the growing
// offset, skipped kinds and failed calls, and the item added selected.
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include "editor/EditorModel.h"
#include "editor/EditorWindowState.h"
#include "editor/timeline/MediaDrop.h"
#include "foundation/Json.h"
#include "support/ScratchFolder.h"
#include "support/Timelines.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using testing::seg;
using testing::timelineOf;
using testing::track;

class MediaDropTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureOffscreenApplication(); }

  MediaDropTest() {
    std::filesystem::create_directories(bundle.url);
    EditDocument document;
    document.timeline = timelineOf({seg("a", 0, 10000)});
    // The sound track stands first: a sound added is not the last item of the last track.
    document.timeline.tracks = {track("x", Track::Kind::sfx), track("o", Track::Kind::overlay)};
    model.setDocument(document);
  }

  struct Call {
    std::string tool;
    Json arguments;
  };

  // Adds an item of the tool's kind (clips last 300 ms, pictures 1 s, sounds 2 s);
  // the calls listed in `failing` fail.
  MediaDrop::ToolCall fakeTools(std::set<std::size_t> failing = {}) {
    return [this, failing](std::string tool, Json arguments) -> QCoro::Task<bool> {
      const std::size_t n = calls.size();
      calls.push_back({tool, arguments});
      if (failing.contains(n)) co_return false;
      model.edit(QStringLiteral("Add"), nullptr, [&](EditDocument& d) {
        TrackItem item;
        item.id = tool + std::to_string(n);
        item.anchor = Anchor::output(arguments["output_ms"].get<double>());
        item.kind = tool == "add_sound"  ? TrackItem::Kind::audio
                    : tool == "add_clip" ? TrackItem::Kind::video
                                         : TrackItem::Kind::image;
        item.durationMs = tool == "add_clip" ? 300 : tool == "add_image" ? 1000 : 2000;
        d.timeline.tracks[tool == "add_sound" ? 0 : 1].items.push_back(item);
      });
      co_return true;
    };
  }

  testing::ScratchFolder folder;
  ProjectBundle bundle{folder.path() / "T.brevn"};
  EditorModel model{bundle};
  EditorWindowState state;
  std::vector<Call> calls;
};

TEST_F(MediaDropTest, ToolsFollowTheFilesType) {
  const struct {
    const char* file;
    std::optional<std::string_view> tool;
  } cases[] = {
      {"/m/a.mov", "add_clip"},  {"/m/a.mp4", "add_clip"},  {"/m/a.png", "add_image"},  {"/m/a.jpg", "add_image"},
      {"/m/a.wav", "add_sound"}, {"/m/a.mp3", "add_sound"}, {"/m/a.txt", std::nullopt}, {"/m/noext", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(MediaDrop::toolFor(QString::fromUtf8(c.file)), c.tool);
  }
}

TEST_F(MediaDropTest, FilesLandOneAfterAnotherAndTheLastAddedIsSelected) {
  QCoro::waitFor(MediaDrop::drop({"/m/a.mov", "/m/notes.txt", "/m/b.png", "/m/c.wav", "/m/d.png"}, "/p/T.brevn", 500,
                                 fakeTools(), &model, &state));
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].tool, "add_clip");
  EXPECT_EQ(calls[0].arguments,
            (Json{{"project", "/p/T.brevn"}, {"file", "/m/a.mov"}, {"output_ms", 500}, {"placement", "full"}}));
  EXPECT_EQ(calls[1].tool, "add_image");
  EXPECT_EQ(calls[1].arguments, (Json{{"project", "/p/T.brevn"}, {"file", "/m/b.png"}, {"output_ms", 800}}));
  // The sound goes to the sound track, ahead of the pictures: still the item added.
  EXPECT_EQ(calls[2].tool, "add_sound");
  EXPECT_EQ(calls[2].arguments["output_ms"], 1800);
  EXPECT_EQ(calls[3].arguments["output_ms"], 3800);
  EXPECT_EQ(state.selectedItems(), (std::set<std::string>{"add_image3"}));
}

TEST_F(MediaDropTest, AFailedCallLeavesTheOffsetAndTheRestGoOn) {
  QCoro::waitFor(
      MediaDrop::drop({"/m/a.wav", "/m/b.png", "/m/c.mov"}, "/p/T.brevn", 500, fakeTools({0}), &model, &state));
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].arguments["output_ms"], 500);
  EXPECT_EQ(calls[2].arguments["output_ms"], 1500);
  EXPECT_EQ(state.selectedItems(), (std::set<std::string>{"add_clip2"}));
}

}  // namespace
}  // namespace brevanto
