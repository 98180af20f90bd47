#pragma once
// Runs an installed tool (the ffmpeg command line for fixture media) with an
// argument vector, its output thrown away; returns its exit status.

#include <string>
#include <vector>

namespace brevanto::testing {

int runTool(const std::vector<std::string>& argv);

// ffmpeg quietly, overwriting: runTool({"ffmpeg", "-v", "error", "-y", args...}).
int ffmpeg(const std::vector<std::string>& args);

}  // namespace brevanto::testing
