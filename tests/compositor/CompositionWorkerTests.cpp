// The outside renderer through a stand-in npx: when it is wanted, the switch and
// Node.js checks, the command line and the scratch copy it is handed, what is taken
// back (PNG files in name order, at most the composition's frames) and what a
// failure says. Nothing stays in the temporary folder.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "compositor/CompositionWorker.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "support/Processes.h"
#include "support/ScratchTest.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

// Runs CompositionWorker against shell scripts in the place of npx, so that what the worker hands
// a tool can be read from files the script leaves behind. SetUp() lays out a project with one
// asset folder, an empty "tmp" for the worker's scratch copy and an empty "into" for the frames.
// options() points the worker at these and at the script a test has written. The tests then call
// render() and check the names it returns or the WorkerError it throws, and that "tmp" is empty
// again.
class CompositionWorkerTest : public testing::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    project = dir / "p.brevn";
    fs::create_directories(project / "assets" / "card");
    page = project / "assets" / "card" / "card.html";
    writeFileAtomically(page, "<div data-composition-id=\"card\"><video src=\"a.mp4\"></video></div>");
    // The page is called card.html, so its folder can already hold another index.html. In the
    // scratch copy the page has to take that name, while the project keeps both.
    writeFileAtomically(project / "assets" / "card" / "index.html", "an older page");
    writeFileAtomically(project / "assets" / "card" / "logo.png", "png");
    // A link that leads out of the project, to check that it isn't carried into the scratch copy.
    fs::create_symlink("/etc", project / "assets" / "card" / "elsewhere");
    fs::create_directories(dir / "tmp");
    fs::create_directories(dir / "into");
  }
  CompositionWorker::Options options(const fs::path& npx, bool on = true) const {
    CompositionWorker::Options o;
    o.switchedOn = on;
    // Nothing exists at the first path, so the worker has to go on to the second candidate.
    o.npxCandidates = std::vector<fs::path>{dir / "no-npx", npx};
    o.temporary = dir / "tmp";
    o.limit = std::chrono::seconds(10);
    return o;
  }
  bool scratchIsEmpty() const { return fs::is_empty(dir / "tmp"); }
  fs::path project, page;
};

TEST_F(CompositionWorkerTest, APageNeedsTheWorkerForMediaOrWhenItAsks) {
  EXPECT_TRUE(CompositionWorker::isNeeded("<div data-composition-id=\"a\"><audio></audio></div>"));
  EXPECT_TRUE(CompositionWorker::isNeeded("<p data-brevanto-render=\"hyperframes\"></p>")) << "even without a root";
  // The same marker in single quotes doesn't count: it is recognised in double quotes only.
  EXPECT_FALSE(CompositionWorker::isNeeded("<p data-brevanto-render='hyperframes'></p>"));
  EXPECT_FALSE(CompositionWorker::isNeeded("<div data-composition-id=\"a\" data-duration=\"2\"></div>"));
}

TEST_F(CompositionWorkerTest, TheToolIsRunAsPinnedAndItsFramesComeBackInNameOrder) {
  // The script notes its arguments, PATH and the project folder, which is its fourth argument,
  // then looks for the value after -o to learn where frames go. It writes 70 frames from the last
  // to the first, so the order of creation is the reverse of the order by name, and ten more than
  // two seconds at 30 a second can hold. Frames 60 to 69 have to be dropped.
  const fs::path npx = testing::writeShellScript(dir / "npx", fmt::format(R"sh(
for a in "$@"; do printf '%s\n' "$a"; done > "{0}/args.txt"
printf '%s' "$PATH" > "{0}/path.txt"
cat "$4/index.html" > "{0}/page.txt"
ls -A "$4" > "{0}/project.txt"
while [ $# -gt 1 ]; do [ "$1" = -o ] && out=$2; shift; done
i=69; while [ $i -ge 0 ]; do printf "frame $i" > "$out/frame-$(printf %03d $i).png"; i=$((i-1)); done
printf x > "$out/notes.txt"; printf x > "$out/upper.PNG"
)sh",
                                                                          dir.string()));
  const auto names = CompositionWorker::render(page, project, 2000, Json::object(), dir / "into", options(npx));
  ASSERT_EQ(names.size(), 60U) << "2 s at 30 frames a second";
  EXPECT_EQ(names.front(), "f00000.png");
  EXPECT_EQ(names.back(), "f00059.png");
  EXPECT_EQ(readFile(dir / "into" / "f00000.png"), "frame 0");
  EXPECT_EQ(readFile(dir / "into" / "f00059.png"), "frame 59");
  EXPECT_FALSE(fs::exists(dir / "into" / "f00060.png"));

  std::vector<std::string> args;
  const std::string text = readFile(dir / "args.txt");
  // The script ends each argument with a newline, so the loop also catches the last one.
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    args.push_back(text.substr(at, end - at));
  ASSERT_EQ(args.size(), 15U) << text;
  // The scratch folder's full name isn't known beforehand, so it is taken from the project
  // argument and then used to build the expected command line.
  const fs::path work = fs::path(args[3]).parent_path();
  EXPECT_TRUE(work.filename().string().starts_with("brevanto-worker-")) << work;
  EXPECT_EQ(work.parent_path(), dir / "tmp");
  EXPECT_EQ(args, (std::vector<std::string>{"--yes", std::string(CompositionWorker::kPackage), "render",
                                            (work / "project").string(), "--format", "png-sequence", "--fps", "30",
                                            "--quality", "high", "--quiet", "--variables", "{}", "-o",
                                            (work / "frames").string()}));
  // The expected PATH is written out in full: it doesn't depend on the one the tests were started
  // with.
  EXPECT_EQ(readFile(dir / "path.txt"), "/usr/local/bin:/usr/bin:/bin");
  EXPECT_EQ(readFile(dir / "page.txt"), readFile(page)) << "the page is the copy's index.html";
  EXPECT_EQ(readFile(dir / "project.txt"), "card.html\nindex.html\nlogo.png\n") << "the link is left out";
  EXPECT_TRUE(scratchIsEmpty());
}

TEST_F(CompositionWorkerTest, EachRefusalSaysWhatToDoAndLeavesNothing) {
  // A hundred pieces of 15 characters make 1500, far more than the 400 a message quotes. The
  // quoted end starts inside a piece, with " text 0073", followed by the pieces 0074 to 0099.
  const fs::path npx = testing::writeShellScript(
      dir / "npx", "i=0; while [ $i -lt 100 ]; do printf 'error text %04d' $i >&2; i=$((i+1)); done; exit 1");
  const fs::path quiet = testing::writeShellScript(dir / "quiet-npx", "exit 0");
  // The two octal bytes are one letter, é, in UTF-8. Of 500 letters the last 400 are expected,
  // which are 800 bytes, so the limit counts characters; 400 bytes would leave just 200 letters.
  const fs::path accented = testing::writeShellScript(
      dir / "accented-npx", "i=0; while [ $i -lt 500 ]; do printf '\\303\\251' >&2; i=$((i+1)); done; exit 1");
  // The worker copies the folder the page lies in, and for this page that would be the whole
  // project.
  writeFileAtomically(project / "top.html", "<video></video>");
  struct Case {
    const char* name;
    fs::path page;
    CompositionWorker::Options options;
    CompositionWorker::WorkerError::Kind kind;
    std::string says;
  };
  auto noNode = options(npx);
  // No script is written to either path, so the search runs through all candidates without finding
  // a tool.
  noNode.npxCandidates = std::vector<fs::path>{dir / "no-npx", dir / "args.txt"};
  const std::string tail = [] {
    std::string all;
    for (int i = 0; i < 100; ++i) all += fmt::format("error text {:04}", i);
    return all.substr(all.size() - 400);
  }();
  const std::vector<Case> cases = {
      {"switched off", page, options(npx, false), CompositionWorker::WorkerError::Kind::off,
       "This graphic needs the HyperFrames worker, which is off (Settings \u203a Agents)."},
      {"no Node.js", page, noNode, CompositionWorker::WorkerError::Kind::noNode,
       "The HyperFrames worker needs Node.js"},
      {"the tool fails", page, options(npx), CompositionWorker::WorkerError::Kind::failed,
       "HyperFrames couldn't render it: " + tail},
      {"the tool fails in other letters", page, options(accented), CompositionWorker::WorkerError::Kind::failed,
       "HyperFrames couldn't render it: " +
           [] {
             std::string last;
             for (int i = 0; i < 400; ++i) last += "\u00e9";
             return last;
           }()},
      {"the project's top", project / "top.html", options(npx), CompositionWorker::WorkerError::Kind::refused,
       "lies at the top of the project"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Returning normally is a failure too, and just WorkerError is caught, so an exception of
    // another type also fails the test.
    try {
      CompositionWorker::render(c.page, project, 1000, Json::object(), dir / "into", c.options);
      ADD_FAILURE() << "rendered";
    } catch (const CompositionWorker::WorkerError& e) {
      EXPECT_EQ(e.kind, c.kind);
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
    EXPECT_TRUE(scratchIsEmpty());
  }
  // A tool that writes nothing: no frames, and no failure.
  EXPECT_TRUE(CompositionWorker::render(page, project, 0, Json::object(), dir / "into", options(quiet)).empty());
  EXPECT_TRUE(scratchIsEmpty());
  // All cases share this target folder, so a frame left by one of the refusals would still show
  // here.
  EXPECT_TRUE(fs::is_empty(dir / "into"));
}

}  // namespace
}  // namespace brevanto
