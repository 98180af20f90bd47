#pragma once
// Thread: main. The clean-up rows of the transcript panel: how many long pauses,
// fillers and repeats, and earlier takes of script lines the edit still holds, each
// taken out with one "Remove" as one undo step, and "Review…" to choose cut by cut.
// The counts are taken again whenever the edit, the transcript or the retakes change.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <set>

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "model/analysis/Retake.h"
#include "model/edit/CleanupReview.h"
#include "model/edit/CleanupSuggestions.h"
#include "model/edit/EditOp.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace brevanto {

class EditorModel;

class CleanupRows : public QWidget {
  Q_OBJECT
 public:
  explicit CleanupRows(EditorModel* model, QWidget* parent = nullptr);

  // The project's clean-up options; the default has no keep words or ranges and
  // the model's retakes while it has a script.
  void setOptions(std::function<CleanupReview::Options()> options) { options_ = std::move(options); }
  CleanupReview::Options options() const;

  // The details under the rows' titles; none when nothing is left.
  static std::optional<std::string> pauseDetail(const CleanupSummary& summary);
  static std::optional<std::string> fillerDetail(int count);
  static std::optional<std::string> retakeDetail(const std::vector<Retake>& inEdit);
  void removePauses();
  void removeFillers();
  void keepLastTakes();
  void openReview();

  // Shown for the panel and tests.
  QString pauseText() const;
  QString fillerText() const;
  std::optional<QString> retakeText() const;  // none without a script

 signals:
  // The review's cuts are ready to be shown (the panel shows the sheet).
  void reviewRequested(std::vector<brevanto::CleanupCut> cuts);

 private:
  struct Row {
    QWidget* widget = nullptr;
    QLabel* detail = nullptr;
    QPushButton* remove = nullptr;
  };
  Row makeRow(const QString& title, const QString& help);
  void setDetail(Row& row, const std::optional<std::string>& detail);
  void refresh();

  QPointer<EditorModel> model_;
  std::function<CleanupReview::Options()> options_;
  Row pauses_;
  Row fillers_;
  Row takes_;
};

// The review sheet: every proposed cut with its reason (protected ones with the
// rule that keeps them), none ticked at first; "Remove" cuts the ticked ones as one
// step and closes the sheet.
class CleanupReviewDialog : public QDialog {
  Q_OBJECT
 public:
  CleanupReviewDialog(EditorModel* model, std::vector<CleanupCut> cuts, QWidget* parent = nullptr);

  const std::vector<CleanupCut>& cuts() const { return cuts_; }
  void setChosen(int id, bool chosen);
  std::set<int> chosen() const;
  void removeChosen();

 private:
  QPointer<EditorModel> model_;
  std::vector<CleanupCut> cuts_;
  QListWidget* list_ = nullptr;
  QPushButton* remove_ = nullptr;
};

}  // namespace brevanto
