/*
 * Checks which paths an output file may be written to. The test builds a project folder, plain
 * files, links and a FIFO in a scratch folder, then runs a table of paths through
 * OutputFile::check, each with its overwrite flag and the refusal expected, if any. An allowed
 * path returns quietly, and a refused one throws an OutputFileError whose kind, reason and message
 * are compared.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "foundation/Files.h"
#include "model/project/OutputFile.h"
#include "support/ScratchTest.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

class OutputFileTest : public testing::ScratchTest {};

// The overwrite flag lifts only the refusal of an existing file. Paths inside a project, links,
// special files and missing folders are refused with it set as well.
TEST_F(OutputFileTest, OnlyRegularFilesOutsideEveryProjectAndExistingOnesOnlyWhenAsked) {
  using Kind = OutputFileError::Kind;
  const fs::path project = dir / "Talk.brevn";
  fs::create_directories(project / "thumbs");
  writeFileAtomically(project / "transcript.json", "{}");
  writeFileAtomically(dir / "taken.srt", "mine");
  fs::create_directories(dir / "Folder");
  // Neither link's path mentions the project, so the folder part has to be resolved before it can
  // be judged.
  fs::create_directory_symlink(project, dir / "shortcut");
  fs::create_directory_symlink(project / "thumbs", dir / "Thumbs");
  // A link as the last part is refused for being a link, whether its target exists or not, so the
  // check must look at the link itself and not follow it.
  fs::create_symlink(project / "transcript.json", dir / "pointer.json");
  fs::create_symlink(dir / "nothing.txt", dir / "dangling.txt");
  // Opening a FIFO for writing can wait until a reader comes, so its type has to be told without
  // opening it.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

  const struct {
    const char* name;
    fs::path file;
    bool overwrite;
    // Empty when the path must be allowed.
    std::optional<Kind> refused;
  } cases[] = {
      {"a new file", dir / "new.srt", false, std::nullopt},
      {"an existing file", dir / "taken.srt", false, Kind::exists},
      {"an existing file with overwrite", dir / "taken.srt", true, std::nullopt},
      {"a project's own file", project / "transcript.json", true, Kind::insideProject},
      {"a new file in a project", project / "new.srt", false, Kind::insideProject},
      {"deeper in a project", project / "thumbs" / "poster.png", true, Kind::insideProject},
      {"through a link into a project", dir / "shortcut" / "transcript.json", true, Kind::insideProject},
      {"through a link into a project's folder", dir / "Thumbs" / "new.png", false, Kind::insideProject},
      {"out of a project by name", project / ".." / "new.srt", false, std::nullopt},
      {"a link to a project's file", dir / "pointer.json", true, Kind::link},
      {"a link to nothing", dir / "dangling.txt", true, Kind::link},
      {"a FIFO", dir / "pipe", true, Kind::notRegular},
      {"a device", "/dev/null", true, Kind::notRegular},
      {"a folder", dir / "Folder", true, Kind::notRegular},
      {"a missing folder", dir / "missing" / "out.srt", true, Kind::noFolder},
      {"a file for a folder", dir / "taken.srt" / "out.srt", true, Kind::noFolder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.refused) {
      EXPECT_NO_THROW(OutputFile::check(c.file, c.overwrite));
      continue;
    }
    try {
      OutputFile::check(c.file, c.overwrite);
      ADD_FAILURE() << "allowed";
    } catch (const OutputFileError& e) {
      EXPECT_EQ(e.kind(), *c.refused);
      EXPECT_EQ(std::string(e.what()), "Could not write the file: " + e.reason() + ".");
    }
  }

  try {
    OutputFile::check(dir / "taken.srt", false);
  } catch (const OutputFileError& e) {
    EXPECT_EQ(e.reason(), "there is already a file at " + (dir / "taken.srt").string());
  }
  try {
    OutputFile::check(dir / "shortcut" / "transcript.json", true);
  } catch (const OutputFileError& e) {
    // The reason quotes the path as it was asked for but the project in its canonical form, hence
    // the two different spellings here.
    EXPECT_EQ(e.reason(), (dir / "shortcut" / "transcript.json").string() + " is inside the project " +
                              fs::canonical(project).string());
  }
}

}  // namespace
}  // namespace brevanto
