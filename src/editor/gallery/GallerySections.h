#pragma once
// Thread: main. The gallery's Styles and Layouts pages. Styles shows the built-in
// edit styles as drawn previews and rings the one the project carries; Layouts
// offers the classic layouts and the designs (built-in, then the person's saved
// ones) for the segment at the playhead or the whole video. A click runs
// apply_style or set_layout as the person, so the tool makes the change as one undo
// step; the page only marks the tile being applied and keeps the last failure's
// sentence under its header until the next change ends.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <QPointer>
#include <QWidget>

#include "design/Motion.h"
#include "editor/gallery/GalleryKit.h"
#include "model/composition/CommunityBlock.h"
#include "model/composition/CompositionTemplate.h"
#include "model/looks/EditStyle.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace brevanto {

class EditorModel;
class EditorWindowState;
class GalleryChip;
class MiniSpinner;
class ErrorLine;
class LayoutStore;
class SegmentedControl;
class TemplateThumbnails;
class ToolRegistry;

// What a page keeps while it lives: the key being applied and the last failure.
class GalleryPageState {
 public:
  const std::optional<std::string>& busy() const { return busy_; }
  const std::optional<std::string>& error() const { return error_; }
  void begin(std::string key) { busy_ = std::move(key); }
  // A change ended: its sentence (none on success) replaces the error, and nothing is busy.
  void end(std::optional<std::string> error) {
    error_ = std::move(error);
    busy_.reset();
  }

 private:
  std::optional<std::string> busy_;
  std::optional<std::string> error_;
};

class StylesSection : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::string_view kDetail =
      "A whole look in one click: captions, colours, background, camera, grade and texture. Your cuts and media "
      "stay.";
  // The same for a take without a camera track, which a style gives no camera look.
  static constexpr std::string_view kDetailWithoutCamera =
      "A whole look in one click: captions, colours, background, grade and texture. Your cuts and media stay.";

  StylesSection(EditorModel& model, ToolRegistry* tools, QWidget* parent = nullptr);

  // The line under a style's tile: its summary, without the camera look it would give
  // a take that has no camera.
  static std::string summary(const EditStyle& style, bool camera);

  GalleryTile* tile(const std::string& styleID) const;
  const GalleryPageState& pageState() const { return state_; }
  ErrorLine* errorLine() const { return errorLine_; }
  GalleryGridLayout* grid() const { return grid_; }
  // What a click on the style's tile does.
  void apply(const std::string& styleID);

 private:
  void refresh();

  EditorModel& model_;
  ToolRegistry* registry_ = nullptr;
  GalleryPageState state_;
  bool tall_ = false, camera_ = false;
  SectionHeader* header_ = nullptr;
  ErrorLine* errorLine_ = nullptr;
  GalleryGridLayout* grid_ = nullptr;
  std::map<std::string, GalleryTile*> tiles_;
};

class LayoutsSection : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::string_view kNoCamera = "Layouts place you and your screen. This recording has no camera.";

  LayoutsSection(EditorModel& model, ToolRegistry* tools, LayoutStore* layouts, QWidget* parent = nullptr);

  // Classic tiles by layout name, design tiles by id.
  GalleryTile* tile(const std::string& key) const;
  std::vector<GalleryTile*> tiles() const;
  const GalleryPageState& pageState() const { return state_; }
  ErrorLine* errorLine() const { return errorLine_; }
  SegmentedControl* applyTo() const { return applyTo_; }
  bool wholeVideo() const { return wholeVideo_; }
  void setWholeVideo(bool whole);
  // What a click on a tile does.
  void apply(const std::string& key, bool design);

 private:
  void rebuild();
  void refresh();

  EditorModel& model_;
  ToolRegistry* registry_ = nullptr;
  QPointer<LayoutStore> layouts_;
  GalleryPageState state_;
  bool wholeVideo_ = false;
  bool camera_ = false;
  QVBoxLayout* column_ = nullptr;
  QWidget* body_ = nullptr;
  ErrorLine* errorLine_ = nullptr;
  SegmentedControl* applyTo_ = nullptr;
  GalleryGridLayout* grid_ = nullptr;
  std::vector<std::pair<std::string, GalleryTile*>> tiles_;
};

// The Graphics page's first group: every built-in graphic template as a tile, grouped
// by category in the catalogue's order, its picture drawn in the edit's brand colours
// once the tile is first painted; a click runs add_composition at the playhead.
class GraphicTemplatesSection : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::string_view kDetail =
      "Titles, lower thirds, charts and stats, explainer cards. Added at the playhead; edit the words in Style.";

  GraphicTemplatesSection(EditorModel& model, ToolRegistry* tools, TemplateThumbnails& thumbnails,
                          std::vector<CompositionTemplate> templates, QWidget* parent = nullptr);

  GalleryTile* tile(const std::string& id) const;
  // The category captions, in order.
  const std::vector<QLabel*>& captions() const { return captions_; }
  const GalleryPageState& pageState() const { return state_; }
  ErrorLine* errorLine() const { return errorLine_; }
  // What a click on the template's tile does.
  void add(const std::string& id);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void paintPicture(const CompositionTemplate& t, GalleryTile* tile, QPainter& painter, const QRectF& area);

  EditorModel& model_;
  ToolRegistry* registry_ = nullptr;
  TemplateThumbnails& thumbnails_;
  std::vector<CompositionTemplate> templates_;
  GalleryPageState state_;
  ErrorLine* errorLine_ = nullptr;
  std::vector<QLabel*> captions_;
  std::map<std::string, GalleryTile*> tiles_;
  std::map<std::string, std::unique_ptr<AnimatedValue>> shown_;
  std::set<std::string> asked_;  // templates asked for since the page was last shown
};

// The Graphics page's maps: a kind, places typed on one line (with numbers), an
// optional title and traveller, a look picked from swatches, then make_map_scene at
// the playhead; or the places the transcript names, as one-click suggestions. Kind
// and look are shared settings.
class MapsSection : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::string_view kDetail =
      "A route between places, pins with numbers, or countries compared. Added at the playhead; the title stays "
      "editable.";
  static constexpr std::string_view kKindKey = "galleryMapKind";
  static constexpr std::string_view kStyleKey = "galleryMapStyle";

  MapsSection(EditorModel& model, ToolRegistry* tools, EditorWindowState& state, QWidget* parent = nullptr);

  // The kinds' values, labels and placeholders, in menu order.
  struct Kind {
    std::string_view value, label, placeholder;
  };
  static const std::vector<Kind>& kinds();

  QComboBox* kindMenu() const { return kindMenu_; }
  QLineEdit* placesField() const { return places_; }
  QLineEdit* titleField() const { return title_; }
  QComboBox* travellerMenu() const { return traveller_; }
  QPushButton* addButton() const { return add_; }
  QPushButton* findButton() const { return find_; }
  ErrorLine* errorLine() const { return errorLine_; }
  QLabel* noPlacesLine() const { return noPlaces_; }
  const std::vector<QAbstractButton*>& swatches() const { return swatches_; }
  const std::vector<QAbstractButton*>& suggestionRows() const { return rows_; }
  std::string kind() const { return kind_; }
  std::string style() const { return style_; }
  bool busy() const { return busy_; }

  void setKind(const std::string& kind);
  void setStyle(const std::string& style);
  void makeMap();
  void findMoments();
  void use(const Json& suggestion);

 private:
  void refresh();
  void showSuggestions();
  void finished(std::optional<std::string> error);

  EditorModel& model_;
  ToolRegistry* registry_ = nullptr;
  EditorWindowState& state_;
  std::string kind_, style_;
  bool busy_ = false;
  std::optional<std::string> error_;
  std::vector<Json> suggestions_;
  bool looked_ = false;
  QComboBox* kindMenu_ = nullptr;
  QLineEdit* places_ = nullptr;
  QLineEdit* title_ = nullptr;
  QComboBox* traveller_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* find_ = nullptr;
  MiniSpinner* spinner_ = nullptr;
  ErrorLine* errorLine_ = nullptr;
  QLabel* noPlaces_ = nullptr;
  QVBoxLayout* rowsColumn_ = nullptr;
  std::vector<QAbstractButton*> swatches_;
  std::vector<QAbstractButton*> rows_;
};

// The Graphics page's community blocks: a row of category chips ("All" first, the
// choice a shared setting), then a tile per block of the catalogue, those of the
// canvas's shape first, each with its preview picture; a click runs add_composition
// with the block at the playhead, which downloads it on its first use.
class CommunityBlocksSection : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::string_view kDetail =
      "Made by the HyperFrames community. The first use downloads it; the author is credited in your video's "
      "description.";
  static constexpr std::string_view kCategoryKey = "galleryCommunityCategory";

  CommunityBlocksSection(EditorModel& model, ToolRegistry* tools, EditorWindowState& state,
                         std::optional<CommunityCatalog> catalog,
                         std::function<std::optional<std::filesystem::path>(const CommunityBlock&)> preview,
                         QWidget* parent = nullptr);

  std::string category() const;
  void setCategory(const std::string& category);
  const std::vector<GalleryChip*>& chips() const { return chips_; }
  // The tiles in the order shown.
  const std::vector<std::pair<std::string, GalleryTile*>>& tiles() const { return tiles_; }
  GalleryTile* tile(const std::string& id) const;
  ErrorLine* errorLine() const { return errorLine_; }
  const GalleryPageState& pageState() const { return state_; }
  // What a click on the block's tile does.
  void add(const std::string& id);

 private:
  void rebuild();
  void refresh();

  EditorModel& model_;
  ToolRegistry* registry_ = nullptr;
  EditorWindowState& window_;
  std::optional<CommunityCatalog> catalog_;
  std::function<std::optional<std::filesystem::path>(const CommunityBlock&)> preview_;
  std::string category_;
  GalleryPageState state_;
  ErrorLine* errorLine_ = nullptr;
  QHBoxLayout* chipRow_ = nullptr;
  QWidget* gridHolder_ = nullptr;
  GalleryGridLayout* grid_ = nullptr;
  std::vector<GalleryChip*> chips_;
  std::vector<std::pair<std::string, GalleryTile*>> tiles_;
};

}  // namespace brevanto
