#pragma once
// Thread: main. The program's item in the desktop's tray for as long as it runs:
// its icon and tooltip say whether a take is recording or paused and for how long,
// and its menu is the menu-bar model's. Where the desktop has no tray (a bare
// window manager, the tests' Xvfb) a small window on top stands in, showing the
// same label with a button that opens the same menu. Shortcuts another program
// holds are told here: as a tray message, or as a line in the small window.

#include <memory>

#include <QObject>
#include <QPointer>

class QLabel;
class QMenu;
class QSystemTrayIcon;
class QToolButton;
class QWidget;

namespace brevanto {

class GlobalShortcuts;
class MenuBarModel;

class MenuBarItem : public QObject {
  Q_OBJECT
 public:
  // `useTray` false keeps to the small window even where a tray exists.
  MenuBarItem(MenuBarModel& model, GlobalShortcuts* shortcuts, bool useTray = true, QObject* parent = nullptr);
  ~MenuBarItem() override;

  bool usesTray() const { return tray_ != nullptr; }
  // The menu as last built (it is built anew each time it opens and on changes).
  QMenu* menu() const { return menu_.get(); }
  // The small window standing in for the tray; none with a tray.
  QWidget* window() const { return window_; }
  QString toolTip() const;

 private:
  void rebuild();
  void refreshLabel();
  void tellProblem(const QString& sentence);

  MenuBarModel& model_;
  std::unique_ptr<QMenu> menu_;
  QSystemTrayIcon* tray_ = nullptr;  // a child
  QPointer<QWidget> window_;
  QLabel* symbol_ = nullptr;
  QLabel* elapsed_ = nullptr;
  QLabel* problems_ = nullptr;
  QToolButton* button_ = nullptr;
};

}  // namespace brevanto
