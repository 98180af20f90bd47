#pragma once
// Thread: main. The clean-up rows of the transcript panel: how many long pauses,
// fillers and repeats, and earlier takes of script lines the edit still holds, each
// taken out with one "Remove" as one undo step, and "Review…" to choose cut by cut.
// The counts are taken again whenever the edit, the transcript or the retakes change.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <map>
#include <set>

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "model/analysis/Retake.h"
#include "model/edit/CleanupReview.h"
#include "model/edit/CleanupSuggestions.h"
#include "model/edit/EditOp.h"

class QLabel;
class QCheckBox;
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

// The review sheet: every proposed cut with its reason (protected ones with a lock
// and the rule that keeps them), all ticked but the protected ones; a click on a
// row plays it from a second before; "Cut N" (Return) makes the ticked cuts and the
// word-free slivers they leave as one "Clean Up" step; Cancel (Escape) changes
// nothing.
class CleanupReviewDialog : public QDialog {
  Q_OBJECT
 public:
  CleanupReviewDialog(EditorModel* model, std::vector<CleanupCut> cuts, QWidget* parent = nullptr);

  const std::vector<CleanupCut>& cuts() const { return cuts_; }
  void setChosen(int id, bool chosen);
  std::set<int> chosen() const { return chosen_; }
  std::vector<CleanupCut> chosenCuts() const;
  void removeChosen();
  void play(const CleanupCut& cut);

  // "12 of 15 · 4.3 s shorter", or "Nothing ticked".
  static std::string summary(std::size_t ticked, std::size_t all, double savedMs);
  QString summaryText() const;
  QString applyText() const;
  bool canApply() const;

 private:
  void refresh();

  QPointer<EditorModel> model_;
  std::vector<CleanupCut> cuts_;
  std::set<int> chosen_;
  std::map<int, QCheckBox*> rows_;
  std::map<int, QWidget*> rowWidgets_;
  QLabel* summary_ = nullptr;
  QPushButton* remove_ = nullptr;
};

}  // namespace brevanto
