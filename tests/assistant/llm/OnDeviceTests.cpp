#include <gtest/gtest.h>

#include <set>

#include "LlmTesting.h"
#include "assistant/llm/OnDeviceLLM.h"
#include "foundation/Json.h"

namespace brevanto {
namespace {

using Kind = GenerationSchema::Kind;
using Property = GenerationSchema::Property;

TEST(OnDeviceLLM, ThisComputerHasNoSystemModelAndSaysHowToSetOneUp) {
  EXPECT_FALSE(OnDeviceLLM::isAvailable());
  const auto message = OnDeviceLLM::unavailableMessage();
  ASSERT_TRUE(message);
  EXPECT_NE(message->find("brevanto llm use"), std::string::npos) << *message;

  const OnDeviceLLM model("Be brief.");
  const auto streamed = testing::collect(model.stream("Hello", {}));
  EXPECT_TRUE(streamed.items.empty());
  EXPECT_EQ(streamed.llmError(), LLMError::unavailable(*message));
  try {
    (void)testing::run(model.generate("Hello", {}));
    ADD_FAILURE() << "answered";
  } catch (const LLMError& e) {
    EXPECT_EQ(e, LLMError::unavailable(*message));
  }
}

TEST(OnDeviceToolBridge, SchemasConvertByTheirPropertiesTypes) {
  const struct {
    const char* name;
    const char* parameters;
    std::vector<Property> properties;  // empty with error set: refused
    const char* error;
  } cases[] = {
      {"empty object", "{}", {}, ""},
      {"names sorted, required marks, descriptions kept",
       R"({"type":"object","properties":{"zeta":{"type":"integer","description":"Z."},"alpha":{"type":"number"},
           "mid":{"type":"boolean","description":7,"minimum":1}},"required":["zeta","nobody"]})",
       {{"alpha", std::nullopt, Kind::number, "", {}, true},
        {"mid", std::nullopt, Kind::boolean, "", {}, true},
        {"zeta", "Z.", Kind::integer, "", {}, false}},
       ""},
      {"enums",
       R"({"properties":{"mode":{"type":"string","enum":["in","out"],"description":"How."},
           "free":{"type":"string","enum":[]},"mixed":{"type":"string","enum":["a",1]},"n":{"type":"integer","enum":[1,2]}}})",
       {{"free", std::nullopt, Kind::text, "", {}, true},
        {"mixed", std::nullopt, Kind::text, "", {}, true},
        {"mode", "How.", Kind::choice, "zoom_mode", {"in", "out"}, true},
        {"n", std::nullopt, Kind::integer, "", {}, true}},
       ""},
      {"required not a list of strings",
       R"({"properties":{"a":{"type":"string"}},"required":["a",2]})",
       {{"a", std::nullopt, Kind::text, "", {}, true}},
       ""},
      {"array property",
       R"({"properties":{"ids":{"type":"array","items":{"type":"string"}}}})",
       {},
       "Could not read the model response: zoom.ids: unsupported type array"},
      {"object property",
       R"({"properties":{"box":{"type":"object"}}})",
       {},
       "Could not read the model response: zoom.box: unsupported type object"},
      {"untyped property",
       R"({"properties":{"at":{"description":"When."}}})",
       {},
       "Could not read the model response: zoom.at: property has no type"},
      {"not an object", "[]", {}, "Could not read the model response: zoom: parameters are not a JSON object"},
      {"not JSON", "{", {}, "Could not read the model response: zoom: parameters are not a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LLMToolSpec spec{"zoom", "Zooms in.", c.parameters};
    if (*c.error) {
      try {
        (void)OnDeviceToolBridge::generationSchema(spec);
        ADD_FAILURE() << "converted";
      } catch (const LLMError& e) {
        EXPECT_EQ(e.kind(), LLMError::Kind::decoding);
        EXPECT_STREQ(e.what(), c.error);
      }
      EXPECT_TRUE(OnDeviceToolBridge::supportedToolNames({spec}).empty());
      continue;
    }
    EXPECT_EQ(OnDeviceToolBridge::generationSchema(spec), (GenerationSchema{"zoom", "Zooms in.", c.properties}));
    EXPECT_EQ(OnDeviceToolBridge::supportedToolNames({spec}), std::vector<std::string>{"zoom"});
  }
}

TEST(OnDeviceToolBridge, OnlyConvertibleToolsAreOfferedAndEachCallGetsItsOwnId) {
  const std::vector<LLMToolSpec> specs{{"first", "1.", "{}"},
                                       {"lists", "2.", R"({"properties":{"ids":{"type":"array"}}})"},
                                       {"third", "3.", R"({"properties":{"n":{"type":"integer"}}})"}};
  std::vector<LLMToolCall> calls;
  const auto tools = OnDeviceToolBridge::tools(specs, [&](LLMToolCall call) -> QCoro::Task<std::string> {
    calls.push_back(call);
    co_return "ran " + call.name;
  });
  ASSERT_EQ(tools.size(), 2u);
  EXPECT_EQ(tools[0].name, "first");
  EXPECT_EQ(tools[1].name, "third");
  EXPECT_EQ(OnDeviceToolBridge::supportedToolNames(specs), (std::vector<std::string>{"first", "third"}));

  EXPECT_EQ(testing::run(tools[1].call(parseJson(R"({"n": 2})"))), "ran third");
  EXPECT_EQ(testing::run(tools[1].call(parseJson(R"({"n": 3})"))), "ran third");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].argumentsJSON, R"({"n":2})");
  std::set<std::string> ids;
  for (const auto& call : calls) {
    EXPECT_EQ(call.id.size(), 17u);
    EXPECT_EQ(call.id.substr(0, 9), "ondevice_");
    EXPECT_EQ(call.id.find_first_not_of("0123456789ABCDEF", 9), std::string::npos) << call.id;
    ids.insert(call.id);
  }
  EXPECT_EQ(ids.size(), 2u);
}

}  // namespace
}  // namespace brevanto
