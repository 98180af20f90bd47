/*
 * Pins down how tool arguments are read from JSON, how two argument values are merged, and which
 * keys a tool's input schema holds. The readers take the arguments and a key and answer with an
 * empty optional or an empty list when the value does not suit them, so a wrong type reads like a
 * left-out key. The schema test moves from single property objects to the schema a whole AgentTool
 * makes of them.
 */
#include <gtest/gtest.h>

#include "assistant/AgentTool.h"

namespace brevanto {
namespace {

TEST(ToolArguments, ReadersTakeTheRightTypesAndNothingElse) {
  const Json args = Json::parse(R"({
    "padded": "  latest\n", "blank": "   ", "three": 3, "real": 2.9, "negative": -2.9, "numeric": "2",
    "yes": true, "no": false, "text": "true", "huge": 1e300, "mixed": ["a", 1, "b"], "ints": [1, "2", 3, 4.7, true]
  })");
  struct Case {
    const char* key;
    std::optional<std::string> string;
    std::optional<std::int64_t> integer;
    std::optional<double> real;
    std::optional<bool> boolean;
  };
  // Numbers are cut toward zero, so 2.9 reads as 2 and -2.9 as -2, and 1e300 has no integer since
  // it lies beyond 64 bits. Booleans read as 0 or 1, but text does not turn into a number or a
  // boolean, even "2" or "true".
  const Case cases[] = {
      {"padded", "latest", std::nullopt, std::nullopt, std::nullopt},
      {"blank", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"three", std::nullopt, 3, 3.0, true},
      {"real", std::nullopt, 2, 2.9, true},
      {"negative", std::nullopt, -2, -2.9, true},
      {"numeric", "2", std::nullopt, std::nullopt, std::nullopt},
      {"yes", std::nullopt, 1, 1.0, true},
      {"no", std::nullopt, 0, 0.0, false},
      {"text", "true", std::nullopt, std::nullopt, std::nullopt},
      {"huge", std::nullopt, std::nullopt, 1e300, true},
      {"missing", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(stringArgument(args, c.key), c.string);
    EXPECT_EQ(intArgument(args, c.key), c.integer);
    EXPECT_EQ(doubleArgument(args, c.key), c.real);
    EXPECT_EQ(boolArgument(args, c.key), c.boolean);
  }
  EXPECT_EQ(stringListArgument(args, "mixed"), (std::vector<std::string>{"a", "b"}));
  // The text "2" is skipped, 4.7 is cut to 4 and true counts as 1.
  EXPECT_EQ(intListArgument(args, "ints"), (std::vector<std::int64_t>{1, 3, 4, 1}));
  EXPECT_TRUE(stringListArgument(args, "three").empty());
  EXPECT_TRUE(intListArgument(args, "missing").empty());
  EXPECT_FALSE(stringArgument(Json::array(), "padded")) << "arguments that are no object read as empty";
}

TEST(ToolArguments, MergingGoesIntoObjectsAndElseTakesThePatch) {
  // Nested objects merge key by key: y becomes 3 while x stays.
  EXPECT_EQ(
      mergeArguments(Json::parse(R"({"a": {"x": 1, "y": 2}, "b": 1})"), Json::parse(R"({"a": {"y": 3}, "c": 4})")),
      Json::parse(R"({"a": {"x": 1, "y": 3}, "b": 1, "c": 4})"));
  // When either side is no object, the patch replaces the whole value.
  EXPECT_EQ(mergeArguments(Json{{"a", 1}}, 5), 5);
  EXPECT_EQ(mergeArguments(5, Json{{"a", 1}}), (Json{{"a", 1}}));
}

TEST(ToolSchemas, PropertiesAndInputSchemas) {
  EXPECT_EQ(stringProperty("What to do.", {"get", "set"}),
            Json::parse(R"({"type": "string", "description": "What to do.", "enum": ["get", "set"]})"));
  EXPECT_FALSE(stringProperty("What to do.").contains("enum"));
  EXPECT_EQ(&projectProperty(), &projectProperty()) << "one shared object";

  AgentTool tool;
  tool.properties = {{"project", projectProperty()}};
  EXPECT_EQ(tool.inputSchema(), (Json{{"type", "object"}, {"properties", tool.properties}}))
      << "no required key without required parameters";
  tool.required = {"project"};
  EXPECT_EQ(tool.inputSchema().at("required"), Json::array({"project"}));
}

}  // namespace
}  // namespace brevanto
