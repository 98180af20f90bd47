/*
 * Checks how a later launch finds the running program through a local socket and hands over its
 * project, or takes the place itself. The first tests need no socket: they cover the path made
 * from the runtime and data folders and the one-line messages for requests and questions. The
 * fixture's tests then put real instances on a socket in the scratch folder. There the first
 * instance answers from the test thread's event loop while later launches block on threads of
 * their own, so the test thread has to keep that loop running as it waits.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <QLocalServer>

#include "app/SingleInstance.h"
#include "capture/QtTestSupport.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Claim = SingleInstance::Claim;
using Request = SingleInstance::Request;

TEST(OneProgram, LaunchesMeetOnlyWithTheSameRuntimeAndDataFolders) {
  const fs::path runtime = "/run/user/1000";
  const fs::path data = "/home/ana/.local/share/Brevanto";
  const fs::path socket = SingleInstance::socketPath(runtime, data);
  EXPECT_EQ(socket.parent_path(), runtime);
  // The data path is normalised first, so a "." in it does not give the same folder a second
  // socket.
  EXPECT_EQ(SingleInstance::socketPath(runtime, "/home/ana/.local/share/./Brevanto"), socket);
  EXPECT_NE(SingleInstance::socketPath(runtime, "/tmp/test-1/share/Brevanto"), socket) << "another person's data";
  EXPECT_NE(SingleInstance::socketPath("/tmp/test-2/runtime", data), socket) << "another login";
  EXPECT_EQ(SingleInstance::socketPath({}, data), fs::path()) << "no runtime folder: every launch runs alone";
}

TEST(OneProgram, RequestsReadBackAndAnythingElseIsRefused) {
  // The empty request is a plain launch, and the path has a space and a "#" that must survive the
  // trip.
  for (const Request& r : {Request{}, Request{fs::path("/home/ana/Videos/Brevanto/Talk #1.brevn")}}) {
    // The encoded line ends in a newline, while decode expects the line without it, so the last
    // character is cut off below.
    const std::string line = SingleInstance::encode(r);
    ASSERT_EQ(line.back(), '\n');
    EXPECT_EQ(SingleInstance::decode(std::string_view(line).substr(0, line.size() - 1)), r);
  }
  // A project has to be an absolute path whose last part ends in .brevn. The bare file name, the
  // folder of another kind and the path that ends in ".." all fail that, and a question is no
  // request.
  for (const char* line :
       {"", "not json", "[]", R"({"project": 3})", R"({"project": "Talk.brevn"})", R"({"project": "/home/ana/.ssh"})",
        R"({"project": "/home/ana/Talk.brevn/.."})", R"({"ask": "agents"})"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(SingleInstance::decode(line), std::nullopt);
  }

  const std::string question = SingleInstance::encodeQuestion("agents");
  ASSERT_EQ(question.back(), '\n');
  EXPECT_EQ(SingleInstance::decodeQuestion(std::string_view(question).substr(0, question.size() - 1)), "agents");
  // A line that carries a project as well is not taken as a question, and the value of "ask" must
  // be text.
  for (const char* line : {"{}", R"({"project": "/home/ana/Videos/Talk.brevn"})", R"({"ask": 1})",
                           R"({"ask": "agents", "project": "/home/ana/Videos/Talk.brevn"})", "ok"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(SingleInstance::decodeQuestion(line), std::nullopt);
  }
}

// Gives each test a socket named after its own scratch folder, so the tests do not meet each
// other's programs.
class OneProgramOnASocket : public testing::ScratchTest {
 protected:
  void SetUp() override { testing::ensureQtApplication(); }
  // Built from dir of the base class, which exists before this member does.
  const fs::path socket = SingleInstance::socketPath(dir, dir / "data");
};

TEST_F(OneProgramOnASocket, ASecondLaunchHandsItsProjectToTheFirstAndEnds) {
  SingleInstance first(socket);
  ASSERT_EQ(first.claim({}), Claim::first);
  ASSERT_TRUE(first.listening());
  std::vector<Request> asked;
  QObject::connect(&first, &SingleInstance::requested, [&asked](const Request& r) { asked.push_back(r); });
  const fs::path project = dir / "Talk.brevn";
  fs::create_directories(project);

  // A launch waits for the answer, as a process of its own: here on a thread of its own.
  const auto launch = [&](Request request) {
    // Shared with the thread because that is detached: if the wait below gives up, the thread may
    // still write here after this lambda has returned. -1 stands for no outcome yet.
    auto outcome = std::make_shared<std::atomic<int>>(-1);
    std::thread([outcome, request, path = socket] {
      SingleInstance later(path);
      *outcome = static_cast<int>(later.claim(request));
    }).detach();
    // The first instance lives on this thread and can answer only while its event loop runs, so
    // joining the thread here would leave both sides waiting for each other.
    EXPECT_TRUE(testing::waitUntil([&] { return *outcome != -1; }, 30s));
    return static_cast<Claim>(outcome->load());
  };
  EXPECT_EQ(launch(Request{project}), Claim::handedOver);
  EXPECT_EQ(launch(Request{}), Claim::handedOver);
  ASSERT_TRUE(testing::waitUntil([&] { return asked.size() == 2; }, 10s));
  EXPECT_EQ(asked[0].project, project);
  EXPECT_EQ(asked[1].project, std::nullopt) << "a plain launch asks for the main window";

  // The name has the right ending, but this folder was not created, unlike the one above.
  EXPECT_EQ(launch(Request{dir / "Gone.brevn"}), Claim::unanswered) << "only a project folder is taken";
  // The condition never holds, so this only runs the event loop for 200 ms and gives a late
  // request time to arrive.
  testing::waitUntil([] { return false; }, 200ms);
  EXPECT_EQ(asked.size(), 2U);

  SingleInstance elsewhere(SingleInstance::socketPath(dir, dir / "other data"));
  EXPECT_EQ(elsewhere.claim({}), Claim::first) << "a launch with other data runs on its own";
}

TEST_F(OneProgramOnASocket, ALaunchAsksTheRunningProgramWithoutTakingItsPlace) {
  // Asking where no program runs takes nothing: the claim that follows still comes first.
  EXPECT_EQ(SingleInstance::ask(socket, "agents").running, false) << "no program runs";
  SingleInstance first(socket);
  ASSERT_EQ(first.claim({}), Claim::first);
  int answered = 0;
  // The counter shows that the handler runs for each question and that no earlier answer is
  // reused, so two questions give 2.
  first.answer("agents", [&answered] {
    ++answered;
    return std::string(R"({"mcp":"http://127.0.0.1:7879/mcp/secret"})");
  });
  std::vector<Request> asked;
  QObject::connect(&first, &SingleInstance::requested, [&asked](const Request& r) { asked.push_back(r); });

  // Asked as a process of its own would: here from a thread of its own.
  const auto ask = [&](std::string question, std::chrono::milliseconds limit = 30s) {
    auto reply = std::make_shared<std::optional<SingleInstance::Reply>>();
    // Set after the reply is written, so a waiter that sees true can read the reply without a
    // race.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([=, path = socket] {
      *reply = SingleInstance::ask(path, question, limit);
      *done = true;
    }).detach();
    EXPECT_TRUE(testing::waitUntil([&] { return done->load(); }, 30s));
    return reply->value_or(SingleInstance::Reply{});
  };
  const auto agents = ask("agents");
  EXPECT_TRUE(agents.running);
  EXPECT_EQ(agents.answer, R"({"mcp":"http://127.0.0.1:7879/mcp/secret"})");
  EXPECT_EQ(ask("agents").answer, agents.answer) << "asked again, answered again";
  EXPECT_EQ(answered, 2);

  // The shorter limit bounds the ask when no answer comes. Running stays true, which keeps "no
  // answer" apart from "no program".
  const auto unknown = ask("weather", 2s);
  EXPECT_TRUE(unknown.running);
  EXPECT_EQ(unknown.answer, std::nullopt);
  // An empty function takes the registered answer away again.
  first.answer("agents", {});
  EXPECT_EQ(ask("agents", 2s).answer, std::nullopt) << "no longer answered";
  EXPECT_TRUE(asked.empty()) << "a question opens nothing";
  EXPECT_TRUE(first.listening());
}

TEST_F(OneProgramOnASocket, ASocketLeftByAProgramThatEndedIsTakenOver) {
  // Bound and closed without listening: what a killed program leaves.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address was filled with zeros and the last byte is never written, so the path stays
  // terminated.
  std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
  // Closing a Unix socket does not delete the file it was bound to, so the path is still taken
  // though nobody listens.
  ASSERT_TRUE(fs::exists(socket));
  SingleInstance next(socket);
  EXPECT_EQ(next.claim({}), Claim::first);
  EXPECT_TRUE(next.listening());
}

TEST_F(OneProgramOnASocket, AProgramThatNeverAnswersIsNotWaitedForWithoutEnd) {
  // Launches can connect to this server, but it sends nothing back, so the claim below ends only
  // by its limit of 300 ms.
  QLocalServer silent;
  ASSERT_TRUE(silent.listen(QString::fromStdString(socket.string())));
  SingleInstance later(socket);
  EXPECT_EQ(later.claim({}, 300ms), Claim::unanswered);
  EXPECT_FALSE(later.listening()) << "it never takes the socket of a program that runs";
}

}  // namespace
}  // namespace brevanto
