// HTML items' frames when the page renderer cannot give them: each way it fails is
// one error naming why, within its limit, and leaves nothing behind in the cache.
#include <gtest/gtest.h>

#include <chrono>

#include <sys/stat.h>

#include "compositor/CompositionPages.h"
#include "foundation/Error.h"
#include "foundation/Files.h"
#include "support/Processes.h"
#include "support/ScratchTest.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using CompositionPages = testing::ScratchTest;

TEST_F(CompositionPages, ARendererThatIsMissingCrashesHangsOrFailsGivesOneErrorWithinItsLimit) {
  const fs::path project = dir / "p.brevn";
  fs::create_directories(project);
  writeFileAtomically(project / "page.html", "<div data-composition-id=\"x\"></div>");
  writeFileAtomically(dir / "outside.html", "<div data-composition-id=\"x\"></div>");
  auto script = [&](const std::string& name, const std::string& body) {
    return testing::writeShellScript(dir / name, body);
  };
  struct Case {
    std::string name;
    fs::path program;
    std::string page;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"missing", dir / "no-such-renderer", "page.html", "not installed"},
      {"crashes", script("crash.sh", "kill -SEGV $$"), "page.html", "stopped on signal 11"},
      {"hangs", script("hang.sh", "exec sleep 30"), "page.html", "ran past its limit"},
      {"fails", script("fail.sh", "echo 'Chromium notes' >&2; echo 'The composition did not load.' >&2; exit 1"),
       "page.html", "The composition did not load."},
      {"leaves frames out", script("lazy.sh", "exit 0"), "page.html", "left frames out"},
      {"outside the project", script("never.sh", "exit 1"), "../outside.html", "not a file inside the project"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TrackItem item;
    item.id = "page", item.kind = TrackItem::Kind::composition, item.file = c.page, item.durationMs = 100;
    PageRendering rendering;
    rendering.program = c.program;
    rendering.cache = dir / "cache";
    rendering.loadLimit = std::chrono::milliseconds(300);
    rendering.frameLimit = std::chrono::milliseconds(100);
    rendering.fps = 10;
    const auto start = std::chrono::steady_clock::now();
    try {
      renderCompositionItem(item, project, {}, 64, 36, rendering);
      ADD_FAILURE() << "rendered";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_TRUE(!fs::exists(dir / "cache") || fs::is_empty(dir / "cache"));
  }
}

TEST_F(CompositionPages, FramesTheRendererRepeatsAreListedAsTheirFirstFile) {
  const fs::path project = dir / "p.brevn";
  fs::create_directories(project);
  writeFileAtomically(project / "page.html", "<div data-composition-id=\"x\"></div>");
  // Frames 1 and 2 repeat frame 0, frame 4 repeats frame 3: linked, as the renderer leaves them.
  const fs::path program = dir / "renderer.sh";
  writeFileAtomically(program,
                      "#!/bin/sh\nwhile [ $# -gt 0 ]; do [ \"$1\" = --out ] && out=$2; shift; done\n"
                      "printf a > \"$out/frame-00000.png\"; printf b > \"$out/frame-00003.png\"\n"
                      "for i in 1 2; do ln \"$out/frame-00000.png\" \"$out/frame-0000$i.png\"; done\n"
                      "ln \"$out/frame-00003.png\" \"$out/frame-00004.png\"\n");
  ::chmod(program.c_str(), 0755);
  TrackItem item;
  item.id = "page", item.kind = TrackItem::Kind::composition, item.file = "page.html", item.durationMs = 500;
  PageRendering rendering;
  rendering.program = program;
  rendering.cache = dir / "cache";
  rendering.fps = 10;
  const FrameSequence frames = renderCompositionItem(item, project, {}, 64, 36, rendering);
  std::vector<std::string> names;
  for (const auto& f : frames.files) names.push_back(f.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"frame-00000.png", "frame-00000.png", "frame-00000.png", "frame-00003.png",
                                             "frame-00003.png"}));
  EXPECT_EQ(renderCompositionItem(item, project, {}, 64, 36, rendering), frames) << "read back alike";
}

TEST_F(CompositionPages, AStillIsOnePictureOfThePageOrAReason) {
  writeFileAtomically(dir / "page.html", "<div data-composition-id=\"x\"></div>");
  // The renderer is asked for one scaled picture at the share of the page's length.
  const fs::path program = dir / "still.sh";
  writeFileAtomically(program,
                      "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/args.txt\"\n"
                      "while [ $# -gt 0 ]; do [ \"$1\" = --out ] && out=$2; shift; done\nprintf png > \"$out\"\n");
  ::chmod(program.c_str(), 0755);
  PageRendering rendering;
  rendering.program = program;
  renderPageStill(dir / "page.html", {{"brand-accent", "#FF5A36"}}, 4, 1920, 1080, 480, 270, dir / "out" / "a.png",
                  rendering);
  EXPECT_EQ(readFile(dir / "out" / "a.png"), "png");
  const std::string args = readFile(dir / "args.txt");
  for (const char* part :
       {"--size 1920x1080", "--duration 4", "--still-size 480x270", "--still-share 0.6", "--still-least 0.5"})
    EXPECT_NE(args.find(part), std::string::npos) << part << " in " << args;
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir / "out")) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"a.png"}) << "no work files stay behind";

  // A page that fails: the renderer's reason, and no picture.
  writeFileAtomically(program, "#!/bin/sh\necho 'The composition did not load.' >&2\nexit 1\n");
  try {
    renderPageStill(dir / "page.html", {}, 4, 1920, 1080, 480, 270, dir / "out" / "b.png", rendering);
    ADD_FAILURE() << "drawn";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("did not load"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(dir / "out" / "b.png"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace brevanto
