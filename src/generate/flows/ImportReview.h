#pragma once
// Thread: main. What an imported (or reopened) flow is and needs before it joins the
// person's flows: its inputs, node packs, model files with their hosts, and licences,
// with the approvals, "Allow for my flows", and "Save to Yours" or "Save for later".

#include <string>
#include <vector>

#include <QWidget>

class QCheckBox;
class QVBoxLayout;

namespace brevanto {

class BVButton;
class FlowImportModel;
class Settings;
struct UserFlow;

// One line of the review's checklist, as drawn.
struct ChecklistEntry {
  enum class State { done, warning, problem, info };
  State state = State::info;
  std::string title;
  std::string detail;
  std::string note;
};

class ImportReviewView : public QWidget {
  Q_OBJECT
 public:
  // The four rows for a draft: inputs, node packs, models, licence.
  static std::vector<ChecklistEntry> checklist(const UserFlow& draft);
  // "owner/name @ 1a2b3c4d · MIT", or "… @ no commit".
  static std::string packLine(const std::string& repo, const std::optional<std::string>& commit,
                              const std::optional<std::string>& licence);
  // Appends each host, lower-cased and trimmed, that isn't allowed yet.
  static void allowHosts(Settings& settings, const std::vector<std::string>& hosts);

  ImportReviewView(FlowImportModel& model, Settings& settings, QWidget* parent = nullptr);

  BVButton* saveButton() const { return save_; }
  QCheckBox* installBox() const { return install_; }
  QCheckBox* downloadBox() const { return download_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void refresh();

  FlowImportModel& model_;
  Settings& settings_;
  QVBoxLayout* rows_;
  QWidget* body_ = nullptr;
  QCheckBox* install_ = nullptr;
  QCheckBox* download_ = nullptr;
  BVButton* save_ = nullptr;
};

}  // namespace brevanto
