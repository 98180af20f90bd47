#pragma once
// Thread: main. Community workflows in the flows window: a search box, one chip per
// source, the notes of the last search and a grid of cards, each with what the
// workflow makes, who made it, its licence, what it needs and what a run would cost on
// a rented GPU, offering to import it or open its page.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QImage>
#include <QWidget>

#include "generate/CommunityFetcher.h"
#include "generate/CommunityItem.h"
#include "generatewindows/comfyui/ComfyPageView.h"

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace brevanto {

class CommunityModel;
class GenerateCenter;

class CommunityTab : public QWidget {
  Q_OBJECT
 public:
  struct Environment {
    std::function<void(const CommunityItem&)> importItem;  // the import model's, when none
    LinkOpener opener;                                     // QDesktopServices when none
    // The door thumbnails come through (a LiveFetcher of its own when none).
    std::shared_ptr<LiveFetcher> thumbnails;
  };
  CommunityTab(GenerateCenter& center, CommunityModel& model, Environment environment, QWidget* parent = nullptr);

  // "~$0.01 a run · setup ~$0.07" at the running pod's rate, else the cloud's.
  std::string estimateText(const CommunityItem& item) const;
  static std::vector<std::string> pills(const CommunityItem& item);
  void importOrOpen(const CommunityItem& item);
  void openPage(const CommunityItem& item);
  // Opens only http or https addresses with a host.
  static bool mayOpen(const QUrl& url);
  // Thumbnails: https only, at most kLargestThumbnail bytes, decoded within an
  // allocation limit; anything else leaves the placeholder.
  static constexpr long long kLargestThumbnail = 31'457'280;
  static constexpr int kDecodeLimitMB = 64;
  static std::optional<QUrl> thumbnailURL(const CommunityItem& item);
  static QImage decodedThumbnail(const QByteArray& bytes);
  void runSearch();

 private:
  void refresh();
  QWidget* card(const CommunityItem& item);
  void loadThumbnail(const QUrl& url, QLabel* into);

  GenerateCenter& center_;
  CommunityModel& model_;
  Environment environment_;
  QLineEdit* field_ = nullptr;
  std::vector<std::pair<CommunityItem::Source, QPushButton*>> chips_;
  QVBoxLayout* body_ = nullptr;
  QWidget* bodyWidget_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

 public:
  ~CommunityTab() override { *alive_ = false; }
};

}  // namespace brevanto
