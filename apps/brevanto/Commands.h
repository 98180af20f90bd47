#pragma once
// The program's commands. Each returns the process exit status: 0 on success,
// 2 with one sentence on stderr when the input cannot be used.

#include <string>
#include <vector>

namespace brevanto::cli {

int timeline(const std::vector<std::string>& args);

// Prints the sentence on stderr and returns 2.
int fail(const std::string& sentence);

}  // namespace brevanto::cli
