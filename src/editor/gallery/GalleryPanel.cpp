/*
 * Shows one gallery page at a time under a row of chips and keeps both in step with the window
 * state. A chip does not switch the page itself: it writes its section to the state, whose changed
 * signal leads to follow and, if the section differs, to showSection. That method marks the chip,
 * destroys the old page and builds the new one. The chips and offeredSections share one order, and
 * code here pairs them by index.
 */
#include "editor/gallery/GalleryPanel.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "assistant/ToolRegistry.h"
#include "compositor/BuiltInTemplates.h"
#include "design/GalleryChip.h"
#include "design/ScrollAreas.h"
#include "editor/Divider.h"
#include "editor/EditorWindowState.h"
#include "editor/gallery/BackgroundsSection.h"
#include "editor/gallery/GalleryKit.h"
#include "editor/gallery/GallerySections.h"
#include "editor/gallery/MediaGallerySection.h"
#include "editor/gallery/TemplateThumbnails.h"
#include "layouts/LayoutStore.h"

namespace brevanto {

// The order here sets the order of the chips, and chips_[i] belongs to entry i, so the list must
// not change while a panel exists.
const std::vector<GallerySection>& GalleryPanel::offeredSections() {
  static const std::vector<GallerySection> sections{GallerySection::styles, GallerySection::layouts,
                                                    GallerySection::graphics, GallerySection::backgrounds,
                                                    GallerySection::media};
  return sections;
}

GalleryPanel::GalleryPanel(EditorModel& model, EditorWindowState& state, ToolRegistry* tools, LayoutStore* layouts,
                           QWidget* parent)
    : QWidget(parent), model_(model), state_(state), tools_(tools), layouts_(layouts) {
  setObjectName(QStringLiteral("galleryPanel"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  auto* strip = strip_ = new ClearScrollArea(Qt::Horizontal);
  strip->setObjectName(QStringLiteral("galleryChips"));
  strip->setWidgetResizable(true);
  strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* row = new QWidget;
  auto* chips = new QHBoxLayout(row);
  chips->setContentsMargins(12, 8, 12, 8);
  chips->setSpacing(4);
  for (GallerySection section : offeredSections()) {
    auto* chip = new GalleryChip(
        QString::fromStdString(Gallery::chipTitle(section)), std::string(Gallery::chipSymbol(section)), false,
        [this, section] { state_.setGallerySection(QString::fromUtf8(toText(section).data())); });
    chip->setObjectName(QString::fromStdString("chip:" + std::string(toText(section))));
    chips->addWidget(chip, 0, Qt::AlignVCenter);
    chips_.push_back(chip);
  }
  chips->addStretch(1);
  strip->setWidget(row);
  // The chip height plus the row's margins of 8 above and 8 below.
  strip->setFixedHeight(GalleryChip::kHeight + 16);
  column_->addWidget(strip);
  column_->addWidget(divider());
  connect(&state_, &EditorWindowState::changed, this, &GalleryPanel::follow);
  // Opens the stored page at once, since no changed signal need come after construction.
  follow();
}

GalleryChip* GalleryPanel::chip(GallerySection section) const {
  const auto& offered = offeredSections();
  for (std::size_t i = 0; i < offered.size(); ++i)
    if (offered[i] == section) return chips_[i];
  // Reached for a section that is not offered; callers must be ready for null.
  return nullptr;
}

void GalleryPanel::revealChosenChip() {
  // The row scrolls sideways in a narrow sidebar: the chosen chip is brought whole
  // into view (after the layout has placed it), so the section shown is never one
  // whose chip lies past the edge.
  QTimer::singleShot(0, strip_, [this] {
    // shown_ is read when the timer fires, so several requests in a row all bring the latest
    // choice into view. The margin of 12 matches the row's side padding.
    if (GalleryChip* chosen = chip(shown_)) strip_->ensureWidgetVisible(chosen, 12, 0);
  });
}

void GalleryPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A narrower panel can push the chosen chip past the edge, so it is brought back after each
  // resize.
  revealChosenChip();
}

void GalleryPanel::follow() {
  const GallerySection section = Gallery::storedSection(state_.gallerySection().toStdString(), offeredSections());
  // The state can signal without the section having changed; rebuilding then would throw away what
  // the person typed or started on the page. hasPage_ is needed because shown_ begins as styles:
  // without it a first visit to styles would look already done and leave the panel empty.
  if (hasPage_ && section == shown_) return;
  showSection(section);
}

void GalleryPanel::showSection(GallerySection section) {
  // Set before revealChosenChip and before the page is built, as chip lookup and later calls of
  // follow go by it.
  shown_ = section;
  hasPage_ = true;
  for (std::size_t i = 0; i < chips_.size(); ++i) chips_[i]->setOn(offeredSections()[i] == section);
  revealChosenChip();
  // Deleting the widget also takes it out of the layout, so the new page does not share the space
  // with it. The first time page_ is null and nothing happens. A tool call the old page started
  // goes on without it.
  delete page_;
  if (section == GallerySection::media) {
    // The Media page keeps its header still over its own scrolling content.
    page_ = new MediaGallerySection(model_, tools_, MediaGallerySection::standard());
    page_->setObjectName(QString::fromStdString("galleryPage:" + std::string(toText(section))));
    column_->addWidget(page_, 1);
    page_->show();
    return;
  }
  // The remaining pages share this frame, which scrolls everything in it, headings included.
  auto* scroll = new GalleryScroll;
  if (section == GallerySection::layouts)
    scroll->addContent(new LayoutsSection(model_, tools_, layouts_));
  else if (section == GallerySection::graphics) {
    // This page is a stack of sections: templates first, maps when available, then the community
    // blocks.
    scroll->addContent(new GraphicTemplatesSection(model_, tools_, TemplateThumbnails::shared(), builtInTemplates()));
    // Maps join once their tool is there.
    if (tools_ && tools_->contains("make_map_scene")) scroll->addContent(new MapsSection(model_, tools_, state_));
    scroll->addContent(new CommunityBlocksSection(model_, tools_, state_, communityCatalog(), blockPreview));
  } else if (section == GallerySection::backgrounds)
    scroll->addContent(new BackgroundsSection(model_, tools_, BackgroundsSection::standard()));
  else
    scroll->addContent(new StylesSection(model_, tools_));
  page_ = scroll;
  page_->setObjectName(QString::fromStdString("galleryPage:" + std::string(toText(section))));
  column_->addWidget(page_, 1);
  page_->show();
}

}  // namespace brevanto
