#pragma once
// Thread: main. The gallery's Backgrounds page: what fills the output canvas behind
// the screen recording (16 gradients, 8 colours, a picture of the person's own,
// nothing at all, 6 patterns, 9 abstract backdrops, or an openly licensed photo
// found by the page's own search). Every choice is one set_background call run as
// the person, so the tool makes it one undo step; the page marks the tile of the
// edit's backdrop and the tile being applied, and keeps the last failure (or an
// empty search) under its heading until the next outcome replaces it.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "editor/gallery/GalleryKit.h"
#include "foundation/Json.h"
#include "stock/OpenMedia.h"

class QLineEdit;

namespace brevanto {

class EditorModel;
class MiniSpinner;
class ToolRegistry;

class BackgroundsSection : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::string_view kStartQuery = "abstract background";
  static constexpr std::string_view kNoPhotos = "No photos match.";
  static constexpr int kPhotoLimit = 18;

  // The colour tiles: (title, hex), in order.
  static const std::vector<std::pair<std::string, std::string>>& solidColours();

  struct Environment {
    // Asks the photo sources.
    std::function<QCoro::Task<std::vector<OpenMedia::Found>>(std::string query)> searchPhotos;
    // The picture file the person chooses; none when they cancel.
    std::function<std::optional<std::string>(QWidget* parent)> pickFile;
  };
  // Openverse, Pexels and Wikimedia Commons at the addresses of the settings;
  // pictures chosen in a file dialog.
  static Environment standard();

  BackgroundsSection(EditorModel& model, ToolRegistry* tools, Environment environment, QWidget* parent = nullptr);

  // Tiles by key: a gradient's or art's raw name, a colour's hex, "file", "none",
  // or a photo's id.
  GalleryTile* tile(const std::string& key) const;
  // The key of the tile marked current, if any.
  std::optional<std::string> currentKey() const;
  ErrorLine* errorLine() const { return errorLine_; }
  QLineEdit* searchField() const { return search_; }
  const std::optional<std::string>& busy() const { return busy_; }
  const std::optional<std::string>& error() const { return error_; }
  bool searching() const { return searching_; }
  const std::vector<OpenMedia::Found>& photos() const { return photos_; }

  // What the tiles and the search field do.
  void setBackground(Json arguments, std::string key);
  void pickPicture();
  void choosePhoto(const OpenMedia::Found& photo);
  QCoro::Task<> searchPhotos();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  GalleryTile* addTile(GalleryGridLayout* grid, const std::string& key, const QString& title,
                       std::optional<QString> subtitle, GalleryTile::Picture picture, std::function<void()> action);
  void refresh();
  void showPhotos();

  EditorModel& model_;
  ToolRegistry* registry_ = nullptr;
  Environment environment_;
  std::optional<std::string> busy_;
  std::optional<std::string> error_;
  std::string query_{kStartQuery};
  std::vector<OpenMedia::Found> photos_;
  bool searching_ = false;
  bool loaded_ = false;
  ErrorLine* errorLine_ = nullptr;
  QLineEdit* search_ = nullptr;
  MiniSpinner* spinner_ = nullptr;
  QWidget* photoHolder_ = nullptr;
  GalleryGridLayout* photoGrid_ = nullptr;
  std::map<std::string, GalleryTile*> tiles_;
  std::map<std::string, GalleryTile*> photoTiles_;
};

}  // namespace brevanto
