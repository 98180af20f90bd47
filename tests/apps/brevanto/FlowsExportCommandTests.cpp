// brevanto flows export ID FILE: a flow of Yours written as a shared package, never
// over a file already at FILE.
#include <gtest/gtest.h>

#include "RunProgram.h"
#include "foundation/Files.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using FlowsExportCommand = testing::CommandTest;

// Imports a two-node workflow under the title Mine, then exports it twice by the id yours-mine:
// first onto a path that is taken, which must fail and leave the bytes there alone, then onto a
// free path, which must succeed.
TEST_F(FlowsExportCommand, AFileAlreadyThereIsNamedAndKeepsItsBytes) {
  writeFileAtomically(dir / "workflow.json",
                      R"({"1": {"class_type": "LoadImage", "inputs": {"image": "in.png"}},
                          "2": {"class_type": "SaveImage", "inputs": {"images": ["1", 0], "filename_prefix": "out"}}})");
  const auto imported = inOwnHome({"flows", "import", (dir / "workflow.json").string(), "--title", "Mine"});
  ASSERT_EQ(imported.status, 0) << imported.err;

  const fs::path taken = dir / "shared.bvflow";
  writeFileAtomically(taken, "the person's own file");
  const auto refused = inOwnHome({"flows", "export", "yours-mine", taken.string()});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("Could not write the file: there is already a file at " + taken.string() + "."),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(readFile(taken), "the person's own file");
  // A refused write must not leave a half-made file beside the target either. The scan covers the
  // test's own folder, where the target lies, and does not go into subfolders.
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename().string().find(".partial-"), std::string::npos) << entry.path();

  // The same id now exports, so the refusal above came from the taken path.
  const fs::path fresh = dir / "fresh.bvflow";
  const auto written = inOwnHome({"flows", "export", "yours-mine", fresh.string()});
  ASSERT_EQ(written.status, 0) << written.err;
  EXPECT_NE(readFile(fresh).find("Mine"), std::string::npos);
}

}  // namespace
}  // namespace brevanto
