// The one path of every tool call, whoever makes it: find the tool (following a
// grouped tool's action to its member), refuse what the caller may not do or what
// would harm a recording in progress, check the required parameters and hold every
// given one to its declaration (its type, range and words), ask the
// person when an outside agent wants a tool that needs approval, guard the agents'
// spending, run the handler with who called it, log a change to a project,
// shape the result and hide GPU pod addresses from remote callers. Refusals change
// nothing but the approval queue's own record.
#include <cmath>
#include <exception>
#include <limits>

#include <QRegularExpression>
#include <QString>

#include "assistant/DecisionLog.h"
#include "assistant/ToolRegistry.h"
#include "foundation/Text.h"

namespace brevanto {

namespace {

// The domain under which the rented GPU machines expose their ports.
constexpr std::string_view kPodProxyDomain = "proxy.runpod.net";
constexpr std::string_view kPodAddressHidden = "[pod address hidden]";
constexpr std::string_view kPodHidden = "[pod]";
constexpr std::string_view kUnexpectedFailure = "The tool stopped on an unexpected failure.";

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += ", ";
    out += p;
  }
  return out;
}

bool inSet(const std::vector<std::string>& set, std::string_view name) {
  return std::ranges::find(set, name) != set.end();
}

namespace Refusal {

std::string notAnObject(const std::string& name) { return "The arguments of " + name + " must be a JSON object."; }
std::string unknown(const std::string& name) { return "Unknown tool: " + name + ". Call tools/list for the tools."; }
std::string needsAction(const std::string& name, const AgentTool& grouped) {
  std::vector<std::string> words;
  for (const auto& a : grouped.actions) words.push_back(a.action);
  return name + " needs `action`: one of " + joined(words) + ".";
}
std::string localOnly(const std::string& name) {
  return name + " is only available on this computer, not through a tunnel.";
}
std::string recording(const std::string& tool) {
  return "A take is being recorded; " + tool +
         " runs the encoders or the processor hard and could drop its frames. Try again after it stops.";
}
std::string projectBusy(const std::string& tool) {
  return "Zure Vavar is giving disk space back from this project; " + tool +
         " would change it meanwhile. Try again after it ends.";
}
std::string missing(const std::string& name, const std::vector<std::string>& names) {
  return name + " needs " + joined(names) + ".";
}
std::string notAllowed(const std::string& tool) {
  return "The person didn't allow " + tool +
         " in Brevanto (they're asked in the app, and no answer in 2 minutes counts as no). Don't retry on your "
         "own; ask them what they'd like.";
}
std::string stoppedWaiting(const std::string& tool) {
  return "The call of " + tool + " was stopped while it waited for the person's answer; it did not run.";
}
std::string tooManyWaiting(std::size_t count) {
  return "The person already has " + std::to_string(count) +
         " requests from this agent waiting in Brevanto. Wait for their answers before asking again.";
}

}  // namespace Refusal

const QRegularExpression& podAddressPattern() {
  static const QRegularExpression pattern(
      QStringLiteral("https?://[A-Za-z0-9]+-[0-9]+\\.") +
          QRegularExpression::escape(QString::fromUtf8(kPodProxyDomain.data(), kPodProxyDomain.size())) +
          QStringLiteral("[^\\s\"']*"),
      QRegularExpression::UseUnicodePropertiesOption);
  return pattern;
}

std::string scrubbed(const std::string& text, const std::optional<std::string>& podId) {
  std::string out = text;
  if (out.find(kPodProxyDomain) != std::string::npos) {
    QString q = QString::fromStdString(out);
    q.replace(podAddressPattern(), QString::fromUtf8(kPodAddressHidden.data(), kPodAddressHidden.size()));
    out = q.toStdString();
  }
  if (podId && !podId->empty()) {
    for (auto at = out.find(*podId); at != std::string::npos; at = out.find(*podId, at + kPodHidden.size()))
      out.replace(at, podId->size(), kPodHidden);
  }
  return out;
}

void scrubValue(Json& value, const std::optional<std::string>& podId) {
  if (value.is_string()) {
    value = scrubbed(value.get_ref<const std::string&>(), podId);
  } else if (value.is_object() || value.is_array()) {
    for (auto& member : value) scrubValue(member, podId);
  }
}

}  // namespace

bool ToolRegistry::needsApproval(const AgentTool& tool, const Json& arguments) {
  return tool.confirm || tool.consent.asks(arguments).has_value();
}

std::string ToolRegistry::jsonText(const Json& value, bool pretty) {
  return value.dump(pretty ? 2 : -1, ' ', false, Json::error_handler_t::replace);
}

ToolResult ToolRegistry::hidePodAddresses(ToolResult result, const std::optional<std::string>& podId) {
  result.text = scrubbed(result.text, podId);
  if (result.structured) scrubValue(*result.structured, podId);
  return result;
}

ToolResult ToolRegistry::shape(const AgentTool& tool, ToolValue value, const Json& arguments,
                               const ToolCallContext& call) {
  if (!tool.readOnly && tool.properties.is_object() && tool.properties.contains("project") &&
      tool.name != "note_decision") {
    try {
      const auto bundle = resolveProject(arguments, call);
      DecisionLog::append({now(), tool.name, DecisionLog::summary(arguments), call.caller, std::nullopt, std::nullopt},
                          bundle);
    } catch (const std::exception&) {
      // No project to log in: the call goes on.
    }
  }
  ToolResult result;
  result.ok = true;
  Json inner;
  if (auto* withImages = std::get_if<WithImages>(&value)) {
    result.images = std::move(withImages->images);
    inner = std::move(withImages->value);
  } else {
    inner = std::move(std::get<Json>(value));
  }
  if (inner.is_string()) {
    result.text = rewriteToolNames(inner.get_ref<const std::string&>());
    result.structured = Json{{"message", result.text}};
  } else {
    result.text = jsonText(inner, false);
    if (result.text.size() < kRewriteLimitBytes) result.text = rewriteToolNames(result.text);
    result.structured = std::move(inner);
  }
  return result;
}

// A member with an `action` of its own reads it from the key named by its action
// word, recorder(action: control, control: marker); the group's `action` chose it.
void ToolRegistry::takeMemberAction(Json& arguments) {
  const std::string word = arguments.at("action").get<std::string>();
  Json own = arguments.contains(word) ? arguments[word] : Json();
  arguments.erase(word);
  arguments.erase("action");
  if (!own.is_null()) arguments["action"] = std::move(own);
}

std::optional<std::string> ToolRegistry::parameterRefusal(const AgentTool& chosen, Json& arguments,
                                                          const std::string& name) {
  // The values given first, so that one outside its range is named before any left out.
  for (const auto& parameter : chosen.parameters) {
    const auto given = arguments.find(parameter.name);
    if (given == arguments.end()) continue;
    // A word is judged as the handlers read text: trimmed, and a blank one as none
    // given (its default applies; a required one is missing).
    if (!parameter.values.empty() && parameter.type == ToolParameter::Type::String && given->is_string()) {
      std::string word(trimWhitespace(given->get_ref<const std::string&>()));
      if (word.empty()) {
        arguments.erase(given);
        continue;
      }
      *given = std::move(word);
    }
    if (auto refusal = parameter.admit(*given, name)) return refusal;
  }
  std::vector<std::string> missing;
  for (const auto& key : chosen.required)
    if (!arguments.contains(key)) missing.push_back(key);
  if (missing.empty()) return std::nullopt;
  // The first value left out names the refusal with the tool's own sentence when it has one.
  if (const auto* first = chosen.parameter(missing.front()))
    if (std::string own = first->missingRefusal(arguments); !own.empty()) return own;
  return Refusal::missing(name, missing);
}

bool ToolRegistry::projectIsBusy(const AgentTool& chosen, const Json& arguments, const ToolCallContext& context) const {
  if (chosen.readOnly || !environment_.projectBusy || !environment_.resolveProject) return false;
  std::optional<std::filesystem::path> project;
  try {
    project = environment_.resolveProject(arguments, context);
  } catch (const std::exception&) {
    // A call that names no project changes none.
  }
  return project && environment_.projectBusy(*project);
}

QCoro::Task<std::optional<std::string>> ToolRegistry::approvalRefusal(const AgentTool& chosen, const Json& arguments,
                                                                      const ToolCallContext& context) {
  if (environment_.noOneToAsk) co_return environment_.noOneToAsk(chosen);
  std::string client = context.caller;
  if (client.starts_with(ToolCaller::agentPrefix)) client.erase(0, ToolCaller::agentPrefix.size());
  if (approvals_.isFull(client)) co_return Refusal::tooManyWaiting(environment_.approvals.waitingPerClient);
  const bool allowed = co_await approvals_.ask(chosen, arguments, client, context.stop);
  if (!allowed && context.stop.stop_requested()) co_return Refusal::stoppedWaiting(chosen.name);
  if (!allowed) co_return Refusal::notAllowed(chosen.name);
  co_return std::nullopt;
}

QCoro::Task<std::optional<std::string>> ToolRegistry::reserveSpend(const AgentTool& chosen, const Json& arguments,
                                                                   const ToolCallContext& context, double& reserved) {
  const bool priced = chosen.costed || static_cast<bool>(estimateSpend);
  const bool exempt = !context.outsideAgent && inSet(budgetExemptCallers(), context.caller);
  if (!priced || exempt) co_return std::nullopt;
  // Without an estimator nothing tells the price.
  double cost = std::numeric_limits<double>::quiet_NaN();
  if (estimateSpend)
    cost = co_await estimateSpend(chosen.name, arguments);
  else if (environment_.estimateCost)
    cost = co_await environment_.estimateCost(chosen.name, arguments);
  // A price that isn't a finite number of 0 or more is none: refused, never run as
  // free. A registry without a room check holds no budget to refuse it from.
  if (!std::isfinite(cost) || cost < 0) {
    if (environment_.requireRoom) co_return std::string(kUnpricedCall);
    cost = 0;
  }
  if (cost <= 0) co_return std::nullopt;
  std::string refusal;
  try {
    if (environment_.requireRoom) environment_.requireRoom(cost);
  } catch (const std::exception& e) {
    refusal = e.what();
  }
  if (!refusal.empty()) co_return refusal;
  if (environment_.spend) environment_.spend(cost);
  reserved = cost;
  co_return std::nullopt;
}

QCoro::Task<ToolResult> ToolRegistry::runChosen(const AgentTool& chosen, const Json& arguments,
                                                const ToolCallContext& context) {
  std::optional<ToolValue> value;
  std::string error;
  try {
    if (chosen.run)
      value = co_await chosen.run(arguments, context);
    else
      throw ToolError(std::string(kUnexpectedFailure));
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = kUnexpectedFailure;
  }
  co_return value ? shape(chosen, std::move(*value), arguments, context) : ToolResult::failure(rewriteToolNames(error));
}

QCoro::Task<ToolResult> ToolRegistry::call(std::string name, Json arguments, ToolCallContext context) {
  if (arguments.is_null()) arguments = Json::object();
  if (!arguments.is_object()) co_return ToolResult::failure(Refusal::notAnObject(name));

  // 1-2. The tool, and a grouped tool's member.
  const AgentTool* found = tool(name);
  if (!found) co_return ToolResult::failure(Refusal::unknown(name));
  const AgentTool* resolved = resolve(name, arguments);
  if (!resolved) co_return ToolResult::failure(Refusal::needsAction(name, *found));
  const AgentTool& chosen = *resolved;  // the registry's tools never change once made
  if (resolved != found && chosen.properties.is_object() && chosen.properties.contains("action"))
    takeMemberAction(arguments);

  // 3-5. Remote callers, a take in progress, the parameters given and required, a busy project.
  if (context.remote && !chosen.remote) co_return ToolResult::failure(Refusal::localOnly(name));
  if (chosen.heavy && environment_.takeInProgress && environment_.takeInProgress())
    co_return ToolResult::failure(Refusal::recording(chosen.name));
  if (auto refusal = parameterRefusal(chosen, arguments, name)) co_return ToolResult::failure(std::move(*refusal));
  if (projectIsBusy(chosen, arguments, context)) co_return ToolResult::failure(Refusal::projectBusy(chosen.name));

  // 6. The person's approval for an outside agent.
  if (context.outsideAgent && needsApproval(chosen, arguments))
    if (auto refusal = co_await approvalRefusal(chosen, arguments, context))
      co_return ToolResult::failure(std::move(*refusal));

  // 7. The spend guard: the person and the editor spend freely, never an outside agent.
  double reserved = 0;
  if (auto refusal = co_await reserveSpend(chosen, arguments, context, reserved))
    co_return ToolResult::failure(std::move(*refusal));

  // 8. Run.
  ToolResult result = co_await runChosen(chosen, arguments, context);

  // 9. A priced call that failed gives its cost back.
  if (reserved > 0 && !result.ok && environment_.spend) environment_.spend(-reserved);

  // 10. Remote callers never see the GPU pod's address.
  if (context.remote)
    result = hidePodAddresses(std::move(result), environment_.podId ? environment_.podId() : std::nullopt);
  co_return result;
}

}  // namespace brevanto
