// Declared variables read from a page's text, and the template catalogue built from
// a folder: what is left out, and the editorial order.
#include <gtest/gtest.h>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/composition/CompositionTemplate.h"
#include "support/ScratchTest.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using CompositionTemplates = testing::ScratchTest;

// Covers what lint reads out of a page, its declared variables and its composition id, and then
// the catalogue that builds on it. The catalogue takes the JSON descriptions in a folder, pairs
// each with the page named after its id, and fills in the variables from that page. A scratch
// folder tests what is left out and how the rest is ordered. The shipped folder is then held to
// its exact list, and its pages go back through lint.
TEST(CompositionCheckVariables, DeclarationsAreReadFromTheHtmlTagThenTheRoot) {
  struct Case {
    const char* name;
    std::string html;
    std::vector<std::string> ids;
    bool bad;
  };
  // Ids and the bad flag are checked together because an empty list has two meanings: nothing was
  // declared, or the declaration couldn't be used. An object in place of an array and an entry
  // without an id set the flag. The script case holds "[{}]", an entry with no id, so it would set
  // the flag if script text were read as markup.
  const std::vector<Case> cases = {
      {"entities",
       R"(<html data-composition-variables="[{&quot;id&quot;: &quot;title&quot;}]"><body></body></html>)",
       {"title"},
       false},
      {"html tag wins",
       R"(<html data-composition-variables='[{"id": "a"}]'><div data-composition-id="x" data-composition-variables='[{"id": "b"}]'></div></html>)",
       {"a"},
       false},
      {"root without html attribute",
       R"(<html lang="en"><!-- <div data-composition-id="c"> --><div data-composition-id="x" data-composition-variables='[{"id": "b"}]'></div></html>)",
       {"b"},
       false},
      {"none", "<div data-composition-id=\"x\"></div>", {}, false},
      {"an object", R"(<html data-composition-variables='{"id": "a"}'></html>)", {}, true},
      {"an id missing", R"(<html data-composition-variables='[{"type": "text"}]'></html>)", {}, true},
      {"inside a script",
       "<script>var s = '<html data-composition-variables=\"[{}]\">';</script><html></html>",
       {},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto check = CompositionCheck::lint(c.html);
    std::vector<std::string> ids;
    for (const auto& v : check.variables) ids.push_back(v.id);
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(check.badVariables, c.bad);
  }
  // The default is text although the type is number, and 12.5 lies above the max of 10. Both are
  // kept as written, since reading a declaration neither converts nor clamps it. The unknown key
  // "extra" is passed over without spoiling the entry.
  const auto full = CompositionCheck::lint(
      R"(<html data-composition-variables='[{"id": "size", "type": "number", "label": "Size", "default": "12.5", "min": 0, "max": 10, "step": 0.5, "options": [{"value": "a", "label": "A"}], "extra": 1}]'></html>)");
  ASSERT_EQ(full.variables.size(), 1U);
  const auto& v = full.variables[0];
  EXPECT_EQ(v.type, "number");
  EXPECT_EQ(v.label, "Size");
  EXPECT_EQ(v.defaultValue->get(), "12.5");
  EXPECT_EQ(v.min, 0);
  EXPECT_EQ(v.max, 10);
  EXPECT_EQ(v.step, 0.5);
  ASSERT_TRUE(v.options);
  EXPECT_EQ(v.options->at(0).label, "A");
  EXPECT_EQ(CompositionCheck::Variable::fromJson(v.toJson()), v);
}

TEST(CompositionCheckRoot, TheRootIsTheFirstElementCarryingACompositionIdAsTheRendererFindsIt) {
  struct Case {
    const char* name;
    std::string html;
    std::optional<std::string> id;
  };
  // An attribute without a value gives an empty id, which is not the same as nullopt for no root.
  // The bare main is found here although lint's missing_composition_root rule wants the id in
  // quotes, so the two answers can differ for one page.
  const std::vector<Case> cases = {
      {"quoted", R"(<html><body><div data-composition-id="sale" data-duration="2"></div></body></html>)", "sale"},
      {"bare value", "<div data-composition-id=main></div>", "main"},
      {"no value", "<section data-composition-id></section>", ""},
      {"the first of two", R"(<div data-composition-id='a'><p data-composition-id="b"></p></div>)", "a"},
      {"none", "<html><body><h1>Sale</h1></body></html>", std::nullopt},
      {"empty page", "", std::nullopt},
      {"only in a comment", R"(<!-- <div data-composition-id="x"> --><h1>Sale</h1>)", std::nullopt},
      {"only in a script's text", R"(<script>const page = '<div data-composition-id="x">';</script><h1>Sale</h1>)",
       std::nullopt},
      {"only as text", "<p>data-composition-id=\"x\"</p>", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CompositionCheck::lint(c.html).compositionID, c.id);
  }
}

TEST_F(CompositionTemplates, TheCatalogueLeavesOutWhatDoesNotDecodeAndKeepsTheEditorialOrder) {
  // The description's file name is separate from its id, while the page is named after the id.
  // That lets the letters below run against the expected order, so a result in file order would
  // fail.
  const auto describe = [&](const std::string& file, Json description, bool page = true) {
    writeFileAtomically(dir / (file + ".json"), description.dump());
    if (page && description.contains("id"))
      writeFileAtomically(dir / (description["id"].get<std::string>() + ".html"),
                          R"(<html data-composition-variables='[{"id": "theme"}]'></html>)");
  };
  // A complete description, so that each broken one below differs from it in a single respect.
  const auto t = [](const std::string& id, const std::string& name) {
    return Json{{"id", id}, {"name", name}, {"summary", "s"}, {"category", "c"}, {"defaultDurationMs", 3000}};
  };
  // Neither file order nor name order gives the expected result: "A chart" would sort before "Z
  // bullets", yet bullets has the earlier editorial place. Zeta and alpha have no such place and
  // follow the placed ones, alpha first although its file comes last.
  describe("a", t("zeta", "Zeta"));
  describe("b", t("bar-chart", "A chart"));
  describe("c", t("bullets", "Z bullets"));
  describe("d", t("alpha", "Alpha"));
  Json textDuration = t("broken", "Broken");
  // A number written as text is not converted, and the template is left out just as if the field
  // were missing.
  textDuration["defaultDurationMs"] = "3000";
  describe("e", textDuration);
  Json noDuration = t("broken2", "Broken");
  noDuration.erase("defaultDurationMs");
  describe("f", noDuration);
  describe("g", t("pageless", "Pageless"), false);
  describe("h", t("latin1", "Latin-1 page"), false);
  // E9 opens a three-byte sequence in UTF-8, but "<" follows it, so the page can't be decoded. The
  // description itself is fine, which leaves the page as the reason.
  writeFileAtomically(dir / "latin1.html", "<html><h1>Caf\xE9</h1></html>");
  // Valid JSON that isn't an object has to be passed over without stopping the rest of the folder.
  writeFileAtomically(dir / "other.json", "[1, 2]");

  const auto list = CompositionTemplate::catalogue(dir);
  std::vector<std::string> ids;
  for (const auto& x : list) ids.push_back(x.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"bullets", "bar-chart", "alpha", "zeta"}));
  // The description has no variables, so this one can only have come from the page's html tag.
  ASSERT_EQ(list[0].variables.size(), 1U);
  EXPECT_EQ(list[0].variables[0].id, "theme");
  EXPECT_EQ(CompositionTemplate::named(list, "pageless"), nullptr);
  EXPECT_EQ(CompositionTemplate::named(list, "latin1"), nullptr) << "a page that is not UTF-8 is left out";
  // Ids match by exact case.
  EXPECT_EQ(CompositionTemplate::named(list, "Bullets"), nullptr);
  EXPECT_FALSE(list[0].toJson().contains("credit"));
  // This template does have a variable, as checked above, so the JSON form omits the list on
  // purpose and not because it is empty.
  EXPECT_FALSE(list[0].toJson().contains("variables"));
}

TEST(BuiltInTemplates, TheShippedCatalogueHasOneTemplateForEachIdInOrder) {
  // Reads the source tree through a path fixed at build time, so the result doesn't depend on the
  // working directory.
  const auto list = CompositionTemplate::catalogue(BV_SOURCE_DIR "/resources/compositions");
  std::vector<std::string> ids;
  for (const auto& x : list) ids.push_back(x.id);
  // The list is exact: adding, removing or moving a shipped template means changing it here too. A
  // template whose description or page stopped decoding would also show up, as a gap.
  EXPECT_EQ(ids,
            (std::vector<std::string>{
                "title-card",    "lower-third",   "callout",        "chapter-card", "end-card",     "progress-bar",
                "big-number",    "bullets",       "bar-chart",      "line-chart",   "code-reveal",  "keystrokes",
                "accent-title",  "steps",         "icon-row",       "doc-outline",  "line-diagram", "platform-card",
                "comment-cta",   "kinetic-type",  "flat-scene",     "board-scene",  "head-text",    "drone-telemetry",
                "backed-lockup", "problem-frame", "feature-callout"}));
  // The gesture callouts fill these.
  const auto declared = [&](const std::string& id) {
    std::vector<std::string> out;
    // The id must be one of the catalogue's, since named() gives nullptr for others and the result
    // is used directly.
    for (const auto& v : CompositionTemplate::named(list, id)->variables) out.push_back(v.id);
    return out;
  };
  // These templates may declare more variables than the ones looked for, but renaming one of these
  // in a page would leave a callout's value with nowhere to go.
  const auto callout = declared("callout"), number = declared("big-number");
  for (const char* v : {"text", "x", "y"}) EXPECT_NE(std::ranges::find(callout, v), callout.end()) << v;
  for (const char* v : {"value", "suffix", "label"}) EXPECT_NE(std::ranges::find(number, v), number.end()) << v;
  for (const auto& x : list) {
    SCOPED_TRACE(x.id);
    EXPECT_GT(x.defaultDurationMs, 0);
    EXPECT_FALSE(x.variables.empty());
    // Each page has the root the renderer draws from, so adding it is never refused.
    const auto check =
        CompositionCheck::lint(readFile(fs::path(BV_SOURCE_DIR "/resources/compositions") / (x.id + ".html")));
    EXPECT_TRUE(check.compositionID);
    // The program draws every one of its own pages itself, nothing to convert or hand out.
    EXPECT_EQ(check.verdict, CompositionCheck::Verdict::native) << check.toJson().dump();
  }
}

}  // namespace
}  // namespace brevanto
