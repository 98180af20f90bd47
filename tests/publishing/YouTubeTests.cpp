/*
 * Runs the YouTube provider's sign-in, token renewal and publishing against a scripted local
 * server and checks both the results and the exact requests sent. Each test installs a route, a
 * function from request to answer, then runs one of the provider's coroutines to its end with
 * runTask, which yields either the value or the error's message as a string. The fixture holds the
 * settings, keyring, browser, clock and recorded requests that provider and test share, so a route
 * must be in place before the call it serves. Publishing tests build on a second fixture that
 * works with real video files, because the provider probes the file before it sends anything.
 */
#include <fstream>
#include <map>

#include "foundation/Json.h"
#include "publishing/youtube/YouTubeProvider.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "support/TaskTesting.h"

#include "PublishingStandIn.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using testing::TlsAnswer;
using testing::TlsRequest;

// Google's and YouTube's documented answers, as far as the tests need them.
TlsAnswer googleAuthorize(const TlsRequest& r) {
  // Redirect address and state come out of the request's own query, so the provider gets back
  // exactly what it sent; at() throws if either is absent. The code is percent-encoded in the
  // address: 4%2F0AUTH must reach the token request as 4/0AUTH.
  const auto q = testing::queryOf(r.target);
  TlsAnswer a;
  a.status = 302;
  a.headers = {{"Location", q.at("redirect_uri") + "?state=" + q.at("state") + "&code=4%2F0AUTH&scope=x"}};
  return a;
}

// Base for all tests here. The constructor sets a client ID because connect refuses to start
// without one; the test of that refusal removes it again. Every call of provider() builds a new
// provider on the same context, so settings and keyring changes carry over from one to the next
// while the provider objects do not.
class YouTube : public testing::PublishingTest {
 protected:
  YouTube() { settings.set(publishing_settings::googleClientID, "client-1.apps"); }

  YouTubeProvider provider() {
    YouTubeProvider p(context());
    p.route.timeout = 10s;
    return p;
  }
  // Writes exactly `size` bytes in blocks of 1 MiB, the last one cut to what is left: 20,000,000
  // bytes are 19 full blocks and 77,056 bytes more. The countdown then falls to zero or below,
  // which ends the loop; a size of 0 leaves an empty file.
  std::filesystem::path bytesFile(std::int64_t size, const char* name = "video.mp4") {
    const auto file = scratch / name;
    std::ofstream out(file, std::ios::binary);
    std::string block(1 << 20, 'v');
    for (std::int64_t left = size; left > 0; left -= std::int64_t(block.size()))
      out.write(block.data(), std::streamsize(std::min<std::int64_t>(left, std::int64_t(block.size()))));
    return file;
  }
  // Expires an hour after the fixture's clock, well beyond the 120 s at which a token is renewed,
  // so a publish with it goes out under ya29.token without a token request that the upload routes
  // don't answer.
  SocialCredential fresh() {
    SocialCredential c;
    c.accessToken = "ya29.token";
    c.refreshToken = "1//refresh";
    c.expiresAt = now + 1h;
    return c;
  }
  // The resumable upload as YouTube runs it: 308 with the Range it holds, then the video.
  TlsAnswer upload(const TlsRequest& r, std::int64_t total) {
    // Opening the session only hands out an address in the Location header; the pieces must then
    // go to that address, which the PUT branch matches exactly.
    if (r.method == "POST" && r.target.starts_with("/upload/youtube/v3/videos")) {
      TlsAnswer a = TlsAnswer::json("{}");
      a.headers.emplace_back("Location", standIn.address("/upload/session/abc"));
      return a;
    }
    if (r.method == "PUT" && r.target == "/upload/session/abc") {
      received += std::int64_t(r.body.size());
      const auto range = r.header("content-range").value_or("");
      // The last byte's index stands between the dash and the slash: "bytes
      // 8388608-16777215/20000000" gives 16777215. Adding one gives the bytes held so far,
      // 16777216, which is below the total and so answered with 308. A piece ending at 19999999
      // reaches the total and gets the video's ID.
      const auto dash = range.find('-'), slash = range.find('/');
      const std::int64_t last = std::stoll(range.substr(dash + 1, slash - dash - 1));
      if (last + 1 < total) {
        TlsAnswer a;
        a.status = 308;
        a.headers = {{"Range", "bytes=0-" + std::to_string(last)}};
        return a;
      }
      return TlsAnswer::json(R"({"kind": "youtube#video", "id": "VID123"})");
    }
    // Anything else is an error with a message of its own, so a request the test did not foresee
    // shows up in the result instead of passing as a success.
    return TlsAnswer::json(R"({"error": {"message": "unexpected"}})", 404);
  }
  // Sum of the body sizes of the PUTs that upload() answered. It is not reset when a new route is
  // installed, so it equals the file size only after a single upload without repeats.
  std::int64_t received = 0;
};

// Follows the whole authorization code flow: the browser is sent to Google, the redirect brings
// code and state to a local address, the code is traded for tokens, and the new access token reads
// the channel that becomes the account.
TEST_F(YouTube, ConnectSignsInInTheBrowserAndReadsTheChannel) {
  std::string tokenForm;
  route([&tokenForm](const TlsRequest& r) {
    if (r.target.starts_with("/o/oauth2/v2/auth")) return googleAuthorize(r);
    if (r.target == "/token") {
      tokenForm = r.body;
      return TlsAnswer::json(R"({"access_token": "ya29.new", "expires_in": 3599, "refresh_token": "1//r",
                                 "scope": "x", "token_type": "Bearer"})");
    }
    if (r.target == "/youtube/v3/channels?part=snippet&mine=true")
      return TlsAnswer::json(R"({"items": [{"id": "UC42", "snippet": {"title": "Sam Makes", "customUrl": "@sammakes",
                                 "thumbnails": {"default": {"url": "https://yt3.example/a.jpg"}}}}]})");
    return TlsAnswer::json("{}", 404);
  });
  auto p = provider();
  auto got = testing::runTask(p.connect());
  // The message is streamed only when the assertion fails, which is when the variant holds the
  // string; std::get would throw otherwise.
  ASSERT_TRUE(std::holds_alternative<ConnectResult>(got)) << std::get<std::string>(got);
  const auto& [account, credential] = std::get<ConnectResult>(got);
  EXPECT_EQ(account.handle, "@sammakes");
  EXPECT_EQ(account.name, "Sam Makes");
  EXPECT_EQ(account.remoteID, "UC42");
  EXPECT_EQ(account.avatarURL, "https://yt3.example/a.jpg");
  EXPECT_TRUE(account.requiresApproval);
  EXPECT_EQ(credential.accessToken, "ya29.new");
  EXPECT_EQ(credential.refreshToken, "1//r");
  // Counted from the fixture's clock, not the system's, so the 3599 s of the answer can be
  // compared exactly.
  EXPECT_EQ(credential.expiresAt, now + 3599s);
  const auto form = testing::formOf(tokenForm);
  EXPECT_EQ(form.at("grant_type"), "authorization_code");
  EXPECT_EQ(form.at("code"), "4/0AUTH");
  // PKCE allows a verifier of 43 to 128 characters; the provider's has 64. Google checks it
  // against the challenge sent with the authorize request.
  EXPECT_EQ(form.at("code_verifier").size(), 64u);
  EXPECT_TRUE(form.at("redirect_uri").starts_with("http://127.0.0.1:"));
  EXPECT_FALSE(form.contains("client_secret")) << "no secret set, none sent";
  // The browser's page may arrive after connect has already returned, so the event loop is kept
  // running for up to 5 s until it is there.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !browser.landedPage.empty(); }, 5000));
  EXPECT_NE(browser.landedPage.find("You're signed in."), std::string::npos);
  const auto channel = requestsTo("/youtube/v3/channels");
  ASSERT_EQ(channel.size(), 1u);
  EXPECT_EQ(channel[0].header("authorization"), "Bearer ya29.new");
}

// Connects twice with one provider. The first round finds the secret in the settings, sends it and
// moves it to the keyring; the second shows that the provider reads the keyring again at each
// connect and doesn't hold on to the first value.
TEST_F(YouTube, TheClientSecretIsReadFromTheKeyringWhereAPlainOneMoves) {
  std::vector<std::string> forms;
  route([&forms](const TlsRequest& r) {
    if (r.target.starts_with("/o/oauth2/v2/auth")) return googleAuthorize(r);
    if (r.target == "/token") {
      forms.push_back(r.body);
      return TlsAnswer::json(R"({"access_token": "ya29.new", "expires_in": 3599, "refresh_token": "1//r"})");
    }
    // No customUrl and no thumbnails this time: a channel without them must still connect.
    if (r.target == "/youtube/v3/channels?part=snippet&mine=true")
      return TlsAnswer::json(R"({"items": [{"id": "UC42", "snippet": {"title": "Sam Makes"}}]})");
    return TlsAnswer::json("{}", 404);
  });
  // A secret an earlier version kept in the plain settings.
  settings.set(publishing_settings::googleClientSecret, QStringLiteral("GOCSPX-old"));
  auto p = provider();
  ASSERT_TRUE(std::holds_alternative<ConnectResult>(testing::runTask(p.connect())));
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(testing::formOf(forms[0]).at("client_secret"), "GOCSPX-old");
  EXPECT_FALSE(settings.contains(publishing_settings::googleClientSecret)) << "moved out of the settings";
  EXPECT_EQ(keyring.items.at(std::string(publishing_settings::googleClientSecret)), "GOCSPX-old");
  // The keyring's secret is the one sent from then on.
  secrets.set(std::string("GOCSPX-new"), publishing_settings::googleClientSecret);
  ASSERT_TRUE(std::holds_alternative<ConnectResult>(testing::runTask(p.connect())));
  EXPECT_EQ(testing::formOf(forms.at(1)).at("client_secret"), "GOCSPX-new");
}

// Covers three points at which connect can stop: no client ID, a token answer that isn't JSON, and
// an account without a channel. Each has its own sentence, compared word for word because the user
// reads it.
TEST_F(YouTube, ConnectFailsWithItsOwnSentences) {
  settings.remove(publishing_settings::googleClientID);
  auto got = testing::runTask(provider().connect());
  EXPECT_EQ(std::get<std::string>(got),
            "YouTube needs a Google OAuth client. Add its client ID in Settings \u203A Accounts (Brevanto's, or one "
            "from your own Google Cloud project).");
  // The missing ID has to be noticed before the browser is opened, or the person would land on a
  // Google page that cannot work.
  EXPECT_TRUE(browser.opened.empty());
  settings.set(publishing_settings::googleClientID, "client");
  for (const auto& [tokenBody, channelBody, sentence] : std::vector<std::tuple<const char*, const char*, std::string>>{
           {"not json", "{}", "Google didn't return a token."},
           {R"({"access_token": "t"})", R"({"items": []})",
            "That Google account has no YouTube channel yet. Create one on www.youtube.com, then connect again."}}) {
    // Token and channel bodies are copied into the route as strings, so it owns what it answers
    // with and doesn't depend on the loop's variables.
    route([&, t = std::string(tokenBody), c = std::string(channelBody)](const TlsRequest& r) {
      if (r.target.starts_with("/o/oauth2/v2/auth")) return googleAuthorize(r);
      if (r.target == "/token") return TlsAnswer::json(t);
      return TlsAnswer::json(c);
    });
    EXPECT_EQ(std::get<std::string>(testing::runTask(provider().connect())), sentence);
  }
}

// A token with 120 s or less left is renewed, as is one whose expiry is unknown; with 121 s left
// it is returned as it is. The save callback must run exactly once per renewal, since it is what
// keeps the new token for later runs.
TEST_F(YouTube, RenewalThresholdsAndOneSavePerRenewal) {
  std::vector<std::string> forms;
  route([&forms](const TlsRequest& r) {
    forms.push_back(r.body);
    // Sends a refresh token along on purpose: the provider must keep the stored one and not take
    // this one over.
    return TlsAnswer::json(R"({"access_token": "ya29.renewed", "expires_in": 3600, "refresh_token": "ignored"})");
  });
  int saves = 0;
  SaveCredential save = [&saves](SocialCredential c) -> QCoro::Task<void> {
    ++saves;
    EXPECT_EQ(c.accessToken, "ya29.renewed");
    co_return;
  };
  struct Case {
    const char* name;
    std::optional<std::chrono::seconds> left;
    bool renewed;
  };
  for (const Case& c : {Case{"121 s left", 121s, false}, Case{"exactly 120 s", 120s, true}, Case{"expired", -10s, true},
                        Case{"no expiry", std::nullopt, true}}) {
    SCOPED_TRACE(c.name);
    saves = 0;
    auto credential = fresh();
    // An empty optional stays empty rather than becoming a time, because "no expiry" is a case of
    // its own.
    credential.expiresAt = c.left ? std::optional(now + *c.left) : std::nullopt;
    auto got = testing::runTask(provider().freshCredential(credential, save));
    ASSERT_TRUE(std::holds_alternative<SocialCredential>(got)) << std::get<std::string>(got);
    EXPECT_EQ(saves, c.renewed ? 1 : 0);
    if (c.renewed) {
      EXPECT_EQ(std::get<SocialCredential>(got).refreshToken, "1//refresh") << "the stored refresh token stays";
      EXPECT_EQ(std::get<SocialCredential>(got).expiresAt, now + 3600s);
    }
  }
  EXPECT_EQ(testing::formOf(forms.back()).at("grant_type"), "refresh_token");
}

// The error's kind decides what the user is asked to do. A 400 with invalid_grant and a successful
// answer without a token mean signing in again; a 503, a 429 or a dropped connection may pass, so
// they are only rejected and the account stays connected.
TEST_F(YouTube, OnlyARefusedRenewalAsksToReconnect) {
  using K = PublishError::Kind;
  TlsAnswer dropped;
  dropped.drop = true;
  struct Case {
    const char* name;
    TlsAnswer answer;
    K kind;
    std::string sentence;
  };
  const Case cases[] = {
      {"refused",
       TlsAnswer::json(R"({"error": "invalid_grant", "error_description": "Token has been expired or revoked."})", 400),
       K::reconnect, "YouTube needs you to sign in again (Token has been expired or revoked.)."},
      {"server down", TlsAnswer::json("{}", 503), K::rejected, "service unavailable"},
      {"too many", TlsAnswer::json("{}", 429), K::rejected, "too many requests"},
      {"dropped", dropped, K::rejected,
       "The connection dropped: the server closed the connection. Nothing was posted; it's safe to retry."},
      {"no token", TlsAnswer::json("<html>"), K::reconnect, "YouTube needs you to sign in again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    route([&c](const TlsRequest&) { return c.answer; });
    auto credential = fresh();
    // No time left at all, so freshCredential has to go to the server in each case.
    credential.expiresAt = now;
    std::optional<K> seen;
    // runTask hands back only the message, so this wrapper notes the kind on the way and throws
    // the same exception on. Provider and credential are taken by value because a coroutine keeps
    // its parameters in its own frame; `kind` is a reference and must outlive the task, as `seen`
    // does. The save callback is left empty since every case is expected to fail before there is a
    // token to save.
    auto task = [](YouTubeProvider p, SocialCredential given, std::optional<K>& kind) -> QCoro::Task<SocialCredential> {
      try {
        co_return co_await p.freshCredential(given, {});
      } catch (const PublishError& e) {
        kind = e.kind();
        throw;
      }
    };
    EXPECT_EQ(std::get<std::string>(testing::runTask(task(provider(), credential, seen))), c.sentence);
    EXPECT_EQ(seen, c.kind);
  }
}

TEST_F(YouTube, AFileThatIsNoVideoIsRefusedBeforeAnyRequest) {
  const std::int64_t total = 20'000'000;
  const auto file = bytesFile(total);
  // This route would accept the whole upload, so an empty request list can only mean that the
  // provider stopped by itself.
  route([&](const TlsRequest& r) { return upload(r, total); });
  SocialPost post;
  post.mediaPath = file.string();
  post.title = "Launch";
  post.text = "";
  post.hashtags = {"#launch", " demo "};
  std::vector<double> seen;
  auto got = testing::runTask(provider().publish(post, fresh(), {}, [&seen](double f) -> QCoro::Task<void> {
    seen.push_back(f);
    co_return;
  }));
  // A file of bytes has no picture: the probe fails before any request.
  ASSERT_TRUE(std::holds_alternative<std::string>(got));
  EXPECT_TRUE(standIn.requests().empty()) << "nothing is sent for a file that is not a video";
}

// Adds publishing with a fresh credential. Pass `seen` to collect the progress values in the order
// they are reported, or leave it null when they don't matter.
class YouTubeVideo : public YouTube {
 protected:
  std::variant<PublishResult, std::string> publish(const SocialPost& post, std::vector<double>* seen = nullptr) {
    return published(provider(), post, fresh(), seen);
  }
};

// Pieces are 8 MiB, 8,388,608 bytes. A file of 20,000,000 bytes gives two full pieces up to byte
// 16,777,215 and a last one of 3,222,784 bytes, whose answer carries the video's ID.
TEST_F(YouTubeVideo, SendsThreePiecesWithTheirRangesAndTheLastOneAsThePost) {
  const std::int64_t total = 20'000'000;
  SocialPost post;
  post.mediaPath = video("160x90", 2, total).string();
  post.title = "Launch";
  post.hashtags = {"#launch", " demo "};
  route([&](const TlsRequest& r) { return upload(r, total); });
  std::vector<double> seen;
  auto got = publish(post, &seen);
  ASSERT_TRUE(std::holds_alternative<PublishResult>(got)) << std::get<std::string>(got);
  const auto puts = requestsTo("/upload/session/abc");
  ASSERT_EQ(puts.size(), 3u);
  EXPECT_EQ(puts[0].header("content-range"), "bytes 0-8388607/20000000");
  EXPECT_EQ(puts[1].header("content-range"), "bytes 8388608-16777215/20000000");
  EXPECT_EQ(puts[2].header("content-range"), "bytes 16777216-19999999/20000000");
  EXPECT_EQ(received, total);
  ASSERT_FALSE(seen.empty());
  // Sending the bytes counts for 95 % of the progress: after the first piece that is 0.95 ×
  // 8388608 / 20000000, about 0.398. The value 1.0 is left for the finished post.
  EXPECT_DOUBLE_EQ(seen.front(), 0.95 * 8388608 / 20000000);
  EXPECT_DOUBLE_EQ(seen.back(), 1.0);
  const auto opened = requestsTo("/upload/youtube/v3/videos");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].target, "/upload/youtube/v3/videos?uploadType=resumable&part=snippet,status");
  EXPECT_EQ(opened[0].header("x-upload-content-length"), "20000000");
  const Json resource = Json::parse(opened[0].body);
  // The post has no text, so the description is the hashtags alone. They are trimmed and given one
  // # each there, while the tags list carries them without it: " demo " becomes "#demo" and
  // "demo".
  EXPECT_EQ(resource["snippet"]["description"], "#launch #demo");
  EXPECT_EQ(resource["snippet"]["tags"], Json::array({"launch", "demo"}));
  EXPECT_EQ(resource["snippet"]["categoryId"], "22");
  EXPECT_EQ(resource["status"]["privacyStatus"], "public");
  EXPECT_FALSE(resource["status"].contains("publishAt"));
  const auto& result = std::get<PublishResult>(got);
  EXPECT_EQ(result.remoteID, "VID123");
  EXPECT_EQ(result.url, standIn.address("/watch?v=VID123")) << "a landscape video gets a watch address";
}

// Checks that the server's Range, not the count of bytes sent, sets where the next piece starts,
// and that an upload without any progress ends in an error instead of repeating the same piece
// forever.
TEST_F(YouTubeVideo, ResumesWhereYouTubeSaysAndGivesUpWhenNothingMoves) {
  const std::int64_t total = 9'000'000;
  SocialPost post;
  post.mediaPath = video("90x160", 2, total).string();
  std::vector<std::string> ranges;
  int puts = 0;
  route([&](const TlsRequest& r) {
    if (r.method == "PUT") {
      ranges.push_back(r.header("content-range").value_or(""));
      ++puts;
      // The first piece carries bytes 0 to 8388607, but the answer confirms only the first 4 MiB.
      // The next one must start at 4194304 and can take all 4,805,696 bytes that are left, as they
      // fit in one piece. This answer bypasses upload(), so `received` doesn't count that piece.
      if (puts == 1) {
        TlsAnswer a;
        a.status = 308;
        a.headers = {{"Range", "bytes=0-4194303"}};
        return a;
      }
    }
    return upload(r, total);
  });
  auto got = publish(post);
  ASSERT_TRUE(std::holds_alternative<PublishResult>(got)) << std::get<std::string>(got);
  EXPECT_EQ(ranges[1], "bytes 4194304-8999999/9000000") << "the next piece starts after what YouTube holds";
  EXPECT_EQ(std::get<PublishResult>(got).url, standIn.address("/shorts/VID123")) << "a vertical 2 s video";

  route([&](const TlsRequest& r) {
    // Only the PUTs are changed; opening the session still goes through upload(), so the failure
    // comes from the pieces.
    if (r.method == "PUT") {
      TlsAnswer a;
      a.status = 308;  // no Range: YouTube holds nothing
      return a;
    }
    return upload(r, total);
  });
  EXPECT_EQ(std::get<std::string>(publish(post)),
            "YouTube stopped taking the upload. Nothing was posted; try again later.");
}

// Both limits are tried at their edge: a square video still counts as upright, and 180 s is still
// short enough while 181 s is not. A landscape video gets a watch address however short it is.
TEST_F(YouTubeVideo, ShortsAddressesGoToUprightVideosOfThreeMinutesAtMost) {
  struct Case {
    const char* size;
    double seconds;
    const char* path;
  };
  for (const Case& c : {Case{"90x160", 60, "/shorts/VID123"}, Case{"160x160", 180, "/shorts/VID123"},
                        Case{"90x160", 181, "/watch?v=VID123"}, Case{"160x90", 10, "/watch?v=VID123"}}) {
    SCOPED_TRACE(std::string(c.size) + " " + std::to_string(c.seconds));
    SocialPost post;
    post.mediaPath = video(c.size, c.seconds, 200'000).string();
    route([&](const TlsRequest& r) { return upload(r, 200'000); });
    const auto got = publish(post);
    ASSERT_TRUE(std::holds_alternative<PublishResult>(got)) << std::get<std::string>(got);
    EXPECT_EQ(std::get<PublishResult>(got).url, standIn.address(c.path));
  }
}

// Ten minutes ahead, YouTube does the scheduling: the video is uploaded as private with a
// publishAt, and goesLiveAt tells the caller that it isn't public yet. One minute ahead it is
// posted at once with the privacy the post asks for, and goesLiveAt stays empty.
TEST_F(YouTubeVideo, SchedulesLaterPostsOnYouTubeItself) {
  SocialPost post;
  post.mediaPath = video("160x90", 1, 100'000).string();
  post.privacy = "unlisted";
  route([&](const TlsRequest& r) { return upload(r, 100'000); });
  post.scheduledAt = now + 10min;
  auto got = publish(post);
  ASSERT_TRUE(std::holds_alternative<PublishResult>(got)) << std::get<std::string>(got);
  // Requests of earlier publishes stay recorded, so back() picks the one just made.
  Json resource = Json::parse(requestsTo("/upload/youtube/v3/videos").back().body);
  EXPECT_EQ(resource["status"]["privacyStatus"], "private");
  EXPECT_EQ(resource["status"]["publishAt"], isoDateTime(now + 10min));
  EXPECT_EQ(std::get<PublishResult>(got).goesLiveAt, now + 10min);
  post.scheduledAt = now + 60s;
  got = publish(post);
  resource = Json::parse(requestsTo("/upload/youtube/v3/videos").back().body);
  EXPECT_EQ(resource["status"]["privacyStatus"], "unlisted");
  EXPECT_FALSE(resource["status"].contains("publishAt"));
  EXPECT_FALSE(std::get<PublishResult>(got).goesLiveAt);
}

// By the time thumbnail and captions are sent the video is already up, so their failures must not
// turn the result into an error. They are gathered in the note instead, and one that fails doesn't
// keep the next from being tried.
TEST_F(YouTubeVideo, ThumbnailsAndCaptionsBecomeNotesWhenTheyFail) {
  SocialPost post;
  post.mediaPath = video("160x90", 1, 100'000).string();
  const auto cover = scratch / "Cover.PNG";
  // The unnamed stream closes at the end of the statement, so the bytes are on disk before the
  // publish reads them. The extension is in capitals to show that the content type doesn't depend
  // on its case.
  std::ofstream(cover) << "png bytes";
  std::ofstream(scratch / "de.srt") << "1\n00:00:00,000 --> 00:00:01,000\nHallo\n";
  std::ofstream(scratch / "fr.srt") << "1\n00:00:00,000 --> 00:00:01,000\nSalut\n";
  post.thumbnailPath = cover.string();
  post.captions = {{"fr", (scratch / "fr.srt").string()},
                   {"de", (scratch / "de.srt").string()},
                   {"es", (scratch / "missing.srt").string()}};
  std::vector<std::string> captionLanguages;
  std::map<std::string, TlsRequest> captionUploads;
  route([&](const TlsRequest& r) {
    if (r.target.starts_with("/upload/youtube/v3/thumbnails/set")) {
      EXPECT_EQ(r.target, "/upload/youtube/v3/thumbnails/set?videoId=VID123");
      EXPECT_EQ(r.header("content-type"), "image/png");
      return TlsAnswer::json(R"({"error": {"message": "The thumbnail can't be set."}})", 403);
    }
    if (r.target.starts_with("/upload/youtube/v3/captions")) {
      // The metadata part, its JSON on one line, then the track.
      const auto json = r.body.substr(r.body.find("\r\n\r\n") + 4);
      const Json meta = Json::parse(json.substr(0, json.find("\r\n")));
      captionLanguages.push_back(meta["snippet"]["language"]);
      captionUploads[meta["snippet"]["language"]] = r;
      // German fails and French, which comes after it, succeeds: the second upload proves that the
      // loop goes on after an error.
      if (meta["snippet"]["language"] == "de") return TlsAnswer::json(R"({"error": {"message": "Bad file"}})", 400);
      return TlsAnswer::json("{}");
    }
    return upload(r, 100'000);
  });
  auto got = publish(post);
  ASSERT_TRUE(std::holds_alternative<PublishResult>(got)) << std::get<std::string>(got);
  EXPECT_EQ(captionLanguages, (std::vector<std::string>{"de", "fr"})) << "in order of language; a missing file skipped";
  // Each upload is YouTube's multipart form of captions.insert, byte for byte: the
  // caption resource as JSON, then the track as it is on disk.
  for (const auto& [language, track] : {std::pair<std::string, std::string>{"de", "Hallo"}, {"fr", "Salut"}}) {
    SCOPED_TRACE(language);
    const TlsRequest& sent = captionUploads.at(language);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/upload/youtube/v3/captions?part=snippet&uploadType=multipart");
    EXPECT_EQ(sent.header("authorization"), "Bearer ya29.token");
    const std::string type = sent.header("content-type").value_or("");
    ASSERT_TRUE(type.starts_with("multipart/related; boundary=")) << type;
    const std::string boundary = type.substr(std::string("multipart/related; boundary=").size());
    EXPECT_FALSE(boundary.empty());
    // The first blank line ends the headers of the first part, so what follows up to the next line
    // break is the JSON.
    const std::string afterHead = sent.body.substr(sent.body.find("\r\n\r\n") + 4);
    const std::string metadata = afterHead.substr(0, afterHead.find("\r\n"));
    const Json resource = Json::parse(metadata);
    EXPECT_EQ(resource["snippet"]["videoId"], "VID123");
    EXPECT_EQ(resource["snippet"]["language"], language);
    EXPECT_TRUE(resource["snippet"]["name"].is_string() && !resource["snippet"]["name"].get<std::string>().empty());
    // The boundary and the JSON are taken from the request itself, because their exact text is the
    // provider's choice; everything around them is fixed. The track ends with its own newline, and
    // the \r\n after it belongs to the boundary, so neither may be dropped.
    EXPECT_EQ(sent.body, "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" + metadata +
                             "\r\n--" + boundary + "\r\nContent-Type: application/octet-stream\r\n\r\n" +
                             "1\n00:00:00,000 --> 00:00:01,000\n" + track + "\n\r\n--" + boundary + "--\r\n");
    EXPECT_EQ(sent.header("content-length"), std::to_string(sent.body.size()));
  }
  // Both messages come from the server's answers and are joined by a space. The missing Spanish
  // file leaves no trace in the note.
  EXPECT_EQ(std::get<PublishResult>(got).note,
            "Thumbnail not set: The thumbnail can't be set. de subtitles not added: Bad file");

  // One byte over 2,000,000. The note now gives the size and not the server's 403 message, so the
  // provider judged the file itself.
  std::ofstream(cover, std::ios::binary) << std::string(2'000'001, 'p');
  post.captions.clear();
  got = publish(post);
  EXPECT_EQ(std::get<PublishResult>(got).note, "Thumbnail not set: the picture is larger than 2 MB.");
}

// The server answers every request with success here, so only the Location can make the publish
// fail. The access token would travel to that address with each piece, which is why a plain http
// address is refused just like one that can't be used at all.
TEST_F(YouTubeVideo, TheUploadAddressMustBeSafeForTheToken) {
  SocialPost post;
  post.mediaPath = video("160x90", 1, 100'000).string();
  for (const char* location : {"http://uploads.example/session", "", "not a url"}) {
    SCOPED_TRACE(location);
    route([&](const TlsRequest&) {
      TlsAnswer a = TlsAnswer::json("{}");
      if (*location) a.headers.emplace_back("Location", location);
      return a;
    });
    EXPECT_EQ(std::get<std::string>(publish(post)), "YouTube didn't open an upload.");
    EXPECT_TRUE(requestsTo("/session").empty());
  }
}

}  // namespace
}  // namespace brevanto
