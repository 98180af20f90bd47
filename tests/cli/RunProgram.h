#pragma once
// Runs the program with arguments and collects its exit status and output.

#include <string>
#include <vector>

namespace brevanto::testing {

struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

ProgramRun runProgram(const std::vector<std::string>& args);

}  // namespace brevanto::testing
