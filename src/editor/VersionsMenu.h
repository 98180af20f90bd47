#pragma once
// Thread: main. The editor toolbar's Versions button: its menu, drawn from the
// menu model's items each time it opens or its state changes, and the window-modal
// alerts that name a version and ask for a length to condense to (Escape cancels).

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include <QToolButton>

#include "editor/VersionsMenuModel.h"

class QDialog;
class QLineEdit;
class QMenu;

namespace brevanto {

class VersionsMenu : public QToolButton {
  Q_OBJECT
 public:
  VersionsMenu(EditorModel& model, QUndoStack* undo, VersionsMenuModel::Environment environment,
               QWidget* parent = nullptr);
  ~VersionsMenu() override;

  VersionsMenuModel& model() { return *model_; }
  QMenu* versionsMenu() const { return menu_; }

  // The "Save a version" alert, its name emptied.
  QDialog* askName();
  // The "Condense to how many minutes?" alert with the proposed length.
  QDialog* askMinutes();
  // "Teach a Style…": the examples chosen (the first 8), then the "Name the style"
  // alert; nothing when none are chosen.
  std::vector<std::filesystem::path> pickExamples();
  QDialog* askStyleName();
  // The "How is this take in its style?" alert of a style version.
  QDialog* askRating(const EditVersion& version);
  // Chooses the example videos in place of the open dialog (tests); empty: the dialog.
  std::function<std::vector<std::filesystem::path>()> chooseExamples;

 private:
  void rebuild();
  QDialog* alert(std::string_view title, std::string_view message, std::string_view fieldLabel, std::string_view prompt,
                 const QString& text, std::string_view confirm, std::function<void(const QString&)> confirmed);

  std::unique_ptr<VersionsMenuModel> model_;
  std::vector<std::filesystem::path> examples_;
  QMenu* menu_ = nullptr;
};

}  // namespace brevanto
