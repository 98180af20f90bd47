#pragma once
// Thread: main. The gallery's Media page: a kind picker, the search row and the
// source chips over a scrolling content area that shows the kind's category tiles,
// result tiles (images, videos, GIFs, footage) or rows with a preview button
// (sounds, music). One preview plays at a time. Clicking a result adds it to the
// edit through the media tools, run as the person, so each add is one undo step;
// the result reads "Added" for 2 seconds after a success, and a failure's sentence
// stands in the header's error line. Footage that already plays in this edit moves
// the playhead to it instead.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QUrl>
#include <QWidget>

#include "editor/gallery/MediaGallerySearch.h"
#include "editor/inspector/LibraryBrowser.h"

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace brevanto {

class EditorModel;
class ErrorLine;
class GalleryChip;
class GalleryGridLayout;
class GalleryTile;
class SearchField;
class SegmentedControl;
class ToolRegistry;

class MediaGallerySection : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kAddedMs = 2000;
  static constexpr std::string_view kFootnote =
      "Only openly licensed items show: public domain, CC0, CC BY, NASA and Pexels. Credits go into the video's "
      "description.";

  // The open-media sources and the lumasto library at the addresses of the settings.
  static MediaGallerySearch::Environment standard();

  MediaGallerySection(EditorModel& model, ToolRegistry* tools, MediaGallerySearch::Environment environment,
                      std::unique_ptr<PreviewPlayer> player = nullptr, QWidget* parent = nullptr);
  ~MediaGallerySection() override;

  MediaGallerySearch& search() { return *search_; }
  SegmentedControl* kindPicker() const { return kinds_; }
  SearchField* searchField() const { return field_; }
  ErrorLine* errorLine() const { return errorLine_; }
  QAbstractButton* backButton() const { return back_; }
  // The chip of a source ("all" or a provider id), a category's tile, a result's tile.
  GalleryChip* sourceChip(const std::string& provider) const;
  GalleryTile* categoryTile(const std::string& id) const;
  GalleryTile* resultTile(const std::string& id) const;
  // A row's preview and Add buttons (sounds and music).
  QAbstractButton* playButton(const std::string& id) const;
  QAbstractButton* addButton(const std::string& id) const;

  const std::optional<std::string>& busy() const { return busy_; }
  const std::optional<std::string>& added() const { return added_; }
  const std::optional<std::string>& playing() const { return playing_; }

  // What a tile, a row's Add button and a row's preview button do.
  void add(const GalleryMedia& result);
  void togglePreview(const GalleryMedia& result);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QWidget* buildHeader();
  QWidget* buildKindStrip();
  QToolButton* buildBackButton();
  QWidget* buildContent();
  void follow();
  void rebuild();
  void mark();
  void rebuildChips();
  QWidget* makeRow(const GalleryMedia& result);
  QCoro::Task<> runTool(GalleryMedia result, MediaGallery::AddCall call);
  void play(const QUrl& url, const std::string& id);
  // An Internet Archive record's file is found first, then played while still chosen.
  QCoro::Task<> previewRecord(std::string id, std::string identifier);
  // A KLIPY item is fetched, its use reported, then placed by its kind.
  QCoro::Task<> addKlipy(GalleryMedia result, Klipy::Item item, double atMs);
  // "Added" for 2 seconds after a success, else the error line's sentence.
  void finishAdd(const std::string& id, const std::optional<std::string>& error, bool busyWhileAdded);

  EditorModel& model_;
  ToolRegistry* registry_ = nullptr;
  std::unique_ptr<MediaGallerySearch> search_;
  std::unique_ptr<PreviewPlayer> player_;
  std::optional<std::string> busy_;
  std::optional<std::string> added_;
  std::optional<std::string> playing_;
  bool loaded_ = false;

  SegmentedControl* kinds_ = nullptr;
  QScrollArea* kindStrip_ = nullptr;
  SearchField* field_ = nullptr;
  QHBoxLayout* chipRow_ = nullptr;
  QAbstractButton* back_ = nullptr;
  ErrorLine* errorLine_ = nullptr;
  QWidget* gridHolder_ = nullptr;
  GalleryGridLayout* grid_ = nullptr;
  QWidget* rowHolder_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  std::map<std::string, GalleryChip*> chips_;
  std::map<std::string, GalleryTile*> categoryTiles_;
  std::map<std::string, GalleryTile*> resultTiles_;
  std::map<std::string, QAbstractButton*> playButtons_;
  std::map<std::string, QAbstractButton*> addButtons_;
  // What the content shows now, so that marks alone do not rebuild it.
  std::string shownKey_;
};

}  // namespace brevanto
