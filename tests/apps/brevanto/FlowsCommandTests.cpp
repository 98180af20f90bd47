// brevanto flows import - reads a workflow from standard input, text from outside the
// program: one nested far past the JSON reader's limit is refused with a sentence and
// nothing is saved.
#include <gtest/gtest.h>

#include "RunProgram.h"

namespace brevanto {
namespace {

class FlowsCommand : public testing::CommandTest {};

TEST_F(FlowsCommand, AWorkflowNestedTooDeepOnStandardInputIsRefusedWithASentence) {
  const std::string deepArray = std::string(100'000, '[') + std::string(100'000, ']');
  const std::string deepObject = [] {
    std::string text;
    for (int i = 0; i < 100'000; ++i) text += "{\"a\":";
    return text + "0" + std::string(100'000, '}');
  }();
  for (const std::string& workflow : {deepArray, deepObject, R"({"nodes": [], "x": )" + deepArray + "}"}) {
    SCOPED_TRACE(workflow.substr(0, 20));
    const auto run = testing::StartedProgram({BV_PROGRAM, "flows", "import", "-"},
                                             {{"XDG_CONFIG_HOME", (dir / "config").string()},
                                              {"XDG_DATA_HOME", (dir / "data").string()},
                                              {"HOME", dir.string()},
                                              {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()}},
                                             workflow)
                         .wait(std::chrono::minutes(1));
    EXPECT_EQ(run.signal, 0) << "ended by a signal";
    EXPECT_FALSE(run.timedOut);
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(run.err.empty());
    EXPECT_LT(run.err.size(), 400u) << "a sentence, not the text: " << run.err.substr(0, 400);
  }
  const auto listed = inOwnHome({"flows", "list"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, "[]\n") << "nothing saved";
}

}  // namespace
}  // namespace brevanto
