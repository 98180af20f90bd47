/*
 * Turns a typed request into one tool call by asking a decision model a single batch of questions
 * and weighing the answers. `chatHook` builds a router for a message and awaits `route`, which
 * looks up the candidate tools, sends what `questions` returns and holds the replies against the
 * thresholds. `questions` and `route` both walk `settableParameters` and must build identical
 * keys, so a change to the key format or to the filter has to reach both. Nothing is remembered
 * between requests.
 */
#include "assistant/chat/CommandRouter.h"

#include <algorithm>
#include <exception>

#include "assistant/ToolRegistry.h"
#include "log/Log.h"

namespace brevanto {

namespace {

// One value that isn't a string disqualifies the whole list, because the values are later read
// with get<std::string>(), which throws on other types.
bool isEnumerated(const Json& schema) {
  const auto e = schema.find("enum");
  return e != schema.end() && e->is_array() &&
         std::ranges::all_of(*e, [](const Json& value) { return value.is_string(); });
}

// The type has to be the plain string "boolean"; a list of types such as ["boolean", "null"]
// doesn't count.
bool isSwitch(const Json& schema) {
  const auto t = schema.find("type");
  return t != schema.end() && t->is_string() && t->get<std::string>() == "boolean";
}

std::string describe(const std::string& name, const Json& schema) {
  const auto d = schema.find("description");
  return d != schema.end() && d->is_string() ? d->get<std::string>() : name;
}

}  // namespace

const std::vector<std::string>& CommandRouter::candidates() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid. A name must match the registry's spelling, since `route` silently skips names the
  // registry doesn't find.
  static const std::vector<std::string> names{"clean_up",     "cut_retakes", "keep_last_takes",
                                              "set_captions", "auto_zoom",   "export_project"};
  return names;
}

std::vector<std::pair<std::string, Json>> CommandRouter::settableParameters(const AgentTool& tool) {
  std::vector<std::pair<std::string, Json>> out;
  if (!tool.properties.is_object()) return out;
  for (auto it = tool.properties.begin(); it != tool.properties.end(); ++it) {
    // A parameter dropped here is neither asked about nor ever set by `route`.
    if (it.key() == "project" || !it->is_object()) continue;
    if (isEnumerated(*it) || isSwitch(*it)) out.emplace_back(it.key(), *it);
  }
  std::ranges::sort(out, {}, &std::pair<std::string, Json>::first);
  return out;
}

std::map<std::string, DecisionQuestion> CommandRouter::questions(const std::vector<const AgentTool*>& offered) const {
  std::map<std::string, DecisionQuestion> out;
  std::vector<std::pair<std::string, std::string>> options;
  // The tool's name is the option key, which lets `route` compare the model's choice directly with
  // the offered tools.
  for (const auto* tool : offered) options.emplace_back(tool->name, tool->title + ": " + tool->description);
  // Without this option the model would have to pick a tool even for a request that fits none.
  options.emplace_back(std::string(kOtherKey), std::string(kOtherLabel));
  out.emplace(std::string(kToolKey),
              DecisionQuestion::choice("What is the person asking the video editor's assistant to do in `request`?",
                                       std::move(options)));
  for (const auto* tool : offered) {
    // Settings are asked about for every offered tool, not just the right one, because the tool is
    // known only when the same batch comes back.
    for (const auto& [name, schema] : settableParameters(*tool)) {
      const std::string description = describe(name, schema);
      const std::string key = tool->name + "." + name;
      // Two questions cover a setting: a parameter `style` of `set_captions` would give
      // `set_captions.style?` for whether it is mentioned and `set_captions.style` for its value.
      out.emplace(key + "?", DecisionQuestion::noul("Does `request` say anything about this setting of \u201C" +
                                                    tool->title + "\u201D: " + description + "?"));
      if (isEnumerated(schema)) {
        std::vector<std::pair<std::string, std::string>> values;
        // The value serves as both key and label, so the chosen key can go into the arguments
        // unchanged.
        for (const auto& value : schema["enum"])
          values.emplace_back(value.get<std::string>(), value.get<std::string>());
        out.emplace(key, DecisionQuestion::choice("Which value does `request` want for this setting of \u201C" +
                                                      tool->title + "\u201D: " + description + "?",
                                                  std::move(values)));
      } else {
        out.emplace(key, DecisionQuestion::noul("Does `request` want this setting of \u201C" + tool->title +
                                                "\u201D on: " + description + "?"));
      }
    }
  }
  return out;
}

QCoro::Task<std::optional<CommandRouter::Route>> CommandRouter::route(std::string request) const {
  std::vector<const AgentTool*> offered;
  for (const auto& name : candidates())
    if (const auto* tool = tools.tool(name)) offered.push_back(tool);
  if (offered.empty()) co_return std::nullopt;

  const Json state{{"request", request}, {"context", std::string(kContext)}};
  std::map<std::string, DecisionAnswer> answers;
  // Starting the request and awaiting it are both inside the try, so a throw from either ends as
  // an unrouted request.
  try {
    auto asking = client.ask(state, questions(offered));
    answers = co_await std::move(asking);
  } catch (const std::exception& e) {
    qCInfo(Log::ai()).noquote() << "Instant command not routed:" << e.what();
    co_return std::nullopt;
  }

  const auto chosen = answers.find(std::string(kToolKey));
  // An answer can be absent even after a successful batch, since the client leaves out those it
  // can't read.
  if (chosen == answers.end() || !chosen->second.choice) co_return std::nullopt;
  const std::string& name = *chosen->second.choice;
  if (name == kOtherKey || chosen->second.value < kToolThreshold) co_return std::nullopt;
  const auto tool = std::ranges::find_if(offered, [&](const AgentTool* t) { return t->name == name; });
  if (tool == offered.end()) co_return std::nullopt;

  // Copies the tool, so the route doesn't point into the registry. Confidence starts at the tool's
  // own score and can only fall from here.
  Route route{**tool, Json::object(), chosen->second.value};
  for (const auto& [parameter, schema] : settableParameters(**tool)) {
    const std::string key = name + "." + parameter;
    const auto mentioned = answers.find(key + "?");
    const auto value = answers.find(key);
    if (mentioned == answers.end() || value == answers.end()) co_return std::nullopt;
    const double r = mentioned->second.value;
    // A mention score of 0.5 is undecided and abandons the whole route; 0.3 or less leaves the
    // argument out, and 0.7 or more goes on to read the value.
    if (r > kNotMentioned && r < kMentioned) co_return std::nullopt;
    if (r <= kNotMentioned) continue;
    double certainty = 0;
    if (isEnumerated(schema)) {
      if (!value->second.choice || value->second.value < kMentioned) co_return std::nullopt;
      route.arguments[parameter] = *value->second.choice;
      certainty = value->second.value;
    } else {
      const double v = value->second.value;
      if (v > kNotMentioned && v < kMentioned) co_return std::nullopt;
      // The undecided middle has already returned, so 0.5 merely separates the two sides: 0.2
      // gives false with certainty 0.8, and 0.9 gives true with certainty 0.9.
      route.arguments[parameter] = v >= 0.5;
      certainty = std::max(v, 1 - v);
    }
    // The weakest answer decides: a tool at 0.95 with settings at 0.8 and 0.9 ends at 0.8.
    route.confidence = std::min(route.confidence, certainty);
  }
  co_return route;
}

std::function<QCoro::Task<std::optional<ChatModel::Environment::InstantRoute>>(std::string)> CommandRouter::chatHook(
    const ToolRegistry& tools, std::function<std::optional<DecisionClient>()> configured) {
  // The registry is captured by reference and must outlive the returned function.
  return [&tools, configured = std::move(configured)](
             std::string message) -> QCoro::Task<std::optional<ChatModel::Environment::InstantRoute>> {
    auto client = configured ? configured() : std::nullopt;
    if (!client) co_return std::nullopt;
    // The router lives in this coroutine's frame, so it outlasts the `route` call working on it,
    // and nothing after the co_await reads the lambda's captures.
    const CommandRouter router{tools, std::move(*client)};
    auto routing = router.route(std::move(message));
    const auto route = co_await std::move(routing);
    if (!route) co_return std::nullopt;
    co_return ChatModel::Environment::InstantRoute{route->tool.name, route->arguments, route->confidence};
  };
}

}  // namespace brevanto
