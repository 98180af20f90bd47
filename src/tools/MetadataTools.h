#pragma once
// Thread: main. Text for publishing a finished edit: write_metadata (a title,
// description, hashtags, thumbnail text and chapters drafted by the language model
// of the AI settings, saved as the project's metadata.json) and translate_subtitles
// (the edit's subtitles in another language, on their own timing, into the Exports
// folder).

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assistant/AgentTool.h"
#include "assistant/decisions/DecisionClient.h"
#include "assistant/llm/LLMClients.h"
#include "assistant/llm/LLMProviderSettings.h"
#include "tools/SpeechTools.h"

namespace brevanto {

class ToolHost;

// What write_metadata drafts with; empty members are the program's own: the client
// of the AI settings with its stored key, the person's memory as prompt text and
// the decision model of the settings.
struct MetadataWriting {
  std::function<StoredLLMClient()> client;
  std::function<std::string()> creator;
  // The decision model that picks chapter starts; nothing lets the chat model pick.
  std::function<std::optional<DecisionClient>()> decisions;
};

// The model write_metadata drafts with: the one the settings name, else the
// provider's quick model (none for a custom or local server).
std::string metadataModelId(const LLMProviderSettings& settings);

std::vector<AgentTool> metadataTools(ToolHost& host, VoiceToolServices services = {}, MetadataWriting writing = {});

// A language code a file may be named by: 2 or 3 letters, then "-" parts of 1 to 8
// letters or digits ("es", "zh-Hans", "kok-IN").
bool isLanguageTag(std::string_view text);

}  // namespace brevanto
