// Fonts and map data given to pages instead of the network: which families a page
// gets (named anywhere, or an alias inside a font declaration, never one it
// declares itself), the rules' form, and the map script's atlas data in stem order.
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/Base64.h"
#include "foundation/Files.h"
#include "model/composition/CompositionFonts.h"
#include "support/ScratchTest.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using CompositionFontsTest = testing::ScratchTest;
using Face = CompositionFonts::Face;

// The families each rule declares, in order.
std::vector<std::string> declared(const std::string& css) {
  // Gives one entry per rule, so a family with two weights shows up twice. In a rule starting
  // "@font-face { font-family: \"Inter\"", the marker is found at 13 and is 14 long, so the name
  // is read from 27 up to the next quote.
  std::vector<std::string> out;
  const std::string marker = "font-family: \"";
  for (auto at = css.find(marker); at != std::string::npos; at = css.find(marker, at + 1)) {
    const auto from = at + marker.size();
    out.push_back(css.substr(from, css.find('"', from) - from));
  }
  return out;
}

TEST_F(CompositionFontsTest, APageGetsTheFamiliesItNamesAndTheAliasesItDeclares) {
  // Inter has two faces and Montserrat one, so the number of rules tells which family an alias was
  // drawn from. Roboto's file is never written below.
  const std::vector<Face> faces = {{"Inter", 400, "inter-400.woff2", "U+0000-00FF"},
                                   {"Inter", 700, "inter-700.woff2", "U+0000-00FF"},
                                   {"Montserrat", 400, "montserrat-400.woff2", "U+0000-00FF"},
                                   {"Roboto", 400, "roboto-missing.woff2", "U+0000-00FF"}};
  // The contents needn't be real fonts: the bytes are inlined as they are, without being parsed.
  writeFileAtomically(dir / "inter-400.woff2", "four");
  writeFileAtomically(dir / "inter-700.woff2", "seven");
  writeFileAtomically(dir / "montserrat-400.woff2", "m");
  struct Case {
    const char* name;
    std::string page;
    std::vector<std::string> families;
  };
  // A supplied family matches as a bare piece of text in any case, so "interval" brings in Inter's
  // two faces. An alias needs a font declaration around it, and its rules carry the alias in lower
  // case. "Arial Black" gives a single rule, so it resolved to the one-face family and the shorter
  // "arial" inside it didn't match too. An @font-face in the page switches off both kinds.
  const std::vector<Case> cases = {
      {"nothing named", "<p>Hello</p>", {}},
      {"a supplied family anywhere", "<p>The interval</p>", {"Inter", "Inter"}},
      {"an alias with fallbacks",
       "<style>h1 { font-family: 'Helvetica Neue', sans-serif; }</style>",
       {"helvetica neue", "helvetica neue"}},
      {"an alias in a font shorthand", "<p style=\"font: 700 48px Arial\">x</p>", {"arial", "arial"}},
      {"the longer alias", "<style>h1 { font-family: Arial Black; }</style>", {"arial black"}},
      {"an alias outside a declaration", "<p>arial</p>", {}},
      {"a family the page declares", "<style>@font-face { font-family: 'Inter'; src: url(i.woff2); }</style>", {}},
      {"an alias the page declares",
       "<style>@font-face { font-family: arial; src: url(a.woff2); } h1 { font-family: Arial; }</style>",
       {}},
      {"a face whose file is missing", "<p style=\"font-family: Roboto\">x</p>", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(declared(CompositionFonts::css(c.page, faces, dir)), c.families);
  }
  // Passing one face gives one rule, which can then be compared whole.
  const std::string rule = CompositionFonts::css("<p>Inter</p>", {faces[0]}, dir);
  EXPECT_EQ(rule,
            "@font-face { font-family: \"Inter\"; font-weight: 400; font-style: normal; font-display: block; "
            "src: url(data:font/woff2;base64," +
                base64Encode("four") + ") format(\"woff2\"); unicode-range: U+0000-00FF; }");
  const std::string script = CompositionFonts::styleScript(rule);
  // The rules travel as quoted strings in a script array, so the quotes inside them have to be
  // escaped.
  EXPECT_TRUE(script.starts_with("(() => {\n  const css = [\"@font-face"));
  EXPECT_NE(script.find("data-brevanto-fonts"), std::string::npos);
}

TEST_F(CompositionFontsTest, TheShippedFontsCoverEveryAliasTarget) {
  const auto& supplied = CompositionFonts::suppliedFamilies();
  if (supplied.empty()) GTEST_SKIP() << "the program's resources are not built";
  for (const auto& [alias, target] : CompositionFonts::aliases()) {
    // Supplied families are keyed in lower case while alias targets keep their capitals, so
    // "Inter" is looked up as "inter". The lambda takes unsigned char because tolower is undefined
    // for negative values.
    std::string lower = target;
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_TRUE(supplied.count(lower)) << target;
  }
  // A page asking for Helvetica gets Inter's own files, named as it asked.
  const std::string css = CompositionFonts::css("<style>h1 { font-family: Helvetica; }</style>");
  EXPECT_NE(css.find("font-family: \"helvetica\"; font-weight: 700"), std::string::npos);
  // Six base64 characters hold 36 bits: the four signature bytes and the upper half of the next
  // byte, which is zero for a font with TrueType outlines.
  EXPECT_NE(css.find("base64,d09GMg"), std::string::npos) << "woff2 bytes (wOF2) inlined";
}

TEST_F(CompositionFontsTest, TheMapScriptHoldsTheLibrariesAndTheNamedAtlasesInStemOrder) {
  writeFileAtomically(dir / "d3.v7.min.js", "/*d3*/");
  writeFileAtomically(dir / "topojson-client.min.js", "/*topojson*/");
  writeFileAtomically(dir / "atlas-world-countries-110m.topojson", R"({"type":"Topology","n":1})");
  writeFileAtomically(dir / "atlas-us-states-10m.topojson", R"({"type":"Topology","n":2})");
  // Names three atlases in three ways: inside an address, as a call's argument and as a bare
  // string.
  const std::string page = "fetch('https://x/us-atlas@3/states-10m.json'); __bvAtlas('countries-110m'); 'land-110m'";
  // Keys come back sorted, not in the order the page mentions them, where states-10m is first.
  EXPECT_EQ(CompositionD3::mentionedKeys(page),
            (std::vector<std::string>{"countries-110m", "land-110m", "states-10m"}));
  const auto script = CompositionD3::script(page, dir);
  ASSERT_TRUE(script);
  EXPECT_TRUE(
      script->starts_with("/*d3*/\n/*topojson*/\nwindow.__bvAtlasData = {};\n"
                          "window.__bvAtlasData[\"countries-110m\"] = {\"type\":\"Topology\",\"n\":1};\n"
                          "window.__bvAtlasData[\"states-10m\"] = {\"type\":\"Topology\",\"n\":2};\n"))
      << "the missing land atlas is left out";
  // A page that names no atlas still gets both libraries. The search includes the bracket and
  // quote because the line creating the empty table also holds the bare name.
  EXPECT_EQ(CompositionD3::script("d3.select('svg')", dir)->find("__bvAtlasData[\""), std::string::npos);
  // d3 is still there, so this shows that one missing library is enough to give up the whole
  // script.
  fs::remove(dir / "topojson-client.min.js");
  EXPECT_FALSE(CompositionD3::script(page, dir)) << "no script without both libraries";

  EXPECT_TRUE(CompositionD3::usesMaps("d3.geoPath()"));
  EXPECT_TRUE(CompositionD3::usesMaps("window.__bvAtlas ('land-110m')"));
  // "d3" must start a word, which "myd3" doesn't, and topojson called directly isn't use of the
  // library's members.
  EXPECT_FALSE(CompositionD3::usesMaps("myd3.x; topojson()"));
}

}  // namespace
}  // namespace brevanto
