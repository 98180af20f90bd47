#pragma once
// Thread: main. Between the program and the ComfyUI page of the person's GPU pod: a
// flow of Yours opens there (its original workflow saved among the pod's workflows and
// loaded into the page), the graph built there comes back into the import review, the
// pod counts as busy while ComfyUI has work queued, and one line tells the last outcome.
// The page is the window's; the bridge only points at it and never keeps it alive.

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariant>

namespace brevanto {

class GenerateCenter;
class FlowImportModel;

// A page that runs scripts: the ComfyUI window's web view.
class ComfyPage : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // The script's result once it has run; none when running it failed.
  virtual QCoro::Task<std::optional<QVariant>> runScript(QString script) = 0;
};

class ComfyUIBridge : public QObject {
  Q_OBJECT
 public:
  explicit ComfyUIBridge(GenerateCenter& center, QObject* parent = nullptr);
  ~ComfyUIBridge() override;

  const std::optional<std::string>& pendingFlow() const { return pendingFlow_; }
  void setPendingFlow(std::optional<std::string> id);
  const std::optional<std::string>& message() const { return message_; }
  bool bringingBack() const { return bringingBack_; }
  ComfyPage* page() const { return page_.data(); }
  void setPage(ComfyPage* page) { page_ = page; }
  // Opens the "comfyui" window; set by whoever can.
  std::function<void()> openWindow;

  static constexpr std::string_view kLoadScriptStart = "(function(){ const a = ";
  static constexpr std::string_view kApp =
      "(window.app || (window.comfyAPI && window.comfyAPI.app && window.comfyAPI.app.app))";
  static std::string loadScript(const std::string& workflowJson);
  static std::string serializeScript();
  // What a history answer brings back: the workflow saved with the latest run, else
  // the prompt as it ran; none when it holds neither.
  static std::optional<std::string> fromHistory(const QByteArray& body);

  // Never fails; the outcome is the new message. True when the flow is open in the
  // page or saved among the pod's workflows, false when neither could be done.
  QCoro::Task<bool> open(std::string flowID);
  QCoro::Task<> bringBack(FlowImportModel& importer);
  // Until the pod stops being ready or `stop` is asked: marks the pod busy whenever
  // its ComfyUI has prompts running or waiting, looking every `interval`.
  QCoro::Task<> keepAlive(std::chrono::milliseconds interval, std::stop_token stop);

 signals:
  void changed();

 private:
  void setMessage(std::string text);
  void setBringingBack(bool on);

  GenerateCenter& center_;
  std::optional<std::string> pendingFlow_;
  std::optional<std::string> message_;
  bool bringingBack_ = false;
  QPointer<ComfyPage> page_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brevanto
