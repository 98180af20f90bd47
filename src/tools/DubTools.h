#pragma once
// Thread: main. The dubbing tools: plan a dub into another language, translate
// its lines, fix a line, make the dub (speak, fit, mix, keep it as a version),
// redo one line, and the state of a project's dubs.

#include <string_view>
#include <vector>

#include "assistant/AgentTool.h"
#include "tools/SpeechTools.h"

namespace brevanto {

class DubCenter;
class ToolHost;
class ToolRegistry;

// The program's one dub centre, made with the voice services on first use.
DubCenter& dubCenter(const VoiceToolServices& services);

// The dollars the spending guard reserves for a call of dub_translate, dub_generate
// or dub_regenerate_line (rupees at 85 to the dollar): what translating, making
// the dub or that one line still costs. 0 when the project or its dub can't be read.
double estimateDubCost(const ToolHost& host, std::string_view tool, const Json& arguments);

// The preset export_dub renders with when the call names none.
inline constexpr std::string_view kDubExportPreset = "universal1080";

// export_dub's handler: the original, each finished dub with its subtitles, and the
// multi-language MP4, each under a fresh name in the Exports folder.
QCoro::Task<ToolValue> exportDub(ToolHost& host, Json arguments, ToolCallContext call);

// dub_plan, dub_translate, dub_update_line, dub_generate, dub_status, dub_regenerate_line, export_dub.
std::vector<AgentTool> dubTools(ToolHost& host, ToolRegistry* registry, VoiceToolServices services = {});

}  // namespace brevanto
