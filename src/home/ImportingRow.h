#pragma once
// Thread: main. One video being made into a project, as the start screen's sidebar
// lists it: a spinner and "Importing…" while it runs; an orange triangle, the
// failure's sentence and a Clear button once it failed. Each row shows the job
// board's record of its import; ImportingRows keeps one row per import the home
// model shows.

#include <functional>
#include <string_view>
#include <vector>

#include <QWidget>

#include "foundation/Jobs.h"
#include "home/HomeModel.h"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace brevanto {

class MiniSpinner;

class ImportingRow : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::string_view kImporting = "Importing\u2026";
  static constexpr std::string_view kMakingFrom = "Making a project from ";
  static constexpr std::string_view kClear = "Clear";
  static constexpr std::string_view kClearHelp = "Clear this";

  ImportingRow(Job job, std::function<void()> dismiss, QWidget* parent = nullptr);

  const Job& job() const { return job_; }
  QLabel* nameLabel() const { return name_; }
  QLabel* statusLabel() const { return status_; }
  QToolButton* clearButton() const { return clear_; }
  MiniSpinner* spinner() const { return spinner_; }
  QLabel* warningIcon() const { return warning_; }

 private:
  Job job_;
  std::function<void()> dismiss_;
  MiniSpinner* spinner_ = nullptr;
  QLabel* warning_ = nullptr;
  QLabel* name_ = nullptr;
  QLabel* status_ = nullptr;
  QToolButton* clear_ = nullptr;
};

class ImportingRows : public QWidget {
  Q_OBJECT
 public:
  explicit ImportingRows(HomeModel& model, QWidget* parent = nullptr);
  const std::vector<ImportingRow*>& rows() const { return rows_; }

 private:
  void rebuild();
  HomeModel& model_;
  QVBoxLayout* column_ = nullptr;
  std::vector<ImportingRow*> rows_;
};

}  // namespace brevanto
