#include <fstream>

#include "foundation/Json.h"
#include "publishing/x/XProvider.h"
#include "support/Processes.h"
#include "support/TaskTesting.h"

#include "PublishingStandIn.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using testing::TlsAnswer;
using testing::TlsRequest;

class XTest : public testing::PublishingTest {
 protected:
  XTest() { settings.set(publishing_settings::xClientID, "x-client"); }
  XProvider provider() {
    XProvider p(context());
    p.route = SignInRoute{std::nullopt, "/x/callback", 10s};  // the fixed port stays free for the person's own
    return p;
  }
  std::filesystem::path video(std::int64_t bytes) { return PublishingTest::video("160x90", 1, bytes, "clip.mp4"); }
  // An hour ahead is well outside the renewal margin, so a publish goes straight to the upload;
  // api() has no token route to answer a renewal.
  SocialCredential fresh() {
    SocialCredential c;
    c.accessToken = "x-token";
    c.refreshToken = "x-refresh";
    c.expiresAt = now + 1h;
    return c;
  }
  // X's media upload and post, processing as `states` says one status at a time.
  TlsAnswer api(const TlsRequest& r) {
    if (r.target == "/2/media/upload/initialize")
      return TlsAnswer::json(R"({"data": {"id": "M1", "media_key": "7_1"}})");
    if (r.target == "/2/media/upload/M1/append") {
      const std::string type = r.header("content-type").value_or("");
      // 9 is the length of "boundary=". The boundary is read to the end of the header, so it has
      // to be the last parameter and unquoted.
      boundaries.push_back(type.substr(type.find("boundary=") + 9));
      const auto start = r.body.find("filename=\"chunk\"");
      // The chunk's bytes begin after the blank line that ends its part headers. Taking off the
      // closing delimiter, the boundary's length plus 8, leaves the segment's size, as long as the
      // chunk is the form's last part.
      const auto data = r.body.find("\r\n\r\n", start) + 4;
      segments.push_back(std::int64_t(r.body.size() - data - ("\r\n--" + boundaries.back() + "--\r\n").size()));
      // 24 is the length of the searched text with its blank line; std::stoi then stops at the
      // first character that isn't a digit.
      const auto index = r.body.find("name=\"segment_index\"\r\n\r\n") + 24;
      indexes.push_back(std::stoi(r.body.substr(index)));
      return TlsAnswer::json("{}");
    }
    if (r.target == "/2/media/upload/M1/finalize" || r.target.starts_with("/2/media/upload?")) {
      // Without processing_info the provider goes on to post at once, which the last test relies
      // on.
      if (states.empty()) return TlsAnswer::json(R"({"data": {"id": "M1"}})");
      const std::string state = states.front();
      // The last state stays in place, so a single entry answers an endless run of polls.
      if (states.size() > 1) states.erase(states.begin());
      return TlsAnswer::json(R"({"data": {"id": "M1", "processing_info": {"state": ")" + state +
                             R"(", "check_after_secs": )" + checkAfter + "}}}");
    }
    if (r.target == "/2/tweets") return TlsAnswer::json(R"({"data": {"id": "1800", "text": "hi"}})", 201);
    return TlsAnswer::json(R"({"title": "Not Found"})", 404);
  }
  std::variant<PublishResult, std::string> publish(const SocialPost& post, std::vector<double>* seen = nullptr) {
    return published(provider(), post, fresh(), seen);
  }
  std::vector<std::string> boundaries, states;
  std::vector<std::int64_t> segments;
  std::vector<int> indexes;
  std::string checkAfter = "5";
};

TEST_F(XTest, ConnectReadsTheProfileWithItsFallbacks) {
  for (const auto& [profile, handle, name, remote] :
       std::vector<std::tuple<std::string, std::string, std::string, std::optional<std::string>>>{
           {R"({"data": {"id": "42", "username": "sam"}})", "@sam", "sam", "42"},
           {"{}", "@you", "you", std::nullopt}}) {
    std::string tokenForm;
    route([&, p = profile](const TlsRequest& r) {
      if (r.target.starts_with("/i/oauth2/authorize")) {
        // Plays the consent page: sends the browser back to the redirect_uri from the query, whose
        // port the test doesn't fix, with the same state and a code.
        const auto q = testing::queryOf(r.target);
        TlsAnswer a;
        a.status = 302;
        a.headers = {{"Location", q.at("redirect_uri") + "?state=" + q.at("state") + "&code=XCODE"}};
        return a;
      }
      if (r.target == "/2/oauth2/token") {
        tokenForm = r.body;
        return TlsAnswer::json(R"({"access_token": "x-new", "expires_in": 3600, "token_type": "bearer"})");
      }
      if (r.target == "/2/users/me?user.fields=profile_image_url") return TlsAnswer::json(p);
      return TlsAnswer::json("{}", 404);
    });
    auto got = testing::runTask(provider().connect());
    ASSERT_TRUE(std::holds_alternative<ConnectResult>(got)) << std::get<std::string>(got);
    const auto& [account, credential] = std::get<ConnectResult>(got);
    EXPECT_EQ(account.handle, handle);
    EXPECT_EQ(account.name, name);
    EXPECT_EQ(account.remoteID, remote);
    EXPECT_FALSE(account.avatarURL);
    EXPECT_FALSE(credential.refreshToken);
    EXPECT_EQ(credential.expiresAt, now + 1h);
    const auto form = testing::formOf(tokenForm);
    EXPECT_EQ(form.at("client_id"), "x-client");
    EXPECT_EQ(form.at("grant_type"), "authorization_code");
    EXPECT_FALSE(requestsTo("/2/oauth2/token").back().header("authorization")) << "the token calls carry no bearer";
  }
  settings.remove(publishing_settings::xClientID);
  // Cleared so the final check sees only this attempt: a missing client ID must be caught before a
  // browser opens.
  browser.opened.clear();
  EXPECT_EQ(std::get<std::string>(testing::runTask(provider().connect())),
            "X needs your X developer app's client ID (Settings \u203A Accounts). Create a Native App at "
            "developer.x.com with the callback http://127.0.0.1:7881/x/callback.");
  EXPECT_TRUE(browser.opened.empty());
}

TEST_F(XTest, RenewalKeepsTheOldRefreshTokenAndSavesOnce) {
  // The answer gives neither a refresh_token nor expires_in, so the old refresh token is kept and
  // the expiry is set two hours from now.
  route([](const TlsRequest&) { return TlsAnswer::json(R"({"access_token": "x-renewed"})"); });
  int saves = 0;
  auto credential = fresh();
  // The renewal margin lies between 119 and 121 s. The route would still grant a renewal on the
  // second call, so an unwanted one would push `saves` to 2.
  credential.expiresAt = now + 119s;
  auto got = testing::runTask(provider().freshCredential(credential, [&saves](SocialCredential) -> QCoro::Task<void> {
    ++saves;
    co_return;
  }));
  ASSERT_TRUE(std::holds_alternative<SocialCredential>(got)) << std::get<std::string>(got);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(std::get<SocialCredential>(got).refreshToken, "x-refresh");
  EXPECT_EQ(std::get<SocialCredential>(got).expiresAt, now + 2h);
  credential.expiresAt = now + 121s;
  testing::runTask(provider().freshCredential(credential, [&saves](SocialCredential) -> QCoro::Task<void> {
    ++saves;
    co_return;
  }));
  EXPECT_EQ(saves, 1) << "121 s left: used as it is";

  route([](const TlsRequest&) {
    return TlsAnswer::json(
        R"({"error": "invalid_request", "error_description": "Value passed for the token was invalid."})", 400);
  });
  credential.expiresAt = now;
  // X's own description goes into the sentence, its full stop included. Neither refusal gets as
  // far as saving, so no callback is passed.
  EXPECT_EQ(std::get<std::string>(testing::runTask(provider().freshCredential(credential, {}))),
            "X needs you to sign in again (Value passed for the token was invalid.).");
  credential.refreshToken.reset();
  EXPECT_EQ(std::get<std::string>(testing::runTask(provider().freshCredential(credential, {}))),
            "X signed this account out. Connect it again in Settings \u203A Accounts.");
}

TEST_F(XTest, UploadsInSegmentsWaitsForProcessingAndPosts) {
  SocialPost post;
  post.platform = SocialPlatform::x;
  // This is 2.5 segments of 4,194,304 bytes, so the last append carries half a segment, 2,097,152.
  post.mediaPath = video(10'485'760).string();
  post.title = "Launch day";
  post.text = "It's out";
  post.hashtags = {"ship"};
  // Finalize gets "pending", the first poll "in_progress" and the second "succeeded", which makes
  // two polls with a 5 s wait before each.
  states = {"pending", "in_progress", "succeeded"};
  route([this](const TlsRequest& r) { return api(r); });
  std::vector<double> seen;
  auto got = publish(post, &seen);
  ASSERT_TRUE(std::holds_alternative<PublishResult>(got)) << std::get<std::string>(got);
  EXPECT_EQ(segments, (std::vector<std::int64_t>{4194304, 4194304, 2097152}));
  EXPECT_EQ(indexes, (std::vector<int>{0, 1, 2}));
  EXPECT_NE(boundaries[0], boundaries[1]) << "a boundary of its own for each append";
  ASSERT_GE(seen.size(), 3u);
  // Uploading fills the first 0.7 of the progress: 4,194,304 of 10,485,760 bytes is 0.4, and 0.4 *
  // 0.7 = 0.28; two segments give 0.8 * 0.7 = 0.56.
  EXPECT_NEAR(seen[0], 0.28, 1e-9);
  EXPECT_NEAR(seen[1], 0.56, 1e-9);
  EXPECT_NEAR(seen[2], 0.7, 1e-9);
  EXPECT_EQ(seen.back(), 1.0);
  EXPECT_EQ(slept, (std::vector<std::chrono::milliseconds>{5s, 5s})) << "check_after_secs between polls";
  // The question mark keeps out the initialize, append and finalize requests, whose targets go on
  // with a slash.
  const auto status = requestsTo("/2/media/upload?");
  ASSERT_EQ(status.size(), 2u);
  EXPECT_EQ(status[0].target, "/2/media/upload?command=STATUS&media_id=M1");
  const Json tweet = Json::parse(requestsTo("/2/tweets")[0].body);
  EXPECT_EQ(tweet["text"], "Launch day\n\nIt's out\n\n#ship");
  EXPECT_EQ(tweet["media"]["media_ids"], Json::array({"M1"}));
  const Json init = Json::parse(requestsTo("/2/media/upload/initialize")[0].body);
  EXPECT_EQ(init["total_bytes"], 10'485'760);
  EXPECT_EQ(std::get<PublishResult>(got).url, standIn.address("/i/web/status/1800"));
}

TEST_F(XTest, ProcessingWaitsAreClampedAndEndAfterTenMinutes) {
  SocialPost post;
  post.platform = SocialPlatform::x;
  post.mediaPath = video(100'000).string();
  // The server's hint is held between 1 and 15 s. One state for finalize and one for a poll make a
  // single wait, read from the front.
  for (const auto& [after, wait] :
       std::vector<std::pair<std::string, std::chrono::milliseconds>>{{"0.2", 1s}, {"60", 15s}}) {
    slept.clear();
    checkAfter = after;
    states = {"pending", "succeeded"};
    route([this](const TlsRequest& r) { return api(r); });
    ASSERT_TRUE(std::holds_alternative<PublishResult>(publish(post)));
    EXPECT_EQ(slept.front(), wait) << after;
  }
  slept.clear();
  checkAfter = "5";
  // This lone state repeats, so only the time limit can end the wait: 600 s at 5 s each is 120
  // polls.
  states = {"in_progress"};
  std::vector<double> seen;
  const std::size_t before = requestsTo("/2/media/upload?").size();
  EXPECT_EQ(std::get<std::string>(publish(post, &seen)),
            "X is still processing the video after 10 minutes; try again later.");
  EXPECT_EQ(requestsTo("/2/media/upload?").size() - before, 120u) << "5 s apart for 600 s";
  // Waiting brings progress no further than 0.9 here; the rest is left for the post, which isn't
  // reached.
  EXPECT_NEAR(seen.back(), 0.9, 1e-9);

  states = {"failed"};
  route([](const TlsRequest& r) {
    if (r.target.ends_with("/finalize"))
      return TlsAnswer::json(
          R"({"data": {"processing_info": {"state": "failed", "error": {"message": "InvalidMedia"}}}})");
    if (r.target.ends_with("initialize")) return TlsAnswer::json(R"({"data": {"id": "M1"}})");
    return TlsAnswer::json("{}");
  });
  EXPECT_EQ(std::get<std::string>(publish(post)), "InvalidMedia");
}

TEST_F(XTest, AServerErrorOnThePostMayHavePostedButNotOnAnAppend) {
  SocialPost post;
  post.platform = SocialPlatform::x;
  post.mediaPath = video(100'000).string();
  route([this](const TlsRequest& r) {
    if (r.target == "/2/tweets") return TlsAnswer::json(R"({"title": "Service Unavailable"})", 503);
    return api(r);
  });
  // A 503 on the post leaves open whether X took it, so the sentence warns about retrying. A
  // failed append comes before the post, so it gets the bare reason, worded the same though its
  // body has no title.
  EXPECT_EQ(std::get<std::string>(publish(post)),
            "service unavailable. It may have posted; check the account before retrying.");
  route([this](const TlsRequest& r) {
    if (r.target.ends_with("/append")) return TlsAnswer::json("{}", 503);
    return api(r);
  });
  EXPECT_EQ(std::get<std::string>(publish(post)), "service unavailable");
}

}  // namespace
}  // namespace brevanto
