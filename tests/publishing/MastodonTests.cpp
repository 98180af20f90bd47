#include <cstdlib>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "publishing/mastodon/MastodonProvider.h"
#include "support/TaskTesting.h"

#include "PublishingStandIn.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using testing::TlsAnswer;
using testing::TlsRequest;

class MastodonTest : public testing::PublishingTest {
 protected:
  // A temporary folder of the test's own, where any copy of the video would be counted.
  MastodonTest() : before_(std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt) {
    // before_ is initialised ahead of this body, so it holds the TMPDIR from outside the test. The
    // folder is made before the variable points to it, because temp_directory_path() fails on a
    // path that is no folder.
    std::filesystem::create_directories(scratch / "tmp");
    ::setenv("TMPDIR", (scratch / "tmp").c_str(), 1);
  }
  // A TMPDIR that was unset is unset again, not left empty, so later tests find the environment as
  // it was.
  ~MastodonTest() override {
    if (before_)
      ::setenv("TMPDIR", before_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  std::optional<std::string> before_;
  MastodonProvider provider() {
    MastodonProvider p(context());
    p.route.timeout = 10s;
    return p;
  }
  std::string server() const { return "127.0.0.1:" + std::to_string(standIn.port()); }
  // What a finished sign-in would have stored, put together by hand so that a publishing test can
  // start without connecting.
  SocialCredential credential() {
    SocialCredential c;
    c.accessToken = "masto-token";
    c.extra = {{"server", "https://" + server()}, {"clientID", "cid"}, {"clientSecret", "csecret"}};
    return c;
  }
  // A Mastodon server as its API documentation gives the answers.
  TlsAnswer api(const TlsRequest& r) {
    if (r.target == "/api/v1/apps")
      return TlsAnswer::json(R"({"id": "563419", "name": "Brevanto", "client_id": "cid", "client_secret": "csecret"})");
    // The 302 goes back to the redirect_uri of the request and echoes its state; the loopback
    // listener refuses a redirect with any other state.
    if (r.target.starts_with("/oauth/authorize")) {
      const auto q = testing::queryOf(r.target);
      TlsAnswer a;
      a.status = 302;
      a.headers = {{"Location", q.at("redirect_uri") + "?code=MCODE&state=" + q.at("state")}};
      return a;
    }
    if (r.target == "/oauth/token") return TlsAnswer::json(token);
    if (r.target == "/api/v1/accounts/verify_credentials") return TlsAnswer::json(profile);
    if (r.target == "/api/v2/instance") return TlsAnswer::json(instance, instanceStatus);
    if (r.target == "/api/v2/media") {
      tempFilesDuringUpload = leftovers();
      return TlsAnswer::json(mediaAnswer, mediaStatus);
    }
    if (r.target.starts_with("/api/v1/media/")) {
      // checks is a script: a request gets the front answer, which is then removed unless it is
      // the last, so the last one repeats. The list must not be empty. An answer holding the exact
      // text "url": null goes out as 206, others as 200.
      const std::string s = checks.front();
      if (checks.size() > 1) checks.erase(checks.begin());
      return TlsAnswer::json(s, s.find("\"url\": null") != std::string::npos ? 206 : 200);
    }
    if (r.target == "/api/v1/statuses") return TlsAnswer::json(statusAnswer, statusStatus);
    return TlsAnswer::json(R"({"error": "Record not found"})", 404);
  }
  // Files in the test's temporary folder: a copy of the video would be one.
  static std::size_t leftovers() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
      ++n;
    return n;
  }
  // The quotes in the file name exercise the escaping in the multipart header, and "Hello" has
  // exactly 5 characters for the limit test.
  SocialPost post(std::int64_t bytes = 200'000) {
    SocialPost p;
    p.id = "POST-1";
    p.platform = SocialPlatform::mastodon;
    p.mediaPath = video("160x90", 1, bytes, "my \"clip\".mp4").string();
    p.text = "Hello";
    return p;
  }
  std::string token =
      R"({"access_token": "masto-token", "token_type": "Bearer", "scope": "write:statuses write:media read:accounts"})";
  std::string profile =
      R"({"id": "109", "username": "sam", "acct": "sam", "display_name": "", "avatar": "https://files.example/a.png"})";
  std::string instance = R"({"domain": "example.social", "configuration": {"statuses": {"max_characters": 500}}})";
  int instanceStatus = 200;
  // A 202 with a null url stands for a video taken but still processing, which sends the provider
  // on to the answers in checks.
  std::string mediaAnswer = R"({"id": "22348641", "type": "video", "url": null})";
  int mediaStatus = 202;
  std::vector<std::string> checks{R"({"id": "22348641", "url": null})",
                                  R"({"id": "22348641", "url": "https://files.example/v.mp4"})"};
  std::string statusAnswer = R"({"id": "103254962155278888", "url": "https://example.social/@sam/103254962155278888"})";
  int statusStatus = 200;
  std::size_t tempFilesDuringUpload = 0;
};

TEST(MastodonServer, EntriesGiveTheServerOrNothing) {
  for (const auto& [entry, address] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"  Mastodon.Social\n", "https://mastodon.social"},
           {"@sam@fosstodon.org", "https://fosstodon.org"},
           {"sam@fosstodon.org", std::nullopt},
           {"@fosstodon.org", std::nullopt},
           {"https://mas.to/@sam/123", "https://mas.to"},
           {"http://mas.to", "https://mas.to"},
           {"social.example:8443", "https://social.example:8443"},
           {"mastodon", std::nullopt},
           {"", std::nullopt},
           {"my_server.social", std::nullopt},
           {"m\u00e4stodon.social", std::nullopt}}) {
    const auto got = MastodonProvider::serverURL(entry);
    EXPECT_EQ(got ? std::optional(got->toString().toStdString()) : std::nullopt, address) << entry;
  }
}

// One redirect address has to pass unchanged through registration, authorization and token
// exchange, so the loopback port must be known before the app is registered. The entry has spaces
// and a path to show that connect() cleans it too.
TEST_F(MastodonTest, ConnectRegistersTheAppSignsInWithPkceAndReadsTheProfile) {
  route([this](const TlsRequest& r) { return api(r); });
  auto got = testing::runTask(provider().connect(" " + server() + "/about "));
  ASSERT_TRUE(std::holds_alternative<ConnectResult>(got)) << std::get<std::string>(got);
  const auto& [account, credential] = std::get<ConnectResult>(got);
  EXPECT_EQ(account.handle, "@sam@127.0.0.1") << "the host without its port";
  EXPECT_EQ(account.name, "sam") << "an empty display name gives the acct";
  EXPECT_EQ(account.remoteID, "109");
  EXPECT_EQ(credential.accessToken, "masto-token");
  EXPECT_EQ(credential.extra.at("server"), "https://" + server());
  EXPECT_EQ(credential.extra.at("clientSecret"), "csecret");

  const auto apps = testing::formOf(requestsTo("/api/v1/apps")[0].body);
  const std::string redirect = apps.at("redirect_uris");
  EXPECT_TRUE(redirect.starts_with("http://127.0.0.1:")) << redirect;
  EXPECT_EQ(apps.at("scopes"), "write:statuses write:media read:accounts");
  EXPECT_EQ(apps.at("client_name"), "Brevanto");
  const auto authorize = testing::queryOf(browser.opened.at(0).toString().toStdString());
  EXPECT_EQ(authorize.at("client_id"), "cid");
  EXPECT_EQ(authorize.at("redirect_uri"), redirect);
  EXPECT_EQ(authorize.at("code_challenge_method"), "S256");
  const auto exchange = testing::formOf(requestsTo("/oauth/token")[0].body);
  EXPECT_EQ(exchange.at("code"), "MCODE");
  EXPECT_EQ(exchange.at("redirect_uri"), redirect);
  EXPECT_EQ(exchange.at("client_secret"), "csecret");
  // Hashing the verifier from the token request must give the challenge sent earlier to the
  // authorize page; a verifier from another pair would not match.
  EXPECT_EQ(pkceChallenge(exchange.at("code_verifier")), authorize.at("code_challenge"));
  EXPECT_EQ(requestsTo("/api/v1/accounts/verify_credentials")[0].header("authorization"), "Bearer masto-token");
}

// Each failure comes one step later than the one before: an entry that names no server, a
// registration answered with HTML, then a token answer that is not JSON.
TEST_F(MastodonTest, ConnectFailuresNameTheServer) {
  EXPECT_EQ(std::get<std::string>(testing::runTask(provider().connect("mastodon"))),
            "Enter your Mastodon server, like mastodon.social.");
  route([](const TlsRequest& r) {
    if (r.target == "/api/v1/apps") return TlsAnswer::html("<html>hello</html>");
    return TlsAnswer::json("{}", 404);
  });
  EXPECT_EQ(std::get<std::string>(testing::runTask(provider().connect(server()))),
            "127.0.0.1 didn't register Brevanto. Is it a Mastodon server?");
  EXPECT_TRUE(browser.opened.empty()) << "no sign-in page for a server that registered nothing";
  token = "not json";
  route([this](const TlsRequest& r) { return api(r); });
  EXPECT_EQ(std::get<std::string>(testing::runTask(provider().connect(server()))), "127.0.0.1 didn't return a token.");
}

// Limits are inclusive: 5 characters pass a limit of 5, 6 do not. A configuration without a number
// falls back to 500, so 501 is refused, but an answer with no configuration, or one with status
// 500, sets no limit and the same text posts. The last row is one byte over the video limit; both
// sizes read 0 MB because the sentence gives whole megabytes.
TEST_F(MastodonTest, PublishChecksTheServersLimitsFirst) {
  const SocialPost base = post();
  struct Case {
    std::string instance;
    int status;
    std::string text;
    std::optional<std::string> sentence;  // none: it posts
  };
  for (const auto& c :
       std::vector<Case>{{R"({"configuration": {"statuses": {"max_characters": 5}}})", 200, "Hello", std::nullopt},
                         {R"({"configuration": {"statuses": {"max_characters": 5}}})", 200, "Hello!",
                          "127.0.0.1 allows 5 characters; this post has 6."},
                         {R"({"configuration": {}})", 200, std::string(501, 'a'),
                          "127.0.0.1 allows 500 characters; this post has 501."},
                         {R"({"domain": "x"})", 200, std::string(501, 'a'), std::nullopt},
                         {"{}", 500, std::string(501, 'a'), std::nullopt},
                         {R"({"configuration": {"media_attachments": {"video_size_limit": 199999}}})", 200, "Hi",
                          "127.0.0.1 takes videos up to 0 MB; this one is 0 MB. Export smaller (Fit under a size)."}}) {
    instance = c.instance;
    instanceStatus = c.status;
    // The upload still answers 202 with a null url, so the provider has to check; this answer is
    // ready and ends the wait at once.
    checks = {R"({"id": "22348641", "url": "https://files.example/v.mp4"})"};
    route([this](const TlsRequest& r) { return api(r); });
    SocialPost p = base;
    p.text = c.text;
    const auto got = published(provider(), p, credential(), nullptr);
    if (c.sentence)
      EXPECT_EQ(std::get<std::string>(got), *c.sentence) << c.instance;
    else
      EXPECT_TRUE(std::holds_alternative<PublishResult>(got)) << c.instance << std::get<std::string>(got);
  }
}

TEST_F(MastodonTest, PublishUploadsTheMultipartBodyWaitsAndPostsOrSchedules) {
  const SocialPost p = post();
  route([this](const TlsRequest& r) { return api(r); });
  std::vector<double> seen;
  auto got = published(provider(), p, credential(), &seen);
  ASSERT_TRUE(std::holds_alternative<PublishResult>(got)) << std::get<std::string>(got);
  EXPECT_EQ(std::get<PublishResult>(got).url, "https://example.social/@sam/103254962155278888");
  EXPECT_FALSE(std::get<PublishResult>(got).goesLiveAt);
  EXPECT_EQ(seen, (std::vector<double>{0.05, 0.6, 0.85, 1.0}));
  // A wait comes before each check: 2 s and a null url, then 2 s and the address.
  EXPECT_EQ(slept, (std::vector<std::chrono::milliseconds>{2s, 2s})) << "a 206 keeps waiting";
  EXPECT_EQ(tempFilesDuringUpload, 0u) << "the video is read from disk as it is sent, never copied first";
  EXPECT_EQ(leftovers(), 0u) << "no file left";

  const auto upload = requestsTo("/api/v2/media")[0];
  const std::string type = upload.header("content-type").value_or("");
  // 9 is the length of "boundary=". The 45 characters of the value are a prefix of 9 and a UUID of
  // 36.
  const std::string boundary = type.substr(type.find("boundary=") + 9);
  EXPECT_EQ(boundary.size(), 45u) << "Brevanto- and a UUID";
  // The bytes ahead of the video, written out in full: the description part comes first, with the
  // post's text, then the file part, where each quote in the name has become %22.
  const std::string head = "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"description\"\r\n\r\nHello\r\n--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"my %22clip%22.mp4\"\r\n" +
                           "Content-Type: video/mp4\r\n\r\n";
  ASSERT_TRUE(upload.body.starts_with(head)) << upload.body.substr(0, 300);
  const std::string tail = "\r\n--" + boundary + "--\r\n";
  EXPECT_TRUE(upload.body.ends_with(tail));
  // What lies between head and tail must equal the file. Comparing inside EXPECT_TRUE keeps a
  // failure from printing 200,000 bytes.
  EXPECT_TRUE(upload.body.substr(head.size(), upload.body.size() - head.size() - tail.size()) == readFile(p.mediaPath))
      << "the file's bytes, whole";
  const auto status = requestsTo("/api/v1/statuses")[0];
  // The key is the post's own id, so sending the same post again repeats it and lets the server
  // recognise the duplicate.
  EXPECT_EQ(status.header("idempotency-key"), "POST-1");
  EXPECT_EQ(Json::parse(status.body),
            (Json{{"status", "Hello"}, {"media_ids", {"22348641"}}, {"visibility", "public"}}));

  // An upload answered 200 with its address posts at once; one due later is scheduled.
  slept.clear();
  mediaStatus = 200;
  mediaAnswer = R"({"id": "22348641", "url": "https://files.example/v.mp4"})";
  statusAnswer = R"({"id": "3221", "scheduled_at": "2026-01-01T00:06:01.000Z"})";
  route([this](const TlsRequest& r) { return api(r); });
  // Six minutes ahead still posts at once; one second more is scheduled. The test clock stands at
  // midnight UTC, so 361 s becomes 00:06:01 in the request.
  for (const auto& [ahead, scheduled] :
       std::vector<std::pair<std::chrono::seconds, bool>>{{360s, false}, {361s, true}}) {
    SocialPost later = p;
    later.scheduledAt = now + ahead;
    later.privacy = "unlisted";
    later.title = std::string(450, 't');
    auto result = published(provider(), later, credential(), nullptr);
    ASSERT_TRUE(std::holds_alternative<PublishResult>(result)) << std::get<std::string>(result);
    const Json sent = Json::parse(requestsTo("/api/v1/statuses").back().body);
    EXPECT_EQ(sent.contains("scheduled_at"), scheduled) << ahead.count();
    EXPECT_EQ(sent["visibility"], "unlisted");
    if (scheduled) {
      EXPECT_EQ(sent["scheduled_at"], "2026-01-01T00:06:01Z");
      EXPECT_EQ(std::get<PublishResult>(result).goesLiveAt, now + ahead);
      EXPECT_FALSE(std::get<PublishResult>(result).url);
      EXPECT_EQ(std::get<PublishResult>(result).remoteID, "3221");
    }
    // The blank line before and the line break after pin the length: a 401st letter would break
    // the match. It also shows that a title takes the place of the text as the description.
    const auto body = requestsTo("/api/v2/media").back().body;
    EXPECT_NE(body.find("\r\n\r\n" + std::string(400, 't') + "\r\n"), std::string::npos) << "a title cut to 400";
  }
  EXPECT_TRUE(slept.empty()) << "no processing check for a ready upload";
}

TEST_F(MastodonTest, ProcessingGivesUpAfterSixMinutesAndFailuresLeaveNoFile) {
  checks = {R"({"id": "22348641", "url": null})"};
  route([this](const TlsRequest& r) { return api(r); });
  EXPECT_EQ(std::get<std::string>(published(provider(), post(), credential(), nullptr)),
            "127.0.0.1 is still processing the video after 6 minutes; try again later.");
  // 180 waits of 2 s are 360 s, the 6 minutes of the sentence.
  EXPECT_EQ(slept.size(), 180u);
  EXPECT_EQ(leftovers(), 0u);

  // This failure comes after the status was sent, so the provider cannot tell whether it was
  // posted. The sentence has to say so, because a blind retry could post twice.
  statusStatus = 503;
  statusAnswer = R"({"error": "Service Unavailable"})";
  checks = {R"({"id": "22348641", "url": "https://files.example/v.mp4"})"};
  route([this](const TlsRequest& r) { return api(r); });
  EXPECT_EQ(std::get<std::string>(published(provider(), post(), credential(), nullptr)),
            "Service Unavailable. It may have posted; check the account before retrying.");
  EXPECT_EQ(leftovers(), 0u);

  // An upload answer without an id gives the post nothing to attach, even though its status is
  // still 202.
  mediaAnswer = "{}";
  route([this](const TlsRequest& r) { return api(r); });
  EXPECT_EQ(std::get<std::string>(published(provider(), post(), credential(), nullptr)),
            "127.0.0.1 didn't take the video.");
  EXPECT_EQ(leftovers(), 0u);

  // The server's address lives in the credential alone, so without it there is nowhere to send the
  // post and the person has to connect again.
  auto broken = credential();
  broken.extra.erase("server");
  EXPECT_EQ(std::get<std::string>(published(provider(), post(), broken, nullptr)),
            "Connect this Mastodon account again.");
}

}  // namespace
}  // namespace brevanto
