// Where reads are kept: a project's sources.json, one record per source, and the
// read cache, one compact file per source.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SourceTesting.h"
#include "foundation/Json.h"
#include "support/ScratchFolder.h"
#include "tools/sources/SourceReader.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Exercises the two places a SourceRead is kept: saveToProject merges it into the list in a
// project's sources.json, while cache writes it alone to a file named from its source. Each test
// builds records with readOf, lets SourceReader write them into a scratch folder of its own, then
// reads the bytes back. Decoding those bytes checks the content, and searching the raw text checks
// the layout.
SourceRead readOf(const std::string& source, const std::string& title) {
  SourceRead read;
  read.source = source;
  read.title = title;
  read.facts = {"It opened in 2019."};
  read.text = "It opened in 2019.";
  return read;
}

std::vector<SourceRead> saved(const fs::path& bundle) {
  return decodeJson<std::vector<SourceRead>>(Json::parse(testing::fileBytes(bundle / "sources.json")));
}

TEST(SourcesFile, OneRecordPerSourceNewestLast) {
  testing::ScratchFolder bundle;
  const auto a = readOf("https://example.com/a", "A"), b = readOf("https://example.com/b", "B");
  SourceReader::saveToProject(a, bundle.path());
  EXPECT_EQ(saved(bundle.path()), std::vector<SourceRead>{a});
  SourceReader::saveToProject(b, bundle.path());
  // The same source under a new title: the old record goes and the new one joins the end, so [a,
  // b] becomes [b, newer].
  auto newer = a;
  newer.title = "A again";
  SourceReader::saveToProject(newer, bundle.path());
  EXPECT_EQ(saved(bundle.path()), (std::vector<SourceRead>{b, newer}));
  // Sources differ by letter case, so this one is added beside /a instead of replacing it.
  const auto upper = readOf("https://example.com/A", "Upper");
  SourceReader::saveToProject(upper, bundle.path());
  EXPECT_EQ(saved(bundle.path()), (std::vector<SourceRead>{b, newer, upper}));

  // Pretty, one member a line, keys sorted, optional keys left out.
  const std::string text = testing::fileBytes(bundle / "sources.json");
  // Finds the first place a quoted key appears, so the offsets give the key order within the first
  // record. A missing key gives npos, the largest size_t, and fails wherever it stands on the left
  // of EXPECT_LT.
  const auto at = [&](const char* key) { return text.find("\"" + std::string(key) + "\""); };
  EXPECT_LT(at("asks"), at("facts"));
  EXPECT_LT(at("facts"), at("frames"));
  EXPECT_LT(at("frames"), at("source"));
  EXPECT_LT(at("source"), at("text"));
  EXPECT_LT(at("text"), at("title"));
  EXPECT_EQ(at("site"), std::string::npos);
  EXPECT_EQ(at("look"), std::string::npos);
  EXPECT_NE(text.find("\n    \"asks\": []"), std::string::npos) << text;
}

TEST(SourcesFile, AnUndecodableFileIsSetAsideNotLost) {
  // The first text fails to parse; the second is valid JSON whose record lacks members, so it
  // fails only when decoded.
  for (const std::string old : {"not json at all", R"([{"source": "s"}])"}) {
    SCOPED_TRACE(old);
    testing::ScratchFolder bundle;
    testing::writeBytes(bundle / "sources.json", old);
    const auto a = readOf("https://example.com/a", "A");
    SourceReader::saveToProject(a, bundle.path());
    EXPECT_EQ(saved(bundle.path()), std::vector<SourceRead>{a});
    std::vector<std::string> kept;
    // The test relies only on the prefix of the kept file's name, so it lists the folder to find
    // it.
    for (const auto& entry : fs::directory_iterator(bundle.path()))
      if (entry.path().filename().string().starts_with("sources-unreadable-")) kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(testing::fileBytes(kept[0]), old);
  }
}

TEST(ReadCache, FileNamesAndCompactRecords) {
  EXPECT_EQ(SourceReader::cacheFileName("abc"), "ba7816bf8f01cfea414140de.json");
  EXPECT_EQ(SourceReader::cacheFileName("https://example.com/a"), SourceReader::cacheFileName("https://example.com/a"));
  EXPECT_NE(SourceReader::cacheFileName("https://example.com/a"), SourceReader::cacheFileName("https://example.com/A"));
  // Even an empty source gets a name of full length: 24 characters and the five of ".json".
  EXPECT_EQ(SourceReader::cacheFileName("").size(), 24u + 5u);
  const fs::path folder = SourceReader::cacheFolder();
  EXPECT_EQ(folder.filename(), "sources");
  EXPECT_EQ(folder.parent_path().filename(), "Brevanto");
  EXPECT_EQ(SourceReader::cacheURL("abc"), folder / "ba7816bf8f01cfea414140de.json");

  testing::ScratchFolder scratch;
  const fs::path cache = scratch / "caches" / "Brevanto" / "sources";
  auto read = readOf("https://example.com/a", "A");
  // An optional member is set here so that the round trip covers it too.
  read.look = SourceRead::Look{};
  // None of the three nested folders exists yet; the write has to create them.
  SourceReader::cache(read, cache);
  const std::string text = testing::fileBytes(SourceReader::cacheURL(read.source, cache));
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(SourceRead::fromJson(Json::parse(text)), read);
  read.title = "Replaced";
  SourceReader::cache(read, cache);
  EXPECT_EQ(SourceRead::fromJson(Json::parse(testing::fileBytes(SourceReader::cacheURL(read.source, cache)))), read);

  // A plain file stands where a folder is needed, so the cache can't be written; that failure must
  // not reach the caller.
  testing::writeBytes(scratch / "blocked", "x");
  EXPECT_NO_THROW(SourceReader::cache(read, scratch / "blocked" / "sources"));
}

}  // namespace
}  // namespace brevanto
