/*
 * Checks how versions of an edit document are saved, listed, loaded, removed and summed up in a
 * line of text. The fixture tests work on real files: saving writes one JSON file named after the
 * identifier into the bundle's versions folder, and the other calls find versions through those
 * files, so the order of saves and raw writes within a test matters. Save dates are passed in, not
 * taken from the clock, which fixes the newest-first order; where dates are equal, the write times
 * of the files decide. The summary test builds its versions in memory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include "DocumentTestSupport.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/edit/EditVersion.h"
#include "support/Processes.h"

namespace brevanto {
namespace {

using namespace document_testing;

using Date = EditVersion::Date;

Date at(std::int64_t seconds) { return Date{std::chrono::seconds(seconds)}; }

// Matched against the whole identifier: exactly eight lowercase hexadecimal digits.
const std::regex kGeneratedId("[0-9a-f]{8}");

class Versions : public BundleTest {
 protected:
  fs::path folder() const { return bundle / "versions"; }
  // Without an identifier the save generates one. The date is given in seconds since 1970, so
  // small numbers are enough to order versions.
  EditVersion saveAt(std::int64_t seconds, std::string_view name, std::optional<std::string_view> id = std::nullopt) {
    return EditVersion::save(twoSegmentDocument(), name, bundle, id, at(seconds));
  }
  std::vector<std::string> listedIds() const {
    std::vector<std::string> ids;
    for (const auto& v : EditVersion::list(bundle)) ids.push_back(v.id);
    return ids;
  }
  // Counts directory entries of any kind, subfolders included.
  int filesIn(const fs::path& dir) const {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
  }
};

TEST_F(Versions, ASavedVersionIsOneCompactFileThatLoadsAsSaved) {
  EditDocument d = twoSegmentDocument();
  d.style = "tutorial";
  // The name is trimmed at both ends. The 750 ms are dropped from the returned version too,
  // otherwise it would differ from the one loaded back below.
  const auto saved =
      EditVersion::save(d, "  First cut \n", bundle, "take2", Date{std::chrono::milliseconds(1772716029750)});
  EXPECT_EQ(saved.id, "take2");
  EXPECT_EQ(saved.name, "First cut");
  EXPECT_EQ(saved.createdAt, at(1772716029));  // the file holds whole seconds

  const std::string text = readFile(folder() / "take2.json");
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // rfind with position 0 can match only at the very start, so this is a prefix check. It also
  // fixes the key order: createdAt, document, id, name.
  EXPECT_EQ(text.rfind(R"({"createdAt":"2026-03-05T13:07:09Z","document":{)", 0), 0u) << text;
  EXPECT_NE(text.find(R"("id":"take2","name":"First cut"})"), std::string::npos) << text;

  const auto loaded = EditVersion::load("take2", bundle);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, saved);
  EXPECT_EQ(loaded->document, d);
}

TEST_F(Versions, BlankNamesCountTheReadableVersions) {
  saveAt(100, "One");
  saveAt(200, "Two");
  EXPECT_EQ(saveAt(300, "   ").name, "Version 3");

  // A damaged file is not a version: the count stays the same.
  BundleTest::writeRaw(folder() / "broken.json", "{");
  EXPECT_EQ(saveAt(400, "\t").name, "Version 4");
}

TEST_F(Versions, LongNamesKeepTheirFirstEightyCharacters) {
  EXPECT_EQ(saveAt(1, std::string(100, 'x')).name, std::string(80, 'x'));
  // Characters as people see them: a flag is one, an accented letter written with
  // a combining accent is one.
  const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // regional indicators D, E
  // The flag is two code points in eight bytes but counts as one character, so 79 letters leave
  // room for exactly one. A cut by bytes or code points would break it or give a different count.
  EXPECT_EQ(saveAt(2, std::string(79, 'a') + flag + flag).name, std::string(79, 'a') + flag);
  const std::string accented = "e\xCC\x81";  // e + combining acute
  std::string many;
  for (int i = 0; i < 81; ++i) many += accented;
  const std::string kept = saveAt(3, many).name;
  EXPECT_EQ(kept.size(), 80 * accented.size());
}

TEST_F(Versions, OnlyPlainIdentifiersAreTaken) {
  // An identifier that is not plain does not make the save fail; a generated one takes its place.
  for (std::string_view bad : {"a/b", "a.b", "", "../x", "x y", "name-1", "\xFF\xFE"}) {
    SCOPED_TRACE(std::string(bad));
    const auto v = saveAt(10, "v", bad);
    EXPECT_TRUE(std::regex_match(v.id, kGeneratedId)) << v.id;
    EXPECT_TRUE(fs::exists(folder() / (v.id + ".json")));
  }
  EXPECT_EQ(saveAt(10, "v", "Schnitt2\xC3\xA4").id, "Schnitt2\xC3\xA4");  // letters in any script
  // Nothing was written outside the versions folder.
  EXPECT_EQ(filesIn(bundle), 1);
}

TEST_F(Versions, SavingWithAnExistingIdentifierReplacesIt) {
  saveAt(10, "Old", "take2");
  saveAt(20, "New", "take2");
  const auto all = EditVersion::list(bundle);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].name, "New");
}

TEST_F(Versions, AGeneratedIdentifierThatIsTakenIsGeneratedAgain) {
  saveAt(10, "Taken", "aaaaaaaa");
  std::vector<std::string> offered = {"aaaaaaaa", "bad/id", "bbbbbbbb"};
  std::size_t next = 0;
  // The first offer is taken and the second is not plain, so the third is the first that can be
  // used.
  EXPECT_EQ(EditVersion::unusedIdentifier(bundle, [&] { return offered[next++]; }), "bbbbbbbb");
  EXPECT_EQ(next, 3u);
  // A generator that keeps offering a taken identifier must end in an error, not in an endless
  // loop.
  EXPECT_THROW(EditVersion::unusedIdentifier(bundle, [] { return std::string("aaaaaaaa"); }), Error);
  EXPECT_TRUE(std::regex_match(EditVersion::generateIdentifier(), kGeneratedId));
}

TEST_F(Versions, ListingKeepsReadableJsonFilesNewestFirst) {
  EXPECT_TRUE(EditVersion::list(bundle).empty());  // no folder yet

  saveAt(100, "Old", "b");
  saveAt(300, "New", "c");
  saveAt(200, "Tie one", "z");
  saveAt(200, "Tie two", "a");
  // The files below differ from this readable one in a single respect: the extension or its case,
  // a fraction in the date, or the missing document. None of them may be listed.
  const std::string good = readFile(folder() / "c.json");
  BundleTest::writeRaw(folder() / "notes.txt", good);
  BundleTest::writeRaw(folder() / "upper.JSON", good);
  std::string fractional = good;
  fractional.replace(fractional.find("Z\""), 1, ".5Z");
  BundleTest::writeRaw(folder() / "fraction.json", fractional);
  Json noDocument = parseJson(good);
  noDocument.erase("document");
  BundleTest::writeRaw(folder() / "nodoc.json", dumpCompact(noDocument));
  fs::create_directories(folder() / "dir.json");

  // Equal times: the file written later first ("a" after "z").
  EXPECT_EQ(listedIds(), (std::vector<std::string>{"c", "a", "z", "b"}));
}

// The file holds whole seconds: of two versions saved within one second, the one
// written last is the newer, whatever their file names; equal file times keep the
// file-name order.
TEST_F(Versions, VersionsOfOneSecondAreOrderedByWhenTheirFilesWereWritten) {
  saveAt(500, "Condensed \u00b7 5 min", "aaa");
  saveAt(500, "Condensed \u00b7 5 min", "zzz");
  // Write times are set by hand, since two quick saves may get the same one from the file system.
  const auto now = fs::last_write_time(folder() / "zzz.json");
  fs::last_write_time(folder() / "aaa.json", now + std::chrono::milliseconds(3));
  EXPECT_EQ(listedIds(), (std::vector<std::string>{"aaa", "zzz"}));
  fs::last_write_time(folder() / "zzz.json", now + std::chrono::milliseconds(9));
  EXPECT_EQ(listedIds(), (std::vector<std::string>{"zzz", "aaa"}));
  fs::last_write_time(folder() / "aaa.json", now + std::chrono::milliseconds(9));
  EXPECT_EQ(listedIds(), (std::vector<std::string>{"aaa", "zzz"}));
}

// Version files anyone may have put there: a date the date type cannot hold (which
// once wrapped round to 1815), a FIFO, a link out of the bundle. Each is left out of
// the list, and none makes the listing wait.
TEST_F(Versions, VersionFilesThatCannotBeReadSafelyAreLeftOut) {
  saveAt(100, "Kept", "kept");
  const std::string good = readFile(folder() / "kept.json");
  // Turns the good file into one with another identifier and year, so that nothing else can be the
  // reason it is left out. The 6 covers "kept" with its quotes, the 4 the year without its dash.
  auto variant = [&](std::string id, std::string_view year) {
    std::string text = good;
    text.replace(text.find("\"kept\""), 6, "\"" + id + "\"");
    text.replace(text.find("1970-"), 4, year);
    return text;
  };
  writeRaw(folder() / "future.json", variant("future", "9999"));
  writeRaw(folder() / "past.json", variant("past", "1600"));
  // Readable apart from where it lies, so it is the link that keeps it out of the list.
  writeRaw(root / "outside.json", variant("outside", "2001"));
  fs::create_symlink(root / "outside.json", folder() / "outside.json");
  ASSERT_EQ(::mkfifo((folder() / "fifo.json").c_str(), 0600), 0);

  // Opening a FIFO for reading normally blocks until something opens it for writing. In a child
  // process such a wait shows up as a timeout instead of stopping the whole test run.
  const auto run = testing::runInChild([&] { return listedIds() == std::vector<std::string>{"kept"} ? 0 : 1; });
  EXPECT_FALSE(run.timedOut) << "listing waited on the FIFO";
  EXPECT_EQ(run.status, 0) << "a version that cannot be read safely was listed";
}

TEST_F(Versions, LoadingFindsAnIdentifierFirstThenTheNewestNameInAnyCase) {
  saveAt(100, "Rough cut", "alpha");
  saveAt(200, "alpha", "beta");
  saveAt(300, "ROUGH CUT", "gamma");

  EXPECT_EQ(EditVersion::load("alpha", bundle)->id, "alpha");  // the id wins over the newer name
  EXPECT_EQ(EditVersion::load("rough cut", bundle)->id, "gamma");
  // Identifiers are matched with their case, so "Alpha" does not find alpha. Names are not, so it
  // finds beta, which is named "alpha".
  EXPECT_EQ(EditVersion::load("Alpha", bundle)->id, "beta");
  EXPECT_FALSE(EditVersion::load("missing", bundle));
}

TEST_F(Versions, DeletingTakesOnlyPlainIdentifiers) {
  saveAt(100, "Keep", "keep");
  saveAt(200, "Go", "go");
  BundleTest::writeRaw(folder() / ".json", "hidden");
  BundleTest::writeRaw(bundle / "outside.json", "outside");

  // Joined to the folder unchecked, "" would reach .json, "../outside" the file beside the folder
  // and "./keep" the kept version. Removing an unknown identifier does nothing and raises no
  // error.
  for (std::string_view bad : {"", "../outside", "keep.json", "./keep", "."}) EditVersion::remove(bad, bundle);
  EditVersion::remove("missing", bundle);
  EXPECT_TRUE(fs::exists(folder() / ".json"));
  EXPECT_TRUE(fs::exists(bundle / "outside.json"));
  EXPECT_EQ(listedIds(), (std::vector<std::string>{"go", "keep"}));

  EditVersion::remove("go", bundle);
  EXPECT_EQ(listedIds(), (std::vector<std::string>{"keep"}));
}

TEST_F(Versions, AFailedSaveLeavesNoFile) {
  // A plain file under the folder's name keeps the folder from being created. The save must fail
  // without replacing it.
  BundleTest::writeRaw(folder(), "a file where the folder belongs");
  EXPECT_THROW(saveAt(1, "x", "x"), FileError);
  EXPECT_EQ(BundleTest::readRaw(folder()), "a file where the folder belongs");

  fs::remove(folder());
  EditDocument bad = twoSegmentDocument();
  // JSON has no way to write NaN, so encoding fails, and no file may be left behind by then.
  bad.timeline.segments[0].speed = std::nan("");
  EXPECT_THROW(EditVersion::save(bad, "x", bundle, "x", at(1)), EncodingError);
  EXPECT_FALSE(fs::exists(folder() / "x.json"));
}

TEST(VersionSummary, DurationPiecesAndItems) {
  struct Case {
    double durationMs;
    int segments;
    int items;
    std::string line;
  };
  // Times are rounded to the nearest second, so 59 500 ms reads 1:00 and 1499 ms reads 0:01.
  // Minutes do not roll over into hours: 3725 s is 62:05.
  const std::vector<Case> cases = {
      {59500, 1, 0, "1:00 \u00b7 1 piece \u00b7 0 items"},
      {3725000, 12, 4, "62:05 \u00b7 12 pieces \u00b7 4 items"},
      {1499, 2, 1, "0:01 \u00b7 2 pieces \u00b7 1 item"},
      {0, 0, 0, "0:00 \u00b7 0 pieces \u00b7 0 items"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EditVersion v;
    // Splits the duration evenly over back-to-back pieces, and avoids dividing by zero when there
    // are none.
    const double each = c.segments ? c.durationMs / c.segments : 0;
    for (int i = 0; i < c.segments; ++i)
      v.document.timeline.segments.push_back(seg("s" + std::to_string(i + 1), i * each, (i + 1) * each));
    std::vector<TrackItem> items;
    for (int i = 0; i < c.items; ++i) items.push_back(item("i" + std::to_string(i + 1), TrackItem::Kind::image));
    if (c.items) v.document.timeline.tracks = {track("t1", Track::Kind::overlay, items)};
    EXPECT_EQ(v.summary(), c.line);
  }
}

}  // namespace
}  // namespace brevanto
