// HTML items' frames when the page renderer cannot give them: each way it fails is
// one error naming why, within its limit, and leaves nothing behind in the cache.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include <sys/stat.h>

#include "compositor/CompositionPages.h"
#include "foundation/Error.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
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
  // The page outside exists and is valid, so its case can fail only on where it lies.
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
  // The crash script signals its own shell, which dies of signal 11. The hanging one uses exec, so
  // sleep takes over the shell's process and ending that process ends the sleep too. The failing
  // script writes two lines to its error output, and the later one must reach the message. An exit
  // status of 0 with no frames written is still an error.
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
    // These limits are far below the script's 30 seconds of sleep, and 100 ms at 10 frames a
    // second asks for a single frame, so the hanging case ends quickly.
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
    // Three seconds leaves room for a slow machine and still fails if the renderer's 30 second
    // sleep were waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // The cases share one cache folder, so anything a failure left there would also show in the
    // cases after it. The folder may be absent, as a case can be refused before it is made.
    EXPECT_TRUE(!fs::exists(dir / "cache") || fs::is_empty(dir / "cache"));
  }
}

// A renderer that leaves `files` (frame-%05d.png names) and runs `extra` first.
fs::path fakeRenderer(const fs::path& file, const std::vector<std::string>& files, const std::string& extra = {}) {
  // The loop shifts through the arguments one at a time, so --out is found wherever it stands.
  // `extra` runs after that and before the frames are written, so it can delay them or use $out.
  // Each file holds its own name, which makes frames with different names different in content.
  std::string body = "while [ $# -gt 0 ]; do [ \"$1\" = --out ] && out=$2; shift; done\n" + extra + "\n";
  for (const auto& name : files) body += "printf '" + name + "' > \"$out/" + name + "\"\n";
  return testing::writeShellScript(file, body);
}

TEST_F(CompositionPages, FramesTheRendererRepeatsAreListedAsTheirFirstFile) {
  const fs::path project = dir / "p.brevn";
  fs::create_directories(project);
  writeFileAtomically(project / "page.html", "<div data-composition-id=\"x\"></div>");
  // Frames 1 and 2 repeat frame 0, frame 4 repeats frame 3: linked, as the renderer leaves them.
  const fs::path program = dir / "renderer.sh";
  // Only frames 0 and 3 are written; the others are hard links, so a repeat is the same file on
  // disk and not merely equal bytes. The item's 500 ms at 10 frames a second needs five frames,
  // numbered 0 to 4.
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
  // The counter is read before and compared as a difference, so pages rendered earlier in the same
  // process don't matter.
  const std::size_t before = pagesRendered();
  const FrameSequence frames = renderCompositionItem(item, project, {}, 64, 36, rendering);
  std::vector<std::string> names;
  for (const auto& f : frames.files) names.push_back(f.filename().string());
  // The list still has one entry a frame, so position gives time: entries 0 to 2 share a file, and
  // entries 3 and 4 share another. The cache also shortens frame-00003.png to f00003.png.
  EXPECT_EQ(names, (std::vector<std::string>{"f00000.png", "f00000.png", "f00000.png", "f00003.png", "f00003.png"}));
  EXPECT_EQ(readFile(frames.files[3]), "b");
  const fs::path folder = frames.files[0].parent_path();
  EXPECT_EQ(folder.filename().string().size(), 32U) << "the key: 32 hexadecimal digits";
  std::vector<std::string> kept;
  for (const auto& entry : fs::directory_iterator(folder)) kept.push_back(entry.path().filename().string());
  // A directory is listed in no set order, so the names are sorted before they are compared.
  std::ranges::sort(kept);
  EXPECT_EQ(kept, (std::vector<std::string>{"f00000.png", "f00003.png", "index.json"})) << "one file a picture";
  EXPECT_EQ(renderCompositionItem(item, project, {}, 64, 36, rendering), frames) << "read back alike";
  EXPECT_EQ(pagesRendered(), before + 1) << "the second build read the cache";
}

// A cache folder whose index names a file that is not a frame of its own folder
// is rendered again, and what the renderer leaves is taken only whole.
TEST_F(CompositionPages, AnIndexCountsOnlyWhenItNamesFrameFilesThatAreThere) {
  const fs::path project = dir / "p.brevn";
  fs::create_directories(project);
  writeFileAtomically(project / "page.html", "<div data-composition-id=\"x\"></div>");
  // With the key's folder directly inside the cache, ../../secret.png leads from that folder to
  // this file. It exists, so a check for existence alone would accept it.
  writeFileAtomically(dir / "secret.png", "secret");
  TrackItem item;
  item.id = "page", item.kind = TrackItem::Kind::composition, item.file = "page.html", item.durationMs = 200;
  PageRendering rendering;
  rendering.cache = dir / "cache";
  rendering.fps = 10;
  rendering.program = fakeRenderer(dir / "renderer.sh", {"frame-00000.png", "frame-00001.png"});
  const FrameSequence first = renderCompositionItem(item, project, {}, 64, 36, rendering);
  const fs::path folder = first.files.at(0).parent_path();
  struct Case {
    const char* name;
    std::string index;
  };
  // The item needs two frames, 200 ms at 10 a second, and the first three lists have two entries,
  // so their length cannot give them away. The object holds a good list one level down and is
  // refused for its shape.
  const std::vector<Case> cases = {
      {"a name outside the folder", R"(["../../secret.png","f00000.png"])"},
      {"another name", R"(["frame.png","f00000.png"])"},
      {"a frame that is not there", R"(["f00000.png","f00009.png"])"},
      {"not a list", R"({"files":["f00000.png","f00000.png"]})"},
      {"empty", "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The index is replaced inside the folder of a finished render, so the item and its key stay
    // the same and only the index decides whether the cache is used.
    writeFileAtomically(folder / "index.json", c.index);
    const std::size_t before = pagesRendered();
    const FrameSequence again = renderCompositionItem(item, project, {}, 64, 36, rendering);
    EXPECT_EQ(pagesRendered(), before + 1) << "rendered again";
    // The new render lands on the same paths as the first one, so a damaged index costs a render
    // but does not change the result.
    EXPECT_EQ(again, first);
  }
  // A renderer that leaves a frame out leaves no folder.
  fs::remove_all(dir / "cache");
  // One frame is written where two are needed, so the render must fail rather than keep a short
  // sequence.
  rendering.program = fakeRenderer(dir / "renderer.sh", {"frame-00000.png"});
  EXPECT_THROW(renderCompositionItem(item, project, {}, 64, 36, rendering), Error);
  EXPECT_TRUE(!fs::exists(dir / "cache") || fs::is_empty(dir / "cache"));
}

TEST_F(CompositionPages, SizesDurationsAndKeysFollowTheItem) {
  const fs::path project = dir / "p.brevn";
  fs::create_directories(project / "g");
  writeFileAtomically(project / "g" / "page.html", "<img src=\"logo.png\"><div data-composition-id=\"x\"></div>");
  writeFileAtomically(project / "g" / "logo.png", "one");
  // The renderer says what it was asked for, as the name of its one frame file.
  const fs::path program = testing::writeShellScript(
      dir / "echo.sh",
      "while [ $# -gt 0 ]; do case $1 in --out) out=$2;; --size) size=$2;; --duration) d=$2;; --root) root=$2;; "
      "--fps) fps=$2;; esac; shift; done\nprintf '%s %s %s' \"$size\" \"$d\" \"$root\" > \"$out/frame-00000.png\"\n"
      "n=$(awk -v d=\"$d\" -v f=\"$fps\" 'BEGIN { n = d * f; c = int(n); if (c < n) c++; if (c < 1) c = 1; print c "
      "}')\n"
      "i=1; while [ $i -lt $n ]; do ln \"$out/frame-00000.png\" \"$out/$(printf frame-%05d.png $i)\"; i=$((i+1)); "
      "done\n");
  PageRendering rendering;
  rendering.program = program;
  rendering.cache = dir / "cache";
  rendering.fps = 10;
  const auto asked = [&](const TrackItem& item, double width, double height) {
    return readFile(renderCompositionItem(item, project, {}, width, height, rendering).files.at(0));
  };
  TrackItem item;
  item.id = "page", item.kind = TrackItem::Kind::composition, item.file = "g/page.html", item.durationMs = 0;
  // The width is 0.9995 of 1920, or 1919.04, which plain rounding down to even would make 1918. A
  // box this close to the full frame is taken as the full frame. The length of 0 still gives one
  // picture.
  item.box = Box{0.5, 0.5, 0.9995, 1.0004};
  // The renderer receives its root with links resolved, so the expected path is resolved too; the
  // scratch folder may itself lie behind a link.
  const std::string root = fs::weakly_canonical(project / "g").string();
  EXPECT_EQ(asked(item, 1920, 1080), "1920x1080 0 " + root) << "the whole frame; the page's folder only";
  // Half of 1279 is 639.5, which ends as 638, and half of 720 is 360, already even.
  item.box = Box{0.25, 0.5, 0.5, 0.5};
  item.durationMs = 1000;
  EXPECT_EQ(asked(item, 1279, 720), "638x360 1 " + root) << "639 rounded down to even";
  // The map sends the item's 1000 ms to 2500 ms of the composition, so 2.5 seconds are asked for
  // although the item still lasts one.
  item.warp = Timemap{{{0, 0}, {1000, 2500}}};
  EXPECT_EQ(asked(item, 1279, 720), "638x360 2.5 " + root) << "the composition's own length";

  const std::size_t before = pagesRendered();
  EXPECT_EQ(asked(item, 1279, 720), "638x360 2.5 " + root);
  EXPECT_EQ(pagesRendered(), before) << "read back";
  // The variable stays on the item from here on, so the next render differs from this one only in
  // the picture on disk.
  item.variables = std::map<std::string, StoredJson>{{"title", StoredJson(Json("Hi"))}};
  asked(item, 1279, 720);
  EXPECT_EQ(pagesRendered(), before + 1) << "a variable changes the key";
  // The pause sets the rewrite's modification time apart from the renders above. The new text also
  // differs in length, 13 bytes against 3, while the page and the item stay as they were.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  writeFileAtomically(project / "g" / "logo.png", "a new picture");
  asked(item, 1279, 720);
  EXPECT_EQ(pagesRendered(), before + 2) << "a replaced picture the page names changes the key";

  struct Refused {
    const char* name;
    Box box;
    double durationMs;
    std::string says;
  };
  // Each case breaks one thing: the size cases have a valid length and the length cases a full
  // frame. 1000 times 1920 is far over 8192, 0.0001 times 1920 is under a fifth of a pixel, and
  // 3,600,001 ms is one past the hour. Comparisons with NaN are false, so a plain "greater than"
  // test would let it through.
  for (const auto& r :
       std::vector<Refused>{{"wider than 8192", Box{0.5, 0.5, 1000, 1}, 1000, "8192 pixels"},
                            {"a NaN width", Box{0.5, 0.5, std::nan(""), 1}, 1000, "8192 pixels"},
                            {"longer than an hour", Box{0.5, 0.5, 1, 1}, 3'600'001, "longer than an hour"},
                            {"a NaN length", Box{0.5, 0.5, 1, 1}, std::nan(""), "not a number"},
                            {"too small", Box{0.5, 0.5, 0.0001, 1}, 1000, "too small"}}) {
    SCOPED_TRACE(r.name);
    TrackItem bad = item;
    // With the map still set, the length would come from it, so it is removed to let the case's
    // own duration decide.
    bad.warp.reset();
    bad.box = r.box;
    bad.durationMs = r.durationMs;
    try {
      renderCompositionItem(bad, project, {}, 1920, 1080, rendering);
      ADD_FAILURE() << "rendered";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(r.says), std::string::npos) << e.what();
    }
  }
}

TEST_F(CompositionPages, TwoRendersOfOneItemAtOnceShareOne) {
  const fs::path project = dir / "p.brevn";
  fs::create_directories(project);
  writeFileAtomically(project / "page.html", "<div data-composition-id=\"x\"></div>");
  // Every run of the script appends one x, so the file's length counts the runs from outside the
  // process.
  const fs::path runs = dir / "runs.txt";
  PageRendering rendering;
  // The sleep keeps the first run busy for 0.3 seconds, so the other call normally arrives while
  // it is still under way.
  rendering.program = fakeRenderer(dir / "slow.sh", {"frame-00000.png", "frame-00001.png"},
                                   "printf x >> \"" + runs.string() + "\"; sleep 0.3");
  rendering.cache = dir / "cache";
  rendering.fps = 10;
  TrackItem item;
  item.id = "page", item.kind = TrackItem::Kind::composition, item.file = "page.html", item.durationMs = 200;
  // The async policy forces a second thread; the default one may put the call off until get(), and
  // the two would then run one after the other. The lambda refers to this test's locals, which
  // outlive it because get() waits below.
  auto other =
      std::async(std::launch::async, [&] { return renderCompositionItem(item, project, {}, 64, 36, rendering); });
  const FrameSequence mine = renderCompositionItem(item, project, {}, 64, 36, rendering);
  EXPECT_EQ(other.get(), mine);
  EXPECT_EQ(readFile(runs), "x") << "the renderer ran once";
}

TEST_F(CompositionPages, APageWithVideoGoesToTheWorkerWhenItIsOnAndSaysWhyWhenOff) {
  const fs::path project = dir / "p.brevn";
  fs::create_directories(project / "assets" / "clip");
  writeFileAtomically(project / "assets" / "clip" / "index.html",
                      "<div data-composition-id=\"x\" data-duration=\"1\"><video src=\"a.mp4\"></video></div>");
  // The script takes the folder after -o and writes 1.png, 2.png and 3.png, numbered from 1
  // without padding, each holding its own number so that order can be checked.
  const fs::path npx = testing::writeShellScript(dir / "npx",
                                                 "while [ $# -gt 1 ]; do [ \"$1\" = -o ] && out=$2; shift; done\n"
                                                 "for i in 1 2 3; do printf \"frame $i\" > \"$out/$i.png\"; done");
  TrackItem item;
  item.id = "clip", item.kind = TrackItem::Kind::composition, item.file = "assets/clip/index.html";
  item.durationMs = 100;
  PageRendering rendering;
  // Nothing exists at this path, so sending the page to the usual renderer would fail with another
  // error than the one expected below.
  rendering.program = dir / "never-run";
  rendering.cache = dir / "cache";
  rendering.worker.npxCandidates = std::vector<fs::path>{npx};
  rendering.worker.temporary = dir;
  rendering.worker.switchedOn = false;
  try {
    renderCompositionItem(item, project, {}, 64, 36, rendering);
    ADD_FAILURE() << "rendered";
  } catch (const Error& e) {
    // The whole text is compared, not a part of it, because it tells the user where the switch is.
    EXPECT_EQ(std::string(e.what()),
              "This graphic needs the HyperFrames worker, which is off (Settings \u203a Agents).");
  }
  // The same item and cache are used again, so this also shows that the refusal left nothing that
  // stops a later render.
  rendering.worker.switchedOn = true;
  const FrameSequence frames = renderCompositionItem(item, project, {}, 64, 36, rendering);
  ASSERT_EQ(frames.files.size(), 3U) << "100 ms at 30 a second";
  // The third entry must be the worker's 3.png, so its numbering from 1 is matched to a list that
  // starts at 0.
  EXPECT_EQ(readFile(frames.files[2]), "frame 3");
  EXPECT_EQ(renderCompositionItem(item, project, {}, 64, 36, rendering), frames) << "read back";
}

TEST_F(CompositionPages, AStillIsOnePictureOfThePageOrAReason) {
  writeFileAtomically(dir / "page.html", "<div data-composition-id=\"x\"></div>");
  // The renderer is asked for one scaled picture at the share of the page's length.
  const fs::path program = dir / "still.sh";
  // The arguments are saved first, because the loop shifts them away. Here --out names the picture
  // file itself, not a folder of frames as in the other tests.
  writeFileAtomically(program,
                      "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/args.txt\"\n"
                      "while [ $# -gt 0 ]; do [ \"$1\" = --out ] && out=$2; shift; done\nprintf png > \"$out\"\n");
  ::chmod(program.c_str(), 0755);
  PageRendering rendering;
  rendering.program = program;
  // The "out" folder does not exist yet, so the call has to make it. The 4 is the page's length in
  // seconds, and a share of 0.6 puts the picture at 2.4 seconds.
  renderPageStill(dir / "page.html", {{"brand-accent", "#FF5A36"}}, 4, 1920, 1080, 480, 270, dir / "out" / "a.png",
                  rendering);
  EXPECT_EQ(readFile(dir / "out" / "a.png"), "png");
  const std::string args = readFile(dir / "args.txt");
  // Each option is looked for together with its value but apart from the others, so their order
  // may change freely.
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
  // The one entry is the a.png of the first still, so the failed one left neither a picture nor a
  // work file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace brevanto
