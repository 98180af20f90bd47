// The system message of every cloud turn: the shared instructions for agents, the
// part for where the chat runs (the home screen or an editor), then what the
// program knows about the person. Built anew for every turn; nothing cached.
#include "assistant/ToolRegistry.h"
#include "assistant/chat/ChatModel.h"
#include "memory/CreatorBrain.h"
#include "model/directions/ScriptFormat.h"

namespace brevanto {

namespace {

// Ends in a space, as the script text does, because the next piece carries on the same paragraph
// whether or not the script text comes between.
constexpr std::string_view kHomeText =
    "\nYou are Brevanto's assistant on the home screen, before anything is recorded. Help the person get from an idea\n"
    "to a script they read on the prompter pill while recording. ";
// Told only while the registry holds the tool it names.
constexpr std::string_view kProposeScriptTool = "propose_script";
constexpr std::string_view kHomeScriptText =
    "Write it with propose_script in the prompter's\n"
    "Markdown (## beats, [cue: \u2026] lines), read code's report and fix every problem before you stop. ";
// Two newlines end it so that the writing guide appended next starts a paragraph of its own.
constexpr std::string_view kHomeAskText =
    "Ask only when "
    "the\n"
    "brief can't settle the audience, the key message or the call to action: then call ask_choices once with 1\u20133\n"
    "short questions and 2\u20134 answer chips each, and stop. Otherwise assume, and list the assumptions. A script "
    "the\n"
    "person wrote is kept word for word (verbatim). Never start a recording; they press Record. Keep replies to a\n"
    "sentence or two: the script card shows the script.\n\n";

constexpr std::string_view kHomeSettingsHeading = "\n\nThe home screen's settings:\n";

constexpr std::string_view kEditorText =
    "\nYou are the assistant inside Brevanto's editor. Do what the user asks with the tools, then say in a sentence\n"
    "or two what changed. Look before you change: read the transcript before cutting words. Keep answers short.";

constexpr std::string_view kMemoryHeading = "\n\nWhat you know about this person (from memory):\n";
// The headings' notes of a tool are told only while the registry holds it.
constexpr std::string_view kBrainHeading = "\n\nTheir work, from Brevanto's creator brain";
constexpr std::string_view kBrainTool = "creator_context";
// Opens with a space and has no colon, since the heading helper sets it between the heading and
// the closing colon.
constexpr std::string_view kBrainToolNote = " (creator_context has more)";
constexpr std::string_view kSkillsHeading = "\n\nSkills you can use";
constexpr std::string_view kSkillTool = "read_skill";
constexpr std::string_view kSkillToolNote =
    " (when a request matches one, call read_skill with its name and follow it)";

constexpr int kPromptSkills = 30;
constexpr int kSkillDescription = 200;

}  // namespace

// Whether homeContext is set decides the branch: the home texts, writing guide and settings, or
// the editor text and the open project's path. Each later section brings its own leading blank
// line and is left out whole when its text is empty, so no heading stands alone.
std::string ChatModel::systemPrompt() const {
  std::string prompt = tools_.instructions();
  if (homeContext) {
    prompt += kHomeText;
    if (tools_.contains(kProposeScriptTool)) prompt += kHomeScriptText;
    prompt += kHomeAskText;
    prompt += ScriptGuides::kWriting;
    prompt += kHomeSettingsHeading;
    prompt += homeContext();
  } else {
    prompt += kEditorText;
    if (projectURL_)
      prompt += "\nThe open project is " + projectURL_->string() + "; use it unless the user names another.";
  }
  if (environment_.memory) {
    const auto memory = environment_.memory().promptText();
    if (!memory.empty()) prompt += std::string(kMemoryHeading) + memory;
  }
  // With creator_context registered, the brain heading gets the note before its colon; without it
  // the line is just "Their work, from Brevanto's creator brain:". Only the note goes through
  // rewriteToolNames, as the heading texts name no tool.
  const auto heading = [this](std::string_view text, std::string_view tool, std::string_view note) {
    return std::string(text) + (tools_.contains(tool) ? ToolRegistry::rewriteToolNames(note) : std::string()) + ":\n";
  };
  // Loaded on each call, so a change to the brain file can reach the next turn without a refresh.
  const auto brain = CreatorBrain::load(environment_.brainFile).promptText(environment_.brainYouTube);
  if (!brain.empty()) prompt += heading(kBrainHeading, kBrainTool, kBrainToolNote) + brain;
  // Skills are listed in the editor only; the home prompt leaves them out even when the catalogue
  // function is set.
  if (!homeContext && environment_.skillCatalogLines) {
    const auto skills = environment_.skillCatalogLines(kPromptSkills, kSkillDescription);
    if (!skills.empty()) prompt += heading(kSkillsHeading, kSkillTool, kSkillToolNote) + skills;
  }
  return prompt;
}

std::string ChatModel::onDeviceProjectLine(const std::filesystem::path& project) {
  return "The open project is " + project.string() + ".";
}

}  // namespace brevanto
