/*
 * Runs "brevanto record" without a display, so nothing is ever recorded, and checks the status and
 * the exact text of its two refusals: bad arguments and a missing desktop.
 */
#include <gtest/gtest.h>

#include "apps/brevanto/RunProgram.h"

namespace brevanto {
namespace {

using testing::runCommand;

// Compared as a whole, so a new option of the command has to be added here too.
constexpr const char* kUsage =
    "Usage: brevanto record [--seconds N] [--screen ID] [--camera ID]... [--no-mic] [--system-audio] "
    "[--preset compact|high|master] [--into FOLDER]\n";

TEST(RecordCommand, ArgumentsItCannotUseGetTheUsage) {
  // Covers missing, empty, repeated and out-of-range values; 4294967296 is one more than 32 bits
  // can hold.
  const std::vector<std::vector<std::string>> cases = {
      {"--seconds"},
      {"--seconds", "0"},
      {"--seconds", "-3"},
      {"--seconds", "5s"},
      {"--seconds", "nan"},
      {"--seconds", "1e9"},
      {"--screen", "x"},
      {"--screen", "4294967296"},
      {"--preset", "ultra"},
      {"--camera"},
      {"--camera", ""},
      {"--into", ""},
      {"--seconds", "1", "--seconds", "2"},
      {"take.brevn"},
  };
  for (const auto& args : cases) {
    // With both variables removed, getting the usage also proves that the arguments are checked
    // before the desktop is looked for.
    std::vector<std::string> command{"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", BV_PROGRAM, "record"};
    command.insert(command.end(), args.begin(), args.end());
    const auto run = runCommand(command);
    SCOPED_TRACE(args.empty() ? "" : args.front() + (args.size() > 1 ? " " + args[1] : ""));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, kUsage);
    EXPECT_EQ(run.out, "");
  }
}

TEST(RecordCommand, WithoutADisplayItSaysSoInOneLine) {
  // These arguments are well formed, so the command gets as far as the desktop check.
  const auto run = runCommand({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", BV_PROGRAM, "record", "--seconds", "1",
                               "--into", "/nonexistent"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "brevanto record needs a desktop: neither DISPLAY nor WAYLAND_DISPLAY is set.\n");
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace brevanto
