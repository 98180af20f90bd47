/*
 * Checks what renaming a project's folder does on disk and when it is refused. A helper turns each
 * outcome, the new folder name or the error text, into one string to compare. The steps build on
 * each other, since a rename that works leaves its folder for the next step.
 */
#include <gtest/gtest.h>

#include "library/LibraryModel.h"
#include "model/project/Manifest.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ScratchTest;

std::string renamed(const ProjectSummary& project, const std::string& name, bool open = false) {
  try {
    return LibraryModel::renameFolder(project, name, open).filename().string();
  } catch (const Error& e) {
    return std::string("error: ") + e.what();
  }
}

TEST_F(ScratchTest, ARenameMovesTheFolderAndNeverOntoAnother) {
  for (const char* name : {"Talk.brevn", "Other.brevn"}) {
    fs::create_directories(dir / name);
    Manifest{}.write(dir / name);
  }
  ProjectSummary talk;
  talk.url = dir / "Talk.brevn";
  talk.name = "Talk";
  EXPECT_EQ(renamed(talk, "OTHER"), "error: There's already a recording called OTHER.") << "letter case aside";
  EXPECT_EQ(renamed(talk, "talk"), "talk.brevn") << "only its own letters change";
  // The summary is passed as const, so the move to talk.brevn has to be noted here by hand before
  // the next rename.
  talk.url = dir / "talk.brevn";
  EXPECT_EQ(renamed(talk, "New", true), "error: Close it in the editor first.");
  ProjectSummary waiting = talk;
  waiting.isPendingMove = true;
  EXPECT_EQ(renamed(waiting, "New"), "error: It isn't available to rename right now.");
  ProjectSummary gone = talk;
  gone.url = dir / "Gone.brevn";
  EXPECT_EQ(renamed(gone, "New"), "error: It isn't available to rename right now.");
  // Slash and colon each become a dash and the space stays.
  EXPECT_EQ(renamed(talk, "a/b: c"), "a-b- c.brevn");
  EXPECT_TRUE(fs::is_directory(dir / "a-b- c.brevn"));
  EXPECT_TRUE(fs::is_directory(dir / "Other.brevn"));
}

}  // namespace
}  // namespace brevanto
