#pragma once
// Thread: main. The publish sheet, a window-modal dialog over the export or shorts
// sheet: the connected accounts as chips, the shared title, text and hashtags, the
// project's thumbnail with "Make one…", one card per chosen account with its own
// title, text, audience, counter and problems, when to post, and Post or Schedule.
// Every decision is its model's (PublishSheetModel); the sheet draws and forwards.

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include <QDialog>
#include <QPointer>

#include "posts/PublishSheetModel.h"

class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace brevanto {

class BVButton;
class GalleryChip;
class SegmentedControl;

class PublishSheet : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 560;

  struct Hooks {
    // The Posts window and the settings window.
    std::function<void()> openPosts;
    std::function<void()> openSettings;
    // Opens the thumbnail sheet over this one for the project; `chosen` is told each
    // picture the person makes the project's thumbnail.
    std::function<void(QWidget* parent, const std::filesystem::path& project,
                       std::function<void(const std::filesystem::path&)> chosen)>
        makeThumbnail;
  };

  PublishSheet(PostScheduler& publisher, std::filesystem::path file, std::optional<std::filesystem::path> projectPath,
               Hooks hooks, PublishSheetModel::Environment environment = {}, QWidget* parent = nullptr);

  PublishSheetModel& model() { return *model_; }

  ~PublishSheet() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct Card {
    QWidget* box = nullptr;
    QLabel* counter = nullptr;
    QLineEdit* title = nullptr;
    QPlainTextEdit* text = nullptr;
    QWidget* problems = nullptr;
  };
  void build();
  void clearLayout();
  QLayout* buildHeader();
  QWidget* buildNoAccounts();
  QWidget* buildEditing(const std::vector<SocialAccount>& accounts);
  QWidget* accountChips(const std::vector<SocialAccount>& accounts);
  QWidget* buildFields();
  QWidget* thumbnailRow();
  QLayout* buildWhen();
  QLayout* buildFooter();
  void refresh();
  void refreshCards();
  void refreshThumbnail();
  Card makeCard(const SocialAccount& account);
  void updateCard(const std::string& id, Card& card);

  PublishSheetModel* model_ = nullptr;
  Hooks hooks_;
  std::function<void()> accountsWatcher_;  // whoever watched the accounts before this sheet
  bool prepared_ = false;
  QWidget* noAccounts_ = nullptr;
  QWidget* queued_ = nullptr;
  QWidget* editing_ = nullptr;
  std::map<std::string, GalleryChip*> chips_;
  QLineEdit* title_ = nullptr;
  QPlainTextEdit* text_ = nullptr;
  QLineEdit* hashtags_ = nullptr;
  QLabel* preview_ = nullptr;
  QLabel* thumbnailNote_ = nullptr;
  QVBoxLayout* cardList_ = nullptr;
  QWidget* fields_ = nullptr;
  QWidget* fieldsBox_ = nullptr;
  std::map<std::string, Card> cards_;
  SegmentedControl* when_ = nullptr;
  QDateTimeEdit* at_ = nullptr;
  BVButton* openPosts_ = nullptr;
  BVButton* cancel_ = nullptr;
  BVButton* send_ = nullptr;
};

}  // namespace brevanto
