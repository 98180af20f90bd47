#include "assistant/llm/LocalModel.h"

#include <utility>
#include <vector>

#include "assistant/llm/LLMError.h"
#include "assistant/llm/OpenAICompatibleClient.h"
#include "foundation/Json.h"

namespace brevanto {

namespace {

constexpr std::string_view kAppTitle = "Brevanto";
constexpr std::int64_t kMaxTokens = 4096;
constexpr std::string_view kNotSetUp = "No language model is set up on this computer.";

}  // namespace

LocalModel::LocalModel(LLMProviderSettings settings) : settings_(std::move(settings)) {}

bool LocalModel::isAvailable() const {
  const std::string base = settings_.effectiveBaseURL();
  return settings_.preset == LLMProviderPreset::thisMac && !base.empty() && isLoopbackAddress(base);
}

QCoro::Task<Json> LocalModel::respond(std::string instructions, std::string prompt, Json schema,
                                      std::string schemaName) const {
  if (!isAvailable()) throw LLMError::unavailable(std::string(kNotSetUp));
  OpenAICompatibleClient client(settings_.effectiveBaseURL(), std::nullopt, "", std::string(kAppTitle), std::nullopt,
                                kMaxTokens, nullptr);
  client.transport = transport;
  client.limits = settings_.limits;
  std::vector<LLMMessage> messages{{LLMRole::system, std::move(instructions), {}, {}, std::nullopt},
                                   {LLMRole::user, std::move(prompt), {}, {}, std::nullopt}};
  const Json format = {{"type", "json_schema"},
                       {"json_schema", {{"name", std::move(schemaName)}, {"schema", std::move(schema)}}}};
  const std::string text = co_await client.turn(std::move(messages), settings_.effectiveModelId(), format);
  co_return parseJson(text);
}

}  // namespace brevanto
