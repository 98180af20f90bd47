// The bridge to ComfyUI on the pod: a flow of Yours saved on the pod and loaded into
// the page, the graph brought back into the import review, the pod kept busy while
// ComfyUI works; each outcome one line for the window's header.
#include <gtest/gtest.h>

#include <QTest>

#include "ReadyPod.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "generate/ComfyUIBridge.h"
#include "generate/FlowCatalogStore.h"
#include "generate/FlowImportModel.h"
#include "generate/UserFlowStore.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using testing::TlsAnswer;
using testing::TlsRequest;

// A page that answers each script with the next scripted result (none: the script failed).
class FakePage : public ComfyPage {
 public:
  // Taken from the front, one for each script. An empty queue acts as a failed script, so a test
  // that sets no results gets a page that can't answer.
  std::vector<std::optional<QVariant>> results;
  std::vector<std::string> scripts;
  QCoro::Task<std::optional<QVariant>> runScript(QString script) override {
    // Recorded before the answer is chosen, so scripts that fail are counted too.
    scripts.push_back(script.toStdString());
    if (results.empty()) co_return std::nullopt;
    auto next = results.front();
    results.erase(results.begin());
    co_return next;
  }
};

// Fills in a flow with a one-node graph. The id names the folder in the store, while the title is
// what the messages and the file on the pod are named after.
UserFlow storedFlow(const std::string& id, const std::string& title) {
  UserFlow f;
  f.flow.id = id;
  f.flow.title = title;
  f.flow.modelSets = {id};
  f.flow.graph = ApiGraph{{"1", Json{{"class_type", "SaveImage"}, {"inputs", Json::object()}}}};
  return f;
}

// The note would end a script element if it were put into a page as it stands. The same text
// serves as the stored file and as the body the pod must receive.
const std::string kOriginal = R"({"nodes": [], "links": [], "note": "</script><script>alert(1)</script>"})";

void run(QCoro::Task<> task) {
  bool done = false;
  // The task and the flag are passed as parameters, not captured: parameters live in the
  // coroutine's frame, whereas captures would go away with this temporary lambda while the
  // coroutine is still suspended.
  [](QCoro::Task<> t, bool& d) -> QCoro::Task<> {
    co_await t;
    d = true;
  }(std::move(task), done);
  // qWaitFor keeps the event loop turning, which lets the awaited work go on while the test waits;
  // after 20 seconds it gives up.
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
}

// Whether the flow opened (in the page or among the pod's workflows); false as well
// when the task never ended.
bool opened(QCoro::Task<bool> task) {
  std::optional<bool> outcome;
  [](QCoro::Task<bool> t, std::optional<bool>& o) -> QCoro::Task<> { o = co_await t; }(std::move(task), outcome);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and so can't be used in a
  // function that returns bool.
  EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 20000));
  return outcome.value_or(false);
}

TEST(ComfyUIBridge, OpensAFlowOnThePodAndInThePage) {
  testing::ensureOffscreenApplication();
  testing::ReadyPod pod;
  ASSERT_TRUE(pod.start()) << pod.pods->statusText();
  // The handler below holds this by reference, so a later assignment changes what the pod answers
  // to the next save.
  int saveStatus = 200;
  pod.service.answer(pod.comfyPrefix() + "/userdata/",
                     [&saveStatus](const TlsRequest&) { return TlsAnswer::json("{}", saveStatus); });
  ComfyUIBridge& bridge = pod.center->comfyBridge();
  EXPECT_EQ(&bridge, &pod.center->comfyBridge()) << "one bridge per center";
  UserFlowStore& yours = pod.center->catalog().yours();
  yours.save(storedFlow("yours-night-day", "Night/Day swap"), kOriginal);

  FakePage page;
  bridge.setPage(&page);
  page.results = {QVariant(true)};
  EXPECT_TRUE(opened(bridge.open("yours-night-day")));
  EXPECT_EQ(bridge.message(), "“Night-Day swap” is open. Bring it back when you're done.");
  const auto saves = pod.service.requestsTo(pod.comfyPrefix() + "/userdata/");
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].method, "POST");
  // The slash in the title has become a hyphen, so it can't add a folder. The one encoded slash,
  // %2F, separates the workflows folder from the file name. With overwrite=true a second open can
  // replace the file of the first.
  EXPECT_EQ(saves[0].target, pod.comfyPrefix() + "/userdata/workflows%2FNight-Day%20swap.json?overwrite=true");
  EXPECT_EQ(saves[0].body, kOriginal) << "the file's bytes unchanged";
  EXPECT_TRUE(saves[0].header("authorization").value_or("").starts_with("Bearer ")) << "the pod's token";
  ASSERT_EQ(page.scripts.size(), 1u);
  EXPECT_TRUE(page.scripts[0].starts_with("(function(){ const a = (window.app || (window.comfyAPI"));
  EXPECT_EQ(page.scripts[0], ComfyUIBridge::loadScript(parseJson(kOriginal).dump()))
      << "the workflow is parsed and written out again, never spliced in as it was";

  // When the page answers false, the save decides the outcome: status 200 still counts as opened,
  // while 500 further down does not.
  page.results = {QVariant(false)};
  EXPECT_TRUE(opened(bridge.open("yours-night-day"))) << "saved among the pod's workflows";
  EXPECT_EQ(bridge.message(), "Saved to the pod's workflows as “Night-Day swap”: open it from the Workflows panel.");
  saveStatus = 500;
  page.results = {QVariant(false)};
  EXPECT_FALSE(opened(bridge.open("yours-night-day"))) << "refused by the pod and not loaded in the page";
  EXPECT_EQ(bridge.message(), "The pod didn't save “Night-Day swap” (it answered 500).");
  saveStatus = 200;

  // Unreadable text: the panel's message, and no script at all.
  writeFileAtomically(yours.folder() / "yours-night-day" / "original.json", "{ not json");
  // Emptied so that the next check sees scripts from this open alone. Saving doesn't need the text
  // to parse, so the open still succeeds.
  page.scripts.clear();
  EXPECT_TRUE(opened(bridge.open("yours-night-day")));
  EXPECT_TRUE(page.scripts.empty());
  EXPECT_EQ(bridge.message(), "Saved to the pod's workflows as “Night-Day swap”: open it from the Workflows panel.");

  // A folder the store doesn't list opens under its id; no page: the plain saved line.
  std::filesystem::create_directories(yours.folder() / "yours-loose");
  writeFileAtomically(yours.folder() / "yours-loose" / "original.json", kOriginal);
  bridge.setPage(nullptr);
  EXPECT_TRUE(opened(bridge.open("yours-loose")));
  EXPECT_EQ(bridge.message(), "Saved to the pod's workflows as “yours-loose”.");

  const std::size_t before = pod.service.requestsTo(pod.comfyPrefix() + "/userdata/").size();
  // The pod is running here, yet an id without a stored original gets the same line as a missing
  // pod. Joined to the store's folder as a path, the last two ids would lead out of it.
  for (const std::string id : {"yours-missing", "yours-/../../elsewhere", "../outside"}) {
    EXPECT_FALSE(opened(bridge.open(id))) << id;
    EXPECT_EQ(bridge.message(), "Start the GPU first; the flow opens there.") << id;
  }
  EXPECT_EQ(pod.service.requestsTo(pod.comfyPrefix() + "/userdata/").size(), before) << "nothing sent for them";
}

TEST(ComfyUIBridge, WithoutAPodNothingOpens) {
  testing::ensureOffscreenApplication();
  // Built but not started: the center, its store and the bridge exist, while no pod is ready to
  // take the flow.
  testing::ReadyPod pod;
  pod.center->catalog().yours().save(storedFlow("yours-a", "A"), kOriginal);
  ComfyUIBridge& bridge = pod.center->comfyBridge();
  EXPECT_FALSE(opened(bridge.open("yours-a")));
  EXPECT_EQ(bridge.message(), "Start the GPU first; the flow opens there.");
  run(bridge.bringBack(pod.center->importer()));
  EXPECT_EQ(bridge.message(), "Nothing to bring back yet: build or run a workflow in ComfyUI first.");
  EXPECT_FALSE(bridge.bringingBack());
  // Without a pod keepAlive has to end by itself: an empty stop token can never ask for a stop, so
  // a loop that waited for one would run into the time limit in run.
  run(bridge.keepAlive(std::chrono::milliseconds(10), {}));
}

TEST(ComfyUIBridge, BringsBackFromThePageOrThePodsHistory) {
  testing::ensureOffscreenApplication();
  testing::ReadyPod pod;
  ASSERT_TRUE(pod.start());
  std::string history = "{}";
  long long filler = 0;
  // Both variables are read again for each request, so the steps below change the pod's history by
  // plain assignment.
  pod.service.answer(pod.comfyPrefix() + "/history", [&](const TlsRequest&) {
    TlsAnswer a = TlsAnswer::json(history);
    a.fillerBytes = filler;
    return a;
  });
  pod.service.json(pod.comfyPrefix() + "/object_info", "{}");
  ComfyUIBridge& bridge = pod.center->comfyBridge();
  FlowImportModel& importer = pod.center->importer();
  FakePage page;
  bridge.setPage(&page);
  const std::string graph =
      R"({"1": {"class_type": "LoadImage", "inputs": {"image": "a.png"}}, "2": {"class_type": "SaveImage", "inputs": {"images": ["1", 0]}}})";
  // The page hands over the graph as JSON text in a string, not as an object.
  page.results = {QVariant(QString::fromStdString(graph))};
  run(bridge.bringBack(importer));
  EXPECT_EQ(bridge.message(), "Brought back: review it in Flows › Yours.");
  EXPECT_FALSE(bridge.bringingBack());
  EXPECT_TRUE(pod.service.requestsTo(pod.comfyPrefix() + "/history").empty()) << "the page answered";
  // bringBack can end while the importer is still reading the graph, so the stage is checked once
  // it is no longer busy.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !importer.busy(); }, 20000));
  EXPECT_EQ(importer.stage().kind, FlowImportModel::Stage::Kind::review) << importer.error().value_or("");
  EXPECT_EQ(importer.draft()->credit.via, "paste");

  struct Case {
    std::string history;
    bool found;
    std::string name;
  };
  // In a run's prompt array the API graph stands at index 2 and the extra data, which may hold the
  // editor's saved workflow, at index 3.
  const Case cases[] = {
      {"{}", false, "no runs"},
      {R"({"p": {"prompt": [1, "p", {}]}})", false, "fewer than 4 elements"},
      {R"({"p": {"prompt": [1, "p", {}, []]}})", false, "extra data not an object"},
      {R"({"p": {"prompt": [1, "p", {"1": {"class_type": "SaveImage"}}, {}]}})", true, "the API prompt"},
      {R"({"p": {"prompt": [1, "p", {}, {"extra_pnginfo": {"workflow": {"nodes": []}}}]}})", true,
       "the saved workflow"},
      {"not json", false, "unreadable"},
  };
  page.results.clear();  // the page's script fails from now on
  // With no answer from the page, each round falls back to the pod's history, so the message
  // depends on that case's text.
  for (const Case& c : cases) {
    history = c.history;
    run(bridge.bringBack(importer));
    EXPECT_EQ(bridge.message(), c.found ? "Brought back: review it in Flows › Yours."
                                        : "Nothing to bring back yet: build or run a workflow in ComfyUI first.")
        << c.name;
    EXPECT_FALSE(bridge.bringingBack());
  }
  // When a run carries both, the saved workflow is preferred to the API graph. With an empty
  // extra_pnginfo, as in the next check, the graph at index 2 is used instead.
  EXPECT_EQ(ComfyUIBridge::fromHistory(
                R"({"p": {"prompt": [1, "p", {"a": 1}, {"extra_pnginfo": {"workflow": {"nodes": []}}}]}})"),
            R"({"nodes":[]})");
  EXPECT_EQ(ComfyUIBridge::fromHistory(R"({"p": {"prompt": [1, "p", {"a": 1}, {"extra_pnginfo": {}}]}})"),
            R"({"a":1})");

  history = R"({"p": {"prompt": [1, "p", {"1": {"class_type": "SaveImage"}}, {}]}})";
  // The run is the one that was found as "the API prompt" above, so the added size alone makes the
  // difference.
  filler = ComfyServer::kLargestLastRun;
  run(bridge.bringBack(importer));
  EXPECT_EQ(bridge.message(), "Nothing to bring back yet: build or run a workflow in ComfyUI first.")
      << "a history over 20 MiB gives nothing";
}

TEST(ComfyUIBridge, KeepsTheBusyPodAwake) {
  testing::ensureOffscreenApplication();
  testing::ReadyPod pod;
  ASSERT_TRUE(pod.start());
  // Atomic, so that the queue's answer can read it while the test changes it.
  std::atomic<int> pending = 0;
  pod.service.answer(pod.comfyPrefix() + "/queue", [&](const TlsRequest&) {
    return TlsAnswer::json(R"({"queue_running": [], "queue_pending": )" +
                           std::string(pending > 0 ? R"([[0, "p1", {}, {}, []]])" : "[]") + "}");
  });
  ComfyUIBridge& bridge = pod.center->comfyBridge();
  const auto before = pod.pods->record()->lastActivity;
  std::stop_source stop;
  bool ended = false;
  // Started without waiting, since keepAlive goes on until the stop is requested and the test has
  // to change the queue meanwhile. The flag tells when it has really ended.
  [](ComfyUIBridge& b, std::stop_token t, bool& e) -> QCoro::Task<> {
    co_await b.keepAlive(std::chrono::milliseconds(20), t);
    e = true;
  }(bridge, stop.get_token(), ended);
  // Three polls give keepAlive time to act on an empty queue before the check that nothing was
  // marked.
  ASSERT_TRUE(QTest::qWaitFor([&] { return pod.service.requestsTo(pod.comfyPrefix() + "/queue").size() >= 3; }, 10000));
  EXPECT_EQ(pod.pods->record()->lastActivity, before) << "an empty queue marks nothing";
  // queue_running stays empty, so a job that is merely waiting must count as work too.
  pending = 1;
  ASSERT_TRUE(QTest::qWaitFor([&] { return pod.pods->record()->lastActivity != before; }, 10000));
  stop.request_stop();
  // The coroutine refers to the bridge and to this flag, so it has to finish before the test's
  // locals are destroyed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 5000));
}

}  // namespace
}  // namespace brevanto
