#include "generate/PodManager.h"

#include <cmath>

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

std::string FlowRunner::Job::statusText() const {
  switch (phase) {
    case Phase::done:
      return "Done";
    case Phase::failed:
      return message;
    case Phase::uploading:
      return "Uploading";
    case Phase::checking:
      return "Checking the graph against the server";
    case Phase::queued:
      return "Queued";
    case Phase::rendering:
      if (stage && !stage->empty()) return *stage;
      return "Rendering " + std::to_string(int(std::lround(progress * 100))) + "%";
    case Phase::downloading:
      return "Downloading";
    case Phase::cancelled:
      return "Cancelled";
  }
  return {};
}

bool FlowRunner::Job::underWay() const {
  return phase == Phase::uploading || phase == Phase::checking || phase == Phase::queued || phase == Phase::rendering ||
         phase == Phase::downloading;
}

QCoro::Task<> PodManager::deleteMachine() {
  if (record_) {
    const std::string id = record_->id();
    qCWarning(Log::ai(), "The GPU machine %s was left running: this version cannot delete machines", id.c_str());
  }
  co_return;
}

FlowCatalogStore::FlowCatalogStore(bool hasHuggingFaceToken, QObject* parent)
    : QObject(parent), hasHuggingFaceToken_(hasHuggingFaceToken) {}

QCoro::Task<> FlowCatalogStore::refresh() { co_return; }

void FlowCatalogStore::setHasHuggingFaceToken(bool has) {
  if (has == hasHuggingFaceToken_) return;
  hasHuggingFaceToken_ = has;
  emit hasHuggingFaceTokenChanged(has);
}

GenerateCenter::GenerateCenter(PodManager& pods, bool hasHuggingFaceToken)
    : pods_(pods), catalog_(hasHuggingFaceToken) {}

void GenerateCenter::cancelSteps() {}

QCoro::Task<> GenerateCenter::prepareForQuit(std::chrono::milliseconds) {
  cancelSteps();
  if (pods_.deleteOnQuit() && (pods_.record() || pods_.isStarting())) co_await pods_.deleteMachine();
}

}  // namespace brevanto
