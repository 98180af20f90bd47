/*
 * Runs the tool, tools, serve, agents and relay subcommands as child processes and checks their
 * status, output and effect on a project. Tests that change a project work on a copy of the demo,
 * and read its decisions.jsonl to see whether a call was logged. Exit statuses carry meaning
 * throughout: 1 when a well-formed request is declined or cannot be carried out, 2 when the
 * command line or its JSON is unusable.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>

#include "RunProgram.h"
#include "foundation/Files.h"
#include "foundation/Json.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

// The program with a home of the test's own: its settings, memory, library and
// runtime folder.
class ToolCommand : public testing::CommandTest {
 protected:
  // Starts the program with its home, settings, data and runtime folders all under the test's own
  // dir. Calls within one test therefore share state, which the repeated agents call relies on.
  // The offscreen platform lets Qt run without a display, and the wait is limited to two minutes.
  testing::ProgramRun run(std::vector<std::string> args) {
    args.insert(args.begin(), BV_PROGRAM);
    fs::create_directories(dir / "runtime");
    // The XDG rules require the runtime folder to be open to its owner alone, whatever the umask
    // gave it.
    fs::permissions(dir / "runtime", fs::perms::owner_all);
    testing::StartedProgram program(args, {{"HOME", dir.string()},
                                           {"XDG_CONFIG_HOME", (dir / "config").string()},
                                           {"XDG_DATA_HOME", (dir / "data").string()},
                                           {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
                                           {"QT_QPA_PLATFORM", "offscreen"}});
    return program.wait(std::chrono::minutes(2));
  }
  // Counts logged decisions as newlines, one for each JSON line. A project without a log has had
  // none, so a missing file counts as 0.
  std::size_t decisions(const fs::path& project) const {
    const auto file = project / "decisions.jsonl";
    if (!fs::exists(file)) return 0;
    const std::string text = readFile(file);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }
};

TEST_F(ToolCommand, CutWordsChangesTheProjectAndLogsOneDecision) {
  const fs::path project = copyOfDemo("p.brevn");
  const std::string at = project.string();
  const auto read = run({"tool", "get_transcript", R"({"format": "text", "project": ")" + at + R"("})"});
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out, "Hi, this is a short demo of editing a recording by editing its words.\n");
  EXPECT_EQ(decisions(project), 0U) << "a read-only tool logs nothing";

  // Word indices start at 0 and both ends are included: in "Hi, this is a short demo", 1 to 3 is
  // "this is a". The edit shrinks from 6.4 s to 5.5 s.
  const auto cut = run({"tool", "cut_words", R"({"project": ")" + at + R"(", "from": 1, "to": 3})"});
  EXPECT_EQ(cut.status, 0) << cut.err;
  EXPECT_EQ(Json::parse(cut.out), Json::parse(R"({"applied": 1, "secondsAfter": 5.5, "secondsBefore": 6.4,
                                                  "skipped": [], "wordsCut": "this is a", "wordsRestored": ""})"));
  // A separate process reads the project here, so the cut must have been saved to disk. The
  // captions close up over the removed words, and the second starts where the first ends, at 3,055
  // ms.
  const auto srt = testing::runProgram({"captions", at, "--srt"});
  EXPECT_EQ(srt.status, 0) << srt.err;
  EXPECT_EQ(srt.out,
            "1\n00:00:00,400 --> 00:00:03,055\nHi, short demo of editing a recording\n\n"
            "2\n00:00:03,055 --> 00:00:04,925\nby editing its words.\n");
  ASSERT_EQ(decisions(project), 1U);

  const auto log = run({"tool", "decision_log", R"({"project": ")" + at + R"("})"});
  EXPECT_EQ(log.status, 0) << log.err;
  const Json entries = Json::parse(log.out);
  ASSERT_EQ(entries.size(), 1U);
  EXPECT_EQ(entries[0].at("tool"), "cut_words");
  EXPECT_EQ(entries[0].at("by"), "you");
  EXPECT_EQ(entries[0].at("summary"), "from: 1 \u00B7 to: 3");
  // Still one: reading the log adds no entry to it.
  EXPECT_EQ(decisions(project), 1U);
}

TEST_F(ToolCommand, AProjectNamedByARelativePathIsFoundFromTheShellsFolder) {
  const fs::path project = copyOfDemo("Relative Demo.brevn");
  // The path is relative to the test's working folder, which the started program shares. The
  // assertion below makes sure that the case does not quietly turn into an absolute path.
  const std::string relative = fs::relative(project, fs::current_path()).string();
  ASSERT_FALSE(relative.starts_with("/"));
  const auto cut = run({"tool", "cut_words", R"({"project": ")" + relative + R"(", "from": 1, "to": 3})"});
  EXPECT_EQ(cut.status, 0) << cut.err;
  EXPECT_EQ(decisions(project), 1U);
}

TEST_F(ToolCommand, RefusalsEndWithStatusOneAndUnusableInputWithTwo) {
  const fs::path project = copyOfDemo("p.brevn");
  const std::string tooDeep = "The arguments nest arrays and objects more than 256 levels deep.\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // Unknown tools and arguments that a tool declines give 1; arguments that are not one JSON
  // object, are nested too deeply, or break the command's usage give 2. The nesting is tried both
  // as the whole argument and inside a valid object beside a real project.
  const Case cases[] = {
      {{"tool", "nope"}, 1, "Unknown tool: nope. Call tools/list for the tools.\n"},
      {{"tool", "cut_words", R"({"project": ")" + project.string() + R"("})"},
       1,
       "from and to must be word indices with from \u2264 to.\n"},
      {{"tool", "cut_words", R"({"from": 1, "to": 2})"},
       1,
       "There are no projects yet. Record one with recorder(action: start).\n"},
      {{"tool", "get_project", "{not json"}, 2, "The arguments must be one JSON object.\n"},
      {{"tool", "get_project", "[1]"}, 2, "The arguments must be one JSON object.\n"},
      // 60,000 levels: about as deep as one argument of a command line holds.
      {{"tool", "get_project", std::string(60'000, '[') + std::string(60'000, ']')}, 2, tooDeep},
      {{"tool", "get_project",
        R"({"project": ")" + project.string() + R"(", "x": )" + std::string(60'000, '[') + std::string(60'000, ']') +
            "}"},
       2,
       tooDeep},
      {{"tool"}, 2, "Usage: brevanto tool NAME [JSON]\n"},
      {{"tools", "--toolsets", "core,video"},
       2,
       "There is no toolset \"video\". The toolsets are core, edit, media, graphics, script, publish and admin.\n"},
  };
  for (const auto& c : cases) {
    // The trace shows just the command and its first argument, which keeps the 120,000 brackets
    // out of the messages. A bare "tool" has no second element, hence the size check.
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1].substr(0, 80) : ""));
    const auto result = run(c.args);
    // Unbounded recursion over the nested arguments would overflow the stack and end the program
    // by a signal, so this is checked ahead of the status.
    EXPECT_EQ(result.signal, 0) << "ended by a signal";
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
  }
  // None of the refusals may leave a trace in the project: no log entry, and no edit.json.
  EXPECT_EQ(decisions(project), 0U);
  EXPECT_FALSE(fs::exists(project / "edit.json"));
}

TEST_F(ToolCommand, TheListOfTools) {
  // Spaces around a toolset's name are ignored.
  const auto core = run({"tools", "--toolsets", " core "});
  EXPECT_EQ(core.status, 0) << core.err;
  // Names in a column as wide as the longest, then the title.
  EXPECT_TRUE(std::regex_search(core.out, std::regex("(^|\n)list_projects {2,}List recordings\n"))) << core.out;
  EXPECT_TRUE(std::regex_search(core.out, std::regex("(^|\n)decision_log {2,}Why it looks like this\n")));
  EXPECT_EQ(core.out.find("compress_video"), std::string::npos) << "an edit tool";
  // Without --toolsets the list reaches beyond core, so the tool that was absent above appears.
  const auto all = run({"tools"});
  EXPECT_NE(all.out.find("compress_video"), std::string::npos);
  const auto admin = run({"tools", "--toolsets", "admin"});
  EXPECT_TRUE(std::regex_search(admin.out, std::regex("(^|\n)remote_access {2,}Reach from anywhere\n"))) << admin.out;
  EXPECT_NE(admin.out.find("relay_media"), std::string::npos);
}

TEST_F(ToolCommand, ServeTellsWhyItCannotListenAndAgentsPrintsTheAddresses) {
  // Another program holds a loopback port.
  const int held = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zero-initialised, so the port is 0 and the system picks a free one; getsockname then writes
  // the chosen port back into this structure, in network byte order.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(held, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(held, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin_port));

  // The socket must stay open until this run has ended. Closed earlier, it would free the port and
  // the server could start listening instead of failing.
  const auto busy = run({"serve", "--port", port});
  ::close(held);
  EXPECT_EQ(busy.status, 1);
  EXPECT_NE(busy.err.find("The agent server couldn't use port " + port + ": "), std::string::npos) << busy.err;
  // Port 80 is turned down as wrong usage with status 2, not tried and reported with status 1 like
  // the busy port. The first argument tells which command's usage line is expected.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"serve", "--port", "80"},
                                               {"serve", "--port", "x"},
                                               {"serve", "7879"},
                                               {"agents", "x"}}) {
    SCOPED_TRACE(args.back());
    const auto refused = run(args);
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("Usage: brevanto " + args.front()), std::string::npos) << refused.err;
  }

  const auto agents = run({"agents"});
  EXPECT_EQ(agents.status, 0) << agents.err;
  EXPECT_TRUE(std::regex_search(agents.out, std::regex("^MCP: http://127\\.0\\.0\\.1:7879/mcp/[0-9a-f]{48}\n")))
      << agents.out;
  // Printed twice, one address, whatever keyring there is.
  const auto again = run({"agents"});
  // Only the first line, the MCP address, has to be the same in both runs.
  EXPECT_EQ(again.out.substr(0, again.out.find('\n')), agents.out.substr(0, agents.out.find('\n')));
}

TEST_F(ToolCommand, RelayCommandsBeforeSetUpSaySoAndSendNothing) {
  // Asking for the status is answered with 0 even when nothing is set up; the commands below that
  // need a relay end with 2.
  const auto status = run({"relay", "status"});
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_EQ(status.out, "Reach from anywhere: not set up\n");
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  // No x.mov is created, yet the answer is about setting up: that check comes before any complaint
  // about the file. A missing operand or an unknown verb gives the usage instead.
  for (const auto& c : std::vector<Case>{
           {{"relay", "connect"}, "The relay isn't set up"},
           {{"relay", "share", "x.mov"}, "Set up Reach from anywhere first (Settings \u203A Agents):"},
           {{"relay", "share"}, "Usage: brevanto relay"},
           {{"relay", "start"}, "Usage: brevanto relay"},
       }) {
    SCOPED_TRACE(c.args.back());
    const auto refused = run(c.args);
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find(c.said), std::string::npos) << refused.err;
  }
}

}  // namespace
}  // namespace brevanto
