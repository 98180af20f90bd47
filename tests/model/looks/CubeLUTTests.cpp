/*
 * Exercises 3D colour tables from text to sampled colour, and the files behind them.
 * CubeLUT::parse throws with a message, load reports failure by an empty result and keeps tables
 * in a cache, and importFile parses a file before copying it into a project's assets/luts folder.
 * The file tests work in a scratch folder of their own, but the cache is shared by the whole
 * process, so they compare counts rather than expect fixed ones.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "foundation/Files.h"
#include "model/looks/CubeLUT.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

// Makes colour rows that parse but carry no meaning, for cases where only their number matters.
std::string rows(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "0.5 0.25 1\n";
  return out;
}

// The identity table of size 2 written in file order.
const char* kIdentity2 =
    "TITLE \"id\"\n# comment\nLUT_3D_SIZE 2\r\n"
    "0 0 0\r\n1 0 0\n0\t1  0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";

TEST(CubeLUTTest, ParseErrors) {
  // The cases also fix which message wins. A 1D size is reported even after a complete 3D table,
  // and a bad size is reported before the row count, as size 129 with no rows shows. A row with a
  // trailing comment or a nan is not counted, so 7 good rows plus one such row still make 7.
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  } cases[] = {
      {"seven rows", "LUT_3D_SIZE 2\n" + rows(7), "The LUT should have 8 colour rows but has 7."},
      {"only a size", "LUT_3D_SIZE 2\n", "The LUT should have 8 colour rows but has 0."},
      {"rows, no size", rows(8), "The LUT's size is missing or out of range (2\u2013128)."},
      {"size 1", "LUT_3D_SIZE 1\n" + rows(1), "The LUT's size is missing or out of range (2\u2013128)."},
      {"size 129", "LUT_3D_SIZE 129\n", "The LUT's size is missing or out of range (2\u2013128)."},
      {"size not whole", "LUT_3D_SIZE 2.5\n" + rows(8), "The LUT's size is missing or out of range (2\u2013128)."},
      {"huge size", "LUT_3D_SIZE 99999999999999999999\n" + rows(8),
       "The LUT's size is missing or out of range (2\u2013128)."},
      {"empty", "", "That isn't a .cube LUT file."},
      {"comments", "# hello\nTITLE \"x\"\n\n", "That isn't a .cube LUT file."},
      {"one-dimensional", std::string(kIdentity2) + "LUT_1D_SIZE 4\n",
       "That's a 1D LUT; Brevanto takes 3D LUTs (LUT_3D_SIZE)."},
      {"comment after a row", "LUT_3D_SIZE 2\n" + rows(7) + "1 1 1 # white\n",
       "The LUT should have 8 colour rows but has 7."},
      {"not finite", "LUT_3D_SIZE 2\n" + rows(7) + "nan 1 1\n", "The LUT should have 8 colour rows but has 7."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      CubeLUT::parse(c.text);
      ADD_FAILURE() << "parsed";
    } catch (const CubeLUT::ParseError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(CubeLUTTest, ParsesAndSamples) {
  // The size may come after the rows and be repeated, here as +2, so the row count can only be
  // judged once the whole text is read. Size 2 means 2 x 2 x 2 entries of 3 numbers, which makes
  // 24 values.
  const CubeLUT id = CubeLUT::parse(std::string(kIdentity2) + "DOMAIN_MIN 0 0\nDOMAIN_MAX 1 1 1 1\nLUT_3D_SIZE +2\n");
  EXPECT_EQ(id.size, 2);
  EXPECT_EQ(id.values.size(), 24u);
  EXPECT_EQ(id.domainMin, (std::array<double, 3>{0, 0, 0}));
  // The point lies between the table's entries, so the result has to be interpolated; with an
  // identity table the right answer is the input itself.
  const auto mid = id.sample(0.25, 0.5, 0.75);
  EXPECT_NEAR(mid[0], 0.25, 1e-12);
  EXPECT_NEAR(mid[1], 0.5, 1e-12);
  EXPECT_NEAR(mid[2], 0.75, 1e-12);
  EXPECT_EQ(id.sample(1, 1, 1), (std::array<double, 3>{1, 1, 1}));               // the last entry at the maximum
  EXPECT_EQ(id.sample(-3, -1, std::nan("")), (std::array<double, 3>{0, 0, 0}));  // clamped
  // With minimum and maximum both 0.5, an input at or below 0.5 goes to the start of the table and
  // one above it to the end, which gives 0, 0, 1.
  CubeLUT shifted = CubeLUT::parse(std::string(kIdentity2) + "DOMAIN_MIN 0.5 0.5 0.5\nDOMAIN_MAX 0.5 0.5 0.5\n");
  EXPECT_EQ(shifted.sample(0.5, 0.4, 0.6), (std::array<double, 3>{0, 0, 1}));  // a flat domain does not divide by 0
}

TEST(CubeLUTTest, CachesByPathAndTime) {
  testing::ScratchFolder scratch;
  const auto file = scratch / "a.cube";
  // A file that doesn't exist gives an empty result, and that failure must not be remembered: the
  // same path has to load once the file is written.
  EXPECT_FALSE(CubeLUT::load(file));
  writeFileAtomically(file, kIdentity2);
  const auto first = CubeLUT::load(file);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size, 2);
  const auto before = CubeLUT::cachedCount();
  EXPECT_EQ(CubeLUT::load(file), first);
  EXPECT_EQ(CubeLUT::cachedCount(), before);
  // Twenty different paths put pressure on the cache. The bound is tested after each load and
  // allows one entry above kCacheLimit.
  for (int i = 0; i < 20; ++i) {
    const auto other = scratch / ("t" + std::to_string(i) + ".cube");
    writeFileAtomically(other, kIdentity2);
    ASSERT_TRUE(CubeLUT::load(other));
    EXPECT_LE(CubeLUT::cachedCount(), CubeLUT::kCacheLimit + 1);
  }
  writeFileAtomically(scratch / "bad.cube", "LUT_3D_SIZE 2\n");
  EXPECT_FALSE(CubeLUT::load(scratch / "bad.cube"));
}

TEST(CubeLUTTest, ImportsIntoTheProject) {
  testing::ScratchFolder scratch;
  const auto project = scratch / "p.brevn";
  std::filesystem::create_directories(project);
  writeFileAtomically(scratch / "look.cube", kIdentity2);
  // The result is a path relative to the project, with forward slashes, and importFile creates the
  // missing assets/luts folder.
  EXPECT_EQ(CubeLUT::importFile(scratch / "look.cube", project), "assets/luts/look.cube");
  EXPECT_EQ(readFile(project / "assets/luts/look.cube"), kIdentity2);
  // Importing from its own folder copies nothing, nor does the same table again; a
  // different table of the name takes a free name and the first stays as it was.
  EXPECT_EQ(CubeLUT::importFile(project / "assets/luts/look.cube", project), "assets/luts/look.cube");
  EXPECT_EQ(CubeLUT::importFile(scratch / "look.cube", project), "assets/luts/look.cube");
  // The extra comment leaves the colours as they are, yet the file counts as different, so files
  // are compared by content and not by the table they parse to.
  const std::string other = std::string(kIdentity2) + "# second\n";
  std::filesystem::create_directories(scratch / "other");
  writeFileAtomically(scratch / "other/look.cube", other);
  EXPECT_EQ(CubeLUT::importFile(scratch / "other/look.cube", project), "assets/luts/look-2.cube");
  EXPECT_EQ(readFile(project / "assets/luts/look.cube"), kIdentity2);
  EXPECT_EQ(readFile(project / "assets/luts/look-2.cube"), other);
  // Importing again must also find the copy that was stored under a numbered name; otherwise each
  // repeat would add another file.
  EXPECT_EQ(CubeLUT::importFile(scratch / "other/look.cube", project), "assets/luts/look-2.cube");
  // A bad table is refused before anything is copied.
  writeFileAtomically(scratch / "bad.cube", "LUT_1D_SIZE 3\n");
  EXPECT_THROW(CubeLUT::importFile(scratch / "bad.cube", project), CubeLUT::ParseError);
  EXPECT_FALSE(std::filesystem::exists(project / "assets/luts/bad.cube"));
  EXPECT_THROW(CubeLUT::importFile(scratch / "missing.cube", project), FileError);
  // Two files remain, look.cube and look-2.cube, so neither the repeats nor the refused imports
  // left anything behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(project / "assets/luts"), {}), 2);
}

}  // namespace
}  // namespace brevanto
