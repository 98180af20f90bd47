#pragma once
// Thread: main. The editor's generate sheet (the toolbar's Flows): what the
// generation flows made goes on the timeline from here. Until the flows themselves
// are set up on a GPU machine, the sheet offers a file of one's own to put on the
// timeline the same way a result would go there.

#include <filesystem>
#include <functional>
#include <optional>

#include <QCoro/QCoroTask>
#include <QDialog>

#include "model/recipes/RecipePlan.h"

class QLabel;
class QPushButton;

namespace brevanto {

class GenerateSheet : public QDialog {
  Q_OBJECT
 public:
  struct Environment {
    // Puts a result on the timeline; whether it was placed.
    std::function<QCoro::Task<bool>(std::filesystem::path file)> addToTimeline;
    // Asks for a file; none when the person cancels.
    std::function<std::optional<std::filesystem::path>(QWidget* parent)> chooseFile;
    // Opens the recording-recipe sheet for a recipe; empty: no recipes offered.
    std::function<void(RecordingRecipe)> openRecipe;
    // The flows home, the sheet's first page, made with the sheet's close and the
    // recipe opener; empty: the sheet shows its file row alone.
    std::function<QWidget*(std::function<void()> close, std::function<void(RecordingRecipe)> openRecipe)> home;
  };

  static constexpr const char* kAddFileTitle = "Add a File\u2026";
  static constexpr const char* kAddedText = "Added to the timeline.";
  static constexpr const char* kNotAddedText = "That file couldn't be put on the timeline.";

  explicit GenerateSheet(Environment environment, QWidget* parent = nullptr);

  QPushButton* addFileButton() const { return addFile_; }
  QWidget* home() const { return home_; }
  QLabel* statusLine() const { return status_; }
  // Adds a file as a result of the sheet would be added.
  void add(std::filesystem::path file);

 signals:
  void added(bool placed);

 private:
  Environment environment_;
  QPushButton* addFile_ = nullptr;
  QLabel* status_ = nullptr;
  QWidget* home_ = nullptr;
};

}  // namespace brevanto
