/*
 * Runs DecisionClient against a scripted service and checks both ends: the requests the service
 * recorded and the answers or failure the caller got. A test scripts the service, points a client
 * at its address, runs the ask to its end with runTask and then reads the recorded requests. Where
 * a failure is expected, failureOf turns the exception into text, and an empty request list shows
 * that the check came before sending. Decoding, payload, settings and retry-wait checks call their
 * code directly.
 */
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include <QNetworkProxy>

#include "assistant/decisions/DecisionClient.h"
#include "assistant/decisions/DecisionTesting.h"
#include "support/FakeDecisionService.h"

namespace brevanto {
namespace {

using testing::DecisionSettings;
using testing::FakeDecisionService;
using testing::runTask;

using Questions = std::map<std::string, DecisionQuestion>;

// The zero-padded keys make the map's text order the same as the number order, so q009 comes
// before q010. The chunking test relies on that to know which keys share a request; from 1000 on
// the orders part.
Questions yesNo(int count) {
  Questions out;
  for (int i = 0; i < count; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "q%03d", i);
    out[key] = DecisionQuestion::noul("Is it " + std::to_string(i) + "?");
  }
  return out;
}

nlohmann::json yes(const std::string&, const nlohmann::json&) { return {{"type", "noul"}, {"noul", 0.75}}; }

// Sets no question limit, so the client keeps its default, and the chunk counts below follow from
// it: 49 questions make two requests and 300 make seven.
DecisionClient clientAt(const FakeDecisionService& service, DecisionProvider provider = DecisionProvider::ozi) {
  DecisionClient client;
  client.apiKey = "k-1";
  client.model = "test-model";
  client.endpoint = QUrl(QString::fromStdString(service.address()));
  client.provider = provider;
  return client;
}

// Returns the failure as text so that a test can compare whole sentences. An ask that succeeds
// returns a text matching none of the expected ones, so an unexpected success fails the test.
std::string failureOf(const DecisionClient& client, Questions questions, std::map<std::string, QByteArray> images = {},
                      Json state = Json::object()) {
  try {
    runTask(client.ask(std::move(state), std::move(questions), std::move(images)));
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no failure";
}

// ---- answers and questions ----------------------------------------------------------

TEST(DecisionAnswers, DecodeEveryKindAsWritten) {
  // The value is one number whatever the kind. For a choice it is the chosen option's own
  // probability (0.7 for b), else the confidence (0.4 for c, which the probabilities leave out),
  // else 0. A box takes its confidence.
  struct Case {
    const char* json;
    bool decodes;
    double value;
    std::optional<std::string> choice;
    std::optional<double> confidence;
  };
  // The first row carries a confidence and still expects none, because a noul answer's confidence
  // is not kept. Rows with a missing number, a missing side, no type or a type in capitals do not
  // decode at all.
  const Case cases[] = {
      {R"({"type":"noul","noul":0.8,"confidence":0.9})", true, 0.8, {}, {}},
      {R"({"type":"noul"})", false, 0, {}, {}},
      {R"({"type":"choice","choice":"b","probabilities":{"a":0.3,"b":0.7}})", true, 0.7, "b", {}},
      {R"({"type":"choice","choice":"c","confidence":0.4,"probabilities":{"a":0.3}})", true, 0.4, "c", 0.4},
      {R"({"type":"choice","choice":"c"})", true, 0, "c", {}},
      {R"({"type":"score","score":1})", true, 1.0, {}, {}},
      {R"({"type":"box","box":{"top":0.6,"bottom":0.2,"left":0.5,"right":0.1},"confidence":0.3})", true, 0.3, {}, 0.3},
      {R"({"type":"box","box":{"top":0.6,"bottom":0.2,"left":0.5}})", false, 0, {}, {}},
      {R"({"type":"NOUL","noul":0.5})", false, 0, {}, {}},
      {R"({"noul":0.5})", false, 0, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto answer = DecisionAnswer::fromJson(Json::parse(c.json));
    ASSERT_EQ(answer.has_value(), c.decodes);
    if (!answer) continue;
    EXPECT_DOUBLE_EQ(answer->value, c.value);
    EXPECT_EQ(answer->choice, c.choice);
    EXPECT_EQ(answer->confidence, c.confidence);
  }
  const auto yesNoAnswer = DecisionAnswer::fromJson(Json::parse(R"({"type":"noul","noul":0.8,"confidence":0.9})"));
  // The one number fills in both outcomes: 0.8 leaves 1 - 0.8 = 0.2 for false. The subtraction is
  // not exact in binary, hence the tolerance.
  EXPECT_NEAR(yesNoAnswer->probabilities.at("false"), 0.2, 1e-12);
  EXPECT_EQ(yesNoAnswer->probabilities.size(), 2u);
  const auto box =
      DecisionAnswer::fromJson(Json::parse(R"({"type":"box","box":{"top":0.6,"bottom":0.2,"left":0.5,"right":0.1}})"));
  // Left (0.5) is greater than right (0.1) here, and top (0.6) greater than bottom (0.2). The
  // corner is the smaller of each pair and the size is the distance between them, 0.5 - 0.1 = 0.4,
  // so swapped sides do not give a negative size.
  EXPECT_NEAR(box->box->x, 0.1, 1e-12);
  EXPECT_NEAR(box->box->y, 0.2, 1e-12);
  EXPECT_NEAR(box->box->width, 0.4, 1e-12);
  EXPECT_NEAR(box->box->height, 0.4, 1e-12);
  const auto mixed =
      DecisionAnswer::fromJson(Json::parse(R"({"type":"score","score":0.5,"probabilities":{"a":"high","b":0.5}})"));
  // The entry for a is text, so it is left out by itself while b and the answer around it survive.
  EXPECT_EQ(mixed->probabilities, (std::map<std::string, double>{{"b", 0.5}}));
}

TEST(DecisionQuestions, PayloadsCarryTheirKind) {
  EXPECT_EQ(DecisionQuestion::noul("Yes?").payload(), Json::parse(R"({"type":"noul","instructions":"Yes?"})"));
  EXPECT_EQ(DecisionQuestion::choice("Which?", {{"a", "first"}, {"b", "second"}}).payload(),
            Json::parse(R"({"type":"choice","instructions":"Which?","criteria":{"a":"first","b":"second"}})"));
  EXPECT_EQ(DecisionQuestion::score("How good?", {"low", "high"}).payload(),
            Json::parse(R"({"type":"score","instructions":"How good?","criteria":["low","high"]})"));
  EXPECT_EQ(DecisionQuestion::box("Where?").payload(), Json::parse(R"({"type":"box","instructions":"Where?"})"));
}

TEST(DecisionQuestions, ARepeatedOptionKeyFailsBeforeSending) {
  FakeDecisionService service;
  service.script(FakeDecisionService::answering(yes));
  // Options are given as a list, so a key can appear twice here, but the payload's criteria object
  // has room for a single a. The ask fails rather than lose one of the two.
  Questions questions{{"pick", DecisionQuestion::choice("Which?", {{"a", "one"}, {"a", "two"}})}};
  EXPECT_NE(failureOf(clientAt(service), questions).find("offers the option a twice"), std::string::npos);
  EXPECT_TRUE(service.requests().empty());
}

// ---- configuration ------------------------------------------------------------------

TEST(DecisionConfiguration, ProvidersAreSetUpFromSettingsAndKeys) {
  DecisionSettings s;
  EXPECT_EQ(decision_provider::selected(*s.settings), DecisionProvider::ozi);
  // A stored name that matches no provider falls back to the default instead of failing.
  s.settings->set(decision_settings::provider, "lemur");
  EXPECT_EQ(decision_provider::selected(*s.settings), DecisionProvider::ozi);
  decision_provider::select(*s.settings, DecisionProvider::teyo);
  EXPECT_EQ(decision_provider::selected(*s.settings), DecisionProvider::teyo);

  EXPECT_FALSE(DecisionClient::configured(DecisionProvider::ozi, *s.settings, s.secrets));
  s.secrets.set("v-key", secret_keys::varnexApiKey);
  const auto ozi = DecisionClient::configured(DecisionProvider::ozi, *s.settings, s.secrets);
  ASSERT_TRUE(ozi);
  EXPECT_EQ(ozi->endpoint.path().toStdString(), "/v1/firstkeel");
  EXPECT_EQ(ozi->model, "ozi-latest");
  EXPECT_EQ(ozi->maxQuestions, 48);

  s.secrets.set("cf-token", secret_keys::cloudflareWorkersAiToken);
  struct Account {
    const char* account;
    bool setUp;
  };
  // The account becomes a segment of the endpoint path. A slash would change which path is called,
  // so a/b gives no client, and neither does a dash or an empty account.
  for (const auto& [account, setUp] :
       {Account{"abc123", true}, Account{"abc-123", false}, Account{"a/b", false}, Account{"", false}}) {
    SCOPED_TRACE(account);
    s.settings->set(decision_settings::mirnAccount, account);
    const auto mirn = DecisionClient::configured(DecisionProvider::mirn, *s.settings, s.secrets);
    ASSERT_EQ(mirn.has_value(), setUp);
    if (mirn) {
      EXPECT_EQ(mirn->model, "mirn-flash");
      EXPECT_EQ(mirn->endpoint.path().toStdString(), "/client/v4/accounts/abc123/ai/run/@cf/cloudflare/mirn-flash");
    }
  }

  struct Endpoint {
    const char* text;
    std::optional<std::string> url;
  };
  // An empty setting means the default address on this computer. A file URL or plain words give no
  // client rather than falling back to that default.
  for (const auto& [text, url] : {Endpoint{"", "http://127.0.0.1:8000/v1/firstkeel"},
                                  Endpoint{"https://teyo.local:9/v1/firstkeel", "https://teyo.local:9/v1/firstkeel"},
                                  Endpoint{"file:///tmp/teyo", std::nullopt}, Endpoint{"not a url", std::nullopt}}) {
    SCOPED_TRACE(text);
    s.settings->set(decision_settings::endpoint, text);
    const auto teyo = DecisionClient::configured(DecisionProvider::teyo, *s.settings, s.secrets);
    ASSERT_EQ(teyo.has_value(), url.has_value());
    if (teyo) {
      EXPECT_EQ(teyo->endpoint.toString().toStdString(), *url);
      EXPECT_EQ(teyo->model, "varnex-decisions");
      // No key was stored for this provider in the test; the client gets a fixed one, so its
      // set-up does not depend on the key store.
      EXPECT_EQ(teyo->apiKey, "local");
    }
  }
}

// ---- asking -------------------------------------------------------------------------

TEST(DecisionAsking, NoQuestionsSendNothing) {
  FakeDecisionService service;
  const auto client = clientAt(service, DecisionProvider::teyo);
  // This provider refuses images, as a later test shows, yet with no questions the ask ends with
  // an empty result before that check matters.
  EXPECT_TRUE(runTask(client.ask(Json::object(), {}, {{"a", QByteArray("x")}})).empty());
  EXPECT_TRUE(service.requests().empty());
}

TEST(DecisionAsking, FortyNineQuestionsGoAsTwoRequestsInKeyOrder) {
  FakeDecisionService service;
  service.script(FakeDecisionService::answering(yes));
  const auto answers = runTask(clientAt(service).ask(Json{{"about", "x"}}, yesNo(49)));
  EXPECT_EQ(answers.size(), 49u);
  EXPECT_DOUBLE_EQ(answers.at("q048").value, 0.75);
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The two chunks are in flight together and may be recorded in either order, so the larger is
  // put first before the contents are checked.
  std::sort(requests.begin(), requests.end(),
            [](const auto& a, const auto& b) { return a.questionKeys().size() > b.questionKeys().size(); });
  const auto first = requests[0].questionKeys();
  ASSERT_EQ(first.size(), 48u);
  EXPECT_EQ(first.front(), "q000");
  EXPECT_EQ(first.back(), "q047");
  EXPECT_EQ(requests[1].questionKeys(), std::vector<std::string>{"q048"});
  // Each chunk is a complete request of its own, with the key, the model and the whole state.
  for (const auto& request : requests) {
    EXPECT_EQ(request.path, "/v1/firstkeel");
    EXPECT_EQ(request.header("authorization"), "Bearer k-1");
    EXPECT_EQ(request.body["model"], "test-model");
    EXPECT_EQ(request.body["state"], Json({{"about", "x"}}));
    EXPECT_FALSE(request.header("varnex-danger-zone-images"));
  }
}

TEST(DecisionAsking, ThreeHundredQuestionsGoAtOnce) {
  FakeDecisionService service;
  // The 200 ms delay keeps the early replies back while the other chunks arrive. With instant
  // replies the first could finish early and the peak would stay below seven, which is 300 / 48
  // rounded up: six full chunks and one of 12.
  service.script(FakeDecisionService::answering(yes, std::chrono::milliseconds(200)));
  const auto answers = runTask(clientAt(service).ask(Json::object(), yesNo(300)));
  EXPECT_EQ(answers.size(), 300u);
  EXPECT_EQ(service.requests().size(), 7u);
  EXPECT_EQ(service.mostAtOnce(), 7) << "every chunk waits at the same time";
}

TEST(DecisionAsking, ABoxQuestionAsksTheHostedServiceToLookAtImages) {
  FakeDecisionService service;
  service.script(FakeDecisionService::answering(yes));
  // No image is passed, so the header comes from the question's kind alone.
  runTask(clientAt(service).ask(Json::object(), {{"where", DecisionQuestion::box("Where is the face?")}}));
  ASSERT_EQ(service.requests().size(), 1u);
  EXPECT_EQ(service.requests()[0].header("varnex-danger-zone-images"), "true");
}

TEST(DecisionAsking, ARateLimitIsRetriedOnceAfterItsWait) {
  FakeDecisionService service;
  service.script([](const testing::DecisionRequest& request, int index) {
    if (index == 0) return testing::DecisionReply{429, {{"Retry-After", "0"}}, "busy", {}};
    return FakeDecisionService::answering(yes)(request, index);
  });
  const auto started = std::chrono::steady_clock::now();
  const auto answers = runTask(clientAt(service).ask(Json::object(), yesNo(2)));
  // A Retry-After of 0 is raised to the shortest wait of 0.2 s. The bound of 190 ms leaves a
  // little room for timer rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(190));
  EXPECT_EQ(answers.size(), 2u);
  EXPECT_EQ(service.requests().size(), 2u);

  FakeDecisionService busy;
  busy.script([](const testing::DecisionRequest&, int) {
    return testing::DecisionReply{429, {{"Retry-After", "0.2"}}, "slow down", {}};
  });
  EXPECT_EQ(failureOf(clientAt(busy), yesNo(1)), "The decision model answered 429: slow down");
  // A second 429 is not retried: the ask gives up after two requests and quotes the body.
  EXPECT_EQ(busy.requests().size(), 2u);
}

TEST(DecisionAsking, RetryWaitsAreHeldToTheirRange) {
  struct Case {
    std::optional<std::string_view> header;
    double wait;
  };
  // The wait is held between 0.2 and 5 seconds, with 1 second for a missing or unreadable header.
  // A leading space makes the text unreadable, as does nan, while inf counts as a number and is
  // cut to 5.
  for (const auto& [header, wait] : {Case{"0", 0.2}, Case{"30", 5}, Case{"soon", 1}, Case{std::nullopt, 1},
                                     Case{" 2", 1}, Case{"1.5", 1.5}, Case{"nan", 1}, Case{"inf", 5}}) {
    SCOPED_TRACE(std::string(header.value_or("(none)")));
    EXPECT_DOUBLE_EQ(decisionRetryWait(header), wait);
  }
}

TEST(DecisionAsking, FailedAnswersGiveTheirSentences) {
  const std::string long300(300, 'x');
  struct Case {
    int status;
    std::string body;
    std::string sentence;
  };
  // A refused key gives its fixed sentence whatever the body says, and the 500 quotes just the
  // first 200 of its 300 characters. A 200 whose JSON has the wrong shape counts as malformed, the
  // same as text that is no JSON.
  const Case cases[] = {
      {401, "nope", std::string(kDecisionKeyRefused)},
      {403, "{}", std::string(kDecisionKeyRefused)},
      {500, long300, "The decision model answered 500: " + std::string(200, 'x')},
      {200, R"({"answers": []})", std::string(kDecisionMalformed)},
      {200, R"([1, 2])", std::string(kDecisionMalformed)},
      {200, R"({"answers": {"q000": 3}})", std::string(kDecisionMalformed)},
      {200, "not json", std::string(kDecisionMalformed)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    FakeDecisionService service;
    service.script([&c](const testing::DecisionRequest&, int) {
      return testing::DecisionReply{c.status, {}, c.body, {}};
    });
    EXPECT_EQ(failureOf(clientAt(service), yesNo(1)), c.sentence);
  }
}

TEST(DecisionAsking, AnAnswerPastItsCapIsNotRead) {
  // Readable answers, padded past what one chunk's answer may hold.
  FakeDecisionService service;
  service.script([](const testing::DecisionRequest&, int) {
    // The answer matches the asked key, so without the cap the ask would succeed and the test
    // would see no failure.
    const Json body{{"answers", {{"q000", {{"type", "noul"}, {"noul", 0.5}}}}}, {"pad", std::string(5'000'000, 'x')}};
    return testing::DecisionReply{200, {}, body.dump(), {}};
  });
  EXPECT_EQ(failureOf(clientAt(service), yesNo(1)), std::string(kDecisionMalformed));
}

TEST(DecisionAsking, AnswersInsideResultAreReadAndUndecodableOnesDropped) {
  FakeDecisionService service;
  service.script([](const testing::DecisionRequest&, int) {
    // q001 has a type but no number, so it is dropped alone and its key is missing from the
    // result. Callers cannot count on an answer for each question they asked.
    return testing::DecisionReply{
        200, {}, R"({"result": {"answers": {"q000": {"type": "noul", "noul": 0.1}, "q001": {"type": "noul"}}}})", {}};
  });
  const auto answers = runTask(clientAt(service).ask(Json::object(), yesNo(2)));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_DOUBLE_EQ(answers.at("q000").value, 0.1);
}

TEST(DecisionAsking, ImagesTheProviderCannotTakeFailBeforeSending) {
  FakeDecisionService service;
  service.script(FakeDecisionService::answering(yes));
  EXPECT_EQ(failureOf(clientAt(service, DecisionProvider::teyo), yesNo(1), {{"a", QByteArray("jpg")}}),
            "Teyo on this computer can't look at images.");
  std::map<std::string, QByteArray> five;
  for (const char* name : {"a", "b", "c", "d", "e"}) five[name] = QByteArray("jpg");
  EXPECT_EQ(failureOf(clientAt(service, DecisionProvider::mirn), yesNo(1), five),
            "Mirn takes at most 4 images a request.");
  // The byte 0xff cannot occur in UTF-8, so writing the state as JSON fails and nothing is sent.
  const std::string broken = failureOf(clientAt(service), yesNo(1), {}, Json{{"text", std::string("bad \xff byte")}});
  EXPECT_TRUE(broken.starts_with("The decision request could not be written as JSON")) << broken;
  EXPECT_TRUE(service.requests().empty());
}

TEST(DecisionAsking, MirnNamesImagesByNumberOnlyWhereAValueIsAName) {
  FakeDecisionService service;
  service.script(FakeDecisionService::answering(yes));
  const Json state = Json::parse(
      R"({"frames": ["frame_1", "frame_10", "frame_2"], "frame_1": "key stays", "note": "frame_1 in a sentence"})");
  // The images are listed with frame_2 first, but the map sorts them, so frame_1 becomes image 1
  // and heads the list sent.
  runTask(clientAt(service, DecisionProvider::mirn)
              .ask(state, yesNo(1), {{"frame_2", QByteArray("two")}, {"frame_1", QByteArray("one")}}));
  ASSERT_EQ(service.requests().size(), 1u);
  const auto body = service.requests()[0].body;
  // A value is replaced when it equals a whole image name. frame_10 merely begins with frame_1, so
  // it stays, and so do keys and longer text.
  EXPECT_EQ(body["state"], Json::parse(R"({"frames": ["image 1", "frame_10", "image 2"], "frame_1": "key stays",
                                           "note": "frame_1 in a sentence"})"));
  EXPECT_EQ(body["images"], Json::parse(R"(["data:image/jpeg;base64,b25l", "data:image/jpeg;base64,dHdv"])"));
  EXPECT_FALSE(service.requests()[0].header("varnex-danger-zone-images"));
}

TEST(DecisionAsking, TheKeyGoesOnlyOverHttpsOrToThisComputer) {
  struct Case {
    const char* endpoint;
    bool carriesKey;
  };
  // Over https the key may go to another machine; over plain http the host must be this computer,
  // by name or loopback address. The last row shows that the whole host name counts: starting with
  // localhost is not enough.
  for (const auto& [endpoint, carriesKey] :
       {Case{"https://api.varnex.com/v1/firstkeel", true}, Case{"https://192.168.1.20:8000/v1/firstkeel", true},
        Case{"http://127.0.0.1:8000/v1/firstkeel", true}, Case{"http://localhost:8000/v1/firstkeel", true},
        Case{"http://[::1]:8000/v1/firstkeel", true}, Case{"http://192.168.1.20:8000/v1/firstkeel", false},
        Case{"http://teyo.lan:8000/v1/firstkeel", false}, Case{"http://localhost.example.com/v1/firstkeel", false}}) {
    SCOPED_TRACE(endpoint);
    EXPECT_EQ(decisionKeyMayGo(QUrl(QString::fromLatin1(endpoint))), carriesKey);
  }

  // On the wire: the stand-in on this computer gets the header; a server elsewhere
  // on the network (reached here through the stand-in as the proxy) gets the same
  // request without it.
  FakeDecisionService service;
  service.script(FakeDecisionService::answering(yes));
  auto client = clientAt(service, DecisionProvider::teyo);
  runTask(client.ask(Json::object(), yesNo(1)));
  // The application proxy holds for the whole process, so the earlier one is kept and put back
  // once the request is done.
  const QNetworkProxy before = QNetworkProxy::applicationProxy();
  QNetworkProxy::setApplicationProxy(
      QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), static_cast<quint16>(service.port())));
  client.endpoint = QUrl(QStringLiteral("http://teyo.lan:8000/v1/firstkeel"));
  runTask(client.ask(Json::object(), yesNo(1)));
  QNetworkProxy::setApplicationProxy(before);
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("authorization"), "Bearer k-1");
  // An http proxy is sent the full URL in the request line, so the whole address shows up as the
  // path and proves the request was meant for the other host.
  EXPECT_EQ(requests[1].path, "http://teyo.lan:8000/v1/firstkeel");
  EXPECT_FALSE(requests[1].header("authorization"));
}

TEST(DecisionAsking, TheHostedServiceGetsImagesAsAssets) {
  FakeDecisionService service;
  service.script(FakeDecisionService::answering(yes));
  runTask(clientAt(service).ask(Json{{"shot", "a"}}, yesNo(1), {{"a", QByteArray("one")}}));
  const auto request = service.requests().at(0);
  // Images go as an object under their own names, so a name in the state can still point to its
  // image, unlike the numbered list Mirn gets.
  EXPECT_EQ(request.body["assets"], Json::parse(R"({"a": {"type": "image", "format": "jpg", "data_base64": "b25l"}})"));
  EXPECT_EQ(request.header("varnex-danger-zone-images"), "true");
}

}  // namespace
}  // namespace brevanto
