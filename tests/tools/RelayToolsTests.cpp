// remote_access and relay_media through the registry's dispatch, over a relay client
// and media bucket of the test's own: the status before and after, the refusals
// that change nothing, link lifetimes, names that are no media keys, and a file put
// in the relay worker (in miniflare), fetched back by its link and deleted.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include <QProcess>
#include <QUrlQuery>

#include "assistant/ToolTesting.h"
#include "assistant/server/RelayClient.h"
#include "assistant/server/RelayMedia.h"
#include "assistant/server/RelayTesting.h"
#include "assistant/server/ServerTesting.h"
#include "tools/RelayTools.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Both sides get this one value: saveRelay stores it in the app's secrets, and the upload test
// starts its worker with it.
constexpr const char* kRelayKey = "abcdefghijklmnopqrstuvwxyz0123456789abcd";

class RelayTools : public testing::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    client = std::make_unique<RelayClient>(*server, *settings, secrets, nullptr, false);
    ToolRegistry::Environment e;
    e.families["relayTools"] = [this](ToolRegistry&) {
      // The name is qualified because inside this fixture a bare RelayTools means the test class
      // itself, not the struct of services that relayTools takes.
      brevanto::RelayTools relay;
      relay.client = [this] { return client.get(); };
      relay.settings = settings.get();
      relay.secrets = &secrets;
      return relayTools(std::move(relay));
    };
    tools = std::make_unique<ToolRegistry>(std::move(e));
  }
  ToolResult call(const std::string& name, Json arguments, ToolCallContext context = ToolCallContext::person()) {
    return testing::callTool(*tools, name, std::move(arguments), std::move(context));
  }
  // A failed call is recorded but doesn't stop the test; an answer without structured data comes
  // back as a null Json, so the comparison that follows fails too.
  Json ok(const std::string& name, Json arguments) {
    const ToolResult r = call(name, std::move(arguments));
    EXPECT_TRUE(r.ok) << name << ": " << r.text;
    return r.structured.value_or(Json());
  }
  void saveRelay(const QUrl& url) {
    settings->set(RelayClient::kURLKey, url.toString());
    secrets.set(std::string(kRelayKey), secret_keys::relayKey);
  }

  // Members are destroyed in reverse order, so the registry, whose tools point at the client, goes
  // before it.
  std::unique_ptr<RelayClient> client;
  std::unique_ptr<ToolRegistry> tools;
};

TEST_F(RelayTools, StatusAndSwitchesBeforeAnySetUp) {
  // Compared whole, so before set-up the status must also carry no media_links key.
  const Json off{{"set_up", false}, {"connected", false}, {"status", "Off"}};
  EXPECT_EQ(ok("remote_access", Json::object()), off);
  EXPECT_EQ(ok("remote_access", {{"action", "status"}}), off);
  EXPECT_EQ(ok("remote_access", {{"action", "restart"}}), off) << "an unknown action answers the status";
  EXPECT_EQ(ok("remote_access", {{"action", "disconnect"}}), off);
  // The default passed here is true, so false can only come from a value that disconnect really
  // stored.
  EXPECT_FALSE(settings->boolean(RelayClient::kEnabledKey, true)) << "stays off when the program starts again";
  const ToolResult connect = call("remote_access", {{"action", "connect"}});
  EXPECT_FALSE(connect.ok);
  EXPECT_EQ(connect.text, "The relay isn't set up yet: call with action setup and a cloudflare_token.");
  EXPECT_EQ(client->state().kind, RelayClient::State::Kind::off);

  // Saved but unreachable: set up, its media switch read from the settings.
  saveRelay(QUrl("http://127.0.0.1:9/"));
  const Json saved = ok("remote_access", Json::object());
  EXPECT_EQ(saved["set_up"], true);
  EXPECT_EQ(saved["media_links"], false);
  // Changed behind the client's back, without building it again: the next status must read the
  // setting afresh.
  settings->set(RelayClient::kMediaKey, true);
  EXPECT_EQ(ok("remote_access", Json::object())["media_links"], true);

  // Neither tool reaches a caller that came through the relay itself.
  for (const char* tool : {"remote_access", "relay_media"})
    EXPECT_FALSE(call(tool, Json::object(), ToolCallContext::agent("Bot", true)).ok) << tool;
}

TEST_F(RelayTools, LinksLastTheirClampedHoursAndTakeOnlyMediaKeys) {
  saveRelay(QUrl("http://127.0.0.1:9/"));
  struct Case {
    Json hours;
    double seconds;
  };
  // No hours gives a day, 0 is raised to 360 seconds (a tenth of an hour), 1000 is cut to 168
  // hours, and 2.5 gives 9000 seconds. The string "48" isn't read as a number, so it gets the
  // default day.
  const std::vector<Case> cases{{Json(), 24 * 3600}, {0, 360}, {1000, 168 * 3600}, {"48", 24 * 3600}, {2.5, 9000}};
  for (const Case& c : cases) {
    Json arguments{{"action", "link"}, {"key", "a1b2c3d4-e5f-talk.mp4"}};
    if (!c.hours.is_null()) arguments["hours"] = c.hours;
    // Taken before the call, so the expiry may lie slightly later than now plus the lifetime; the
    // tolerance of 2 seconds below covers that.
    const auto now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const Json link = ok("relay_media", arguments);
    EXPECT_EQ(link["key"], "a1b2c3d4-e5f-talk.mp4");
    const QUrl url(QString::fromStdString(link["url"].get<std::string>()));
    EXPECT_EQ(url.path(), "/m/a1b2c3d4-e5f-talk.mp4");
    // A missing or unreadable exp becomes 0 here, which is far outside the tolerance.
    const double expiry = QUrlQuery(url).queryItemValue("exp").toDouble();
    EXPECT_NEAR(expiry - now, c.seconds, 2) << c.hours;
  }

  const struct {
    Json arguments;
    std::string text;
  } refusals[] = {
      {{{"action", "link"}}, "Pass `key`."},
      {{{"action", "delete"}, {"key", " "}}, "Pass `key`."},
      {{{"action", "link"}, {"key", "../admin"}}, std::string(RelayMedia::kNotAName)},
      {{{"action", "link"}, {"key", "a/b.mp4"}}, std::string(RelayMedia::kNotAName)},
      {{{"action", "delete"}, {"key", "x?y=1"}}, std::string(RelayMedia::kNotAName)},
      {{{"action", "delete"}, {"key", "a..b"}}, std::string(RelayMedia::kNotAName)},
      {{{"action", "upload"}}, "Pass `path`."},
      {Json::object(), "Pass `path`."},
      {{{"action", "list"}}, "Pass `path`."},
      {{{"path", "~/no such file here.mp4"}}, "No file at ~/no such file here.mp4."},
      {{{"path", "/dev/zero"}}, "/dev/zero is not a file."},
  };
  // A key of blanks counts as no key. A missing or unknown action is treated as an upload, which
  // is why "list" is answered with a request for a path.
  for (const auto& r : refusals) {
    const ToolResult result = call("relay_media", r.arguments);
    EXPECT_FALSE(result.ok) << r.arguments;
    EXPECT_EQ(result.text, r.text) << r.arguments;
  }
  // Opening a pipe for reading blocks until someone writes to it, so the tool has to look at the
  // kind of file before opening it, or this call would hang.
  const fs::path fifo = dir / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(call("relay_media", {{"path", fifo.string()}}).text, fifo.string() + " is not a file.");
}

TEST_F(RelayTools, AFileGoesUpComesBackByItsLinkAndIsDeleted) {
  testing::MiniflareRelay worker(kRelayKey);
  ASSERT_TRUE(worker.url.isValid());
  saveRelay(worker.url);
  settings->set(RelayClient::kMediaKey, true);
  const fs::path file = dir / "Short cut.mp4";
  // The stream is a temporary, closed at the end of this statement, so all 4096 bytes are on disk
  // before the upload reads them.
  std::ofstream(file, std::ios::binary) << std::string(4096, 'v');

  const Json up = ok("relay_media", {{"path", file.string()}, {"hours", 2}});
  // The space in the file name becomes a dash, and the key has something of its own in front of
  // the name.
  const std::string key = up["key"];
  EXPECT_TRUE(key.ends_with("-Short-cut.mp4")) << key;
  EXPECT_EQ(up["expires_in_hours"], 2.0);
  QProcess curl;
  curl.start(QStringLiteral("curl"), {"-sS", "--max-time", "60", QString::fromStdString(up["url"].get<std::string>())});
  // The wait is longer than curl's own limit of 60 seconds, so curl gives up first. A curl that
  // never starts also counts as not running; the comparison of its output then fails.
  ASSERT_TRUE(QTest::qWaitFor([&] { return curl.state() == QProcess::NotRunning; }, 65000));
  EXPECT_EQ(curl.readAllStandardOutput().toStdString(), std::string(4096, 'v'));

  EXPECT_EQ(ok("relay_media", {{"action", "delete"}, {"key", key}}), (Json{{"deleted", key}}));
  const Json status = ok("remote_access", Json::object());
  EXPECT_EQ(status["set_up"], true);
  EXPECT_EQ(status["media_links"], true);
}

}  // namespace
}  // namespace brevanto
