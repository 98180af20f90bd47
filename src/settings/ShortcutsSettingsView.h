#pragma once
// Thread: main. The settings window's Shortcuts tab: a recorder for each of the
// four global shortcuts, showing the combination the person set (the default until
// they record another). A recorded combination is kept at once; one that can't be
// had is refused with the reason under its row, and the row shows what holds.

#include <QWidget>

#include "app/KeyMap.h"

class QKeySequenceEdit;
class QLabel;

namespace brevanto {

class AppModel;

class ShortcutsSettingsView : public QWidget {
  Q_OBJECT
 public:
  struct Row {
    ShortcutName name;
    const char* label;
  };
  static const std::array<Row, 4> kRows;

  explicit ShortcutsSettingsView(AppModel& app, QWidget* parent = nullptr);

  // What the person recorded for the row's name: kept or refused with its reason.
  void record(ShortcutName name, QKeyCombination keys);

 private:
  struct Editor {
    ShortcutName name;
    QKeySequenceEdit* edit = nullptr;
    QLabel* note = nullptr;
  };
  void reflect(Editor& editor);
  Editor* editorOf(ShortcutName name);

  AppModel& app_;
  std::vector<Editor> editors_;
};

}  // namespace brevanto
