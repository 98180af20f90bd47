// `brevanto decisions`: the decision model the review and instant commands ask.
//   decisions [show]                                  the provider and whether it is set up (never a key)
//   decisions use PROVIDER [--endpoint URL] [--host URL] [--model NAME] [--account ID]
//   decisions key ozi|mirn [--remove]                 the key or token from standard input, echo off
//   decisions test [QUESTION]                         one yes/no question, and its answer
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <fmt/format.h>

#include "CommandApplication.h"
#include "Commands.h"
#include "TaskWaiting.h"
#include "assistant/AgentTool.h"
#include "assistant/DecisionModelChoice.h"
#include "assistant/decisions/DecisionClient.h"
#include "config/SecretStore.h"
#include "config/Settings.h"

namespace brevanto::cli {

namespace {

constexpr std::string_view kUsage =
    "Usage: brevanto decisions [show] | use PROVIDER [--endpoint URL] [--host URL] [--model NAME] [--account ID] | "
    "key ozi|mirn [--remove] | test [QUESTION]";
constexpr std::string_view kTestQuestion = "Is this a test question sent from Brevanto's command line?";

std::string providerNames() {
  std::string names;
  for (const auto provider : decision_provider::all)
    names += (names.empty() ? "" : ", ") + std::string(decision_provider::rawValue(provider));
  return names;
}

std::optional<std::string_view> secretOf(DecisionProvider provider) {
  switch (provider) {
    case DecisionProvider::ozi:
      return secret_keys::varnexApiKey;
    case DecisionProvider::mirn:
      return secret_keys::cloudflareWorkersAiToken;
    case DecisionProvider::teyo:
      return std::nullopt;
  }
  return std::nullopt;
}

// What the provider still needs, in words; empty when it is set up.
std::string missing(DecisionProvider provider, const Settings& settings, SecretStore& secrets) {
  if (DecisionClient::configured(provider, settings, secrets)) return {};
  switch (provider) {
    case DecisionProvider::ozi:
      return "a Varnex API key (brevanto decisions key ozi)";
    case DecisionProvider::mirn:
      return secrets.string(secret_keys::cloudflareWorkersAiToken).value_or("").empty()
                 ? "a Workers AI token (brevanto decisions key mirn)"
                 : "a Cloudflare account id of letters and digits (brevanto decisions use mirn --account ID)";
    case DecisionProvider::teyo:
      return "an http or https server address (brevanto decisions use teyo --endpoint URL)";
  }
  return {};
}

int show(const Settings& settings, SecretStore& secrets) {
  const auto provider = decision_provider::selected(settings);
  std::printf("Provider: %s (%s)\n", std::string(decision_provider::label(provider)).c_str(),
              std::string(decision_provider::rawValue(provider)).c_str());
  const auto client = DecisionClient::configured(provider, settings, secrets);
  if (client) {
    std::printf("Set up: yes\n");
    std::printf("Endpoint: %s\n", printable(client->endpoint.toString().toStdString()).c_str());
    std::printf("Model: %s\n", printable(client->model).c_str());
  } else {
    std::printf("Set up: no, it needs %s\n", missing(provider, settings, secrets).c_str());
  }
  if (const auto& notice = secrets.notice()) std::printf("Keys: %s\n", notice->c_str());
  return 0;
}

int use(Settings& settings, SecretStore& secrets, const std::vector<std::string>& args) {
  if (args.size() < 2) return fail(std::string(kUsage));
  const auto provider = decision_provider::fromRaw(args[1]);
  if (!provider)
    return fail(fmt::format("There is no decision model \"{}\". Choose one of: {}.", args[1], providerNames()));
  std::map<std::string, std::string> options;
  for (std::size_t i = 2; i < args.size(); i += 2) {
    const std::string& name = args[i];
    if ((name != "--endpoint" && name != "--host" && name != "--model" && name != "--account") ||
        i + 1 >= args.size() || options.contains(name))
      return fail(std::string(kUsage));
    options[name] = args[i + 1];
  }
  const auto text = [](const std::string& value) { return QString::fromStdString(value); };
  if (options.contains("--endpoint") && *provider != DecisionProvider::teyo)
    return fail("Only teyo takes --endpoint; the hosted services take --host.");
  if (options.contains("--host") && *provider == DecisionProvider::teyo)
    return fail("teyo takes --endpoint, the address of its server.");
  if (options.contains("--model") && *provider == DecisionProvider::ozi) return fail("Varnex Ozi has one model.");
  if (options.contains("--account") && *provider != DecisionProvider::mirn) return fail("Only mirn takes --account.");
  // What the assistant's decision_model stores, with its checks.
  Json choices{{"provider", std::string(decision_provider::rawValue(*provider))}};
  if (options.contains("--endpoint")) choices["teyo_endpoint"] = options["--endpoint"];
  if (options.contains("--account")) choices["mirn_account"] = options["--account"];
  if (options.contains("--model"))
    choices[*provider == DecisionProvider::mirn ? "mirn_model" : "teyo_model"] = options["--model"];
  try {
    configureDecisionModel(settings, secrets, choices);
  } catch (const ToolError& e) {
    settings.sync();
    return fail(e.message());
  }
  if (options.contains("--host"))
    settings.set(*provider == DecisionProvider::ozi ? decision_settings::varnexHost : decision_settings::cloudflareHost,
                 text(options["--host"]));
  settings.sync();
  return show(settings, secrets);
}

int key(SecretStore& secrets, const std::vector<std::string>& args) {
  if (args.size() < 2 || args.size() > 3 || (args.size() == 3 && args[2] != "--remove"))
    return fail(std::string(kUsage));
  const auto provider = decision_provider::fromRaw(args[1]);
  const auto name = provider ? secretOf(*provider) : std::nullopt;
  if (!name) return fail("Only ozi (a Varnex API key) and mirn (a Workers AI token) take a key.");
  if (const auto& notice = secrets.notice())
    return fail(fmt::format("{}, and this command ends at once: start the desktop's keyring and try again.", *notice));
  const std::string label(decision_provider::label(*provider));
  if (args.size() == 3) {
    if (!secrets.set(std::nullopt, *name)) return fail("The key for " + label + " was not removed.");
    std::printf("Removed the key for %s.\n", label.c_str());
    return 0;
  }
  const auto line = readSecretLine();
  if (!line || line->empty())
    return fail("No key was given: type or pipe it on standard input (never as an argument).");
  if (!secrets.set(*line, *name)) return fail("The keyring did not keep the key for " + label + ".");
  std::printf("Saved the key for %s.\n", label.c_str());
  return 0;
}

QCoro::Task<int> ask(DecisionClient client, std::string question) {
  std::map<std::string, DecisionAnswer> answers;
  Json state = Json::object();
  state["about"] = "A test of the decision model from Brevanto's command line.";
  std::map<std::string, DecisionQuestion> questions;
  questions.emplace("test", DecisionQuestion::noul(question));
  try {
    answers = co_await client.ask(std::move(state), std::move(questions));
  } catch (const std::exception& e) {
    co_return fail(e.what());
  }
  const auto it = answers.find("test");
  if (it == answers.end()) co_return fail(std::string(kDecisionMalformed));
  std::printf("%s\nAnswer: %s (probability of yes %.2f)\n", printable(question).c_str(),
              it->second.value >= 0.5 ? "yes" : "no", it->second.value);
  co_return 0;
}

int test(const Settings& settings, SecretStore& secrets, const std::vector<std::string>& args) {
  if (args.size() > 2) return fail(std::string(kUsage));
  const auto provider = decision_provider::selected(settings);
  const auto client = DecisionClient::configured(provider, settings, secrets);
  if (!client)
    return fail(fmt::format("{} is not set up: it needs {}.", decision_provider::label(provider),
                            missing(provider, settings, secrets)));
  return awaited(ask(*client, args.size() == 2 ? args[1] : std::string(kTestQuestion)));
}

}  // namespace

int decisions(const std::vector<std::string>& args) {
  const CommandApplication application;
  const auto settings = Settings::standard();
  SecretStore& secrets = SecretStore::shared();
  if (args.empty() || (args[0] == "show" && args.size() == 1)) return show(*settings, secrets);
  const auto& word = args[0];
  if (word == "use") return use(*settings, secrets, args);
  if (word == "key") return key(secrets, args);
  if (word == "test") return test(*settings, secrets, args);
  return fail(std::string(kUsage));
}

}  // namespace brevanto::cli
