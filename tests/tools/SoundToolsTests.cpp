// auto_sfx and voice_cleanup on copies of the example project: the sounds laid on
// a new sound track as one undo step, pinned to the recording, spaced by density
// and never stacked on a second run; the cleaned voice rendered once and switched
// on and off, and a take without a microphone left alone.
#include <gtest/gtest.h>

#include "ToolsFixture.h"
#include "audio/VoiceCleanup.h"
#include "support/MediaFiles.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::seg;
using testing::ToolsTest;

class SoundTools : public ToolsTest {
 protected:
  // The example cut in three: cuts at 2080 ms and 3950 ms of the edit.
  fs::path cutDemo(const std::string& name = "Demo.brevn") {
    const fs::path project = demo(name);
    EditDocument edit = savedEdit(project);
    edit.timeline.segments = {seg("s1", 0, 2080), seg("s2", 2080, 3950), seg("s3", 4500, 6400)};
    edit.save(project);
    return project;
  }
};

TEST_F(SoundTools, AutoSfxLaysWhooshesAndARiserInOneStepAndNeverStacksThem) {
  const fs::path project = cutDemo();
  QUndoStack undo;
  const auto editor = openedEditor(project, undo);
  const ToolResult r = call("auto_sfx", {{"project", project.string()}});
  ASSERT_TRUE(r.ok) << r.text;
  const Json& answer = *r.structured;
  EXPECT_EQ(answer["added"], 3);
  ASSERT_EQ(answer["sounds"].size(), 3u);
  EXPECT_EQ(answer["sounds"][0]["kind"], "riser");
  EXPECT_EQ(answer["sounds"][0]["startMs"], 580);
  EXPECT_EQ(answer["sounds"][0]["markMs"], 2080);
  EXPECT_EQ(answer["sounds"][1]["kind"], "whoosh");
  EXPECT_EQ(answer["sounds"][1]["startMs"], 1780);
  EXPECT_EQ(answer["sounds"][2]["markMs"], 3950);
  EXPECT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.undoText(), "Sound Effects");

  const Timeline& timeline = editor->document()->timeline;
  ASSERT_EQ(timeline.tracks.size(), 1u);
  const Track& sounds = timeline.tracks[0];
  EXPECT_EQ(sounds.kind, Track::Kind::sfx);
  EXPECT_EQ(sounds.name, "Sounds");
  ASSERT_EQ(sounds.items.size(), 3u);
  const TrackItem& riser = sounds.items[0];
  EXPECT_EQ(riser.title, "Riser");
  EXPECT_EQ(riser.file, "assets/sfx/riser.caf");
  EXPECT_EQ(riser.volume, 0.3);
  EXPECT_EQ(riser.durationMs, 1500);
  EXPECT_EQ(riser.mediaDurationMs, 1500);
  EXPECT_EQ(riser.anchor, Anchor::source(580));
  const TrackItem& late = sounds.items[2];
  EXPECT_EQ(late.file, "assets/sfx/whoosh.caf");
  EXPECT_EQ(late.anchor, Anchor::source(3650)) << "pinned to the moment of the recording it starts on";
  EXPECT_NE(sounds.items[0].id, sounds.items[1].id);
  EXPECT_TRUE(fs::is_regular_file(project / "assets/sfx/whoosh.caf"));
  EXPECT_TRUE(fs::is_regular_file(project / "assets/sfx/riser.caf"));
  EXPECT_FALSE(fs::exists(project / "assets/sfx/pop.caf")) << "only the kinds placed are written";

  // Again: every cue is within 300 ms of a sound already there.
  const ToolResult again = call("auto_sfx", {{"project", project.string()}});
  ASSERT_TRUE(again.ok) << again.text;
  EXPECT_EQ(*again.structured, (Json{{"added", 0},
                                     {"note",
                                      "Nothing to add: no cuts or graphics, or sounds are "
                                      "already there."}}));
  EXPECT_EQ(undo.count(), 1);
}

TEST_F(SoundTools, AutoSfxSwitchesAndDensity) {
  struct Case {
    const char* name;
    Json arguments;
    std::vector<std::string> kinds;
  };
  const std::vector<Case> cases{
      {"no riser", {{"riser", false}}, {"whoosh", "whoosh"}},
      {"density 1 keeps the first whoosh of two 1.9 s apart", {{"density", 1}, {"riser", false}}, {"whoosh"}},
      {"density as text counts as 2", {{"density", "1"}, {"riser", false}}, {"whoosh", "whoosh"}},
      {"density 1.9 is 1", {{"density", 1.9}, {"riser", false}}, {"whoosh"}},
      {"no whooshes: the riser alone", {{"whooshes", false}, {"library", false}}, {"riser"}},
      {"nothing asked", {{"whooshes", false}, {"riser", false}, {"pops", false}}, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path project = cutDemo("P" + std::to_string(n++) + ".brevn");
    Json arguments = c.arguments;
    arguments["project"] = project.string();
    const ToolResult r = call("auto_sfx", arguments);
    ASSERT_TRUE(r.ok) << r.text;
    std::vector<std::string> kinds;
    for (const Json& s : r.structured->value("sounds", Json::array())) kinds.push_back(s["kind"]);
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(r.structured->contains("note"), c.kinds.empty());
  }
}

TEST_F(SoundTools, VoiceCleanupRendersOnceAndSwitchesTheCleanedVoiceOnAndOff) {
  const fs::path project = demo();
  testing::makeTone(dir / "tone.wav", 2, 48000, 1);
  testing::makeTakeSound(project / "mic.mov", dir / "tone.wav", 0);
  QUndoStack undo;
  const auto editor = openedEditor(project, undo);

  const std::uint64_t before = VoiceCleanup::rendersStarted();
  const ToolResult off = call("voice_cleanup", {{"project", project.string()}, {"on", false}});
  ASSERT_TRUE(off.ok) << off.text;
  EXPECT_EQ(off.text, "Using the original microphone.");
  EXPECT_FALSE(fs::exists(project / "mic-clean.caf")) << "off renders nothing";

  const ToolResult on = call("voice_cleanup", {{"project", project.string()}});
  ASSERT_TRUE(on.ok) << on.text;
  EXPECT_EQ(on.text, "Voice clean-up is on.");
  EXPECT_EQ(undo.undoText(), "Clean Up Voice");
  EXPECT_TRUE(editor->document()->voiceCleanup);
  EXPECT_TRUE(fs::is_regular_file(project / "mic-clean.caf"));
  EXPECT_TRUE(call("voice_cleanup", {{"project", project.string()}, {"on", 1}}).ok);
  EXPECT_EQ(VoiceCleanup::rendersStarted() - before, 1u) << "the second call reuses the copy";
  ASSERT_TRUE(call("voice_cleanup", {{"project", project.string()}, {"on", false}}).ok);
  EXPECT_EQ(undo.undoText(), "Original Voice");
  EXPECT_FALSE(editor->document()->voiceCleanup);
  EXPECT_TRUE(fs::is_regular_file(project / "mic-clean.caf")) << "the copy stays for the next time";

  // A take recorded without a microphone: an answer, no change.
  const fs::path screenOnly = demo("Screen.brevn");
  Json manifest = parseJson(readFile(screenOnly / "manifest.json"));
  manifest["tracks"] = Json::array({"screen"});
  writeFileAtomically(screenOnly / "manifest.json", manifest.dump());
  for (const bool value : {true, false}) {
    const ToolResult r = call("voice_cleanup", {{"project", screenOnly.string()}, {"on", value}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, "No microphone in this recording; nothing to clean.");
  }
  EXPECT_FALSE(savedEdit(screenOnly).voiceCleanup);
}

}  // namespace
}  // namespace brevanto
