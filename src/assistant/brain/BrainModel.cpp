/*
 * Works out which language model to use from a stored text of a provider and a model, and asks
 * that model for answers in JSON. What it needs from outside comes as functions in the
 * environment; one that is not set means no choice, no offered title or no client, not an error.
 * The stored choice is read afresh for each request, so a changed setting takes effect with the
 * next one. An answer loses its code fence before it is handed back.
 */
#include "assistant/brain/BrainModel.h"

#include <memory>
#include <utility>

#include <unicode/regex.h>

#include "assistant/llm/StructuredAnswer.h"
#include "config/Settings.h"
#include "foundation/Json.h"
#include "foundation/Text.h"

namespace brevanto {

// The functions hold references to settings and chat, so both must outlive whatever keeps this
// environment.
BrainModel::Environment BrainModel::standard(const Settings& settings, const ChatModel& chat) {
  Environment environment;
  environment.storedChoice = [&settings] { return settings.text(kSettingKey, ""); };
  environment.available = [] { return ChatModel::ModelChoice::available({}); };
  environment.clientSettings = [&chat](const std::optional<ChatModel::ModelChoice>& choice) {
    return chat.clientSettings(choice);
  };
  return environment;
}

BrainModel::BrainModel(Environment environment) : environment_(std::move(environment)) {}

std::optional<ChatModel::ModelChoice> BrainModel::choice() const {
  const std::string stored = environment_.storedChoice ? environment_.storedChoice() : std::string();
  if (stored.empty()) return std::nullopt;
  std::vector<std::string> parts;
  // Split at the first slash only, so a model id may hold slashes itself: "a/b/c" gives "a" and
  // "b/c". Empty parts are dropped, so "a" and "a/" both fall to the preset's default model.
  const auto slash = stored.find('/');
  for (const auto& part :
       {stored.substr(0, slash), slash == std::string::npos ? std::string() : stored.substr(slash + 1)})
    if (!part.empty()) parts.push_back(part);
  if (parts.empty()) return std::nullopt;
  const auto preset = LLMProviderPreset::fromRawValue(parts[0]);
  if (!preset) return std::nullopt;
  if (*preset == LLMProviderPreset::onDevice) return ChatModel::ModelChoice{*preset, {}, std::string(preset->title())};
  ChatModel::ModelChoice choice{*preset, parts.size() > 1 ? parts[1] : std::string(preset->defaultModelId()), {}};
  choice.title = choice.modelId;
  // This affects the title alone: a stored model that is not among those offered still gives a
  // choice, titled with its model id.
  if (environment_.available)
    for (const auto& offered : environment_.available())
      if (offered.id() == stored) {
        choice.title = offered.title;
        break;
      }
  return choice;
}

std::optional<BrainModel::CloudModel> BrainModel::clientSettings() const {
  if (!environment_.clientSettings) return std::nullopt;
  // With no stored choice an empty one is passed on, and the environment's function settles what
  // that means.
  const auto settings = environment_.clientSettings(choice());
  if (!settings) return std::nullopt;
  const auto& s = settings->settings;
  return CloudModel{s.preset, s.modelId.empty() ? std::string(s.preset.defaultModelId()) : s.modelId};
}

// An answer fenced as json around {"a":1} comes back as just {"a":1}; fences further inside the
// text stay. If ICU fails at a step, the trimmed text is returned as it is.
std::string BrainModel::unfenced(std::string_view answer) {
  const std::string trimmed(trimWhitespace(answer));
  UErrorCode status = U_ZERO_ERROR;
  // \A and \z: the very start and end of the text, never a line's.
  static const std::unique_ptr<icu::RegexPattern> fences(
      icu::RegexPattern::compile(icu::UnicodeString(u"\\A```[A-Za-z]*\\s*|\\s*```\\z"), 0, status));
  if (!fences) return trimmed;
  status = U_ZERO_ERROR;
  const icu::UnicodeString input = toUnicode(trimmed);  // the matcher reads it in place
  const std::unique_ptr<icu::RegexMatcher> matcher(fences->matcher(input, status));
  if (U_FAILURE(status)) return trimmed;
  const icu::UnicodeString out = matcher->replaceAll(icu::UnicodeString(), status);
  return U_FAILURE(status) ? trimmed : toUtf8(out);
}

// The strings are taken by value so that they live in the coroutine's frame across the wait.
// Without a client, or with a schema that is not a JSON object, it ends with no answer before any
// request is made.
QCoro::Task<std::optional<std::string>> BrainModel::structuredAnswer(std::string prompt, std::string name,
                                                                     std::string schema) const {
  // Everything the request needs is read here, before the first wait.
  auto settings = environment_.clientSettings ? environment_.clientSettings(choice()) : std::nullopt;
  if (!settings) co_return std::nullopt;
  if (!parseJson(schema).is_object()) co_return std::nullopt;
  std::vector<LLMMessage> messages(1);
  messages[0].role = LLMRole::user;
  messages[0].content = std::move(prompt);
  const auto& s = settings->settings;
  std::string model = s.modelId.empty() ? std::string(s.preset.defaultModelId()) : s.modelId;
  // The frame's own share in the client keeps it alive until the answer is in.
  const std::shared_ptr<LLMToolClient> client = settings->client;
  const std::string answer =
      co_await askJSON(*client, std::move(model), std::move(messages), std::move(name), std::move(schema));
  co_return unfenced(answer);
}

}  // namespace brevanto
