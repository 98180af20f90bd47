// The rented GPU pod: what its set-up installs, the request that creates it and the
// RunPod calls against a stand-in of RunPod's REST API.

#include <gtest/gtest.h>

#include <QSettings>
#include <QTest>
#include <QTimer>
#include "foundation/Base64.h"
#include "foundation/Files.h"
#include "generate/FlowCatalogStore.h"
#include "generate/PodManager.h"

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "support/EventWait.h"
#include "support/FakeKeyring.h"
#include "support/GenerationStandIns.h"
#include "support/ScratchFolder.h"
#include "support/TaskTesting.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using Plan = FlowCatalogStore::InstallPlan;
using FlowCatalog::Model;
using FlowCatalog::Pack;

// No gated mark and no file name of its own. It is in every set of planDocument, so a plan that
// named a model once per set would show it twice.
const Model kVae{"vae", "https://huggingface.co/a/vae.safetensors", std::nullopt, std::nullopt};
const Model kUnet{"unet", "https://huggingface.co/a/unet.safetensors", true, std::nullopt};
// Same folder and address as kUnet, differing just in the last field. The plan tests expect both
// side by side, so two models count as the same only when the file name agrees too.
const Model kUnetRenamed{"unet", "https://huggingface.co/a/unet.safetensors", true, "other.safetensors"};

// The catalogue that the tests in this file plan from. "wan" and "ltx25" share kVae and pin the
// repository a/nodes to different commits, "aaa" and "bbb", so the order of the sets shows in the
// result. "yours-mine" has one ungated model and no packs. With withPacks false, d.packs stays
// unset, which is not the same as a map without entries.
FlowCatalog::Document planDocument(bool withPacks = true) {
  FlowCatalog::Document d;
  d.version = 3;
  d.comfyTag = "v0.3.40";
  d.modelSets = {{"wan", {kVae, kUnet}}, {"ltx25", {kVae, kUnetRenamed}}, {"yours-mine", {kVae}}};
  if (withPacks)
    d.packs = std::map<std::string, std::vector<Pack>>{
        {"wan", {{"https://github.com/a/nodes", "aaa"}, {"https://github.com/b/more", std::nullopt}}},
        {"ltx25", {{"https://github.com/a/nodes", "bbb"}, {"https://github.com/c/ltx", "ccc"}}}};
  return d;
}

// Runs installPlan over lists of set names and compares whole vectors, so the order counts as well
// as the members. Models are told apart by all their fields, packs by their repository alone.
TEST(PodInstallPlan, ModelsAndPacksOnceEachInTheOrderOfTheSets) {
  struct Case {
    const char* what;
    std::vector<std::string> sets;
    bool packs;
    std::vector<Model> models;
    std::vector<Pack> packList;
  };
  // Traced for {"ltx25", "wan"}: ltx25 gives kVae and kUnetRenamed, then wan's kVae is dropped as
  // a repeat and its kUnet is added. Of the packs, a/nodes keeps "bbb" from ltx25, c/ltx follows,
  // wan's "aaa" is passed over and b/more comes last without a pin. Swapping the two names would
  // install a/nodes at "aaa".
  const std::vector<Case> cases{
      {"a set named twice",
       {"wan", "wan"},
       true,
       {kVae, kUnet},
       {{"https://github.com/a/nodes", "aaa"}, {"https://github.com/b/more", std::nullopt}}},
      {"the first pin of a repository wins",
       {"ltx25", "wan"},
       true,
       {kVae, kUnetRenamed, kUnet},
       {{"https://github.com/a/nodes", "bbb"},
        {"https://github.com/c/ltx", "ccc"},
        {"https://github.com/b/more", std::nullopt}}},
      {"an unknown set adds nothing", {"nope", "wan"}, false, {kVae, kUnet}, {}},
      {"no sets", {}, true, {}, {}},
  };
  for (const Case& c : cases) {
    // A stored host is passed although no case names "yours-mine". The check on extraHosts below
    // therefore proves that stored hosts stay out of a plan made of shipped sets, and not merely
    // that there were none to add.
    const Plan plan = FlowCatalogStore::installPlan(c.sets, planDocument(c.packs), {"example.org"});
    EXPECT_EQ(plan.models, c.models) << c.what;
    EXPECT_EQ(plan.packs, c.packList) << c.what;
    EXPECT_EQ(plan.comfyTag, std::optional<std::string>("v0.3.40")) << c.what;
    EXPECT_EQ(plan.extraHosts, std::nullopt) << c.what;
  }
}

// Here "yours-mine" is among the sets, so the plan carries a host list. It is the stored hosts in
// their order, without huggingface.co, followed by civitai.com.
TEST(PodInstallPlan, ExtraHostsOnlyForThePersonsOwnSets) {
  struct Case {
    std::vector<std::string> stored;
    std::optional<std::vector<std::string>> hosts;
  };
  // With nothing stored the list still holds civitai.com. With huggingface.co and
  // models.example.org stored, the first is left out and civitai.com is added after the second.
  const std::vector<Case> cases{
      {{}, std::vector<std::string>{"civitai.com"}},
      {{"huggingface.co", "models.example.org"}, std::vector<std::string>{"models.example.org", "civitai.com"}},
      {{"civitai.com"}, std::vector<std::string>{"civitai.com", "civitai.com"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FlowCatalogStore::installPlan({"wan", "yours-mine"}, planDocument(), c.stored).extraHosts, c.hosts);
}

// Checks the plan's JSON in both directions. An unset tag, unset host list, unset gated mark and
// unset file name leave no key behind, while "models" and "packs" are written even when there is
// nothing in them.
TEST(PodInstallPlan, JsonWritesTheListsAlwaysAndReadsThemAsRequired) {
  const Plan bare = FlowCatalogStore::installPlan({"wan"}, planDocument(false), {});
  Plan noTag = bare;
  // planDocument always has a tag, so it is cleared by hand to show that the key disappears with
  // it.
  noTag.comfyTag.reset();
  EXPECT_EQ(noTag.toJson(),
            Json::parse(R"({"models": [{"folder": "vae", "url": "https://huggingface.co/a/vae.safetensors"},
    {"folder": "unet", "url": "https://huggingface.co/a/unet.safetensors", "gated": true}], "packs": []})"));
  const Plan mine = FlowCatalogStore::installPlan({"yours-mine"}, planDocument(), {});
  // This plan has extraHosts and a tag set, so the round trip covers the optional fields that the
  // JSON above leaves out.
  EXPECT_EQ(Plan::fromJson(mine.toJson()), mine);
  EXPECT_EQ(Plan::fromJson(Json::parse(R"({"models": [], "packs": []})")), Plan{});
  // A missing "models" is an error and not an empty list, so a damaged plan can't pass for one
  // that has nothing to install.
  EXPECT_THROW(Plan::fromJson(Json::parse(R"({"packs": []})")), JsonError);
}

// The request that the body and API tests share. planDocument has no "scail", so the plan holds
// ltx25's models and packs alone, yet both names still go to the pod in MODEL_SETS. Both tokens
// are left unset, which the test of the environment relies on.
PodManager::PodRequest podRequest() {
  PodManager::PodRequest r;
  r.name = "brevanto-remix-0a1b2c3d";
  r.sets = {"scail", "ltx25"};
  r.plan = FlowCatalogStore::installPlan(r.sets, planDocument(), {});
  r.setupScript = "#!/bin/bash\necho hi\n";
  r.podToken = "tok";
  return r;
}

// Builds the body twice: once from podRequest as it stands, then with the optional parts changed,
// so that each key that depends on a setting is seen both present and absent.
TEST(PodRequestBody, MachineImagePortsAndTheSetUpEnvironment) {
  const PodManager::PodRequest r = podRequest();
  const Json body = PodManager::requestBody(r);
  EXPECT_EQ(body.at("name"), "brevanto-remix-0a1b2c3d");
  EXPECT_EQ(body.at("imageName"), "runpod/pytorch:2.8.0-py3.11-cuda12.8.1-cudnn-devel-ubuntu22.04");
  // Comparing with a JSON array fixes the order of the cards too. The order matters because the
  // "custom" priority asked for below goes by the list as given.
  EXPECT_EQ(body.at("gpuTypeIds"), Json::parse(R"(["NVIDIA A40", "NVIDIA RTX A6000", "NVIDIA L40S",
    "NVIDIA RTX 6000 Ada Generation"])"));
  EXPECT_EQ(body.at("gpuTypePriority"), "custom");
  EXPECT_EQ(body.at("gpuCount"), 1);
  EXPECT_EQ(body.at("cloudType"), "SECURE");
  EXPECT_EQ(body.at("containerDiskInGb"), 140);
  EXPECT_EQ(body.at("volumeInGb"), 0);
  EXPECT_EQ(body.at("ports"), Json::parse(R"(["8188/http", "8080/http"])"));
  EXPECT_EQ(body.at("allowedCudaVersions"), Json::parse(R"(["12.8", "12.9", "13.0"])"));
  // The set-up script travels inside the environment as Base64 and is unpacked by this command in
  // the container. Its line breaks and quotes therefore never pass through the shell's own
  // parsing. The variable's name here must stay the same as the key in env, or the pod would run
  // an empty script.
  EXPECT_EQ(body.at("dockerStartCmd"),
            Json::parse(R"(["bash", "-c", "echo $SETUP_B64 | base64 -d > /setup.sh && bash /setup.sh"])"));
  EXPECT_FALSE(body.contains("networkVolumeId"));
  const Json& env = body.at("env");
  EXPECT_EQ(base64Decode(env.at("SETUP_B64").get<std::string>()), r.setupScript);
  EXPECT_EQ(env.at("MODEL_SETS"), "scail,ltx25");
  // Decoded and read back into a plan before comparing, so the order of the JSON keys and the
  // spacing don't matter.
  EXPECT_EQ(
      FlowCatalogStore::InstallPlan::fromJson(Json::parse(*base64Decode(env.at("MODELS_B64").get<std::string>()))),
      r.plan);
  EXPECT_EQ(env.at("POD_TOKEN"), "tok");
  // Tokens that aren't set leave no variable at all, rather than an empty one that the pod would
  // find defined.
  EXPECT_FALSE(env.contains("HF_TOKEN"));
  EXPECT_FALSE(env.contains("CIVITAI_TOKEN"));

  PodManager::PodRequest community = r;
  community.secure = false;
  // The volume's id is trimmed: " \tvol42 " is sent as "vol42". The mount path appears together
  // with it.
  community.networkVolume = " \tvol42 ";
  community.huggingFace = "hf_x";
  community.civitai = "";
  const Json other = PodManager::requestBody(community);
  EXPECT_EQ(other.at("cloudType"), "COMMUNITY");
  EXPECT_EQ(other.at("networkVolumeId"), "vol42");
  EXPECT_EQ(other.at("volumeMountPath"), "/workspace");
  EXPECT_EQ(other.at("env").at("HF_TOKEN"), "hf_x");
  EXPECT_FALSE(other.at("env").contains("CIVITAI_TOKEN")) << "an empty Civitai token is not sent";
  // An id of nothing but spaces trims to nothing and counts as no volume, so the mount path goes
  // as well.
  community.networkVolume = "   ";
  EXPECT_FALSE(PodManager::requestBody(community).contains("volumeMountPath"));
}

TEST(PodRequestBody, DiskNameAndTheTokenRules) {
  // ltx25 together with a second set gets 140 GB, while ltx25 or scail alone, or no set, gets 80.
  // Names are matched by case: "LTX25" isn't recognised, so the last row stays at 80 although it
  // lists two sets.
  const std::vector<std::pair<std::vector<std::string>, int>> disks{
      {{"wan-animate", "ltx25"}, 140}, {{"ltx25", "scail"}, 140}, {{"ltx25"}, 80}, {{"scail"}, 80}, {{}, 80},
      {{"LTX25", "scail"}, 80}};
  for (const auto& [sets, gb] : disks) EXPECT_EQ(PodManager::containerDiskGB(sets), gb) << sets.size();

  const std::string name = PodManager::newPodName();
  // "brevanto-remix-" has 15 characters and 8 more follow, which makes 23. The name must differ
  // from pod to pod, because a pod whose creation went unanswered is found again by it.
  EXPECT_EQ(name.size(), 23U);
  EXPECT_TRUE(name.starts_with("brevanto-remix-"));
  EXPECT_NE(name, PodManager::newPodName());
  EXPECT_EQ(PodManager::bundledSetupScript(),
            readFile(std::filesystem::path(BV_SOURCE_DIR) / "src/generate/resources/pod-setup.sh"));
  EXPECT_EQ(PodManager::newPodToken().size(), 32U);
  EXPECT_NE(PodManager::newPodToken(), PodManager::newPodToken());

  // "wan" includes kUnet, which is marked gated, and one such model is enough. "yours-mine" has
  // just kVae, and an unknown set adds no models, so neither asks for a token.
  EXPECT_TRUE(PodManager::needsHuggingFace({"wan"}, planDocument()));
  EXPECT_FALSE(PodManager::needsHuggingFace({"yours-mine", "nope"}, planDocument()));

  // Puts the address under test second, after a Hugging Face model, so the answer has to come from
  // looking past the first entry.
  const auto civitai = [](const std::string& url) {
    FlowCatalogStore::InstallPlan plan;
    plan.models = {kVae, {"loras", url, std::nullopt, std::nullopt}};
    return PodManager::downloadsFromCivitai(plan);
  };
  EXPECT_TRUE(civitai("https://civitai.com/api/download/models/123"));
  EXPECT_FALSE(civitai("https://cdn.civitai.com/api/download/models/123")) << "a sub-domain is not the host";
  // The host decides: civitai.com in the path doesn't count, and text that is no address at all
  // gives false instead of an error.
  EXPECT_FALSE(civitai("https://huggingface.co/civitai.com/x"));
  EXPECT_FALSE(civitai("not a url at all"));
}

using testing::RunPodScript;
using testing::ServiceStandIn;

std::shared_ptr<LiveRunPodAPI> liveAt(const ServiceStandIn& service, std::string key = "rp_key",
                                      std::chrono::milliseconds timeout = RunPod::kTimeout) {
  const std::string host = service.address();
  return std::make_shared<LiveRunPodAPI>(
      [host, key, timeout] {
        RunPod::Environment e;
        e.restHost = host;
        e.graphQLHost = host;
        e.apiKey = [key] { return std::optional<std::string>(key); };
        e.timeout = timeout;
        return e;
      },
      [&service] { return service.address("/{pod}-{port}"); });
}

template <class T>
std::string failure(std::variant<T, std::string> outcome) {
  // The string alternative is the error. The placeholder for success lets a check on the error's
  // text fail with something readable instead of throwing from std::get.
  return std::holds_alternative<std::string>(outcome) ? std::get<std::string>(outcome) : "(no failure)";
}

QByteArray bodyBytes() { return QByteArray::fromStdString(PodManager::requestBody(podRequest()).dump()); }

// Follows one pod through creation, listing and deletion against a single account, so each step
// depends on the one before. It ends with a key that the account doesn't accept.
TEST(RunPodPodAPI, CreateListAndDeleteWithTheKey) {
  testing::ensureOffscreenApplication();
  ServiceStandIn service;
  auto account = testing::scriptRunPodAccount(service);
  const auto api = liveAt(service);
  const auto made = testing::runTask(api->create(bodyBytes()));
  ASSERT_TRUE(std::holds_alternative<RunPod::Pod>(made)) << failure(made);
  const RunPod::Pod pod = std::get<RunPod::Pod>(made);
  EXPECT_EQ(pod.name, "brevanto-remix-0a1b2c3d");
  EXPECT_EQ(pod.costPerHour, 0.59);
  const auto sent = service.requestsTo("/v1/pods");
  // Must be read before the listing below, which asks the same path and would add to the count.
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].header("authorization"), "Bearer rp_key");
  EXPECT_EQ(sent[0].header("user-agent"), "Brevanto-remix/1.0");
  EXPECT_EQ(sent[0].header("content-type"), "application/json");
  EXPECT_EQ(Json::parse(sent[0].body), PodManager::requestBody(podRequest()));

  const auto listed = testing::runTask(api->listPods());
  ASSERT_TRUE(std::holds_alternative<std::vector<RunPod::Pod>>(listed)) << failure(listed);
  ASSERT_EQ(std::get<std::vector<RunPod::Pod>>(listed).size(), 1U);
  const auto deleted = [&](std::string id) {
    // deletePod has no result that this test needs, so the wrapper returns a bool for runTask to
    // carry beside an error's text. The coroutine reads its captures through the lambda object,
    // which is a temporary: it lives until the end of this full expression, so runTask has to
    // finish the task within it.
    return failure(testing::runTask([&]() -> QCoro::Task<bool> {
      co_await api->deletePod(id);
      co_return true;
    }()));
  };
  EXPECT_EQ(deleted(pod.id), "(no failure)");
  EXPECT_TRUE(account->pods().empty());
  // The pod is already gone, so the second deletion reports the 404 as an error and doesn't pass
  // silently.
  EXPECT_TRUE(deleted(pod.id).starts_with("RunPod answered 404: ")) << deleted(pod.id);

  const auto wrongKey = liveAt(service, "stolen");
  EXPECT_TRUE(failure(testing::runTask(wrongKey->listPods())).starts_with("RunPod answered 401: "));
}

// Each way a creation can fail has its own opening words: an HTTP error names its status, an
// answer that can't be used says so, and no answer counts as not reached. At this level "late"
// looks just like a plain 500; the pod that appears afterwards matters to the manager's tests.
TEST(RunPodPodAPI, CreateFailuresSayWhatRunPodDid) {
  testing::ensureOffscreenApplication();
  struct Case {
    RunPodScript::Create create;
    std::string starts;
  };
  const std::vector<Case> cases{
      {RunPodScript::Create::badRequest, "RunPod answered 400: "},
      {RunPodScript::Create::serverError, "RunPod answered 500: "},
      {RunPodScript::Create::late, "RunPod answered 500: "},
      {RunPodScript::Create::emptyId, "RunPod answered in a way Brevanto didn't expect."},
      {RunPodScript::Create::silent, "RunPod couldn't be reached: "},
  };
  for (const Case& c : cases) {
    ServiceStandIn service;
    RunPodScript script;
    script.create = c.create;
    script.silenceMs = 3000;
    testing::scriptRunPodAccount(service, script);
    // The limit of 300 ms is far below the 3000 ms of silence, so the silent case ends by the
    // client's own time limit and not by a late answer.
    const auto api = liveAt(service, "rp_key", std::chrono::milliseconds(300));
    const std::string said = failure(testing::runTask(api->create(bodyBytes())));
    EXPECT_TRUE(said.starts_with(c.starts)) << said;
  }
}

// The status has three outcomes: a line, an empty optional when there is nothing usable to read,
// or an error's text. A wrong token, a strange id, a booting pod and an oversized answer all give
// the empty optional, so a caller that polls can simply ask again.
TEST(RunPodPodAPI, TheStatusLineIsTrimmedAndNeedsThePodsToken) {
  testing::ensureOffscreenApplication();
  ServiceStandIn service;
  RunPodScript script;
  script.statusLines = {"  ready \r\n"};
  auto account = testing::scriptRunPodAccount(service, script);
  account->addPod("abc123", "brevanto-remix-00000000", "tok");
  const auto api = liveAt(service);
  EXPECT_EQ(testing::runTask(api->status("abc123", "tok")),
            (std::variant<std::optional<std::string>, std::string>(std::optional<std::string>("ready"))));
  EXPECT_EQ(service.requestsTo("/abc123-8080/status.txt").back().header("authorization"), "Bearer tok");
  const auto none = std::variant<std::optional<std::string>, std::string>(std::optional<std::string>());
  EXPECT_EQ(testing::runTask(api->status("abc123", "wrong")), none) << "another token reads nothing";
  // The id becomes part of an address, so one with dots and a slash is turned down before it could
  // change the path.
  EXPECT_EQ(testing::runTask(api->status("../x", "tok")), none) << "an id that is no pod id makes no address";
  script.statusLines = {};
  account->setScript(script);
  EXPECT_EQ(testing::runTask(api->status("abc123", "tok")), none) << "502 while the pod boots";
  // The line begins like a set-up error but is over 10,000 bytes long. It is dropped whole, so it
  // isn't cut to length and then taken for an error.
  script.statusLines = {"error: \x1b[31m" + std::string(10000, 'x')};
  account->setScript(script);
  EXPECT_EQ(testing::runTask(api->status("abc123", "tok")), none) << "more than 4 KiB is not a status line";
  script.statusLines = {"downloading models \x1b[31m3/7"};
  account->setScript(script);
  const auto line = testing::runTask(api->status("abc123", "tok"));
  ASSERT_TRUE(std::holds_alternative<std::optional<std::string>>(line));
  // A short line with an escape character is kept, but the escape itself is gone, so it can't
  // reach a terminal or a log.
  EXPECT_EQ(std::get<std::optional<std::string>>(line)->find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

using Kind = PodManager::Phase::Kind;
using std::chrono::system_clock;
using namespace std::chrono_literals;

// A pod manager on the RunPod stand-in, whose clock moves only when the test says.
struct PodRig {
  // The order of the members matters. The manager keeps raw pointers to settings and keys, and its
  // callbacks read time, hfToken, script and service through this object. As pods is declared last
  // it is destroyed first, while all of these still exist.
  testing::ScratchFolder dir;
  ServiceStandIn service;
  std::shared_ptr<testing::RunPodAccount> account;
  std::unique_ptr<Settings> settings;
  // Tests set refuseWrites and read items here after the secret store was built on it, so this is
  // the view from outside into what the store wrote.
  testing::Keyring keyring;
  std::unique_ptr<SecretStore> keys;
  // Read through Timing's clock on each call. Moving it forward makes minutes of idling pass at
  // once, while the ticks themselves run in real time.
  system_clock::time_point time = system_clock::time_point(std::chrono::seconds(1'800'000'000));
  // Also read when the manager asks, so a test can set or clear the token and the script after
  // make().
  std::optional<std::string> hfToken;
  std::optional<std::string> script = std::string("#!/bin/bash\necho set-up\n");
  std::unique_ptr<PodManager> pods;

  explicit PodRig(RunPodScript s = {}) {
    account = testing::scriptRunPodAccount(service, std::move(s));
    settings = std::make_unique<Settings>(std::make_unique<QSettings>(
        QString::fromStdString((dir.path() / "settings.conf").string()), QSettings::IniFormat));
    keys = std::make_unique<SecretStore>(std::make_unique<testing::FakeKeyring>(keyring), *settings);
  }
  std::filesystem::path stateFile() const { return dir.path() / "Brevanto" / "remix-pod.json"; }
  // Plays a launch of the program. Calling it again plays the next launch: the old manager goes
  // first, so that two never work on one state file, and the new one starts from what the file and
  // the secret store hold. A reference or record taken from the earlier manager is dead
  // afterwards, which is why tests copy ids and tokens first.
  PodManager& make(std::chrono::milliseconds quitBound = 2000ms) {
    pods.reset();
    PodManager::Timing timing;
    // Ticks and status polls come every 5 ms of real time, so a test that moves the clock has to
    // let events run before the manager notices.
    timing.tick = 5ms;
    timing.statusEvery = 5ms;
    timing.quitBound = quitBound;
    timing.clock = [this] { return time; };
    PodManager::Secrets secrets{[this] { return hfToken; }, [] { return std::optional<std::string>("cv"); },
                                keys.get()};
    pods = std::make_unique<PodManager>(
        stateFile(), [this] { return script; }, std::vector<std::chrono::seconds>{0s, 5s, 15s},
        liveAt(service, "rp_key", 1500ms), settings.get(), secrets, timing,
        [this] { return service.address("/{pod}-{port}"); });
    return *pods;
  }
  Json stateJson() const { return Json::parse(readFile(stateFile())); }
  // Handles events while it waits, since timers and network answers need the event loop. It gives
  // false after 10 s, so callers assert on it.
  bool waitFor(const std::function<bool()>& done) { return testing::waitHandlingEvents(done, 10s); }
};

FlowCatalog::Document wanCatalog() { return planDocument(); }

// Starts a pod for these sets; the error's text, or "(no failure)".
QCoro::Task<> startInto(PodManager& pods, std::vector<std::string> sets, std::optional<bool> secure, bool& done,
                        std::optional<std::string>& error) {
  // An exception would otherwise stay inside a task that nobody awaits. Here it becomes text, and
  // done is set on both paths so that a waiting test always learns that the start has ended.
  try {
    co_await pods.start(std::move(sets), wanCatalog(), secure);
  } catch (const std::exception& e) {
    error = e.what();
  }
  done = true;
}

std::string startPod(PodManager& pods, const std::vector<std::string>& sets) {
  bool done = false;
  std::optional<std::string> error;
  // The task isn't awaited: a QCoro task begins to run when it is called and goes on while the
  // loop below handles events.
  startInto(pods, sets, std::nullopt, done, error);
  testing::waitHandlingEvents([&] { return done; }, std::chrono::seconds(10));
  // Tells a start that failed from one that never finished, so a hang shows up as its own text in
  // the failed check.
  return done ? error.value_or("(no failure)") : "(still starting)";
}

// Writes a record, reads it back, then spoils one field at a time. An unknown key or a null for
// the optional gpu is tolerated, but a missing or mistyped required field refuses the whole
// record, as a pod followed on half its data could be billed or deleted wrongly.
TEST(PodManagerStateFile, RecordsReadBackAndHalfRecordsAreNotAdopted) {
  PodManager::Record r;
  r.id = "abc123";
  r.ratePerHour = 0.59;
  r.createdAt = system_clock::time_point(std::chrono::seconds(1'700'000'000));
  r.lastActivity = r.createdAt + 90s;
  r.sets = {"wan"};
  r.loaded = {"remix-wan"};
  const Json j = r.toJson();
  // The file counts seconds from 1 January 2001, which is 978,307,200 s after the Unix epoch:
  // 1,700,000,000 becomes 721,692,800. Writing Unix time here would put every stored pod 31 years
  // into the future when it is read.
  EXPECT_DOUBLE_EQ(j.at("createdAt").get<double>(), 1'700'000'000 - 978'307'200) << "seconds since 2001";
  EXPECT_FALSE(j.contains("gpu"));
  EXPECT_EQ(PodManager::Record::decode(j), r);
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
    bool adopted;
  };
  const std::vector<Case> cases{{"gpu null", [](Json& x) { x["gpu"] = nullptr; }, true},
                                {"unknown key", [](Json& x) { x["later"] = 1; }, true},
                                {"no loaded", [](Json& x) { x.erase("loaded"); }, false},
                                {"secure as text", [](Json& x) { x["secure"] = "yes"; }, false},
                                {"empty id", [](Json& x) { x["id"] = ""; }, false},
                                {"date not a number", [](Json& x) { x["createdAt"] = "2024"; }, false}};
  for (const Case& c : cases) {
    // Each case changes its own copy, so one spoilt field can't hide the effect of the next.
    Json changed = j;
    c.change(changed);
    EXPECT_EQ(PodManager::Record::decode(changed).has_value(), c.adopted) << c.what;
  }
}

TEST(PodManagerStateFile, ThePodsTokenIsKeptInTheSecretStoreFoundAgainAndRemovedWithThePod) {
  RunPodScript script;
  script.statusLines = {"ready"};
  PodRig rig(script);
  PodManager& pods = rig.make();
  // planDocument has no set of this name, so the plan is empty and asks for no Hugging Face token.
  // That lets this test and others start a pod without setting hfToken.
  ASSERT_EQ(startPod(pods, {"vae-only"}), "(no failure)");
  ASSERT_TRUE(pods.record());
  // Copied out before the second make(), which destroys the manager that the record belongs to.
  const std::string id = pods.record()->id;
  const std::string token = pods.record()->token;
  ASSERT_FALSE(token.empty());
  EXPECT_FALSE(rig.stateJson().contains("token"));
  // Searches the raw text, so the token would be found under another key or inside another value
  // too.
  EXPECT_EQ(readFile(rig.stateFile()).find(token), std::string::npos) << "no trace of the token in the file";
  EXPECT_EQ(rig.keys->string("runpod.podToken." + id), token);

  // The next launch finds the pod and reads its token back from the store.
  PodManager& found = rig.make();
  ASSERT_TRUE(found.record());
  EXPECT_EQ(found.phase().kind, Kind::found);
  EXPECT_EQ(found.record()->token, token);
  // A pod found at launch stays in the found phase until it is asked to be followed; from there
  // its status line leads to ready.
  found.startFollowing();
  ASSERT_TRUE(rig.waitFor([&] { return found.phase().kind == Kind::ready; })) << found.statusText();
  EXPECT_EQ(found.server()->token, token) << "the pod's own token opens its ComfyUI";

  // The same wrapper as for the client: runTask gets a value to return, and the deletion is
  // finished before the checks below look at its effects.
  testing::runTask([&]() -> QCoro::Task<bool> {
    co_await found.deletePod(std::string("asked"));
    co_return true;
  }());
  EXPECT_EQ(found.phase().kind, Kind::none) << found.statusText();
  EXPECT_EQ(rig.keys->lookup("runpod.podToken." + id).state, SecretStore::Lookup::State::absent);
  EXPECT_FALSE(std::filesystem::exists(rig.stateFile()));
}

// Runs the move twice. When the keyring takes the token it leaves the file; when the keyring
// refuses, the file keeps it, because removing it first would lose access to a pod that is still
// running.
TEST(PodManagerStateFile, ATokenInAnEarlierFileMovesToTheSecretStoreAndStaysWhileItIsRefused) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "the keyring refuses" : "the keyring takes it");
    PodRig rig;
    rig.keyring.refuseWrites = refused;
    PodManager::Record r;
    r.id = "oldpod1";
    r.ratePerHour = 0.59;
    r.createdAt = r.lastActivity = rig.time;
    r.sets = {"wan"};
    Json old = r.toJson();
    // toJson leaves the token out, so it is added by hand to get the older form of the file. The
    // file must be in place before make(), as the manager reads it while it is built.
    old["token"] = "t0ken0fanearlierversion";
    std::filesystem::create_directories(rig.stateFile().parent_path());
    writeFileAtomically(rig.stateFile(), old.dump());

    PodManager& pods = rig.make();
    ASSERT_TRUE(pods.record());
    EXPECT_EQ(pods.record()->token, "t0ken0fanearlierversion");
    const Json state = rig.stateJson();
    EXPECT_EQ(state.at("id"), "oldpod1") << "the rest of the record stays";
    if (refused) {
      EXPECT_EQ(state.at("token"), "t0ken0fanearlierversion") << "the only copy is not thrown away";
      // The remaining checks are about a successful move, so the refused round ends here.
      continue;
    }
    EXPECT_EQ(rig.keyring.items["runpod.podToken.oldpod1"], "t0ken0fanearlierversion");
    EXPECT_FALSE(state.contains("token"));
    // The file no longer holds a token at this point, so a new manager that knows it must have got
    // it from the store.
    EXPECT_EQ(rig.make().record()->token, "t0ken0fanearlierversion") << "and is read from the store from now on";
  }
}

// First asks stopReason about chosen moments without moving the clock, then moves the clock and
// lets the tick do the deletion.
TEST(PodManagerClock, StopRulesOnAPodFoundFromLastTime) {
  testing::ensureOffscreenApplication();
  PodRig rig;
  PodManager::Record r;
  r.id = "found1";
  r.ratePerHour = 0.59;
  r.createdAt = rig.time;
  r.lastActivity = rig.time;
  r.sets = {"wan"};
  std::filesystem::create_directories(rig.stateFile().parent_path());
  writeFileAtomically(rig.stateFile(), r.toJson().dump());
  // The account needs the pod as well as the file does, or the deletion at the end would be
  // answered with a 404.
  rig.account->addPod("found1", "brevanto-remix-aaaaaaaa");
  PodManager& pods = rig.make();
  EXPECT_EQ(pods.phase().kind, Kind::found);
  EXPECT_EQ(pods.statusText(), "A pod from last time is still running");
  EXPECT_TRUE(pods.isClockRunning());
  // createdAt and lastActivity are equal here, so one offset serves both the idle rule and the
  // spending cap.
  const auto t = [&](std::chrono::seconds s) { return std::optional(r.createdAt + s); };
  EXPECT_EQ(pods.stopReason(t(599s)), std::nullopt);
  // Without a stored setting the idle limit is 10 minutes, and it applies at exactly 600 s, not
  // after it.
  EXPECT_EQ(pods.stopReason(t(600s)), "idle");
  // Zero turns the idle rule off. It has to be off here, since it would answer "idle" long before
  // the cap is reached.
  rig.settings->set(PodManager::kIdleMinutesKey, 0.0);
  // At 0.59 an hour, 18,305 s cost 2.99999 and 18,306 s cost 3.00015, so the cap of 3 falls
  // between these two seconds.
  EXPECT_EQ(pods.stopReason(t(18'305s)), std::nullopt) << "3 / 0.59 hours is a little over 18305 s";
  EXPECT_EQ(pods.stopReason(t(18'306s)), "cap");
  rig.settings->set(PodManager::kSessionCapKey, 0.0);
  EXPECT_EQ(pods.stopReason(t(100'000s)), std::nullopt) << "a cap of 0 is off";
  rig.settings->set(PodManager::kSessionCapKey, 1e300);
  // An absurdly large setting is brought down to the largest cap allowed, so it can't work as a
  // second way to say no limit.
  EXPECT_EQ(pods.sessionCap(), PodManager::kLargestCap);
  rig.settings->set(PodManager::kIdleMinutesKey, 12.7);
  // The message drops the fraction, but the rule keeps it: 12.7 minutes are 762 s, which is the
  // step the clock takes below.
  EXPECT_EQ(PodManager::stopMessage("idle", pods.idleMinutes()), "Pod deleted after 12 idle minutes");
  for (const char* reason : {"quit", "asked", "setup", "retry"})
    EXPECT_EQ(PodManager::stopMessage(reason, 12.7), "No pod");
  EXPECT_EQ(PodManager::stopMessage("cap", 1), "Pod deleted at your spending cap");
  // Puts a normal cap back. After 762 s the spend is about 0.12, so idling must be what ends the
  // pod.
  rig.settings->set(PodManager::kSessionCapKey, 3.0);

  // The clock: after 12.7 idle minutes the found pod is deleted.
  rig.time += 762s;
  ASSERT_TRUE(rig.waitFor([&] { return pods.phase().kind == Kind::none; })) << pods.statusText();
  EXPECT_EQ(pods.lastStopReason(), "idle");
  EXPECT_EQ(pods.statusText(), "Pod deleted after 12 idle minutes");
  EXPECT_FALSE(std::filesystem::exists(rig.stateFile()));
  EXPECT_TRUE(rig.account->pods().empty());
}

// Checks the rate as it comes in from the file. Taken as written, a rate of zero would never reach
// the cap and a negative one would move away from it, so the manager puts its own rate in place of
// both.
TEST(PodManagerClock, ANegativeNaNOrZeroRateTakesTheFallbackSoTheCapHolds) {
  testing::ensureOffscreenApplication();
  for (const double rate : {-1.0, std::nan(""), 0.0}) {
    PodRig rig;
    PodManager::Record r;
    r.id = "rate1";
    r.ratePerHour = rate;
    r.createdAt = r.lastActivity = rig.time;
    Json j = r.toJson();
    if (std::isnan(rate)) j["ratePerHour"] = -0.0001;  // JSON holds no NaN: a negative stands in
    std::filesystem::create_directories(rig.stateFile().parent_path());
    writeFileAtomically(rig.stateFile(), j.dump());
    PodManager& pods = rig.make();
    // With the idle rule on, stopReason would answer "idle" at this moment and say nothing about
    // the rate.
    rig.settings->set(PodManager::kIdleMinutesKey, 0.0);
    EXPECT_EQ(pods.stopReason(r.createdAt + 18'306s), "cap") << rate;
    EXPECT_EQ(pods.record()->ratePerHour, PodManager::kSecureRate) << "a pod is never counted as free";
  }
}

// A state file nested 100,000 deep is no pod: the manager starts with none and keeps
// going, and the file is left for the person to look at.
TEST(PodManagerStateFile, AFileNestedTooDeepIsNoPod) {
  testing::ensureOffscreenApplication();
  PodRig rig;
  std::filesystem::create_directories(rig.stateFile().parent_path());
  // The brackets balance, so the text is well-formed JSON and its depth alone is what makes it
  // unusable.
  writeFileAtomically(rig.stateFile(), std::string(100'000, '[') + std::string(100'000, ']'));
  // "wan" includes a gated model, so the start at the end needs this token to get as far as
  // creating a pod.
  rig.hfToken = "hf_token";
  PodManager& pods = rig.make();
  EXPECT_FALSE(pods.record());
  EXPECT_EQ(pods.phase().kind, Kind::none);
  EXPECT_TRUE(std::filesystem::exists(rig.stateFile()));
  EXPECT_EQ(startPod(pods, {"wan"}), "(no failure)") << "a new pod starts as ever";
}

// Takes one pod from two overlapping starts through set-up, a run and the idle limit to its
// deletion. The clock stands still until the pod is ready, so the later steps can be counted in
// exact seconds.
TEST(PodManagerLife, OneStartMakesOnePodThatIsSetUpUsedAndDeletedWhenIdle) {
  testing::ensureOffscreenApplication();
  RunPodScript script;
  script.statusLines = {"booting", "installing ComfyUI", "downloading models 1/2", "downloading models 2/2", "ready"};
  PodRig rig(script);
  rig.hfToken = "hf_secret";
  PodManager& pods = rig.make();
  std::vector<std::string> seen;
  // Collects each text as it is shown, because the stages of set-up pass within a few milliseconds
  // and would be missed by looking afterwards.
  QObject::connect(&pods, &PodManager::phaseChanged, [&] { seen.push_back(pods.statusText()); });
  std::optional<std::string> firstError, secondError;
  bool firstDone = false, secondDone = false;
  startInto(pods, {"wan"}, std::nullopt, firstDone, firstError);
  // Called while the first start is still waiting for its answer, and with other sets and another
  // cloud. It ends without an error but changes nothing: the one body sent below still names
  // "wan".
  startInto(pods, {"other"}, false, secondDone, secondError);
  ASSERT_TRUE(rig.waitFor([&] { return firstDone && secondDone; }));
  EXPECT_EQ(firstError, std::nullopt);
  EXPECT_EQ(secondError, std::nullopt);
  ASSERT_EQ(rig.account->createBodies().size(), 1U) << "two starts make one pod";
  const Json body = rig.account->createBodies()[0];
  EXPECT_EQ(body.at("env").at("HF_TOKEN"), "hf_secret");
  EXPECT_EQ(body.at("env").at("MODEL_SETS"), "wan");
  ASSERT_TRUE(rig.waitFor([&] { return pods.phase().kind == Kind::ready; })) << pods.statusText();
  EXPECT_EQ(pods.setupProgress(), 1);
  EXPECT_NE(std::ranges::find(seen, "Setting up: downloading models 1/2"), seen.end());
  EXPECT_NE(std::ranges::find(seen, "Starting a pod\u2026"), seen.end());
  const Json state = rig.stateJson();
  EXPECT_EQ(state.at("id"), pods.record()->id);
  EXPECT_EQ(state.at("ratePerHour"), 0.59);
  EXPECT_EQ(state.at("sets"), Json::array({"wan"}));
  ASSERT_TRUE(pods.server());
  EXPECT_EQ(pods.server()->token, pods.record()->token);
  EXPECT_FALSE(pods.record()->token.empty());
  // The clock hasn't moved since the start, so the deadline is exactly the default 10 minutes from
  // now.
  EXPECT_EQ(pods.idleDeadline(), rig.time + 600s);

  // A run marks it busy: the idle rule waits, the cap doesn't.
  pods.setBusy(true);
  EXPECT_EQ(pods.idleDeadline(), std::nullopt);
  // An hour is well past the idle limit and costs 0.59, below the cap of 3, so nothing stops a
  // busy pod here.
  EXPECT_EQ(pods.stopReason(rig.time + 3600s), std::nullopt);
  rig.time += 300s;
  pods.setBusy(false);
  // Records which flow was loaded and starts the idle count again from the current time, 300 s
  // into the session.
  pods.markActivity("remix-wan");
  EXPECT_EQ(rig.stateJson().at("loaded"), Json::array({"remix-wan"}));
  // No events have been handled since the clock moved, so no tick has run and the sum is still the
  // old one.
  EXPECT_EQ(pods.spentSoFar(), 0) << "the spend moves with the clock's tick";
  ASSERT_TRUE(rig.waitFor([&] { return pods.spentSoFar() > 0; }));
  // One second short of the limit, counted from the last activity. The short wait that follows
  // lets several ticks see this time and leave the pod alone; the next second makes it 600.
  rig.time += 599s;
  QTest::qWait(30);
  EXPECT_EQ(pods.phase().kind, Kind::ready);
  rig.time += 1s;
  ASSERT_TRUE(rig.waitFor([&] { return pods.phase().kind == Kind::none; }));
  EXPECT_EQ(pods.lastStopReason(), "idle");
  EXPECT_FALSE(std::filesystem::exists(rig.stateFile()));
  EXPECT_TRUE(rig.account->pods().empty());
}

TEST(PodManagerLife, StartsThatCannotBeginChangeNothing) {
  testing::ensureOffscreenApplication();
  PodRig rig;
  rig.script.reset();
  PodManager& pods = rig.make();
  EXPECT_EQ(startPod(pods, {"vae-only"}), "The pod setup script is missing from the app.");
  rig.script = "#!/bin/bash\n";
  EXPECT_EQ(startPod(pods, {"wan"}),
            "These flows download gated models: add your Hugging Face token in Settings \u203A AI.");
  EXPECT_EQ(pods.phase().kind, Kind::none);
  EXPECT_TRUE(rig.service.requests().empty());
}

// A failed creation may still have made a pod that costs money. After a 500, silence or an
// unusable answer, the manager lists the pods and adopts the one with the name it sent. A 400
// means the request was refused, so it doesn't look.
TEST(PodManagerLife, FailedCreatesAdoptThePodRunPodMadeAnyway) {
  testing::ensureOffscreenApplication();
  struct Case {
    const char* what;
    RunPodScript::Create create;
    bool twice;  // a second pod of the same name is on the account
    Kind phase;
    std::size_t lists;
  };
  // The last column is the number of listings: the late pod needs a second look, a pod already
  // there needs one, and the refusal needs none.
  const std::vector<Case> cases{
      {"a 500 and a pod that shows late", RunPodScript::Create::late, false, Kind::settingUp, 2},
      {"no answer at all", RunPodScript::Create::silent, true, Kind::settingUp, 1},
      {"an empty id", RunPodScript::Create::emptyId, false, Kind::settingUp, 1},
      {"a 400 is not adopted", RunPodScript::Create::badRequest, false, Kind::failed, 0},
  };
  for (const Case& c : cases) {
    RunPodScript script;
    script.create = c.create;
    script.lateLists = 2;
    script.silenceMs = 4000;
    PodRig rig(script);
    rig.script = "#!/bin/bash\n";
    PodManager& pods = rig.make();
    // A pod with another name, which must be left alone. It shows that the clean-up goes by the
    // name and not by everything on the account.
    if (c.twice) rig.account->addPod("twin1", "placeholder");
    std::optional<std::string> error;
    bool done = false;
    if (c.twice)
      QTimer::singleShot(200, [&] {
        // The name is known once the body was sent: a twin of the same name appears.
        const auto bodies = rig.account->createBodies();
        if (!bodies.empty()) rig.account->addPod("twin2", bodies[0].at("name").get<std::string>());
      });
    startInto(pods, {"vae-only"}, std::nullopt, done, error);
    ASSERT_TRUE(rig.waitFor([&] { return done; })) << c.what;
    const std::string said = error.value_or("");
    EXPECT_EQ(pods.phase().kind, c.phase) << c.what << ": " << pods.statusText() << " / " << said;
    // Creations, listings and deletions share this path, so taking creations and deletions from
    // the total leaves the listings.
    EXPECT_EQ(rig.service.requestsTo("/v1/pods").size() - rig.account->createBodies().size() -
                  static_cast<std::size_t>(rig.account->deletes()),
              c.lists)
        << c.what << ": how often the pods were listed";
    if (c.phase == Kind::failed) {
      EXPECT_TRUE(said.starts_with("RunPod answered 400: ")) << said;
      EXPECT_FALSE(pods.record());
      continue;
    }
    ASSERT_TRUE(pods.record()) << c.what;
    EXPECT_TRUE(std::filesystem::exists(rig.stateFile())) << c.what;
    if (c.twice) {
      // Three pods were on the account: the placeholder, the one RunPod made and the twin. One of
      // the two with the same name is adopted and the other deleted, so that the person doesn't
      // pay for both.
      EXPECT_EQ(rig.account->pods().size(), 2U) << "the placeholder and the adopted pod stay, the twin goes";
      EXPECT_EQ(rig.account->deletes(), 1);
    }
  }
}

TEST(PodManagerLife, ASetUpErrorDeletesThePodAndSaysWhy) {
  testing::ensureOffscreenApplication();
  RunPodScript script;
  script.statusLines = {"installing ComfyUI", "error: no space left on the disk"};
  PodRig rig(script);
  PodManager& pods = rig.make();
  // The start itself succeeds, since creating the pod worked. The error comes later, through the
  // status line.
  EXPECT_EQ(startPod(pods, {"vae-only"}), "(no failure)");
  ASSERT_TRUE(rig.waitFor([&] { return pods.phase().kind == Kind::failed; }));
  EXPECT_EQ(pods.statusText(), "No space left on the disk. The pod was deleted.");
  // The record goes with the pod, but the phase stays failed so that the reason can still be read.
  EXPECT_FALSE(pods.record());
  EXPECT_EQ(pods.lastStopReason(), "setup");
  EXPECT_TRUE(rig.account->pods().empty());
}

TEST(PodManagerLife, ASetUpErrorLineIsOneSentenceForThePerson) {
  // The text after "error:" is trimmed, its first letter made a capital and a full stop added
  // unless there is one. The accented row shows that the capital works beyond ASCII, and an error
  // without text becomes a lone full stop.
  const struct {
    std::string line;
    std::string message;
  } rows[] = {
      {"error: no space left on the disk", "No space left on the disk."},
      {"error:", "."},
      {"error:\tdisk full.\t", "Disk full."},
      {"error: \u00e9chec du t\u00e9l\u00e9chargement", "\u00c9chec du t\u00e9l\u00e9chargement."},
      {"error:Already Capital.", "Already Capital."},
  };
  for (const auto& row : rows) EXPECT_EQ(PodManager::setupErrorMessage(row.line), row.message) << row.line;
}

TEST(PodManagerLife, TheSetUpErrorIsLoggedAsAnError) {
  testing::ensureOffscreenApplication();
  RunPodScript script;
  script.statusLines = {"error: no space left"};
  PodRig rig(script);
  PodManager& pods = rig.make();
  // Qt takes a plain function pointer as the message handler, so the lambda can't capture and the
  // list has to be static. It is cleared because it would otherwise keep its entries if the test
  // ran again in the same process.
  static std::vector<std::string> errors;
  errors.clear();
  const QtMessageHandler before =
      qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg) errors.push_back(text.toStdString());
      });
  EXPECT_EQ(startPod(pods, {"vae-only"}), "(no failure)");
  const bool failed = rig.waitFor([&] { return pods.phase().kind == Kind::failed; });
  // Put back before the assertion, which leaves the function when it fails and would leave later
  // tests with this handler.
  qInstallMessageHandler(before);
  ASSERT_TRUE(failed);
  // Compares the whole list, so the failure must be logged once and nothing else may be logged as
  // critical.
  EXPECT_EQ(errors, (std::vector<std::string>{"Pod setup failed: No space left."}));
}

// A pod that couldn't be deleted still costs money, so its record and file stay, the person is
// told where to delete it, and the clock tries again after a minute.
TEST(PodManagerLife, AFailedDeletionKeepsThePodAndIsRetried) {
  testing::ensureOffscreenApplication();
  RunPodScript script;
  script.statusLines = {"ready"};
  PodRig rig(script);
  PodManager& pods = rig.make();
  ASSERT_EQ(startPod(pods, {"vae-only"}), "(no failure)");
  ASSERT_TRUE(rig.waitFor([&] { return pods.phase().kind == Kind::ready; }));
  const std::string id = pods.record()->id;
  script.remove = RunPodScript::Delete::serverError;
  rig.account->setScript(script);
  testing::runTask([&]() -> QCoro::Task<bool> {
    co_await pods.deletePod(std::string("asked"));
    co_return true;
  }());
  EXPECT_EQ(pods.phase().kind, Kind::failed);
  EXPECT_TRUE(pods.statusText().starts_with("Couldn't delete pod " + id + ": RunPod answered 500: "))
      << pods.statusText();
  EXPECT_TRUE(pods.statusText().ends_with(". Delete it on runpod.io.")) << pods.statusText();
  EXPECT_TRUE(pods.record());
  EXPECT_TRUE(std::filesystem::exists(rig.stateFile()));
  script.remove = RunPodScript::Delete::done;
  rig.account->setScript(script);
  rig.time += 59s;
  QTest::qWait(40);
  // The one deletion counted is the failed one. At 59 s no second has been sent; the step to 60 s
  // sets it off, and the reason becomes "retry".
  EXPECT_EQ(rig.account->deletes(), 1) << "no retry before a minute";
  rig.time += 1s;
  ASSERT_TRUE(rig.waitFor([&] { return pods.phase().kind == Kind::none; }));
  EXPECT_EQ(pods.lastStopReason(), "retry");
  EXPECT_FALSE(std::filesystem::exists(rig.stateFile()));
}

// Quitting has to end even when RunPod doesn't answer. The deletion is then given up and the file
// left in place, so the next launch finds the pod. The second half checks the setting, off and
// then on.
TEST(PodManagerQuit, QuittingDeletesWithinTheBoundAndASilentRunPodLeavesThePodToBeFound) {
  testing::ensureOffscreenApplication();
  RunPodScript script;
  script.statusLines = {"ready"};
  script.silenceMs = 5000;
  PodRig rig(script);
  PodManager& pods = rig.make(800ms);
  ASSERT_EQ(startPod(pods, {"vae-only"}), "(no failure)");
  ASSERT_TRUE(rig.waitFor([&] { return pods.phase().kind == Kind::ready; }));
  script.remove = RunPodScript::Delete::silent;
  rig.account->setScript(script);
  // Uses the real clock, since the bound limits actual waiting and rig.time stands still. The
  // bound is 800 ms and the silence 5000 ms; the margin up to 2 s allows for a slow machine.
  const auto began = std::chrono::steady_clock::now();
  testing::runTask([&]() -> QCoro::Task<bool> {
    co_await pods.deleteAtQuitIfAsked();
    co_return true;
  }());
  EXPECT_LT(std::chrono::steady_clock::now() - began, 2s) << "the quit waits no longer than its bound";
  EXPECT_TRUE(std::filesystem::exists(rig.stateFile()));
  const std::string id = pods.record()->id;
  PodManager& again = rig.make();
  EXPECT_EQ(again.phase().kind, Kind::found);
  EXPECT_EQ(again.record()->id, id);

  script.remove = RunPodScript::Delete::done;
  rig.account->setScript(script);
  // RunPod would delete the pod now, so if the record stays it is because of this setting alone.
  rig.settings->set(PodManager::kDeleteOnQuitKey, false);
  testing::runTask([&]() -> QCoro::Task<bool> {
    co_await again.deleteAtQuitIfAsked();
    co_return true;
  }());
  EXPECT_TRUE(again.record()) << "the setting off keeps the pod";
  rig.settings->set(PodManager::kDeleteOnQuitKey, true);
  testing::runTask([&]() -> QCoro::Task<bool> {
    co_await again.deleteAtQuitIfAsked();
    co_return true;
  }());
  EXPECT_FALSE(again.record());
  EXPECT_EQ(again.lastStopReason(), "quit");
  EXPECT_FALSE(std::filesystem::exists(rig.stateFile()));
}

}  // namespace
}  // namespace brevanto

#include "generate/FilledFrame.h"

namespace brevanto {
namespace {

// Maps a point on a picture to the frame that the picture fills: scaled until both sides are
// covered, centred, with the overhang cut off. The point is given in fractions with y counted from
// the bottom, and the result in pixels from the top left.
TEST(PointInFilledFrame, PicturePointsLandWhereTheFilledFrameShowsThem) {
  struct Case {
    double x, y, w, h, frameW, frameH;
    FramePoint expected;
  };
  // For {0.5, 0.25} a 1000 x 1000 picture fills 832 x 480 at 832 x 832, with 176 pixels cut off at
  // the top. The point lies 0.75 of the way down, at 624, and 624 - 176 = 448. Points in the
  // cut-off part go to the nearest edge, at most 831 and 479. A picture without a width gives the
  // middle of the frame, and NaN counts as 0.
  const std::vector<Case> cases{
      {0.5, 0.5, 1920, 1080, 720, 1280, {360, 640}},
      {0.5, 0.25, 1000, 1000, 832, 480, {416, 448}},
      {0, 1, 1000, 1000, 832, 480, {0, 0}},
      {1, 0, 1000, 1000, 832, 480, {831, 479}},
      {0.3, 0.3, 0, 0, 832, 480, {416, 240}},
      {0.2, 0.7, 0, 100, 833, 481, {416.5, 240.5}},
      {-0.5, 0.5, 1000, 1000, 832, 480, {0, 240}},
      {1.5, 0.5, 1000, 1000, 832, 480, {831, 240}},
      {std::nan(""), 0.5, 1000, 1000, 832, 480, {0, 240}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pointInFilledFrame(c.x, c.y, c.w, c.h, c.frameW, c.frameH), c.expected) << c.x << "," << c.y;
}

}  // namespace
}  // namespace brevanto
