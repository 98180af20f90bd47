#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include "foundation/Files.h"
#include "support/ScratchTest.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

class FilesTest : public testing::ScratchTest {
 protected:
  std::size_t entries() const { return scratch.entries().size(); }
};

TEST_F(FilesTest, AtomicWriteReplacesWholeFileAndKeepsPermissions) {
  auto file = dir / "edit.json";
  writeFileAtomically(file, "first");
  ::chmod(file.c_str(), 0600);
  writeFileAtomically(file, "second, longer");
  EXPECT_EQ(readFile(file), "second, longer");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(entries(), 1u);  // no temporary file left behind
}

TEST_F(FilesTest, FailedReplaceLeavesNoTemporaryFileAndTargetIntact) {
  // A non-empty folder where the file should go: the final rename must fail.
  auto target = dir / "taken";
  fs::create_directories(target / "inside");
  EXPECT_THROW(writeFileAtomically(target, "data"), FileError);
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  EXPECT_EQ(entries(), 1u);
}

TEST_F(FilesTest, MissingFolderAndMissingFileAreReportedInOneSentence) {
  try {
    writeFileAtomically(dir / "nope" / "x.json", "data");
    FAIL();
  } catch (const FileError& e) {
    EXPECT_TRUE(e.notFound());
  }
  try {
    readFile(dir / "absent.json");
    FAIL();
  } catch (const FileError& e) {
    EXPECT_TRUE(e.notFound());
    std::string m = e.what();
    EXPECT_NE(m.find("absent.json"), std::string::npos);
    EXPECT_EQ(m.back(), '.');
  }
  EXPECT_THROW(readFile(dir), FileError);
}

TEST_F(FilesTest, EmptyAndBinaryContentRoundTrip) {
  auto file = dir / "b.bin";
  std::string bytes("a\0b\xff", 4);
  writeFileAtomically(file, bytes);
  EXPECT_EQ(readFile(file), bytes);
  writeFileAtomically(file, "");
  EXPECT_EQ(readFile(file), "");
}

}  // namespace
}  // namespace brevanto
