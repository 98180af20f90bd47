#include "foundation/Files.h"
#include "foundation/Json.h"
#include "publishing/meta/FacebookProvider.h"
#include "publishing/meta/InstagramProvider.h"
#include "publishing/meta/MetaProvider.h"
#include "support/TaskTesting.h"

#include "PublishingStandIn.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using testing::TlsAnswer;
using testing::TlsRequest;

class MetaTest : public testing::PublishingTest {
 protected:
  MetaTest() {
    settings.set(publishing_settings::metaAppID, "1234567890");
    secrets.set(std::string("app-secret"), MetaLogin::kAppSecretKey);
    start = R"({"video_id": "VID1", "upload_url": ")" + standIn.address("/video-upload/v24.0/VID1") + R"("})";
  }
  // The sign-in window as a person who allowed it: the dialog's redirect, with the
  // state it was given unless `redirect` says otherwise.
  PublishingContext withWindow() {
    PublishingContext c = context();
    // This lambda is a coroutine. Its parameters are taken by value, so the coroutine keeps its
    // own copies, but `this` is read from the closure stored in metaWindow, which has to outlive
    // the running task.
    c.metaWindow = [this](QUrl dialog, std::string redirectURI) -> QCoro::Task<std::map<std::string, std::string>> {
      dialogs.push_back(dialog);
      redirects.push_back(redirectURI);
      if (closed) throw PublishError::rejected(std::string(MetaLogin::kClosedSentence));
      const auto state = testing::queryOf(dialog.toString(QUrl::FullyEncoded).toStdString()).at("state");
      // By default the answer travels in the fragment, with the token's plus sign written as %2B;
      // redirectParameters() has to give back short+token for the exchange that follows.
      co_return MetaLogin::redirectParameters(QUrl(QString::fromStdString(
          redirectURI + "#" +
          (redirect.empty() ? "access_token=short%2Btoken&expires_in=5183&state=" + state : redirect))));
    };
    return c;
  }
  // Meta's Graph API, in the forms of its documentation.
  TlsAnswer graph(const TlsRequest& r) {
    if (r.target.starts_with("/v24.0/oauth/access_token")) return TlsAnswer::json(exchange);
    if (r.target.starts_with("/v24.0/me/accounts")) return TlsAnswer::json(pages);
    if (r.target == "/v24.0/PAGE1/video_reels") {
      // Starting and finishing a reel use the same address and are told apart by upload_phase
      // alone.
      const auto form = testing::formOf(r.body);
      if (form.at("upload_phase") == "start") return TlsAnswer::json(start);
      return TlsAnswer::json(R"({"success": true})");
    }
    if (r.target.starts_with("/v24.0/VID1?")) {
      // Answers are taken from the front and the last one repeats, so statuses must not be empty.
      // For a Facebook video an entry is one word, set into the JSON here; for the Instagram
      // container further down it is the whole JSON answer.
      const std::string s = statuses.front();
      if (statuses.size() > 1) statuses.erase(statuses.begin());
      return TlsAnswer::json(R"({"status": {"video_status": ")" + s + R"("}, "id": "VID1"})");
    }
    if (r.target.starts_with("/video-upload/v24.0/VID1") || r.target.starts_with("/ig-api-upload/v24.0/CONT1"))
      return TlsAnswer::json(R"({"success": true})");
    if (r.target == "/v24.0/IG1/media") return TlsAnswer::json(container);
    if (r.target.starts_with("/v24.0/CONT1?")) {
      const std::string s = statuses.front();
      if (statuses.size() > 1) statuses.erase(statuses.begin());
      return TlsAnswer::json(s);
    }
    if (r.target == "/v24.0/IG1/media_publish") return TlsAnswer::json(R"({"id": "MEDIA9"})");
    if (r.target.starts_with("/v24.0/MEDIA9?"))
      return TlsAnswer::json(R"({"permalink": "https://www.instagram.com/reel/abc/", "id": "MEDIA9"})");
    return TlsAnswer::json(
        R"({"error": {"message": "Unknown path components", "type": "OAuthException", "code": 2500}})", 400);
  }
  SocialPost post(SocialPlatform platform) {
    SocialPost p;
    p.id = "P1";
    p.platform = platform;
    p.mediaPath = video("160x90", 1, 300'000, "reel.mp4").string();
    return p;
  }
  SocialCredential pageCredential() {
    SocialCredential c;
    c.accessToken = "page-token";
    c.extra = {{"pageID", "PAGE1"}};
    return c;
  }
  // Carries both the user's token and the Page's, and an expiry one day ahead so that the sign-in
  // counts as current.
  SocialCredential igCredential() {
    SocialCredential c;
    c.accessToken = "user-token";
    c.expiresAt = now + 24h;
    c.extra = {{"igID", "IG1"}, {"pageID", "PAGE1"}, {"pageToken", "page-token"}};
    return c;
  }
  std::vector<QUrl> dialogs;
  std::vector<std::string> redirects;
  bool closed = false;
  // Empty stands for a redirect with a token and the dialog's own state; a test that needs another
  // outcome puts the raw parameters here.
  std::string redirect;
  // There is no expires_in, so the expiry has to come from the default.
  std::string exchange = R"({"access_token": "long-token", "token_type": "bearer"})";
  // PAGE1 is complete. PAGE2 has a number for a name and no Instagram account, and PAGE3 has an
  // Instagram account but no token.
  std::string pages = R"({"data": [
    {"id": "PAGE1", "name": "Sam's Kitchen", "access_token": "page-token",
     "picture": {"data": {"url": "https://scontent.example/p.jpg"}},
     "instagram_business_account": {"id": "IG1", "username": "samskitchen", "profile_picture_url": "https://scontent.example/i.jpg"}},
    {"id": "PAGE2", "name": 5, "access_token": "page-token-2"},
    {"id": "PAGE3", "name": "No token", "instagram_business_account": {"id": "IG3"}}]})";
  std::string start;
  std::string container = R"({"id": "CONT1", "uri": "https://rupload.facebook.com/ig-api-upload/v24.0/CONT1"})";
  std::vector<std::string> statuses{"processing", "ready"};
};

// Percent codes are decoded but a literal plus stays, so a%2Bb+c gives a+b+c. In the last row the
// later a wins; the empty piece, the piece without a name and the y without a value are left out;
// z is split at its first equals sign and keeps p=q.
TEST(MetaRedirect, ParametersComeFromTheFragmentElseTheQuery) {
  struct Case {
    std::string address;
    std::map<std::string, std::string> parameters;
  };
  for (const auto& c : std::vector<Case>{
           {"https://www.facebook.com/connect/login_success.html#access_token=a%2Bb+c&state=s1",
            {{"access_token", "a+b+c"}, {"state", "s1"}}},
           {"https://www.facebook.com/connect/"
            "login_success.html?error=access_denied&error_description=Permissions+error%21",
            {{"error", "access_denied"}, {"error_description", "Permissions+error!"}}},
           {"https://www.facebook.com/connect/login_success.html", {}},
           {"https://www.facebook.com/connect/login_success.html#a=1&a=2&&=x&y=&z=p=q", {{"a", "2"}, {"z", "p=q"}}}}) {
    EXPECT_EQ(MetaLogin::redirectParameters(QUrl(QString::fromStdString(c.address))), c.parameters) << c.address;
  }
  // A fragment does not stop the address from matching, since that is where the token arrives. The
  // dialog's own address must not match, or the window would end before anyone had signed in.
  EXPECT_TRUE(MetaLogin::isRedirect(QUrl("https://www.facebook.com/connect/login_success.html#x=1"),
                                    "https://www.facebook.com/connect/login_success.html"));
  EXPECT_FALSE(MetaLogin::isRedirect(QUrl("https://www.facebook.com/v24.0/dialog/oauth"),
                                     "https://www.facebook.com/connect/login_success.html"));
}

// The three Pages give 2, 1 and 0 results: PAGE1 its Page and its Instagram account, in that
// order, PAGE2 the Page alone, and PAGE3 nothing.
TEST_F(MetaTest, ConnectListsEachPageAndItsInstagramAccount) {
  route([this](const TlsRequest& r) { return graph(r); });
  auto got = testing::runTask(MetaLogin::connect(withWindow()));
  ASSERT_TRUE(std::holds_alternative<std::vector<ConnectResult>>(got)) << std::get<std::string>(got);
  const auto& all = std::get<std::vector<ConnectResult>>(got);
  ASSERT_EQ(all.size(), 3u) << "a Page without its token yields neither account";
  EXPECT_EQ(all[0].account.platform, SocialPlatform::facebook);
  EXPECT_EQ(all[0].account.name, "Sam's Kitchen");
  EXPECT_EQ(all[0].account.avatarURL, "https://scontent.example/p.jpg");
  EXPECT_EQ(all[0].credential.accessToken, "page-token");
  EXPECT_EQ(all[0].credential.extra, (std::map<std::string, std::string>{{"pageID", "PAGE1"}}));
  EXPECT_EQ(all[1].account.platform, SocialPlatform::instagram);
  EXPECT_EQ(all[1].account.handle, "@samskitchen");
  EXPECT_EQ(all[1].account.name, "samskitchen");
  // The Instagram account uses the long-lived user token and keeps the Page's token beside it,
  // while a Page account uses the Page's token.
  EXPECT_EQ(all[1].credential.accessToken, "long-token");
  // 60 days of 86,400 s are 5,184,000 s, counted from the test clock.
  EXPECT_EQ(all[1].credential.expiresAt, now + 5'184'000s) << "60 days without expires_in";
  EXPECT_EQ(all[1].credential.extra.at("pageToken"), "page-token");
  EXPECT_EQ(all[2].account.handle, "Facebook Page") << "a name that is no text";

  const auto dialog = testing::queryOf(dialogs[0].toString(QUrl::FullyEncoded).toStdString());
  EXPECT_EQ(dialogs[0].path(), "/v24.0/dialog/oauth");
  EXPECT_EQ(dialog.at("client_id"), "1234567890");
  EXPECT_EQ(dialog.at("response_type"), "token");
  EXPECT_EQ(dialog.at("redirect_uri"), standIn.address("/connect/login_success.html"));
  EXPECT_EQ(dialog.at("state").size(), 22u);
  EXPECT_EQ(redirects[0], standIn.address("/connect/login_success.html"));
  const auto exchanged = testing::queryOf(requestsTo("/v24.0/oauth/access_token")[0].target);
  EXPECT_EQ(exchanged.at("fb_exchange_token"), "short+token") << "a percent-encoded plus stays a plus";
  EXPECT_EQ(exchanged.at("client_secret"), "app-secret");
  const std::string listing = requestsTo("/v24.0/me/accounts")[0].target;
  EXPECT_TRUE(listing.ends_with("&access_token=long-token")) << "the token comes last: " << listing;
}

// The rows follow the sign-in from the window to the list of Pages. The redirect with an error
// carries no state, yet its own description is shown, with the plus sign as it came.
TEST_F(MetaTest, ASignInThatDoesNotFinishFailsOnceWithItsReason) {
  route([this](const TlsRequest& r) { return graph(r); });
  struct Case {
    std::function<void()> arrange;
    std::string sentence;
  };
  for (
      const auto& c : std::vector<Case>{
          {[this] { closed = true; }, "Facebook sign-in was closed before it finished."},
          {[this] { redirect = "access_token=t&state=other"; }, "Facebook sign-in didn't finish; try again."},
          {[this] { redirect = "error=access_denied&error_description=Permissions+error"; }, "Permissions+error"},
          {[this] { exchange = R"({"error": {"message": "Invalid client_secret"}})"; }, "Invalid client_secret"},
          {[this] { exchange = "{}"; }, "Meta didn't give a long-lived token. Check the app secret."},
          {[this] { pages = R"({"data": []})"; },
           "No Facebook Pages came back. Posting needs a Page you manage (and, for Instagram, a professional account "
           "linked to it); allow them on Meta's sign-in screen."},
          {[this] {
             pages =
                 R"({"error": {"message": "Error validating access token: Session has expired on Thursday", "code": 190}})";
           },
           "Meta signed this account out (Error validating access token: Session has expired on Thursday). Connect it "
           "again in Settings \u203A Accounts."}}) {
    // The fields go back to a sign-in that works before arrange() spoils one of them; otherwise a
    // row would inherit the fault of the row before it.
    closed = false;
    redirect.clear();
    exchange = R"({"access_token": "long-token"})";
    pages = R"({"data": [{"id": "PAGE1", "access_token": "t"}]})";
    c.arrange();
    // Two rows need HTTP 400 from one address. The expected sentence decides which, so a change to
    // that text has to be made here as well.
    if (c.sentence == "Invalid client_secret")
      route([this](const TlsRequest& r) {
        if (r.target.starts_with("/v24.0/oauth/access_token")) return TlsAnswer::json(exchange, 400);
        return graph(r);
      });
    else if (c.sentence.starts_with("Meta signed"))
      route([this](const TlsRequest& r) {
        if (r.target.starts_with("/v24.0/me/accounts")) return TlsAnswer::json(pages, 400);
        return graph(r);
      });
    else
      route([this](const TlsRequest& r) { return graph(r); });
    EXPECT_EQ(std::get<std::string>(testing::runTask(MetaLogin::connect(withWindow()))), c.sentence);
  }
  // The last row left pages with an error in it, yet the sentence is about the setup: a missing
  // secret ends connect() before it gets that far.
  secrets.set(std::nullopt, MetaLogin::kAppSecretKey);
  EXPECT_EQ(std::get<std::string>(testing::runTask(MetaLogin::connect(withWindow()))),
            "Facebook and Instagram need your Meta app's ID and secret (Settings \u203A Accounts). Create an app at "
            "https://developers.facebook.com/apps with Facebook Login for Business.");
}

// The times bracket the scheduling window: 660 s (11 minutes) is too soon, 720 s (12 minutes) and
// 28 days are inside, and 2,505,600 s (29 days) is too far. Outside the window the reel is not
// refused but published at once, and the result has no goesLiveAt.
TEST_F(MetaTest, AFacebookReelIsUploadedFinishedAndScheduledWithinItsWindow) {
  struct Case {
    std::optional<std::chrono::seconds> ahead;
    bool scheduled;
  };
  for (const auto& c : std::vector<Case>{{std::nullopt, false},
                                         {600s, false},
                                         {660s, false},
                                         {720s, true},
                                         {28 * 24h, true},
                                         {2'505'600s, false},
                                         {30 * 24h, false}}) {
    statuses = {"processing", "ready"};
    slept.clear();
    route([this](const TlsRequest& r) { return graph(r); });
    SocialPost p = post(SocialPlatform::facebook);
    // Just the row without a time has a title, so the finish request is seen both with the title
    // item and without it.
    p.title = c.ahead ? "" : "Title";
    p.hashtags = {"cook"};
    if (c.ahead) p.scheduledAt = now + *c.ahead;
    std::vector<double> seen;
    auto got = published(FacebookProvider(context()), p, pageCredential(), &seen);
    ASSERT_TRUE(std::holds_alternative<PublishResult>(got)) << std::get<std::string>(got);
    const auto& result = std::get<PublishResult>(got);
    EXPECT_EQ(result.url, standIn.address("/reel/VID1"));
    EXPECT_EQ(result.goesLiveAt.has_value(), c.scheduled);
    EXPECT_EQ(seen, (std::vector<double>{0.05, 0.7, 0.85, 1.0}));
    const auto finish = testing::formOf(requestsTo("/v24.0/PAGE1/video_reels").back().body);
    EXPECT_EQ(finish.at("video_state"), c.scheduled ? "SCHEDULED" : "PUBLISHED");
    EXPECT_EQ(finish.contains("scheduled_publish_time"), c.scheduled);
    EXPECT_EQ(finish.at("description"), "#cook");
    EXPECT_EQ(finish.contains("title"), !c.ahead);
    // A reel published at once is checked until it is ready, here processing and then ready, with
    // one wait for each check.
    EXPECT_EQ(slept.size(), c.scheduled ? 1u : 2u) << "a scheduled reel gets one status check";
  }
  const auto upload = requestsTo("/video-upload/v24.0/VID1").back();
  EXPECT_EQ(upload.header("authorization"), "OAuth page-token");
  EXPECT_EQ(upload.header("file_size"), "300000");
  EXPECT_TRUE(upload.body == readFile(post(SocialPlatform::facebook).mediaPath));
}

// A reported failure and slow processing end differently: error, upload_failed and expired fail
// the post and appear in its sentence, while a reel still processing after the last check counts
// as published.
TEST_F(MetaTest, AFacebookReelThatFailsProcessingIsNeverLive) {
  for (const std::string failed : {"error", "upload_failed", "expired"}) {
    statuses = {failed};
    route([this](const TlsRequest& r) { return graph(r); });
    EXPECT_EQ(std::get<std::string>(
                  published(FacebookProvider(context()), post(SocialPlatform::facebook), pageCredential(), nullptr)),
              "Facebook reported the video as " + failed + "; check the Page.");
  }
  // A status that never settles ends after 30 checks, and the reel stands.
  slept.clear();
  statuses = {"processing"};
  route([this](const TlsRequest& r) { return graph(r); });
  EXPECT_TRUE(std::holds_alternative<PublishResult>(
      published(FacebookProvider(context()), post(SocialPlatform::facebook), pageCredential(), nullptr)));
  EXPECT_EQ(slept.size(), 30u);
  // An upload address over plain http to another computer is not given the token.
  start = R"({"video_id": "VID1", "upload_url": "http://upload.example.com/VID1"})";
  statuses = {"ready"};
  route([this](const TlsRequest& r) { return graph(r); });
  // Counted just before the call, so that the comparison below sees this one upload.
  const auto before = requestsTo("/video-upload/v24.0/VID1").size();
  EXPECT_TRUE(std::holds_alternative<PublishResult>(
      published(FacebookProvider(context()), post(SocialPlatform::facebook), pageCredential(), nullptr)));
  EXPECT_EQ(requestsTo("/video-upload/v24.0/VID1").size(), before + 1) << "the fixed endpoint instead";
  // The Page's id is part of every address that creates a reel, so a credential without it cannot
  // post.
  auto noPage = pageCredential();
  noPage.extra.clear();
  EXPECT_EQ(
      std::get<std::string>(published(FacebookProvider(context()), post(SocialPlatform::facebook), noPage, nullptr)),
      "Connect this Facebook Page again.");
}

TEST_F(MetaTest, AnInstagramReelWaitsForProcessingThenPublishes) {
  statuses = {R"({"status_code": "IN_PROGRESS"})", R"({"status_code": "FINISHED"})"};
  container = R"({"id": "CONT1"})";
  route([this](const TlsRequest& r) { return graph(r); });
  SocialPost p = post(SocialPlatform::instagram);
  p.text = "Dinner";
  std::vector<double> seen;
  auto got = published(InstagramProvider(context()), p, igCredential(), &seen);
  ASSERT_TRUE(std::holds_alternative<PublishResult>(got)) << std::get<std::string>(got);
  EXPECT_EQ(std::get<PublishResult>(got).url, "https://www.instagram.com/reel/abc/");
  EXPECT_EQ(std::get<PublishResult>(got).remoteID, "MEDIA9");
  // The upload brings 0.6, the unfinished check reports 0.6 again, and 1.0 comes with publishing;
  // the finished check adds no value of its own.
  EXPECT_EQ(seen, (std::vector<double>{0.05, 0.6, 0.6, 1.0}));
  EXPECT_EQ(slept, (std::vector<std::chrono::milliseconds>{10s, 10s}));
  EXPECT_EQ(testing::formOf(requestsTo("/v24.0/IG1/media")[0].body).at("caption"), "Dinner");
  EXPECT_EQ(requestsTo("/ig-api-upload/v24.0/CONT1").size(), 1u) << "no uri: the fixed endpoint";

  // Forty checks that never finish: 0.6 up to 0.9 at most, then the sentence.
  slept.clear();
  seen.clear();
  statuses = {R"({"status_code": "IN_PROGRESS"})"};
  EXPECT_EQ(std::get<std::string>(published(InstagramProvider(context()), p, igCredential(), &seen)),
            "Instagram is still processing the video after about 12 minutes; try again later.");
  EXPECT_EQ(slept.size(), 40u);
  // 740 s over 40 waits is 18.5 s on average, so later waits must be longer than the first two of
  // 10 s. In minutes it is 12 and 20 seconds, the "about 12" of the sentence.
  std::chrono::milliseconds waited{0};
  for (auto s : slept) waited += s;
  EXPECT_EQ(waited, 740s);
  // Index 0 holds 0.05 and index 1 the upload's 0.6, so check 1 is index 2 and check 11 is index
  // 12. Ten checks add 0.1; at that pace check 40 would report 0.99, but the cap holds it at 0.9.
  EXPECT_NEAR(seen[12], 0.7, 1e-9) << "the eleventh check";
  EXPECT_NEAR(seen.back(), 0.9, 1e-9);

  // The sentence uses the answer's status text when there is one, and otherwise the status_code in
  // lower case.
  for (const auto& [answer, sentence] : std::vector<std::pair<std::string, std::string>>{
           {R"({"status_code": "ERROR"})", "error"},
           {R"({"status_code": "EXPIRED", "status": "Expired"})", "Expired"}}) {
    statuses = {answer};
    EXPECT_EQ(std::get<std::string>(published(InstagramProvider(context()), p, igCredential(), nullptr)),
              "Instagram couldn't process the video: " + sentence +
                  ". Reels must be 3 s\u201315 min, MP4/MOV, H.264, up to 1920 wide.");
  }
  // One second past the expiry is enough to refuse. The number of container requests must not
  // grow, which shows the expiry is looked at before the reel is created.
  auto expired = igCredential();
  expired.expiresAt = now - 1s;
  const auto containers = requestsTo("/v24.0/IG1/media").size();
  EXPECT_EQ(std::get<std::string>(published(InstagramProvider(context()), p, expired, nullptr)),
            "Instagram's 60-day sign-in ran out. Connect Facebook and Instagram again in Settings \u203A Accounts.");
  EXPECT_EQ(requestsTo("/v24.0/IG1/media").size(), containers) << "no request once it ran out";
}

}  // namespace
}  // namespace brevanto
