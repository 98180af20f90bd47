/*
 * Checks how saved layout designs are kept in one JSON file, working on real files in a scratch
 * folder. A test typically saves through one store, then opens a second on the same folder to see
 * what actually reached the disk. The others put something unusable where the file or folder
 * belongs, then check that the old content is kept under another name, or that the failure is
 * reported while the design stays in memory.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "layouts/LayoutStore.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Copies the built-in card and changes only its id and name, so designs from equal arguments
// compare equal. It relies on that built-in existing.
LayoutDesign mine(std::string id, std::string name) {
  LayoutDesign d = *LayoutDesign::builtin("card");
  d.id = std::move(id);
  d.name = std::move(name);
  return d;
}

// The stream is a temporary, closed at the end of the statement, so the bytes are on file before a
// store opens it.
void writeRaw(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// The folder has to exist, or the iterator throws. The names come in no particular order, so tests
// look at their number or at a single one.
std::vector<std::string> setAside(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const auto name = entry.path().filename().string();
    if (name.starts_with(LayoutStore::unreadablePrefix)) names.push_back(name);
  }
  return names;
}

class LayoutStoreTest : public testing::ScratchTest {
 protected:
  fs::path support = dir / "Brevanto";
  fs::path file = support / "layouts.json";
};

TEST_F(LayoutStoreTest, SavesAndReadsBackInSavingOrder) {
  LayoutStore store(support);
  EXPECT_TRUE(store.saved().empty());
  EXPECT_EQ(store.fileURL(), file);
  EXPECT_FALSE(fs::exists(support));  // nothing made before the first save

  int changes = 0;
  QObject::connect(&store, &LayoutStore::savedChanged, [&] { ++changes; });
  store.save(mine("a", "First"));
  store.save(mine("b", "Second"));
  // Saving an id again replaces the earlier design and moves it to the end, which is why b comes
  // before a below.
  store.save(mine("a", "First again"));
  EXPECT_EQ(changes, 3);
  // Setting an equal list announces nothing, so the count stays at 3.
  store.setSaved(store.saved());
  EXPECT_EQ(changes, 3);

  const std::vector<LayoutDesign> expected{mine("b", "Second"), mine("a", "First again")};
  EXPECT_EQ(store.saved(), expected);
  // Pretty-printed with sorted keys.
  EXPECT_EQ(readFile(file), dumpPretty(encodeJson(expected)));
  EXPECT_EQ(readFile(file).substr(0, 16), "[\n  {\n    \"id\": ");
  EXPECT_EQ(LayoutStore(support).saved(), expected);
}

TEST_F(LayoutStoreTest, LookUpsFindBuiltInsFirst) {
  LayoutStore store(support);
  store.save(mine("card", "My card"));
  store.save(mine("x", "Mine"));
  EXPECT_EQ(store.saved().size(), 2u);
  // A design saved under a built-in's id is kept in the list, but a lookup by that id still gives
  // the built-in.
  EXPECT_EQ(store.design("card"), *LayoutDesign::builtin("card"));
  EXPECT_EQ(store.design("x")->name, "Mine");
  EXPECT_FALSE(store.design("X"));
  EXPECT_FALSE(store.design("nothing"));
}

TEST_F(LayoutStoreTest, ADamagedFileIsSetAsideAndSaidWhereNeverWrittenOver) {
  fs::create_directories(support);
  // The first entry is sound and only the second is bad, yet the file is refused as a whole:
  // loading just the good one would lose the other at the next save.
  const std::string damaged = "[" + mine("ok", "Fine").toJson().dump() + R"(, {"id": "bad", "stage": "dim"}])";
  writeRaw(file, damaged);

  LayoutStore store(support);
  EXPECT_TRUE(store.saved().empty());
  const auto kept = setAside(support);
  ASSERT_EQ(kept.size(), 1u) << "kept aside at once";
  EXPECT_EQ(store.takeSetAsideNote(), "The unreadable layouts.json was kept as " + kept[0] + ".");

  store.save(mine("new", "New"));
  ASSERT_EQ(setAside(support).size(), 1u);
  EXPECT_TRUE(kept[0].ends_with(".json"));
  EXPECT_EQ(readFile(support / kept[0]), damaged);
  EXPECT_EQ(LayoutStore(support).saved(), (std::vector<LayoutDesign>{mine("new", "New")}));

  // Later saves find nothing left to set aside.
  store.save(mine("newer", "Newer"));
  EXPECT_EQ(setAside(support).size(), 1u);
}

TEST_F(LayoutStoreTest, OtherUnusableFiles) {
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const std::vector<Case> cases = {
      {"not JSON", [&] { writeRaw(file, "{{{"); }},
      {"an object, not a list", [&] { writeRaw(file, R"({"id": "x"})"); }},
      {"a folder in its place", [&] { fs::create_directories(file / "inside"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(support);
    fs::create_directories(support);
    c.make();
    LayoutStore store(support);
    EXPECT_TRUE(store.saved().empty());
    store.save(mine("n", "N"));
    EXPECT_EQ(setAside(support).size(), 1u);
    EXPECT_EQ(LayoutStore(support).saved().size(), 1u);
  }
}

// The program and `brevanto tool` each hold a store of one layouts.json: a save by
// either keeps the other's designs, and each sees the other's without a restart.
TEST_F(LayoutStoreTest, TwoStoresOfOneFileKeepEachOthersDesigns) {
  // Both stores are opened before either saves, so each must take in the other's design later and
  // not at construction.
  LayoutStore program(support);
  LayoutStore tool(support);
  program.save(mine("a", "A"));
  tool.save(mine("b", "B"));
  EXPECT_EQ(LayoutStore(support).saved(), (std::vector<LayoutDesign>{mine("a", "A"), mine("b", "B")}));
  EXPECT_EQ(program.saved(), (std::vector<LayoutDesign>{mine("a", "A"), mine("b", "B")}));
  EXPECT_TRUE(program.design("b"));
}

TEST_F(LayoutStoreTest, AFailedSaveIsReportedAndKeepsTheDesignForTheRun) {
  // A plain file occupies the folder's path, so the folder cannot be made and each attempt to
  // write throws. The design is in memory nevertheless.
  writeRaw(support, "a file where the folder should be");
  LayoutStore store(support);
  EXPECT_THROW(store.save(mine("a", "A")), FileError);
  EXPECT_EQ(store.saved(), (std::vector<LayoutDesign>{mine("a", "A")}));
  EXPECT_THROW(store.write(), FileError);
}

}  // namespace
}  // namespace brevanto
