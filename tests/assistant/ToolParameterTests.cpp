// A parameter's declaration: the schema made from it, a hand-written schema read back
// into one, and what the dispatch lets through, brings inside or refuses.
#include <gtest/gtest.h>

#include "assistant/ToolParameter.h"
#include "assistant/ToolTesting.h"
#include "foundation/Json.h"

namespace brevanto::testing {
namespace {

TEST(ToolParameterTest, TheSchemaHoldsTheTypeTheRangeTheWordsAndTheDefault) {
  // The unit given to range() does not reach the schema; it turns up in the refusal text instead.
  // The default lands in two places, as the default key and as words at the end of the
  // description.
  EXPECT_EQ(param::number("volume", "How loud.").range(0, 2, "times").defaultsTo(0.8).schema(),
            Json::parse(R"j({"type": "number", "description": "How loud. (default 0.8)", "minimum": 0, "maximum": 2,
                            "default": 0.8})j"));
  EXPECT_EQ(
      param::strings("kinds", "Which.", {"um", "uh"}).schema(),
      Json::parse(R"({"type": "array", "description": "Which.", "items": {"type": "string", "enum": ["um", "uh"]}})"));
  // needed() leaves no trace in the parameter's own schema, because the list of required names
  // belongs to the tool's schema around it.
  EXPECT_EQ(param::integers("ids", "Which.").needed().schema(),
            Json::parse(R"({"type": "array", "description": "Which.", "items": {"type": "integer"}})"));
  EXPECT_EQ(param::object("box", "Where.", {{"properties", {{"x", {{"type", "number"}}}}}}).schema(),
            Json::parse(R"({"type": "object", "description": "Where.", "properties": {"x": {"type": "number"}}})"));
}

// A default is written once, on the declaration, and the text a model reads says it.
TEST(ToolParameterTest, TheDescriptionSaysAPlainDefaultOnce) {
  // The first rows append the default in its shortest form, so 600.0 is said as 600. A description
  // that already speaks of a default, in either letter case, gets no second mention. With an empty
  // description the default becomes the whole text, and an empty string or a list as default says
  // nothing.
  const struct {
    ToolParameter declared;
    std::string said;
  } cases[] = {
      {param::boolean("ducks", "Dip under speech").defaultsTo(true), "Dip under speech (default true)"},
      {param::number("min_pause_ms", "Pauses longer than this go").defaultsTo(600.0),
       "Pauses longer than this go (default 600)"},
      {param::number("duck_db", "dB further down").defaultsTo(4.5), "dB further down (default 4.5)"},
      {param::string("preset", "The export preset").defaultsTo("universal1080"),
       "The export preset (default universal1080)"},
      {param::integer("limit", "Default 12, max 40").defaultsTo(12), "Default 12, max 40"},
      {param::string("take", "Which take (default: the newest)").defaultsTo("newest"),
       "Which take (default: the newest)"},
      {param::boolean("on", "").defaultsTo(false), "Default false"},
      {param::string("name", "A name").defaultsTo(""), "A name"},
      {param::strings("kinds", "Which").defaultsTo(Json::array({"um"})), "Which"},
  };
  // value() with a fallback gives an empty string when the schema has no description, so a missing
  // key shows as a mismatch and does not throw.
  for (const auto& c : cases) EXPECT_EQ(c.declared.schema().value("description", ""), c.said) << c.declared.name;
}

TEST(ToolParameterTest, AHandWrittenSchemaReadsBackIntoADeclarationThatWritesItAgain) {
  // The rows go beyond simple declarations: two types at once, oneOf, numbers as allowed values,
  // minLength. Such keys have to survive the way in and out unchanged. The rows whose description
  // already says the default also show that reading a schema back does not append it a second
  // time.
  for (const char* text : {
           R"({"type": "string", "description": "A word.", "enum": ["a", "b"]})",
           R"({"type": "string"})",
           R"j({"type": "integer", "description": "N. (default 3)", "minimum": 1, "maximum": 9, "default": 3})j",
           R"j({"type": "number", "description": "Level. (default 0.5)", "default": 0.5})j",
           R"({"type": "boolean", "description": "On."})",
           R"({"type": "array", "items": {"type": "string"}, "description": "Words."})",
           R"({"type": "array", "items": {"type": "string", "enum": ["x"]}, "description": "Words."})",
           R"({"type": "array", "items": {"type": "integer"}, "description": "Ids."})",
           R"({"type": "array", "items": {"type": "number"}, "description": "Times."})",
           R"({"type": "array", "items": {"type": "object", "properties": {"id": {"type": "string"}}}})",
           R"({"type": "object", "properties": {"a": {"type": "number"}}, "required": ["a"], "description": "O."})",
           R"({"type": ["string", "array"], "description": "Either."})",
           R"({"oneOf": [{"type": "string"}, {"type": "number"}]})",
           R"({"type": "string", "enum": [1, 2], "minLength": 2})",
       }) {
    const Json schema = Json::parse(text);
    EXPECT_EQ(ToolParameter::fromSchema("p", schema, false).schema(), schema) << text;
  }
}

TEST(ToolParameterTest, AGivenValueIsLetThroughBroughtInsideOrRefusedWithTheParameterNamed) {
  struct Case {
    ToolParameter parameter;
    Json given;
    Json after;           // what the handler gets when let through
    std::string refusal;  // empty when let through
  };
  // clamped() moves 2.5 to 2 and -1 to 0, and it wins over whenOutside(). An integer is judged as
  // it will be read: 0.7 reads as 0 and misses the minimum of 1, while 5.9 reads as 5 and passes a
  // maximum of 5, yet is handed on as 5.9. Values of another type than the declared one pass
  // without a check. The whenMissing() sentence is not used when a value was given but is wrong.
  const std::vector<Case> cases{
      {param::number("volume", "V.").range(0, 2, "times"), 1.5, 1.5, ""},
      {param::number("volume", "V.").range(0, 2, "times"), 2.5, nullptr,
       "add_music needs `volume` from 0 to 2 times, not 2.5."},
      {param::number("volume", "V.").range(0, 2).clamped(), 2.5, 2, ""},
      {param::number("volume", "V.").range(0, 2).clamped(), -1, 0, ""},
      {param::integer("count", "N.").atLeast(1), 0.7, nullptr, "add_music needs `count` at least 1, not 0.7."},
      {param::integer("count", "N.").atMost(5), 5.9, 5.9, ""},          // read as 5, as the handler reads it
      {param::number("volume", "V.").range(0, 2), "loud", "loud", ""},  // read as left out, as before
      {param::number("volume", "V.").range(2, 3), true, true, ""},      // a boolean is the reader's to read
      {param::boolean("ducks", "D."), 0, 0, ""},
      {param::string("fit", "F.", {"fill", "fit"}), "fit", "fit", ""},
      {param::string("fit", "F.", {"fill", "fit"}), "stretch", nullptr,
       "add_music needs `fit` as one of fill, fit, not \"stretch\"."},
      {param::string("fit", "F.", {"fill", "fit"}), 7, 7, ""},
      {param::strings("kinds", "K.", {"um", "uh"}), Json::array({"um", "er"}), nullptr,
       "add_music needs `kinds` as a list of um, uh, not \"er\" among them."},
      {param::integers("ids", "I."), "1,2", "1,2", ""},
      {param::number("volume", "V.").range(0, 2), nullptr, nullptr, ""},  // null reads as left out
      {param::any("ops", "O."), "[]", "[]", ""},
      {param::number("volume", "V.").range(0, 2).whenOutside("volume is 0 to 2."), 3, nullptr, "volume is 0 to 2."},
      {param::number("volume", "V.").range(0, 2).clamped().whenOutside("volume is 0 to 2."), 3, 2, ""},
      {param::string("fit", "F.", {"fill", "fit"}).refusing("fit is fill or fit."), "stretch", nullptr,
       "fit is fill or fit."},
      {param::strings("kinds", "K.", {"um", "uh"}).whenOutside("Unknown kind."), Json::array({"er"}), nullptr,
       "Unknown kind."},
      {param::string("fit", "F.", {"fill", "fit"}).whenMissing("Pass `fit`."), "stretch", nullptr,
       "add_music needs `fit` as one of fill, fit, not \"stretch\"."},
  };
  for (const auto& c : cases) {
    // admit() changes its argument in place when it clamps, so it works on a copy and the row
    // keeps the given value for the failure text.
    Json value = c.given;
    const auto refusal = c.parameter.admit(value, "add_music");
    EXPECT_EQ(refusal.value_or(""), c.refusal) << c.parameter.name << " " << c.given;
    if (c.refusal.empty()) {
      EXPECT_EQ(value, c.after) << c.parameter.name << " " << c.given;
    }
  }
}

TEST(ToolParameterTest, TheDispatchRefusesAValueOutsideBeforeTheHandlerRunsAndBeforeAskingForTheRest) {
  // The fake tool counts its runs through this pointer, so the copies of the tool that the builder
  // below hands out still count here.
  int runs = 0;
  AgentTool tool = fakeTool("add_music", &runs);
  tool.declare({param::string("track_id", "T.").needed(), param::number("volume", "V.").range(0, 2),
                param::number("duck", "D.").range(0, 1).clamped()});
  ToolRegistry::Environment e;
  e.families["mediaTools"] = [tool](ToolRegistry&) { return std::vector<AgentTool>{tool}; };
  ToolRegistry registry(std::move(e));

  // Two things are wrong in this call, volume outside its range and track_id left out. The answer
  // names volume, which shows that given values are checked first. The next call has a volume
  // inside the range and so gets as far as the missing track_id.
  auto result = callTool(registry, "add_music", {{"volume", 3}}, ToolCallContext::assistant());
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text, "add_music needs `volume` from 0 to 2, not 3.");
  result = callTool(registry, "add_music", {{"volume", 1}}, ToolCallContext::assistant());
  EXPECT_EQ(result.text, "add_music needs track_id.");
  EXPECT_EQ(runs, 0);

  Json seen;
  // The handler is swapped to see the arguments after the dispatch is done with them. From here on
  // runs no longer counts, so it is checked before the swap.
  registry.replaceRun("add_music", [&seen](Json arguments) -> QCoro::Task<ToolValue> {
    seen = arguments;
    co_return Json("ok");
  });
  result = callTool(registry, "add_music", {{"track_id", "t"}, {"duck", 4}}, ToolCallContext::assistant());
  EXPECT_TRUE(result.ok) << result.text;
  // duck was sent as 4 and its range ends at 1, so the clamped value has to arrive in place of the
  // one sent.
  EXPECT_EQ(seen.at("duck"), 1);
  EXPECT_EQ(registry.tool("add_music")->inputSchema().at("required"), Json::array({"track_id"}));
}

TEST(ToolParameterTest, AWordIsJudgedTrimmedAndABlankOneAsLeftOut) {
  AgentTool tool = fakeTool("add_music", nullptr);
  // The three parameters cover a needed word, a word with a default and free text. Only fit and
  // mood have a list to be judged against; title has none.
  tool.declare({param::string("fit", "F.", {"fill", "fit"}).needed().whenMissing("Pass `fit`."),
                param::string("mood", "M.", {"calm", "bright"}).defaultsTo("calm"), param::string("title", "T.")});
  ToolRegistry::Environment e;
  e.families["mediaTools"] = [tool](ToolRegistry&) { return std::vector<AgentTool>{tool}; };
  ToolRegistry registry(std::move(e));
  Json seen;
  registry.replaceRun("add_music", [&seen](Json arguments) -> QCoro::Task<ToolValue> {
    seen = arguments;
    co_return Json("ok");
  });
  struct Case {
    Json given;
    std::string refusal;  // empty when the handler runs
    Json handed;          // what it is handed
  };
  // A blank mood is dropped from the arguments and the default is not filled in, so the handler
  // gets fit alone. A blank fit counts as left out too, but being needed it ends in its own
  // sentence. The refusal quotes the word trimmed.
  const std::vector<Case> cases{
      {{{"fit", " fill\n"}}, "", {{"fit", "fill"}}},
      {{{"fit", "fit"}, {"mood", "  "}}, "", {{"fit", "fit"}}},  // the default applies
      {{{"fit", ""}}, "Pass `fit`.", nullptr},
      {{{"fit", "  "}, {"mood", "calm"}}, "Pass `fit`.", nullptr},
      {{{"fit", " stretch "}}, "add_music needs `fit` as one of fill, fit, not \"stretch\".", nullptr},
      // Text that is not a word is the handler's, as it is.
      {{{"fit", "fit"}, {"title", "  A title "}}, "", {{"fit", "fit"}, {"title", "  A title "}}},
  };
  for (const auto& c : cases) {
    // Reset for each row, so that a handler which did run for a refused row shows up as a value
    // other than null.
    seen = nullptr;
    const auto result = callTool(registry, "add_music", c.given, ToolCallContext::assistant());
    EXPECT_EQ(result.ok ? "" : result.text, c.refusal) << c.given;
    EXPECT_EQ(seen, c.handed) << c.given;
  }
}

TEST(ToolParameterTest, ALeftOutValueIsRefusedWithTheToolsOwnSentenceWhenItsDeclarationHasOne) {
  int runs = 0;
  AgentTool tool = fakeTool("add_music", &runs);
  // The order of declaration matters: with both left out, track_id comes first and its sentence is
  // the answer.
  tool.declare({param::string("track_id", "T.").needed().whenMissing("Pass `track_id` from music_search."),
                param::string("mood", "M.").needed()});
  ToolRegistry::Environment e;
  e.families["mediaTools"] = [tool](ToolRegistry&) { return std::vector<AgentTool>{tool}; };
  ToolRegistry registry(std::move(e));

  EXPECT_EQ(callTool(registry, "add_music", {}, ToolCallContext::assistant()).text,
            "Pass `track_id` from music_search.");
  // Only the first value left out decides; without a sentence of its own the dispatch names them all.
  EXPECT_EQ(callTool(registry, "add_music", {{"track_id", "t"}}, ToolCallContext::assistant()).text,
            "add_music needs mood.");
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace brevanto::testing
