// The generation services against their stand-ins on 127.0.0.1, in the services'
// documented forms: the ComfyUI probe and its sentences, the RunPod client's bodies,
// keys and errors, and the provider-models catalogue with its daily rule.
#include <gtest/gtest.h>

#include <QSettings>
#include <QTest>

#include "assistant/llm/LLMModelCatalog.h"
#include "config/Settings.h"
#include "generate/ComfyServer.h"
#include "generate/ModelCatalog.h"
#include "generate/RunPod.h"
#include "support/GenerationStandIns.h"
#include "support/ScratchFolder.h"
#include "support/TaskTesting.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using testing::ServiceStandIn;
using testing::TlsAnswer;

ComfyServer at(const ServiceStandIn& service, const std::string& path, std::optional<std::string> token = {}) {
  return {QUrl(QString::fromStdString(service.address(path))), std::move(token), "Stand-in"};
}

// Success reads as "(no failure)". Comparing for equality with that text asserts success, and for
// inequality asserts a failure whose wording doesn't matter.
template <class T>
std::string failure(std::variant<T, std::string> outcome) {
  return std::holds_alternative<std::string>(outcome) ? std::get<std::string>(outcome) : "(no failure)";
}

TEST(ComfyProbe, AServerIsDescribedFromItsThreeAnswers) {
  testing::ensureOffscreenApplication();
  ServiceStandIn service;
  // Three node classes, one running job and two waiting ones. The figures differ from each other
  // so that a mix-up of running and pending would show.
  testing::scriptComfy(service, "/a", {"CheckpointLoaderSimple", "KSampler", "VHS_LoadVideo"}, 1, 2);
  const auto probed = testing::runTask(at(service, "/a").status());
  ASSERT_TRUE(std::holds_alternative<ComfyServer::Status>(probed)) << failure(probed);
  const auto& s = std::get<ComfyServer::Status>(probed);
  EXPECT_EQ(s.version, "0.3.40");
  // Just under 24 GiB shows as 23 GB.
  EXPECT_EQ(s.devices, std::vector<std::string>{"cuda:0 NVIDIA GeForce RTX 4090 : cudaMallocAsync \u00B7 23 GB"});
  EXPECT_EQ(s.nodeCount, 3);
  EXPECT_TRUE(s.hasVideoNodes);
  EXPECT_EQ(s.running, 1);
  EXPECT_EQ(s.pending, 2);
  // The probe asks in a fixed order: system stats, object info, queue. The failure test relies on
  // it when it checks what was no longer asked.
  const auto sent = service.requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].target, "/a/system_stats");
  EXPECT_EQ(sent[1].target, "/a/object_info");
  EXPECT_EQ(sent[2].target, "/a/queue");
  for (const auto& r : sent) {
    EXPECT_EQ(r.header("user-agent"), "Brevanto-remix/1.0");
    EXPECT_FALSE(r.header("authorization")) << "no token, no header";
  }

  // Odd devices: one without a name is skipped, one with a text size is its name alone.
  service.json("/b/system_stats",
               R"({"system": {"comfyui_version": 3}, "devices": [{"vram_total": 1}, {"name": "cpu", "vram_total": "8"},
                   {"name": "A\u0007B", "vram_total": 2147483648}]})");
  // The odd capitals in the name show that the search for video nodes ignores case.
  service.json("/b/object_info", R"({"LoadVIDEOFrames": {}, "X": {}})");
  // The queue is the one answer the probe can do without: a 500 here still gives a status, while a
  // 500 for the object info ends the probe.
  service.json("/b/queue", "oops", 500);
  const auto odd = testing::runTask(at(service, "/b", "").status());
  ASSERT_TRUE(std::holds_alternative<ComfyServer::Status>(odd)) << failure(odd);
  const auto& o = std::get<ComfyServer::Status>(odd);
  // The version is sent as a number and not as text, so it is treated as missing.
  EXPECT_FALSE(o.version);
  // The device without a name is gone, cpu has no size because its memory was sent as text, and
  // 2147483648 bytes are exactly 2 GiB. The control character in the last name becomes U+FFFD.
  EXPECT_EQ(o.devices, (std::vector<std::string>{"cpu", "A\uFFFDB \u00B7 2 GB"})) << "labels are made printable";
  EXPECT_TRUE(o.hasVideoNodes);
  EXPECT_EQ(o.running, 0);
  EXPECT_EQ(o.pending, 0) << "an unreadable queue is an empty one";
  EXPECT_EQ(service.requestsTo("/b/system_stats").at(0).header("authorization"), "Bearer ")
      << "an empty token is still sent";
}

TEST(ComfyProbe, FailuresCarryTheirSentencesAndEndTheProbe) {
  testing::ensureOffscreenApplication();
  ServiceStandIn service;
  // A 503 has its own sentence because a server that is still starting answers that way; the 404
  // below gets the general one.
  service.json("/starting/system_stats", "no", 503);
  service.json("/gone/system_stats", "{}", 404);
  service.json("/array/system_stats", "[1, 2]");
  service.json("/text/system_stats", "<html>");
  service.json("/half/system_stats", "{}");
  service.json("/half/object_info", "{}", 500);
  // The body opens a JSON string that is never closed and goes on in pieces of 1 MiB, so it is the
  // size limit that has to end the reading.
  TlsAnswer endless = TlsAnswer::json("{\"a\": \"");
  endless.endless = std::string(1 << 20, 'x');
  service.answer("/huge/system_stats", endless);
  // The prefixes lead to servers that fail in different ways. In the case of /half the first
  // answer is good, so its sentence names the second path.
  const struct {
    std::string prefix;
    std::string sentence;
  } cases[] = {
      {"/starting", "ComfyUI isn't answering yet (503 on /system_stats); a new pod can take several minutes."},
      {"/gone", "ComfyUI answered 404 on /system_stats."},
      {"/array", "That address didn't answer like ComfyUI."},
      {"/half", "ComfyUI answered 500 on /object_info."},
      {"/huge", "ComfyUI's answer on /system_stats was larger than 64 MB."},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(testing::runTask(at(service, c.prefix).status())), c.sentence);
  // Text that isn't JSON has to fail, but the wording isn't pinned down here.
  EXPECT_NE(failure(testing::runTask(at(service, "/text").status())), "(no failure)");
  EXPECT_TRUE(service.requestsTo("/starting/object_info").empty()) << "a server that is not up is asked nothing more";
  // The queue comes after the object info, so a failure there leaves it unasked.
  EXPECT_TRUE(service.requestsTo("/half/queue").empty());
}

TEST(ComfyProbe, PodServersComeFromLettersAndDigitsAndTokensStayOnSafeRoads) {
  testing::ensureOffscreenApplication();
  const ComfyServer pod = ComfyServer::runPod("abc123XY");
  // The id and the port become one label of the host name.
  EXPECT_EQ(pod.url, QUrl("https://abc123XY-8188.proxy.runpod.net"));
  EXPECT_EQ(pod.label, "RunPod abc123XY");
  EXPECT_FALSE(pod.token);
  EXPECT_EQ(ComfyServer::local(), (ComfyServer{QUrl("http://127.0.0.1:8188"), std::nullopt, "This computer"}));
  // The id is put into a host name, where a slash, question mark, hash or dot would change where
  // the request goes. An empty id, a space and letters outside ASCII are refused as well.
  for (const std::string id : {"", "a/b", "../x", "a b", "x?y=1", "a#b", "a.b", "\u00E9t\u00E9"})
    EXPECT_THROW(ComfyServer::runPod(id), Error) << id;
  EXPECT_THROW(ComfyServer::runPod("abc", std::nullopt, "http://{pod}.example.com"), Error) << "no https";

  ServiceStandIn service;
  testing::scriptComfy(service, "/pods/abc-8188", {"KSampler"});
  // The template's two places are filled with the id and port 8188, which gives the path scripted
  // above.
  const ComfyServer standIn = ComfyServer::runPod("abc", std::nullopt, service.address("/pods/{pod}-{port}"));
  EXPECT_EQ(failure(testing::runTask(standIn.status())), "(no failure)");
  // Three requests under the filled-in path are one whole probe.
  EXPECT_EQ(service.requestsTo("/pods/abc-8188/").size(), 3u);

  // A token never goes over plain http to another computer, nor follows a redirect away.
  const ComfyServer plain{QUrl("http://192.0.2.1:8188"), "secret", "Plain"};
  EXPECT_EQ(failure(testing::runTask(plain.fetchJSON("system_stats"))),
            "A ComfyUI token goes only to an https address or to this computer.");
  TlsAnswer away;
  away.status = 302;
  away.headers = {
      {"Location", "https://localhost:" + std::to_string(QUrl(QString::fromStdString(service.address())).port()) +
                       "/elsewhere/system_stats"}};
  service.answer("/moved/system_stats", away);
  service.json("/elsewhere/system_stats", "{}");
  EXPECT_NE(failure(testing::runTask(at(service, "/moved", "secret").status())), "(no failure)");
  EXPECT_TRUE(service.requestsTo("/elsewhere").empty()) << "the redirect to another host is not followed";
}

RunPod::Environment runPodAt(const ServiceStandIn& service, std::optional<std::string> key) {
  RunPod::Environment e;
  e.graphQLHost = service.address();
  e.restHost = service.address();
  e.apiKey = [key] { return key; };
  return e;
}

TEST(RunPodClient, WithoutAKeyNothingIsSent) {
  testing::ensureOffscreenApplication();
  ServiceStandIn service;
  // Good answers are scripted, so a request sent by mistake would succeed and show up as a wrong
  // result.
  testing::scriptRunPod(service, 10, 1, Json::array());
  const std::string noKey = "Add your RunPod API key in Settings \u203A AI \u203A ComfyUI.";
  // An empty key has to be treated like a missing one, unlike the ComfyUI token, which is sent
  // even when empty.
  for (const std::optional<std::string>& key : {std::optional<std::string>(), std::optional<std::string>("")}) {
    const RunPod client(runPodAt(service, key));
    EXPECT_EQ(failure(testing::runTask(client.account())), noKey);
    EXPECT_EQ(failure(testing::runTask(client.listPods())), noKey);
    EXPECT_EQ(failure(testing::runTask(client.createPod("p", "NVIDIA GeForce RTX 4090", true))), noKey);
    // stopPod gives no value, so it is wrapped in a coroutine that returns a bool for runTask to
    // hand back.
    EXPECT_EQ(failure(testing::runTask([&]() -> QCoro::Task<bool> {
                co_await client.stopPod("abc");
                co_return true;
              }())),
              noKey);
  }
  // Checked after both rounds, so it covers all eight calls.
  EXPECT_TRUE(service.requests().empty());
}

TEST(RunPodClient, TheAccountAndThePodsInRunPodsForms) {
  testing::ensureOffscreenApplication();
  ServiceStandIn service;
  // This pod has to be read from its other fields: without gpu the graphics card's name comes from
  // the machine, and without imageName the image comes from image. Its price is text, which counts
  // as no price.
  Json machineOnly = testing::runPodPod("p2", "second", "EXITED");
  machineOnly.erase("gpu");
  machineOnly.erase("imageName");
  machineOnly["image"] = "my/image:1";
  machineOnly["costPerHr"] = "0.5";
  // An id that is a number is read as an empty one, and the pod is still listed. Leaving it out
  // would hide a pod that is running.
  Json bare = {{"id", 7}, {"desiredStatus", "RUNNING"}};
  testing::scriptRunPod(service, 12.5, 0.69,
                        Json::array({testing::runPodPod("p1", "first", "RUNNING"), machineOnly, bare}));
  const RunPod client(runPodAt(service, "rp_key"));

  const auto account = testing::runTask(client.account());
  ASSERT_TRUE(std::holds_alternative<RunPod::Account>(account)) << failure(account);
  EXPECT_EQ(std::get<RunPod::Account>(account), (RunPod::Account{12.5, 0.69}));
  // Taking the request with at() throws if there is none, instead of reading past the end.
  const auto graphql = service.requestsTo("/graphql").at(0);
  EXPECT_EQ(graphql.method, "POST");
  EXPECT_EQ(Json::parse(graphql.body), (Json{{"query", "query { myself { clientBalance currentSpendPerHr } }"}}));
  EXPECT_EQ(graphql.header("authorization"), "Bearer rp_key");
  EXPECT_EQ(graphql.header("user-agent"), "Brevanto-remix/1.0");
  EXPECT_EQ(graphql.header("content-type"), "application/json");

  const auto pods = testing::runTask(client.listPods());
  ASSERT_TRUE(std::holds_alternative<std::vector<RunPod::Pod>>(pods)) << failure(pods);
  // Whole pods are compared, in the order RunPod gave them.
  EXPECT_EQ(std::get<0>(pods),
            (std::vector<RunPod::Pod>{{"p1", "first", "RUNNING", "RTX 4090", 0.69, "runpod/comfyui:latest"},
                                      {"p2", "second", "EXITED", "RTX 4090 (machine)", std::nullopt, "my/image:1"},
                                      {"", "", "RUNNING", std::nullopt, std::nullopt, std::nullopt}}));
  const auto list = service.requestsTo("/v1/pods").at(0);
  EXPECT_EQ(list.method, "GET");
  EXPECT_FALSE(list.header("content-type")) << "no body, no content type";

  const auto made = testing::runTask(client.createPod("brevanto-comfy", "NVIDIA GeForce RTX 4090", false));
  ASSERT_TRUE(std::holds_alternative<RunPod::Pod>(made)) << failure(made);
  EXPECT_EQ(std::get<RunPod::Pod>(made).name, "brevanto-comfy");
  // Listing the pods used the same path, so the create request is the last one and not the first.
  const auto create = service.requestsTo("/v1/pods").back();
  EXPECT_EQ(create.method, "POST");
  // The whole body is compared, so an extra field fails too. The last argument picks the cloud:
  // false gives COMMUNITY, and true gives SECURE, checked below.
  EXPECT_EQ(Json::parse(create.body), (Json{{"name", "brevanto-comfy"},
                                            {"imageName", "runpod/comfyui:latest"},
                                            {"gpuTypeIds", {"NVIDIA GeForce RTX 4090"}},
                                            {"gpuCount", 1},
                                            {"cloudType", "COMMUNITY"},
                                            {"containerDiskInGb", 50},
                                            {"volumeInGb", 50},
                                            {"ports", {"8188/http", "22/tcp", "8080/http"}}}));
  EXPECT_EQ(RunPod::createBody("n", "g", true)["cloudType"], "SECURE");

  // 204 with no body is success; ids that would change the path are never sent.
  const auto done = [](QCoro::Task<> t) -> QCoro::Task<bool> {
    co_await std::move(t);
    co_return true;
  };
  EXPECT_EQ(failure(testing::runTask(done(client.stopPod("p1")))), "(no failure)");
  EXPECT_EQ(failure(testing::runTask(done(client.deletePod("p2")))), "(no failure)");
  const auto all = service.requests();
  // The stop and the delete are the last two requests, in that order.
  EXPECT_EQ(all[all.size() - 2].target, "/v1/pods/p1/stop");
  EXPECT_EQ(all[all.size() - 2].method, "POST");
  EXPECT_EQ(all.back().target, "/v1/pods/p2");
  EXPECT_EQ(all.back().method, "DELETE");
  // The count from before the bad ids is compared with the one after them, since an error alone
  // wouldn't show that nothing was sent.
  const std::size_t before = service.requests().size();
  for (const std::string id : {"../graphql", "p1/stop", "p?x", ""})
    EXPECT_NE(failure(testing::runTask(done(client.deletePod(id)))), "(no failure)") << id;
  EXPECT_EQ(service.requests().size(), before);
}

// An answer that can't be read is an error, never an empty account: an agent told
// "no pods" while pods bill would be told wrong. A figure that isn't a finite number
// of 0 or more is none.
TEST(RunPodClient, AnAnswerThatCantBeReadIsAnErrorAndAnOddFigureIsNone) {
  testing::ensureOffscreenApplication();
  ServiceStandIn service;
  const RunPod client(runPodAt(service, "rp_key"));
  const std::string unexpected = "RunPod answered in a way Brevanto didn't expect.";
  // Well-formed JSON, nested 100,000 arrays deep. It has to end in the usual error, both as a
  // whole answer and inside an otherwise good one.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  // The last answer has the right shape, but 1e999 is beyond what a double can hold, so the answer
  // can't be read as a whole. That differs from the figures further down, which can be read and
  // are merely unusable.
  for (const std::string& answer : {std::string("<html>Bad gateway</html>"), std::string("{\"data\": "), deep,
                                    std::string(R"({"errors": [{"message": "bad"}]})"), std::string("{}"),
                                    std::string(R"({"data": {"myself": )") + deep + "}}", std::string(""),
                                    std::string(R"({"data": {"myself": {"clientBalance": 1e999}}})")}) {
    // The trace is cut to 40 characters because the deep answer is 200,000 long.
    SCOPED_TRACE(answer.substr(0, 40));
    service.json("/graphql", answer);
    EXPECT_EQ(failure(testing::runTask(client.account())), unexpected);
  }
  // An object around the list is refused, and so is a list with an element that isn't a pod; an
  // empty body isn't taken for an empty list.
  for (const std::string& answer :
       {std::string("garbage"), deep, std::string(R"({"pods": []})"), std::string("[1]"), std::string("")}) {
    SCOPED_TRACE(answer.substr(0, 40));
    service.json("/v1/pods", answer);
    EXPECT_EQ(failure(testing::runTask(client.listPods())), unexpected);
  }

  struct Figures {
    std::string myself;
    RunPod::Account account;
  };
  // Zero is a real figure and is kept. A negative number, text, a boolean, null or a missing field
  // gives none for that figure, without failing the account.
  for (const Figures& f : std::vector<Figures>{
           {R"({"clientBalance": 12.5, "currentSpendPerHr": 0})", {12.5, 0.0}},
           {R"({"clientBalance": -3, "currentSpendPerHr": -0.69})", {std::nullopt, std::nullopt}},
           {R"({"clientBalance": "12.5", "currentSpendPerHr": true})", {std::nullopt, std::nullopt}},
           {R"({"clientBalance": null})", {std::nullopt, std::nullopt}},
       }) {
    SCOPED_TRACE(f.myself);
    service.json("/graphql", R"({"data": {"myself": )" + f.myself + "}}");
    const auto account = testing::runTask(client.account());
    ASSERT_TRUE(std::holds_alternative<RunPod::Account>(account)) << failure(account);
    EXPECT_EQ(std::get<RunPod::Account>(account), f.account);
  }
  Json priced = Json::array();
  // The same rule for a pod's price. The odd prices cost the pods their figure but not their
  // place: five pods go in and five costs come out.
  for (const Json& cost : {Json(0.44), Json(-0.44), Json(0), Json("0.44"), Json(nullptr)}) {
    // The list's size before the push is the number in the id, which gives p0 to p4.
    priced.push_back(testing::runPodPod("p" + std::to_string(priced.size()), "pod", "RUNNING"));
    priced.back()["costPerHr"] = cost;
  }
  service.json("/v1/pods", priced.dump());
  const auto pods = testing::runTask(client.listPods());
  ASSERT_TRUE(std::holds_alternative<std::vector<RunPod::Pod>>(pods)) << failure(pods);
  std::vector<std::optional<double>> costs;
  for (const RunPod::Pod& pod : std::get<0>(pods)) costs.push_back(pod.costPerHour);
  EXPECT_EQ(costs, (std::vector<std::optional<double>>{0.44, std::nullopt, 0.0, std::nullopt, std::nullopt}));

  // A stop or a delete is done whatever RunPod says beside its 2xx status.
  service.answer("/v1/pods/p1", testing::TlsAnswer::json("<done>"));
  EXPECT_EQ(failure(testing::runTask([&]() -> QCoro::Task<bool> {
              co_await client.deletePod("p1");
              co_return true;
            }())),
            "(no failure)");
}

TEST(RunPodClient, OddAnswersAndRefusals) {
  testing::ensureOffscreenApplication();
  ServiceStandIn service;
  const RunPod client(runPodAt(service, "rp_key"));
  // The status says created, but the body is a list and not a pod, so the call still fails.
  service.json("/v1/pods", "[1]", 201);
  EXPECT_EQ(failure(testing::runTask(client.createPod("n", "g", true))),
            "RunPod answered in a way Brevanto didn't expect.");
  // The body is longer than 300 characters on purpose: the message quotes the start of what RunPod
  // said and cuts off the rest.
  const std::string body = R"({"error": "unauthorized", "detail": ")" + std::string(400, 'x') + "\"}";
  service.json("/v1/pods", body, 401);
  EXPECT_EQ(failure(testing::runTask(client.listPods())), "RunPod answered 401: " + body.substr(0, 300));

  // The key goes over https, or plain http only to this computer.
  RunPod::Environment plain = runPodAt(service, "rp_key");
  plain.restHost = "http://192.0.2.1";
  EXPECT_EQ(failure(testing::runTask(RunPod(plain).listPods())),
            "RunPod's address in the settings isn't an https address.");
}

// The settings are kept in a file in the scratch folder, away from the user's own. QSettings may
// still write when it is destroyed, so the folder has to outlive the object returned here.
std::unique_ptr<Settings> settingsIn(const testing::ScratchFolder& dir) {
  return std::make_unique<Settings>(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
}

// Each entry gets a label as well as an id, because a catalogue with an entry lacking one is
// refused whole.
Json entries(const std::vector<std::string>& ids) {
  Json list = Json::array();
  for (const auto& id : ids) list.push_back({{"id", id}, {"label", "Label " + id}});
  return list;
}

std::vector<std::string> idsOf(const std::vector<LLMModelOption>& options) {
  std::vector<std::string> ids;
  for (const auto& o : options) ids.push_back(o.id);
  return ids;
}

TEST(ModelCatalogue, SuggestionsAreEightChatModelsUnderTheProvidersOwnKeys) {
  // Twelve models, four more than are suggested, so that the cut after the first eight shows.
  std::vector<std::string> twelve;
  for (int i = 1; i <= 12; ++i) twelve.push_back("claude-" + std::to_string(i));
  // The other lists mix chat models with ones for embedding, speech, pictures or video, which must
  // be left out. LIVE in capitals shows that this ignores case. The models for the xai preset come
  // from the key grok, so the entry under xai is a decoy. An unknown key at the top is no error.
  const Json document = {
      {"providerModels",
       {{"anthropic", entries(twelve)},
        {"openai", entries({"gpt-5", "text-embedding-3-large", "gpt-4o-mini-tts", "whisper-1", "gpt-image-1",
                            "gpt-realtime", "gpt-5-mini"})},
        {"gemini", entries({"gemini-2.0-flash-LIVE", "veo-3", "gemini-2.5-pro", "imagen-4", "nano-banana"})},
        {"xai", entries({"grok-wrong"})},
        {"grok", entries({"grok-4"})},
        {"openrouter", entries({"x/y"})}}},
      {"updatedAt", "2026-12-30"},
      {"unknown", 1}};
  const auto made = ModelCatalog::suggestions(ModelCatalog::Document::fromJson(document));
  std::map<std::string, std::vector<std::string>> ids;
  for (const auto& [preset, list] : made)
    for (const auto& e : list) ids[preset].push_back(e.id);
  EXPECT_EQ(ids["anthropic"], std::vector<std::string>(twelve.begin(), twelve.begin() + 8));
  EXPECT_EQ(ids["openai"], (std::vector<std::string>{"gpt-5", "gpt-5-mini"}));
  EXPECT_EQ(ids["gemini"], std::vector<std::string>{"gemini-2.5-pro"});
  EXPECT_EQ(ids["xai"], std::vector<std::string>{"grok-4"});
  // Counted on the result itself and not on the ids map, because looking up a missing key there
  // with brackets would add it.
  EXPECT_EQ(made.size(), 4u) << "nothing for openrouter";

  // Works on a copy and adds a single bad entry, so nothing else can be the cause of the failure.
  Json lacking = document;
  lacking["providerModels"]["grok"].push_back({{"id", "grok-5"}});
  EXPECT_THROW(ModelCatalog::Document::fromJson(lacking), JsonError) << "one entry without a label fails it whole";
  EXPECT_THROW(ModelCatalog::Document::fromJson(Json{{"updatedAt", "x"}}), JsonError);
}

TEST(ModelCatalogue, TheCatalogueIsFetchedAtMostDailyAndOnlyAGoodOneIsKept) {
  testing::ensureOffscreenApplication();
  // The cache is shared by the whole process, so it is cleared before this test and again at its
  // end; otherwise models from one test would show up in another.
  LLMModelCatalog::clearCache();
  testing::ScratchFolder dir;
  auto settings = settingsIn(dir);
  ServiceStandIn service;
  settings->set(ModelCatalog::kHostKey, QString::fromStdString(service.address()));
  // The clock is handed to the refresh as a function, so the daily rule can be checked to the
  // second without waiting.
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
  const auto refreshAt = [&](std::chrono::system_clock::time_point t) {
    return testing::runTask([&]() -> QCoro::Task<bool> {
      co_await ModelCatalog::refresh({settings.get(), [t] { return t; }});
      co_return true;
    }());
  };
  const auto fetches = [&] { return service.requestsTo("/provider-models").size(); };

  // An empty catalogue and one that is not a catalogue change nothing, the date included.
  testing::scriptCatalogue(service, Json{{"providerModels", Json::object()}});
  refreshAt(now);
  service.json("/provider-models", R"({"providerModels": {"openai": [{"id": "gpt-5"}]}})");
  refreshAt(now);
  service.json("/provider-models", "{}", 500);
  refreshAt(now);
  // Three refreshes at the same moment led to three fetches. None of the answers was kept, so no
  // date was stored to hold back the next try.
  EXPECT_EQ(fetches(), 3u);
  EXPECT_FALSE(settings->value(ModelCatalog::kFetchedAtKey).isValid());
  EXPECT_TRUE(LLMModelCatalog::cachedModels("openai").empty());

  // A good one is kept and applied; the built-in list of a provider it leaves empty stays.
  testing::scriptCatalogue(
      service, Json{{"providerModels",
                     {{"openai", entries({"gpt-5", "gpt-5-mini"})}, {"anthropic", entries({"claude-embed"})}}}});
  refreshAt(now);
  EXPECT_EQ(fetches(), 4u);
  EXPECT_EQ(idsOf(LLMModelCatalog::cachedModels("openai")), (std::vector<std::string>{"gpt-5", "gpt-5-mini"}));
  // The one anthropic model isn't a chat model, so nothing is left for that provider and no empty
  // list is put in the cache.
  EXPECT_TRUE(LLMModelCatalog::cachedModels("anthropic").empty());
  EXPECT_EQ(settings->value(ModelCatalog::kFetchedAtKey).toDateTime().toSecsSinceEpoch(), 1'800'000'000);

  // A day later exactly: no fetch, the cache applied first; a second more: fetched.
  LLMModelCatalog::clearCache();
  testing::scriptCatalogue(service, Json{{"providerModels", {{"openai", entries({"gpt-6"})}}}});
  refreshAt(now + std::chrono::seconds(86400));
  EXPECT_EQ(fetches(), 4u);
  EXPECT_EQ(idsOf(LLMModelCatalog::cachedModels("openai")), (std::vector<std::string>{"gpt-5", "gpt-5-mini"}));
  // The clock now stands 1000 hours before the stored date.
  refreshAt(now - std::chrono::hours(1000));
  EXPECT_EQ(fetches(), 4u) << "a fetch date in the future stops too";
  // The stored date is still the one of the last fetch, since the refreshes in between didn't move
  // it; 86401 seconds is the first whole second past a day.
  refreshAt(now + std::chrono::seconds(86401));
  EXPECT_EQ(fetches(), 5u);
  EXPECT_EQ(idsOf(LLMModelCatalog::cachedModels("openai")), std::vector<std::string>{"gpt-6"});

  // More than a megabyte is not read.
  TlsAnswer endless = TlsAnswer::json(R"({"providerModels": {"openai": [)");
  endless.endless = std::string(64 * 1024, ' ');
  service.answer("/provider-models", endless);
  // Late enough for a fetch to be due, so the models that remain are there because the answer was
  // refused and not because none was asked for.
  refreshAt(now + std::chrono::hours(100));
  EXPECT_EQ(idsOf(LLMModelCatalog::cachedModels("openai")), std::vector<std::string>{"gpt-6"});
  LLMModelCatalog::clearCache();
}

}  // namespace
}  // namespace brevanto
