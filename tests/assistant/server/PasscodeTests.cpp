// Where the local passcode is kept, launch after launch: the keyring when it can
// hold it, else a file of the runtime folder that only the person may read, so that
// every process serves and prints the same one; and never in the log.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "ServerTesting.h"
#include "assistant/server/PasscodeFile.h"
#include "foundation/Json.h"
#include "support/FakeKeyring.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::FakeKeyring;
using testing::Keyring;

// launch turns each kind into keyring state: a locked one can't be read, one that refuses writes
// still can, and none swaps the keyring for a memory backend that goes with its store.
enum class KeyringKind { unlocked, locked, refusesWrites, none };

// The lines the program logged while the object lived.
class LoggedLines {
 public:
  // Qt takes a plain function pointer, so the handler can't capture and finds its list through the
  // static lines_. That allows one LoggedLines at a time; while it lives, messages are collected
  // and not passed on to the earlier handler.
  LoggedLines() {
    lines_ = &lines;
    previous_ = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { lines_->push_back(text.toStdString()); });
  }
  ~LoggedLines() { qInstallMessageHandler(previous_); }
  std::vector<std::string> lines;

 private:
  static inline std::vector<std::string>* lines_ = nullptr;
  QtMessageHandler previous_ = nullptr;
};

// The launches of a test share settings, keyring, registry and the file path, which stand for what
// outlasts a process. The runtime folder is not made here, so the server has to create it.
class Passcode : public testing::ScratchTest {
 protected:
  void SetUp() override { testing::ensureOffscreenApplication(); }

  // A launch: a store over the keyring as it is now, and a server with its own cache.
  struct Launch {
    // Declared before server so that it is destroyed after it, since the server is built on
    // *secrets. Held by pointer, the store keeps its address when a Launch is moved.
    std::unique_ptr<SecretStore> secrets;
    std::unique_ptr<AgentServer> server;
  };
  Launch launch(KeyringKind kind) {
    // Both flags are set anew each time, so a locked launch doesn't leave the keyring locked for
    // the next one, while its items carry over.
    keyring.unreadable = kind == KeyringKind::locked;
    keyring.refuseWrites = kind == KeyringKind::refusesWrites;
    Launch l;
    if (kind == KeyringKind::none)
      l.secrets = std::make_unique<SecretStore>(std::make_unique<MemorySecretBackend>(), settings,
                                                std::string(SecretStore::kNoKeyringNotice));
    else
      l.secrets = std::make_unique<SecretStore>(std::make_unique<FakeKeyring>(keyring), settings);
    l.server = std::make_unique<AgentServer>(registry, settings, *l.secrets, file);
    return l;
  }
  // The launch ends with this statement, so a passcode that comes back the same on a later call
  // was kept outside the server and its store.
  std::string passcodeOf(KeyringKind kind) { return launch(kind).server->localToken(); }
  fs::perms permissions(const fs::path& path) const { return fs::status(path).permissions(); }

  Settings settings{
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.conf").string()), QSettings::IniFormat)};
  Keyring keyring;
  ToolRegistry registry{[] {
    ToolRegistry::Environment e;
    e.families = testing::serverFamilies();
    return e;
  }()};
  const fs::path runtime = dir / "runtime";
  const fs::path file = runtime / "brevanto-0123456789abcdef.passcode";
};

TEST_F(Passcode, EveryLaunchServesTheSameOneWhereverItIsKept) {
  const LoggedLines log;
  struct Case {
    const char* name;
    KeyringKind kind;
    bool inFile;
  };
  for (const Case& c :
       {Case{"an unlocked keyring", KeyringKind::unlocked, false}, Case{"a locked keyring", KeyringKind::locked, true},
        Case{"a keyring that refuses writes", KeyringKind::refusesWrites, true},
        Case{"no keyring service", KeyringKind::none, true}}) {
    SCOPED_TRACE(c.name);
    // Without this the next kind would find the passcode that the one before had left in the
    // keyring or the file.
    keyring.items.clear();
    fs::remove_all(runtime);
    auto first = launch(c.kind);
    const std::string passcode = first.server->localToken();
    EXPECT_TRUE(std::regex_match(passcode, std::regex("[0-9a-f]{48}")));
    EXPECT_EQ(passcodeOf(c.kind), passcode) << "the next launch serves the same";
    EXPECT_EQ(passcodeOf(c.kind), passcode);
    EXPECT_EQ(fs::exists(file), c.inFile);
    if (c.inFile) {
      EXPECT_EQ(permissions(file), fs::perms::owner_read | fs::perms::owner_write);
      EXPECT_EQ(permissions(runtime), fs::perms::owner_all);
      EXPECT_EQ(passcode_file::read(file), passcode);
      EXPECT_EQ(first.server->passcodeNotice(), "No unlocked keyring: this passcode holds until you log out, kept in " +
                                                    file.string() + ", which only you can read.");
      EXPECT_EQ(keyring.items.count("agentServer.localToken"), 0U) << "a locked keyring's passcode is not replaced";
    } else {
      EXPECT_EQ(keyring.items["agentServer.localToken"], passcode);
      EXPECT_EQ(first.server->passcodeNotice(), std::nullopt);
    }
    for (const auto& line : log.lines) EXPECT_EQ(line.find(passcode), std::string::npos) << line;
  }
}

TEST_F(Passcode, TheFilesOneMovesIntoTheKeyringOnceItCanHoldIt) {
  const std::string kept = passcodeOf(KeyringKind::locked);
  ASSERT_TRUE(fs::exists(file));
  // The keyring can be read but is empty, so the file's passcode is taken over instead of a new
  // one being made.
  EXPECT_EQ(passcodeOf(KeyringKind::unlocked), kept) << "agents set up meanwhile keep working";
  EXPECT_EQ(keyring.items["agentServer.localToken"], kept);
  EXPECT_FALSE(fs::exists(file)) << "no copy left beside the keyring's";
  EXPECT_EQ(passcodeOf(KeyringKind::unlocked), kept);

  // A keyring that holds one, locked at the next launch: the file's serves and the
  // keyring's stays for when it is unlocked.
  const std::string meanwhile = passcodeOf(KeyringKind::locked);
  // The file went when its passcode moved, and the locked keyring can't be read, so a new one is
  // made. At the next unlocked launch the keyring's entry wins over the file's.
  EXPECT_NE(meanwhile, kept);
  EXPECT_EQ(keyring.items["agentServer.localToken"], kept);
  EXPECT_EQ(passcodeOf(KeyringKind::unlocked), kept);
}

TEST_F(Passcode, AFileOthersMayReadOrThatHoldsNoPasscodeIsNotTaken) {
  const std::string kept = passcodeOf(KeyringKind::none);
  // Read for group and others on top of 0600 gives 0644. The passcode itself is then replaced, not
  // just the permissions tightened.
  fs::permissions(file, fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
  const std::string after = passcodeOf(KeyringKind::none);
  EXPECT_NE(after, kept) << "others may have read it";
  EXPECT_EQ(permissions(file), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(passcodeOf(KeyringKind::none), after);

  // The 300 letters are all hex digits, so that row fails on its length alone: a passcode has 48.
  for (const std::string& text : std::vector<std::string>{"", "not a passcode\n", std::string(300, 'a')}) {
    std::ofstream(file, std::ios::trunc) << text;
    // Readable by the owner alone, so that the text is the one reason left to refuse the file.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(passcode_file::read(file), std::nullopt) << text;
    const std::string made = passcodeOf(KeyringKind::none);
    EXPECT_TRUE(std::regex_match(made, std::regex("[0-9a-f]{48}")));
    EXPECT_EQ(passcodeOf(KeyringKind::none), made);
  }
}

TEST_F(Passcode, ANewOneReplacesTheFilesAndWithoutAFileItHoldsForTheRun) {
  auto first = launch(KeyringKind::none);
  const std::string old = first.server->localToken();
  const std::string fresh = first.server->newLocalToken();
  EXPECT_NE(fresh, old);
  EXPECT_EQ(passcodeOf(KeyringKind::none), fresh);

  // Removed so that the last check shows that a server given no file path doesn't create the
  // folder.
  fs::remove_all(runtime);
  SecretStore memory(std::make_unique<MemorySecretBackend>(), settings, std::string(SecretStore::kNoKeyringNotice));
  AgentServer alone(registry, settings, memory);
  EXPECT_EQ(alone.passcodeFile(), fs::path());
  alone.localToken();
  EXPECT_EQ(alone.passcodeNotice(), "No keyring service: this passcode changes every time Brevanto starts.");
  EXPECT_FALSE(fs::exists(runtime));
}

TEST(AgentAddresses, ReadBackFromTheirJsonAndAnythingElseIsRefused) {
  // The two flags have opposite values, so mixing them up would break the round trip.
  const AgentServer::Addresses full{"http://127.0.0.1:7879/mcp/ab",
                                    "http://127.0.0.1:7879",
                                    "A notice.",
                                    true,
                                    false,
                                    "The agent server couldn't use port 7879: taken"};
  const AgentServer::Addresses plain{"http://127.0.0.1:7879/mcp/ab", "http://127.0.0.1:7879", {}, false, false, {}};
  for (const auto& a : {full, plain}) EXPECT_EQ(AgentServer::Addresses::fromJson(a.toJson()), a);
  // Not an object, fields left out, a number for mcp, a string for enabled: each gives no value at
  // all instead of partly filled addresses.
  for (const char* text : {"null", "[]", R"({"mcp": "x"})", R"({"mcp": 1, "base": "b", "enabled": true,
                           "running": true})",
                           R"({"mcp": "m", "base": "b", "enabled": "yes", "running": true})"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(AgentServer::Addresses::fromJson(Json::parse(text)), std::nullopt);
  }
}

}  // namespace
}  // namespace brevanto
