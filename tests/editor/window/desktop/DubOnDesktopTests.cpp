// A take dubbed into Hindi with the dub tools against a stand-in for Sarvam, then
// `brevanto PROJECT.brevn` on a desktop session of its own: the Hindi dub is picked
// in the Versions menu with the pointer, as a person would, restored, and played,
// the player reading the dub's own mix. Screenshots go to <build>/screenshots.
#include <fstream>
#include <sstream>

#include "EditorPanels.h"

namespace brevanto {
namespace {

// A file's text; empty when it cannot be read.
std::string readFileOr(const fs::path& file, std::string fallback) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fallback;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether the program (or a process it started) holds the file open.
bool holdsOpen(int pid, const fs::path& file) {
  std::vector<int> pids{pid};
  for (std::size_t i = 0; i < pids.size(); ++i) {
    std::error_code ec;
    for (fs::directory_iterator t("/proc/" + std::to_string(pids[i]) + "/task", ec), end; !ec && t != end;
         t.increment(ec)) {
      std::istringstream children(readFileOr(t->path() / "children", ""));
      for (int child; children >> child;) pids.push_back(child);
    }
    for (fs::directory_iterator fd("/proc/" + std::to_string(pids[i]) + "/fd", ec), end; !ec && fd != end;
         fd.increment(ec)) {
      std::error_code link;
      if (fs::read_symlink(fd->path(), link) == file) return true;
    }
  }
  return false;
}

class DubOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    ASSERT_TRUE(test.keyring.ready());
    const auto sarvam = voices.with([](testing::VoiceStandIn& v) { return v.sarvamURL(); });
    fs::create_directories(test.home / ".config/Brevanto");
    writeFileAtomically(test.home / ".config/Brevanto/Brevanto.conf",
                        "[General]\nvoice.sarvam.baseURL=" + sarvam + "\n");
  }

  KeyringScratch test;
  const testing::ScratchFolder& scratch = test.scratch;
  StandInThread voices;
  PanelProgram program{scratch.path(), {test.keyring.variable()}};
};

TEST_F(DubOnDesktop, TheHindiDubIsPickedInTheVersionsMenuAndPlaysWithItsOwnSound) {
  ASSERT_EQ(program.command({"voice", "key", "sarvam"}, "stand-in-key").status, 0);
  const std::string project = program.project().string();
  for (const auto& [tool, arguments] : std::vector<std::pair<std::string, Json>>{
           {"dub_plan", {{"language", "hi"}, {"voice", "indian"}, {"translator", "sarvam"}, {"background", "off"}}},
           {"dub_translate", {{"language", "hi"}}},
           {"dub_generate", {{"language", "hi"}, {"open", false}}}}) {
    Json call = arguments;
    call["project"] = project;
    const auto run = program.command({"tool", tool, call.dump()});
    ASSERT_EQ(run.status, 0) << tool << ": " << run.err;
  }
  const fs::path mix = fs::weakly_canonical(program.project() / "dub" / "hi" / "mix.caf");
  ASSERT_TRUE(fs::exists(mix));
  EXPECT_FALSE(parseJson(readFile(program.project() / "edit.json")).contains("dub")) << "the edit stays undubbed";

  ASSERT_TRUE(program.open()) << program.errors();
  const Geometry& g = program.window();
  const Geometry toolbar{g.x, g.y, g.width, kPanelTop}, menus{g.x, g.y, 760, 420};
  program.key("Escape");
  const auto versions = findOnScreen(toolbar, "versions", scratch.path(), false, 11);
  ASSERT_TRUE(versions) << saysOnScreen(toolbar, scratch.path());
  clickScreen(program, *versions);
  std::optional<std::pair<int, int>> hindi;
  waitFor([&] { return (hindi = findOnScreen(menus, "hindi", scratch.path(), false, 11)).has_value(); }, 10s);
  shoot("desktop-dub-versions-menu", menus);
  ASSERT_TRUE(hindi) << saysOnScreen(menus, scratch.path());
  testing::hands::moveTo(*hindi);
  std::optional<std::pair<int, int>> restore;
  waitFor([&] { return (restore = findOnScreen(menus, "restore", scratch.path(), false, 11)).has_value(); }, 10s);
  shoot("desktop-dub-version-submenu", menus);
  ASSERT_TRUE(restore) << saysOnScreen(menus, scratch.path());
  clickScreen(program, *restore);

  // The edit now carries the dub, and playing reads the dub's mix for its sound.
  std::string edit;
  EXPECT_TRUE(waitFor(
      [&] {
        edit = readFileOr(program.project() / "edit.json", "");
        return edit.find("dub/hi/mix.caf") != std::string::npos;
      },
      30s))
      << edit;
  program.key("space");
  EXPECT_TRUE(waitFor([&] { return holdsOpen(program.pid(), mix); }, 20s)) << "the player reads the dub's mix";
  program.atRest();
  shoot("desktop-dub-playing", g);
  program.key("space");
}

}  // namespace
}  // namespace brevanto
