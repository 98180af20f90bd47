/*
 * Carries workflows between the program's stored flows and the ComfyUI page of a GPU pod, and
 * marks the pod active while prompts run or wait there. Opening a flow saves its original file on
 * the pod's server, then loads it into the page by script if a page is set; bringing back asks the
 * page for its graph first and the server's latest run second. Both directions report through one
 * message, and the setters emit changed() only when a value really changes. The coroutines may
 * outlive the bridge, so each holds a copy of the shared alive_ flag and tests it after a wait
 * before touching members.
 */
#include "generate/ComfyUIBridge.h"

#include <fstream>

#include <QCoro/QCoroTimer>
#include <QStringDecoder>

#include "foundation/Json.h"
#include "generate/ComfyServer.h"
#include "generate/FlowCatalogStore.h"
#include "generate/FlowImportModel.h"
#include "generate/ImportError.h"
#include "generate/PodManager.h"
#include "generate/UserFlowStore.h"

namespace brevanto {

namespace {

constexpr std::string_view kStartFirst = "Start the GPU first; the flow opens there.";
constexpr std::string_view kNothingBack = "Nothing to bring back yet: build or run a workflow in ComfyUI first.";

// A regular file of at most `limit` bytes, whole; none otherwise.
std::optional<std::string> readFile(const std::filesystem::path& file, std::uint64_t limit) {
  // With an error code the check doesn't throw: a path that can't be examined counts as no regular
  // file.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // One byte more than the limit is asked for, so an oversized file shows itself without its size
  // being queried: with a limit of 10, a file of 10 bytes reads 10 and passes, a longer one reads
  // 11 and is refused.
  std::string data(limit + 1, '\0');
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  data.resize(static_cast<std::size_t>(in.gcount()));
  if (data.size() > limit) return std::nullopt;
  return data;
}

bool isUtf8(const std::string& bytes) {
  // Stateless makes a character cut off at the end an error too, instead of one held back for more
  // input.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  (void)decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  return !decoder.hasError();
}

}  // namespace

ComfyUIBridge::ComfyUIBridge(GenerateCenter& center, QObject* parent) : QObject(parent), center_(center) {}
// Coroutines still waiting keep the flag itself alive through their copies; setting it false tells
// them the bridge is gone.
ComfyUIBridge::~ComfyUIBridge() { *alive_ = false; }

void ComfyUIBridge::setPendingFlow(std::optional<std::string> id) {
  if (pendingFlow_ == id) return;
  pendingFlow_ = std::move(id);
  emit changed();
}

void ComfyUIBridge::setMessage(std::string text) {
  if (message_ == text) return;
  message_ = std::move(text);
  emit changed();
}

void ComfyUIBridge::setBringingBack(bool on) {
  if (bringingBack_ == on) return;
  bringingBack_ = on;
  emit changed();
}

// The text is pasted in as a JavaScript expression, so it must already be well-formed JSON; open()
// passes only what it has parsed and written out again. The script gives false when the page has
// no app object yet, and true once loadGraphData has been called.
std::string ComfyUIBridge::loadScript(const std::string& workflowJson) {
  return std::string(kLoadScriptStart) + std::string(kApp) + "; if (!a) return false; a.loadGraphData(" + workflowJson +
         "); return true; })()";
}

// The graph is turned into a string inside the page, which is why bringBack() accepts only a
// string result.
std::string ComfyUIBridge::serializeScript() { return "JSON.stringify(" + std::string(kApp) + ".graph.serialize())"; }

QCoro::Task<bool> ComfyUIBridge::open(std::string flowID) {
  const auto alive = alive_;
  const std::optional<ComfyServer> server = center_.pods().server();
  const UserFlowStore& yours = center_.catalog().yours();
  // The id names a folder: one that can't be a flow's own reads nothing.
  const std::optional<std::string> bytes =
      UserFlow::isFolderSafeID(flowID)
          ? readFile(yours.folder() / flowID / UserFlowStore::kOriginalFile, ImportError::kLargestWorkflowBytes)
          : std::nullopt;
  if (!server || !bytes) {
    setMessage(std::string(kStartFirst));
    co_return false;
  }
  std::string name = flowID;
  if (const auto stored = yours.flow(flowID)) name = stored->flow.title;
  // A title such as "a/b" is saved, and named in the messages, as "a-b".
  std::ranges::replace(name, '/', '-');

  int status = 0;
  try {
    status = co_await server->saveWorkflow(name, QByteArray::fromStdString(*bytes));
  } catch (const std::exception&) {
    // 0 is also what saveWorkflow gives when no status came, so both cases share the "didn't
    // answer" message.
    status = 0;
  }
  if (!*alive) co_return false;
  const bool saved = status >= 200 && status <= 299;
  const std::string failed = status == 0
                                 ? "The pod didn't answer when “" + name + "” was saved; try again."
                                 : "The pod didn't save “" + name + "” (it answered " + std::to_string(status) + ").";

  // Only JSON written out again goes into the page, never the file's own text.
  std::optional<std::string> workflow;
  if (isUtf8(*bytes)) try {
      const Json parsed = parseJson(*bytes);
      if (parsed.is_object()) workflow = parsed.dump(-1, ' ', true);
    } catch (const std::exception&) {
    }
  // The window owns the page and may destroy it at any time; the QPointer then turns null.
  QPointer<ComfyPage> page = page_;
  if (page && workflow) {
    const std::optional<QVariant> result = co_await page->runScript(QString::fromStdString(loadScript(*workflow)));
    if (!*alive) co_return false;
    // Only a real boolean true counts as loaded. It makes open() succeed even when the save
    // failed; anything else falls back to how the save went.
    if (result && result->typeId() == QMetaType::Bool && result->toBool()) {
      setMessage("“" + name + "” is open. Bring it back when you're done.");
      co_return true;
    }
    setMessage(saved ? "Saved to the pod's workflows as “" + name + "”: open it from the Workflows panel." : failed);
    co_return saved;
  }
  if (page) {
    setMessage(saved ? "Saved to the pod's workflows as “" + name + "”: open it from the Workflows panel." : failed);
    co_return saved;
  }
  setMessage(saved ? "Saved to the pod's workflows as “" + name + "”." : failed);
  co_return saved;
}

std::optional<std::string> ComfyUIBridge::fromHistory(const QByteArray& body) {
  try {
    const Json history = parseJson(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
    if (!history.is_object() || history.empty()) return std::nullopt;
    // Only the first entry is read, which suits an answer that holds just the latest run.
    const Json& run = history.begin().value();
    if (!run.is_object()) return std::nullopt;
    const auto prompt = run.find("prompt");
    if (prompt == run.end() || !prompt->is_array() || prompt->size() < 4 || !(*prompt)[3].is_object())
      return std::nullopt;
    const Json& extra = (*prompt)[3];
    // Position 2 of the prompt array, the graph as it ran, is the fallback; a workflow under
    // extra_pnginfo at position 3 replaces it. Four elements are therefore required before either
    // is indexed.
    const Json* taken = &(*prompt)[2];
    if (const auto png = extra.find("extra_pnginfo"); png != extra.end() && png->is_object())
      if (const auto wf = png->find("workflow"); wf != png->end()) taken = &*wf;
    if (!taken->is_object() && !taken->is_array()) return std::nullopt;
    return taken->dump();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The importer is held by reference across the waits and alive_ says nothing about it, so the
// caller must keep it alive until the task ends.
QCoro::Task<> ComfyUIBridge::bringBack(FlowImportModel& importer) {
  const auto alive = alive_;
  setBringingBack(true);
  std::optional<std::string> text;
  if (QPointer<ComfyPage> page = page_) {
    const std::optional<QVariant> result = co_await page->runScript(QString::fromStdString(serializeScript()));
    if (!*alive) co_return;
    // A failed script or a result of another type leaves `text` empty, which sends the search on
    // to the server's history.
    if (result && result->typeId() == QMetaType::QString) text = result->toString().toStdString();
  }
  if (!text) {
    if (const std::optional<ComfyServer> server = center_.pods().server()) {
      try {
        const QByteArray body = co_await server->lastRun();
        if (!*alive) co_return;
        text = fromHistory(body);
      } catch (const std::exception&) {
        // Unreachable, or an answer over the limit: nothing to bring back.
      }
    }
  }
  // A request that throws skips the check inside the try, so the flag is tested once more before
  // members are used.
  if (!*alive) co_return;
  if (text) {
    importer.importPasted(*text);
    setMessage("Brought back: review it in Flows › Yours.");
  } else {
    setMessage(std::string(kNothingBack));
  }
  setBringingBack(false);
}

QCoro::Task<> ComfyUIBridge::keepAlive(std::chrono::milliseconds interval, std::stop_token stop) {
  const auto alive = alive_;
  while (*alive && !stop.stop_requested()) {
    PodManager& pods = center_.pods();
    // Looked at afresh each round, so the loop ends by itself once the pod is no longer ready or
    // its record is gone.
    if (pods.phase().kind != PodManager::Phase::Kind::ready || !pods.record()) co_return;
    // The pod's own server, with its token: the pod refuses a queue request without it.
    if (const std::optional<ComfyServer> server = pods.server()) {
      // A queue request that fails marks no activity and doesn't end the loop; the next round asks
      // again.
      try {
        const ComfyServer::QueueState queue = co_await server->queue();
        if (!*alive) co_return;
        if (!queue.running.empty() || queue.pending > 0) center_.pods().markActivity();
      } catch (const std::exception&) {
      }
    }
    // The wait is cut into sleeps of at most 50 ms so that a stop or the bridge's end is noticed
    // soon: an interval of 10 seconds becomes about 200 short sleeps, one of 20 ms a single sleep.
    const auto until = std::chrono::steady_clock::now() + interval;
    while (*alive && !stop.stop_requested() && std::chrono::steady_clock::now() < until)
      co_await QCoro::sleepFor(std::min<std::chrono::milliseconds>(interval, std::chrono::milliseconds(50)));
  }
}

}  // namespace brevanto
