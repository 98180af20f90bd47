// The instant-command router against the scripted decision service on 127.0.0.1:
// which questions one request asks and how the answers become a route or nothing.
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include "ChatTesting.h"
#include "assistant/ToolRegistry.h"
#include "assistant/chat/CommandRouter.h"
#include "support/FakeDecisionService.h"

namespace brevanto::testing {
namespace {

AgentTool routable(std::string name, Json properties) {
  AgentTool t;
  t.name = std::move(name);
  t.title = "Title " + t.name;
  t.description = "Does " + t.name + ".";
  t.properties = std::move(properties);
  t.run = [](Json) -> QCoro::Task<ToolValue> {
    Json value = Json{{"message", "ran"}};
    co_return value;
  };
  return t;
}

ToolRegistry::Environment routerTools(bool withCandidates) {
  ToolRegistry::Environment e;
  e.families = {{"projectTools", [withCandidates](ToolRegistry&) {
                   std::vector<AgentTool> out;
                   out.push_back(routable("rename_project", {{"project", projectProperty()}}));
                   if (!withCandidates) return out;
                   out.push_back(routable("clean_up", {{"project", projectProperty()},
                                                       {"pauses", {{"type", "boolean"}, {"description", "Cut pauses"}}},
                                                       {"level", {{"enum", {"light", "strong"}}}},
                                                       {"seconds", {{"type", "number"}}}}));
                   out.push_back(routable("export_project", {{"project", projectProperty()}}));
                   return out;
                 }}};
  e.resolveProject = [](const Json&, const ToolCallContext&) -> std::filesystem::path {
    throw ToolError("No project here.");
  };
  return e;
}

Json noul(double v) { return {{"type", "noul"}, {"noul", v}}; }
Json choice(const std::string& c, double v) { return {{"type", "choice"}, {"choice", c}, {"confidence", v}}; }

DecisionClient clientFor(const FakeDecisionService& service) {
  DecisionClient client;
  client.provider = DecisionProvider::teyo;
  client.endpoint = QUrl(QString::fromStdString(service.address()));
  client.apiKey = "local";
  client.model = "tiny";
  return client;
}

std::optional<CommandRouter::Route> routed(const ToolRegistry& tools, const FakeDecisionService& service,
                                           std::string request = "remove the ums") {
  const CommandRouter router{tools, clientFor(service)};
  std::optional<std::optional<CommandRouter::Route>> out;
  [](const CommandRouter& r, std::string text, std::optional<std::optional<CommandRouter::Route>>& o) -> QCoro::Task<> {
    auto routing = r.route(std::move(text));
    o = co_await std::move(routing);
  }(router, std::move(request), out);
  EXPECT_TRUE(waitUntil([&] { return out.has_value(); }));
  return out.value_or(std::nullopt);
}

TEST(CommandRouter, SettableParametersAreChoicesAndSwitchesSortedWithoutTheProject) {
  const AgentTool tool = routable("t", {{"project", {{"type", "boolean"}}},
                                        {"zeta", {{"type", "boolean"}}},
                                        {"alpha", {{"enum", {"a", "b"}}}},
                                        {"mixed", {{"enum", {"a", 1}}}},
                                        {"n", {{"type", "number"}}},
                                        {"bare", "boolean"}});
  std::vector<std::string> names;
  for (const auto& [name, schema] : CommandRouter::settableParameters(tool)) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "zeta"}));
}

TEST(CommandRouter, OneRequestAsksTheToolAndTwoQuestionsPerSetting) {
  ToolRegistry tools(routerTools(true));
  FakeDecisionService service;
  service.script(FakeDecisionService::answering([](const std::string&, const nlohmann::json&) { return nullptr; }));
  EXPECT_FALSE(routed(tools, service, "add captions"));
  ASSERT_EQ(service.requests().size(), 1u);
  const auto requests = service.requests();
  const auto& request = requests[0];
  EXPECT_EQ(request.questionKeys(), (std::vector<std::string>{"__tool__", "clean_up.level", "clean_up.level?",
                                                              "clean_up.pauses", "clean_up.pauses?"}));
  const auto& body = request.body;
  EXPECT_NE(body.dump().find("add captions"), std::string::npos);
  EXPECT_NE(body.dump().find("Brevanto, a screen-recording editor, with a recording open."), std::string::npos);
  const std::string questions = body["questions"].dump();
  EXPECT_NE(questions.find("Title clean_up: Does clean_up."), std::string::npos) << questions;
  EXPECT_NE(questions.find("Anything else: a question"), std::string::npos);
  EXPECT_NE(questions.find("setting of \u201CTitle clean_up\u201D: level?"), std::string::npos)
      << "a setting without a description is asked about by its name";
  EXPECT_NE(questions.find("want this setting of \u201CTitle clean_up\u201D on: Cut pauses?"), std::string::npos)
      << questions;
  EXPECT_EQ(questions.find("rename_project"), std::string::npos) << "only the candidates are offered";
}

TEST(CommandRouter, NoCandidateToolAsksNothing) {
  ToolRegistry tools(routerTools(false));
  FakeDecisionService service;
  EXPECT_FALSE(routed(tools, service));
  EXPECT_TRUE(service.requests().empty());
}

TEST(CommandRouter, AnswersBecomeARouteOnlyWhenEveryStepIsSure) {
  struct Case {
    std::string name;
    Json tool;
    double pausesMentioned, pausesOn, levelMentioned;
    Json level;
    std::optional<Json> arguments;  // nothing: no route
    double confidence = 0;
  };
  const std::vector<Case> cases{
      {"sure tool, nothing mentioned", choice("clean_up", 0.9), 0.1, 0.9, 0.2, choice("light", 0.9), Json::object(),
       0.9},
      {"tool at 0.84", choice("clean_up", 0.84), 0.1, 0.9, 0.2, choice("light", 0.9), std::nullopt},
      {"tool at 0.85", choice("clean_up", 0.85), 0.1, 0.9, 0.2, choice("light", 0.9), Json::object(), 0.85},
      {"other even when sure", choice("other", 0.99), 0.1, 0.9, 0.2, choice("light", 0.9), std::nullopt},
      {"a tool not offered", choice("rename_project", 0.99), 0.1, 0.9, 0.2, choice("light", 0.9), std::nullopt},
      {"switch not mentioned stays out", choice("clean_up", 0.95), 0.2, 0.9, 0.1, choice("light", 0.9), Json::object(),
       0.95},
      {"switch off", choice("clean_up", 0.95), 0.8, 0.1, 0.1, choice("light", 0.9), Json{{"pauses", false}}, 0.9},
      {"switch on", choice("clean_up", 0.95), 0.8, 0.75, 0.1, choice("light", 0.9), Json{{"pauses", true}}, 0.75},
      {"switch undecided", choice("clean_up", 0.95), 0.8, 0.5, 0.1, choice("light", 0.9), std::nullopt},
      {"enum mentioned", choice("clean_up", 0.95), 0.1, 0.5, 0.9, choice("strong", 0.8), Json{{"level", "strong"}},
       0.8},
      {"enum half mentioned", choice("clean_up", 0.95), 0.1, 0.5, 0.5, choice("strong", 0.9), std::nullopt},
      {"enum unsure", choice("clean_up", 0.95), 0.1, 0.5, 0.9, choice("strong", 0.65), std::nullopt},
      {"no tool answer", nullptr, 0.1, 0.9, 0.2, choice("light", 0.9), std::nullopt},
      {"a setting unanswered", choice("clean_up", 0.95), 0.1, 0.9, 0.2, nullptr, std::nullopt},
      {"no settings asked for", choice("export_project", 0.9), 0.5, 0.5, 0.5, nullptr, Json::object(), 0.9},
  };
  ToolRegistry tools(routerTools(true));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDecisionService service;
    service.script(FakeDecisionService::answering([&c](const std::string& key, const nlohmann::json&) -> Json {
      if (key == "__tool__") return c.tool;
      if (key == "clean_up.pauses?") return noul(c.pausesMentioned);
      if (key == "clean_up.pauses") return noul(c.pausesOn);
      if (key == "clean_up.level?") return noul(c.levelMentioned);
      if (key == "clean_up.level") return c.level;
      return nullptr;
    }));
    const auto route = routed(tools, service);
    ASSERT_EQ(route.has_value(), c.arguments.has_value());
    if (!route) continue;
    EXPECT_EQ(route->arguments, *c.arguments);
    EXPECT_NEAR(route->confidence, c.confidence, 1e-9);
    EXPECT_FALSE(route->arguments.contains("project"));
  }
}

TEST(CommandRouter, AServiceFailureGivesNothing) {
  ToolRegistry tools(routerTools(true));
  FakeDecisionService service;
  service.script([](const DecisionRequest&, int) { return DecisionReply{500, {}, "down", {}}; });
  EXPECT_FALSE(routed(tools, service));
}

}  // namespace
}  // namespace brevanto::testing
