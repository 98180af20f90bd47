#include <gtest/gtest.h>

#include "assistant/llm/LLMError.h"
#include "assistant/llm/LLMStreamEvent.h"
#include "assistant/llm/LLMTool.h"
#include "foundation/Json.h"

namespace brevanto {
namespace {

TEST(LLMToolSpecTests, TheDefaultSchemaIsAClosedEmptyObject) {
  const LLMToolSpec spec{"list_projects", "Lists the projects."};
  EXPECT_EQ(spec.chatCompletionsTool(), parseJson(R"({"type":"function","function":{"name":"list_projects",
      "description":"Lists the projects.","parameters":{"type":"object","properties":{},"additionalProperties":false}}})"));
}

TEST(LLMToolSpecTests, AMalformedSchemaNamesTheTool) {
  for (const char* schema : {"[1,2]", "{not json", "\"object\""}) {
    SCOPED_TRACE(schema);
    try {
      (void)LLMToolSpec{"cut", "Cuts.", schema}.chatCompletionsTool();
      ADD_FAILURE() << "no error";
    } catch (const LLMError& e) {
      EXPECT_EQ(e.kind(), LLMError::Kind::notConfigured);
      EXPECT_STREQ(e.what(), "Tool cut has a malformed parameter schema.");
    }
  }
}

TEST(LLMToolCallArguments, IntegersAndTextsAreReadLeniently) {
  const LLMToolCall call{"c", "t", R"({"n":7,"r":7.9,"neg":-7.9,"s":" 42 ","m":"-3","p":"+5","inner":"4 2",
      "letters":"12ab","empty":"","obj":{},"big":"9223372036854775808","min":"-9223372036854775808",
      "blank":"  \n ","word":"  hi\n"})"};
  const struct {
    const char* key;
    std::optional<std::int64_t> value;
  } integers[] = {{"n", 7},    {"r", 7},           {"neg", -7},     {"s", 42},     {"m", -3},
                  {"p", 5},    {"inner", {}},      {"letters", {}}, {"empty", {}}, {"obj", {}},
                  {"big", {}}, {"min", INT64_MIN}, {"missing", {}}};
  for (const auto& c : integers) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(call.integer(c.key), c.value);
  }
  EXPECT_EQ(call.string("word"), "hi");
  EXPECT_EQ(call.string("blank"), std::nullopt);
  EXPECT_EQ(call.string("n"), std::nullopt);
}

TEST(LLMToolCallArguments, ArgumentsThatAreNotAnObjectReadAsEmpty) {
  for (const char* text : {"", "[1]", "3", "{\"a\":", "null"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(LLMToolCall({"c", "t", text}).arguments(), Json::object());
  }
}

TEST(UsageTests, CacheHitRateCountsOnlyInput) {
  EXPECT_EQ(Usage{}.cacheHitRate(), 0);
  EXPECT_DOUBLE_EQ((Usage{100, 999, 999, 300, 100}).cacheHitRate(), 0.6);
}

Json chunkWithCalls(const char* calls) {
  return parseJson(std::string(R"({"choices":[{"delta":{"tool_calls":)") + calls + "}}]}");
}

TEST(ToolCallAccumulatorTests, FragmentsAssembleInOrderOfFirstAppearance) {
  const struct {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<LLMToolCall> calls;
  } cases[] = {
      {"halves joined",
       {R"([{"index":0,"id":"a","function":{"name":"cut","arguments":"{\"at\""}}])",
        R"([{"index":0,"function":{"arguments":":3}"}}])"},
       {{"a", "cut", R"({"at":3})"}}},
      {"index 1 first",
       {R"([{"index":1,"id":"b","function":{"name":"two"}}])", R"([{"index":0,"id":"a","function":{"name":"one"}}])"},
       {{"b", "two", ""}, {"a", "one", ""}}},
      {"no id, no name",
       {R"([{"index":0,"function":{"name":"cut","arguments":"{}"}}])",
        R"([{"index":1,"function":{"arguments":"{}"}}])"},
       {{"call_0", "cut", "{}"}}},
      {"a later id and name replace",
       {R"([{"index":0,"id":"a","function":{"name":"x"}}])", R"([{"index":0,"id":"b","function":{"name":"y"}}])"},
       {{"b", "y", ""}}},
      // Without "index", calls with other ids never merge.
      {"no index, two chunks",
       {R"([{"id":"g1","function":{"name":"w","arguments":"{\"l\":\"Paris\"}"}}])",
        R"([{"id":"g2","function":{"name":"w","arguments":"{\"l\":\"Rome\"}"}}])"},
       {{"g1", "w", R"({"l":"Paris"})"}, {"g2", "w", R"({"l":"Rome"})"}}},
      {"no index, one list",
       {R"([{"function":{"name":"a","arguments":"{}"}},{"function":{"name":"b","arguments":"{}"}}])"},
       {{"call_0", "a", "{}"}, {"call_1", "b", "{}"}}},
      {"no index, fragments of one call",
       {R"([{"id":"g1","function":{"name":"w","arguments":"{\"l\":"}}])", R"([{"function":{"arguments":"1}"}}])",
        R"([{"id":"g1","function":{"arguments":""}}])"},
       {{"g1", "w", R"({"l":1})"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ToolCallAccumulator accumulator;
    for (const auto& chunk : c.chunks) accumulator.ingest(chunkWithCalls(chunk.c_str()));
    EXPECT_EQ(accumulator.calls(), c.calls);
  }
}

TEST(ToolCallAccumulatorTests, ChunksOfOtherShapesChangeNothing) {
  ToolCallAccumulator accumulator;
  accumulator.ingest(
      parseJson(R"({"choices":[{"message":{"tool_calls":[{"index":0,"id":"m","function":{"name":"whole"}}]}}]})"));
  for (const char* chunk : {R"({"choices":[]})", R"({"choices":[{"finish_reason":"stop"}]})", R"({"choices":{}})",
                            R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"name":"x"}},3]}}]})",
                            R"({"choices":[{"delta":{"tool_calls":{"index":0}}}]})", "[]"}) {
    SCOPED_TRACE(chunk);
    accumulator.ingest(parseJson(chunk));
    EXPECT_EQ(accumulator.calls(), (std::vector<LLMToolCall>{{"m", "whole", ""}}));
  }
}

}  // namespace
}  // namespace brevanto
