#pragma once
// Thread: main. The one way the program quits: Ctrl+Q, the tray's Quit and the
// termination signals all come here and run the quit sequence once. Closing the
// last window does not quit (the program lives on in the tray); the process ends
// when the sequence says so.

#include <functional>
#include <memory>
#include <string_view>

#include <QObject>

#include "app/QuitSequence.h"

class QAction;

namespace brevanto {

class AppModel;
class SignalPipe;

class QuitController : public QObject {
  Q_OBJECT
 public:
  static constexpr std::string_view kQuitTitle = "Quit";

  // `target` gives what the sequence acts on when a quit begins (none when the
  // application model is absent). `terminate` ends the event loop.
  QuitController(std::function<std::unique_ptr<QuitSequence::Target>()> target, QObject* parent = nullptr,
                 QuitSequence::Limits limits = {}, std::function<void()> terminate = {});
  ~QuitController() override;

  // Starts the quit sequence; a request while one runs changes nothing.
  void requestQuit();
  // Asked when the person quits (not on a signal): false keeps the program running,
  // as when an editor's unsaved changes make the person cancel.
  void setMayQuit(std::function<bool()> mayQuit) { mayQuit_ = std::move(mayQuit); }
  bool isQuitting() const { return quitting_; }
  // "Quit", with the key map's combination; the menus and every window carry it.
  QAction* quitAction() const { return quitAction_; }
  bool followsSignals() const;

 signals:
  // The sequence is done: the event loop ends next.
  void terminating();

 private:
  void terminateNow();

  std::function<std::unique_ptr<QuitSequence::Target>()> makeTarget_;
  QuitSequence sequence_;
  std::function<void()> terminate_;
  std::function<bool()> mayQuit_;
  std::unique_ptr<QuitSequence::Target> target_;  // kept while the sequence runs
  bool quitting_ = false;
  QAction* quitAction_;
  SignalPipe* signals_;
};

// The sequence's target over the application model.
std::unique_ptr<QuitSequence::Target> quitTarget(AppModel* app);

}  // namespace brevanto
