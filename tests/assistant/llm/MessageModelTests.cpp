#include <gtest/gtest.h>

#include "assistant/llm/LLMError.h"
#include "assistant/llm/LLMMessage.h"
#include "foundation/Json.h"

namespace brevanto {
namespace {

using namespace std::string_literals;

TEST(LLMErrorText, EachCaseReadsAsThePersonSeesIt) {
  const std::string advice =
      " If every model except the cheapest is rate-limited, the key is likely a subscription/OAuth token rather than "
      "a console API key \u2014 those carry little or no general API quota.";
  const struct {
    const char* name;
    LLMError error;
    std::string text;
  } cases[] = {
      {"not configured", LLMError::notConfigured("Pick a model."), "Pick a model."},
      {"http", LLMError::http(503, "busy"), "Provider error (503): busy"},
      {"http body of 300", LLMError::http(500, std::string(300, 'x')),
       "Provider error (500): " + std::string(300, 'x')},
      {"http body of 301", LLMError::http(500, std::string(301, 'x')),
       "Provider error (500): " + std::string(300, 'x') + "\u2026"},
      {"rate limited", LLMError::rateLimited(std::nullopt), "Provider rate limit reached for this model." + advice},
      {"rate limited with hint", LLMError::rateLimited(30),
       "Provider rate limit reached for this model. Try again in 30s." + advice},
      {"decoding", LLMError::decoding("no choices"), "Could not read the model response: no choices"},
      {"unavailable", LLMError::unavailable("Not here."), "Not here."},
      {"missing key", LLMError::missingAPIKey(), "Add an API key to use this provider."},
      {"missing key of a provider", LLMError::missingAPIKey("openai"),
       "Add an API key with brevanto llm key openai to use this provider."},
      {"invalid url", LLMError::invalidURL(), "The provider base URL is invalid."},
      {"cancelled", LLMError::cancelled(), "Request cancelled."},
      {"refused", LLMError::refused(),
       "On-device AI wouldn't answer that. Try rephrasing, or set up a cloud model with brevanto llm use."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.what(), c.text);
  }
}

TEST(LLMErrorText, AServerBodyCannotActOnTheTerminal) {
  EXPECT_EQ(LLMError::http(500, "bad\x1b[2Jthing\nnext").errorDescription(),
            "Provider error (500): bad\uFFFD[2Jthing next");
}

TEST(LLMErrorText, ContextOverflowIsReadFromStatusAndBody) {
  const struct {
    LLMError error;
    bool overflow;
  } cases[] = {
      {LLMError::http(413, "anything"), true},
      {LLMError::http(400, "Prompt Is Too Long for this model"), true},
      {LLMError::http(400, "{\"code\":\"context_length_exceeded\"}"), true},
      {LLMError::http(400, "invalid request"), false},
      {LLMError::http(500, "prompt is too long"), false},
      {LLMError::decoding("too long"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.what());
    EXPECT_EQ(c.error.isContextOverflow(), c.overflow);
  }
}

TEST(LLMMessageImages, MediaTypeComesFromTheFirstBytes) {
  const struct {
    std::string bytes;
    std::string_view type;
  } cases[] = {
      {std::string("\xFF\xD8\xFF\x00\x00", 5), "image/jpeg"},
      {"GIF89a", "image/gif"},
      {"RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
      {"RIFF\x10\0\0\0WEB"s, "image/png"},  // 11 bytes: too few to tell
      {"\x89PNG\r\n", "image/png"},
      {"", "image/png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(LLMMessage::mediaType(c.bytes), c.type);
  }
}

TEST(LLMMessageImages, OnlyTheLastImageCarryingMessagesKeepTheirImages) {
  const auto message = [](std::string content, int images) {
    return LLMMessage{LLMRole::user, std::move(content), std::vector<std::string>(images, "img"), {}, std::nullopt};
  };
  const std::vector<LLMMessage> history{message("1", 2), message("2", 0), message("3", 1),
                                        message("4", 1), message("5", 0), message("6", 3)};
  const auto two = LLMMessage::dropOlderImages(history, 2);
  EXPECT_EQ(two[5], history[5]);
  EXPECT_EQ(two[3], history[3]);
  EXPECT_EQ(two[0], message("1\n[2 earlier image(s) omitted]", 0));
  EXPECT_EQ(two[2], message("3\n[1 earlier image(s) omitted]", 0));
  EXPECT_EQ(two[1], history[1]);

  const auto none = LLMMessage::dropOlderImages(history, -1);
  for (const auto& m : none) EXPECT_TRUE(m.images.empty());
  EXPECT_EQ(none[5].content, "6\n[3 earlier image(s) omitted]");
}

TEST(LLMMessageJson, MissingOptionalKeysReadAsEmptyAndAreWrittenBack) {
  const auto message = LLMMessage::fromJson(parseJson(R"({"role":"tool","toolCallID":"call_1"})"));
  EXPECT_EQ(message, LLMMessage::toolResult("call_1", ""));
  EXPECT_EQ(message.toJson(),
            parseJson(R"({"role":"tool","content":"","images":[],"toolCalls":[],"toolCallID":"call_1"})"));
}

TEST(LLMMessageJson, RoundTripsImagesAndToolCalls) {
  const LLMMessage message{
      LLMRole::assistant, "", {std::string("\x89PNG\0\xff", 6)}, {{"call_9", "cut", R"({"at":3})"}}, std::nullopt};
  const Json stored = message.toJson();
  EXPECT_EQ(stored["images"], Json::array({"iVBORwD/"}));
  EXPECT_FALSE(stored.contains("toolCallID"));
  EXPECT_EQ(LLMMessage::fromJson(stored), message);
}

TEST(LLMMessageJson, BadStoredMessagesFailToDecode) {
  for (const char* text :
       {R"({"content":"x"})", R"({"role":"critic"})", R"({"role":"user","content":5})",
        R"({"role":"user","images":["not base64!"]})", R"({"role":"user","toolCalls":[{"id":"a"}]})"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(LLMMessage::fromJson(parseJson(text)), JsonError);
  }
}

}  // namespace
}  // namespace brevanto
