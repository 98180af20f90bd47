// The assistant's import of a workflow: from JSON text, a file path (with "~") and a
// link through a scripted fetcher; a class no pack provides still lands in Yours with
// its report asking for packs first, a failing link saves nothing, and the same
// workflow twice makes two flows.
#include <gtest/gtest.h>

#include <fstream>

#include <QtGlobal>

#include "ScriptedFetcher.h"
#include "generate/FlowDependencies.h"
#include "generate/UserFlowStore.h"
#include "generate/WorkflowService.h"
#include "support/ScratchFolder.h"
#include "support/TaskTesting.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace WS = WorkflowService;

constexpr const char* kWorkflow =
    R"({"1": {"class_type": "OddCustomNode", "inputs": {}},
        "2": {"class_type": "SaveImage", "inputs": {"images": ["1", 0], "filename_prefix": "out"}}})";

struct Importing : ::testing::Test {
  void SetUp() override {
    testing::ensureOffscreenApplication();
    // The lookups of the unknown class: ComfyUI-Manager's map and the registry know nothing.
    fetcher.answer("GET " + FlowDependencies::extensionNodeMapURL(), 404);
    fetcher.answer("GET " + FlowDependencies::registryURL("OddCustomNode").toString(QUrl::FullyEncoded).toStdString(),
                   404);
  }
  testing::ScratchFolder dir;
  UserFlowStore store{dir / "Yours"};
  testing::ScriptedFetcher fetcher;

  std::variant<Json, std::string> import(std::string source, std::optional<std::string> title = {}) {
    WS::Bindings b;
    b.store = &store;
    b.fetcher = &fetcher;
    b.library = [] { return std::vector<ComfyFlow>{}; };
    return testing::runTask(WS::importWorkflow(b, std::move(source), std::move(title), std::nullopt));
  }
};

Json ok(std::variant<Json, std::string> result) {
  if (auto* e = std::get_if<std::string>(&result)) {
    ADD_FAILURE() << *e;
    return {};
  }
  return std::get<Json>(std::move(result));
}

TEST_F(Importing, JsonTextWithAnUnknownClassIsSavedAndAsksForPacksFirst) {
  const Json report = ok(import(std::string("\n   ") + kWorkflow + "\n", std::string("Odd picture")));
  ASSERT_TRUE(report.is_object());
  EXPECT_EQ(report.at("unresolvedNodes"), Json::array({"OddCustomNode"}));
  EXPECT_EQ(report.at("next"),
            "Some nodes have no pack: swap them for core nodes with compose_flow, or ask the person for the pack.");
  EXPECT_EQ(report.at("nodes"), Json::array({"1: OddCustomNode", "2: SaveImage"}));
  const std::string id = report.at("id");
  const auto saved = store.flow(id);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->flow.title, "Odd picture");
  EXPECT_EQ(saved->credit.via, "agent");
  EXPECT_FALSE(saved->packsConfirmed);
  EXPECT_TRUE(std::filesystem::exists(store.folder() / id / UserFlowStore::kOriginalFile));

  // The same workflow again makes a second flow.
  const Json again = ok(import(kWorkflow, std::string("Odd picture")));
  EXPECT_NE(again.at("id"), report.at("id"));
  EXPECT_EQ(store.flows().size(), 2u);
}

TEST_F(Importing, FilePathsWithATildeAreNamedAfterTheFile) {
  const QByteArray home = qgetenv("HOME");
  qputenv("HOME", QByteArray::fromStdString(dir.path().string()));
  { std::ofstream(dir / "night-sky.json") << kWorkflow; }
  const Json report = ok(import("  ~/night-sky.json"));
  qputenv("HOME", home);
  ASSERT_TRUE(report.is_object());
  EXPECT_EQ(report.at("title"), "night-sky");
}

TEST_F(Importing, FailuresSaveNothing) {
  fetcher.answer("GET https://raw.githubusercontent.com/owner/repo/main/flow.json", 404);
  const auto failed = import("https://github.com/owner/repo/blob/main/flow.json");
  ASSERT_TRUE(std::holds_alternative<std::string>(failed));
  EXPECT_EQ(std::get<std::string>(failed), "Couldn't fetch the workflow: raw.githubusercontent.com answered 404.");
  // JSON text that begins with "[" is taken for a path.
  const auto list = import("[1, 2]");
  EXPECT_TRUE(std::holds_alternative<std::string>(list));
  EXPECT_TRUE(store.flows().empty());
}

}  // namespace
}  // namespace brevanto
