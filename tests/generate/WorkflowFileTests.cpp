// Workflows found inside files: JSON text and shared packages, PNG text chunks, WebP
// metadata and videos, made by tests/support/make-workflow-files.py; and the bounds
// every reader keeps.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/Files.h"
#include "generate/ImportError.h"
#include "generate/WorkflowFile.h"
#include "generate/WorkflowImporter.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace WF = WorkflowFile;
using Format = WorkflowConverter::Format;

// Turns a throw into a value, so one EXPECT_EQ checks both that f threw and which ImportError it
// was: an f that returns normally gives nullopt, which equals no error. An exception of another
// type isn't caught here and fails the test by itself.
std::optional<ImportError> failure(const std::function<void()>& f) {
  try {
    f();
  } catch (const ImportError& e) {
    return e;
  }
  return std::nullopt;
}

TEST(WorkflowFiles, PicturesAndVideosMadeByTheScript) {
  testing::ScratchFolder dir;
  // The pictures and videos are written into the scratch folder at run time, so python3 must be on
  // the machine. The status is asserted because the rows below have nothing to read if the script
  // failed.
  const auto run = testing::runCommand(
      {"python3", std::string(BV_SOURCE_DIR) + "/tests/support/make-workflow-files.py", dir.path().string()});
  ASSERT_EQ(run.status, 0) << run.err;
  struct Case {
    const char* file;
    Format format;
    // True where the file holds an API prompt beside its UI workflow. The rows of Format::api have
    // false: there the prompt is itself what f.json holds, so there's no second one to report.
    bool withPrompt;
    const char* container;
  };
  for (const Case& c : std::vector<Case>{{"text.png", Format::ui, true, "png"},
                                         {"ztxt.png", Format::ui, false, "png"},
                                         {"itxt.png", Format::ui, false, "png"},
                                         {"itxt-plain.png", Format::ui, false, "png"},
                                         {"api-only.png", Format::api, false, "png"},
                                         {"past-end.png", Format::api, false, "png"},
                                         {"workflow.webp", Format::ui, true, "webp"},
                                         {"workflow.mp4", Format::ui, true, "video"},
                                         {"workflow.webm", Format::ui, true, "video"}}) {
    const WF::Found f = WF::read(dir / c.file);
    EXPECT_EQ(f.format, c.format) << c.file;
    EXPECT_EQ(f.apiPrompt.has_value(), c.withPrompt) << c.file;
    EXPECT_EQ(f.container, c.container) << c.file;
    // Only the UI graph has an "extra" object with a title; an API prompt is keyed by node ids.
    if (c.format == Format::ui) {
      EXPECT_EQ(f.json["extra"]["title"], "Picture flow") << c.file;
    }
  }
  for (const char* file : {"after-iend.png", "none.png"})
    EXPECT_EQ(failure([&] { WF::read(dir / file); }), ImportError::noEmbeddedWorkflow()) << file;
  // Each kind becomes a flow the same way.
  const WorkflowImporter::Draft d = WorkflowImporter::draftFromFile(dir / "workflow.mp4");
  EXPECT_EQ(d.flow.flow.title, "Picture flow");
  EXPECT_EQ(d.flow.flow.inputs.at(0).key, "image");
}

TEST(WorkflowFiles, PngChunksAndInflating) {
  // Builds one chunk in PNG's layout: a length of four bytes, highest first, then the type, the
  // data and four bytes where the checksum stands. The length counts the data alone, so 12 bytes
  // of data give 0, 0, 0, 12.
  const auto chunk = [](std::string type, std::string data) {
    std::string out;
    const auto n = static_cast<std::uint32_t>(data.size());
    // A braced list of chars keeps the zero bytes of the length; appended as a C string they would
    // end it.
    out += {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    return out + type + data + "CRC!";  // never checked
  };
  const std::string signature = "\x89PNG\r\n\x1a\n";
  // The explicit length keeps the zero byte between keyword and text: 8 + 1 + 3 = 12. Of two
  // chunks with one keyword the later wins, and the third chunk, having no zero byte, has no
  // keyword and adds nothing.
  const std::string twice = signature + chunk("tEXt", std::string("workflow\0one", 12)) +
                            chunk("tEXt", std::string("workflow\0two", 12)) + chunk("tEXt", "no zero byte");
  EXPECT_EQ(WF::pngTextChunks(twice), (std::map<std::string, std::string>{{"workflow", "two"}}));
  // A compressed iTXt that doesn't inflate removes the earlier text; a zTXt doesn't.
  const std::string broken =
      signature + chunk("tEXt", std::string("workflow\0one", 12)) + chunk("zTXt", std::string("workflow\0\0xxxx", 15));
  EXPECT_EQ(WF::pngTextChunks(broken).at("workflow"), "one");
  // After the keyword's zero byte come the compression flag 1, the method 0, an empty language and
  // an empty translated keyword, each ended by a zero, then four bytes that aren't deflate data: 8
  // + 5 + 4 = 17.
  const std::string removed = broken + chunk("iTXt", std::string("workflow\0\1\0\0\0xxxx", 17));
  EXPECT_FALSE(WF::pngTextChunks(removed).contains("workflow"));
  // A length near 2^32 ends the walk instead of wrapping around.
  const std::string huge = signature + chunk("tEXt", std::string("a\0b", 3)) + "\xff\xff\xff\xf8tEXt" + "rest";
  EXPECT_EQ(WF::pngTextChunks(huge), (std::map<std::string, std::string>{{"a", "b"}}));

  EXPECT_FALSE(WF::inflate("ab"));
  EXPECT_FALSE(WF::inflate("xx-not-deflate"));
  // The search goes on one byte after each hit, not after the whole match, so overlapping hits
  // count. An empty needle gives no offsets, though std::string::find would match it everywhere.
  EXPECT_EQ(WF::offsets("aa", "aaa"), (std::vector<std::size_t>{0, 1}));
  EXPECT_TRUE(WF::offsets("", "aaa").empty());
}

TEST(WorkflowFiles, JsonTextPackagesAndBounds) {
  const std::string api = R"({"1": {"class_type": "SaveImage", "inputs": {}}})";
  EXPECT_EQ(WF::find("\xEF\xBB\xBF \n" + api).container, "json");
  EXPECT_EQ(failure([&] { WF::find(std::string(65, ' ') + api); }), ImportError::noEmbeddedWorkflow())
      << "scanned as a video";
  EXPECT_TRUE(failure([&] { WF::find("[1, 2]"); })) << "an array holds no workflow";
  // Text that begins with a brace is settled as JSON: cut short it is notJSON, and well-formed
  // without a workflow it is notWorkflow, with no fall back to the scan for embedded text.
  EXPECT_EQ(failure([&] { WF::find("{\"nodes\": ["); }), ImportError::notJSON());
  EXPECT_EQ(failure([&] { WF::find("{\"a\": 1}"); }), ImportError::notWorkflow());
  EXPECT_EQ(WF::find(R"({"bvflow": 1, "original": )" + api + "}").container, "bvflow");
  EXPECT_EQ(failure([&] { WF::find(R"({"bvflow": 1})"); }), ImportError::notWorkflow());
  // "RIFF" at the start is enough for the webp reader; the form type after it isn't compared, as
  // "WAVE" shows. Bytes of no known kind, as on the next line, are scanned as a video.
  EXPECT_EQ(WF::find("RIFF....WAVEprompt " + api).container, "webp");
  EXPECT_EQ(WF::find(std::string("\xFF\xD8 comment: ") + api).container, "video");

  testing::ScratchFolder dir;
  EXPECT_EQ(failure([&] { WF::read(dir / "missing.png"); }), ImportError::badURL("not a file on this computer"));
  // Opening a pipe that has no writer blocks, and /dev/zero has no end, so a reader that didn't
  // refuse both before reading would hang this test.
  ASSERT_EQ(mkfifo((dir / "pipe.json").c_str(), 0600), 0);
  EXPECT_EQ(failure([&] { WF::read(dir / "pipe.json"); }), ImportError::badURL("not a file on this computer"));
  EXPECT_EQ(failure([&] { WF::read("/dev/zero"); }), ImportError::badURL("not a file on this computer"));
  // Makes a file of the given size with text at one offset. ftruncate sets the size and the gap
  // reads as zeros, so nothing but the text is written. A failed open shows up in the two EXPECTs,
  // since both calls fail on fd -1.
  const auto sparse = [&](const char* name, std::uint64_t size, std::uint64_t at, const std::string& text) {
    const auto path = dir / name;
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    EXPECT_EQ(::pwrite(fd, text.data(), text.size(), static_cast<off_t>(at)), static_cast<ssize_t>(text.size()));
    ::close(fd);
    return path;
  };
  EXPECT_EQ(failure([&] { WF::read(sparse("big.json", WF::kLargestJson + 1, 0, api)); }), ImportError::tooLarge());
  EXPECT_EQ(failure([&] { WF::read(sparse("big.bin", WF::kLargestJson + 1, 0, api)); }), ImportError::tooLarge())
      << "read, then too large as JSON text";
  // In a video over 32 MiB only its first and last 16 MiB are searched.
  const std::string tag = "prompt" + api;
  // Of 40 MiB the searched parts are 0 to 16 and 24 to 40, and 20 lies in neither. The next check
  // puts the same text 200 bytes before the end, inside the last part.
  EXPECT_EQ(failure([&] { WF::read(sparse("middle.mp4", 40 << 20, 20 << 20, "\x01" + tag)); }),
            ImportError::noEmbeddedWorkflow());
  EXPECT_EQ(WF::read(sparse("end.mp4", 40 << 20, (40 << 20) - 200, "\x01" + tag)).format, Format::api);
}

}  // namespace
}  // namespace brevanto
