// Every tool the application registers, walked parameter by parameter: each is
// declared with a name, its required ones among them, its default one it admits, and
// a value outside its range or its words is refused by the dispatch, naming the
// parameter, before the handler runs.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "ToolsFixture.h"
#include "assistant/chat/ChatAttachment.h"
#include "assistant/chat/ChatModel.h"
#include "assistant/server/ToolAccess.h"
#include "model/edit/EditOp.h"

namespace brevanto::testing {
namespace {

class ToolDeclarationsTest : public ToolsTest {
 protected:
  // Every tool callable by its own name: the listed ones but grouped tools, whose
  // members are among the unlisted.
  std::vector<const AgentTool*> everyTool() {
    std::vector<const AgentTool*> out;
    for (const auto& tool : registry().tools())
      if (tool.actions.empty()) out.push_back(&tool);
    for (const auto& [name, tool] : registry().unlisted()) out.push_back(&tool);
    return out;
  }
};

TEST_F(ToolDeclarationsTest, EveryFamilyDeclaresItsToolsParametersInCode) {
  for (const auto& [builder, make] : toolFamilies(host))
    for (const auto& tool : make(registry()))
      EXPECT_EQ(tool.properties.size(), tool.parameters.size())
          << builder << ": " << tool.name << " writes its schema by hand instead of declaring its parameters";
}

TEST_F(ToolDeclarationsTest, EveryParameterIsDeclaredAndItsDefaultLiesInsideWhatItAdmits) {
  ASSERT_GT(everyTool().size(), 100u);
  for (const AgentTool* tool : everyTool()) {
    for (const auto& name : tool->required) EXPECT_TRUE(tool->parameter(name)) << tool->name << " requires " << name;
    for (const auto& p : tool->parameters) {
      EXPECT_FALSE(p.name.empty()) << tool->name;
      if (p.minimum && p.maximum) {
        EXPECT_LE(*p.minimum, *p.maximum) << tool->name << " " << p.name;
      }
      if (p.byDefault.is_null()) continue;
      Json value = p.byDefault;
      EXPECT_EQ(p.admit(value, tool->name), std::nullopt) << tool->name << " " << p.name;
      EXPECT_EQ(value, p.byDefault) << tool->name << " " << p.name << ": its default is brought inside";
    }
  }
}

// A default written in a text as a plain value, wherever it stands: a flag, a number,
// a word, or a name of capitalised words ("NVIDIA GeForce RTX 4090"), closed by the
// bracket or followed by more ("(default true; see ...)", "(default 200, max 1000)"),
// and after a range ("(0.6-1.6, default 1)").
// A word of a list of choices marked as the default ("flat (default) or globe",
// "-14 (default), -16, or off") is one too.
// A default that depends on something ("(default: the newest)"), a list of words and
// "all" (of whatever the call could name) are prose.
bool writesAPlainDefault(const std::string& text) {
  static const std::regex written(
      R"((\(|, |; )default:? ((true|false|-?[0-9]+(\.[0-9]+)?|[A-Z0-9][A-Za-z0-9_.-]*( [A-Z0-9][A-Za-z0-9_.-]*)*)[);,:]|(?!all\b)[a-z][a-z0-9_-]*[);]))");
  static const std::regex marked(R"((^|[ (])-?[A-Za-z0-9_.][A-Za-z0-9_.-]* \(default\))");
  return std::regex_search(text, written) || std::regex_search(text, marked);
}

TEST(ToolDeclarationTextTest, APlainDefaultIsFoundWhereverItStands) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"Wait for the words (default true)", true},
      {"Wait for the words (default true, up to 3 minutes)", true},
      {"Sharpen the face after the swap (default true; see face_refine)", true},
      {"Most rows back (default 200, max 1000)", true},
      {"Ratio (default -0.5)", true},
      {"Circle around the head (0.6\u20131.6, default 1); the person can resize it", true},
      {"Also the background (default false: it can differ)", true},
      {"Where flows are kept (default: templates)", true},
      {"A RunPod GPU type id (default NVIDIA GeForce RTX 4090)", true},
      {"Language (default English). Lyrics come in its own script.", true},
      {"Shoot id (default: the newest)", false},
      {"End (default the end)", false},
      {"Keep everyone else (default: on when the reference shows more than one person)", false},
      {"What to show (default place, altitude, speed)", false},
      {"One language (default: all)", false},
      {"Optional weights {clarity, hook, payoff} (defaults 0.35, 0.4, 0.25)", false},
      {"flat (default) or globe", true},
      {"Aerials: none (default), own, stock or pilot", true},
      {"-14 (default), -16, or off", true},
      {"push-in (default), pull-out (hook) or static", true},
      {"flat or globe", false},
      {"Where it goes: beside the camera (the default when there is one) or centred", false},
      {"Default 12, max 40", false},
  };
  for (const auto& [text, flagged] : cases) EXPECT_EQ(writesAPlainDefault(text), flagged) << text;
}

// A plain default (a flag, a number, a word) lives on the declaration, which the
// schema's default and the text a model reads are both made from; written in the
// text as well, the two drift apart.
TEST_F(ToolDeclarationsTest, APlainDefaultIsDeclaredRatherThanWrittenInTheText) {
  for (const AgentTool* tool : everyTool())
    for (const auto& p : tool->parameters)
      EXPECT_FALSE(writesAPlainDefault(p.text))
          << tool->name << " " << p.name << " writes its default in its text: \"" << p.text << "\"";
}

TEST_F(ToolDeclarationsTest, TheDispatchRefusesEveryValueAParameterDoesNotAdmitBeforeTheHandlerRuns) {
  std::vector<std::string> names;
  for (const AgentTool* tool : everyTool()) names.push_back(tool->name);
  int runs = 0;
  for (const auto& name : names)
    registry().replaceRun(name, [&runs](Json) -> QCoro::Task<ToolValue> {
      ++runs;
      co_return Json("ran");
    });

  int refusals = 0;
  const auto refused = [&](const std::string& tool, const ToolParameter& p, const Json& value) {
    const auto result = call(tool, Json{{p.name, value}});
    EXPECT_FALSE(result.ok) << tool << " " << p.name << " " << value;
    // The tool's own sentence where it has one; the dispatch's names the parameter.
    if (!p.outsideSentence.empty()) {
      EXPECT_EQ(result.text, p.outsideSentence) << tool << " " << p.name;
    } else {
      EXPECT_NE(result.text.find("`" + p.name + "`"), std::string::npos) << tool << ": " << result.text;
    }
    ++refusals;
  };
  for (const auto& name : names) {
    const AgentTool* tool = registry().tool(name);
    for (const auto& p : tool->parameters) {
      if (!p.values.empty() && p.type == ToolParameter::Type::String) refused(name, p, "no such word");
      if (p.clamp) continue;
      if (p.maximum) refused(name, p, *p.maximum + 1 + std::abs(*p.maximum));
      if (p.minimum) refused(name, p, *p.minimum - 1 - std::abs(*p.minimum));
    }
  }
  EXPECT_GT(refusals, 30);
  EXPECT_EQ(runs, 0) << "a handler ran with a value its declaration refuses";
}

// The words in lower case joined by underscores that a text holds, as tool names are
// written, and the single lower-case words it puts in backticks, as it names a tool
// or a key.
std::set<std::string> snakeWords(const std::string& text, bool quoted) {
  static const std::regex word("\\b[a-z][a-z0-9]*(?:_[a-z0-9]+)+\\b");
  static const std::regex backticked("`([a-z][a-z0-9_]*)`");
  std::set<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it)
    out.insert(it->str());
  if (quoted)
    for (auto it = std::sregex_iterator(text.begin(), text.end(), backticked); it != std::sregex_iterator(); ++it)
      out.insert((*it)[1].str());
  return out;
}

// The member names of every object a schema describes, at any depth.
void memberNames(const Json& schema, std::set<std::string>& out) {
  if (schema.is_object()) {
    if (const auto it = schema.find("properties"); it != schema.end() && it->is_object())
      for (const auto& [name, inner] : it->items()) out.insert(name);
    for (const auto& [key, inner] : schema.items()) memberNames(inner, out);
  } else if (schema.is_array()) {
    for (const auto& inner : schema) memberNames(inner, out);
  }
}

// Words of those forms the texts use that name no tool, operation or parameter: what
// tools give back (the timeline check's findings, clean-up's reasons, a dub line's
// flags, the fields of answers), the keys of make_shorts' moments, the recording
// recipes and their options, recipe step tools whose families are still to come (a
// step of one fails as a call of an unknown tool), JSON's words and, in the README,
// names of programs and models.
const std::set<std::string> kOtherWords{
    "weak_hook", "drone_clips", "bar_race", "opt_in", "unavailable", "verdict", "findings", "errors", "formats",
    "writing", "profile", "score", "text_mismatch", "earlier_take", "too_long", "uses_pause", "leaves_mac",
    "from_seconds", "to_seconds", "pocketsphinx_continuous", "selfie_segmentation", "q5_0", "q8_0", "device_mockup",
    "unboxing_polish", "podcast_multicam", "hook_intro", "whole_video", "reveal_ms", "at_ms", "account_id",
    "cloud_status", "cloud_step", "clock", "hold_ms", "ease_ms", "for_this_recording", "for_you", "script_broll",
    "set_device", "misses_ms", "drone_move", "bench_project_tools", "bench_relay_media", "cuts", "skipped", "check",
    "problems", "probability", "hook", "facts", "asks",
    // apply_plan's answer field
    "todo",
    // write_song_lyrics's reply fields, and the song-making tool it hands to
    "gloss", "unsure", "make_song", "song", "true", "false", "null",
    // compose_flow's graph edits
    "add_node", "set_input", "remove_node", "swap_class", "set_model",
    // a flow's points input, inspect_model_link's kinds of weight file, and the Remix
    // pod's start that generate_run points to
    "points", "diffusion_model", "text_encoder", "clip_vision", "remix_setup",
    // voiceover_options' answer field
    "missing"};

// The names a text gives that are no tool its reader is shown: a grouped tool's
// member as agents see it ("memory(action: get)") whose tool is not shown or has no
// such action, and a word of the forms above (backticked ones only where `quoted`: the
// README quotes commands) that is neither a tool shown nor a word the tools know (an
// operation, a parameter, a value, one of the words above).
std::set<std::string> unknownNames(std::string text, const std::set<std::string>& shown,
                                   const std::set<std::string>& known, const ToolRegistry& registry,
                                   bool quoted = true) {
  static const std::regex grouped("\\b([a-z_]+)\\(action: ([a-z_]+)\\)");
  std::set<std::string> unknown;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), grouped); it != std::sregex_iterator(); ++it)
    if (!shown.contains((*it)[1].str()) || !registry.resolve((*it)[1].str(), Json{{"action", (*it)[2].str()}}))
      unknown.insert(it->str());
  text = std::regex_replace(text, grouped, "");
  for (const auto& name : snakeWords(text, quoted))
    if (!shown.contains(name) && !known.contains(name)) unknown.insert(name);
  return unknown;
}

class ToolTextsTest : public ToolDeclarationsTest {
 protected:
  // What such a word names besides a tool: the edit operations, the tools'
  // parameters at any depth and the words they take, and the words above.
  std::set<std::string> knownWords() {
    std::set<std::string> known(EditOp::names.begin(), EditOp::names.end());
    known.insert(std::string(EditOp::legacySetVolume));
    known.insert(kOtherWords.begin(), kOtherWords.end());
    std::vector<const AgentTool*> all = everyTool();
    for (const auto& tool : registry().tools()) all.push_back(&tool);  // the grouped ones' `action` too
    for (const AgentTool* tool : all) {
      memberNames(tool->inputSchema(), known);
      for (const auto& p : tool->parameters) {
        known.insert(p.values.begin(), p.values.end());
        known.insert(p.suggested.begin(), p.suggested.end());
      }
    }
    return known;
  }
};

TEST_F(ToolTextsTest, TheCheckFindsANameOfNoTool) {
  const std::set<std::string> shown{"export_project", "memory"};
  const auto unknown =
      unknownNames("Call library_search, then export_project; memory(action: fly) and `recorder` and `preset`.", shown,
                   knownWords(), registry());
  EXPECT_EQ(unknown, (std::set<std::string>{"library_search", "memory(action: fly)", "recorder"}));
}

TEST_F(ToolTextsTest, EveryToolNameTheTextsForModelsAndPeopleMentionIsATool) {
  std::set<std::string> tools;
  for (const AgentTool* tool : everyTool()) tools.insert(tool->name);
  for (const auto& tool : registry().tools()) tools.insert(tool.name);
  tools.insert(ChatModel::askChoicesTool().name);
  const std::set<std::string> known = knownWords();
  std::map<std::string, std::string> texts;  // where, what
  for (const AgentTool* tool : everyTool()) {
    texts["the description of " + tool->name] = tool->description;
    for (const auto& p : tool->parameters) texts["the parameter " + tool->name + "." + p.name] = p.text;
  }
  for (const auto& tool : registry().tools()) texts["the listed description of " + tool.name] = tool.description;
  texts["the agents' instructions"] = registry().instructions();
  for (const bool home : {false, true}) {
    ChatModel chat(registry(), home ? std::nullopt : std::optional(demo()));
    if (home) chat.homeContext = [] { return std::string(); };
    texts[home ? "the home screen's prompt" : "the editor's prompt"] = chat.systemPrompt();
  }
  const ChatAttachment picture{ChatAttachment::Kind::image, dir / "a.png", std::nullopt, std::nullopt};
  texts["the note of attached files"] = ChatAttachment::note({picture}, registry());
  texts["README.md"] = readFile(std::filesystem::path(BV_SOURCE_DIR) / "README.md");
  for (const auto& [where, text] : texts)
    for (const auto& name : unknownNames(text, tools, known, registry(), where != "README.md"))
      ADD_FAILURE() << where << " names " << name << ", which is no tool";
}

// What the agent server tells an agent names only the tools that agent is shown,
// whoever it is and whichever toolsets it connected with; only an agent that left
// toolsets out is told to add one, and of those that hold more.
TEST_F(ToolTextsTest, AnAgentIsToldOnlyOfTheToolsItIsShown) {
  const std::set<std::string> known = knownWords();
  std::vector<std::optional<std::set<std::string>>> connections{std::nullopt, std::set<std::string>{"core", "edit"}};
  for (const auto toolset : ToolRegistry::kToolsets) connections.push_back(std::set<std::string>{std::string(toolset)});
  for (const bool remote : {false, true}) {
    for (const auto& toolsets : connections) {
      std::string where = remote ? "remote" : "local";
      if (toolsets)
        for (const auto& t : *toolsets) where += " " + t;
      SCOPED_TRACE(where);
      std::set<std::string> shown;
      for (const AgentTool* tool : visibleTools(registry(), remote, toolsets)) shown.insert(tool->name);
      const std::string text = agentInstructions(registry(), remote, toolsets);
      EXPECT_EQ(unknownNames(text, shown, known, registry()), std::set<std::string>{});
      // The toolsets left out that hold a tool this agent would be shown, in order.
      std::string leftOut;
      for (const auto toolset : ToolRegistry::kToolsets) {
        if (!toolsets || toolsets->contains(std::string(toolset))) continue;
        const auto holds = [&](const AgentTool* tool) { return tool->toolset == toolset; };
        if (std::ranges::any_of(visibleTools(registry(), remote, std::nullopt), holds))
          leftOut += (leftOut.empty() ? "" : ", ") + std::string(toolset);
      }
      const auto line = text.find("tell them which one to add: ");
      if (leftOut.empty()) {
        EXPECT_EQ(line, std::string::npos) << text;
      } else {
        EXPECT_NE(text.find("tell them which one to add: " + leftOut + ".\n\n"), std::string::npos) << text;
      }
    }
  }
  EXPECT_EQ(agentInstructions(registry(), false, std::nullopt), registry().instructions());
}

// What the registry keeps from listings and remote callers, the take's guard and the
// spend guard read, and the hints agents are shown, each tool declares itself.
TEST_F(ToolDeclarationsTest, EachToolDeclaresWhatTheRegistryAndTheHintsReadOfIt) {
  const auto declared = [&](std::string_view name) -> const AgentTool& {
    const AgentTool* tool = registry().tool(name);
    EXPECT_TRUE(tool) << name;
    static const AgentTool none;
    return tool ? *tool : none;
  };
  for (const char* name :
       {"move_item", "set_item", "set_layout", "add_marker", "reorder_segments", "transcribe_indian"}) {
    EXPECT_TRUE(declared(name).hidden) << name;
    EXPECT_TRUE(std::ranges::none_of(registry().tools(), [&](const AgentTool& t) { return t.name == name; })) << name;
  }
  for (const char* name : {"runpod_account", "runpod_start_comfyui", "runpod_stop_pod", "comfy_status"}) {
    EXPECT_TRUE(declared(name).pod) << name;
    EXPECT_FALSE(declared(name).remote) << name << " is kept on this computer";
  }
  for (const char* name : {"export_project", "export_gif", "make_shorts", "condense", "search_footage", "make_space"})
    EXPECT_TRUE(declared(name).heavy) << name;
  EXPECT_FALSE(declared("get_transcript").heavy);
  for (const char* name : {"generate_run", "remix_setup", "make_song", "make_voiceover", "run_recipe", "dub_translate",
                           "dub_generate", "dub_regenerate_line"})
    EXPECT_TRUE(declared(name).costed) << name;
  EXPECT_FALSE(declared("dub_update_line").costed) << "free until a line is spoken";

  const auto hints = [&](std::string_view name) { return ToolRegistry::annotations(declared(name)); };
  EXPECT_TRUE(hints("remove_music").at("destructiveHint"));
  EXPECT_TRUE(hints("forget").at("destructiveHint"));
  EXPECT_TRUE(hints("delete_project").at("destructiveHint"));
  EXPECT_FALSE(hints("add_music").at("destructiveHint"));
  EXPECT_TRUE(hints("set_background").at("idempotentHint"));
  EXPECT_TRUE(hints("look_set").at("idempotentHint"));
  EXPECT_FALSE(hints("add_music").at("idempotentHint"));
  EXPECT_TRUE(hints("add_music").at("openWorldHint"));
  EXPECT_TRUE(hints("list_social_accounts").at("openWorldHint"));
  EXPECT_FALSE(hints("get_project").at("openWorldHint"));
}

// The string literals of a C++ source, their escapes left as written.
std::vector<std::string> stringLiterals(const std::string& source) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (source.compare(i, 2, "//") == 0) {
      i = source.find('\n', i);
      if (i == std::string::npos) break;
    } else if (source[i] == '\'') {
      for (++i; i < source.size() && source[i] != '\''; ++i)
        if (source[i] == '\\') ++i;
    } else if (source[i] == '"') {
      std::string literal;
      for (++i; i < source.size() && source[i] != '"'; ++i) {
        if (source[i] == '\\') literal += source[i++];
        literal += source[i];
      }
      out.push_back(std::move(literal));
    }
  }
  return out;
}

// The registry, its dispatch and the listing name no tool of a family: what a tool is
// (heavy, costed, hidden, kept from remote callers, destructive, asking the person)
// is declared with it, never a list of names kept here. The grouped tools' table and
// the two listed under other names are the names agents see, so they stay; the
// agents' instructions name the tools each sentence speaks of.
TEST_F(ToolDeclarationsTest, NoListOfToolNamesInTheRegistryStandsInForWhatAToolDeclares) {
  std::set<std::string> familyTools;
  for (const auto& [builder, make] : toolFamilies(host))
    for (const auto& tool : make(registry())) familyTools.insert(tool.name);
  ASSERT_GT(familyTools.size(), 250u);
  // The grouped tools' table: each member's name, and its action word where that is
  // a tool's name too ("remember").
  std::size_t members = 0;
  for (const auto& group : ToolRegistry::groups())
    for (const auto& [action, name] : group.members)
      members += std::size_t(familyTools.contains(name)) + std::size_t(familyTools.contains(action));
  const std::map<std::string, std::size_t> allowed{{"ToolGroups.cpp", members},
                                                   {"ToolRegistry.cpp", ToolRegistry::listedNames().size()}};
  const std::filesystem::path assistant = std::filesystem::path(BV_SOURCE_DIR) / "src" / "assistant";
  for (const char* file : {"AgentTool.h", "AgentTool.cpp", "ToolRegistry.h", "ToolRegistry.cpp", "ToolDispatch.cpp",
                           "ToolGroups.cpp", "ToolParameter.cpp", "AgentApprovals.cpp", "server/ToolAccess.cpp",
                           "server/McpMethods.cpp", "server/AgentRoutes.cpp"}) {
    std::vector<std::string> named;
    for (const auto& literal : stringLiterals(readFile(assistant / file)))
      if (familyTools.contains(literal)) named.push_back(literal);
    const auto it = allowed.find(std::filesystem::path(file).filename().string());
    EXPECT_LE(named.size(), it == allowed.end() ? 0u : it->second)
        << file << " names tools: " << ::testing::PrintToString(named);
  }
  // The check finds such a list.
  EXPECT_EQ(stringLiterals("// \"no\"\nconst set{\"export_project\", 'x', \"a\\\"b\"};"),
            (std::vector<std::string>{"export_project", "a\\\"b"}));
}

// Who calls comes beside a call's arguments (ToolCallContext), never inside them:
// no part of the program writes or reads an argument key of its own for it.
TEST(ToolCallers, NoArgumentKeyCarriesWhoCalls) {
  const std::string reserved = std::string("__brev") + "anto_";
  std::vector<std::string> found;
  for (const char* folder : {"src", "apps"})
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(std::filesystem::path(BV_SOURCE_DIR) / folder)) {
      const auto extension = entry.path().extension();
      if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
      if (readFile(entry.path()).find(reserved) != std::string::npos) found.push_back(entry.path().string());
    }
  EXPECT_EQ(found, std::vector<std::string>{});
}

}  // namespace
}  // namespace brevanto::testing
