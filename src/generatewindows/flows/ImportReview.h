#pragma once
// Thread: main. What an imported (or reopened) flow is and needs before it joins the
// person's flows: its inputs, node packs, model files with their hosts, and licences,
// with the approvals, "Allow for my flows", and "Save to Yours" or "Save for later".

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "generate/UserFlow.h"

class QCheckBox;
class QLayout;
class QVBoxLayout;

namespace brevanto {

class BVButton;
class FlowImportModel;
class SecretStore;
class Settings;

// One line of the review's checklist, as drawn.
struct ChecklistEntry {
  enum class State { done, warning, problem, info };
  State state = State::info;
  std::string title;
  std::string detail;
  std::string note;
};

// One model file of the draft: its name, folder, size and "Gated" on the first line;
// then where its link comes from, or, while it has no usable link, fields for one.
class ModelLine : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kLinkPlaceholder = "Download link (Hugging Face, GitHub, Civitai)";
  // "huggingface.co · from ComfyUI-Manager's list · MIT"; none when the stored link
  // is missing or has no host (the line then offers the fields).
  static std::optional<std::string> captionText(const ModelFile& file);
  // Whether a typed link may be handed back: it begins with "https://" exactly.
  static bool mayUse(const std::string& typed);

  ModelLine(ModelFile file, std::function<void(std::string url, std::optional<std::string> folder)> setURL,
            QWidget* parent = nullptr);

 private:
  ModelFile file_;
};

class ImportReviewView : public QWidget {
  Q_OBJECT
 public:
  // The four rows for a draft: inputs, node packs, models, licence.
  static std::vector<ChecklistEntry> checklist(const UserFlow& draft, bool resolving = false);
  // "owner/name @ 1a2b3c4d · MIT", or "… @ no commit".
  static std::string packLine(const std::string& repo, const std::optional<std::string>& commit,
                              const std::optional<std::string>& licence);
  // Appends each host, lower-cased and trimmed, that isn't allowed yet.
  static void allowHosts(Settings& settings, const std::vector<std::string>& hosts);
  // The node-pack row's detail: "Core nodes only.", the looking-up line while packs are
  // being found, or the pack lines and a "Needs a node pack: " line.
  static std::string packSummary(std::size_t packCount, const UserFlow& draft, bool resolving);

  static constexpr const char* kCivitaiHost = "civitai.com";
  // Whether to ask for a Civitai key: a model file downloads from Civitai's own host
  // and no key is stored.
  static bool asksForCivitaiKey(const UserFlow& draft, const std::optional<std::string>& storedKey);
  // The key as it is stored: trimmed; none when it is empty or holds control characters.
  static std::optional<std::string> civitaiKeyToStore(const std::string& typed);

  // `secrets` keeps the Civitai key; none: the key field is not offered.
  ImportReviewView(FlowImportModel& model, Settings& settings, SecretStore* secrets = nullptr,
                   QWidget* parent = nullptr);

  BVButton* saveButton() const { return save_; }
  QCheckBox* installBox() const { return install_; }
  QCheckBox* downloadBox() const { return download_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void refresh();
  QLayout* reviewHead(const UserFlow& draft);
  QLayout* checklistRow(const ChecklistEntry& e, std::size_t i, const UserFlow& draft,
                        const std::vector<std::string>& hosts);
  QLayout* hostsRow(const std::vector<std::string>& hosts);
  QLayout* civitaiKeyRow();

  FlowImportModel& model_;
  Settings& settings_;
  SecretStore* secrets_;
  QVBoxLayout* rows_;
  QWidget* body_ = nullptr;
  QCheckBox* install_ = nullptr;
  QCheckBox* download_ = nullptr;
  BVButton* save_ = nullptr;
};

}  // namespace brevanto
