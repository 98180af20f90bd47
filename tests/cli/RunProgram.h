#pragma once
// Runs the program with arguments and collects its exit status and output.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace brevanto::testing {

struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

ProgramRun runProgram(const std::vector<std::string>& args);

// The example project shipped with the sources.
inline const std::filesystem::path kDemoProject = BV_SOURCE_DIR "/examples/demo.brevn";

// A fresh folder of one test under the system's temporary folder, removed after it.
class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A copy of the example project in the folder, under this name.
  std::filesystem::path copyOfDemo(const std::string& name) const;
  std::filesystem::path dir;
};

}  // namespace brevanto::testing
