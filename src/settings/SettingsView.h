#pragma once
// Thread: main. The settings window's content: one tab per entry of kSettingsTabs,
// in a frame of fixed size. The tab showing follows the "settingsTab" setting both
// ways: choosing a tab writes its value at once, and a write from anywhere else
// switches the open window. A stored value that names no tab shows the first tab
// and stays stored until the person picks one.

#include <QWidget>

class QTabWidget;

namespace brevanto {

class AppModel;

class SettingsView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 660;
  static constexpr int kHeight = 560;

  explicit SettingsView(AppModel& app, QWidget* parent = nullptr);

  QTabWidget* tabs() const { return tabs_; }

 private:
  void follow();

  AppModel& app_;
  QTabWidget* tabs_ = nullptr;
  bool following_ = false;
};

}  // namespace brevanto
