#pragma once
// Thread: main. The person's own flows: the import drop zone (drop, paste, "Choose…",
// "From link…") above a grid of their flows, each card with "Review…", "Edit in
// ComfyUI", "Export .bvflow…" and "Delete". While an import is under review the review
// takes the page's place.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QWidget>

class QLabel;
class QMenu;
class QMimeData;
class QVBoxLayout;
class QScrollArea;

namespace brevanto {

class FlowImportModel;
class GenerateCenter;
class ImportReviewView;
class LiveFetcher;
class SecretStore;
class Settings;
struct UserFlow;

class YoursTab : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kReviewReason = "Review to finish";
  static constexpr const char* kDropTitle = "Drop a ComfyUI workflow";
  static constexpr const char* kDropDetail =
      "A workflow .json (UI or API format), a PNG, WebP or video ComfyUI made, or an .bvflow someone shared.";
  static constexpr const char* kDropAccessible = "Drop a ComfyUI workflow here";
  static constexpr const char* kLinkTitle = "Import from a link";
  static constexpr const char* kPasteTitle = "Paste a workflow";
  static constexpr const char* kPastePrompt = "The JSON from ComfyUI's Save or Export (API).";
  static constexpr const char* kLinkPlaceholder = "https://\u2026";
  static constexpr const char* kImport = "Import";
  // The link sheet's sentence, naming the ComfyUI hub's domain.
  static QString linkPrompt(const std::string& hubDomain);
  // The open panel's name filter: workflows, pictures and films ComfyUI made, shared flows.
  static QString importFilter();
  // The type of a shared flow's file, when the system's types know it.
  static constexpr const char* kFlowType = "application/x-bvflow";

  struct Environment {
    std::function<void(const std::string&)> open;         // a flow the catalogue offers
    std::function<void(const std::string&)> openInComfy;  // the flow in the ComfyUI window
    // The save panel: the chosen file, none when cancelled (QFileDialog when empty).
    std::function<std::optional<std::filesystem::path>(const QString& proposed)> chooseExport;
    // The open panel for "Choose…" (QFileDialog when empty).
    std::function<std::optional<std::filesystem::path>()> chooseImport;
    // The link sheet's and paste sheet's answers, given the text typed there before (a
    // window-modal sheet when empty); none when cancelled, with what was typed kept.
    std::function<std::optional<std::string>(bool link, std::string& typed)> askText;
    // The text on the clipboard ("Paste"); the system's when empty.
    std::function<QString()> clipboardText;
    // The domain of the ComfyUI project's hub, named by the link sheet.
    std::string hubDomain = "comfy.org";
    Settings* settings = nullptr;
    SecretStore* secrets = nullptr;
    // The door the person's flows' example clips come through (its own when none).
    std::shared_ptr<LiveFetcher> previews;
  };
  static constexpr long long kLargestClip = 30LL * 1024 * 1024;

  YoursTab(GenerateCenter& center, FlowImportModel& model, Environment environment, QWidget* parent = nullptr);

  // The proposed name of an exported flow: its title with "/" replaced, then ".bvflow".
  static QString exportName(const std::string& title);
  // Packs the stored flow with its original into `destination`, written beside it and
  // renamed into place. The error's text when the id is not a stored flow's or
  // writing fails (the file there before is left as it was).
  std::optional<std::string> exportFlow(const std::string& id, const std::filesystem::path& destination);
  // What a click on the card does: the review for an incomplete flow or one the
  // catalogue doesn't offer, else the flow's form.
  void openCard(const std::string& id);
  void deleteFlow(const std::string& id);
  // The drop zone's entries.
  void choose();
  void fromLink();
  void paste();
  void importFile(const std::filesystem::path& file);
  // What a drop brings: its first address alone (a regular local file is read, an
  // http(s) link fetched), or without addresses its text; false when nothing could be taken.
  bool takeDrop(const QMimeData& data);
  // The message the last export left (none after a good one).
  const std::optional<std::string>& exportProblem() const { return exportProblem_; }
  ImportReviewView* review() const { return review_; }
  // Whether a drag is over the tab (the drop zone shows it).
  bool dropTargeted() const;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void refresh();
  QWidget* page();
  QWidget* dropZone();
  QMenu* cardMenu(const UserFlow& uf);
  QWidget* flowCard(const UserFlow& uf);

  GenerateCenter& center_;
  FlowImportModel& model_;
  Environment environment_;
  QVBoxLayout* layout_;
  QWidget* shown_ = nullptr;
  ImportReviewView* review_ = nullptr;
  int showing_ = -1;  // 0 the page, 1 the review, 2 the editor
  std::optional<std::string> exportProblem_;
  std::string link_;    // typed in the link sheet, kept when it is cancelled
  std::string pasted_;  // typed in the paste sheet, the same
};

}  // namespace brevanto
