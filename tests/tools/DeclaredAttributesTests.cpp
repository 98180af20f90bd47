// What a tool is (heavy, costed, pod, hidden, destructive, what needs the person's
// yes) it declares itself: the families declare it of their tools, the registry, the
// dispatch and the listing read it there and never go by a tool's name.
#include <gtest/gtest.h>

#include <set>

#include "ToolsFixture.h"
#include "assistant/server/ToolAccess.h"
#include "tools/RelayTools.h"

namespace brevanto::testing {
namespace {

// Every family as the program adds it: the publishing and relay tools here without a
// scheduler or a relay client.
ToolRegistry::Families programFamilies(FakeToolHost& host) {
  // Starts from the fixture's families and sets these two entries on top, so that their tools'
  // declarations can be read although there is nothing behind them to publish or relay with.
  ToolRegistry::Families families = toolFamilies(host);
  families["publishingTools"] = [](ToolRegistry&) { return publishingTools({}); };
  families["relayTools"] = [](ToolRegistry&) {
    RelayTools relay;
    relay.client = [] { return nullptr; };
    return relayTools(std::move(relay));
  };
  return families;
}

// The tools of every family as the program makes them, each passed through `change`
// and given a handler that only says it ran.
ToolRegistry::Families changedFamilies(FakeToolHost& host, std::set<std::string>& names,
                                       const std::function<void(AgentTool&)>& change) {
  ToolRegistry::Families families = programFamilies(host);
  for (auto& [builder, make] : families)
    make = [make, &names, change](ToolRegistry& registry) {
      // This calls the builder as it was before the assignment: the lambda captured a copy of it
      // under the same name, so it does not call itself. `names` is held by reference and must
      // outlive the registry.
      std::vector<AgentTool> tools = make(registry);
      for (auto& tool : tools) {
        // Names are gathered here, as the registry runs the builders, so the set is empty until a
        // registry has been made from these families.
        names.insert(tool.name);
        // No parameters either: every call reaches the checks that come after them.
        tool.parameters.clear();
        tool.properties = Json::object();
        tool.required.clear();
        // A read-only tool's destructive and idempotent declarations are not read, so one left
        // read-only would not show what `change` declares.
        tool.readOnly = false;
        tool.confirm = false;
        // Set before `change`, which has the last word on the attributes. A tool found not to be
        // remote afterwards was made so by the registry.
        tool.remote = true;
        change(tool);
        // Set after `change`, so no real handler can run whatever the callback does. The text
        // shows that a call got past all the checks before the handler.
        tool.run = [](Json) -> QCoro::Task<ToolValue> { co_return Json("ran"); };
      }
      return tools;
    };
  return families;
}

// The names whose tool has the given flag, which is passed as a pointer to the member so that one
// function serves all the attributes. A lookup that gives a tool of another name is not counted
// for the name asked.
std::set<std::string> declaredNames(const std::set<std::string>& names, const ToolRegistry& registry,
                                    bool AgentTool::*attribute) {
  std::set<std::string> out;
  for (const auto& name : names)
    if (const AgentTool* tool = registry.tool(name); tool && tool->name == name && tool->*attribute) out.insert(name);
  return out;
}

// The real families declare what the registry used to keep in lists of names.
TEST(DeclaredAttributesOfTheFamilies, EveryToolOfTheFormerNameSetsDeclaresItsAttribute) {
  // This test has no fixture to set up the application, so it does so before it makes the host.
  ensureOffscreenApplication();
  FakeToolHost host;
  ToolRegistry::Environment e;
  e.families = programFamilies(host);
  std::set<std::string> names;
  for (auto& [builder, make] : e.families)
    make = [make, &names](ToolRegistry& registry) {
      // The families stay as they are here; the wrapper just notes the name of each tool on the
      // way to the registry.
      std::vector<AgentTool> tools = make(registry);
      for (const auto& tool : tools) names.insert(tool.name);
      return tools;
    };
  const ToolRegistry registry(std::move(e));
  // Guards the comparisons below, which look only at the names gathered while the registry was
  // built.
  ASSERT_GT(names.size(), 250U);

  // These sets are compared for equality, so they fail both ways: when a tool loses its
  // declaration and when a tool outside the set gains one. A new heavy tool has to be added here.
  // A tool may be in several sets, as dub_translate is both costed and open to the world.
  const std::set<std::string> heavy{"export_project", "export_gif",       "export_timeline", "export_fcpxml",
                                    "make_shorts",    "condense",         "upscale_clip",    "make_instant_versions",
                                    "run_brain",      "index_library",    "story_board",     "search_footage",
                                    "open_project",   "try_style",        "teach_style",     "data_story",
                                    "make_thumbnail", "multicam_autocut", "match_colors",    "enhance_camera",
                                    "label_speakers", "make_map_scene",   "make_space"};
  const std::set<std::string> costed{"generate_run", "remix_setup",   "make_song",    "make_voiceover",
                                     "run_recipe",   "dub_translate", "dub_generate", "dub_regenerate_line"};
  const std::set<std::string> pod{"runpod_account", "runpod_start_comfyui", "runpod_stop_pod", "comfy_status"};
  const std::set<std::string> hidden{"move_item",  "set_item",         "set_layout",
                                     "add_marker", "reorder_segments", "transcribe_indian"};
  const std::set<std::string> openWorld{"relay_media",
                                        "library_search",
                                        "archive_search",
                                        "archive_film_shots",
                                        "script_broll",
                                        "media_search",
                                        "add_music",
                                        "add_sound",
                                        "add_image",
                                        "add_clip",
                                        "read_source",
                                        "analyze_reference",
                                        "translate_subtitles",
                                        "thumbnail_models",
                                        "make_thumbnail",
                                        "clone_my_voice",
                                        "list_voices",
                                        "respeak",
                                        "add_voiceover",
                                        "generate_sound",
                                        "generate_music",
                                        "studio_voice",
                                        "dub_plan",
                                        "dub_translate",
                                        "dub_update_line",
                                        "dub_generate",
                                        "dub_regenerate_line",
                                        "transcribe_indian",
                                        "transcribe",
                                        "add_dataset",
                                        "data_story",
                                        "list_social_accounts",
                                        "connect_social_account",
                                        "draft_posts",
                                        "list_posts",
                                        "update_post"};
  // Not constant, because the loop below adds the tools whose names follow a pattern: set_captions
  // joins this set, and a name that begins with delete_ joins the destructive one. The prefixes
  // serve only to work out what the test expects.
  std::set<std::string> idempotent{"look_set",           "rename_project",   "apply_style",
                                   "approve_plan",       "use_script_draft", "choose_thumbnail",
                                   "update_composition", "update_post",      "remote_access"};
  std::set<std::string> destructive{"forget"};
  for (const auto& name : names) {
    if (name.starts_with("set_")) idempotent.insert(name);
    for (const std::string_view prefix : {"delete_", "remove_", "clear_", "discard_"})
      if (name.starts_with(prefix)) destructive.insert(name);
  }
  // The read-only tools' declarations are not read for these two hints.
  const auto written = [&](std::set<std::string> set) {
    // Takes the read-only tools out of both sides of a comparison. A name without a tool stays in,
    // so a misspelt or removed entry in the expected set still makes the test fail.
    std::erase_if(set, [&](const std::string& name) { return registry.tool(name) && registry.tool(name)->readOnly; });
    return set;
  };

  EXPECT_EQ(declaredNames(names, registry, &AgentTool::heavy), heavy);
  EXPECT_EQ(declaredNames(names, registry, &AgentTool::costed), costed);
  EXPECT_EQ(declaredNames(names, registry, &AgentTool::pod), pod);
  EXPECT_EQ(declaredNames(names, registry, &AgentTool::hidden), hidden);
  EXPECT_EQ(declaredNames(names, registry, &AgentTool::openWorld), openWorld);
  EXPECT_EQ(written(declaredNames(names, registry, &AgentTool::idempotent)), written(idempotent));
  EXPECT_EQ(written(declaredNames(names, registry, &AgentTool::destructive)), written(destructive));
  // Pod tools must also be closed to calls through a tunnel.
  for (const auto& name : pod) EXPECT_FALSE(registry.tool(name)->remote) << name;
}

// Every tool of the program declared as nothing at all, and then as everything: any
// list of names, prefix or exception that the registry kept in place of a declaration
// would make some tool differ from what it declares.
class DeclaredAttributes : public ToolsTest {
 protected:
  // Builds the registry from the changed families with each check set to stop a call: the budget
  // has no room for any price, and each approval card is answered no. A call gets through only if
  // its tool's declarations keep it clear of them. The returned reference holds until the next
  // call of this method.
  ToolRegistry& declared(const std::function<void(AgentTool&)>& change) {
    ToolRegistry::Environment e;
    e.families = changedFamilies(host, names, change);
    // Read anew at each check, so a test can start and stop the recording between calls on the
    // same registry.
    e.takeInProgress = [this] { return recording; };
    e.estimateCost = [](std::string, Json) -> QCoro::Task<double> { co_return 1.0; };
    // Throws for any amount, so whether a call meets the budget depends on its being priced at
    // all, not on the estimate of 1.0.
    e.requireRoom = [](double) { throw ToolError("Over the agents' budget."); };
    registry_ = std::make_unique<ToolRegistry>(std::move(e));
    // The person says no to every card, each of which is counted.
    AgentApprovals* approvals = &registry_->approvals();
    // The approvals are also the context object, so the connection ends with them when the
    // registry is replaced.
    QObject::connect(approvals, &AgentApprovals::queueChanged, approvals, [this, approvals] {
      for (const auto& request : approvals->queue()) {
        // The signal can come again while a request is still in the queue; the stored id keeps it
        // from being counted or answered twice.
        if (asked.contains(request.id)) continue;
        asked.insert(request.id);
        // The answer is put off to the event loop because it changes the queue, which is being
        // looped over here. The id is captured by copy since the request may be gone by then.
        QMetaObject::invokeMethod(
            approvals, [approvals, id = request.id] { approvals->answer(id, false); }, Qt::QueuedConnection);
      }
    });
    return *registry_;
  }

  // The listing's entry of the tool listed under this name, if it is listed.
  std::optional<Json> listed(std::string_view name) {
    // Builds the listing afresh and searches it by name. Empty means not listed, which is a normal
    // result for a tool that is shown through a group or under another name.
    for (const auto& entry : mcpTools(*registry_, false, std::nullopt))
      if (entry.at("name") == name) return entry;
    return std::nullopt;
  }

  std::set<std::string> names;
  // The ids of the approval requests seen so far; its size is the number of cards raised.
  std::set<std::string> asked;
  bool recording = false;
};

TEST_F(DeclaredAttributes, AToolDeclaredAsNothingIsTreatedAsNothing) {
  ToolRegistry& registry = declared([](AgentTool& tool) {
    tool.heavy = tool.costed = tool.pod = tool.hidden = tool.destructive = tool.idempotent = tool.openWorld = false;
    tool.consent = {};
  });
  // Members of a group and tools listed under another name do not appear in the listing under
  // their own, so the check of a tool's own entry passes over both.
  std::set<std::string> inGroups;
  for (const auto& tool : registry.tools())
    for (const auto& member : tool.actions) inGroups.insert(member.tool->name);
  std::set<std::string> renamed;
  for (const auto& [family, listedName] : ToolRegistry::listedNames()) renamed.insert(family);
  const std::map<std::string, bool> plain{
      {"readOnlyHint", false}, {"destructiveHint", false}, {"idempotentHint", false}, {"openWorldHint", false}};
  const Json nothing = {{"heavy", false},
                        {"costed", false},
                        {"pod", false},
                        {"hidden", false},
                        {"destructive", false},
                        {"needsConsent", false},
                        {"consentFor", Json::array()}};
  // With a recording under way, a budget without room and an outside agent, a heavy, costed or
  // consent-bound tool would be stopped. A tool declared as none of these must run all the same.
  recording = true;
  const auto agent = ToolCallContext::agent("declarations", false);
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const AgentTool* tool = registry.tool(name);
    ASSERT_NE(tool, nullptr);
    EXPECT_TRUE(tool->remote);
    EXPECT_EQ(ToolRegistry::annotations(*tool), plain);
    if (!inGroups.contains(name) && !renamed.contains(name)) {
      const auto entry = listed(name);
      ASSERT_TRUE(entry) << "not listed";
      EXPECT_EQ(entry->at("_meta").at("brevanto/attributes"), nothing);
    }
    // While a take is recorded, as an outside agent, with every cost over the budget.
    const ToolResult result = callTool(registry, name, Json::object(), agent);
    EXPECT_TRUE(result.ok) << result.text;
    // The handler's own text proves that the call went all the way through and was not answered by
    // a check.
    EXPECT_EQ(result.text, "ran");
  }
  EXPECT_TRUE(asked.empty()) << asked.size() << " calls asked the person";
  // A group declares nothing of its own here: with plain members its hints and listed attributes
  // must be plain too.
  for (const auto& tool : registry.tools())
    if (!tool.actions.empty()) {
      SCOPED_TRACE(tool.name);
      EXPECT_EQ(ToolRegistry::annotations(tool), plain);
      EXPECT_EQ(listed(tool.name)->at("_meta").at("brevanto/attributes"), nothing);
    }
}

TEST_F(DeclaredAttributes, AToolDeclaredAsEverythingIsTreatedAsEverything) {
  ToolRegistry& registry = declared([](AgentTool& tool) {
    tool.heavy = tool.costed = tool.pod = tool.hidden = tool.destructive = tool.idempotent = tool.openWorld = true;
    // Consent is asked at each call, and its one reach is what the listing gives as consentFor.
    tool.consent = ToolConsent::always({ToolConsent::Reach::settings}, "Changes a setting of yours.");
  });
  const std::map<std::string, bool> every{
      {"readOnlyHint", false}, {"destructiveHint", true}, {"idempotentHint", true}, {"openWorldHint", true}};
  const Json everything = {{"heavy", true},
                           {"costed", true},
                           {"pod", true},
                           {"hidden", true},
                           {"destructive", true},
                           {"needsConsent", true},
                           {"consentFor", Json::array({"settings"})}};
  // This time the names they are listed under, not the tools' own, since those copies stay in the
  // listing although the tools are hidden.
  std::set<std::string> renamedAs;
  for (const auto& [family, listedName] : ToolRegistry::listedNames()) renamedAs.insert(listedName);
  for (const auto& tool : registry.tools()) {
    SCOPED_TRACE(tool.name);
    if (tool.actions.empty()) {
      // Only the registry's own tools and the copies listed under another name are listed.
      EXPECT_TRUE(!names.contains(tool.name) || renamedAs.contains(tool.name)) << "a hidden tool is listed";
      continue;
    }
    // A group whose members declare everything must show everything itself.
    EXPECT_EQ(ToolRegistry::annotations(tool), every);
    EXPECT_EQ(listed(tool.name)->at("_meta").at("brevanto/attributes"), everything);
  }
  const auto agent = ToolCallContext::agent("declarations", false);
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const AgentTool* tool = registry.tool(name);
    ASSERT_NE(tool, nullptr);
    // The wrapper made the tool remote and this test's `change` left that alone, so it was the pod
    // declaration that took it away.
    EXPECT_FALSE(tool->remote) << "a pod tool stays on this computer";
    EXPECT_EQ(ToolRegistry::annotations(*tool), every);
    // The price and the consent would stop this call as well; the text shows that the tunnel is
    // refused ahead of them.
    EXPECT_EQ(callTool(registry, name, Json::object(), ToolCallContext::agent("declarations", true)).text,
              name + " is only available on this computer, not through a tunnel.");

    // The recording is told before the budget, though both stand in the way. It is switched off
    // again at once so that the next call gets as far as the price.
    recording = true;
    const ToolResult held = callTool(registry, name, Json::object(), ToolCallContext::assistant());
    EXPECT_TRUE(held.text.starts_with("A take is being recorded; ")) << held.text;
    recording = false;
    EXPECT_EQ(callTool(registry, name, Json::object(), ToolCallContext::assistant()).text, "Over the agents' budget.")
        << "priced";
    // Counted anew for each tool, so exactly one card must come from this call. The card has to be
    // raised before the budget is asked, because the budget would end the call without one.
    const std::size_t before = asked.size();
    const ToolResult refused = callTool(registry, name, Json::object(), agent);
    EXPECT_EQ(asked.size(), before + 1) << "no card";
    EXPECT_FALSE(refused.ok);
  }
}

}  // namespace
}  // namespace brevanto::testing
