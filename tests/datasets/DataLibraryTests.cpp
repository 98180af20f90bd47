// The dataset library: adding, listing, finding, saving and removing datasets in
// their folders, queries through it, the row-access check and column descriptions.
#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

#include "datasets/DataLibrary.h"
#include "foundation/Files.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

using DataLibraryTest = testing::ScratchTest;

// Region cycles through r0 to r3, Sales equals the row number and Name is unique to its row. Tests
// lean on that: 20 rows put 0, 4, 8, 12 and 16 in r0, and 100 rows make four groups of 25.
std::string regionsCsv(int rows) {
  std::string csv = "Region,Sales,Name\n";
  for (int i = 0; i < rows; ++i)
    csv += "r" + std::to_string(i % 4) + "," + std::to_string(i) + ",person" + std::to_string(i) + "\n";
  return csv;
}

// The name also serves as the stem of the source file name, and the last argument is the extension
// the source copy is kept under.
Dataset addCsv(DataLibrary& library, const std::string& name, const std::string& csv) {
  return library.add(csv, DataFormat::csv, name, name + ".csv", "csv");
}

TEST_F(DataLibraryTest, AnAddedDatasetHasItsFolderRecordTableAndSource) {
  DataLibrary library(dir / "Data");
  EXPECT_TRUE(library.list().empty());
  EXPECT_FALSE(library.find("latest"));
  const Dataset d = library.add(regionsCsv(20), DataFormat::csv, "Sales 2024 (Q1)", "sales.csv", "csv",
                                std::string("/projects/a.brevn"));
  EXPECT_TRUE(d.id.starts_with("sales-2024-q1-"));
  // The id is the name's slug followed by a six-character suffix: 14 characters up to and
  // including the last dash, 20 in all.
  EXPECT_EQ(d.id.size(), std::string("sales-2024-q1-").size() + 6);
  EXPECT_EQ(d.rowCount, 20);
  EXPECT_FALSE(d.shareRows);
  EXPECT_EQ(d.projects, (std::vector<std::string>{"/projects/a.brevn"}));
  const auto folder = dir / "Data" / d.id;
  EXPECT_EQ(readFile(folder / "source.csv"), regionsCsv(20));
  const std::string record = readFile(folder / "dataset.json");
  // Compares offsets in the raw text, so it pins the order the keys are written in and not just
  // their presence.
  EXPECT_LT(record.find("\"added\""), record.find("\"source\""));
  EXPECT_EQ(library.list().size(), 1u);
  EXPECT_EQ(library.find(std::nullopt)->id, d.id);
  const auto result = library.query(d, "SELECT region, sum(sales) FROM data GROUP BY 1 ORDER BY 1", 10);
  EXPECT_EQ(result.rows.size(), 4u);
  // QueryValue is a variant, so the kind has to match as well as the number: r0's sum must come
  // back as the integer 40, and a double 40.0 would not compare equal.
  EXPECT_EQ(result.rows[0][1], QueryValue(std::int64_t(0 + 4 + 8 + 12 + 16)));
}

// A name with no usable characters falls back to "column", one that starts with a digit gets "c-"
// in front, and a long one is cut: 60 letters leave 32, and the dash with its six-character suffix
// brings the id to 39.
TEST_F(DataLibraryTest, IdsComeFromNames) {
  DataLibrary library(dir / "Data");
  const std::string csv = "a\n1\n";
  EXPECT_TRUE(addCsv(library, "!!!", csv).id.starts_with("column-"));
  EXPECT_TRUE(addCsv(library, "2024 sales", csv).id.starts_with("c-2024-sales-"));
  const std::string id = addCsv(library, std::string(60, 'q'), csv).id;
  EXPECT_EQ(id.size(), 32u + 7);
}

// The added times are pushed 10 and 20 seconds past the first dataset's and saved, so "latest"
// doesn't depend on how fast the test adds them. The names overlap on purpose: "sales" is also
// part of "Sales 2024", and the last dataset's name contains another's whole id, so a looser match
// would pick the wrong one.
TEST_F(DataLibraryTest, FindingPrefersExactIdsThenNamesThenParts) {
  DataLibrary library(dir / "Data");
  Dataset sales = addCsv(library, "Sales", "a\n1\n");
  Dataset sales2024 = addCsv(library, "Sales 2024", "a\n1\n");
  sales2024.added = sales.added + std::chrono::seconds(10);
  library.save(sales2024);
  Dataset byId = addCsv(library, "Other", "a\n1\n");
  Dataset containsId = addCsv(library, "Named " + byId.id, "a\n1\n");
  containsId.added = sales.added + std::chrono::seconds(20);
  library.save(containsId);
  EXPECT_EQ(library.find("sales")->id, sales.id);
  EXPECT_EQ(library.find("2024")->id, sales2024.id);
  // The keyword is trimmed but is case-sensitive. "Latest" is looked up as an ordinary name, and
  // none contains it.
  EXPECT_EQ(library.find("  latest ")->id, containsId.id);
  EXPECT_FALSE(library.find("Latest"));
  EXPECT_EQ(library.find(byId.id)->id, byId.id);
  EXPECT_FALSE(library.find("nothing like it"));
}

TEST_F(DataLibraryTest, AFailedOrOverSizeAddLeavesNothingBehind) {
  DataLibrary library(dir / "Data");
  EXPECT_THROW(addCsv(library, "bad", "a,b\n\"open\n"), DataParseError);
  // The extension becomes part of a file name in the dataset's folder, so one with a path in it is
  // refused.
  EXPECT_THROW(library.add("a\n1\n", DataFormat::csv, "x", "x.csv", "../csv"), DataParseError);
  const std::string big(kLargestImportBytes + 1, 'a');
  // Caught by hand because EXPECT_THROW checks only the type, and the sentence shown to the person
  // matters here too.
  try {
    library.add(big, DataFormat::csv, "big", "big.csv", "csv");
    ADD_FAILURE() << "added";
  } catch (const DataParseError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Couldn't read the data: it's larger than 200 MB. Filter or aggregate it first, or split it.");
  }
  // Passes whether the library never made its folder or made it and left it empty.
  EXPECT_FALSE(std::filesystem::exists(dir / "Data") && !std::filesystem::is_empty(dir / "Data"));
  std::filesystem::create_directories(dir / "fifo-folder");
  EXPECT_THROW(library.addFile(dir / "fifo-folder.csv"), DataParseError);
  EXPECT_THROW(library.addFile(dir / "notes.doc"), DataParseError);
  // A pipe is refused at once rather than waited on.
  ASSERT_EQ(::mkfifo((dir / "pipe.csv").c_str(), 0600), 0);
  EXPECT_THROW(library.addFile(dir / "pipe.csv"), DataParseError);
}

TEST_F(DataLibraryTest, RecordsThatDoNotReadAndForeignIdsAreSkippedAndNeverRemoved) {
  DataLibrary library(dir / "Data");
  const Dataset d = addCsv(library, "Kept", "a\n1\n");
  std::filesystem::create_directories(dir / "Data" / "broken");
  writeFileAtomically(dir / "Data" / "broken" / "dataset.json", "{}");
  // Starts from a good record and drops one key, so the missing projects can be the only reason it
  // is skipped.
  Json noProjects = d.toJson();
  noProjects.erase("projects");
  std::filesystem::create_directories(dir / "Data" / "no-projects");
  writeFileAtomically(dir / "Data" / "no-projects" / "dataset.json", noProjects.dump());
  Json foreign = d.toJson();
  foreign["id"] = "../outside";
  std::filesystem::create_directories(dir / "Data" / "foreign");
  writeFileAtomically(dir / "Data" / "foreign" / "dataset.json", foreign.dump());
  EXPECT_EQ(library.list().size(), 1u);
  // From inside Data, "../outside" resolves to this folder. It has to exist, or the check that it
  // survives would prove nothing.
  std::filesystem::create_directories(dir / "outside");
  EXPECT_THROW(library.remove("../outside"), Error);
  EXPECT_THROW(library.remove("no-such-id"), Error);
  EXPECT_TRUE(std::filesystem::exists(dir / "outside"));
  Dataset escaping = d;
  escaping.id = "../../escape";
  EXPECT_THROW(library.save(escaping), Error);
  library.remove(d.id);
  EXPECT_TRUE(library.list().empty());
  // Saving a removed dataset throws instead of making its folder again, so a stale copy held by a
  // caller can't bring it back.
  EXPECT_THROW(library.save(d), Error);
  EXPECT_FALSE(std::filesystem::exists(dir / "Data" / d.id));
  EXPECT_THROW(library.query(d, "SELECT 1", 1), DataQueryError);
}

// With 100 rows each region has 25, which is enough for a grouped count to pass. The largest name
// is still one person's value and is refused, while the largest sales figure is a number and
// passes.
TEST_F(DataLibraryTest, ModelsSeeOnlyAggregatesWhileRowsAreHidden) {
  DataLibrary library(dir / "Data");
  Dataset d = addCsv(library, "People", regionsCsv(100));
  EXPECT_TRUE(library.allowsQuery(d, "SELECT region, count(*) FROM data GROUP BY region"));
  EXPECT_FALSE(library.allowsQuery(d, "SELECT name FROM data"));
  EXPECT_FALSE(library.allowsQuery(d, "SELECT max(name) FROM data"));
  EXPECT_TRUE(library.allowsQuery(d, "SELECT max(sales) FROM data"));
  // The switch is read from the Dataset passed in, with no save needed. Once it is on, the
  // statement isn't judged at all, so text that isn't SQL is allowed too and fails only if it is
  // run.
  d.shareRows = true;
  EXPECT_TRUE(library.allowsQuery(d, "SELECT name FROM data"));
  EXPECT_TRUE(library.allowsQuery(d, "not even sql"));
}

TEST_F(DataLibraryTest, ColumnDescriptionsLeaveOutSamplesAndTextExtremesWhileRowsAreHidden) {
  DataLibrary library(dir / "Data");
  Dataset d = addCsv(library, "People", "Name,Score,Sales USD\nAnn,2.34567,1\nBo,2.34567,1\n");
  const Json text = modelDescription(d.columns[0], d);
  EXPECT_FALSE(text.contains("min"));
  EXPECT_FALSE(text.contains("max"));
  EXPECT_FALSE(text.contains("samples"));
  EXPECT_FALSE(text.contains("prefix"));
  EXPECT_FALSE(text.contains("top"));
  const Json number = modelDescription(d.columns[1], d);
  // The extremes are given as unrounded text, while the mean is a rounded number: both scores are
  // 2.34567, and their mean reads 2.346.
  EXPECT_EQ(number["min"], "2.34567");
  EXPECT_EQ(number["mean"], 2.346);
  EXPECT_FALSE(number.contains("samples"));
  d.shareRows = true;
  EXPECT_EQ(modelDescription(d.columns[0], d)["min"], "Ann");
  EXPECT_TRUE(modelDescription(d.columns[0], d).contains("samples"));
  EXPECT_EQ(d.column("NAME")->name, "name");
  // The lookup cleans the asked name the way headers are cleaned, so "Sales (USD)" finds the
  // column whose header was "Sales USD".
  EXPECT_EQ(d.column("Sales (USD)")->name, "sales_usd");
  EXPECT_EQ(d.column("nothing"), nullptr);
}

}  // namespace
}  // namespace brevanto
