// The Cloudflare client and the relay's deployment against a scripted stand-in of
// Cloudflare's API on 127.0.0.1: the answer envelope, the retry table (pauses
// counted, not waited), and what a deployment sends.
#include <gtest/gtest.h>

#include <QSettings>
#include <QTcpServer>
#include <QTimer>
#include <QUuid>

#include "RelayTesting.h"
#include "assistant/server/CloudflareClient.h"
#include "assistant/server/RelayDeployer.h"
#include "config/SecretStore.h"
#include "foundation/Json.h"
#include "support/ScratchTest.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using testing::ensureOffscreenApplication;
using testing::FakeAccount;
using testing::FakeHTTP;
using testing::FakeReply;
using testing::run;
using testing::ScratchTest;

// Gives each test its own local server, one transport and a list of the pauses asked for. Clients
// share the transport, so a test can ask it afterwards how the last body was sent.
class CloudflareTest : public ::testing::Test {
 protected:
  void SetUp() override { ensureOffscreenApplication(); }

  CloudflareAPIClient client(CloudflareRetryPolicy policy = {}) {
    CloudflareAPIClient c(transport, policy, api.url("/client/v4"));
    // Notes the pause in seconds and returns at once, so retry tests take no real time. It ignores
    // the stop token; a test about stopping must put in a sleep that obeys it. The lambda holds
    // the fixture pointer, so a client must not outlive its test.
    c.sleep = [this](std::chrono::nanoseconds pause, std::stop_token) -> QCoro::Task<void> {
      pauses.push_back(std::chrono::duration<double>(pause).count());
      co_return;
    };
    return c;
  }
  // Fills in the path alone; callers set the method, body or stop token on the returned call when
  // they need something else.
  static CloudflareAPIClient::Call get(std::string path) {
    CloudflareAPIClient::Call c;
    c.path = std::move(path);
    return c;
  }

  FakeHTTP api;
  std::shared_ptr<NetworkCloudflareTransport> transport = std::make_shared<NetworkCloudflareTransport>();
  std::vector<double> pauses;
};

TEST_F(CloudflareTest, DecodesTheEnvelopeIntoItsResultOrOneError) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::optional<Json> result;
    std::string error;  // empty: no error
  };
  // An answer ends as a value, as nothing, or as an error. The error code appears only if the body
  // gave one, and the HTTP status is left out only when a successful status came with an
  // unreadable body. A "success" of the wrong type discards the whole envelope, so its message "x"
  // is not used. A missing "success" is accepted with a 201.
  const std::vector<Case> cases = {
      {"empty 200", 200, "", std::nullopt, ""},
      {"html 200", 200, "<html>hi</html>", std::nullopt,
       "Cloudflare: unexpected response \u2014 could not decode response"},
      {"success false", 200, R"({"success":false,"errors":[{"code":10007,"message":"not found"}]})", std::nullopt,
       "Cloudflare: not found (code 10007) [HTTP 200]"},
      {"404 not json", 404, "nope", std::nullopt, "Cloudflare: request failed [HTTP 404]"},
      {"no result", 200, R"({"success":true})", std::nullopt, ""},
      {"result", 200, R"({"success":true,"result":{"id":"a"}})", Json{{"id", "a"}}, ""},
      {"success missing", 201, R"({"result":[1]})", Json{1}, ""},
      {"error without message", 400, R"({"errors":[{"code":7}]})", std::nullopt,
       "Cloudflare: request failed (code 7) [HTTP 400]"},
      {"wrong type counts as no envelope", 500, R"({"success":"yes","errors":[{"message":"x"}]})", std::nullopt,
       "Cloudflare: request failed [HTTP 500]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // decode() either returns or throws. If a case that should fail returns, the next line
      // catches it; if a good case throws, the comparison of the message with an empty string
      // does.
      EXPECT_EQ(CloudflareAPIClient::decode(QByteArray::fromStdString(c.body), c.status), c.result);
      EXPECT_EQ(c.error, "");
    } catch (const CloudflareAPIError& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
}

TEST_F(CloudflareTest, SendsTheTokenPathQueryAndSortedCompactJson) {
  api.answer = [](const FakeHTTP::Seen&) { return testing::success(Json{{"ok", 1}}); };
  auto call = get("/accounts/abc/r2/buckets");
  call.method = "POST";
  call.query = {{"force", "true"}};
  // The keys are given out of order so that the sorted body checked below proves something.
  // Setting json is also enough to get the JSON content type.
  call.json = Json{{"name", "b/x"}, {"a", 1}};
  call.headers = {{"X-Extra", "1"}};
  const auto out = run(client().call(call, "tok"));
  ASSERT_FALSE(out.error) << out.what();
  EXPECT_EQ(*out.value, (Json{{"ok", 1}}));
  ASSERT_EQ(api.seen.size(), 1u);
  const auto& r = api.seen[0].request;
  EXPECT_EQ(r.method, "POST");
  // The target joins the base path of the client, the path of the call and the query.
  EXPECT_EQ(api.seen[0].target, "/client/v4/accounts/abc/r2/buckets?force=true");
  EXPECT_EQ(r.header("authorization"), "Bearer tok");
  EXPECT_EQ(r.header("content-type"), "application/json");
  EXPECT_EQ(r.header("x-extra"), "1");
  EXPECT_EQ(r.body, R"({"a":1,"name":"b/x"})");
}

TEST_F(CloudflareTest, RetriesFollowTheTable) {
  struct Case {
    const char* name;
    CloudflareRetryPolicy policy;
    std::vector<FakeReply> replies;  // the last one repeats
    std::size_t tries;
    std::vector<double> pauses;
    std::string error;
  };
  const FakeReply ok = testing::success();
  const FakeReply unavailable = testing::cloudflareError(503, 1, "busy");
  const auto limited = [](std::string after) { return FakeReply{429, "", {{"Retry-After", std::move(after)}}}; };
  // The policy holds the number of tries and the first pause in seconds, which doubles: 1, 2, 4,
  // 8. Retry-After can lengthen a pause up to 60 but not shorten it, so on the third try 9
  // replaces 4, while 0.5 leaves the 1 as it was. With a first pause of 0 the sleep is not called,
  // so three tries record no pauses.
  const std::vector<Case> cases = {
      {"503 every time", {5, 1.0}, {unavailable}, 5, {1, 2, 4, 8}, "Cloudflare: busy (code 1) [HTTP 503]"},
      {"Retry-After 120 is capped at 60", {5, 1.0}, {limited("120"), ok}, 2, {60}, ""},
      {"Retry-After 0.5 keeps the 1 s pause", {5, 1.0}, {limited("0.5"), ok}, 2, {1}, ""},
      {"Retry-After as a date is ignored", {5, 1.0}, {limited("Wed, 21 Oct 2026 07:28:00 GMT"), ok}, 2, {1}, ""},
      {"a 9 s Retry-After on the third try", {5, 1.0}, {unavailable, unavailable, limited("9"), ok}, 4, {1, 2, 9}, ""},
      {"no base delay: at once, Retry-After ignored", {3, 0.0}, {limited("30"), limited("30"), ok}, 3, {}, ""},
      {"one attempt: no retry", {1, 1.0}, {unavailable}, 1, {}, "Cloudflare: busy (code 1) [HTTP 503]"},
      {"400 is not retried",
       {5, 1.0},
       {testing::cloudflareError(400, 9, "bad")},
       1,
       {},
       "Cloudflare: bad (code 9) [HTTP 400]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The server and the pause list live as long as the fixture, so both are emptied before each
    // case to keep its counts separate.
    api.seen.clear();
    pauses.clear();
    // The current request is already in the list when this runs, so the first one reads index 0.
    // Past the end, std::min holds the index at the last reply: with one reply, the fifth request
    // still gets index 0.
    api.answer = [&](const FakeHTTP::Seen&) { return c.replies[std::min(api.seen.size(), c.replies.size()) - 1]; };
    const auto out = run(client(c.policy).call(get("/accounts"), "t"));
    EXPECT_EQ(api.seen.size(), c.tries);
    EXPECT_EQ(pauses, c.pauses);
    EXPECT_EQ(out.what(), c.error);
  }
}

TEST_F(CloudflareTest, NetworkFailuresAreRetriedOnlyWhenTheyMayPass) {
  quint16 closedPort = 0;
  {
    // Port 0 lets the system choose a free port. The probe closes at the end of the block, so
    // nothing listens there and connections are refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    closedPort = probe.serverPort();
  }
  CloudflareAPIClient refused(transport, {5, 1.0},
                              QUrl(QStringLiteral("http://127.0.0.1:%1/client/v4").arg(closedPort)));
  // This client has its own base address and isn't made by client(), so it needs the recording
  // sleep again; otherwise the test would really wait.
  refused.sleep = [this](std::chrono::nanoseconds pause, std::stop_token) -> QCoro::Task<void> {
    pauses.push_back(std::chrono::duration<double>(pause).count());
    co_return;
  };
  const auto out = run(refused.call(get("/accounts"), "t"));
  // A refused connection may pass, so it uses up all five tries with the same doubling as a 503.
  EXPECT_EQ(pauses, (std::vector<double>{1, 2, 4, 8}));
  EXPECT_EQ(out.what(), "Cloudflare couldn't be reached.");
}

TEST_F(CloudflareTest, AnAnswerPastItsCapIsNotRead) {
  // A readable envelope, padded past what an answer of the API may hold.
  api.answer = [](const FakeHTTP::Seen&) {
    // Status 200 and a true "success" would decode as a result, so only the size can cause the
    // error.
    return FakeReply{200, Json{{"success", true}, {"result", {{"pad", std::string(9'000'000, 'x')}}}}.dump()};
  };
  const auto out = run(client().call(get("/accounts"), "t"));
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.what(), "Cloudflare: unexpected response \u2014 the answer was too large");
}

TEST_F(CloudflareTest, BodiesOverOneMillionBytesAreStreamed) {
  api.answer = [](const FakeHTTP::Seen&) { return testing::success(); };
  // Exactly one million bytes are still sent in one piece; one byte more switches to streaming.
  // Either way the server must receive the full length.
  for (const std::size_t size : {std::size_t{1'000'000}, std::size_t{1'000'001}}) {
    SCOPED_TRACE(size);
    auto call = get("/x");
    call.method = "PUT";
    call.body = QByteArray(static_cast<qsizetype>(size), 'a');
    call.contentType = "application/octet-stream";
    ASSERT_FALSE(run(client().call(call, "t")).error);
    EXPECT_EQ(transport->lastStreamed(), size > 1'000'000);
    EXPECT_EQ(api.seen.back().request.body.size(), size);
  }
}

class SavedCredentialTest : public ScratchTest {};

TEST_F(SavedCredentialTest, IsTrimmedAndNeedsBothParts) {
  // The secret store is handed this object, so it is declared first and destroyed last.
  auto settings = std::make_unique<Settings>(
      std::make_unique<QSettings>(QString::fromStdString((dir / "s.conf").string()), QSettings::IniFormat));
  SecretStore secrets{std::make_unique<MemorySecretBackend>(), *settings};
  secrets.set(" tok \n", secret_keys::cloudflareApiToken);
  // A token without an account id gives no credential at all, not a half-filled one. Once both are
  // stored, the spaces, tabs and line ends around them are gone.
  EXPECT_EQ(CloudflareCredential::saved(secrets), std::nullopt);
  secrets.set("\tacc\n", secret_keys::cloudflareApiTokenAccountId);
  EXPECT_EQ(CloudflareCredential::saved(secrets), (CloudflareCredential{"acc", "tok"}));
}

// ---- deployment ------------------------------------------------------------------------

class DeployTest : public CloudflareTest {
 protected:
  void SetUp() override {
    CloudflareTest::SetUp();
    // Every request goes to the scripted account, whose state lasts through the test. Set its
    // fields before deploying to choose what already exists.
    api.answer = [this](const FakeHTTP::Seen& seen) { return account.answer(seen); };
  }
  RelayDeployer deployer() {
    RelayDeployer d(CloudflareCredential{"acc", "tok"}, client());
    // A one-line script in place of the bundled one, so the upload can be compared byte for byte.
    d.workerSource = [] { return std::optional<std::string>("export default {};\n"); };
    // Records the subdomain that was settled on, then points the health check at the same local
    // server, where the scripted account answers it.
    d.workerAddress = [this](const std::string& subdomain) {
      addresses.push_back(subdomain);
      return api.url("/");
    };
    // Counts the pauses between health checks without waiting for them.
    d.healthPause = [this](std::chrono::nanoseconds, std::stop_token) -> QCoro::Task<void> {
      ++healthPauses;
      co_return;
    };
    return d;
  }
  // Returns the first match, or null if there is none. The pointer leads into the list of seen
  // requests, so it must not be used after that list is cleared or another request arrives.
  const FakeHTTP::Seen* find(std::string_view method, std::string_view suffix) const {
    for (const auto& s : api.seen)
      if (s.request.method == method && s.request.path.ends_with(suffix)) return &s;
    return nullptr;
  }
  // The metadata of the script upload, checked to be the body's first part.
  std::string uploadedMetadata() const {
    const auto* upload = find("PUT", "/workers/scripts/brevanto-relay");
    if (!upload) return {};
    const std::string type = upload->request.header("content-type").value_or("");
    const std::string prefix = "multipart/form-data; boundary=";
    EXPECT_TRUE(type.starts_with(prefix + "brevanto-"));
    // The boundary is "brevanto-" followed by a UUID. The prefix is 9 characters long, so
    // substr(9) is the UUID alone.
    const std::string b = type.substr(prefix.size());
    // Parsing the UUID and printing it again in capitals must give the same text, which rules out
    // lower case, braces and anything malformed.
    EXPECT_TRUE(QUuid::fromString(QString::fromStdString(b.substr(9))).toString(QUuid::WithoutBraces).toUpper() ==
                QString::fromStdString(b.substr(9)));
    const std::string& body = upload->request.body;
    const std::string head =
        "--" + b + "\r\nContent-Disposition: form-data; name=\"metadata\"\r\nContent-Type: application/json\r\n\r\n";
    // The script is the second and last part. Its own line end comes before the CRLF that opens
    // the closing boundary.
    const std::string tail =
        "\r\n--" + b +
        "\r\nContent-Disposition: form-data; name=\"relay-worker.js\"; filename=\"relay-worker.js\"\r\n"
        "Content-Type: application/javascript+module\r\n\r\nexport default {};\n\r\n--" +
        b + "--\r\n";
    EXPECT_TRUE(body.starts_with(head));
    EXPECT_TRUE(body.ends_with(tail));
    // A failed EXPECT doesn't stop the function, and the sizes are unsigned, so a short body would
    // make the subtraction below wrap round.
    if (body.size() < head.size() + tail.size()) return {};
    return body.substr(head.size(), body.size() - head.size() - tail.size());
  }

  FakeAccount account;
  std::vector<std::string> addresses;
  int healthPauses = 0;
};

TEST_F(DeployTest, FirstDeploymentSendsTheExactMetadataAndRegistersASubdomain) {
  std::vector<std::string> steps;
  const auto out = run(deployer().deploy("k3y", "Zoë Smith-Jones", [&](const std::string& s) { steps.push_back(s); }));
  ASSERT_FALSE(out.error) << out.what();
  EXPECT_EQ(out.value->relayKey, "k3y");
  EXPECT_TRUE(out.value->hasMedia);
  // The ë is dropped, not turned into an e, and the space becomes a hyphen.
  EXPECT_EQ(addresses, std::vector<std::string>{"zo-smith-jones"});
  // The account has no script yet, so the metadata carries the migration that creates the Relay
  // class. The comparison is on the exact text, so key order and spacing count as well.
  EXPECT_EQ(uploadedMetadata(),
            R"({"bindings":[{"class_name":"Relay","name":"RELAY","type":"durable_object_namespace"},)"
            R"({"name":"RELAY_KEY","text":"k3y","type":"secret_text"},)"
            R"({"bucket_name":"brevanto-media","name":"MEDIA","type":"r2_bucket"}],)"
            R"("compatibility_date":"2026-10-20","main_module":"relay-worker.js",)"
            R"("migrations":{"new_sqlite_classes":["Relay"],"new_tag":"v1"}})");
  const auto* enable = find("POST", "/workers/scripts/brevanto-relay/subdomain");
  ASSERT_TRUE(enable);
  EXPECT_EQ(enable->request.body, R"({"enabled":true,"previews_enabled":false})");
  EXPECT_EQ(enable->request.header("cloudflare-workers-script-api-date"), "2025-08-01");
  EXPECT_EQ(find("POST", "/r2/buckets")->request.body, R"({"name":"brevanto-media"})");
  // The callback must hear of each step once and in this order.
  EXPECT_EQ(steps,
            (std::vector<std::string>{"Uploading the relay\u2026", "Making a media bucket\u2026",
                                      "Turning on its web address\u2026", "Waiting for it to come online\u2026"}));
}

TEST_F(DeployTest, RedeploymentSendsNoMigrationAndAnAccountWithoutR2TwoBindings) {
  // An existing script means no migration, an account without R2 loses the MEDIA binding but still
  // deploys, and the subdomain already there is used, so none is registered.
  account.scriptExists = true;
  account.hasR2 = false;
  account.subdomain = "ana";
  const auto out = run(deployer().deploy("k", "Ana", [](const std::string&) {}));
  ASSERT_FALSE(out.error) << out.what();
  EXPECT_FALSE(out.value->hasMedia);
  EXPECT_EQ(uploadedMetadata(),
            R"({"bindings":[{"class_name":"Relay","name":"RELAY","type":"durable_object_namespace"},)"
            R"({"name":"RELAY_KEY","text":"k","type":"secret_text"}],)"
            R"("compatibility_date":"2026-10-20","main_module":"relay-worker.js"})");
  EXPECT_EQ(find("PUT", "/workers/subdomain"), nullptr);

  // A bucket that exists already counts as media.
  api.seen.clear();
  account.hasR2 = true;
  account.bucketExists = true;
  EXPECT_TRUE(run(deployer().deploy("k", "Ana", [](const std::string&) {})).value->hasMedia);
}

TEST_F(DeployTest, TakenSubdomainsGiveTheNextCandidates) {
  account.taken = {"ana"};
  RelayDeployer d = deployer();
  // The second candidate is taken too, whatever its suffix: only the third is free.
  int tries = 0;
  // The && chain reaches ++tries only for subdomain registrations, so other requests don't count.
  // The first two registrations get 409, and the third goes on to the scripted account.
  api.answer = [&](const FakeHTTP::Seen& seen) {
    if (seen.request.method == "PUT" && seen.request.path.ends_with("/workers/subdomain") && ++tries < 3)
      return testing::cloudflareError(409, 10031, "taken");
    return account.answer(seen);
  };
  const auto out = run(d.deploy("k", "  --Ana--  ", [](const std::string&) {}));
  ASSERT_FALSE(out.error) << out.what();
  std::vector<std::string> candidates;
  for (const auto& s : api.seen)
    if (s.request.method == "PUT" && s.request.path.ends_with("/workers/subdomain"))
      candidates.push_back(Json::parse(s.request.body)["subdomain"]);
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_EQ(candidates[0], "ana");
  // After the plain name come names with a random-looking ending: "ana-" and four more characters,
  // 8 in all.
  for (const auto& c : {candidates[1], candidates[2]}) {
    EXPECT_EQ(c.size(), 8u);
    EXPECT_TRUE(c.starts_with("ana-"));
  }
  EXPECT_EQ(addresses, std::vector<std::string>{candidates[2]});

  // All three taken.
  tries = -10;
  api.seen.clear();
  // The earlier deployment left a subdomain on the account, and with one in place no registration
  // would be tried. Starting the counter at -10 refuses the next 12 registrations, more than the
  // three candidates need.
  account.subdomain.reset();
  EXPECT_EQ(run(deployer().deploy("k", "Ana", [](const std::string&) {})).what(),
            RelayDeployError(RelayDeployError::Kind::subdomainUnavailable).what());
}

TEST_F(DeployTest, AnOtherSubdomainFailureEndsTheDeployment) {
  // The lookup itself fails with an error that doesn't mean "no subdomain yet". Its message is
  // passed on unchanged, and no registration is sent.
  account.subdomainLookupCode = 10000;
  const auto out = run(deployer().deploy("k", "Ana", [](const std::string&) {}));
  EXPECT_EQ(out.what(), "Cloudflare: odd (code 10000) [HTTP 400]");
  EXPECT_EQ(find("PUT", "/workers/subdomain"), nullptr);
}

TEST_F(DeployTest, OnlyA200OnHealthEndsTheWait) {
  account.subdomain = "ana";
  // 204 is a success status too, but the wait accepts 200 alone. The pause count equals
  // kHealthTries, which shows that the whole allowance was used before giving up.
  account.healthStatus = 204;
  const auto out = run(deployer().deploy("k", "Ana", [](const std::string&) {}));
  EXPECT_EQ(out.what(), "The relay is deployed but isn't answering yet. Try again in a minute.");
  EXPECT_EQ(healthPauses, RelayDeployer::kHealthTries);
}

TEST_F(DeployTest, RemovalLookupAndKeys) {
  account.scriptExists = true;
  // The first removal succeeds and the account forgets the script, so the second one meets a 404,
  // which is reported and not taken as done.
  ASSERT_FALSE(run(deployer().remove()).error);
  EXPECT_EQ(api.seen.back().target, "/client/v4/accounts/acc/workers/scripts/brevanto-relay?force=true");
  EXPECT_EQ(run(deployer().remove()).what(), "Cloudflare: no such script (code 10007) [HTTP 404]");

  EXPECT_EQ(run(RelayDeployer::accountID("tok", client())).value, "acc");
  // A successful answer with an empty list means that the token reaches no account, which has an
  // error of its own.
  api.answer = [](const FakeHTTP::Seen&) { return testing::success(Json::array()); };
  EXPECT_EQ(run(RelayDeployer::accountID("tok", client())).what(),
            RelayDeployError(RelayDeployError::Kind::noAccount).what());

  EXPECT_EQ(RelayDeployer::randomKey(0), "");
  const std::string key = RelayDeployer::randomKey(40);
  EXPECT_EQ(key.size(), 40u);
  // Finding no character outside the alphabet means that all 40 come from it. Two keys in a row
  // must also differ.
  EXPECT_EQ(key.find_first_not_of(RelayDeployer::kKeyAlphabet), std::string::npos);
  EXPECT_NE(key, RelayDeployer::randomKey(40));

  EXPECT_EQ(RelayDeployer::slug("Zoë Smith-Jones"), "zo-smith-jones");
  EXPECT_EQ(RelayDeployer::slug("  --Ana--  "), "ana");
  // With no usable character left there is no slug at all, rather than an empty one. Long names
  // are cut to 50 characters.
  EXPECT_EQ(RelayDeployer::slug("!?."), std::nullopt);
  EXPECT_EQ(RelayDeployer::slug(std::string(60, 'a'))->size(), 50u);
}

// An API that takes requests in and never answers: each long step ends soon after
// its caller stops it, with the request aborted.
TEST_F(DeployTest, StoppingEndsEveryLongStepAtOnce) {
  // Each step is a coroutine lambda that takes the stop token. Its captures live in the lambda and
  // not in the coroutine, so the vector of cases has to stay alive until the step has finished.
  struct Case {
    const char* name;
    std::function<QCoro::Task<void>(std::stop_token)> step;
  };
  const auto unavailable = [](const FakeHTTP::Seen&) { return FakeReply{503, "{}"}; };
  const std::vector<Case> cases = {
      {"a call the API never answers",
       [this](std::stop_token stop) -> QCoro::Task<void> {
         api.silent = true;
         auto c = get("/accounts");
         c.stop = stop;
         // A local of the coroutine, so the client lives for as long as the call is awaited.
         CloudflareAPIClient silent = client();
         co_await silent.call(std::move(c), "t");
       }},
      {"the pause before a retry",
       [this, unavailable](std::stop_token stop) -> QCoro::Task<void> {
         api.answer = unavailable;
         auto c = get("/accounts");
         c.stop = stop;
         // The first pause would be an hour, so the step can end in time only if the stop token
         // interrupts it.
         CloudflareAPIClient waiting = client({5, 3600.0});
         // Replaces the recording sleep, which returns at once and would leave no pause to
         // interrupt.
         waiting.sleep = pauseOrStop;
         co_await waiting.call(std::move(c), "t");
       }},
      {"a health check never answered",
       [this](std::stop_token stop) -> QCoro::Task<void> {
         api.silent = true;
         RelayDeployer d = deployer();
         co_await d.waitUntilServing(api.url("/"), stop);
       }},
      {"the pause between health checks",
       [this, unavailable](std::stop_token stop) -> QCoro::Task<void> {
         api.answer = unavailable;
         RelayDeployer d = deployer();
         // As with the retry pause, the counting version from deployer() would not wait, so there
         // would be nothing to stop.
         d.healthPause = pauseOrStop;
         co_await d.waitUntilServing(api.url("/"), stop);
       }},
      {"a deployment whose upload is never answered",
       [this](std::stop_token stop) -> QCoro::Task<void> {
         api.answer = [this](const FakeHTTP::Seen& seen) {
           // Requests before the upload are answered as usual; from the first PUT on, the server
           // goes quiet and the deployment hangs there.
           if (seen.request.method == "PUT") api.silent = true;
           return account.answer(seen);
         };
         RelayDeployer d = deployer();
         co_await d.deploy(
             "k", "Ana", [](const std::string&) {}, stop);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Earlier cases leave the server silent, so each one starts by switching answers back on.
    api.silent = false;
    api.seen.clear();
    std::stop_source source;
    // The timer fires while run() is driving the step, 300 ms in, when a request or a pause is
    // under way. It holds the stop source by reference, which is fine because the source outlives
    // the run.
    QTimer::singleShot(300, [&source] { source.request_stop(); });
    const auto out = run(c.step(source.get_token()), 10000);
    EXPECT_EQ(out.what(), "Stopped before it finished.");
    // At least one request must have arrived, which shows that the step was stopped midway and not
    // before it began.
    EXPECT_FALSE(api.seen.empty());
  }
  // A token stopped before the call sends nothing.
  std::stop_source stopped;
  stopped.request_stop();
  api.seen.clear();
  auto call = get("/accounts");
  call.stop = stopped.get_token();
  EXPECT_EQ(run(client().call(call, "t")).what(), "Stopped before it finished.");
  EXPECT_TRUE(api.seen.empty());
}

TEST(RelayWorkerSource, IsBundled) {
  const auto source = RelayDeployer::bundledWorkerSource();
  ASSERT_TRUE(source);
  // The upload metadata names Relay as the class behind the binding, so the bundled script has to
  // export a class with exactly that name.
  EXPECT_NE(source->find("export class Relay"), std::string::npos);
}

}  // namespace
}  // namespace brevanto
