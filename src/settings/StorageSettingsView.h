#pragma once
// Thread: main. The settings window's Storage tab: every storage location as a
// row with its facts, how a take reaches it and its actions, "Add Location…", and
// the state of a move. It keeps nothing: each store or recorder change redraws it.

#include <QWidget>

class QLabel;
class QVBoxLayout;
class QFileDialog;

namespace brevanto {

class AppModel;
struct StorageLocation;

class StorageSettingsView : public QWidget {
  Q_OBJECT
 public:
  explicit StorageSettingsView(AppModel& app, QWidget* parent = nullptr);

  // The chosen folder is added; what the store refuses is said under the list.
  void addFolder(const QString& folder);
  // Removes the location; when staged takes wait for it, asks first and says how
  // many.
  void removeLocation(const StorageLocation& location);
  void rebuild();

 private:
  QWidget* row(const StorageLocation& location);
  void chooseFolder();

  AppModel& app_;
  QVBoxLayout* rows_ = nullptr;
  QLabel* moveState_ = nullptr;
  QLabel* refusal_ = nullptr;
};

}  // namespace brevanto
