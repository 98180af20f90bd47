#pragma once
// Thread: main. analyze_reference, of the film tools: a reference video measured
// into a direction and kept in directions.json.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "assistant/AgentTool.h"
#include "tools/ReferenceAnalyzer.h"

namespace brevanto {

class ToolHost;

// What the tool reaches besides the host; empty members are the program's own.
struct ReferenceToolServices {
  std::function<ReferenceAnalyzer::Readers()> readers;
  std::function<std::filesystem::path()> downloadFolder;  // the system's temporary folder
  long long downloadLimit = 1'000'000'000;                // bytes, counted as they arrive whatever the server announced
};

// Whether a link's host is a video site's (or one of its subdomains), whose pages
// are no video files.
bool refusedVideoHost(std::string_view host);
// The extension a downloaded video is kept under: the link's own when it is 1 to 5
// ASCII letters or digits, else "mp4".
std::string referenceExtension(std::string_view urlPath);

AgentTool analyzeReferenceTool(ToolHost& host, ReferenceToolServices services = {});

}  // namespace brevanto
