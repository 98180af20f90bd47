// `brevanto PROJECT.brevn` on a desktop session of its own, tried as a new user would:
// Flows, the Voiceover page, three lines typed into the script, the system voice
// picked, Make; the made voiceover played and added to the timeline, where the saved
// edit holds its sound at the playhead and an export carries it. Screenshots go to
// <build>/screenshots.
#include <thread>
#include "EditorPanels.h"

#include "support/MediaFiles.h"

namespace brevanto {
namespace {

// The mean loudness (dB) of a file's sound between two times, read by ffmpeg.
double meanVolume(const fs::path& file, double fromSeconds, double seconds) {
  const auto run = testing::runCommand({"ffmpeg", "-nostdin", "-v", "info", "-ss", std::to_string(fromSeconds), "-t",
                                        std::to_string(seconds), "-i", file.string(), "-vn", "-af", "volumedetect",
                                        "-f", "null", "-"});
  const std::string key = "mean_volume: ";
  const auto at = run.err.rfind(key);
  if (at == std::string::npos) return -200;
  return std::stod(run.err.substr(at + key.size()));
}

TEST(VoiceoverOnDesktop, ANewUserMakesAVoiceoverPlaysItAndPutsItOnTheTimeline) {
  if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  testing::ScratchFolder scratch;
  PanelProgram program(scratch.path());
  // The recording's own sound before the voiceover, for the export's comparison: a
  // copy of the project exported while the person works.
  const fs::path untouched = scratch.path() / "untouched.brevn";
  fs::copy(program.project(), untouched, fs::copy_options::recursive);
  const fs::path before = scratch.path() / "before.mp4";
  int beforeStatus = -1;
  std::thread exporting([&] {
    beforeStatus = program
                       .command({"export", untouched.string(), "--out", before.string(), "--preset", "tiny720",
                                 "--loudness", "as-recorded"})
                       .status;
  });
  struct Join {
    std::thread& thread;
    ~Join() {
      if (thread.joinable()) thread.join();
    }
  } join{exporting};
  ASSERT_TRUE(program.open()) << program.errors();
  const Geometry& g = program.window();
  // The playhead at 3 s, clicked on the timeline's ruler.
  program.clickLane(3000, kRulerFromBottom);
  program.handled();

  // Flows, in the toolbar.
  const Geometry toolbar{g.x, g.y, g.width, 70};
  const auto flows = findOnScreen(toolbar, "flows", scratch.path(), false, 11);
  ASSERT_TRUE(flows) << saysOnScreen(toolbar, scratch.path());
  clickScreen(program, *flows);
  const auto sheetID = testing::waitForWindow("Generate", 10s);
  ASSERT_TRUE(sheetID) << "the generate sheet";
  Geometry sheet = testing::windowGeometry(*sheetID);
  std::optional<std::pair<int, int>> voiceover;
  ASSERT_TRUE(waitFor([&] { return (voiceover = findOnScreen(sheet, "voiceover", scratch.path())).has_value(); }, 10s))
      << saysOnScreen(sheet, scratch.path());
  clickScreen(program, *voiceover);
  ASSERT_TRUE(waitFor(
      [&] {
        sheet = testing::windowGeometry(*sheetID);
        return sheet.width >= 1000 && saysOnScreen(sheet, scratch.path()).find("paste") != std::string::npos;
      },
      10s))
      << "the Voiceover page";
  shoot("voiceover-desktop-empty", sheet);

  // Three lines in the script field.
  const auto paste = findOnScreen(sheet, "paste", scratch.path());
  ASSERT_TRUE(paste);
  clickScreen(program, *paste);
  const std::vector<std::string> lines{"Meet the new editor.", "Record once.", "Get every version you need."};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    program.type(lines[i]);
    if (i + 1 < lines.size()) program.key("Return");
  }
  // The system voice: the engine card of this computer, then its first voice.
  const Geometry top{sheet.x, sheet.y + 70, sheet.width, 140};
  const auto computer = findOnScreen(top, "computer", scratch.path(), false, 11);
  ASSERT_TRUE(computer) << saysOnScreen(top, scratch.path());
  clickScreen(program, *computer);
  ASSERT_TRUE(waitFor(
      [&] { return saysOnScreen(sheet, scratch.path()).find("every version you need") != std::string::npos; }, 10s))
      << saysOnScreen(sheet, scratch.path());
  const auto america = findOnScreen(sheet, "america", scratch.path(), false, 11);
  ASSERT_TRUE(america) << saysOnScreen(sheet, scratch.path());
  clickScreen(program, *america);
  shoot("voiceover-desktop-ready", sheet);

  // Make: the footer's button at its right end (light words on the accent, which
  // tesseract reads poorly).
  testing::hands::click({sheet.x + sheet.width - 99, sheet.y + sheet.height - 30});
  ASSERT_TRUE(waitFor([&] { return saysOnScreen(sheet, scratch.path()).find("manager") != std::string::npos; }, 20s))
      << "the made voiceover: " << saysOnScreen(sheet, scratch.path());
  program.atRest(sheet, 5s);
  shoot("voiceover-desktop-made", sheet);

  // Play it: the play button starts the result's player, left of its wave.
  const Geometry wave{sheet.x + 80, sheet.y + 132, 600, 34};
  const testing::ScreenPixels still = testing::grabPixels(wave);
  testing::hands::click({sheet.x + 42, sheet.y + 148});
  EXPECT_TRUE(waitFor([&] { return testing::grabPixels(wave) != still; }, 10s)) << "the wave shows it playing";
  shoot("voiceover-desktop-playing", sheet);

  // Add to timeline: the first button of the result's right column.
  clickScreen(program, {sheet.x + 872, sheet.y + 116});
  EXPECT_TRUE(waitFor([&] { return saysOnScreen(sheet, scratch.path()).find("playhead") != std::string::npos; }, 15s))
      << saysOnScreen(sheet, scratch.path());
  shoot("voiceover-desktop-added", sheet);

  // The saved edit holds the voiceover's sound at the playhead.
  std::string sound;
  ASSERT_TRUE(waitFor(
      [&] {
        const auto run = testing::runCommand(
            {"jq", "-c", "[.timeline.tracks[].items[] | select(tostring | test(\"voiceover\"))] | first // empty",
             (program.project() / "edit.json").string()});
        sound = run.out;
        return !sound.empty() && sound != "\n";
      },
      15s))
      << "no voiceover item in edit.json";
  std::cout << "[ sound item ] " << sound;
  const Json item = parseJson(sound);
  const std::string text = item.dump();
  EXPECT_NE(text.find("voiceover"), std::string::npos);
  // Where it starts: the first time the item holds, on the edit's time.
  std::optional<double> start;
  std::vector<const Json*> open{&item};
  while (!open.empty() && !start) {
    const Json* j = open.back();
    open.pop_back();
    if (!j->is_object()) continue;
    for (const char* key : {"outputMs", "startMs", "ms"})
      if (j->contains(key) && (*j)[key].is_number()) start = (*j)[key].get<double>();
    for (const auto& [k, v] : j->items()) open.push_back(&v);
  }
  ASSERT_TRUE(start) << text;
  EXPECT_NEAR(*start, 3000, 60) << "at the playhead (a pixel of the ruler is 20 ms)";

  // An export carries it: the seconds after the playhead are louder with the voice over them.
  program.stop();
  exporting.join();
  ASSERT_EQ(beforeStatus, 0);
  const fs::path after = scratch.path() / "after.mp4";
  const auto exported = program.command({"export", program.project().string(), "--out", after.string(), "--preset",
                                         "tiny720", "--loudness", "as-recorded"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const auto streams = testing::ffprobe(after, {"-show_streams"})["streams"];
  bool audio = false;
  for (const auto& s : streams) audio = audio || s.value("codec_type", "") == "audio";
  EXPECT_TRUE(audio);
  const double without = meanVolume(before, 3.3, 2.5), with = meanVolume(after, 3.3, 2.5);
  std::cout << "[ mean volume ] before " << without << " dB, after " << with << " dB\n";
  EXPECT_GT(with, without + 1.0) << "the voiceover is heard in the export";
}

}  // namespace
}  // namespace brevanto
