#pragma once
// Thread: main. The example-picture gallery of a flow's choice input: one tile per
// option, its picture (from the web over https, or from the program's own
// resources) or the flow's symbol on a soft accent gradient, the option's name under
// it; a click selects the option. Pictures of the person's own flows are fetched only
// from the hosts allowed for them, each at most 30 MiB.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QUrl>
#include <QWidget>

#include "design/Motion.h"
#include "generate/CommunityFetcher.h"

namespace brevanto {

namespace GalleryPictures {

struct Source {
  enum class Kind { remote, bundled };
  Kind kind = Kind::bundled;
  QUrl url;          // remote
  std::string name;  // bundled
  bool operator==(const Source&) const = default;
};

inline constexpr long long kLargestPicture = 31'457'280;

// An https address with a host is remote; otherwise a plain name (letters, digits,
// ".", "_" and "-", not "." or "..") is a resource; anything else (another scheme, a
// path) has no picture.
std::optional<Source> source(const std::optional<std::string>& reference);
// The named picture from the program's resources; null when there is none.
QImage bundled(const std::string& name);
// The symbol shown for an option: "circle.slash" for none, off, original and no
// effect (in any case), otherwise the flow's.
std::string symbolFor(const std::string& option, const std::string& flowSymbol);

}  // namespace GalleryPictures

class GalleryChoice : public QWidget {
  Q_OBJECT
 public:
  struct Environment {
    // Fetches a remote picture's bytes; throws or gives empty bytes when it fails.
    std::function<QCoro::Task<QByteArray>(QUrl)> fetch;
    // The hosts remote pictures may come from; none: any https host (the Library's
    // flows). The person's own flows pass the allowed hosts.
    std::optional<std::set<std::string>> allowedHosts;
  };

  static constexpr int kMaxWidth = 620;
  static constexpr int kMinTile = 120;
  static constexpr int kMaxTile = 140;
  static constexpr int kSpacing = 12;

  // The real fetch: one GET of at most 30 MiB through the community fetcher's rules
  // (the program's network unless the environment names another).
  static std::function<QCoro::Task<QByteArray>(QUrl)> liveFetch(LiveFetcher::Environment network = {});

  GalleryChoice(std::vector<std::string> options, std::map<std::string, std::string> images, std::string symbol,
                std::string selection, Environment environment, QWidget* parent = nullptr);

  const std::string& selection() const { return selection_; }
  void setSelection(const std::string& option);
  // How many tiles stand in a row of `width` (at least one).
  static int columns(int width);

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 signals:
  void selected(const QString& option);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layTiles(int width);

  std::vector<QAbstractButton*> tiles_;
  std::string selection_;
};

// One tile (its picture, title and selection), for the gallery and its tests.
class GalleryCard : public QAbstractButton {
  Q_OBJECT
 public:
  // A remote picture is `loading` from the moment the tile first shows until it
  // arrives or fails.
  enum class Picture { loading, picture, symbol };

  GalleryCard(std::string title, std::optional<GalleryPictures::Source> source, std::string symbol, bool selected,
              const GalleryChoice::Environment& environment, QWidget* parent = nullptr);

  const std::string& title() const { return title_; }
  const std::string& symbol() const { return symbol_; }
  bool selected() const { return selected_; }
  void setSelected(bool selected);
  Picture picture() const { return state_; }
  bool hovering() const { return hovering_; }

 signals:
  void pictureChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void fetch();
  void show(QImage image);

  std::string title_;
  std::string symbol_;
  bool selected_;
  bool hovering_ = false;
  Picture state_ = Picture::symbol;
  QImage image_;
  // A remote picture to fetch when the tile first shows, and how.
  QUrl remote_;
  std::function<QCoro::Task<QByteArray>(QUrl)> fetcher_;
  AnimatedValue scale_{1};
  AnimatedValue fade_{1};
  AnimatedValue hover_{0};
  AnimatedValue selection_{0};
};

}  // namespace brevanto
