/*
 * Checks the render-backdrop and plan-zooms commands from the outside, by exit status, printed
 * text and the files they leave. Each test writes its input, a style or a take's event log, into
 * the fixture's folder before it starts the command. A refused style must give status 2 and no
 * picture, while a take without events still succeeds with an empty plan.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "RunProgram.h"
#include "foundation/Files.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using testing::runProgram;
using CanvasCommands = testing::CommandTest;

TEST_F(CanvasCommands, RenderBackdropWritesTheCanvasAtItsOutputSize) {
  writeFileAtomically(dir / "style.json",
                      R"({"backdrop": {"gradient": {"_0": "ocean"}}, "padding": 0.06, "cornerRadius": 0.02,
                          "shadow": true, "aspect": "vertical"})");
  auto run = runProgram({"render-backdrop", (dir / "style.json").string(), (dir / "out.png").string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("(608 x 1080)"), std::string::npos) << run.out;
  const std::string png = readFile(dir / "out.png");
  // A PNG has 8 bytes of signature, then 8 of chunk length and type, so width starts at byte 16
  // and height at 20. A shorter file must stop the test before be32 reads past its end.
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // Width and height from the header, big-endian.
  auto be32 = [&](std::size_t at) {
    // Without the uint8_t step a signed char above 127 would spread its sign into the higher
    // bytes. 608 is stored as 00 00 02 60: 2 * 256 + 96.
    return (std::uint32_t(std::uint8_t(png[at])) << 24) | (std::uint32_t(std::uint8_t(png[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(png[at + 2])) << 8) | std::uint32_t(std::uint8_t(png[at + 3]));
  };
  EXPECT_EQ(be32(16), 608u);
  EXPECT_EQ(be32(20), 1080u);
}

TEST_F(CanvasCommands, RenderBackdropRefusesABackdropWithTwoCases) {
  writeFileAtomically(dir / "style.json",
                      R"({"backdrop": {"none": {}, "solid": {"red": 1, "green": 0, "blue": 0}}, "padding": 0,
                          "cornerRadius": 0, "shadow": false, "aspect": "source"})");
  auto run = runProgram({"render-backdrop", (dir / "style.json").string(), (dir / "out.png").string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("Key \"backdrop\": Invalid number of keys found, expected one."), std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(dir / "out.png"));
  EXPECT_EQ(runProgram({"render-backdrop", (dir / "style.json").string(), "x.png", "--source", "0x9"}).status, 2);
}

TEST_F(CanvasCommands, PlanZoomsFromTheTakesClicks) {
  const fs::path project = copyOfDemo("p.brevn");
  writeFileAtomically(project / "events.jsonl",
                      "{\"t\": 1.0, \"kind\": \"move\", \"x\": 900, \"y\": 500}\n"
                      "{\"t\": 5.0, \"kind\": \"down\", \"x\": 960, \"y\": 540}\n"
                      "garbage\n");
  auto run = runProgram({"plan-zooms", project.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\"id\": \"z1\""), std::string::npos) << run.out;
  // The zoom opens 800 ms before the click at 5.0 s: 5000 - 800 = 4200. The unparsable last line
  // doesn't fail the run.
  EXPECT_NE(run.out.find("\"sourceStartMs\": 4200"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"followsCursor\": true"), std::string::npos) << run.out;
  fs::remove(project / "events.jsonl");
  run = runProgram({"plan-zooms", project.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "[]\n");
}

}  // namespace
}  // namespace brevanto
