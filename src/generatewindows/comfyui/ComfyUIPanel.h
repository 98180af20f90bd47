#pragma once
// Thread: main. The content of the "comfyui" window: while no pod is ready it says
// what a pod costs, starts one (with a RunPod key), takes up the one from last time or
// shows its set-up; while a pod is ready it shows ComfyUI under a header that warns the
// page has no login, shows the bridge's last line and the pod's status, and offers to
// bring the graph back into the import review. A busy ComfyUI keeps the pod awake. The
// page comes from the web view module (ComfyPageModule.h), loaded when it is first shown;
// when it cannot be, the window says so in place of the page.

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include <QPointer>
#include <QWidget>

#include "generatewindows/comfyui/ComfyPageView.h"

class QLabel;
class QProgressBar;
class QStackedLayout;

namespace brevanto {

class BVButton;
class GenerateCenter;
class ComfyUIBridge;
class ComfyPage;
class FlowImportModel;

class ComfyUIPanel : public QWidget {
  Q_OBJECT
 public:
  struct Environment {
    // The person's RunPod key ("runpod.apiKey"; the secret store's, adopted first, when none).
    std::function<std::optional<std::string>()> runPodKey;
    // Opens a page in the browser (QDesktopServices when none).
    LinkOpener opener;
    // The time between two looks at ComfyUI's queue.
    std::chrono::milliseconds keepAliveEvery{30'000};
    // Makes the pod's page (the module beside the program, comfyPageModule(), when none).
    ComfyPageFactory page = {};
  };

  // How long after a page load a pending flow opens.
  static constexpr int kPendingDelayMs = 2000;

  ComfyUIPanel(GenerateCenter& center, Environment environment, QWidget* parent = nullptr);
  ~ComfyUIPanel() override;

  // The pod's price an hour: the secure cloud's or the community cloud's.
  static double rate(bool secureCloud) { return secureCloud ? 0.59 : 0.44; }
  static std::string explanation(double rate, double idleMinutes);

  void startGPU();
  void useLastGPU();
  ComfyPageView* webView() const { return web_.get(); }
  bool starting() const { return starting_; }
  const std::optional<std::string>& startError() const { return startError_; }

 private:
  void refresh();
  void followAddress();
  void dropPage();

  GenerateCenter& center_;
  ComfyUIBridge& bridge_;
  FlowImportModel& importer_;
  Environment environment_;
  bool starting_ = false;
  std::optional<std::string> startError_;
  std::optional<QUrl> address_;
  std::shared_ptr<std::stop_source> keepAlive_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  QLabel* warning_ = nullptr;
  QLabel* message_ = nullptr;
  BVButton* bringBack_ = nullptr;
  QLabel* status_ = nullptr;
  QStackedLayout* content_ = nullptr;
  QWidget* idle_ = nullptr;
  QLabel* idleTitle_ = nullptr;
  QLabel* idleText_ = nullptr;
  BVButton* start_ = nullptr;
  QLabel* keyHint_ = nullptr;
  BVButton* resume_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* error_ = nullptr;
  QLabel* pageProblem_ = nullptr;  // why the page cannot be shown
  std::unique_ptr<ComfyPageView> web_;
  ComfyPage* scripts_ = nullptr;  // the bridge's way into web_
};

}  // namespace brevanto
