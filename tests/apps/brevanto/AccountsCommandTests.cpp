// brevanto accounts connect through the browser, with a browser of the test's own
// (an xdg-open first on PATH that answers the sign-in page as a person's browser
// would, after a forged redirect) and Google's token address on a stand-in: every
// sign-in ends with its sentence, none waits without a word.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "RunProgram.h"
#include "foundation/Files.h"
#include "support/SseStandIn.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class AccountsCommand : public testing::CommandTest {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "config" / "Brevanto");
  }

  void writeSettings(const std::string& lines) {
    writeFileAtomically(dir / "config" / "Brevanto" / "Brevanto.conf", "[General]\n" + lines);
  }

  // The browser: it sends the listener a redirect of another state first, then the
  // sign-in's own with a code, and writes each answer's status (and the last page)
  // to browser.log.
  void installBrowser() {
    const fs::path script = dir / "bin" / "xdg-open";
    writeFileAtomically(script,
                        "#!/bin/sh\n"
                        "query=\"${1#*\\?}\"\n"
                        "item() { printf '%s\\n' \"$query\" | tr '&' '\\n' | sed -n \"s/^$1=//p\"; }\n"
                        "back=$(item redirect_uri | sed 's/%3A/:/g; s/%2F/\\//g')\n"
                        "state=$(item state)\n"
                        "{\n"
                        "  curl -s -o /dev/null -w '%{http_code}\\n' \"$back/?state=FORGED&code=EVIL\"\n"
                        "  curl -s -w '\\n%{http_code}\\n' \"$back/?state=$state&code=THE-CODE\"\n"
                        "} > '" +
                            (dir / "browser.log").string() + "' 2>&1\n");
    fs::permissions(script, fs::perms::owner_all);
  }

  // The program in the test's home, its browser first on PATH, at most `patience`.
  testing::ProgramRun accounts(std::vector<std::string> args, std::chrono::milliseconds patience = 30s) const {
    args.insert(args.begin(), {BV_PROGRAM, "accounts"});
    const char* path = std::getenv("PATH");
    return testing::StartedProgram(args, {{"XDG_CONFIG_HOME", (dir / "config").string()},
                                          {"XDG_DATA_HOME", (dir / "data").string()},
                                          {"HOME", dir.string()},
                                          {"PATH", (dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")},
                                          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()}})
        .wait(patience);
  }

  std::string browserLog() const {
    std::ifstream in(dir / "browser.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

constexpr const char* kWaits = "Sign in in your browser; Brevanto waits up to 5 minutes.";

TEST_F(AccountsCommand, WithoutAClientIdTheSignInIsRefusedAtOnce) {
  installBrowser();
  writeSettings("");
  const struct {
    const char* platform;
    const char* sentence;
  } cases[] = {
      {"x",
       "X needs your X developer app's client ID (Settings \u203A Accounts). Create a Native App at "
       "developer.x.com with the callback http://127.0.0.1:7881/x/callback.\n"},
      {"youtube",
       "YouTube needs a Google OAuth client. Add its client ID in Settings \u203A Accounts (Brevanto's, or "
       "one from your own Google Cloud project).\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.platform);
    const auto run = accounts({"connect", c.platform});
    ASSERT_FALSE(run.timedOut) << "it waited: " << run.out;
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.sentence), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find(kWaits), std::string::npos) << "nothing is waited for";
    EXPECT_FALSE(fs::exists(dir / "browser.log")) << "no browser opened";
  }
}

TEST_F(AccountsCommand, AForgedRedirectIsRefusedAndAGarbageTokenAnswerEndsWithItsSentence) {
  installBrowser();
  testing::SseStandIn google;
  google.script({testing::SseFixture::file("<html>no token here</html>", 200, "text/html")});
  writeSettings(
      "publishing.googleClientID=the-client.apps.googleusercontent.com\n"
      "publishing.endpoint.google.authorize=https://accounts.example\n"
      "publishing.endpoint.google.token=" +
      google.address("") + "\n");
  const auto run = accounts({"connect", "youtube"});
  ASSERT_FALSE(run.timedOut) << "it waited: " << run.out << run.err;
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, std::string(kWaits) + "\n") << "the wait is told once the browser opens";
  EXPECT_TRUE(run.err.ends_with("Google didn't return a token.\n")) << run.err;

  // The forged redirect got the refusal, and the sign-in's own one came through after it.
  const std::string log = browserLog();
  EXPECT_TRUE(log.starts_with("400\n")) << log;
  EXPECT_NE(log.find("You're signed in."), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with("\n200\n")) << log;
  const auto requests = google.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/token");
  EXPECT_NE(requests[0].body.find("code=THE-CODE"), std::string::npos) << requests[0].body;
}

}  // namespace
}  // namespace brevanto
