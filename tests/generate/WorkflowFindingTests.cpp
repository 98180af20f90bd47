// Finding a flow for the assistant: the keywords of a request, the Library and Yours
// flows that match them (ignoring case and accents, capped), the community search
// asked with the keywords through a scripted fetcher, and the next line.
#include <gtest/gtest.h>

#include "ScriptedFetcher.h"
#include "generate/UserFlowStore.h"
#include "generate/WorkflowService.h"
#include "support/ScratchFolder.h"
#include "support/TaskTesting.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace WS = WorkflowService;

// Words are lower-cased but keep their accents, and a repeated word is kept twice. Spaces and
// commas split and a tab doesn't; empty pieces between commas vanish. The limit of three counts
// what is left after the stop words: "Make me a video from this photo, with music" loses six words
// and keeps three.
TEST(WorkflowKeywords, StopWordsShortWordsAndTheFirstThree) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Make me a video from this photo, with music", "video photo music"},
      {"wan image to video with lip-sync", "wan image video"},
      {"Wan 2.2 image to video", "wan 2.2 image"},
      {"make me a video", "video"},
      {"with the a of", ""},
      {"", ""},
      {"tab\tinside,comma,,split", "tab\tinside comma split"},
      {"Été ÉTÉ", "été été"},
  };
  for (const auto& [request, words] : cases) EXPECT_EQ(WS::keywords(request), words) << request;
}

// The fixed summary holds none of the words searched for below, so a match has to come from the
// id, the title, the output or the sound flag.
ComfyFlow libraryFlow(std::string id, std::string title, ComfyFlow::Output output = ComfyFlow::Output::image) {
  ComfyFlow f;
  f.id = std::move(id);
  f.title = std::move(title);
  f.summary = "A flow.";
  f.output = output;
  f.licence.name = "Apache-2.0";
  return f;
}

const std::string kTemplates = "GET https://raw.githubusercontent.com/Comfy-Org/workflow_templates/" +
                               std::string(WS::kTemplatesCommit) + "/templates/index.json";

struct Finding : ::testing::Test {
  void SetUp() override { testing::ensureOffscreenApplication(); }
  testing::ScratchFolder dir;
  // Declared after dir, because its folder is made from dir's path and members are built in order
  // of declaration.
  UserFlowStore store{dir / "Yours"};
  testing::ScriptedFetcher fetcher;
  std::vector<ComfyFlow> library;

  // The bindings point at the fixture's own members, and the library is read when the search asks
  // for it, so a test may add flows up to the call.
  Json find(std::string request, std::vector<CommunityItem::Source> sources) {
    WS::Bindings b;
    b.store = &store;
    b.fetcher = &fetcher;
    b.library = [this] { return library; };
    // With no key, the Civitai source ends in a note in these tests instead of a request.
    b.civitaiToken = [] { return std::optional<std::string>(); };
    auto result = testing::runTask(WS::findWorkflows(b, std::move(request), std::move(sources)));
    // The failure is added first so that the error text is shown; std::get then throws on the
    // string and ends the test.
    if (auto* e = std::get_if<std::string>(&result)) ADD_FAILURE() << *e;
    return std::get<Json>(std::move(result));
  }
};

TEST_F(Finding, LibraryMatchesIgnoreAccentsSkipYoursIdsAndCap) {
  library.push_back(libraryFlow("wan-video", "W\u00e1n motion", ComfyFlow::Output::video));
  // Its title matches "wan video" too, but an id that begins with "yours-" is left out of the
  // Library's matches.
  library.push_back(libraryFlow("yours-wan", "Wan video copy", ComfyFlow::Output::video));
  ComfyFlow sounding = libraryFlow("foley", "Foley", ComfyFlow::Output::video);
  sounding.sound = true;
  library.push_back(sounding);
  // More than the cap of ten. The matches come in library order, so the report holds pic-0 to
  // pic-9 and drops the other fifteen.
  for (int i = 0; i < 25; ++i) library.push_back(libraryFlow("pic-" + std::to_string(i), "Picture"));

  Json report = find("wan video", {});
  ASSERT_EQ(report.at("library").size(), 1u);
  // The whole object is compared, so a key added to the report fails here as well as a changed
  // value.
  EXPECT_EQ(report.at("library")[0],
            Json::parse(R"({"id":"wan-video","title":"Wán motion","summary":"A flow.","output":"video",)"
                        R"("licence":"Apache-2.0"})"));
  EXPECT_EQ(report.at("next"), "A Library or Yours flow runs as is with generate_run; prefer it over importing.");
  // With nothing to tell, the key is absent rather than an empty list.
  EXPECT_FALSE(report.contains("notes"));

  report = find("with sound", {});
  // "with" is a stop word, so only "sound" is searched. No id, title or summary contains it: the
  // flow is found by its sound flag.
  ASSERT_EQ(report.at("library").size(), 1u);
  EXPECT_EQ(report.at("library")[0].at("id"), "foley");

  report = find("picture", {});
  ASSERT_EQ(report.at("library").size(), 10u);
  EXPECT_EQ(report.at("library")[0].at("id"), "pic-0");
  EXPECT_EQ(report.at("library")[9].at("id"), "pic-9");
  EXPECT_TRUE(fetcher.log.empty());
}

TEST_F(Finding, YoursMatchesAndTheImportLine) {
  UserFlow mine;
  mine.flow.id = "yours-wan";
  mine.flow.title = "Wan video copy";
  mine.credit.author = "Someone";
  store.save(mine);
  // The same flow now stands in the store and in the library under one id; it must be reported
  // once, among Yours.
  library.push_back(libraryFlow("yours-wan", "Wan video copy"));

  Json report = find("wan", {});
  EXPECT_TRUE(report.at("library").empty());
  ASSERT_EQ(report.at("yours").size(), 1u);
  EXPECT_EQ(report.at("yours")[0], Json::parse(R"({"id":"yours-wan","title":"Wan video copy","runnable":true,)"
                                               R"("credit":"by Someone"})"));

  report = find("someone", {});  // the credit is searched too
  EXPECT_EQ(report.at("yours").size(), 1u);

  report = find("portrait", {});
  EXPECT_TRUE(report.at("yours").empty());
  // The line about importing is given when neither list has a match, even though no community
  // source was asked.
  EXPECT_EQ(report.at("next"),
            "Import a community workflow with import_workflow(url: its workflowURL), then review what it needs.");
}

TEST_F(Finding, CommunityAskedOnceWithTheKeywordsAndFailuresBecomeNotes) {
  fetcher.answer(kTemplates, 503);
  const Json report = find("Make me a video from this photo, with music",
                           {CommunityItem::Source::templates, CommunityItem::Source::civitai});
  // One request for two sources: the templates index is fetched whole, without the keywords in its
  // address, and Civitai isn't asked without a key. Both failures leave the report usable, with
  // "community" present and empty.
  EXPECT_EQ(fetcher.calls(), std::vector<std::string>{kTemplates});
  ASSERT_TRUE(report.contains("notes"));
  EXPECT_EQ(report.at("notes").size(), 2u);  // templates failed, Civitai has no key
  EXPECT_TRUE(report.at("community").empty());
}

TEST_F(Finding, TheCivitaiKeyIsTrimmedRefusedWithControlCharactersAndTheQueryEncoded) {
  // Unencoded, the "&" would begin a new parameter and the "#" would cut off everything after it,
  // limit and nsfw included.
  const std::string asked =
      "GET https://civitai.com/api/v1/models?types=Workflows&query=a%26b%3Dc%2Bd%23e&limit=20&nsfw=false";
  fetcher.answer(asked, 200, R"({"items": []})");
  struct Case {
    std::optional<std::string> key;
    std::optional<std::string> sent;  // the Authorization header; none: Civitai isn't asked
  };
  // Trimming comes before the check for control characters: the newline at the end of the first
  // key is only trimmed, while the line break inside the second would begin another header, so
  // that key isn't sent. A key of spaces counts as none.
  const std::vector<Case> cases = {{" key-1 \n", "Bearer key-1"},
                                   {"key\r\nX-Other: 1", std::nullopt},
                                   {"  ", std::nullopt},
                                   {std::nullopt, std::nullopt}};
  for (const Case& c : cases) {
    // The log is emptied for each row, so that a request sent for the first key isn't counted for
    // the later ones.
    fetcher.log.clear();
    const auto result =
        testing::runTask(WS::searchCommunity("a&b=c+d#e", {CommunityItem::Source::civitai}, fetcher, c.key));
    ASSERT_TRUE(std::holds_alternative<WS::Search>(result));
    const WS::Search& search = std::get<WS::Search>(result);
    if (c.sent) {
      ASSERT_EQ(fetcher.calls(), std::vector<std::string>{asked});
      EXPECT_EQ(fetcher.log[0].headers.at("Authorization"), *c.sent);
      EXPECT_TRUE(search.notes.empty());
    } else {
      // An unusable key isn't an error: the result is still a Search, with one note that asks for
      // the key.
      EXPECT_TRUE(fetcher.log.empty()) << c.key.value_or("(none)");
      ASSERT_EQ(search.notes.size(), 1u);
      EXPECT_NE(search.notes[0].find("needs your Civitai API key"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace brevanto
