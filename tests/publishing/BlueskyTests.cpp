#include <fstream>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "publishing/bluesky/BlueskyProvider.h"
#include "support/TaskTesting.h"

#include "PublishingStandIn.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using testing::TlsAnswer;
using testing::TlsRequest;

// Tests install xrpc() with route(), alone or behind a handler that overrides some answers. The
// fields after it are read at the time of each request, so they can be changed between runs
// without a new route.
class BlueskyTest : public testing::PublishingTest {
 protected:
  BlueskyProvider provider() { return BlueskyProvider(context()); }
  // The hour left on this session is well past the point where renewal begins, so a publish uses
  // access-1 as it is. Tests of renewal set expiresAt themselves.
  SocialCredential session() {
    SocialCredential c;
    c.accessToken = "access-1";
    c.refreshToken = "refresh-1";
    c.expiresAt = now + 1h;
    c.extra = {{"did", "did:plc:abc"},
               {"pds", standIn.address("/pds")},
               {"identifier", "sam.bsky.social"},
               {"appPassword", "abcd-efgh-ijkl-mnop"},
               {"handle", "sam.bsky.social"}};
    return c;
  }
  // The entry server, a PDS below /pds and the video service, as the AT Protocol's
  // XRPC documentation gives their answers.
  TlsAnswer xrpc(const TlsRequest& r) {
    if (r.target == "/xrpc/com.atproto.server.createSession") return TlsAnswer::json(signIn);
    if (r.target.starts_with("/pds/xrpc/app.bsky.actor.getProfile"))
      return TlsAnswer::json(R"({"did": "did:plc:abc", "handle": "sam.bsky.social", "displayName": "Sam"})");
    if (r.target == "/pds/xrpc/com.atproto.server.refreshSession") return TlsAnswer::json(refresh, refreshStatus);
    if (r.target.starts_with("/pds/xrpc/com.atproto.server.getServiceAuth"))
      return TlsAnswer::json(R"({"token": "service-token"})");
    // Answers 409 on purpose: a video the service already has still comes with a job id, and
    // publishing must go on with that job instead of failing.
    if (r.target.starts_with("/xrpc/app.bsky.video.uploadVideo"))
      return TlsAnswer::json(R"({"error": "already_exists", "message": "Video already processed", "jobId": "job-1"})",
                             409);
    if (r.target.starts_with("/xrpc/app.bsky.video.getJobStatus")) {
      // Answers are used up in turn, but the last one stays and repeats for every later poll. The
      // list must never be empty, as front() needs an element.
      const std::string s = jobs.front();
      if (jobs.size() > 1) jobs.erase(jobs.begin());
      return TlsAnswer::json(s);
    }
    if (r.target == "/pds/xrpc/com.atproto.repo.createRecord")
      return TlsAnswer::json(R"({"uri": "at://did:plc:abc/app.bsky.feed.post/3kxyz", "cid": "bafy"})");
    // A request no branch knows gets an error, so a call to an unexpected path shows up as a
    // failure.
    return TlsAnswer::json(R"({"error": "MethodNotImplemented", "message": "no route"})", 501);
  }
  std::string signIn = R"({"did": "did:plc:abc", "handle": "sam.bsky.social", "accessJwt": "a", "refreshJwt": "r"})";
  std::string refresh = R"({"accessJwt": "access-2", "refreshJwt": "refresh-2"})";
  int refreshStatus = 200;
  std::vector<std::string> jobs{
      R"({"jobStatus": {"jobId": "job-1", "state": "JOB_STATE_RUNNING", "progress": 40}})",
      R"({"jobStatus": {"jobId": "job-1", "state": "JOB_STATE_COMPLETED", "blob": {"$type": "blob", "ref": {"$link": "bafkrei"}, "mimeType": "video/mp4", "size": 1000}}})"};
};

// The entry server takes the sign-in, and its didDoc may name another server for the session.
// Without a usable endpoint there, the entry server itself is kept as the PDS.
TEST_F(BlueskyTest, ConnectSignsInWithTheBareHandleAndChoosesThePds) {
  const std::string pds = standIn.address("/pds");
  struct Case {
    std::string didDoc;  // the sign-in answer's didDoc member, or empty for none
    std::string expectedPds;
  };
  // In the third document the first entry with the PDS id has a number for its endpoint. The later
  // entry with a proper address isn't used in its place; the entry server is expected.
  for (
      const auto& c : std::vector<Case>{
          {R"({"service": [{"id": "#atproto_pds", "type": "AtprotoPersonalDataServer", "serviceEndpoint": ")" + pds +
               R"("}]})",
           pds},
          {"", standIn.address("")},
          {R"({"service": [{"id": "#bsky_fg"}, {"id": "#atproto_pds", "serviceEndpoint": 7}, {"id": "#atproto_pds", "serviceEndpoint": ")" +
               pds + R"("}]})",
           standIn.address("")},
          // A document that would send the session's tokens in the clear.
          {R"({"service": [{"id": "#atproto_pds", "serviceEndpoint": "http://pds.example.com"}]})",
           standIn.address("")}}) {
    signIn = R"({"did": "did:plc:abc", "handle": "sam.bsky.social", "accessJwt": "a", "refreshJwt": "r")" +
             (c.didDoc.empty() ? std::string() : R"(, "didDoc": )" + c.didDoc) + "}";
    // Matches the profile request on either server, since the PDS chosen differs from case to
    // case. The empty display name tests the fallback to the handle.
    route([this](const TlsRequest& r) {
      if (r.target.find("app.bsky.actor.getProfile") != std::string::npos)
        return TlsAnswer::json(R"({"displayName": "", "avatar": "https://cdn.example/a.jpg"})");
      return xrpc(r);
    });
    // The blanks and the leading @ are typed as a user might. The sign-in request and the stored
    // identifier must both have the bare handle, while the account shows it with one @.
    auto got = testing::runTask(provider().connect(" \t@sam.bsky.social ", "abcd-efgh-ijkl-mnop"));
    // The message operand is evaluated only when the assertion fails, so std::get isn't asked for
    // a string while the variant holds a result.
    ASSERT_TRUE(std::holds_alternative<ConnectResult>(got)) << std::get<std::string>(got);
    const auto& [account, credential] = std::get<ConnectResult>(got);
    EXPECT_EQ(credential.extra.at("pds"), c.expectedPds) << c.didDoc;
    EXPECT_EQ(account.handle, "@sam.bsky.social");
    EXPECT_EQ(account.remoteID, "did:plc:abc");
    EXPECT_EQ(credential.extra.at("identifier"), "sam.bsky.social");
    EXPECT_EQ(credential.extra.at("appPassword"), "abcd-efgh-ijkl-mnop");
    EXPECT_EQ(credential.expiresAt, now + 5400s);
    // The request log grows over the loop, so back() picks the sign-in of the current case.
    const Json body = Json::parse(requestsTo("/xrpc/com.atproto.server.createSession").back().body);
    EXPECT_EQ(body, (Json{{"identifier", "sam.bsky.social"}, {"password", "abcd-efgh-ijkl-mnop"}}));
    if (c.expectedPds == pds) {
      EXPECT_EQ(account.name, "sam.bsky.social") << "an empty display name leaves the handle";
      EXPECT_EQ(account.avatarURL, "https://cdn.example/a.jpg");
    }
  }
  // A 2xx sign-in whose body is no JSON object still connects.
  route([](const TlsRequest& r) {
    if (r.target == "/xrpc/com.atproto.server.createSession") return TlsAnswer::json("[1]");
    return TlsAnswer::json("{}", 400);
  });
  // Every other request here gets a 400, so connecting can't depend on the profile either. Missing
  // identity and access token come out as empty strings, but a missing refresh token is absent.
  auto bare = testing::runTask(provider().connect("sam", "pw"));
  ASSERT_TRUE(std::holds_alternative<ConnectResult>(bare)) << std::get<std::string>(bare);
  EXPECT_EQ(std::get<ConnectResult>(bare).account.remoteID, "");
  EXPECT_EQ(std::get<ConnectResult>(bare).credential.accessToken, "");
  EXPECT_FALSE(std::get<ConnectResult>(bare).credential.refreshToken);
}

// The cause is put in brackets inside one fixed sentence. A 401 gains the words "Sign in again", a
// 400 passes on the server's message alone, and a dropped connection brings its own text.
TEST_F(BlueskyTest, ARefusedOrDroppedSignInAsksForTheAppPassword) {
  for (const auto& [answer, inside] : std::vector<std::pair<TlsAnswer, std::string>>{
           {TlsAnswer::json(R"({"error": "AuthenticationRequired", "message": "Invalid identifier or password"})", 401),
            "Sign in again: Invalid identifier or password"},
           {TlsAnswer::json(R"({"error": "AccountTakedown", "message": "Account has been taken down"})", 400),
            "Account has been taken down"},
           {testing::droppedAnswer(),
            "The connection dropped: the server closed the connection. Nothing was posted; it's safe to retry."}}) {
    // The answer is copied into the handler, which stays installed after this loop's list is gone.
    route([a = answer](const TlsRequest&) { return a; });
    EXPECT_EQ(std::get<std::string>(testing::runTask(provider().connect("sam.bsky.social", "wrong"))),
              "Bluesky didn't accept that handle and app password (" + inside +
                  "). Use an app password from Bluesky's Settings \u203A Privacy and security \u203A App passwords.");
  }
}

// Renewal begins when 120 s or less remain: 121 s keeps access-1 and saves nothing, while 120 s
// fetches access-2 and saves once. An unknown expiry counts as due. If the PDS refuses the refresh
// token, the stored app password is used to sign in again; without one, the account has to be
// connected by hand.
TEST_F(BlueskyTest, AFreshSessionRenewsOnThePdsElseSignsInAgain) {
  struct Case {
    // Time until the access token expires; empty for a session with no known expiry.
    std::optional<std::chrono::seconds> left;
    int refreshStatus;
    std::string refreshAnswer;
    bool storedPassword;
    std::string access;                  // the access token then used, or the failure's sentence
    // A renewal answer without a refresh token keeps the old one, since refresh-1 stays. A new
    // sign-in without one leaves none, as the old token was just refused.
    std::optional<std::string> refresh;  // the refresh token kept
    int saves;
  };
  const std::string signedOut = "Bluesky signed this account out. Connect it again in Settings \u203A Accounts.";
  for (const auto& c : std::vector<Case>{
           {121s, 200, "", true, "access-1", "refresh-1", 0},
           {120s, 200, R"({"accessJwt": "access-2", "refreshJwt": "refresh-2"})", true, "access-2", "refresh-2", 1},
           {std::nullopt, 200, R"({"accessJwt": "access-2"})", true, "access-2", "refresh-1", 1},
           // A refused renewal: a new sign-in, whose answer has no refresh token.
           {0s, 400, R"({"error": "ExpiredToken", "message": "Token has expired"})", true, "a", std::nullopt, 1},
           {0s, 400, R"({"error": "ExpiredToken"})", false, signedOut, std::nullopt, 0}}) {
    refreshStatus = c.refreshStatus;
    refresh = c.refreshAnswer;
    // Reset for the second sign-in path. It leaves out refreshJwt so that a stale refresh token
    // carried over would be noticed.
    signIn = R"({"did": "did:plc:abc", "accessJwt": "a"})";
    route([this](const TlsRequest& r) { return xrpc(r); });
    SocialCredential stored = session();
    stored.expiresAt = c.left ? std::optional(now + *c.left) : std::nullopt;
    if (!c.storedPassword) stored.extra.erase("appPassword");
    int saves = 0;
    // Counts the saves and compares the extra values, because a save that lost the app password
    // would take away the fallback for the next refused renewal.
    auto got = testing::runTask(provider().freshSession(stored, [&](SocialCredential saved) -> QCoro::Task<void> {
      ++saves;
      EXPECT_EQ(saved.extra, stored.extra) << "the handle and app password are carried over";
      co_return;
    }));
    EXPECT_EQ(saves, c.saves) << c.refreshAnswer;
    if (std::holds_alternative<std::string>(got)) {
      EXPECT_EQ(std::get<std::string>(got), c.access);
      // A failure has no credential to look at, and std::get below would throw on it.
      continue;
    }
    const auto& fresh = std::get<SocialCredential>(got);
    EXPECT_EQ(fresh.accessToken, c.access);
    EXPECT_EQ(fresh.refreshToken, c.refresh);
    if (c.saves) {
      EXPECT_EQ(fresh.expiresAt, now + 5400s);
    }
  }
  // The renewal is authorised with the refresh token, not with the access token that other calls
  // carry.
  EXPECT_EQ(requestsTo("/pds/xrpc/com.atproto.server.refreshSession").front().header("authorization"),
            "Bearer refresh-1");

  // A renewal while the servers are down or the network drops keeps the account as
  // it is (`rejected`, not a call to connect again).
  for (const auto& [answer, sentence] : std::vector<std::pair<TlsAnswer, std::string>>{
           {TlsAnswer::json(R"({"error": "InternalServerError", "message": "Internal Server Error"})", 503),
            "Internal Server Error"},
           {testing::droppedAnswer(),
            "The connection dropped: the server closed the connection. Nothing was posted; it's safe to retry."}}) {
    route([a = answer](const TlsRequest&) { return a; });
    SocialCredential stored = session();
    // Nothing is left on the session, so a renewal has to be tried.
    stored.expiresAt = now;
    std::optional<PublishError::Kind> kind;
    // The task's outcome holds only the failure's sentence, so this wrapper notes the error's kind
    // and throws it on. Provider and credential are taken by value, since a coroutine copies its
    // parameters into its own frame, while captures would stay in the closure.
    auto got = testing::runTask([](BlueskyProvider p, SocialCredential c,
                                   std::optional<PublishError::Kind>& out) -> QCoro::Task<SocialCredential> {
      try {
        // The co_await has to stand inside the try block; returning the task unawaited would let
        // the error pass by the handler.
        co_return co_await p.freshSession(c, {});
      } catch (const PublishError& e) {
        out = e.kind();
        throw;
      }
    }(provider(), stored, kind));
    EXPECT_EQ(std::get<std::string>(got), sentence);
    EXPECT_EQ(kind, PublishError::Kind::rejected);
  }
}

TEST_F(BlueskyTest, FacetsCountUtf8BytesAndListHashtagsBeforeLinks) {
  struct Case {
    std::string text;
    std::vector<std::tuple<std::string, int, int, std::string>> facets;  // kind, start, end, tag or uri
  };
  for (const auto& c : std::vector<Case>{
           {"#caf\u00e9 time", {{"tag", 0, 6, "caf\u00e9"}}},
           {"\U0001F600 #go", {{"tag", 5, 8, "go"}}},
           {"\U0001F600\U0001F600 #go", {{"tag", 9, 12, "go"}}},
           {"a#b 1#x _#y /#z", {}},
           {"see https://ex.com/a?x=#tag.", {{"tag", 23, 27, "tag"}, {"link", 4, 27, "https://ex.com/a?x=#tag"}}},
           {"ok https://ab. end, (https://x.io/p) https://x",
            {{"link", 3, 13, "https://ab"}, {"link", 21, 35, "https://x.io/p"}}},
           {"https://a.io first #then", {{"tag", 19, 24, "then"}, {"link", 0, 12, "https://a.io"}}},
           {"x=#tag", {{"tag", 2, 6, "tag"}}}}) {
    const Json got = BlueskyProvider::facets(c.text);
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(got.size(), c.facets.size()) << c.text << " " << got.dump();
    for (std::size_t i = 0; i < got.size(); ++i) {
      const auto& [kind, start, end, value] = c.facets[i];
      EXPECT_EQ(got[i]["index"]["byteStart"], start) << c.text;
      EXPECT_EQ(got[i]["index"]["byteEnd"], end) << c.text;
      const Json& feature = got[i]["features"][0];
      if (kind == "tag") {
        EXPECT_EQ(feature["$type"], "app.bsky.richtext.facet#tag");
        EXPECT_EQ(feature["tag"], value);
      } else {
        EXPECT_EQ(feature["$type"], "app.bsky.richtext.facet#link");
        EXPECT_EQ(feature["uri"], value);
      }
    }
  }
}

// Follows one post from file to record. The job answers are the fixture's two: running at 40 per
// cent, then completed with a blob.
TEST_F(BlueskyTest, PublishStreamsTheVideoFollowsTheJobAndWritesThePost) {
  const auto file = video("160x90", 2, 600'000, "clip.mp4");
  route([this](const TlsRequest& r) { return xrpc(r); });
  SocialPost post;
  post.id = "0A1B2C3D-0000-0000-0000-000000000000";
  post.platform = SocialPlatform::bluesky;
  post.mediaPath = file.string();
  post.text = "Out now \U0001F680 https://brevanto.app.";
  post.hashtags = {"launch"};
  std::vector<double> seen;
  auto got = published(provider(), post, session(), &seen);
  ASSERT_TRUE(std::holds_alternative<PublishResult>(got)) << std::get<std::string>(got);
  EXPECT_EQ(std::get<PublishResult>(got).url, standIn.address("/profile/sam.bsky.social/post/3kxyz"));
  EXPECT_EQ(std::get<PublishResult>(got).remoteID, "at://did:plc:abc/app.bsky.feed.post/3kxyz");
  // The running job's 40 per cent shows as 0.66, between 0.5 and the final 1.0, so the bar keeps
  // rising while the service works.
  EXPECT_EQ(seen, (std::vector<double>{0.05, 0.5, 0.66, 1.0}));

  // The service token names the PDS host as its audience and uploadBlob as its method, although
  // the request that carries it goes to the video service. It runs for 1800 s from now.
  const auto auth = testing::queryOf(requestsTo("/pds/xrpc/com.atproto.server.getServiceAuth")[0].target);
  EXPECT_EQ(auth.at("aud"), "did:web:127.0.0.1");
  EXPECT_EQ(auth.at("lxm"), "com.atproto.repo.uploadBlob");
  EXPECT_EQ(auth.at("exp"), std::to_string(1'767'225'600 + 1800));
  const auto upload = requestsTo("/xrpc/app.bsky.video.uploadVideo")[0];
  // The upload name takes only the first eight characters of the post id.
  EXPECT_EQ(testing::queryOf(upload.target).at("name"), "brevanto-0A1B2C3D.mp4");
  EXPECT_EQ(upload.header("authorization"), "Bearer service-token");
  EXPECT_EQ(upload.header("content-type"), "video/mp4");
  // Compared inside EXPECT_TRUE so that a mismatch doesn't print two whole videos.
  EXPECT_TRUE(upload.body == readFile(file)) << "the bytes the service got are the file's";
  // One wait for two polls: the pause comes after an unfinished answer, and the completed one ends
  // the loop at once.
  EXPECT_EQ(slept, (std::vector<std::chrono::milliseconds>{1s}));

  const Json record = Json::parse(requestsTo("/pds/xrpc/com.atproto.repo.createRecord")[0].body);
  EXPECT_EQ(record["repo"], "did:plc:abc");
  // Hashtags are joined on after a blank line, and facets are computed on this final text. "Out
  // now " is 8 bytes, the rocket 4 and a space 1, so the link runs from 13 to 33; the full stop
  // and two line breaks put the tag at 36.
  EXPECT_EQ(record["record"]["text"], "Out now \U0001F680 https://brevanto.app.\n\n#launch");
  EXPECT_EQ(record["record"]["createdAt"], "2026-01-01T00:00:00Z");
  EXPECT_EQ(record["record"]["embed"]["video"]["ref"]["$link"], "bafkrei");
  EXPECT_EQ(record["record"]["embed"]["aspectRatio"], (Json{{"width", 160}, {"height", 90}}));
  EXPECT_EQ(record["record"]["langs"], Json::array({"en"}));
  const Json& facets = record["record"]["facets"];
  ASSERT_EQ(facets.size(), 2u);
  EXPECT_EQ(facets[0]["features"][0]["tag"], "launch");
  EXPECT_EQ(facets[0]["index"]["byteStart"], 36);
  EXPECT_EQ(facets[1]["features"][0]["uri"], "https://brevanto.app");
  EXPECT_EQ(facets[1]["index"]["byteStart"], 13);
  EXPECT_EQ(facets[1]["index"]["byteEnd"], 33);
}

// Each case breaks one step and leaves the others to xrpc(). Only an error from createRecord warns
// that the post may exist, because the record is what makes the post; the same 503 during the
// upload gives the bare error.
TEST_F(BlueskyTest, PublishFailuresSayWhatHappened) {
  SocialPost post;
  post.id = "0A1B2C3D";
  post.platform = SocialPlatform::bluesky;
  post.mediaPath = video("160x90", 1, 100'000, "short.mp4").string();
  struct Case {
    std::string name;
    // Returns nothing for requests the case leaves alone, which then go on to xrpc().
    std::function<std::optional<TlsAnswer>(const TlsRequest&)> answer;
    std::string sentence;
  };
  for (const auto& c :
       std::vector<Case>{{"no service token",
                          [](const TlsRequest& r) -> std::optional<TlsAnswer> {
                            if (r.target.find("getServiceAuth") != std::string::npos) return TlsAnswer::json("{}");
                            return std::nullopt;
                          },
                          "Bluesky didn't allow the video upload."},
                         {"no job",
                          [](const TlsRequest& r) -> std::optional<TlsAnswer> {
                            if (r.target.find("uploadVideo") != std::string::npos) return TlsAnswer::json("{}");
                            return std::nullopt;
                          },
                          "Bluesky's video service didn't start processing the video."},
                         {"failed job",
                          [](const TlsRequest& r) -> std::optional<TlsAnswer> {
                            if (r.target.find("getJobStatus") != std::string::npos)
                              return TlsAnswer::json(R"({"jobStatus": {"state": "JOB_STATE_FAILED"}})");
                            return std::nullopt;
                          },
                          "Bluesky couldn't process the video: unknown reason."},
                         {"record 503",
                          [](const TlsRequest& r) -> std::optional<TlsAnswer> {
                            if (r.target.find("createRecord") != std::string::npos)
                              return TlsAnswer::json(R"({"error": "InternalServerError"})", 503);
                            return std::nullopt;
                          },
                          "InternalServerError. It may have posted; check the account before retrying."},
                         {"upload 503",
                          [](const TlsRequest& r) -> std::optional<TlsAnswer> {
                            if (r.target.find("uploadVideo") != std::string::npos)
                              return TlsAnswer::json(R"({"error": "InternalServerError"})", 503);
                            return std::nullopt;
                          },
                          "InternalServerError"},
                         {"no uri",
                          [](const TlsRequest& r) -> std::optional<TlsAnswer> {
                            if (r.target.find("createRecord") != std::string::npos) return TlsAnswer::json("{}");
                            return std::nullopt;
                          },
                          "Bluesky didn't confirm the post. Check the account."}}) {
    route([this, answer = c.answer](const TlsRequest& r) {
      if (auto a = answer(r)) return *a;
      return xrpc(r);
    });
    // This answer has no state at all, yet it counts as finished: the blob is what polling waits
    // for.
    jobs = {R"({"jobStatus": {"blob": {"ref": {"$link": "b"}}}})"};
    EXPECT_EQ(std::get<std::string>(published(provider(), post, session(), nullptr)), c.sentence) << c.name;
  }

  // Processing that never ends: 180 polls, 10 waits of 1 s then 2 s ones.
  slept.clear();
  // The reverse of the answer above: completed but without a blob, so polling goes on to its
  // limit. The waits add up to 10 times 1 s and 170 times 2 s, 350 s in all.
  jobs = {R"({"jobStatus": {"state": "JOB_STATE_COMPLETED"}})"};
  route([this](const TlsRequest& r) { return xrpc(r); });
  // The cases above have already polled, so only the difference belongs to this run.
  const auto before = requestsTo("/xrpc/app.bsky.video.getJobStatus").size();
  EXPECT_EQ(std::get<std::string>(published(provider(), post, session(), nullptr)),
            "Bluesky took too long to process the video. Nothing was posted; try again.");
  EXPECT_EQ(requestsTo("/xrpc/app.bsky.video.getJobStatus").size() - before, 180u);
  ASSERT_EQ(slept.size(), 180u);
  // Index 9 is the tenth wait, the last short one; index 10 is the first of 2 s.
  EXPECT_EQ(slept[9], 1s);
  EXPECT_EQ(slept[10], 2s);

  auto credential = session();
  // Without the DID there is no repository to write the post to, so the account must be connected
  // again.
  credential.extra.erase("did");
  EXPECT_EQ(std::get<std::string>(published(provider(), post, credential, nullptr)),
            "This Bluesky account needs connecting again.");
  // Opening and closing the stream leaves a file of zero bytes, which exists but has nothing to
  // upload.
  std::ofstream(scratch / "empty.mp4").close();
  post.mediaPath = (scratch / "empty.mp4").string();
  EXPECT_EQ(std::get<std::string>(published(provider(), post, session(), nullptr)), kEmptyVideoSentence);
}

TEST_F(BlueskyTest, AVideoLongerThanThreeMinutesIsRefusedWithItsWholeSeconds) {
  route([this](const TlsRequest& r) { return xrpc(r); });
  SocialPost post;
  post.id = "0A1B2C3D";
  post.platform = SocialPlatform::bluesky;
  // 180.4 s is over the limit of 180 although the sentence shows 180, so the check must use the
  // exact length and not the whole seconds it reports.
  post.mediaPath = video("32x32", 180.4, 200'000, "long.mp4").string();
  EXPECT_EQ(std::get<std::string>(published(provider(), post, session(), nullptr)),
            "Bluesky videos can be 3 minutes at most; this one is 180 s.");
  // The length is checked before the first request of the publishing chain, so a refused video
  // costs no token and no upload.
  EXPECT_TRUE(requestsTo("/pds/xrpc/com.atproto.server.getServiceAuth").empty());
}

}  // namespace
}  // namespace brevanto
