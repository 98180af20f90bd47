#pragma once
// Thread: main. The program's item in the desktop's tray for as long as it runs:
// its icon and tooltip say whether a take is recording or paused and for how long,
// and its menu is the menu-bar model's. Where the desktop has no tray (a bare
// window manager, the tests' Xvfb) a small ordinary window stands in, showing the
// same label with a button that opens the same menu. It keeps no place above other
// windows: it opens in a corner of the screen that no window of the program
// covers, the bottom-right one (where a tray would be) when it is free. Shortcuts
// another program holds are told here: as a tray message, or as a line in the
// small window.

#include <memory>
#include <vector>

#include <QPoint>
#include <QRect>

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

  // Where a stand-in of `size` goes on a screen's `available` area, `margin` from
  // its edges: the first corner of bottom-right, top-right, bottom-left and
  // top-left whose place meets none of the `taken` areas; bottom-right when each
  // does.
  static QPoint standInPlace(const QRect& available, const QSize& size, const std::vector<QRect>& taken, int margin);
  static constexpr int kStandInMargin = 16;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void placeStandIn();
  void keepOnScreen();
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
  // Placed again once the window manager has framed it: only then is the size of
  // its frame known.
  bool framed_ = false;
};

}  // namespace brevanto
