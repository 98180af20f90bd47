#pragma once
// Thread: main. Reads a typed request as one everyday editing tool with a few
// simple settings, using the fast decision model: one batch asks which tool the
// request wants and how each of that tool's switches and choices should be set.
// Anything uncertain gives nothing, and the request goes to the assistant as usual.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QCoro/QCoroTask>

#include "assistant/AgentTool.h"
#include "assistant/chat/ChatModel.h"
#include "assistant/decisions/DecisionClient.h"
#include "foundation/Json.h"

namespace brevanto {

class ToolRegistry;

struct CommandRouter {
  struct Route {
    AgentTool tool;
    Json arguments = Json::object();  // strings for choices, booleans for switches
    double confidence = 0;
  };

  static constexpr double kToolThreshold = 0.85;
  static constexpr double kMentioned = 0.7;
  static constexpr double kNotMentioned = 0.3;
  static constexpr std::string_view kToolKey = "__tool__";
  static constexpr std::string_view kOtherKey = "other";
  static constexpr std::string_view kOtherLabel =
      "Anything else: a question, a reply to something the assistant said, several different steps at once, or "
      "details these actions can't express (particular words, times, files, colours).";
  static constexpr std::string_view kContext = "Brevanto, a screen-recording editor, with a recording open.";

  const ToolRegistry& tools;
  DecisionClient client;

  // The tools a request may be routed to, in the order they are offered.
  static const std::vector<std::string>& candidates();
  // Properties that are a list of strings ("enum") or a boolean, but never the
  // project, sorted by name.
  static std::vector<std::pair<std::string, Json>> settableParameters(const AgentTool& tool);
  // The questions of one request, by key (exposed for tests).
  std::map<std::string, DecisionQuestion> questions(const std::vector<const AgentTool*>& offered) const;

  // Never fails: a client error or any uncertain answer gives nothing.
  QCoro::Task<std::optional<Route>> route(std::string request) const;

  // The chat's instant-command hook: the decision client is built anew for every
  // message (nothing when none is set up), so a change in the settings counts at once.
  static std::function<QCoro::Task<std::optional<ChatModel::Environment::InstantRoute>>(std::string)> chatHook(
      const ToolRegistry& tools, std::function<std::optional<DecisionClient>()> configured);
};

}  // namespace brevanto
