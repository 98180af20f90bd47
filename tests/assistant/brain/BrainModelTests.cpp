// Which model serves the creator brain ("brain.model"), and its schema answers from
// the scripted stand-in server: the request it sends, fenced answers, errors.
#include <gtest/gtest.h>

#include "assistant/brain/BrainTesting.h"
#include "assistant/llm/LLMError.h"

namespace brevanto {
namespace {

using testing::BrainWorld;
using testing::SseFixture;
using P = LLMProviderPreset;
using Choice = ChatModel::ModelChoice;

// Only the first slash parts preset from model, so "openrouter/meta/llama-4" keeps "meta/llama-4"
// whole. A missing or empty model part means the preset's default, and preset names match by exact
// case, so "Anthropic/x" gives no choice.
TEST(BrainModelChoice, TheSettingNamesAPresetAndAModel) {
  const std::string anthropicDefault(P(P::anthropic).defaultModelId());
  const struct {
    const char* stored;
    std::optional<Choice> choice;
  } cases[] = {
      {"", std::nullopt},
      {"anthropic", Choice{P::anthropic, anthropicDefault, anthropicDefault}},
      {"anthropic/", Choice{P::anthropic, anthropicDefault, anthropicDefault}},
      {"openrouter/meta/llama-4", Choice{P::openrouter, "meta/llama-4", "meta/llama-4"}},
      {"anthropic/claude-sonnet-5-5", Choice{P::anthropic, "claude-sonnet-5-5", "Claude Sonnet 5.5"}},
      {"onDevice/", Choice{P::onDevice, "", std::string(P(P::onDevice).title())}},
      {"claude/opus", std::nullopt},
      {"Anthropic/x", std::nullopt},
  };
  for (const auto& c : cases) {
    BrainWorld brain;
    brain.stored = c.stored;
    // The third field of a choice is looked up here: the offered model gets "Claude Sonnet 5.5",
    // while an id not in the list serves as its own title. The default-model rows therefore hold
    // only while that default is not the model offered here.
    brain.offered = {{P::anthropic, "claude-sonnet-5-5", "Claude Sonnet 5.5"}};
    EXPECT_EQ(brain.model().choice(), c.choice) << c.stored;
  }
}

// A stored value that does not parse counts as an empty one and falls back to the assistant's
// provider. A valid choice that cannot be served does not: BrainWorld stores a key for the custom
// provider alone, so "anthropic" gives no cloud model, not "house-model".
TEST(BrainModelChoice, TheCloudModelIsTheChoiceOrTheAssistantsProvider) {
  using Cloud = BrainModel::CloudModel;
  const struct {
    const char* name;
    std::string stored;
    P assistant;
    std::optional<Cloud> cloud;
  } cases[] = {
      {"empty: the assistant's provider", "", P::custom, Cloud{P::custom, "house-model"}},
      {"empty, the assistant on the device", "", P::onDevice, std::nullopt},
      {"the choice's model", "custom/brain-model", P::custom, Cloud{P::custom, "brain-model"}},
      {"the on-device choice", "onDevice/", P::custom, std::nullopt},
      {"a provider without its key", "anthropic", P::custom, std::nullopt},
      {"no such provider: the assistant's", "nonsense/x", P::custom, Cloud{P::custom, "house-model"}},
  };
  for (const auto& c : cases) {
    BrainWorld brain;
    brain.stored = c.stored;
    // BrainWorld has built its chat model by now, so the row with the assistant on the device
    // passes only if the preset is read at the call and not when the chat model is made.
    brain.world.settings.preset = c.assistant;
    EXPECT_EQ(brain.model().clientSettings(), c.cloud) << c.name;
  }
}

TEST(BrainModelAnswer, OneUserMessageWithTheSchemaAsResponseFormat) {
  BrainWorld brain;
  brain.stored = "custom/brain-model";
  brain.server.script({SseFixture::chatAnswer("{\"ok\": true}")});
  const std::string schema = R"({"type":"object","properties":{"ok":{"type":"boolean"}}})";
  // The temporary BrainModel lives until the end of this full expression, by which time awaited()
  // has run the task to its end. A task stored and awaited later would outlive its model.
  const auto answer = testing::awaited(brain.model().structuredAnswer("Say ok.", "check", schema));
  EXPECT_EQ(answer, "{\"ok\": true}");
  ASSERT_EQ(brain.server.requests().size(), 1u);
  const Json body = brain.requestBody();
  EXPECT_EQ(body["model"], "brain-model");
  EXPECT_EQ(body["messages"], Json::array({{{"role", "user"}, {"content", "Say ok."}}}));
  // The schema goes in as text and must arrive as a JSON object, so both sides are compared parsed
  // and spacing does not matter.
  EXPECT_EQ(body["response_format"],
            (Json{{"type", "json_schema"},
                  {"json_schema", {{"name", "check"}, {"strict", true}, {"schema", parseJson(schema)}}}}));
  EXPECT_EQ(brain.server.requests()[0].header("authorization"), std::string("Bearer ") + testing::kCanaryKey);
}

// The two ends are handled apart: an opening fence goes only at the very start, a closing one at
// the very end. So "Here:\n```json\n{}\n```" loses its last fence and keeps the first.
TEST(BrainModelAnswer, FencesAroundTheAnswerGoAndNothingElse) {
  const struct {
    const char* name;
    std::string answer;
    std::string text;
  } cases[] = {
      {"tagged fence", "```json\n{\"a\": 1}\n```", "{\"a\": 1}"},
      {"fence without a tag, white space around", "  \n```\n{\"a\": 1}\n```\n  ", "{\"a\": 1}"},
      {"no fence", " {\"a\": 1}\n", "{\"a\": 1}"},
      {"backquotes inside stay", "{\"code\": \"```sh\\nls\\n```\"}", "{\"code\": \"```sh\\nls\\n```\"}"},
      {"a fence after a line break is not at the start", "Here:\n```json\n{}\n```", "Here:\n```json\n{}"},
  };
  for (const auto& c : cases) EXPECT_EQ(BrainModel::unfenced(c.answer), c.text) << c.name;

  BrainWorld brain;
  brain.server.script({SseFixture::chatAnswer("```json\n{\"summary\": \"x\"}\n```")});
  EXPECT_EQ(testing::awaited(brain.model().structuredAnswer("p", "n", "{}")), "{\"summary\": \"x\"}");
}

// An on-device choice and a schema that is valid JSON but no object both give an empty result,
// while a schema that does not parse throws.
TEST(BrainModelAnswer, NothingIsSentWithoutACloudModelOrAnObjectSchema) {
  BrainWorld brain;
  brain.stored = "onDevice/";
  EXPECT_EQ(testing::awaited(brain.model().structuredAnswer("p", "n", "{}")), std::nullopt);
  // Back to the assistant's custom provider, which is a cloud model, so from here on only the
  // schema can stop the request.
  brain.stored = "";
  EXPECT_EQ(testing::awaited(brain.model().structuredAnswer("p", "n", "[{}]")), std::nullopt) << "an array";
  EXPECT_THROW(testing::awaited(brain.model().structuredAnswer("p", "n", "{not json")), DecodingError);
  EXPECT_TRUE(brain.server.requests().empty());
}

TEST(BrainModelAnswer, TheClientsFailuresReachTheCaller) {
  BrainWorld brain;
  SseFixture refused;
  refused.status = 500;
  refused.headers = {{"Content-Type", "text/plain"}};
  refused.body = "overloaded";
  brain.server.script({refused});
  // A plain try instead of EXPECT_THROW, because the message is checked too: it has to carry the
  // HTTP status.
  try {
    testing::awaited(brain.model().structuredAnswer("p", "n", "{}"));
    ADD_FAILURE() << "a failed request answered";
  } catch (const LLMError& e) {
    EXPECT_NE(std::string(e.what()).find("500"), std::string::npos) << e.what();
  }
  EXPECT_EQ(brain.server.requests().size(), 1u) << "not retried";
}

}  // namespace
}  // namespace brevanto
