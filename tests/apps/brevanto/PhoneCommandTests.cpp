// brevanto phone as a phone on the link: it pairs with a code this test's computer
// made, keeps what it paired with in its folder, shows the computer's state and sends
// it commands; bad words and links are refused before anything is dialled, and a
// link naming a host that resolves nowhere is said to be so.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <QSettings>

#include "RunProgram.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "link/QuicLink.h"
#include "link/RemoteHost.h"
#include "support/FakeKeyring.h"

namespace brevanto {
namespace {

class PhoneCommand : public testing::CommandTest {
 protected:
  PhoneCommand() {
    settings = std::make_unique<Settings>(
        std::make_unique<QSettings>(QString::fromStdString((dir / "host.conf").string()), QSettings::IniFormat));
    secrets = std::make_unique<SecretStore>(std::make_unique<testing::FakeKeyring>(keyring), *settings);
    store = std::make_unique<LinkStore>(*secrets, *settings);
    identity = TransportIdentity::loadOrCreate(*store, std::string(TransportIdentity::kDefaultTag), "brevanto");
    shown.macName = "Desk";
    shown.markers = 2;
    RemoteHost::Callbacks callbacks;
    // As the companion does: the state goes to a phone that asks for it.
    callbacks.command = [this](const RemoteCommand& command, const Uuid& device) {
      if (std::holds_alternative<RemoteCommand::RequestState>(command.value)) host->send(Payload::state(shown), device);
      const std::scoped_lock lock(mutex);
      commands.push_back(command);
    };
    // A tool call is only noted: a test decides what the computer does about it.
    callbacks.message = [this](const Payload& payload, const Uuid&) -> std::optional<Payload> {
      if (std::holds_alternative<Payload::Tool>(payload.value)) {
        const std::scoped_lock lock(mutex);
        toolCalled = true;
        called.notify_all();
      }
      return std::nullopt;
    };
    host = thread.call([&] { return std::make_unique<RemoteHost>("Desk", "", callbacks, *store, *settings); });
    endpoint = QuicEndpoint::listen(thread, identity, *host, 0);
    thread.call([this] {
      host->setListening(endpoint->port(), identity.spkiHash, "127.0.0.1");
      return 0;
    });
  }
  ~PhoneCommand() override {
    endpoint.reset();
    thread.call([this] {
      host.reset();
      return 0;
    });
  }
  testing::ProgramRun phone(std::vector<std::string> args) {
    args.insert(args.begin(), {"phone", "--folder", (dir / "phone").string()});
    // Under a keyring of the test's own, the phone's key outlives each run, as it must
    // for a second run to be the same phone; without one the run is kept from the
    // person's.
    if (withKeyring()) return testing::runProgram(args);
    return inOwnHome(args);
  }
  static bool withKeyring() {
    const char* service = std::getenv("BV_SECRET_SERVICE");
    return service && std::string_view(service) == "present";
  }

  std::unique_ptr<Settings> settings;
  testing::Keyring keyring;
  std::unique_ptr<SecretStore> secrets;
  std::unique_ptr<LinkStore> store;
  TransportIdentity identity;
  LinkThread thread;
  std::unique_ptr<RemoteHost> host;
  std::unique_ptr<QuicEndpoint> endpoint;
  std::mutex mutex;
  std::vector<RemoteCommand> commands;
  std::condition_variable called;
  bool toolCalled = false;
  RemoteState shown;
};

TEST_F(PhoneCommand, PairsThenShowsTheStateAndSendsCommands) {
  if (!withKeyring()) GTEST_SKIP() << "runs as PhoneCommand.withKeyring, where the phone's key is kept";
  const auto code = thread.call([this] { return host->pairingCode(); });
  ASSERT_TRUE(code);
  const auto paired = phone({"pair", code->link()});
  ASSERT_EQ(paired.status, 0) << paired.err;
  EXPECT_NE(paired.out.find("Paired with Desk."), std::string::npos) << paired.out;
  EXPECT_EQ(thread.call([this] { return host->devices(); }).size(), 1u);

  const auto state = phone({"state"});
  ASSERT_EQ(state.status, 0) << state.err;
  EXPECT_NE(state.out.find("Desk: idle"), std::string::npos) << state.out;
  EXPECT_NE(state.out.find("2 markers"), std::string::npos) << state.out;

  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"start"}, {"mark"}, {"stop"}, {"assemble", "shoot-7"}}) {
    std::vector<std::string> args{"command"};
    args.insert(args.end(), words.begin(), words.end());
    const auto sent = phone(args);
    EXPECT_EQ(sent.status, 0) << words.front() << ": " << sent.err;
  }
  const std::scoped_lock lock(mutex);
  const auto asked = [&](const RemoteCommand& c) { return std::ranges::count(commands, c); };
  EXPECT_EQ(asked({RemoteCommand::StartRecording{}}), 1);
  EXPECT_EQ(asked({RemoteCommand::Marker{}}), 1);
  EXPECT_EQ(asked({RemoteCommand::StopRecording{}}), 1);
  EXPECT_EQ(asked({RemoteCommand::AssembleShoot{"shoot-7"}}), 1);
}

// The computer gone while a tool call waits for its answer: the phone says so at
// once rather than waiting out the call's patience.
TEST_F(PhoneCommand, PairsThenHearsAtOnceWhenTheLinkIsLostDuringACall) {
  if (!withKeyring()) GTEST_SKIP() << "runs as PhoneCommand.withKeyring, where the phone's key is kept";
  const auto code = thread.call([this] { return host->pairingCode(); });
  ASSERT_TRUE(code);
  ASSERT_EQ(phone({"pair", code->link()}).status, 0);
  std::thread going([this] {
    std::unique_lock lock(mutex);
    if (called.wait_for(lock, std::chrono::seconds(25), [this] { return toolCalled; })) {
      lock.unlock();
      endpoint.reset();
    }
  });
  const auto run = phone({"call-tool", "list_projects"});
  going.join();
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("Lost the connection to your computer."), std::string::npos) << run.err;
}

TEST_F(PhoneCommand, RefusesBadWordsAndLinksAndAUsedCode) {
  struct Case {
    std::vector<std::string> args;
    const char* said;
  };
  // 60,000 levels: about as deep as one argument of a command line holds.
  const std::string deep = R"({"limit": )" + std::string(60'000, '[') + std::string(60'000, ']') + "}";
  for (const Case& c : std::vector<Case>{{{"command", "jump"}, "No phone command is called \"jump\""},
                                         {{"call-tool", "list_projects", "[1]"}, "one JSON object"},
                                         {{"call-tool", "list_projects", deep},
                                          "The tool's arguments couldn't be read: The value nests arrays and objects "
                                          "more than 256 levels deep."},
                                         {{"command", "prompter-dance"}, "No phone command"},
                                         {{"command", "assemble"}, "Usage:"},
                                         {{"command", "assemble", " "}, "Name the shoot to assemble"},
                                         {{"pair", "https://example.com/"}, "not a pairing link"},
                                         {{"state", "extra"}, "Usage:"},
                                         {{"approvals", "extra"}, "Usage:"},
                                         {{"allow"}, "Usage:"},
                                         {{"deny", "42"}, "\"42\" is not a request's id"},
                                         {{"approvals"}, "not paired"},
                                         {{"state"}, "not paired"},
                                         {{}, "Usage:"}}) {
    const auto run = phone(c.args);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
  }
  // A code serves once: a second phone with it is turned away in the computer's words.
  const auto code = thread.call([this] { return host->pairingCode(); });
  ASSERT_TRUE(code);
  ASSERT_EQ(phone({"pair", code->link()}).status, 0);
  std::vector<std::string> again{"phone", "--folder", (dir / "other").string(), "pair", code->link()};
  const auto refused = inOwnHome(again);
  EXPECT_NE(refused.status, 0);
  EXPECT_FALSE(refused.err.empty());
}

TEST_F(PhoneCommand, ALinkWhoseNameResolvesNowhereIsSaidToBeSo) {
  auto code = thread.call([this] { return host->pairingCode(); });
  ASSERT_TRUE(code);
  code->host = "no-such-computer.local";  // as links were before, where nothing publishes the name
  const auto run = phone({"pair", code->link()});
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("Could not find the computer at no-such-computer.local: a \".local\" name is found only "
                         "where mDNS works"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("is Brevanto running"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace brevanto
