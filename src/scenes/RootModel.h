#pragma once
// Thread: main. What the main window shows and what it installs, apart from its
// drawing: the start screen once onboarding is done and the screen may be recorded,
// onboarding otherwise, following both live; the live background while a take
// records; and, each time the window comes on screen, the hooks that open the main
// window, the prompter and projects.

#include <QObject>

#include "app/OpenWindow.h"

namespace brevanto {

class AppModel;

class RootModel : public QObject {
  Q_OBJECT
 public:
  enum class Content { home, onboarding };

  RootModel(AppModel& app, OpenWindow openWindow, QObject* parent = nullptr);

  AppModel& app() const { return app_; }
  // Opens the program's other windows by their scene id.
  const OpenWindow& openWindow() const { return openWindow_; }
  Content content() const { return content_; }
  // A take is recording (not counting down, paused or saving).
  bool isLive() const { return live_; }

  // The main window came on screen: it is visible, and the hooks open the main
  // window, the prompter's window and an editor for a project.
  void appeared();
  // The main window closed.
  void disappeared();

 signals:
  void contentChanged(brevanto::RootModel::Content content);
  void liveChanged(bool live);

 private:
  void follow();

  AppModel& app_;
  OpenWindow openWindow_;
  Content content_;
  bool live_ = false;
};

}  // namespace brevanto
