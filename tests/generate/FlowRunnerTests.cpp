// Flow jobs against a ComfyUI stand-in on 127.0.0.1: the server calls' forms and
// errors, a run from the uploads to the outputs in the job folder, refusals before
// anything is queued, cancel, the time limit and progress over several samplers;
// the catalog store's offline, daily and version rules, licences and result history.
#include <gtest/gtest.h>

#include <QScopeGuard>

#include <fstream>

#include <sys/stat.h>

#include <QSettings>
#include <QTest>
#include <QTimer>

#include "config/Settings.h"
#include "foundation/Text.h"
#include "generate/FlowCatalogStore.h"
#include "generate/FlowRunner.h"
#include "generate/ModelCatalog.h"
#include "generate/PodManager.h"
#include "support/GenerationStandIns.h"
#include "support/ScratchFolder.h"
#include "support/TaskTesting.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using testing::ComfyRunScript;
using testing::ServiceStandIn;
using Phase = FlowRunner::Job::Phase;

ComfyServer at(const ServiceStandIn& service, const std::string& path, std::optional<std::string> token = {}) {
  return {QUrl(QString::fromStdString(service.address(path))), std::move(token), "Stand-in"};
}

// Turns a task's outcome into text for an assertion: the failure's words, or "(no failure)" when
// it gave a value, so that an unexpected success shows up as a readable mismatch. T must not be
// std::string, because the variant would hold that type twice and the lookup by type would not
// compile; asJson exists for those tasks.
template <class T>
std::string failure(std::variant<T, std::string> outcome) {
  return std::holds_alternative<std::string>(outcome) ? std::get<std::string>(outcome) : "(no failure)";
}

// A task of text as one of JSON, so that its value and its failure stay apart.
QCoro::Task<Json> asJson(QCoro::Task<std::string> task) { co_return Json(co_await std::move(task)); }

// Creates or truncates the file and hands the path back so that the call can be used as an
// expression. The parent folder must exist, since ofstream doesn't create it and nothing here
// reports a failed write.
std::filesystem::path writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// A file that can't be opened reads as an empty string, so comparing with non-empty bytes also
// proves that the file is there.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Keeps the settings in an INI file inside the scratch folder, which leaves the user's real
// settings alone and lets a test open the same file a second time to see how keys were stored.
std::unique_ptr<Settings> settingsIn(const testing::ScratchFolder& dir) {
  return std::make_unique<Settings>(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
}

// A flow that paints over a photo where its mask says.
ComfyFlow inpaintFlow() {
  // Each {"$in": key} in the graph is replaced by the run's value for that input. Node 3 is the
  // only sampler, so a run counts one sampling pass, and the prompt has a default, which leaves
  // image and mask as the inputs a caller must give.
  return ComfyFlow::fromJson(parseJson(R"({"id": "inpaint", "title": "Paint over", "summary": "s",
    "category": "cleanUp", "symbol": "paintbrush", "licence": {"name": "MIT"}, "modelSets": [], "output": "image",
    "estimatedSeconds": 30,
    "inputs": [{"key": "image", "label": "Photo", "kind": "image"},
               {"key": "mask", "label": "Mask", "kind": "mask", "paintOn": "image"},
               {"key": "prompt", "label": "What goes there", "kind": "text", "defaultValue": "sky"}],
    "graph": {
      "1": {"class_type": "LoadImage", "inputs": {"image": {"$in": "image"}}},
      "2": {"class_type": "LoadImageMask", "inputs": {"image": {"$in": "mask"}, "channel": "alpha"}},
      "3": {"class_type": "KSampler", "inputs": {"seed": 1, "positive": {"$in": "prompt"}, "model": ["1", 0]}},
      "4": {"class_type": "SaveImage", "inputs": {"images": ["3", 0]}}}})"));
}

// The node list of a server that fits inpaintFlow: each class with every input the graph sets on
// it. A change to the graph needs the same change here, otherwise runs end at the check with a
// mismatch.
Json inpaintNodes() {
  return {{"LoadImage", testing::comfyNode({"image"})},
          {"LoadImageMask", testing::comfyNode({"image", "channel"})},
          {"KSampler", testing::comfyNode({"seed", "positive", "model"})},
          {"SaveImage", testing::comfyNode({"images"})}};
}

struct RunnerFixture {
  testing::ScratchFolder dir;
  ServiceStandIn service;
  FlowRunner runner;
  std::vector<Phase> phases;
  std::vector<std::pair<std::string, bool>> activity;
  RunnerFixture() {
    runner.setApplicationSupport(dir / "support");
    // A short poll keeps the tests quick: a job that needs a few history requests ends in a
    // fraction of a second.
    runner.setPollInterval(30ms);
    QObject::connect(&runner, &FlowRunner::jobChanged, [this] {
      // The signal also fires for progress within a phase, so a phase is recorded only when it
      // differs from the last one. The list then reads as the sequence of phases, for example
      // uploading, checking, queued, with no repeats.
      if (runner.job() && (phases.empty() || phases.back() != runner.job()->phase))
        phases.push_back(runner.job()->phase);
    });
    runner.setOnActivity(
        [this](const std::string& id, bool running, const ComfyServer&) { activity.emplace_back(id, running); });
  }
  // Spins the event loop, on which the job advances, for up to 20 seconds. It looks at finishedAt
  // and not at a phase, so a failed or cancelled job ends the wait too, and callers have to check
  // the phase themselves.
  bool waitForEnd() {
    return QTest::qWaitFor([&] { return runner.job() && runner.job()->finishedAt.has_value(); }, 20000);
  }
};

TEST(ComfyClient, EachCallInItsFormWithItsErrors) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder dir;
  ServiceStandIn service;
  ComfyRunScript script;
  script.objectInfo = inpaintNodes();
  script.uploadSubfolder = "flows";
  testing::scriptComfyRuns(service, "/c", script);
  const ComfyServer server = at(service, "/c", "secret");

  const auto info = testing::runTask(server.objectInfo());
  ASSERT_TRUE(std::holds_alternative<Json>(info)) << failure(info);
  EXPECT_TRUE(std::get<Json>(info).contains("KSampler"));

  // The form escapes the file name: a quote can't close it and start a field.
  const auto photo = writeFile(dir / "my \"photo\".png", "PNGDATA");
  // The result is the name to put into a graph: the server's subfolder, a slash and the stored
  // name. Here "flows" and my "photo".png give flows/my %22photo%22.png.
  const auto uploaded = testing::runTask(asJson(server.upload(photo)));
  ASSERT_TRUE(std::holds_alternative<Json>(uploaded)) << failure(uploaded);
  EXPECT_EQ(std::get<Json>(uploaded), "flows/my %22photo%22.png");
  const auto sent = service.requestsTo("/c/upload/image").at(0);
  EXPECT_EQ(sent.header("authorization"), "Bearer secret");
  EXPECT_EQ(sent.header("user-agent"), "Brevanto-remix/1.0");
  // The boundary is new for each form, so the test takes it from the header the server received
  // and builds the expected body around it.
  const std::string boundary =
      sent.header("content-type")->substr(std::string("multipart/form-data; boundary=").size());
  EXPECT_EQ(boundary.size(), 36u);
  EXPECT_EQ(boundary, QString::fromStdString(boundary).toUpper().toStdString());
  // Compared byte for byte, because multipart needs CRLF line ends, a blank line before each
  // part's content and two closing dashes after the last boundary. The second part asks the server
  // to overwrite a file of the same name.
  EXPECT_EQ(sent.body, "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"image\"; filename=\"my %22photo%22.png\"\r\n"
                           "Content-Type: application/octet-stream\r\n\r\nPNGDATA\r\n--" +
                           boundary + "\r\nContent-Disposition: form-data; name=\"overwrite\"\r\n\r\ntrue\r\n--" +
                           boundary + "--\r\n");
  // The form's temporary file carries the boundary in its name, so the search finds only a
  // leftover of this upload and not one from another process sharing the temporary folder.
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
    EXPECT_EQ(entry.path().filename().string().find("comfy-upload-" + boundary), std::string::npos)
        << "no copy of the form is left";
  // rfind with position 0 is a starts-with test: 0 means the message begins with these words, and
  // whatever follows them is left open.
  EXPECT_EQ(failure(testing::runTask(asJson(server.upload(dir.path())))).rfind("Only a file can be sent to ComfyUI", 0),
            0u)
      << "a folder is not a file input";

  // The reply's prompt ID is what later calls use to find, delete or interrupt the work. The body
  // is compared as parsed JSON, so key order and spacing don't matter.
  const auto queued = testing::runTask(asJson(server.queuePrompt(Json{{"1", {{"class_type", "X"}}}}, "brevanto-1")));
  EXPECT_EQ(std::get<Json>(queued), "prompt-1");
  EXPECT_EQ(parseJson(service.requestsTo("/c/prompt").at(0).body),
            parseJson(R"({"prompt": {"1": {"class_type": "X"}}, "client_id": "brevanto-1"})"));
  EXPECT_EQ(service.requestsTo("/c/prompt").at(0).header("content-type"), "application/json");

  // The calls return nothing, so a small coroutine wraps them and returns true to give runTask a
  // value. Capturing by reference holds here because the closure lives until the end of the full
  // expression, and runTask has finished by then.
  testing::runTask([&]() -> QCoro::Task<bool> {
    co_await server.deleteFromQueue("p9");
    co_await server.interrupt("p9");
    co_return true;
  }());
  EXPECT_EQ(parseJson(service.requestsTo("/c/queue").at(0).body), parseJson(R"({"delete": ["p9"]})"));
  EXPECT_EQ(parseJson(service.requestsTo("/c/interrupt").at(0).body), parseJson(R"({"prompt_id": "p9"})"));

  // Downloads replace a file only once a whole one came; a 404 leaves it.
  ComfyRunScript files = script;
  files.files["a.png"] = "NEW";
  testing::scriptComfyRuns(service, "/d", files);
  const auto target = writeFile(dir / "out.png", "OLD");
  const ComfyServer d = at(service, "/d");
  const ComfyServer::OutputFile a{"a.png", "", "output"};
  const ComfyServer::OutputFile gone{"gone.png", "", "output"};
  testing::runTask([&]() -> QCoro::Task<bool> {
    co_await d.download(a, target);
    co_return true;
  }());
  // The old bytes are gone completely, so a download replaces the file and doesn't append to it.
  EXPECT_EQ(readFile(target), "NEW");
  const auto missing = testing::runTask([&]() -> QCoro::Task<bool> {
    co_await d.download(gone, target);
    co_return true;
  }());
  // The message names the path without the query or the host, so neither the file name nor the
  // address turns up in it.
  EXPECT_EQ(failure(missing), "ComfyUI answered 404 on /view.");
  EXPECT_EQ(readFile(target), "NEW");
  // An empty subfolder is still sent as an empty parameter and not left out.
  EXPECT_EQ(service.requestsTo("/d/view").at(0).target, "/d/view?filename=a.png&subfolder=&type=output");

  // Refusals and other answers.
  ComfyRunScript refusing = script;
  // A 400 on /prompt is the server's verdict on the graph, so its body is passed on to the user
  // word for word. The 500 below is a fault of the server, and there only the status is told.
  refusing.promptStatus = 400;
  refusing.promptBody = R"({"error": {"type": "prompt_outputs_failed_validation"}})";
  testing::scriptComfyRuns(service, "/r", refusing);
  EXPECT_EQ(failure(testing::runTask(asJson(at(service, "/r").queuePrompt(Json::object(), "c")))),
            "ComfyUI refused the job: " + refusing.promptBody);
  refusing.promptStatus = 500;
  // Scripting the same prefix again replaces its answer, so the next request gets the 500.
  testing::scriptComfyRuns(service, "/r", refusing);
  EXPECT_EQ(failure(testing::runTask(asJson(at(service, "/r").queuePrompt(Json::object(), "c")))),
            "ComfyUI answered 500 on /prompt.");
  // Valid JSON, but an array with no prompt ID in it: a success status alone isn't taken as
  // ComfyUI's answer.
  service.json("/n/prompt", "[1]");
  EXPECT_EQ(failure(testing::runTask(asJson(at(service, "/n").queuePrompt(Json::object(), "c")))),
            "That address didn't answer like ComfyUI.");
  service.json("/n/interrupt", "{}", 400);
  const auto interrupted = testing::runTask([&]() -> QCoro::Task<bool> {
    co_await at(service, "/n").interrupt("p");
    co_return true;
  }());
  EXPECT_EQ(failure(interrupted), "ComfyUI answered 400 on /interrupt.") << "only work is refused with its text";
  EXPECT_FALSE(service.requestsTo("/n/prompt").at(0).header("authorization")) << "no token, no header";
}

// A download streams to a file beside its destination: stopped part-way, or a
// refusal whose text runs past the limit, it leaves the destination as it was.
TEST(ComfyClient, ADownloadCutOffLeavesTheDestinationAsItWas) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder dir;
  ServiceStandIn service;
  // After the headers and the first three bytes the body keeps coming, so this download can't
  // finish by itself and only the stop request ends it.
  testing::TlsAnswer endless;
  endless.headers = {{"Content-Type", "image/png"}};
  endless.body = "PNG";
  endless.endless = std::string(64 * 1024, 'x');
  service.answer("/e/view", endless);
  testing::TlsAnswer refusal = testing::TlsAnswer::json("{\"a\": \"", 500);
  // Chunks of 1 MiB, so the refusal's text passes the limit after about 64 of them. The status is
  // 500, which means this body is read as an error text and not as the picture.
  refusal.endless = std::string(1 << 20, 'x');
  service.answer("/big/view", refusal);
  const auto target = writeFile(dir / "out.png", "OLD");
  const ComfyServer::OutputFile file{"a.png", "", "output"};

  std::stop_source stop;
  QTimer watch;
  // Checks every 10 ms whether the server has seen the request and stops only then. Stopping
  // earlier would test a request that was never sent, not one cut off part-way.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!service.requestsTo("/e/view").empty()) stop.request_stop();
  });
  watch.start(10);
  const ComfyServer e = at(service, "/e");
  const auto stopped = testing::runTask([&]() -> QCoro::Task<bool> {
    co_await e.download(file, target, stop.get_token());
    co_return true;
  }());
  // A stop is reported as a failure of its own kind and not as success, so a caller can't take the
  // old file for the new download.
  EXPECT_EQ(failure(stopped), "The request to ComfyUI on /view was stopped.");
  EXPECT_EQ(readFile(target), "OLD");

  const ComfyServer big = at(service, "/big");
  const auto tooLarge = testing::runTask([&]() -> QCoro::Task<bool> {
    co_await big.download(file, target);
    co_return true;
  }());
  EXPECT_EQ(failure(tooLarge), "ComfyUI's answer on /view was larger than 64 MB.");
  EXPECT_EQ(readFile(target), "OLD");
  // Both broken downloads aimed at this folder, so a listing with out.png alone shows that each
  // removed its partial file.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"out.png"}) << "no partial file stays beside it";
}

// Follows one complete run through every phase, then checks from the server's side what was sent.
// The later starts reuse the same runner, to show that refused starts leave no trace in the
// history.
TEST(FlowRunner, AnImageAndAMaskRunFromUploadToOutputs) {
  testing::ensureOffscreenApplication();
  RunnerFixture f;
  ComfyRunScript script;
  script.objectInfo = inpaintNodes();
  // The first history requests find no entry yet, so the runner has to keep polling and not give
  // up after one empty answer.
  script.historyMisses = 2;
  // Three cases in one answer: a plain output, a name that climbs out of its folder, and a
  // temporary preview. The preview isn't downloaded, and it has no bytes scripted either.
  script.outputs = parseJson(R"({"4": {"images": [{"filename": "ComfyUI_0001.png", "subfolder": "", "type": "output"},
                                                   {"filename": "../ComfyUI_0001.png", "type": "output"},
                                                   {"filename": "preview.png", "type": "temp"}]}})");
  script.files = {{"ComfyUI_0001.png", "RESULT"}, {"../ComfyUI_0001.png", "SECOND"}};
  testing::scriptComfyRuns(f.service, "/s", script);
  const auto photo = writeFile(f.dir / "photo.png", "PHOTO");
  const auto mask = writeFile(f.dir / "mask.png", "MASK");

  // The files are given mask first, yet the upload check below expects the photo first: the order
  // of this list doesn't decide the order of uploads.
  const auto job = f.runner.start(inpaintFlow(), {}, {{"mask", mask}, {"image", photo}}, at(f.service, "/s"));
  // The ID names the job's folder and is part of the client ID, so plain lower-case hex keeps it
  // valid in both a path and a query.
  EXPECT_EQ(job.id.size(), 8u);
  EXPECT_EQ(job.id.find_first_not_of("0123456789abcdef"), std::string::npos);
  // start returns before any request is answered; the rest of the run happens while the event loop
  // turns in waitForEnd.
  EXPECT_EQ(job.phase, Phase::uploading);
  ASSERT_TRUE(f.waitForEnd());
  const auto& ended = *f.runner.job();
  ASSERT_EQ(ended.phase, Phase::done) << ended.message;
  EXPECT_EQ(f.phases, (std::vector<Phase>{Phase::uploading, Phase::checking, Phase::queued, Phase::rendering,
                                          Phase::downloading, Phase::done}));
  const auto folder = f.dir / "support" / "Generate" / job.id;
  // Each name is the flow's ID, a dash and the last part of the server's name.
  // "../ComfyUI_0001.png" thus becomes inpaint-ComfyUI_0001.png, which is taken, so it is saved as
  // inpaint-ComfyUI_0001-2.png. Dropping the folders is what keeps a server from choosing where
  // files land.
  ASSERT_EQ(ended.files, (std::vector<std::filesystem::path>{folder / "inpaint-ComfyUI_0001.png",
                                                             folder / "inpaint-ComfyUI_0001-2.png"}))
      << "an output keeps its last name only; a second of the same name gets -2";
  EXPECT_EQ(readFile(ended.files[0]), "RESULT");
  EXPECT_EQ(readFile(ended.files[1]), "SECOND");
  EXPECT_EQ(ended.progress, 1.0);

  const auto uploads = f.service.requestsTo("/s/upload/image");
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_NE(uploads[0].body.find("filename=\"photo.png\""), std::string::npos) << "image before mask";
  EXPECT_NE(uploads[1].body.find("filename=\"mask.png\""), std::string::npos);
  const Json prompt = parseJson(f.service.requestsTo("/s/prompt").at(0).body);
  // The graph refers to the names the upload calls returned and not to local paths, which mean
  // nothing to the server.
  EXPECT_EQ(prompt["prompt"]["1"]["inputs"]["image"], "photo.png");
  EXPECT_EQ(prompt["prompt"]["2"]["inputs"]["image"], "mask.png");
  EXPECT_EQ(prompt["prompt"]["3"]["inputs"]["positive"], "sky");
  EXPECT_EQ(prompt["client_id"], "brevanto-" + job.id);
  EXPECT_EQ(f.runner.history().size(), 1u);
  // One on and one off per job: whoever keeps a server alive during work can pair the two calls.
  EXPECT_EQ(f.activity, (std::vector<std::pair<std::string, bool>>{{"inpaint", true}, {"inpaint", false}}));

  // The next start is refused while a job runs, and a missing file input before anything.
  f.runner.start(inpaintFlow(), {}, {{"mask", mask}, {"image", photo}}, at(f.service, "/s"));
  try {
    // The running job is checked before the inputs: this call also lacks both files, yet the
    // message is about the job under way.
    f.runner.start(inpaintFlow(), {}, {}, at(f.service, "/s"));
    ADD_FAILURE() << "a second start while one runs";
  } catch (const FlowRunner::RunnerError& e) {
    EXPECT_STREQ(e.what(), "\u201CPaint over\u201D is still running; wait for it or cancel it.");
  }
  ASSERT_TRUE(f.waitForEnd());
  try {
    // A plain value can stand in for a file input when the file is already on the server, so image
    // counts as given here and only mask is missing.
    f.runner.start(inpaintFlow(), {{"image", "on-server.png"}}, {}, at(f.service, "/s"));
    ADD_FAILURE() << "the mask is missing";
  } catch (const FlowError& e) {
    EXPECT_STREQ(e.what(), "The flow needs \u201Cmask\u201D.");
  }
  // Two runs finished and two starts threw, so the history holds two: a start that throws never
  // becomes a job.
  EXPECT_EQ(f.runner.history().size(), 2u);
}

// Checks that the sampler reports reach the job through the WebSocket, then how the socket was
// opened and closed. Both file inputs are given as server names, so nothing is uploaded, but the
// job still passes through the uploading phase.
TEST(FlowRunner, LiveProgressComesOverTheServersSocket) {
  testing::ensureOffscreenApplication();
  RunnerFixture f;
  // Collects each new progress value seen during rendering only, so the final 1.0 of the finished
  // job doesn't get into the list.
  std::vector<double> rendering;
  QObject::connect(&f.runner, &FlowRunner::jobChanged, [&] {
    if (f.runner.job() && f.runner.job()->phase == Phase::rendering &&
        (rendering.empty() || rendering.back() != f.runner.job()->progress))
      rendering.push_back(f.runner.job()->progress);
  });
  ComfyRunScript script;
  script.objectInfo = inpaintNodes();
  script.historyMisses = 0;
  // With one sampler the progress is value over max: 5/20 is 0.25 and 10/20 is 0.5. The full 20/20
  // shows as 0.99, since 1.0 is kept for a job whose files have arrived.
  script.progress = {{{"node", "3"}, {"value", 5}, {"max", 20}},
                     {{"node", "3"}, {"value", 10}, {"max", 20}},
                     {{"node", "3"}, {"value", 20}, {"max", 20}}};
  script.outputs = parseJson(R"({"4": {"images": [{"filename": "out.png", "subfolder": "", "type": "output"}]}})");
  script.files = {{"out.png", "PNG"}};
  const auto sockets = testing::scriptComfyRuns(f.service, "/s", script);
  const auto job =
      f.runner.start(inpaintFlow(), {{"image", "a.png"}, {"mask", "m.png"}}, {}, at(f.service, "/s", "pod-token"));
  ASSERT_TRUE(f.waitForEnd());
  ASSERT_EQ(f.runner.job()->phase, Phase::done) << f.runner.job()->message;
  // The history has no entry until every report is out, so each one reached the job.
  EXPECT_EQ(rendering, (std::vector<double>{0.25, 0.5, 0.99}));
  EXPECT_EQ(f.phases, (std::vector<Phase>{Phase::uploading, Phase::checking, Phase::queued, Phase::rendering,
                                          Phase::downloading, Phase::done}));
  const auto handshakes = f.service.requestsTo("/s/ws");
  ASSERT_EQ(handshakes.size(), 1u);
  // The client ID in the address has to equal the one sent with the prompt, because ComfyUI sends
  // a prompt's progress to the client that queued it.
  EXPECT_EQ(handshakes[0].target, "/s/ws?clientId=brevanto-" + job.id);
  EXPECT_EQ(handshakes[0].header("user-agent"), "Brevanto-remix/1.0");
  EXPECT_EQ(handshakes[0].header("authorization"), "Bearer pod-token") << "the token rides the handshake";
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const std::lock_guard lock(sockets->mutex);
        return !sockets->closeCodes.empty();
      },
      5000));
  const std::lock_guard lock(sockets->mutex);
  EXPECT_EQ(sockets->closeCodes, std::vector<int>{1000}) << "the socket is closed normally at the end";
  EXPECT_EQ(sockets->sent, 3);
}

// The record beside a song lets it be made again later. It is written for the song flow alone, at
// the start, so it exists even if the job fails.
TEST(FlowRunner, TheSongFlowKeepsWhatItWasMadeFromInItsJobFolder) {
  testing::ensureOffscreenApplication();
  RunnerFixture f;
  ComfyFlow song = ComfyFlow::fromJson(parseJson(R"({"id": "song", "title": "Song", "summary": "",
    "category": "music", "symbol": "music.note", "licence": {"name": "MIT"}, "modelSets": [], "output": "audio",
    "estimatedSeconds": 60,
    "inputs": [{"key": "style", "label": "Style", "kind": "text", "defaultValue": "folk"},
               {"key": "bpm", "label": "Tempo", "kind": "number", "defaultValue": 96.7}],
    "graph": {}})"));
  // The server isn't there: the job fails, and the record is written all the same.
  const auto job = f.runner.start(
      song,
      {{"lyrics", "la la"}, {"voice", "Instrumental"}, {"song_title", "Morning"}, {"caption", ""}, {"seconds", "30"}},
      {}, at(f.service, "/absent"));
  // Read straight after start, before the event loop has turned: the record is written inside
  // start itself and not by the part of the job that waits for the server.
  const Json made = parseJson(readFile(f.dir / "support" / "Generate" / job.id / "song.json"));
  // Traced by value: the voice is Instrumental, so the lyrics "la la" become empty; the default
  // tempo 96.7 is cut to 96; the text "30" isn't a number, so seconds is 0; song_title is stored
  // as title; and the style comes from the flow's default.
  EXPECT_EQ(made, parseJson(R"({"lyrics": "", "style": "folk", "voice": "Instrumental", "language": "", "tags": "",
    "bpm": 96, "key": "", "seconds": 0, "title": "Morning"})"))
      << "no words for an instrumental, whole beats, and a mistyped or empty value left out";
  // The job has to end before the next start, which would otherwise be refused as a second run.
  ASSERT_TRUE(f.waitForEnd());
  EXPECT_EQ(f.runner.job()->phase, Phase::failed);

  // Another flow writes none.
  f.runner.start(inpaintFlow(), {{"image", "a.png"}, {"mask", "m.png"}}, {}, at(f.service, "/absent"));
  EXPECT_FALSE(std::filesystem::exists(f.runner.jobFolder(f.runner.job()->id) / "song.json"));
  ASSERT_TRUE(f.waitForEnd());
}

TEST(FlowRunner, RefusalsEndTheJobBeforeAnythingIsQueued) {
  testing::ensureOffscreenApplication();
  // Each case starts from a server that fits the flow and changes one thing; message is the exact
  // text the job must end with.
  struct Case {
    const char* name;
    std::function<void(ComfyRunScript&)> script;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a class the server lacks", [](ComfyRunScript& s) { s.objectInfo.erase("LoadImageMask"); },
       "The flow doesn't match this ComfyUI server:\n2: no node LoadImageMask"},
      {"an input the server doesn't know",
       [](ComfyRunScript& s) {
         // Leaves out "positive", which the graph sets on node 3. The message names the node, its
         // class and the unknown input, then lists the inputs the server does have.
         s.objectInfo["KSampler"] = testing::comfyNode({"seed", "model"});
       },
       "The flow doesn't match this ComfyUI server:\n3 KSampler: unknown input positive (has [\"model\", \"seed\"])"},
      {"a failed prompt",
       [](ComfyRunScript& s) {
         // The only case that gets past the check: the prompt is queued and then fails on the
         // server, so the checks for an empty queue below leave it out.
         s.failure = Json{{"status_str", "error"}};
       },
       "The render failed: {\"status_str\":\"error\"}"},
  };
  // The end of a failed job is logged as an error.
  static std::vector<std::string> errors;
  // Qt takes a plain function pointer here, so the lambda can't capture anything, and that is why
  // the list of errors is static. It has to be cleared for each case.
  const QtMessageHandler before =
      qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg) errors.push_back(text.toStdString());
      });
  // ASSERT returns from the test at once, so the guard puts the old handler back on that path as
  // well; otherwise later tests would go on logging into this list.
  const auto restore = qScopeGuard([before] { qInstallMessageHandler(before); });
  for (const Case& c : cases) {
    RunnerFixture f;
    ComfyRunScript script;
    script.objectInfo = inpaintNodes();
    c.script(script);
    testing::scriptComfyRuns(f.service, "/s", script);
    errors.clear();
    f.runner.start(inpaintFlow(), {{"image", "a.png"}, {"mask", "m.png"}}, {}, at(f.service, "/s"));
    ASSERT_TRUE(f.waitForEnd()) << c.name;
    // Exactly one error per failed job. The log gets the message through printable, while the job
    // keeps the original text with its line breaks.
    EXPECT_EQ(errors, (std::vector<std::string>{inpaintFlow().id + " failed: " + printable(c.message)})) << c.name;
    EXPECT_EQ(f.runner.job()->phase, Phase::failed) << c.name;
    EXPECT_EQ(f.runner.job()->message, c.message) << c.name;
    if (!script.failure) {
      EXPECT_TRUE(f.service.requestsTo("/s/prompt").empty()) << c.name;
      EXPECT_TRUE(f.service.requestsTo("/s/ws").empty()) << c.name << ": no socket opened";
    }
  }
  // Long mismatch lists are cut: of 15 problems the first 12 are shown, which is one "x" and then
  // 11 more, each on its own line.
  EXPECT_EQ(
      FlowRunner::RunnerError::mismatch(std::vector<std::string>(15, "x")).what(),
      "The flow doesn't match this ComfyUI server:\n" + [] {
        std::string lines = "x";
        for (int i = 1; i < 12; ++i) lines += "\nx";
        return lines;
      }());
}

// center.run wraps a runner's job in one awaitable: it gives the files when the job is done and
// throws the job's message when it failed, was cancelled or couldn't start. All four endings are
// tried on one center, so each job has to be over before the next run.
TEST(GenerateCenter, ARunWaitsForItsJobAndGivesItsFilesItsFailureOrItsCancellation) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder dir;
  PodManager pods(dir / "pod.json", {}, {}, nullptr, [] { return false; });
  const auto settings = settingsIn(dir);
  GenerateCenter center(pods, false, dir / "support", settings.get());
  center.runner().setPollInterval(30ms);
  const RunValues values{{"image", "a.png"}, {"mask", "m.png"}};
  ServiceStandIn comfy;
  ComfyRunScript done;
  done.objectInfo = inpaintNodes();
  done.outputs = parseJson(R"({"4": {"images": [{"filename": "out.png", "subfolder": "", "type": "output"}]}})");
  done.files = {{"out.png", "PNG"}};
  testing::scriptComfyRuns(comfy, "/done", done);
  ComfyRunScript failing = done;
  failing.failure = Json{{"status_str", "error"}};
  testing::scriptComfyRuns(comfy, "/failing", failing);
  ComfyRunScript waiting = done;
  // Far more misses than a test can poll: at 30 ms each they would last over eight hours, so this
  // job stays unfinished until something cancels it.
  waiting.historyMisses = 1'000'000;
  testing::scriptComfyRuns(comfy, "/waiting", waiting);

  const auto made =
      testing::runTask(center.run(inpaintFlow(), values, {}, at(comfy, "/done")), testing::Waiting::throughout);
  ASSERT_TRUE(std::holds_alternative<std::vector<std::filesystem::path>>(made)) << failure(made);
  const auto& files = std::get<std::vector<std::filesystem::path>>(made);
  ASSERT_EQ(files.size(), 1u);
  // The newest job is the first entry of the history, and its files lie directly in its own
  // folder.
  EXPECT_EQ(files[0].parent_path(), center.runner().jobFolder(center.runner().history().at(0).id));
  EXPECT_EQ(readFile(files[0]), "PNG");

  const auto failed =
      testing::runTask(center.run(inpaintFlow(), values, {}, at(comfy, "/failing")), testing::Waiting::throughout);
  EXPECT_EQ(failure(failed).rfind("The render failed: ", 0), 0u) << failure(failed);

  // Cancelled by someone else while it waits for the server.
  QTimer::singleShot(300ms,
                     [&] { [](FlowRunner& runner) -> QCoro::Task<> { co_await runner.cancel(1s); }(center.runner()); });
  // The timer set above fires while this call waits. Its coroutine takes the runner as a parameter
  // and not as a capture, because the closure is gone once the call returns, while the coroutine
  // may still be suspended.
  const auto cancelled =
      testing::runTask(center.run(inpaintFlow(), values, {}, at(comfy, "/waiting")), testing::Waiting::throughout);
  EXPECT_EQ(failure(cancelled), "\u201CPaint over\u201D was cancelled.");

  // A run while another job is under way is the runner's refusal.
  center.runner().start(inpaintFlow(), values, {}, at(comfy, "/waiting"));
  // The job started directly on the runner never ends by itself, so run meets a busy runner. The
  // refusal comes out of the awaited task like any other failure.
  const auto refused =
      testing::runTask(center.run(inpaintFlow(), values, {}, at(comfy, "/done")), testing::Waiting::throughout);
  EXPECT_EQ(failure(refused), "\u201CPaint over\u201D is still running; wait for it or cancel it.");
  testing::runTask([&]() -> QCoro::Task<bool> {
    co_await center.runner().cancel(1s);
    co_return true;
  }());
}

// How a prompt is withdrawn depends on where it is: deleted while it waits in the queue,
// interrupted while it runs, and nothing sent if it was never queued. Each block has its own
// fixture, so request counts and histories start from zero.
TEST(FlowRunner, CancelAndTheTimeLimitWithdrawThePrompt) {
  testing::ensureOffscreenApplication();
  {
    // Cancel while queued: the prompt is deleted from the queue, not interrupted.
    RunnerFixture f;
    ComfyRunScript script;
    script.objectInfo = inpaintNodes();
    script.historyMisses = 1'000'000;
    testing::scriptComfyRuns(f.service, "/s", script);
    f.runner.start(inpaintFlow(), {{"image", "a.png"}, {"mask", "m.png"}}, {}, at(f.service, "/s"));
    // The prompt ID is the sign that the server has accepted the work. A cancel before that point
    // would have nothing to withdraw and would test another path.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.runner.job()->promptID.has_value(); }, 20000));
    testing::runTask([&]() -> QCoro::Task<bool> {
      // The duration is the longest the cancel waits for the clean-up on the server, not a delay
      // before it.
      co_await f.runner.cancel(15s);
      co_return true;
    }());
    EXPECT_EQ(f.runner.job()->phase, Phase::cancelled);
    const auto deletes = f.service.requestsTo("/s/queue");
    ASSERT_FALSE(deletes.empty());
    EXPECT_EQ(parseJson(deletes[0].body), parseJson(R"({"delete": ["prompt-1"]})"));
    EXPECT_TRUE(f.service.requestsTo("/s/interrupt").empty());
    // The entry may be added slightly after cancel returns, so the test waits for the first one
    // and only then checks that there isn't a second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.runner.history().empty(); }, 5000));
    EXPECT_EQ(f.runner.history().size(), 1u) << "a cancelled job is in the history once";
    EXPECT_EQ(f.activity.size(), 2u);
  }
  {
    // A server slow to withdraw the prompt costs the cancel its limit, no more: the
    // clean-up still under way then is cut off.
    RunnerFixture f;
    ComfyRunScript script;
    script.objectInfo = inpaintNodes();
    script.historyMisses = 1'000'000;
    // The server holds its answer to the deletion for a minute, well beyond the 300 ms the cancel
    // allows.
    script.queueDeleteDelayMs = 60'000;
    testing::scriptComfyRuns(f.service, "/s", script);
    f.runner.start(inpaintFlow(), {{"image", "a.png"}, {"mask", "m.png"}}, {}, at(f.service, "/s"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.runner.job()->promptID.has_value(); }, 20000));
    testing::runTask([&]() -> QCoro::Task<bool> {
      co_await f.runner.cancel(300ms);
      co_return true;
    }());
    // The job counts as cancelled although the server never confirmed it: the user isn't kept
    // waiting for a slow server.
    EXPECT_EQ(f.runner.job()->phase, Phase::cancelled);
    // The server notices the connection closing before it has answered. Exactly one early close
    // means the deletion was cut off and not left open for the rest of the minute.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.service.earlyCloses() == 1; }, 10000))
        << "the deletion was aborted at the limit";
    EXPECT_TRUE(f.service.requestsTo("/s/interrupt").empty());
  }
  {
    // Cancel while an upload waits for its answer: the request is aborted, not
    // waited for, and nothing reaches the queue.
    RunnerFixture f;
    ComfyRunScript script;
    script.objectInfo = inpaintNodes();
    script.uploadDelayMs = 60'000;
    testing::scriptComfyRuns(f.service, "/s", script);
    const auto photo = writeFile(f.dir / "photo.png", "PHOTO");
    // Only the photo is a local file and the mask is a server name, so exactly one upload is made,
    // and that is the one being held.
    f.runner.start(inpaintFlow(), {{"mask", "m.png"}}, {{"image", photo}}, at(f.service, "/s"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.service.requestsTo("/s/upload/image").size() == 1; }, 20000));
    testing::runTask([&]() -> QCoro::Task<bool> {
      co_await f.runner.cancel(15s);
      co_return true;
    }());
    EXPECT_EQ(f.runner.job()->phase, Phase::cancelled);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.service.earlyCloses() == 1; }, 10000))
        << "the upload under way was aborted";
    EXPECT_EQ(f.runner.history().size(), 1u);
    EXPECT_TRUE(f.service.requestsTo("/s/prompt").empty());
    EXPECT_TRUE(f.service.requestsTo("/s/queue").empty()) << "no prompt yet, so nothing to withdraw";
  }
  {
    // Past the limit while running: the prompt is interrupted and the job times out.
    RunnerFixture f;
    ComfyRunScript script;
    script.objectInfo = inpaintNodes();
    script.historyMisses = 1'000'000;
    // Listing the prompt as running moves the job to rendering, and it decides that the withdrawal
    // is an interrupt and not a deletion from the queue.
    script.running = {"prompt-1"};
    testing::scriptComfyRuns(f.service, "/s", script);
    // The clock's value is shared because the runner keeps the function: the local pointer is
    // destroyed before the fixture, and the copy inside the lambda keeps the time alive for as
    // long as the runner may ask.
    auto now = std::make_shared<std::chrono::system_clock::time_point>(std::chrono::seconds(1'800'000'000));
    // Set before start, so the job's beginning and its limit are measured on the same clock.
    f.runner.setClock([now] { return *now; });
    f.runner.start(inpaintFlow(), {{"image", "a.png"}, {"mask", "m.png"}}, {}, at(f.service, "/s"));
    EXPECT_EQ(f.runner.timeLimit(inpaintFlow()), 7200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.runner.job()->phase == Phase::rendering; }, 20000));
    *now += std::chrono::seconds(7201);
    // 7201 seconds is one past the limit of 7200, so the next look at the clock ends the job
    // without any real waiting. The message gives the limit in minutes: 7200 / 60 is 120.
    ASSERT_TRUE(f.waitForEnd());
    EXPECT_EQ(f.runner.job()->message, "The render took longer than 120 minutes and was stopped.");
    EXPECT_EQ(parseJson(f.service.requestsTo("/s/interrupt").at(0).body), parseJson(R"({"prompt_id": "prompt-1"})"));
  }
  FlowRunner runner;
  ComfyFlow slow = inpaintFlow();
  slow.estimatedSeconds = 3000;
  // An estimate of 3000 seconds gives 12000, four times as much, whereas the 30 seconds above gave
  // 7200 and not 120: short flows keep a floor of two hours.
  EXPECT_EQ(runner.timeLimit(slow), 12000);
  runner.setMaxSecondsOverride(90);
  // The override replaces the computed limit altogether, and it may go below the floor.
  EXPECT_EQ(runner.timeLimit(slow), 90);
}

// The current job is a job on the board: its words and progress, its files at the end;
// a cancel there withdraws the prompt as the runner's own cancel does.
TEST(FlowRunner, TheJobReportsThroughTheBoardAndACancelThereWithdrawsIt) {
  testing::ensureOffscreenApplication();
  // Declared outside the blocks so that it outlives both runners, which hold a plain pointer to
  // it.
  JobBoard board;
  {
    RunnerFixture f;
    f.runner.setBoard(&board);
    ComfyRunScript script;
    script.objectInfo = inpaintNodes();
    script.outputs = parseJson(R"({"4": {"images": [{"filename": "out.png", "subfolder": "", "type": "output"}]}})");
    script.files = {{"out.png", "RESULT"}};
    testing::scriptComfyRuns(f.service, "/s", script);
    const auto job = f.runner.start(inpaintFlow(), {{"image", "a.png"}, {"mask", "m.png"}}, {}, at(f.service, "/s"));
    // The board files the job under a kind and the runner's job ID, and the entry is there as soon
    // as start returns. latest is asked again after each step, since a result taken earlier is not
    // relied on to change.
    const auto started = board.latest("flow", job.id);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->title, "Paint over");
    EXPECT_EQ(started->phase, "Uploading");
    ASSERT_TRUE(f.waitForEnd());
    const auto done = board.latest("flow", job.id);
    ASSERT_EQ(done->state, Job::State::succeeded) << done->failure;
    // Braces around one string make a JSON array with one element, so the result is a list of
    // paths even for a single file.
    EXPECT_EQ(done->result, (Json{(f.dir / "support" / "Generate" / job.id / "inpaint-out.png").string()}));
    EXPECT_EQ(done->fraction, 1.0);
  }
  {
    RunnerFixture f;
    f.runner.setBoard(&board);
    ComfyRunScript script;
    script.objectInfo = inpaintNodes();
    script.historyMisses = 1'000'000;
    testing::scriptComfyRuns(f.service, "/s", script);
    const auto job = f.runner.start(inpaintFlow(), {{"image", "a.png"}, {"mask", "m.png"}}, {}, at(f.service, "/s"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.runner.job()->promptID.has_value(); }, 20000));
    EXPECT_EQ(board.latest("flow", job.id)->phase, "Queued");
    // The board cancels by its own ID, which isn't the runner's job ID, so it is looked up first.
    EXPECT_TRUE(board.cancel(board.latest("flow", job.id)->id));
    // board.cancel returns at once and the deletion follows on the event loop, so the test waits
    // for the request before it looks at its body.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.service.requestsTo("/s/queue").empty(); }, 10000));
    EXPECT_EQ(f.runner.job()->phase, Phase::cancelled);
    EXPECT_EQ(board.latest("flow", job.id)->state, Job::State::cancelled);
    EXPECT_EQ(board.latest("flow", job.id)->failure, "Cancelled");
    EXPECT_EQ(parseJson(f.service.requestsTo("/s/queue")[0].body), parseJson(R"({"delete": ["prompt-1"]})"));
  }
}

// Calls follow directly, with a job set by hand, so the progress arithmetic is tested without a
// server.
TEST(FlowRunner, ProgressGrowsOverSeveralSamplersAndNeverLeavesTheDownloads) {
  testing::ensureOffscreenApplication();
  FlowRunner runner;
  FlowRunner::Job job;
  job.id = "abcd1234";
  job.phase = Phase::queued;
  runner.setJob(job);
  // The state carried from one report to the next: the number of sampling passes, the job it
  // belongs to, the stage words by node, the passes finished and the node last heard from. follow
  // updates it, so the same object has to be passed for a whole run.
  FlowRunner::Following two{2, "abcd1234", {{"8", "Upscaling\u2026"}}, 0, std::nullopt};
  std::vector<double> seen;
  for (const ComfyServer::Progress& p :
       std::vector<ComfyServer::Progress>{{"3", 10, 20}, {"3", 20, 20}, {"8", 5, 20}, {"8", 20, 20}}) {
    // Each pass is worth half: (0 + 10/20) / 2 is 0.25 and a full first pass is 0.5. The report
    // from node 8 is a change of node, so one pass counts as done: (1 + 5/20) / 2 is 0.625. The
    // last would be 1.0 and is held at 0.99.
    runner.follow(two, p);
    seen.push_back(runner.job()->progress);
  }
  EXPECT_EQ(seen, (std::vector<double>{0.25, 0.5, 0.625, 0.99}));
  EXPECT_EQ(runner.job()->stage, "Upscaling\u2026");
  EXPECT_EQ(runner.job()->statusText(), "Upscaling\u2026");
  runner.follow(two, {std::nullopt, 1, 20});
  EXPECT_FALSE(runner.job()->stage) << "a report without a node clears the stage";

  job.progress = 0;
  job.phase = Phase::queued;
  job.id = "ffff0000";
  runner.setJob(job);
  // One pass is expected but two nodes report, as when the count was too low. The first ends at
  // 0.99, and the second's 1/10 must not pull the bar back.
  FlowRunner::Following one{1, "ffff0000", {}, 0, std::nullopt};
  runner.follow(one, {"3", 10, 10});
  runner.follow(one, {"4", 1, 10});
  EXPECT_EQ(runner.job()->progress, 0.99) << "progress never goes back";
  EXPECT_EQ(runner.job()->statusText(), "Rendering 99%");

  job.phase = Phase::cancelled;
  runner.setJob(job);
  // A report can still arrive after a cancel. It must not put the job back into rendering.
  runner.follow(one, {"4", 5, 10});
  EXPECT_EQ(runner.job()->phase, Phase::cancelled) << "an ended job doesn't change";

  // An empty graph still counts as one pass, because progress is divided by this number.
  EXPECT_EQ(samplingPasses({}), 1);
  EXPECT_EQ(samplingPasses({{"1", parseJson(R"({"class_type": "KSampler"})")},
                            {"2", parseJson(R"({"class_type": "SamplerCustomAdvanced"})")}}),
            2);
  FlowRunner::Job r;
  r.phase = Phase::rendering;
  // Percentages are rounded to the nearest whole: 12.5 becomes 13 and 99.4 becomes 99.
  for (const auto& [progress, text] : std::vector<std::pair<double, std::string>>{
           {0.5, "Rendering 50%"}, {0.125, "Rendering 13%"}, {0.994, "Rendering 99%"}}) {
    r.progress = progress;
    EXPECT_EQ(r.statusText(), text);
  }
}

// One settings file and one support folder are shared by all the stores made here, so making a new
// store acts like a new launch that finds the earlier date and cache. The steps build on one
// another and can't be reordered.
TEST(FlowCatalogStore, OfflineDailyAndVersionRules) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder dir;
  auto settings = settingsIn(dir);
  ServiceStandIn service;
  settings->set(ModelCatalog::kHostKey, QString::fromStdString(service.address()));
  // The stores read this variable by reference through their clock, so adding to it moves time
  // forward for a store that already exists.
  auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
  // Makes a catalog of one flow and one model set. The version and the model's address are the two
  // things the rules look at, so they are the parameters.
  const auto doc = [](int version, const std::string& modelURL = "https://huggingface.co/a/b") {
    Json flow = parseJson(R"({"id": "f", "title": "F", "summary": "", "category": "look", "symbol": "s",
      "licence": {"name": "MIT"}, "modelSets": ["base"], "output": "image", "estimatedSeconds": 1,
      "inputs": [], "graph": {}})");
    return Json{{"version", version},
                {"modelSets", {{"base", {{{"folder", "checkpoints"}, {"url", modelURL}}}}}},
                {"flows", Json::array({flow})}};
  };
  const auto store = [&](int builtInVersion) {
    return std::make_unique<FlowCatalogStore>(
        FlowCatalogStore::Environment{.applicationSupport = dir / "support",
                                      .settings = settings.get(),
                                      .now = [&] { return now; },
                                      .builtIn = QByteArray::fromStdString(doc(builtInVersion).dump())},
        false);
  };
  const auto refresh = [&](FlowCatalogStore& s) {
    testing::runTask([&]() -> QCoro::Task<bool> {
      co_await s.refresh();
      co_return true;
    }());
  };
  // Counts the requests that reached the server. This is how the test tells a refresh that was
  // skipped from one that changed nothing.
  const auto fetches = [&] { return service.requestsTo("/comfy-flows").size(); };

  // Offline: the built-in copy, and no date, so the next launch tries again.
  auto s = store(2);
  service.json("/comfy-flows", "{}", 500);
  refresh(*s);
  EXPECT_EQ(s->catalogDocument().version, 2);
  // A failed download stores no date. With a date, one launch without a network would put off the
  // next attempt by a whole day.
  EXPECT_FALSE(settings->value(flow_settings::fetchedAt).isValid());
  EXPECT_EQ(fetches(), 1u);
  // Not a catalog: logged as an error, kept, and no download for a day.
  service.json("/comfy-flows", "not json");
  static std::vector<std::string> errors;
  const QtMessageHandler before =
      qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg) errors.push_back(text.toStdString());
      });
  refresh(*s);
  qInstallMessageHandler(before);
  EXPECT_EQ(errors, (std::vector<std::string>{"Flow catalog didn't decode; keeping version 2"}));
  EXPECT_TRUE(settings->value(flow_settings::fetchedAt).isValid());
  refresh(*s);
  // Still two: the unreadable answer did set the date, so the second refresh stayed local. A
  // broken catalog is therefore not fetched again and again.
  EXPECT_EQ(fetches(), 2u);
  // Exactly a day later nothing; a second more, a newer catalog is cached byte for byte.
  const std::string newer = doc(5).dump(2);
  service.json("/comfy-flows", newer);
  now += 86400s;
  refresh(*s);
  // The age has to be more than 86400 seconds, so exactly a day isn't enough; the extra second
  // below makes the difference.
  EXPECT_EQ(fetches(), 2u);
  now += 1s;
  refresh(*s);
  EXPECT_EQ(s->catalogDocument().version, 5);
  // The text was indented by two spaces, so equal bytes show that the download itself was stored
  // and not a catalog written out again.
  EXPECT_EQ(readFile(dir / "support" / "comfy-flows.json"), newer);
  // The same version changes nothing but the date; one whose downloads go elsewhere is refused.
  now += 86401s;
  service.json("/comfy-flows", doc(5, "https://civitai.com/x").dump());
  refresh(*s);
  EXPECT_EQ(readFile(dir / "support" / "comfy-flows.json"), newer);
  now += 86401s;
  service.json("/comfy-flows", doc(6, "https://civitai.com/x").dump());
  refresh(*s);
  // Version 6 is newer, but its models come from another host, so version 5 stays. A higher number
  // alone doesn't get a catalog in.
  EXPECT_EQ(s->catalogDocument().version, 5);
  EXPECT_EQ(service.requestsTo("/comfy-flows").back().header("user-agent"), "Brevanto-remix/1.0");

  // At start: the cache when newer than the built-in copy, else the built-in copy.
  EXPECT_EQ(store(4)->catalogDocument().version, 5);
  EXPECT_EQ(store(5)->catalogDocument().version, 5);
  EXPECT_EQ(store(9)->catalogDocument().version, 9);
  writeFile(dir / "support" / "comfy-flows.json", doc(7, "http://huggingface.co/a").dump());
  // The cached version 7 would win by number, but its address is http and not https, so the check
  // made on downloads is repeated when the cache is read.
  EXPECT_EQ(store(4)->catalogDocument().version, 4) << "a cache failing the host check is ignored";
}

// One catalog holds a flow for each reason to hide or show it. The app's version is 0, so a
// minimum such as 99 is too new for it.
TEST(FlowCatalogStore, AvailabilityTokensVersionsAndStepFlows) {
  testing::ensureOffscreenApplication();
  const auto flow = [](const std::string& id, const std::string& extra) {
    Json f = parseJson(R"({"title": "T", "summary": "", "category": "look", "symbol": "s",
      "licence": {"name": "MIT"}, "modelSets": [], "output": "image", "estimatedSeconds": 1,
      "inputs": [], "graph": {}})");
    f["id"] = id;
    // Keys in extra replace those of the base flow, so every entry states only what makes it
    // special.
    f.update(parseJson(extra));
    return f;
  };
  const Json doc = {
      {"version", 1},
      {"modelSets", {{"gated", {{{"folder", "a"}, {"url", "https://huggingface.co/x"}, {"gated", true}}}}}},
      {"flows",
       Json::array({flow("plain", "{}"), flow("off", R"({"enabled": false})"), flow("step", R"({"postStep": true})"),
                    flow("gated", R"({"modelSets": ["gated", "none"]})"), flow("newer", R"({"minAppVersion": "99.1"})"),
                    flow("both", R"({"modelSets": ["gated"], "minAppVersion": "99"})"),
                    flow("builder", R"({"builder": "remix-future"})"), flow("plain", R"({"title": "Second"})"),
                    flow("zero", R"({"minAppVersion": "0.0"})")})}};
  FlowCatalogStore s({.applicationSupport = {}, .appVersion = "0", .builtIn = QByteArray::fromStdString(doc.dump())},
                     false);
  const auto ids = [](const auto& list) {
    std::vector<std::string> out;
    for (const auto& f : list) {
      // One helper serves both lists: an entry with a reason is an unavailable flow and is printed
      // as "id: reason", while anything else is a flow itself.
      if constexpr (requires { f.reason; }) {
        out.push_back(f.flow.id + ": " + f.reason);
      } else {
        out.push_back(f.id);
      }
    }
    return out;
  };
  // The switched-off flow and the step flow are in neither list. "zero" passes, since 0.0 isn't
  // newer than 0, and two flows with one ID are both listed.
  EXPECT_EQ(ids(s.flows()), (std::vector<std::string>{"plain", "plain", "zero"}));
  EXPECT_EQ(s.flow("plain")->title, "T") << "the first of two with one id";
  // "both" lacks the token and is too new as well: the version is the reason given, since a token
  // wouldn't help. A builder that this app doesn't know counts as needing a newer app.
  EXPECT_EQ(ids(s.unavailableFlows()),
            (std::vector<std::string>{"gated: Needs a Hugging Face token", "newer: Needs a newer Brevanto",
                                      "both: Needs a newer Brevanto", "builder: Needs a newer Brevanto"}));
  EXPECT_TRUE(s.flowNeedingToken("gated"));
  EXPECT_FALSE(s.flowNeedingToken("both"));
  // A step flow is found only through stepFlow, so it can't turn up among the flows a user picks
  // from.
  EXPECT_FALSE(s.flow("step"));
  EXPECT_TRUE(s.stepFlow("step"));
  s.setHasHuggingFaceToken(true);
  // The token takes effect without a reload, and "gated" returns to its place in the catalog's
  // order. Its second model set, "none", isn't defined and doesn't hold it back.
  EXPECT_EQ(ids(s.flows()), (std::vector<std::string>{"plain", "gated", "plain", "zero"}));

  // Parts are compared as numbers, so 1.2 is older than 1.10. A missing part counts as 0 (2 equals
  // 2.0), as does one that isn't a number or is too large (2b is older than 1). Empty parts are
  // skipped, so 1..2 equals 1.2 and isn't read as 1.0.2.
  for (const auto& [a, b, older] :
       std::vector<std::tuple<std::string, std::string, bool>>{{"1.2", "1.10", true},
                                                               {"2", "2.0", false},
                                                               {"1.beta", "1.1", true},
                                                               {"1..2", "1.2", false},
                                                               {"1.10", "1.2", false},
                                                               {"2b", "1", true},
                                                               {"99999999999999999999", "1", true}})
    EXPECT_EQ(FlowCatalogStore::isVersion(a, b), older) << a << " < " << b;
}

TEST(FlowCatalogStore, ThePersonsOwnFlowsAreReadFromTheirFolders) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder dir;
  const auto yours = dir / "support" / "Flows" / "Yours";
  // Puts a flow where the store looks: one folder for each flow, with a flow.json in it.
  const auto flowFile = [&](const std::string& folder, const std::string& text) {
    std::filesystem::create_directories(yours / folder);
    writeFile(yours / folder / "flow.json", text);
  };
  Json flow = parseJson(R"({"id": "yours-mine", "title": "Mine", "summary": "", "category": "look", "symbol": "s",
    "licence": {"name": "MIT"}, "modelSets": [], "output": "image", "estimatedSeconds": 1, "inputs": [],
    "graph": {}})");
  // Writes out the complete saved form; the tests vary only the flow, the models and createdAt,
  // which decides the order in the list.
  const auto record = [](const Json& f, double createdAt, Json models = Json::array()) {
    return Json{{"flow", f},
                {"models", std::move(models)},
                {"packs", Json::array()},
                {"credit", Json::object()},
                {"unresolved", Json::array()},
                {"issues", Json::array()},
                {"packsConfirmed", false},
                {"modelsConfirmed", true},
                {"createdAt", createdAt},
                {"originalFormat", "api"}};
  };
  flowFile(
      "yours-mine",
      record(flow, 20,
             Json::array({{{"name", "l.safetensors"}, {"folder", "loras"}, {"url", "https://huggingface.co/me/l"}}}))
          .dump());
  flow["id"] = "yours-plain";
  flowFile("yours-plain", record(flow, 10).dump());
  flowFile("yours-broken", "{\"flow\": 3}");
  std::filesystem::create_directories(yours / "yours-empty");
  // A pipe in place of a flow file is passed over, not waited on.
  std::filesystem::create_directories(yours / "yours-pipe");
  ASSERT_EQ(mkfifo((yours / "yours-pipe" / "flow.json").c_str(), 0600), 0);
  // A file lying directly in the parent folder isn't a flow's folder and is ignored, whatever it
  // contains.
  writeFile(yours / "stray.json", "{}");
  const Json doc = {{"version", 1}, {"modelSets", Json::object()}, {"flows", Json::array()}};
  FlowCatalogStore s(
      {.applicationSupport = dir / "support", .appVersion = "0", .builtIn = QByteArray::fromStdString(doc.dump())},
      false);
  ASSERT_EQ(s.yours().flows().size(), 2u) << "the broken, the empty and the pipe's folder are skipped";
  EXPECT_EQ(s.yours().flows()[0].flow.id, "yours-mine") << "newest first";
  EXPECT_EQ(s.yours().flows()[0].models.size(), 1u);
  std::vector<std::string> ids;
  for (const ComfyFlow& f : s.flows()) ids.push_back(f.id);
  // The user's flows join the ones on offer, ordered by createdAt: 20 comes before 10.
  EXPECT_EQ(ids, (std::vector<std::string>{"yours-mine", "yours-plain"}));
  EXPECT_EQ(s.catalogDocument().flows.size(), 0u) << "the catalog itself holds none of them";

  // A flow added later is seen at the next load, and the catalog's observers are told.
  int told = 0;
  QObject::connect(&s, &FlowCatalogStore::catalogDocumentChanged, [&] { ++told; });
  flow["id"] = "yours-later";
  flowFile("yours-later", record(flow, 5).dump());
  // Nothing watches the folder here: the new file is noticed only when reload is called.
  s.yours().reload();
  EXPECT_EQ(s.yours().flows().size(), 3u);
  EXPECT_EQ(told, 1);
  s.yours().reload();
  // reload compares what it read with what it had, so calling it often costs observers no needless
  // redraw.
  EXPECT_EQ(told, 1) << "an unchanged folder tells nobody";
}

// Licences are remembered by name across flows, and results are kept in one list for each flow and
// project. Both live in the same settings file.
TEST(FlowLicencesAndHistory, AcceptedByNameAndTheNewestResultsKept) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder dir;
  auto settings = settingsIn(dir);
  const FlowLicences licences{*settings};
  licences.accept("MIT");
  licences.accept("Apache-2.0");
  licences.accept("MIT");
  // Accepting MIT twice stores it once, and the names come back sorted and not in the order they
  // were accepted.
  EXPECT_EQ(licences.accepted(), (std::vector<std::string>{"Apache-2.0", "MIT"}));
  EXPECT_FALSE(licences.needsAcceptance({"Apache-2.0", true, std::nullopt}));
  EXPECT_TRUE(licences.needsAcceptance({"mit", true, std::nullopt})) << "names are compared exactly";
  // The flag says whether this licence has to be accepted at all; without it even an unknown name
  // asks nothing.
  EXPECT_FALSE(licences.needsAcceptance({"Other", false, std::nullopt}));
  ComfyFlow f;
  f.licence = {"MIT", true, std::nullopt};
  f.source = "https://elsewhere.example/x";
  // A licence with a known page links there, and the flow's own source is used only for other
  // names.
  EXPECT_EQ(FlowLicences::link(f)->host(), "opensource.org");
  f.licence.name = "Custom";
  EXPECT_EQ(FlowLicences::link(f)->toString(), "https://elsewhere.example/x");
  f.source = "huggingface.co/org/model";
  // A source without a scheme gets https when it begins with the known host. example.com below
  // gets no link, because a bare address of another host isn't completed by guessing.
  EXPECT_EQ(FlowLicences::link(f)->toString(), "https://huggingface.co/org/model");
  f.source = "example.com/model";
  EXPECT_FALSE(FlowLicences::link(f));

  const FlowResultHistory history{*settings};
  std::vector<std::filesystem::path> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(writeFile(dir / ("r" + std::to_string(i) + ".png"), "x"));
  // Times are stored as seconds counted from 978307200 in Unix time, so this moment is stored as
  // 100.
  const auto t = std::chrono::system_clock::time_point(std::chrono::seconds(978307200 + 100));
  const auto project = dir / "projects" / "Talk.brevanto";
  auto kept = history.add(ten, "portrait", project, t);
  // Ten files come in and eight stay, the first eight in the order given: the front of a batch
  // ranks highest.
  ASSERT_EQ(kept.size(), 8u);
  EXPECT_EQ(kept[0].path, ten[0].string());
  EXPECT_EQ(kept[7].path, ten[7].string());
  EXPECT_EQ(kept[0].created, 100);
  // A path already in the list moves to the front with the new time and isn't entered twice, so
  // the count stays at eight.
  kept = history.add({ten[5]}, "portrait", project, t + 5s);
  EXPECT_EQ(kept.size(), 8u);
  EXPECT_EQ(kept[0].path, ten[5].string());
  EXPECT_EQ(kept[0].created, 105);
  std::filesystem::remove(ten[0]);
  // An empty batch is a way to tidy: the list is read, missing files are dropped and the rest is
  // saved. Of the eight only ten[0] is gone, so seven remain.
  EXPECT_EQ(history.add({}, "portrait", project, t).size(), 7u) << "gone files are dropped";
  EXPECT_EQ(history.entries("portrait", project).size(), 7u);
  EXPECT_TRUE(history.entries("portrait", std::nullopt).empty()) << "each project has its own";
  history.add({ten[1]}, "portrait", std::nullopt, t);
  EXPECT_EQ(history.entries("portrait", std::nullopt).size(), 1u);
  EXPECT_EQ(FlowResultHistory::key("portrait", std::nullopt), "flows.history.portrait.none");
  EXPECT_EQ(FlowResultHistory::key("portrait", project), "flows.history.portrait." + project.string());
  // Stored under one key, not split into groups at the project's slashes.
  settings->sync();
  // Reads the file through a second QSettings, which sees only what sync has written. A slash
  // separates groups in QSettings, so the project's path has to be encoded in the key to stay one
  // key.
  const QSettings raw(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat);
  EXPECT_TRUE(raw.contains(QString::fromStdString(storedSettingsKey(FlowResultHistory::key("portrait", project)))));
  settings->set(storedSettingsKey(FlowResultHistory::key("portrait", std::nullopt)), QByteArray("oops"));
  EXPECT_EQ(history.add({ten[2]}, "portrait", std::nullopt, t).size(), 1u) << "an undecodable list is replaced";
}

TEST(FlowResultHistory, OrderCapGoneFilesAndBadValuesByCase) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder dir;
  auto settings = settingsIn(dir);
  const FlowResultHistory history{*settings};
  const auto t = std::chrono::system_clock::time_point(std::chrono::seconds(978307200 + 7));
  const auto file = [&](const std::string& name) { return writeFile(dir / name, "x"); };
  // Joins the file names without their endings, so the order of a whole list can be checked as one
  // short string such as "BAC".
  const auto paths = [](const std::vector<FlowResultHistory::Entry>& list) {
    std::string out;
    for (const auto& e : list) out += std::filesystem::path(e.path).stem().string();
    return out;
  };
  const auto a = file("A.png"), b = file("B.png"), c = file("C.png");
  EXPECT_EQ(paths(history.add({a, b, c}, "f", std::nullopt, t)), "ABC");
  EXPECT_EQ(history.entries("f", std::nullopt)[2].created, 7) << "one time for the whole batch";
  EXPECT_EQ(paths(history.add({b}, "f", std::nullopt, t)), "BAC");
  const std::string key = storedSettingsKey(FlowResultHistory::key("f", std::nullopt));
  const Json stored = parseJson(settings->value(key).toByteArray().toStdString());
  ASSERT_TRUE(stored.is_array());
  // An entry holds exactly two keys, path and created. Lists that users have saved depend on these
  // names and types.
  EXPECT_EQ(stored[0].size(), 2u);
  EXPECT_TRUE(stored[0]["created"].is_number());
  EXPECT_EQ(stored[0]["path"], b.string());

  // Five new files on six old ones: the five, then the three newest old ones.
  std::vector<std::filesystem::path> old, fresh;
  for (const char* n : {"o1", "o2", "o3", "o4", "o5", "o6"}) old.push_back(file(std::string(n) + ".wav"));
  for (const char* n : {"n1", "n2", "n3", "n4", "n5"}) fresh.push_back(file(std::string(n) + ".wav"));
  history.add(old, "g", std::nullopt, t);
  // New files are never the ones to fall off: five new ones leave room for three of the eight, and
  // o4 to o6 are dropped.
  EXPECT_EQ(paths(history.add(fresh, "g", std::nullopt, t)), "n1n2n3n4n5o1o2o3");

  // A gone file is not returned, and reading writes nothing back.
  std::filesystem::remove(fresh[1]);
  // Keeps the stored bytes before reading. The gone file is still in them afterwards, so entries
  // filters its answer only, and a file on a drive that is away for a moment isn't forgotten.
  const QByteArray before = settings->value(storedSettingsKey(FlowResultHistory::key("g", std::nullopt))).toByteArray();
  EXPECT_EQ(paths(history.entries("g", std::nullopt)), "n1n3n4n5o1o2o3");
  EXPECT_EQ(settings->value(storedSettingsKey(FlowResultHistory::key("g", std::nullopt))).toByteArray(), before);
  EXPECT_EQ(paths(history.add({}, "g", std::nullopt, t)), "n1n3n4n5o1o2o3") << "an empty batch prunes";

  // Paths are compared as written.
  std::filesystem::create_directories(dir / "sub");
  const auto twice = (dir / "sub" / ".." / "A.png");
  // The same file spelled through sub/.. counts as another entry, so three become four: paths
  // aren't resolved before they are compared.
  EXPECT_EQ(history.add({twice}, "f", std::nullopt, t).size(), 4u);

  struct Bad {
    const char* what;
    QVariant value;
  };
  // Left without its closing brace, so that each case can finish it in its own way: as a list, as
  // a bare object or with one more key.
  const std::string entry = "{\"path\":\"" + a.string() + "\",\"created\":1";
  for (const Bad& bad : {Bad{"not JSON", QByteArray("oops")},
                         Bad{"a missing key", QByteArray::fromStdString("[{\"path\":\"" + a.string() + "\"}]")},
                         Bad{"a wrong type", QByteArray::fromStdString("[{\"path\":1,\"created\":1}]")},
                         Bad{"text, not bytes", QString::fromStdString("[" + entry + "}]")},
                         Bad{"an object", QByteArray::fromStdString(entry + "}")}}) {
    // Each value replaces the list left by the case before. One entry that can't be read makes the
    // whole list unreadable, and text is refused even though its characters would parse, because
    // the value has to be bytes.
    settings->set(key, bad.value);
    EXPECT_TRUE(history.entries("f", std::nullopt).empty()) << bad.what;
    EXPECT_EQ(settings->value(key), bad.value) << bad.what << ": nothing is repaired by reading";
    EXPECT_EQ(paths(history.add({c}, "f", std::nullopt, t)), "C") << bad.what << ": replaced by a new list";
  }
  settings->set(key, QByteArray::fromStdString("[" + entry + ",\"extra\":true}]"));
  EXPECT_EQ(paths(history.entries("f", std::nullopt)), "A") << "other keys are ignored";
}

}  // namespace
}  // namespace brevanto
