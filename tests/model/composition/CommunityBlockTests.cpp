// The community block records: the catalogue as stored, each block's credit line,
// where its files are fetched from, which stored paths stay in its folder, and its
// page made to draw offline.
#include <gtest/gtest.h>

#include "model/composition/CommunityBlock.h"
#include "model/composition/CompositionCheck.h"
#include "model/composition/GSAPCompat.h"

namespace brevanto {
namespace {

namespace CB = CommunityBlocks;

// Exercises the community block records on small literal inputs, with no folder or network behind
// them. Catalogue text goes through parse to become records, and the records then go to the
// address, path and page helpers. A block made by named() carries an id and a title, so a test
// sets just the fields it is about and the remaining ones show their defaults. Expected pages are
// passed through GSAPCompat::convert, because offlinePage's own output has that conversion applied
// and a plain literal would tie the tests to its details.
CommunityBlock named(std::string id) {
  CommunityBlock b;
  b.id = std::move(id);
  b.title = "Ticker";
  return b;
}

TEST(CommunityBlock, TheCatalogueDecodesOnlyWithEveryRequiredField) {
  const auto catalog = CommunityCatalog::parse(R"({"source": "https://raw.githubusercontent.com/o/r/main/blocks",
    "license": "Apache-2.0", "blocks": [
      {"id": "t", "title": "T", "summary": "S", "author": "", "category": "Social", "tags": ["a"], "width": 1080,
       "height": 1920, "durationSeconds": 2.5, "assets": ["x.png"], "textPasses": 0, "page": "main.html",
       "files": [{"path": "a/b.png", "local": "b.png", "ref": "./a/b.png", "url": "https://raw.githubusercontent.com/b.png"}]}]})");
  // Stops the test here on a failed parse, since the lines below dereference the optional.
  ASSERT_TRUE(catalog);
  ASSERT_EQ(catalog->blocks.size(), 1u);
  const CommunityBlock& b = catalog->blocks[0];
  EXPECT_EQ(b.height, 1920);
  EXPECT_EQ(b.durationSeconds, 2.5);
  // Zero is a stored value of its own and must not be read as absent: an absent count runs every
  // pass, zero runs none.
  EXPECT_EQ(b.textPasses, 0);
  EXPECT_EQ(b.pageName(), "main.html");
  ASSERT_TRUE(b.files);
  EXPECT_EQ(b.fileList().front().local, "b.png");
  EXPECT_TRUE(b.portrait());
  // find hands back a pointer into the catalogue's own vector, so it is good only while that
  // vector is unchanged. Ids match by exact case, and no match gives nullptr.
  EXPECT_EQ(catalog->find("t"), &catalog->blocks[0]);
  EXPECT_EQ(catalog->find("T"), nullptr);

  // One bad block refuses the whole catalogue instead of being dropped from it. The list covers a
  // missing field, a width given as text, a missing source, text that isn't JSON, and JSON whose
  // top level is an array.
  for (const char* broken :
       {R"({"source": "s", "license": "l", "blocks": [{"id": "t"}]})",  // a required field missing
        R"({"source": "s", "license": "l", "blocks": [{"id": "t", "title": "T", "summary": "S", "author": "",
            "category": "c", "tags": [], "width": "wide", "height": 1, "durationSeconds": 1, "assets": []}]})",
        R"({"license": "l", "blocks": []})", "not json", "[]"})
    EXPECT_FALSE(CommunityCatalog::parse(broken)) << broken;
}

TEST(CommunityBlock, TheCreditLineNamesTitleAuthorAndLicence) {
  CommunityBlock b = named("t");
  b.author = "Ann";
  // No licence was set on this block, so the line shows the default, Apache-2.0.
  EXPECT_EQ(b.attribution(), "\u201CTicker\u201D by Ann, HyperFrames registry (Apache-2.0)");
  // With the author empty, the " by " goes as well and the comma follows the closing quote
  // directly.
  b.author.clear();
  b.license = "MIT";
  EXPECT_EQ(b.attribution(), "\u201CTicker\u201D, HyperFrames registry (MIT)");
  // A block that stores no page name falls back to its id plus ".html".
  EXPECT_EQ(named("ticker").pageName(), "ticker.html");
  CommunityBlock square = named("s");
  square.width = square.height = 1080;
  EXPECT_FALSE(square.portrait()) << "square counts as wide";
}

TEST(CommunityBlock, FilesAreFoundUnderTheSourceOrTheOriginsFolder) {
  CommunityCatalog catalog;
  catalog.source = "https://raw.githubusercontent.com/o/r/main/registry/blocks";
  CommunityBlock plain = named("ticker");
  EXPECT_EQ(CB::blockBase(catalog, plain), "https://raw.githubusercontent.com/o/r/main/registry/blocks/ticker");
  CommunityBlock elsewhere = named("ticker");
  // An origin is resolved against the parent of the source folder: ".../registry/blocks" loses
  // "blocks" and gains "components/ticker-v2". The id takes no part in this form.
  elsewhere.origin = "components/ticker-v2";
  EXPECT_EQ(CB::blockBase(catalog, elsewhere),
            "https://raw.githubusercontent.com/o/r/main/registry/components/ticker-v2");
  catalog.source = "not an address";
  EXPECT_FALSE(CB::blockBase(catalog, plain));
}

TEST(CommunityBlock, OnlyHttpsOnTheRegistryHostIsTakenAsAFilesOwnAddress) {
  // The host is compared as a whole and without regard to case, so a longer host that merely
  // begins with the registry's name is refused. Text before an "@" is user info in a URL, which
  // leaves the host of that case the registry's.
  const std::vector<std::pair<std::string, bool>> cases{
      {"https://raw.githubusercontent.com/o/r/x.png", true},
      {"HTTPS://RAW.GITHUBUSERCONTENT.COM/o/r/x.png", true},
      {"http://raw.githubusercontent.com/o/r/x.png", false},
      {"https://example.com/x.png", false},
      {"https://raw.githubusercontent.com.evil.example/x.png", false},
      {"https://evil.example@raw.githubusercontent.com/x.png", true},
      {"raw.githubusercontent.com/x.png", false},
      {"", false},
  };
  for (const auto& [url, taken] : cases) EXPECT_EQ(CB::registryAddress(url).has_value(), taken) << url;
}

TEST(CommunityBlock, StoredPathsStayInsideTheBlocksFolder) {
  // Two dots count only as a whole path piece, so "..a/x" and "a/..b" pass. "a/../../x" steps into
  // a, back out, and then above the folder. "a/.." names the folder itself and not a file in it,
  // and is refused like the empty path.
  const std::vector<std::pair<std::string, bool>> cases{
      {"logo.png", true},     {"img/bg.png", true}, {".../x", true},      {"..a/x", true}, {"a/..b", true},
      {"/etc/passwd", false}, {"../x", false},      {"a/../../x", false}, {"a/..", false}, {"", false},
  };
  for (const auto& [local, inside] : cases) EXPECT_EQ(CB::staysInside(local), inside) << local;
  // The query is cut off as well as the folders, or the name would end in "?x=1".
  EXPECT_EQ(CB::lastPiece("https://h/a/b/logo.png?x=1"), "logo.png");
}

TEST(CommunityBlock, ThePageDrawsOfflineRefsReplacedBeforeFontLinksGo) {
  CommunityBlock b = named("t");
  // The fields go by position: the last is the text looked for in the page, the third the local
  // name written in its place.
  b.files = std::vector<CommunityBlock::File>{
      {"a/logo.png", std::nullopt, "logo.png", std::string("./a/logo.png")},
      {"f.css", std::nullopt, "f.css", std::string("https://fonts.googleapis.com/x")}};
  // The first ref appears twice to show that each occurrence is replaced, and LINK is in capitals
  // because tags match in either case.
  const std::string page =
      "<img src=\"./a/logo.png\"><img src=\"./a/logo.png\">\n"
      "<LINK rel=\"stylesheet\" href=\"https://fonts.googleapis.com/x\">\n"
      "<link rel=\"preconnect\" href=\"https://fonts.gstatic.com\">\n"
      "<link href=\"https://cdn.jsdelivr.net/fontsource/fonts/inter\" rel=\"stylesheet\">\n"
      "<link rel=\"stylesheet\" href=\"own.css\">\n"
      "<style>@import url('https://fonts.googleapis.com/css2?family=Inter'); body{}</style>";
  const std::string out = CB::offlinePage(page, b);
  // The two remaining font links go together with their line breaks, and the @import goes with the
  // space after it, so no blank lines are left.
  EXPECT_EQ(out, GSAPCompat::convert("<img src=\"logo.png\"><img src=\"logo.png\">\n"
                                     "<LINK rel=\"stylesheet\" href=\"f.css\">\n"  // the ref came first, so this
                                                                                   // link stays, pointing home
                                     "<link rel=\"stylesheet\" href=\"own.css\">\n"
                                     "<style>body{}</style>")
                     .html)
      << out;
  // Without `files`, assets are never refs.
  CommunityBlock assets = named("t");
  assets.assets = {"./a/logo.png"};
  EXPECT_EQ(CB::offlinePage("<img src=\"./a/logo.png\">", assets),
            GSAPCompat::convert("<img src=\"./a/logo.png\">").html);
}

TEST(CommunityBlock, ALongTagInADownloadedPageIsReadWithoutOverflowingTheStack) {
  // Long enough that a matcher recursing once per character would exhaust the stack.
  const std::string run(400000, 'a');
  // Neither the tag nor the @import is ever closed, so a search for its end runs through the whole
  // text.
  for (const std::string& page : {"<link " + run, "<style>@import url(https://fonts.googleapis.com/" + run}) {
    const std::string out = CB::offlinePage(page, named("t"));
    EXPECT_NE(out.find(page.substr(0, 12)), std::string::npos) << "the page is kept";
  }
}

TEST(CommunityBlock, ThePageWordsBecomeVariablesByTheBlocksTextPasses) {
  const std::string page =
      "<html><body><h1 class=\"title\">Breaking</h1><p>Now <b>live</b></p>"
      "<script>el.textContent = 'Good Morning';</script></body></html>";
  // offlinePage writes the words it finds as declared variables, and lint reads them back to be
  // counted.
  const auto count = [&](std::optional<std::int64_t> passes) {
    CommunityBlock b = named("t");
    b.textPasses = passes;
    return CompositionCheck::lint(CB::offlinePage(page, b)).variables.size();
  };
  EXPECT_EQ(count(std::nullopt), 4u) << "absent means every pass";
  EXPECT_EQ(count(1), 2u) << "the heading and the bold word";
  // The number isn't a level: 4 finds fewer words than 1, so a larger value doesn't include the
  // smaller one's work.
  EXPECT_EQ(count(4), 1u);
  CommunityBlock none = named("t");
  none.textPasses = 0;
  EXPECT_EQ(CB::offlinePage(page, none), GSAPCompat::convert(page).html);
}

}  // namespace
}  // namespace brevanto
