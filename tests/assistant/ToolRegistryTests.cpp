/*
 * Builds tool registries from fake families and checks what an agent gets to see and call. The
 * helpers at the top make an environment with the full set of names; the tests give that or a
 * smaller one to a ToolRegistry and compare the outcome with written-out lists. A tool is reached
 * through the list of tools() or by name through tool(), and much of the checking is about where
 * the two differ: hidden tools, renamed tools and members of a group. The later tests follow tool
 * names through descriptions and instructions, where family names have to become the listed ones.
 */
#include <gtest/gtest.h>

#include <set>

#include "ToolTesting.h"

namespace brevanto {
namespace {

using testing::fakeFamilies;
using testing::fakeTool;

// Every family with every tool, as the families name them.
const std::map<std::string, std::vector<std::string>>& everyFamily() {
  // Built on the first call and shared afterwards. The map is walked by key, so the order of the
  // rows here does not reach the registry, while the names inside a row keep their order. The
  // listing test below therefore shows an order that the registry makes itself.
  static const std::map<std::string, std::vector<std::string>> families{
      {"appTools", {"app_status", "look_get", "look_set"}},
      {"recorderTools",
       {"recorder_status", "recorder_sources", "recorder_configure", "recorder_start", "recorder_control",
        "recorder_stop"}},
      {"memoryTools", {"memory_get", "remember", "set_profile", "forget"}},
      {"projectTools", {"list_projects", "get_project", "open_project", "rename_project", "delete_project"}},
      {"transcriptTools",
       {"get_transcript", "correct_transcript", "propose_edit", "apply_edit", "keep_last_takes", "auto_zoom",
        "make_space", "fit_overlays", "set_project_style"}},
      {"quickTools", {"clean_up", "review_cleanup", "cut_words", "restore_words", "set_captions"}},
      {"sessionTools", {"begin_edit_session", "review_edit_session", "apply_edit_session", "discard_edit_session"}},
      {"timelineCheckTools", {"timeline_check"}},
      {"frameTools", {"look_at_frames", "review_frames"}},
      {"exportTools", {"export_timeline", "export_fcpxml", "export_project"}},
      {"metadataTools", {"write_metadata", "translate_subtitles"}},
      {"skillTools", {"list_skills", "read_skill", "save_skill", "delete_skill"}},
      {"speakerTools", {"label_speakers", "list_speakers", "rename_speaker", "set_speaker"}},
      {"brainTools", {"creator_context", "index_library", "save_insights", "youtube_results", "run_brain"}},
      {"speechTools", {"speech_languages", "detect_spoken_language", "transcribe"}},
      {"timelineTools",
       {"timeline_get", "get_clicks", "move_item", "set_item", "set_layout", "swap_layout", "set_layout_split",
        "set_audio_lead", "punch_ins", "list_layouts", "design_layout", "add_marker", "reorder_segments", "undo",
        "redo", "add_media"}},
      {"versionTools", {"version_save", "version_list", "version_restore", "version_combine", "version_delete"}},
      {"effectsTools", {"set_transition", "speed_ramp", "set_keyframes", "set_effect", "set_grade"}},
      {"loudnessTools", {"measure_loudness"}},
      {"decisionTools", {"decision_model", "find_retakes", "cut_retakes"}},
      {"highlightTools", {"find_highlights", "best_hook"}},
      {"sensitiveTools", {"find_sensitive_text", "blur_sensitive_text"}},
      {"recordingPrivacyTools", {"recording_privacy"}},
      {"screenTextTools", {"zoom_to_text"}},
      {"multicamTools",
       {"list_angles", "set_angle", "set_angle_offset", "multicam_autocut", "match_colors", "clear_angles"}},
      {"cameraEnhanceTools", {"enhance_camera"}},
      {"shortsTools", {"condense", "make_shorts"}},
      {"draftRetimeTools", {"retime_to_take"}},
      {"draftClickTools", {"sync_clicks"}},
      {"gifTools", {"export_gif"}},
      {"instantVersionTools", {"make_instant_versions"}},
      {"styleTeacherTools", {"teach_style", "try_style", "rate_style", "revise_style"}},
      {"storyBoardTools", {"story_board", "story_assemble"}},
      {"compressTools", {"compress_video"}},
      {"mediaTools",
       {"library_search", "archive_search", "search_footage", "archive_categories", "script_broll",
        "archive_film_shots", "add_music", "remove_music", "add_sound", "add_image", "add_clip", "upscale_clip",
        "set_device", "remove_layer"}},
      {"galleryTools", {"media_search", "list_styles", "apply_style", "set_background"}},
      {"effectsExtraTools",
       {"auto_sfx", "cut_to_beat", "add_mask", "set_atmosphere", "set_person_look", "add_callout", "add_reactions",
        "add_emoji_pops", "add_head_text", "set_facecam", "focus_pull", "parallax_stills", "find_gestures",
        "add_gesture_callouts", "zoom_motion_blur", "camera_in_silence", "voice_cleanup"}},
      {"voiceTools",
       {"clone_my_voice", "list_voices", "respeak", "add_voiceover", "generate_sound", "generate_music", "studio_voice",
        "transcribe_indian", "dub_plan", "dub_translate", "dub_update_line", "dub_generate", "dub_status",
        "dub_regenerate_line", "export_dub"}},
      {"voiceoverTools", {"voiceover_options", "make_voiceover"}},
      {"sourceTools", {"read_source"}},
      {"droneTools", {"import_drone_clips", "drone_info", "set_drone_lut", "apply_drone_look"}},
      {"droneEditTools", {"set_clip_speed", "reframe_aerial", "add_drone_clip"}},
      {"compositionTools",
       {"list_composition_templates", "add_composition", "update_composition", "check_composition",
        "convert_composition", "set_brand"}},
      {"communityTools", {"list_community_blocks"}},
      {"mapTools", {"find_places", "search_figures", "suggest_map_beats", "make_map_scene"}},
      {"dataTools",
       {"add_dataset", "describe_dataset", "query_data", "insights", "suggest_charts", "make_chart",
        "chart_to_timeline", "data_story"}},
      {"thumbnailTools", {"thumbnail_models", "make_thumbnail", "choose_thumbnail"}},
      {"comfyTools", {"comfy_status", "runpod_account", "runpod_start_comfyui", "runpod_stop_pod"}},
      {"generateTools",
       {"generate_flows", "generate_run", "generate_status", "generate_cancel", "remix_setup", "remix_run",
        "face_refine", "keep_others"}},
      {"workflowTools",
       {"search_workflows", "find_workflows", "import_workflow", "inspect_model_link", "compose_flow", "save_flow",
        "approve_flow_install", "list_my_flows", "delete_my_flow", "test_flow", "approve_spend", "open_comfyui"}},
      {"songTools", {"write_song_lyrics", "make_song", "save_song_take"}},
      {"droneOverlayTools", {"drone_overlay"}},
      {"prompterTools", {"prompter_status", "list_scripts", "prompter_load", "prompter_control"}},
      {"scriptTools",
       {"list_directions", "propose_script", "get_script_draft", "use_script_draft", "import_script_file"}},
      {"coachingTools", {"delivery_report", "save_take_review", "list_take_reviews"}},
      {"coachTools", {"setup_recipes", "check_setup"}},
      {"filmTools",
       {"new_film", "import_video", "add_recording", "analyze_reference", "plan_shots", "next_shot", "shot_done",
        "list_shots"}},
      {"directorTools", {"list_formats", "shoot_questions", "plan_shoot", "update_shot", "list_shoot"}},
      {"directorShootTools", {"shoot_status", "end_shooting", "assemble_shoot", "shoot_report"}},
      {"directorCoachTools", {"suggest_locations", "set_location", "gear_plan", "call_sheet"}},
      {"planTools", {"plan_video", "get_plan", "approve_plan", "apply_plan"}},
      {"recipeTools", {"list_recipes", "run_recipe", "save_recipe", "delete_recipe"}},
      {"publishingTools",
       {"list_social_accounts", "connect_social_account", "draft_posts", "list_posts", "update_post"}},
      {"relayTools", {"remote_access", "relay_media"}},
      {"companionTools", {"companion_status", "companion_pairing_code"}},
  };
  return families;
}

// What the families declare of these tools besides their names.
void declaredAsTheFamiliesDo(AgentTool& tool) {
  static const std::set<std::string> hidden{"move_item",  "set_item",         "set_layout",
                                            "add_marker", "reorder_segments", "transcribe_indian"};
  static const std::set<std::string> pod{"runpod_account", "runpod_start_comfyui", "runpod_stop_pod", "comfy_status"};
  // Both flags are assigned for each tool, not just switched on, so a name outside the sets ends
  // up with false whatever the fake tool came with.
  tool.hidden = hidden.contains(tool.name);
  tool.pod = pod.contains(tool.name);
}

ToolRegistry::Families declaredFamilies(const std::map<std::string, std::vector<std::string>>& names) {
  ToolRegistry::Families families = fakeFamilies(names);
  // Each builder is replaced by one that calls the old builder and then sets the flags. The
  // capture copies the old builder before the assignment takes effect; a capture by reference
  // would make the new builder call itself. The flags are set when the registry calls the builder,
  // not here.
  for (auto& [builder, make] : families)
    make = [make](ToolRegistry& registry) {
      std::vector<AgentTool> tools = make(registry);
      for (auto& tool : tools) declaredAsTheFamiliesDo(tool);
      return tools;
    };
  return families;
}

ToolRegistry::Environment fullEnvironment() {
  ToolRegistry::Environment e;
  e.families = declaredFamilies(everyFamily());
  // One stand-alone handler serves both optional entries and answers with an empty list whatever
  // it is asked. Without a handler in preRecordCheck the registry has no pre_record_check tool,
  // and the script list below would come out one name short.
  const auto own = [](Json) -> QCoro::Task<ToolValue> { co_return Json::array(); };
  e.preRecordCheck = own;
  e.recipeStatus = own;
  return e;
}

// Keeps the order of tools(), so the comparisons below check the order within a toolset as well as
// the names in it.
std::vector<std::string> listedIn(const ToolRegistry& registry, std::string_view toolset) {
  std::vector<std::string> names;
  for (const auto& tool : registry.tools())
    if (tool.toolset == toolset) names.push_back(tool.name);
  return names;
}

TEST(ToolRegistry, SevenToolsetsInOrderWithGroupsInTheirFirstMembersPlace) {
  const ToolRegistry registry(fullEnvironment());
  // Toolsets follow one another in their fixed order.
  std::size_t toolset = 0;
  for (const auto& tool : registry.tools()) {
    // An unknown toolset makes find() return the end, which gives an index equal to the size; the
    // assertion after it catches that before the index is used as a position.
    const auto at = std::ranges::find(ToolRegistry::kToolsets, tool.toolset) - ToolRegistry::kToolsets.begin();
    ASSERT_LT(static_cast<std::size_t>(at), ToolRegistry::kToolsets.size()) << tool.name;
    // Neighbours usually share a toolset, so an equal index is fine and only a step back counts as
    // wrong.
    EXPECT_GE(static_cast<std::size_t>(at), toolset) << tool.name << " comes after a later toolset";
    toolset = static_cast<std::size_t>(at);
  }
  // A group stands where its first member would have stood: look_get and look_set become one look
  // right after app_status, and the four session tools become edit_session. timeline_check appears
  // under its listed name check_timeline. note_decision and decision_log come from no family
  // above; the registry adds them itself, in the middle of the list.
  EXPECT_EQ(listedIn(registry, "core"), (std::vector<std::string>{"app_status",
                                                                  "look",
                                                                  "recorder",
                                                                  "memory",
                                                                  "list_projects",
                                                                  "get_project",
                                                                  "open_project",
                                                                  "rename_project",
                                                                  "delete_project",
                                                                  "get_transcript",
                                                                  "correct_transcript",
                                                                  "propose_edit",
                                                                  "apply_edit",
                                                                  "keep_last_takes",
                                                                  "auto_zoom",
                                                                  "make_space",
                                                                  "fit_overlays",
                                                                  "set_project_style",
                                                                  "clean_up",
                                                                  "review_cleanup",
                                                                  "cut_words",
                                                                  "restore_words",
                                                                  "set_captions",
                                                                  "edit_session",
                                                                  "check_timeline",
                                                                  "look_at_frames",
                                                                  "review_frames",
                                                                  "export_timeline",
                                                                  "export_fcpxml",
                                                                  "export_project",
                                                                  "write_metadata",
                                                                  "translate_subtitles",
                                                                  "skill",
                                                                  "note_decision",
                                                                  "decision_log",
                                                                  "speakers",
                                                                  "brain",
                                                                  "youtube_results",
                                                                  "speech_languages",
                                                                  "detect_spoken_language",
                                                                  "transcribe"}));
  // pre_record_check follows check_setup although it comes from the environment and not from a
  // family. recipe_status comes from there too but is missing here on purpose: it can be called by
  // name without being listed.
  EXPECT_EQ(listedIn(registry, "script"),
            (std::vector<std::string>{"prompter", "list_directions", "propose_script", "script_draft",
                                      "import_script_file", "delivery_report", "take_review", "setup_recipes",
                                      "check_setup", "pre_record_check", "new_film", "import_video", "add_recording",
                                      "analyze_reference", "shots", "director", "plan_video", "plan", "recipe"}));
  EXPECT_EQ(listedIn(registry, "publish"), (std::vector<std::string>{"list_social_accounts", "connect_social_account",
                                                                     "draft_posts", "list_posts", "update_post"}));
  EXPECT_EQ(listedIn(registry, "admin"),
            (std::vector<std::string>{"remote_access", "relay_media", "companion_status", "companion_pairing_code"}));

  // A tool counts as a group when it has actions. The group itself asks for nothing but the
  // action, since what else is needed depends on the action chosen, and it takes its toolset from
  // its first member.
  std::set<std::string> grouped;
  for (const auto& tool : registry.tools())
    if (!tool.actions.empty()) {
      grouped.insert(tool.name);
      EXPECT_EQ(tool.required, std::vector<std::string>{"action"}) << tool.name;
      EXPECT_EQ(tool.toolset, tool.actions.front().tool->toolset) << tool.name;
    }
  // With every family present no group is empty, so the listed groups and the table of groups have
  // the same size. Adding or removing a group changes both numbers.
  EXPECT_EQ(grouped.size(), 19U);
  EXPECT_EQ(ToolRegistry::groups().size(), 19U);
}

TEST(ToolRegistry, HiddenRenamedAndMemberToolsStayCallable) {
  const ToolRegistry registry(fullEnvironment());
  // Looks through the list an agent is shown, while tool() also finds what is not on it. The loop
  // below needs both answers for the same name.
  const auto listed = [&](std::string_view name) {
    return std::ranges::any_of(registry.tools(), [&](const AgentTool& t) { return t.name == name; });
  };
  // The names stand for different reasons to be off the list: six are declared hidden, memory_get
  // and undo are reached through a group, timeline_get and timeline_check are listed under another
  // name, and recipe_status comes from the environment.
  for (const char* name : {"move_item", "set_item", "set_layout", "add_marker", "reorder_segments", "transcribe_indian",
                           "memory_get", "recipe_status", "timeline_get", "timeline_check", "undo"}) {
    SCOPED_TRACE(name);
    ASSERT_NE(registry.tool(name), nullptr);
    // A lookup by the old name gives an entry that still carries the old name. For timeline_get
    // this is a different entry from the one listed as get_timeline.
    EXPECT_EQ(registry.tool(name)->name, name);
    EXPECT_FALSE(listed(name));
  }
  ASSERT_NE(registry.tool("get_timeline"), nullptr);
  EXPECT_TRUE(listed("get_timeline"));
  EXPECT_TRUE(listed("check_timeline"));
  EXPECT_EQ(registry.tool("history")->actions.size(), 2U);
  // resolve() goes from a group and its action to the member that does the work. An action that is
  // unknown or not a text gives null, while a name that is no group resolves to its own tool
  // without needing an action.
  EXPECT_EQ(registry.resolve("memory", Json{{"action", "get"}})->name, "memory_get");
  EXPECT_EQ(registry.resolve("memory", Json{{"action", "GET"}}), nullptr) << "action words compare exactly";
  EXPECT_EQ(registry.resolve("memory", Json{{"action", 1}}), nullptr);
  EXPECT_EQ(registry.resolve("memory_get", Json::object())->name, "memory_get");
  EXPECT_EQ(registry.tool("nothing_like_it"), nullptr);
}

TEST(ToolRegistry, MissingFamiliesListNothingAndPodToolsStayOnThisComputer) {
  ToolRegistry::Environment e;
  // The builders are keyed comfyTools, exportTools, memoryTools when walked, yet comfy_status
  // comes out behind memory and export_project. The order is the registry's own and holds when
  // most families are absent.
  e.families = declaredFamilies({{"comfyTools", {"comfy_status", "runpod_account"}},
                                 {"memoryTools", {"remember", "forget"}},
                                 {"exportTools", {"export_project", "export_project"}}});
  const ToolRegistry registry(std::move(e));
  std::vector<std::string> names;
  for (const auto& tool : registry.tools()) names.push_back(tool.name);
  EXPECT_EQ(names, (std::vector<std::string>{"memory", "export_project", "note_decision", "decision_log",
                                             "comfy_status", "runpod_account"}))
      << "the decision log's own tools are always there; a duplicate name keeps its first tool";
  // Being a pod tool overrides what the family declares: pod stays true and remote is switched
  // off.
  EXPECT_TRUE(registry.tool("runpod_account")->pod);
  EXPECT_FALSE(registry.tool("runpod_account")->remote) << "the family said remote";
  // The group has four actions when its family is complete. With two members present it shrinks to
  // these two and keeps their order, remember before forget.
  const AgentTool& memory = *registry.tool("memory");
  ASSERT_EQ(memory.actions.size(), 2U) << "members no family provides are left out";
  EXPECT_EQ(memory.actions[0].action, "remember");
  EXPECT_EQ(registry.tool("pre_record_check"), nullptr) << "no handler, no tool";
}

TEST(ToolRegistry, GroupedToolsFoldTheirMembersFlagsAndParameters) {
  // Makes a fake tool with just the fields that a group folds together. The other fields stay as
  // fakeTool() sets them.
  const auto member = [](std::string name, bool readOnly, bool confirm, bool remote, Json properties,
                         std::vector<std::string> required) {
    AgentTool tool = fakeTool(name);
    tool.readOnly = readOnly;
    tool.confirm = confirm;
    tool.remote = remote;
    tool.properties = std::move(properties);
    tool.required = std::move(required);
    return tool;
  };
  const Json project = {{"type", "string"}, {"description", "The project"}};
  // The members are chosen so that each folding rule has a case: project is declared by all four
  // in the same words, name by two with different descriptions, and body by two of which one has
  // no description and the other is not even an object.
  const std::vector<ToolAction> members{
      {"list", std::make_shared<AgentTool>(member("list_skills", true, false, false, {{"project", project}}, {}))},
      {"read", std::make_shared<AgentTool>(
                   member("read_skill", true, false, false,
                          {{"project", project}, {"name", {{"type", "string"}, {"description", "Which"}}}}, {"name"}))},
      {"save", std::make_shared<AgentTool>(member("save_skill", false, false, true,
                                                  {{"project", project},
                                                   {"body", {{"type", "string"}}},
                                                   {"name", {{"type", "string"}, {"description", "Other"}}}},
                                                  {"name", "body"}))},
      {"delete", std::make_shared<AgentTool>(
                     member("delete_skill", false, true, false, {{"project", project}, {"body", 7}}, {}))},
  };
  // The row is picked by position, so the assertion on its name has to come first. If the table is
  // reordered the test stops here and does not compare against the wrong group.
  const ToolGroup& row = ToolRegistry::groups()[4];
  ASSERT_EQ(row.name, "skill");
  const AgentTool grouped = ToolRegistry::groupedTool(row, members);
  // The allowed actions are the members' action words, in the order of the members.
  EXPECT_EQ(grouped.properties.at("action"), stringProperty("What to do.", {"list", "read", "save", "delete"}));
  EXPECT_EQ(grouped.properties.at("project"), project) << "every member declares it: no prefix";
  // A parameter that only some members know is marked with their actions. The text after the mark
  // is that of read_skill, so "Other" from save_skill is lost.
  EXPECT_EQ(grouped.properties.at("name").at("description"), "(read, save) Which") << "the first member's object";
  // save_skill comes first and gives an object without a description, so nothing follows the mark.
  // The 7 that delete_skill declares adds its action to the mark and is otherwise ignored.
  EXPECT_EQ(grouped.properties.at("body").at("description"), "(save, delete) ") << "no description: an empty one";
  // What the members need is not lifted into the group's required list, as listing would otherwise
  // ask for a name. It is told in the description instead, as "Needs name, body."
  EXPECT_EQ(grouped.required, std::vector<std::string>{"action"});
  // The group is read-only only if all members are, and two are not. For confirm and remote one
  // member is enough: delete_skill brings the first and save_skill the second.
  EXPECT_FALSE(grouped.readOnly);
  EXPECT_TRUE(grouped.confirm);
  EXPECT_TRUE(grouped.remote);
  // The row's own text comes first, then one line for each member with its action, its description
  // and, where there are any, its required parameters.
  EXPECT_EQ(grouped.description, row.description +
                                     "\n- list: Does list_skills.\n- read: Does read_skill. Needs name.\n- save: Does "
                                     "save_skill. Needs name, body.\n- delete: Does delete_skill.");
  // destructiveHint comes from delete_skill, which asks for confirmation. idempotentHint needs all
  // members to agree.
  EXPECT_EQ(
      ToolRegistry::annotations(grouped),
      (std::map<std::string, bool>{
          {"readOnlyHint", false}, {"destructiveHint", true}, {"idempotentHint", false}, {"openWorldHint", false}}))
      << "save_skill is not idempotent; the read-only members count as idempotent";
}

TEST(ToolRegistry, AGroupedToolsOwnHandlerAsksForTheAction) {
  const ToolRegistry registry(fullEnvironment());
  bool threw = false;
  // The coroutine takes the tool and the flag as parameters and captures nothing. The lambda is a
  // temporary that is gone after this statement, so captures would not outlive a suspension. The
  // flag is read right after the call, which works because the task starts at once and the handler
  // throws without waiting for anything.
  [](const AgentTool& memory, bool& failed) -> QCoro::Task<> {
    try {
      co_await memory.run(Json::object());
    } catch (const ToolError& e) {
      // The words after the colon are the group's actions in their order, so a new memory action
      // changes this text.
      EXPECT_STREQ(e.what(), "Pass `action`: get, remember, set_profile, forget.");
      failed = true;
    }
  }(*registry.tool("memory"), threw);
  // Without this check a handler that returned normally would pass, because the comparison above
  // sits in the catch block.
  EXPECT_TRUE(threw);
}

// The hints come from what a tool declares, never from its name: the real families'
// declarations of these tools are checked with the families themselves.
TEST(ToolRegistry, AnnotationsOfPlainTools) {
  struct Case {
    const char* name;
    bool readOnly, confirm, destructive, idempotent, openWorld;
    std::map<std::string, bool> annotations;
  };
  // confirm or destructive alone is enough for destructiveHint, as open_project and the first
  // remove_music show. A read-only tool gets just two hints, and the destructive and idempotent
  // flags of the last row leave no trace. remove_music stands here twice with different flags to
  // show that an equal name does not give equal hints.
  const Case cases[] = {
      {"remove_music",
       false,
       false,
       true,
       false,
       false,
       {{"readOnlyHint", false}, {"destructiveHint", true}, {"idempotentHint", false}, {"openWorldHint", false}}},
      {"set_background",
       false,
       false,
       false,
       true,
       false,
       {{"readOnlyHint", false}, {"destructiveHint", false}, {"idempotentHint", true}, {"openWorldHint", false}}},
      {"remove_music",
       false,
       false,
       false,
       false,
       false,
       {{"readOnlyHint", false}, {"destructiveHint", false}, {"idempotentHint", false}, {"openWorldHint", false}}},
      {"open_project",
       false,
       true,
       false,
       false,
       false,
       {{"readOnlyHint", false}, {"destructiveHint", true}, {"idempotentHint", false}, {"openWorldHint", false}}},
      {"add_music",
       false,
       false,
       false,
       false,
       true,
       {{"readOnlyHint", false}, {"destructiveHint", false}, {"idempotentHint", false}, {"openWorldHint", true}}},
      {"list_posts", true, false, false, false, true, {{"readOnlyHint", true}, {"openWorldHint", true}}},
      {"get_project", true, true, true, true, false, {{"readOnlyHint", true}, {"openWorldHint", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All five flags are set afterwards, so the defaults of fakeTool() play no part in the result.
    AgentTool tool = fakeTool(c.name);
    tool.readOnly = c.readOnly;
    tool.confirm = c.confirm;
    tool.destructive = c.destructive;
    tool.idempotent = c.idempotent;
    tool.openWorld = c.openWorld;
    EXPECT_EQ(ToolRegistry::annotations(tool), c.annotations);
  }
  ToolRegistry::Environment e;
  e.families = fakeFamilies({{"memoryTools", {"memory_get", "forget"}}});
  const ToolRegistry registry(std::move(e));
  // decision_log is not in the families given here, so its hints come from what the registry
  // declares for its own tool.
  EXPECT_EQ(ToolRegistry::annotations(*registry.tool("decision_log")),
            (std::map<std::string, bool>{{"readOnlyHint", true}, {"openWorldHint", false}}));
}

TEST(ToolRegistry, TheDecisionLogsToolsAsListed) {
  // An empty environment is enough, as these two tools depend on no family and no handler.
  const ToolRegistry registry(ToolRegistry::Environment{});
  const AgentTool& note = *registry.tool("note_decision");
  // Only decision and why are required; project may be left out and then stands for "latest", as
  // its description says.
  EXPECT_EQ(note.inputSchema(), Json::parse(R"({"type": "object", "required": ["decision", "why"], "properties": {
    "project": {"type": "string", "description": "The project: an absolute path to a .brevn, a name from list_projects, or \"latest\" (default)."},
    "decision": {"type": "string", "description": "What you chose"},
    "why": {"type": "string", "description": "Why"},
    "alternatives": {"type": "array", "items": {"type": "string"}, "description": "The options you didn't pick"}}})"));
  EXPECT_FALSE(note.readOnly);
  EXPECT_TRUE(note.remote);
  const AgentTool& log = *registry.tool("decision_log");
  // The default of 50 is said both in the description and under its own key. There is a minimum of
  // 1 but no maximum.
  EXPECT_EQ(log.inputSchema().at("properties").at("limit"),
            (Json{{"type", "integer"}, {"description", "How many (default 50)"}, {"minimum", 1}, {"default", 50}}));
  // Each parameter of this tool may be left out, so the required key is absent and not an empty
  // list.
  EXPECT_FALSE(log.inputSchema().contains("required"));
  EXPECT_TRUE(log.readOnly);
}

TEST(ToolNameRewriting, WholeFamilyNamesBecomeWhatAgentsList) {
  // A name is replaced only as a whole word. A letter or an underscore beside it makes it part of
  // another word, and so does é, whose bytes in UTF-8 are not ASCII letters; a full stop does not.
  // set_angle_offset is therefore not taken for set_angle with something behind it. remember, undo
  // and redo are ordinary words as well and are left alone, and get_transcript is already listed
  // under its own name.
  const std::pair<const char*, const char*> cases[] = {
      {"Start with memory_get", "Start with memory(action: get)"},
      {"recorder_sources → recorder_start", "recorder(action: sources) → recorder(action: start)"},
      {"timeline_get shows", "get_timeline shows"},
      {"then timeline_check.", "then check_timeline."},
      {"remember stays remember", "remember stays remember"},
      {"undo and redo", "undo and redo"},
      {"list_scripts", "prompter(action: list_scripts)"},
      {"set_location", "director(action: set_location)"},
      {"memory_get_x", "memory_get_x"},
      {"memory_get.", "memory(action: get)."},
      {"xmemory_get", "xmemory_get"},
      {"émemory_get", "émemory_get"},
      {"set_angle_offset or set_angle", "angles(action: set_offset) or angles(action: set)"},
      {"no names here", "no names here"},
      {"get_transcript", "get_transcript"},
  };
  for (const auto& [text, rewritten] : cases) {
    SCOPED_TRACE(text);
    // The rewriting needs no registry object, so it works from fixed names and not from the tools
    // that happen to be present.
    EXPECT_EQ(ToolRegistry::rewriteToolNames(text), rewritten);
  }
}

TEST(ToolNameRewriting, ListedToolsAreRewrittenAndMembersKeepTheirTexts) {
  ToolRegistry::Environment e;
  // Both texts name a tool of a group. list_projects is listed itself, while memory_get is seen
  // only through the memory group, so the same kind of sentence is treated differently in the two.
  e.families = {{"projectTools",
                 [](ToolRegistry&) {
                   AgentTool tool = fakeTool("list_projects");
                   tool.description = "Then memory_get.";
                   tool.properties = {{"x", {{"type", "string"}, {"description", "Like recorder_start"}}}};
                   return std::vector<AgentTool>{tool};
                 }},
                {"memoryTools", [](ToolRegistry&) {
                   AgentTool tool = fakeTool("memory_get");
                   tool.description = "Before recorder_start.";
                   return std::vector<AgentTool>{tool};
                 }}};
  const ToolRegistry registry(std::move(e));
  EXPECT_EQ(registry.tool("list_projects")->description, "Then memory(action: get).");
  // The rewriting reaches into the descriptions of the parameters, not just the tool's own.
  EXPECT_EQ(registry.tool("list_projects")->properties.at("x").at("description"), "Like recorder(action: start)");
  EXPECT_EQ(registry.tool("memory_get")->description, "Before recorder_start.") << "kept under its family name";
  // The same sentence is rewritten where the group quotes it, so the member's text and the group's
  // line about it differ from here on.
  EXPECT_NE(registry.tool("memory")->description.find("- get: Before recorder(action: start)."), std::string::npos);
}

TEST(ToolNameRewriting, AllowedValuesStayAsCallersSendThem) {
  ToolRegistry::Environment e;
  e.families = {{"prompterTools", [](ToolRegistry&) {
                   std::vector<AgentTool> tools;
                   for (const char* name : {"prompter_status", "list_scripts", "prompter_load", "prompter_control"})
                     tools.push_back(fakeTool(name));
                   // Index 1 is list_scripts. Its parameter names a tool in the description and
                   // again as an allowed value, so one property shows both treatments.
                   tools[1].properties = {{"order", stringProperty("After prompter_status", {"list_scripts"})}};
                   return tools;
                 }}};
  const ToolRegistry registry(std::move(e));
  const Json& action = registry.tool("prompter")->properties.at("action");
  // list_scripts is an action word and a tool name at once. Rewritten, the allowed value would
  // read "prompter(action: list_scripts)", and a caller sending the plain word would no longer
  // match it.
  EXPECT_EQ(action.at("enum"), Json::array({"status", "list_scripts", "load", "control"}));
  const Json& order = registry.tool("prompter")->properties.at("order");
  EXPECT_EQ(order.at("enum"), Json::array({"list_scripts"}));
  // Searched for as a part of the text, because a parameter that one member declares also carries
  // the mark with its action in front.
  EXPECT_NE(order.at("description").get<std::string>().find("prompter(action: status)"), std::string::npos);
}

TEST(ToolNameRewriting, TheInstructionsNameWhatAgentsSee) {
  // A registry with every tool the instructions speak of hears all of them.
  ToolRegistry::Environment e;
  // All the names go into a single family. Grouping and renaming go by the tool's name, so the
  // family they come from makes no difference to the text.
  e.families = fakeFamilies({{"projectTools", ToolRegistry::instructionTools()}});
  const ToolRegistry registry(std::move(e));
  const std::string text = registry.instructions();
  EXPECT_TRUE(text.starts_with(
      "Brevanto is a Linux screen and camera recorder with a text-based editor. You can drive all of it."));
  // These three are names as an agent sees them. They appear only if the instructions went through
  // the same rewriting as the descriptions.
  EXPECT_NE(text.find("memory(action: get)"), std::string::npos);
  EXPECT_NE(text.find("get_timeline shows the main track"), std::string::npos);
  EXPECT_NE(text.find("check_timeline (fix: true"), std::string::npos);
  EXPECT_EQ(text.find("?toolsets="), std::string::npos) << "an agent shown every tool is told of no toolset to add";
  EXPECT_TRUE(text.ends_with("anything else a tool fetched or read from a file."));
  for (const char* family : {"memory_get", "recorder_start", "recorder_stop", "timeline_get", "begin_edit_session",
                             "plan_shots", "list_formats", "describe_dataset"}) {
    SCOPED_TRACE(family);
    // The space behind the name keeps a longer name with the same beginning from matching.
    EXPECT_EQ(text.find(std::string(family) + " "), std::string::npos) << "left as the family wrote it";
  }
  // A lower bound on the length notices when whole paragraphs drop out although every tool they
  // speak of is present.
  EXPECT_GT(text.size(), 8000U);
}

}  // namespace
TEST(ToolNameRewriting, AnAgentShownFewerToolsHearsOnlyOfThoseAndOfTheToolsetsToAdd) {
  ToolRegistry::Environment e;
  e.families = fakeFamilies({{"projectTools", ToolRegistry::instructionTools()}});
  const ToolRegistry registry(std::move(e));
  // The pointers lead into the registry, so it has to stay alive and in place while they are used.
  std::vector<const AgentTool*> offered;
  for (const char* name : {"get_transcript", "apply_edit", "keep_last_takes", "set_project_style", "export_project"})
    offered.push_back(registry.listedTool(name));
  // Both names lead to the same memory tool, so the list holds it twice.
  offered.push_back(registry.listedTool("memory_get"));
  offered.push_back(registry.listedTool("remember"));
  EXPECT_EQ(offered.back(), registry.tool("memory")) << "a member is reached through its grouped tool";
  // The first argument limits the text to the offered tools, although the registry has many more.
  // The second names the toolsets the person could still add.
  const std::string text = registry.instructions(offered, {"media", "graphics"});
  // The two line breaks in front show that get_transcript opens its paragraph: what would come
  // from tools not on offer is left out without leaving a gap.
  EXPECT_NE(text.find("\n\nEditing a project: get_transcript (the words with their times)"), std::string::npos) << text;
  EXPECT_NE(text.find("Start with memory(action: get)"), std::string::npos);
  // These are in the registry but not on offer, so a text made from the registry alone would
  // contain them.
  for (const char* absent : {"recorder(", "typical flow", "Dubbing", "list_projects", "get_timeline"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  // The toolsets are named in the order they were passed in. Without the second argument the whole
  // paragraph is absent.
  EXPECT_NE(text.find("The person connected with fewer toolsets (`?toolsets=` on the address): for what the tools in "
                      "your list can't do, tell them which one to add: media, graphics.\n\n"),
            std::string::npos)
      << text;
  // tool() would give the entry under the old name here; listedTool() gives the one the agent
  // sees.
  EXPECT_EQ(registry.listedTool("timeline_get"), registry.tool("get_timeline")) << "listed under another name";
  EXPECT_EQ(registry.listedTool("no_such_tool"), nullptr);
}

TEST(ToolNameRewriting, TheInstructionsLeaveOutWhatSpeaksOfToolsTheRegistryLacks) {
  ToolRegistry::Environment e;
  // Here the registry itself lacks the tools, and instructions() is called without a list. The
  // paragraph on editing still has to come out in the same words as for a limited offer.
  e.families = fakeFamilies(
      {{"projectTools", {"get_transcript", "apply_edit", "keep_last_takes", "set_project_style", "export_project"}}});
  const ToolRegistry registry(std::move(e));
  const std::string text = registry.instructions();
  EXPECT_NE(text.find("\n\nEditing a project: get_transcript (the words with their times)"), std::string::npos) << text;
  // recorder is looked for in both spellings, so that neither a rewritten name nor one left as the
  // family writes it can slip through.
  for (const char* absent :
       {"recorder_", "recorder(", "typical flow", "Dubbing", "ComfyUI on the person's GPU pod", "memory"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  // The closing sentence depends on no tool and stays even in the shortened text.
  EXPECT_TRUE(text.ends_with("anything else a tool fetched or read from a file."));
}

}  // namespace brevanto
