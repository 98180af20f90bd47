#pragma once
// Thread: main. Text for publishing a finished edit: translate_subtitles (the
// edit's subtitles in another language, on their own timing, into the Exports
// folder).

#include <vector>

#include "assistant/AgentTool.h"
#include "tools/SpeechTools.h"

namespace brevanto {

class ToolHost;

std::vector<AgentTool> metadataTools(ToolHost& host, VoiceToolServices services = {});

// A language code a file may be named by: 2 or 3 letters, then "-" parts of 1 to 8
// letters or digits ("es", "zh-Hans", "kok-IN").
bool isLanguageTag(std::string_view text);

}  // namespace brevanto
