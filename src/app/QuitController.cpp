/*
 * Turns the quit action and the termination signals into one run of the quit sequence, and lets
 * that sequence act on the application model. A request builds the target and hands it to the
 * sequence, which either answers that the program may end now or calls back later. The controller
 * holds the target as a member because the sequence goes on using it after run() has returned.
 */
#include "app/QuitController.h"

#include <QAction>
#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QGuiApplication>

#include "app/AppModel.h"
#include "app/KeyMap.h"
#include "app/SignalPipe.h"
#include "capture/camera/CameraHub.h"
#include "capture/recorder/CoachModel.h"
#include "capture/recorder/RecorderModel.h"
#include "generate/PodManager.h"
#include "log/Log.h"

namespace brevanto {

namespace {

class AppQuitTarget final : public QuitSequence::Target {
 public:
  explicit AppQuitTarget(AppModel& app) : app_(app) {}

  void saveBeforeQuit() override {
    if (app_.saveBeforeQuit) app_.saveBeforeQuit();
  }
  // The steps are cancelled whatever the setting says. A pod that is still starting counts like a
  // recorded one: with deleteOnQuit() on and no record yet, isStarting() alone makes the answer
  // true.
  bool cancelStepsAndCheckPod() override {
    app_.generate().cancelSteps();
    const PodManager& pods = app_.generate().pods();
    if (!pods.deleteOnQuit()) return false;
    return pods.record().has_value() || pods.isStarting();
  }
  QCoro::Task<> deletePod(std::chrono::milliseconds limit) override { co_await app_.generate().shutdown(limit); }
  bool recorderIdle() override { return app_.recorder().phase().isIdle(); }
  void stopRecorder() override { app_.recorder().stop(); }
  bool camerasIdle() override { return app_.coach().isIdle() && app_.camera().isIdle(); }
  // The coach first: its analyses end before the cameras feeding them go.
  QCoro::Task<> stopCameras() override {
    // A window still shown may start it again meanwhile; it is stopped again.
    while (!app_.coach().isIdle()) {
      co_await app_.coach().stop({}, true);
      // The sleep gives the event loop a turn between tries. Nothing here counts the tries; the
      // sequence bounds its wait with its cameras limit.
      if (!app_.coach().isIdle()) co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    }
    co_await app_.camera().stopAll();
  }

 private:
  AppModel& app_;
};

}  // namespace

std::unique_ptr<QuitSequence::Target> quitTarget(AppModel* app) {
  if (!app) return nullptr;
  return std::make_unique<AppQuitTarget>(*app);
}

QuitController::QuitController(std::function<std::unique_ptr<QuitSequence::Target>()> target, QObject* parent,
                               QuitSequence::Limits limits, std::function<void()> terminate)
    : QObject(parent),
      makeTarget_(std::move(target)),
      sequence_(limits),
      terminate_(std::move(terminate)),
      quitAction_(new QAction(QString::fromUtf8(kQuitTitle.data(), kQuitTitle.size()), this)),
      signals_(new SignalPipe(this)) {
  // Qt would otherwise end the program itself on the last close, past the sequence.
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) gui->setQuitOnLastWindowClosed(false);
  if (const auto keys = keysFor("quit")) quitAction_->setShortcut(*keys);
  quitAction_->setShortcutContext(Qt::ApplicationShortcut);
  quitAction_->setMenuRole(QAction::QuitRole);
  connect(quitAction_, &QAction::triggered, this, [this] {
    // Only the action asks mayQuit_; a signal goes straight on. Testing quitting_ first keeps a
    // second Ctrl+Q from asking the person again.
    if (!quitting_ && mayQuit_ && !mayQuit_()) return;
    requestQuit();
  });
  connect(signals_, &SignalPipe::received, this, [this](int number) {
    qCInfo(Log::app, "Quitting on signal %d", number);
    requestQuit();
  });
}

QuitController::~QuitController() = default;

bool QuitController::followsSignals() const { return signals_->isListening(); }

void QuitController::requestQuit() {
  if (quitting_) return;
  // Set before the save hook can run, so a request made from inside it returns at once.
  quitting_ = true;
  target_ = makeTarget_ ? makeTarget_() : nullptr;
  const auto answer = sequence_.run(target_.get(), [this] { terminateNow(); });
  // With terminateLater the callback above makes this call instead, so it happens once either way.
  if (answer == QuitSequence::Answer::terminateNow) terminateNow();
}

void QuitController::terminateNow() {
  emit terminating();
  if (terminate_)
    terminate_();
  else
    QCoreApplication::exit(0);
}

}  // namespace brevanto
