// auto_sfx and voice_cleanup on copies of the example project: the sounds laid on
// a new sound track as one undo step, pinned to the recording, spaced by density
// and never stacked on a second run; the cleaned voice rendered once and switched
// on and off, and a take without a microphone left alone.
#include <gtest/gtest.h>

#include "ToolsFixture.h"
#include "audio/VoiceCleanup.h"
#include "stock/Lumasto.h"
#include "stock/LumastoCatalog.h"
#include "support/FreePort.h"
#include "support/MediaFiles.h"
#include "support/Timelines.h"
#include "support/VoiceStandIn.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::seg;
using testing::ToolsTest;
using testing::VoiceAnswer;
using testing::VoiceRequest;
using testing::VoiceStandIn;

// Holds the cut project that the sound tests share. Calls, editors and projects come from
// ToolsTest.
class SoundTools : public ToolsTest {
 protected:
  // The example cut in three: cuts at 2080 ms and 3950 ms of the edit.
  fs::path cutDemo(const std::string& name = "Demo.brevn") {
    // Each name gives a project of its own, so a test can ask for several without one case's
    // sounds reaching the next.
    const fs::path project = demo(name);
    EditDocument edit = savedEdit(project);
    // Segment times are moments of the recording, while cuts are counted in the edit. The lengths
    // are 2080, 1870 and 1900 ms, so the second cut falls at 2080 + 1870 = 3950. The 550 ms from
    // 3950 to 4500 are left out, so from s3 on the two clocks differ: edit 3950 is recording 4500.
    edit.timeline.segments = {seg("s1", 0, 2080), seg("s2", 2080, 3950), seg("s3", 4500, 6400)};
    edit.save(project);
    return project;
  }
};

TEST_F(SoundTools, AutoSfxLaysWhooshesAndARiserInOneStepAndNeverStacksThem) {
  const fs::path project = cutDemo();
  QUndoStack undo;
  // Opened only after cutDemo has saved the three segments, so the editor starts from the cut
  // edit. The tool's change is then read back through this document and this undo stack.
  const auto editor = openedEditor(project, undo);
  const ToolResult r = call("auto_sfx", {{"project", project.string()}});
  ASSERT_TRUE(r.ok) << r.text;
  const Json& answer = *r.structured;
  // One whoosh for each of the two cuts, and a single riser that leads into the first.
  EXPECT_EQ(answer["added"], 3);
  ASSERT_EQ(answer["sounds"].size(), 3u);
  EXPECT_EQ(answer["sounds"][0]["kind"], "riser");
  // The riser lasts 1500 ms and ends on its mark: 2080 - 1500 = 580. The sounds are listed by
  // start time, so it comes before the whoosh of the same cut.
  EXPECT_EQ(answer["sounds"][0]["startMs"], 580);
  EXPECT_EQ(answer["sounds"][0]["markMs"], 2080);
  EXPECT_EQ(answer["sounds"][1]["kind"], "whoosh");
  // A whoosh starts 300 ms ahead of its cut: 2080 - 300 = 1780. The one for the cut at 3950 starts
  // at 3650 in the same way.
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
  // The anchor holds where the sound starts, not its mark. Edit and recording times agree here
  // because s1 and s2 run on from 0 without a gap.
  EXPECT_EQ(riser.anchor, Anchor::source(580));
  // Its mark is where s3 begins, but its start, 3650, still lies inside s2. The anchor is
  // therefore 3650 in the recording, not a time counted back from 4500.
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
  // The whole answer is compared, so a run that adds nothing must also leave out the "sounds"
  // list. The undo count below shows that it adds no empty step either.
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
  // The two cuts are 3950 - 2080 = 1870 ms apart, which density 2 keeps and density 1 does not. A
  // fraction is cut down, so 1.9 acts as 1, while text is not read as a number and gives 2.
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
    // A fresh project for each case: on a shared one, the sounds of the first case would block the
    // cues of the later ones.
    const fs::path project = cutDemo("P" + std::to_string(n++) + ".brevn");
    Json arguments = c.arguments;
    arguments["project"] = project.string();
    const ToolResult r = call("auto_sfx", arguments);
    ASSERT_TRUE(r.ok) << r.text;
    std::vector<std::string> kinds;
    // The empty default matters for the last case, whose answer has a note and no "sounds".
    for (const Json& s : r.structured->value("sounds", Json::array())) kinds.push_back(s["kind"]);
    EXPECT_EQ(kinds, c.kinds);
    // The note appears exactly when nothing was placed.
    EXPECT_EQ(r.structured->contains("note"), c.kinds.empty());
  }
}

// auto_sfx with lumasto's sounds: a catalogue of two whooshes and a riser whose
// files the stand-in serves (or refuses, or serves too large, or as a page).
class LibrarySounds : public SoundTools {
 protected:
  void SetUp() override {
    SoundTools::SetUp();
    // Titles alone tell the kinds apart here, since neither the ids nor the keys name one, and
    // both spellings, "woosh" and "whoosh", have to count. The order matters too: whooshes are
    // taken in turn, air first.
    for (const auto& [id, title] : std::vector<std::pair<std::string, std::string>>{
             {"sfx-air", "Air woosh"}, {"sfx-arrow", "Arrow whoosh"}, {"sfx-rise", "Cinematic trailer riser"}}) {
      LumastoCatalog::Entry entry;
      entry.id = id;
      entry.title = title;
      entry.r2Key = "sfx/" + id + ".mp3";
      catalogue.sfx.push_back(entry);
    }
    filesPrefix = standIn.baseURL() + "/files/";
    ToolRegistry::Environment e;
    e.families = toolFamilies(host);
    // A copy of the family's own function, taken before the entry is replaced. The wrapper calls
    // this copy; looking the entry up by name again would make it call itself.
    auto extra = e.families["effectsExtraTools"];
    e.families["effectsExtraTools"] = [this, extra](ToolRegistry& r) {
      std::vector<AgentTool> tools = extra(r);
      for (AgentTool& tool : tools)
        if (tool.name == "auto_sfx")
          tool = autoSfxTool(host, [this] {
            // The fields are read when the factory runs, not in SetUp, so a filesPrefix changed
            // later by a test still takes effect. The library gets a bare pointer to the
            // catalogue, which the fixture has to keep alive.
            LumastoLibrary::Environment library;
            library.key = [] { return std::optional<std::string>("lib-key"); };
            library.baseURL = [this] { return standIn.baseURL(); };
            library.cacheFolder = dir / "cache";
            library.catalogue = &catalogue;
            library.filesPrefix = filesPrefix;
            return std::make_unique<LumastoLibrary>(library);
          });
      return tools;
    };
    e.resolveProject = [this](const Json& arguments, const ToolCallContext& call) {
      return resolveProject(host, arguments, call).url;
    };
    // Takes the place of the registry the base SetUp left, so this has to come after that call.
    registry_ = std::make_unique<ToolRegistry>(std::move(e));
  }

  // The example cut every second: five cuts, 1 s apart.
  fs::path everySecond(const std::string& name) {
    // Six one-second segments that run on without a gap. A join between segments counts as a cut
    // even when nothing was removed, giving marks at 1000, 2000, 3000, 4000 and 5000.
    const fs::path project = demo(name);
    EditDocument edit = savedEdit(project);
    edit.timeline.segments.clear();
    for (int i = 0; i < 6; ++i)
      edit.timeline.segments.push_back(seg("s" + std::to_string(i), i * 1000.0, i * 1000.0 + 1000));
    edit.save(project);
    return project;
  }

  // The stand-in's server needs the application's event loop, so the application
  // comes first: a server made before it never accepts a connection.
  const bool applicationFirst_ = (testing::ensureOffscreenApplication(), true);
  VoiceStandIn standIn;
  LumastoCatalog catalogue;
  std::string filesPrefix;
};

TEST_F(LibrarySounds, AutoSfxTakesTheLibrarysSoundsInTurnAndFallsBackToTheSynthesisedOnes) {
  const std::string tone = VoiceStandIn::toneMp3(400);
  const auto serve = [&](const VoiceRequest&) { return VoiceAnswer{200, "audio/mpeg", tone}; };
  struct Case {
    const char* name;
    bool library;
    std::function<void()> setUp;
    std::vector<std::string> whooshes;  // the five whooshes' files, in order
    std::string riser;
  };
  // The doubled "sfx-" is right: the copy's name puts "sfx-" before an id that already starts with
  // it.
  const std::string air = "assets/sfx-sfx-air.mp3", arrow = "assets/sfx-sfx-arrow.mp3", synth = "assets/sfx/whoosh.caf";
  const std::vector<Case> cases{
      {"served: the two whooshes in turn",
       true,
       [&] {
         for (const char* file : {"sfx-air.mp3", "sfx-arrow.mp3", "sfx-rise.mp3"}) standIn.answer(file, serve);
       },
       {air, arrow, air, arrow, air},
       "assets/sfx-sfx-rise.mp3"},
      {"library off", false, [] {}, {synth, synth, synth, synth, synth}, "assets/sfx/riser.caf"},
      {"one file refused",
       true,
       [&] {
         // A refused file keeps its turn: the second and fourth whooshes fall back to the
         // synthesised sound instead of passing to air.
         standIn.answer("sfx-air.mp3", serve);
         standIn.refuse("sfx-arrow.mp3", 404);
         standIn.refuse("sfx-rise.mp3", 500);
       },
       {air, synth, air, synth, air},
       "assets/sfx/riser.caf"},
      {"too large, or a page in place of a sound",
       true,
       [&] {
         // One byte over the limit, the smallest size that has to be turned down.
         standIn.answer("sfx-air.mp3", [](const VoiceRequest&) {
           return VoiceAnswer{200, "audio/mpeg", std::string(LumastoLibrary::kLargestSoundEffect + 1, 'x')};
         });
         // The status is 200, so only the content type or the body shows that this is no sound.
         // The riser is still served, which shows that the fallback is chosen file by file.
         standIn.answer("sfx-arrow.mp3", [](const VoiceRequest&) {
           return VoiceAnswer{200, "text/html", "<html>gone</html>"};
         });
         standIn.answer("sfx-rise.mp3", serve);
       },
       {synth, synth, synth, synth, synth},
       "assets/sfx-sfx-rise.mp3"},
      {"no connection",
       true,
       [&] { filesPrefix = "http://127.0.0.1:" + std::to_string(testing::freePort()) + "/files/"; },
       {synth, synth, synth, synth, synth},
       "assets/sfx/riser.caf"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a file fetched in an earlier case, such as the arrow whoosh of the first,
    // could be taken from the cache and hide a refusal.
    fs::remove_all(dir / "cache");
    // Has to run before the call. The last case changes filesPrefix and nothing puts it back, so a
    // case added after it would have to set it again.
    c.setUp();
    const fs::path project = everySecond("L" + std::to_string(n++) + ".brevn");
    QUndoStack undo;
    const auto editor = openedEditor(project, undo);
    const std::size_t asked = standIn.requests().size();
    const ToolResult r = call("auto_sfx", {{"project", project.string()}, {"density", 3}, {"library", c.library}});
    ASSERT_TRUE(r.ok) << r.text << " requests " << standIn.requests().size() << " "
                      << (standIn.requests().empty() ? "" : standIn.requests()[0].path);
    // Five whooshes and one riser, wherever the files came from.
    EXPECT_EQ(r.structured->at("added"), 6);
    EXPECT_EQ(undo.count(), 1);
    std::vector<std::string> whooshes;
    std::string riser;
    for (const TrackItem& item : editor->document()->timeline.tracks.at(0).items) {
      if (item.title == "Whoosh") whooshes.push_back(item.file);
      if (item.title == "Riser") riser = item.file;
      EXPECT_EQ(item.durationMs, item.title == "Whoosh" ? 600 : 1500) << "library sounds keep the kind's length";
      EXPECT_TRUE(fs::is_regular_file(project / item.file)) << item.file;
    }
    EXPECT_EQ(whooshes, c.whooshes);
    EXPECT_EQ(riser, c.riser);
    EXPECT_TRUE(fs::is_regular_file(project / "assets/sfx/whoosh.caf")) << "the fallback is always written";
    if (!c.library) {
      EXPECT_EQ(standIn.requests().size(), asked) << "nothing is asked of the library";
    }
    // The undo stack lives for one turn of the loop, so the host lets go of its editors before
    // that stack is destroyed.
    host.editors.clear();
  }
}

TEST_F(SoundTools, AutoSfxDensityIsReadAsANumberAndClamped) {
  // Cuts 0.7 s apart: only density 3 (0.6 s) keeps them all.
  const auto cutEvery700 = [&](const std::string& name) {
    // Five segments of 700 ms give four cuts, at 700, 1400, 2100 and 2800.
    const fs::path project = demo(name);
    EditDocument edit = savedEdit(project);
    edit.timeline.segments.clear();
    for (int i = 0; i < 5; ++i)
      edit.timeline.segments.push_back(seg("s" + std::to_string(i), i * 700.0, i * 700.0 + 700));
    edit.save(project);
    return project;
  };
  // Density 2 drops neighbours 700 ms apart and keeps two of the four; density 1 keeps one, as all
  // four lie within 2100 ms. 2.9 is cut down to 2, and "3" as text counts as 2. The values of
  // 1e300 need clamping before any conversion, since casting a double that does not fit an int is
  // undefined in C++.
  const std::vector<std::pair<Json, std::size_t>> cases{
      {3, 4u}, {7, 4u}, {1e300, 4u}, {2.9, 2u}, {"3", 2u}, {0, 1u}, {-2, 1u}, {-1e300, 1u},
  };
  int n = 0;
  for (const auto& [density, whooshes] : cases) {
    SCOPED_TRACE(density.dump());
    const fs::path project = cutEvery700("D" + std::to_string(n++) + ".brevn");
    const ToolResult r =
        call("auto_sfx", {{"project", project.string()}, {"density", density}, {"riser", false}, {"library", false}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.structured->at("added"), whooshes);
  }
}

TEST_F(SoundTools, VoiceCleanupRendersOnceAndSwitchesTheCleanedVoiceOnAndOff) {
  const fs::path project = demo();
  testing::makeTone(dir / "tone.wav", 2, 48000, 1);
  // Puts a microphone sound into the take; the cleaned copy is written beside it as mic-clean.caf.
  testing::makeTakeSound(project / "mic.mov", dir / "tone.wav", 0);
  QUndoStack undo;
  const auto editor = openedEditor(project, undo);

  // The counter belongs to the class, not to this test, so only the difference is compared.
  const std::uint64_t before = VoiceCleanup::rendersStarted();
  const ToolResult off = call("voice_cleanup", {{"project", project.string()}, {"on", false}});
  ASSERT_TRUE(off.ok) << off.text;
  EXPECT_EQ(off.text, "Using the original microphone.");
  EXPECT_FALSE(fs::exists(project / "mic-clean.caf")) << "off renders nothing";

  // Leaving out "on" means on.
  const ToolResult on = call("voice_cleanup", {{"project", project.string()}});
  ASSERT_TRUE(on.ok) << on.text;
  EXPECT_EQ(on.text, "Voice clean-up is on.");
  EXPECT_EQ(undo.undoText(), "Clean Up Voice");
  EXPECT_TRUE(editor->document()->voiceCleanup);
  EXPECT_TRUE(fs::is_regular_file(project / "mic-clean.caf"));
  EXPECT_TRUE(call("voice_cleanup", {{"project", project.string()}, {"on", 1}}).ok);
  // Covers all three calls so far: off renders nothing, the first on renders once, and the
  // repeated on adds none.
  EXPECT_EQ(VoiceCleanup::rendersStarted() - before, 1u) << "the second call reuses the copy";
  ASSERT_TRUE(call("voice_cleanup", {{"project", project.string()}, {"on", false}}).ok);
  EXPECT_EQ(undo.undoText(), "Original Voice");
  EXPECT_FALSE(editor->document()->voiceCleanup);
  EXPECT_TRUE(fs::is_regular_file(project / "mic-clean.caf")) << "the copy stays for the next time";

  // A take recorded without a microphone: an answer, no change.
  const fs::path screenOnly = demo("Screen.brevn");
  // The tool goes by the tracks the manifest lists, so the microphone is taken out there, before
  // the call.
  Json manifest = parseJson(readFile(screenOnly / "manifest.json"));
  manifest["tracks"] = Json::array({"screen"});
  writeFileAtomically(screenOnly / "manifest.json", manifest.dump());
  for (const bool value : {true, false}) {
    const ToolResult r = call("voice_cleanup", {{"project", screenOnly.string()}, {"on", value}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, "No microphone in this recording; nothing to clean.");
  }
  // No editor is open on this project, so the check reads the edit from disk.
  EXPECT_FALSE(savedEdit(screenOnly).voiceCleanup);
}

}  // namespace
}  // namespace brevanto
