// The flows home's library logic: which flows it holds and locks, when filters show
// and count, word search ignoring case and diacritics, the section order, the season
// block, the chips, the remix banner's match and the run estimate.
#include <gtest/gtest.h>

#include <cmath>

#include "generate/FlowsLibrary.h"

namespace brevanto {
namespace {

using Category = ComfyFlow::Category;

// The sound and featured values stay unset unless a test passes them, and unset is a third state
// beside true and false. Most tables below lean on that: a flow made with the defaults has video
// output and says nothing of sound.
ComfyFlow flow(std::string id, Category category, std::string title = "Flow", std::string summary = "",
               ComfyFlow::Output output = ComfyFlow::Output::video, std::optional<bool> sound = std::nullopt,
               std::optional<bool> featured = std::nullopt) {
  ComfyFlow f;
  f.id = std::move(id);
  f.category = category;
  f.title = std::move(title);
  f.summary = std::move(summary);
  f.output = output;
  f.sound = sound;
  f.featured = featured;
  return f;
}

// The merged list is the runnable flows followed by the unavailable ones, so an unavailable flow
// stands in two lists, with its reason in one of them. The loop has to copy the flows before the
// pairs are moved away; after the move there would be nothing left to append.
FlowsLibrary over(std::vector<ComfyFlow> runnable, std::vector<std::pair<ComfyFlow, std::string>> unavailable = {}) {
  FlowsLibrary l;
  l.catalogue.runnable = runnable;
  l.catalogue.merged = runnable;
  for (const auto& [f, reason] : unavailable) l.catalogue.merged.push_back(f);
  l.catalogue.unavailable = std::move(unavailable);
  return l;
}

std::vector<std::string> ids(const std::vector<ComfyFlow>& flows) {
  std::vector<std::string> out;
  for (const auto& f : flows) out.push_back(f.id);
  return out;
}

// Flattens the sections to "title:id" strings, so that one comparison checks the headings, the
// order of the sections and the order of the flows inside them.
std::vector<std::string> sectionIDs(const FlowsLibrary& l) {
  std::vector<std::string> out;
  for (const auto& s : l.sections())
    for (const auto& f : s.flows) out.push_back(std::string(categoryTitle(s.category)) + ":" + f.id);
  return out;
}

TEST(FlowsLibrary, HoldsRunnableAndTokenLockedFlowsButNotYoursNorThoseNeedingANewerProgram) {
  auto l =
      over({flow("a", Category::scenes), flow("yours-mine", Category::look)},
           {{flow("ltx", Category::effects, "LTX", "", ComfyFlow::Output::video, true), "Needs a Hugging Face token"},
            {flow("new", Category::music), "Needs a newer Brevanto"}});
  l.catalogue.merged.push_back(flow("stray", Category::other));  // not runnable, not locked
  // The flow yours-mine is runnable and still left out, and so is new, whose reason asks for a
  // newer program; that one turns up among the coming flows below.
  EXPECT_EQ(ids(l.libraryFlows()), (std::vector<std::string>{"a", "ltx"}));
  EXPECT_EQ(ids(l.lockedFlows()), std::vector<std::string>{"ltx"});
  ASSERT_EQ(l.comingFlows().size(), 1u);
  EXPECT_EQ(l.comingFlows()[0].second, "Needs a newer Brevanto");
  // Here ltx is the one flow with sound set to true, so a locked flow is enough.
  EXPECT_TRUE(l.hasSoundFlows());

  // Given flows replace the catalogue; locked ids count only with them.
  auto given = over({flow("a", Category::scenes)});
  given.lockedIDs = std::set<std::string>{"a"};
  EXPECT_EQ(ids(given.lockedFlows()), std::vector<std::string>{});
  given.flows = std::vector<ComfyFlow>{flow("x", Category::look), flow("a", Category::scenes)};
  EXPECT_EQ(ids(given.lockedFlows()), std::vector<std::string>{"a"});
  // With flows still given but no set of locked ids, nothing is locked, although "a" is still in
  // the list.
  given.lockedIDs.reset();
  EXPECT_TRUE(given.lockedFlows().empty());
  EXPECT_TRUE(given.comingFlows().empty());
}

TEST(FlowsLibrary, FiltersShowFromTenFlowsOutsideRemix) {
  // Three remix flows are added to every count. With nine others the library holds twelve flows
  // and the filters stay hidden, so the remix flows don't count towards the ten.
  for (const auto& [others, shows] : std::vector<std::pair<int, bool>>{{0, false}, {9, false}, {10, true}}) {
    std::vector<ComfyFlow> flows;
    for (int i = 0; i < 3; ++i) flows.push_back(flow("remix-" + std::to_string(i), Category::remix));
    for (int i = 0; i < others; ++i) flows.push_back(flow("f" + std::to_string(i), Category::look));
    EXPECT_EQ(over(flows).showsFilters(), shows) << others;
  }
  const auto empty = over({});
  EXPECT_TRUE(empty.sections().empty());
  EXPECT_TRUE(empty.chipCategories().empty());
  EXPECT_TRUE(empty.seasonFlows().empty());
}

TEST(FlowsLibrary, WhatCountsAsAnActiveFilterAndWhatTheWordsAre) {
  // Filtering and having words are separate questions. Spaces, tabs or a no-break space alone are
  // no filter, but line breaks alone are one although they give no words. An em space parts two
  // words just as a plain space would.
  const struct {
    std::string query;
    bool filtering;
    std::vector<std::string> words;
  } cases[] = {
      {"", false, {}},       {"   \t", false, {}},
      {"\n\n", true, {}},    {" sound\u2003clean\n", true, {"sound", "clean"}},
      {"\u00A0", false, {}},
  };
  for (const auto& c : cases) {
    auto l = over({});
    l.query = c.query;
    EXPECT_EQ(l.isFiltering(), c.filtering) << c.query;
    EXPECT_EQ(FlowsLibrary::words(c.query), c.words) << c.query;
  }
  auto l = over({});
  // The query is still empty here, so the sound switch is a filter by itself.
  l.soundOnly = true;
  EXPECT_TRUE(l.isFiltering());
}

TEST(FlowsLibrary, SearchTable) {
  // The image flows s and i are there for the VIDEO search: s has sound set and is found, i has
  // none and isn't. Flow e is found for its default video output.
  const std::vector<ComfyFlow> all{
      flow("v", Category::scenes, "Beach", "", ComfyFlow::Output::video),
      flow("s", Category::look, "Picture", "", ComfyFlow::Output::image, true),
      flow("i", Category::look, "Still", "", ComfyFlow::Output::image),
      flow("e", Category::effects, "Glow"),
      flow("fx", Category::sound, "Boom", "", ComfyFlow::Output::audio),
      flow("c", Category::cleanUp, "Café noise clean", "Removes the sound of the room", ComfyFlow::Output::audio),
  };
  // Results come in section order, not in the order of the list: Scenes, Effects, Looks for flows
  // listed as v, s, e. A word may match the section's title, as "effects" does for fx. Several
  // words must all match but may do so in different places: "clean sound" takes one from the title
  // of c and the other from its summary, while fx has the sound but not the clean.
  const struct {
    std::string query;
    std::vector<std::string> found;
  } cases[] = {
      {"VIDEO", {"Scenes:v", "Effects:e", "Looks:s"}},
      {"effects", {"Effects:e", "Sound effects:fx"}},
      {"clean sound", {"Clean up:c"}},
      {"sound clean", {"Clean up:c"}},
      {"cafe", {"Clean up:c"}},
      {"nothing-like-this", {}},
  };
  for (const auto& c : cases) {
    auto l = over(all);
    l.query = c.query;
    EXPECT_EQ(sectionIDs(l), c.found) << c.query;
  }
}

TEST(FlowsLibrary, SectionsKeepTheTableOrderAndSeasonTakesFeaturedFlowsOnlyWithoutAFilter) {
  auto l = over({flow("o1", Category::other), flow("s1", Category::seasonal), flow("o2", Category::other),
                 flow("hot", Category::look, "Hot", "", ComfyFlow::Output::video, std::nullopt, true),
                 flow("r", Category::remix, "Remix", "", ComfyFlow::Output::video, std::nullopt, true),
                 flow("v", Category::voice, "Speak", "", ComfyFlow::Output::audio)});
  // The featured flow hot is missing from its own section because the season block has it, while
  // r, featured too, is a remix and appears in neither. Flows o1 and o2 keep their listed order.
  EXPECT_EQ(sectionIDs(l), (std::vector<std::string>{"Seasonal:s1", "Voice:v", "More:o1", "More:o2"}));
  EXPECT_EQ(ids(l.seasonFlows()), std::vector<std::string>{"hot"});
  // The chips still offer the look category, though its one flow sits in the season block and not
  // in a section.
  EXPECT_EQ(l.chipCategories(),
            (std::vector<Category>{Category::seasonal, Category::voice, Category::look, Category::other}));
  // Any filter sends a featured flow back to its own section; otherwise a search for it would find
  // nothing there.
  l.query = "hot";
  EXPECT_EQ(sectionIDs(l), std::vector<std::string>{"Looks:hot"});
  l.query.clear();
  l.category = Category::voice;
  EXPECT_EQ(sectionIDs(l), std::vector<std::string>{"Voice:v"});
  l.category.reset();
  // None of these flows has sound set to true, and an unset value doesn't pass as sound, even for
  // a video flow.
  l.soundOnly = true;
  EXPECT_TRUE(l.sections().empty());
}

TEST(FlowsLibrary, RemixBannerMatchesWordsOfItsPhraseWithNoCategoryOrSoundFilter) {
  // Every word has to be in the phrase, so "remix video" fails on its second word. A lone line
  // break matches: it counts as an active filter yet yields no words that could fail. Empty or
  // blank text is no filter and so no match.
  const struct {
    std::string query;
    std::optional<Category> category;
    bool soundOnly;
    bool match;
  } cases[] = {
      {"Swap", std::nullopt, false, true},         {"remix character", std::nullopt, false, true},
      {"remix video", std::nullopt, false, false}, {"", std::nullopt, false, false},
      {"\n", std::nullopt, false, true},           {"swap", Category::look, false, false},
      {"swap", std::nullopt, true, false},         {"  ", std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    auto l = over({});
    l.query = c.query;
    l.category = c.category;
    l.soundOnly = c.soundOnly;
    EXPECT_EQ(l.matchesRemixHero(), c.match) << c.query;
  }
}

TEST(FlowsLibrary, EstimateTextTable) {
  // For 111 seconds at 0.59 an hour the cost is 111 / 3600 * 0.59 = 0.018, shown as 0.02; at 0.44
  // it is 0.0136, shown as 0.01. Zero and 20 seconds both read as one minute, the least that is
  // shown. A time that isn't a number, or is far too large, gives no text at all.
  const struct {
    double seconds, rate;
    std::optional<std::string> text;
  } cases[] = {
      {111, 0.59, "2 min \u00B7 ~$0.02"},  {111, 0.44, "2 min \u00B7 ~$0.01"}, {20, 0.59, "1 min \u00B7 ~$0.00"},
      {20, 0.44, "1 min \u00B7 ~$0.00"},   {0, 0.59, "1 min \u00B7 ~$0.00"},   {90, 0.59, "2 min \u00B7 ~$0.01"},
      {3600, 1.2, "60 min \u00B7 ~$1.20"}, {NAN, 0.59, std::nullopt},          {1e300, 0.59, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(estimateText(c.seconds, c.rate), c.text) << c.seconds;
}

// The flag picks the fallback, 0.59 or 0.44, and matters just when the live rate is missing or
// unusable. A live rate of zero is a real rate and is kept.
TEST(FlowsLibrary, ThePodRateIsTheLivePodsUnlessItIsNotAFiniteNonNegativeNumber) {
  EXPECT_EQ(podRate(std::nullopt, true), 0.59);
  EXPECT_EQ(podRate(std::nullopt, false), 0.44);
  EXPECT_EQ(podRate(0.79, true), 0.79);
  EXPECT_EQ(podRate(0.0, false), 0.0);
  EXPECT_EQ(podRate(NAN, true), 0.59);
  EXPECT_EQ(podRate(-1.0, false), 0.44);
  EXPECT_EQ(podRate(INFINITY, true), 0.59);
}

TEST(FlowsLibrary, CategoryTitlesForHeadingsAndChips) {
  // Some chips have a shorter title than their section's heading, while others share it, as More
  // does.
  EXPECT_EQ(categoryTitle(Category::product), "Product shots");
  EXPECT_EQ(categoryChipTitle(Category::product), "Product");
  EXPECT_EQ(categoryChipTitle(Category::camera), "Camera");
  EXPECT_EQ(categoryChipTitle(Category::sound), "Sound");
  EXPECT_EQ(categoryChipTitle(Category::finish), "Finish");
  EXPECT_EQ(categoryChipTitle(Category::other), "More");
}

}  // namespace
}  // namespace brevanto
