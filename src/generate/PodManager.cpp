#include "generate/PodManager.h"

#include <cmath>

#include <QCoro/QCoroTimer>
#include <nlohmann/json.hpp>

#include "foundation/Json.h"
#include "log/Log.h"

namespace brevanto {

std::string PodManager::Record::id() const { return json.at("id").get<std::string>(); }

std::optional<PodManager::Record> PodManager::Record::decode(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  const auto id = j.find("id");
  if (id == j.end() || !id->is_string() || id->get<std::string>().empty()) return std::nullopt;
  return Record{StoredJson(j)};
}

PodManager::PodManager(std::filesystem::path stateURL, std::function<std::optional<std::string>()> setupScript,
                       std::vector<std::chrono::seconds> orphanChecks, LiveRunPodAPI api,
                       std::function<bool()> deleteOnQuit, QObject* parent)
    : QObject(parent),
      stateURL_(std::move(stateURL)),
      setupScript_(std::move(setupScript)),
      orphanChecks_(std::move(orphanChecks)),
      api_(api),
      deleteOnQuit_(std::move(deleteOnQuit)) {
  clock_.setInterval(1000);
  connect(&clock_, &QTimer::timeout, this, [this] {
    now_ = std::chrono::system_clock::now();
    emit nowChanged();
  });
  std::error_code ec;
  if (stateURL_.empty() || !std::filesystem::exists(stateURL_, ec)) return;
  try {
    record_ = Record::decode(parseJsonFile(stateURL_));
  } catch (const Error& e) {
    qCWarning(Log::ai(), "The GPU machine's state file didn't read: %s", e.what());
  }
  if (!record_) return;
  // A machine of an earlier run may still be running.
  phase_ = {Phase::Kind::found, {}};
  startClock();
}

void PodManager::startClock() { clock_.start(); }

std::string PodManager::statusText() const {
  switch (phase_.kind) {
    case Phase::Kind::settingUp:
      return "Setting up: " + phase_.text;
    case Phase::Kind::failed:
      return phase_.text;
    case Phase::Kind::found:
      return "A pod from last time is still running";
    case Phase::Kind::creating:
      return "Starting a pod…";
    case Phase::Kind::ready:
      return "Ready";
    case Phase::Kind::deleting:
      return "Deleting the pod…";
    case Phase::Kind::none:
      break;
  }
  return phase_.text.empty() ? "No pod" : phase_.text;
}

QCoro::Task<> PodManager::deleteMachine() {
  if (record_) {
    const std::string id = record_->id();
    qCWarning(Log::ai(), "The GPU machine %s was left running: this version cannot delete machines", id.c_str());
  }
  co_return;
}

GenerateCenter::GenerateCenter(PodManager& pods, bool hasHuggingFaceToken, std::filesystem::path applicationSupport,
                               Settings* settings)
    : pods_(pods),
      catalog_(FlowCatalogStore::Environment{.applicationSupport = applicationSupport, .settings = settings},
               hasHuggingFaceToken) {
  runner_.setApplicationSupport(std::move(applicationSupport));
}

QCoro::Task<std::vector<std::filesystem::path>> GenerateCenter::run(ComfyFlow flow, RunValues values,
                                                                    std::map<std::string, std::filesystem::path> files,
                                                                    ComfyServer server) {
  const std::string id = runner_.start(flow, values, files, server).id;
  // The job as it ended: the current one, or the kept one once another has begun.
  const auto ended = [&]() -> std::optional<FlowRunner::Job> {
    if (runner_.job() && runner_.job()->id == id) {
      if (runner_.job()->finishedAt) return runner_.job();
      return std::nullopt;
    }
    for (const FlowRunner::Job& j : runner_.history())
      if (j.id == id) return j;
    FlowRunner::Job lost;
    lost.phase = FlowRunner::Job::Phase::failed;
    lost.message = "\u201C" + flow.title + "\u201D ended without a record of its outputs.";
    return lost;
  };
  std::optional<FlowRunner::Job> job;
  // Looked at from the event loop, never from inside the runner's own change of job.
  while (!(job = ended())) co_await QCoro::sleepFor(std::chrono::milliseconds(50));
  switch (job->phase) {
    case FlowRunner::Job::Phase::done:
      co_return job->files;
    case FlowRunner::Job::Phase::cancelled:
      throw Error("\u201C" + flow.title + "\u201D was cancelled.");
    default:
      throw Error(job->message.empty() ? "\u201C" + flow.title + "\u201D failed." : job->message);
  }
}

void GenerateCenter::cancelSteps() {}

QCoro::Task<> GenerateCenter::prepareForQuit(std::chrono::milliseconds) {
  cancelSteps();
  if (pods_.deleteOnQuit() && (pods_.record() || pods_.isStarting())) co_await pods_.deleteMachine();
}

}  // namespace brevanto
