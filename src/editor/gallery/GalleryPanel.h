#pragma once
// Thread: main. The gallery tab of the editor's side panel: a row of chips that
// switches between its pages, and under it the chosen page, made anew each time so
// that a page left behind forgets its busy marks, error line and choices. The
// choice is the window state's gallery section, kept in the settings for every
// window; a stored page this program does not have opens the first one.

#include <vector>

#include <QPointer>
#include <QWidget>

#include "editor/gallery/GalleryTools.h"

class QHBoxLayout;
class QVBoxLayout;

namespace brevanto {

class ClearScrollArea;
class EditorModel;
class EditorWindowState;
class GalleryChip;
class LayoutStore;
class ToolRegistry;

class GalleryPanel : public QWidget {
  Q_OBJECT
 public:
  // The pages this program offers, in chip order.
  static const std::vector<GallerySection>& offeredSections();

  GalleryPanel(EditorModel& model, EditorWindowState& state, ToolRegistry* tools, LayoutStore* layouts,
               QWidget* parent = nullptr);

  GallerySection section() const { return shown_; }
  QWidget* page() const { return page_; }
  const std::vector<GalleryChip*>& chips() const { return chips_; }
  GalleryChip* chip(GallerySection section) const;

 private:
  void follow();
  void showSection(GallerySection section);
  void revealChosenChip();
  void resizeEvent(QResizeEvent* event) override;

  EditorModel& model_;
  EditorWindowState& state_;
  ToolRegistry* tools_;
  QPointer<LayoutStore> layouts_;
  std::vector<GalleryChip*> chips_;
  ClearScrollArea* strip_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QWidget* page_ = nullptr;
  GallerySection shown_ = GallerySection::styles;
  bool hasPage_ = false;
};

}  // namespace brevanto
