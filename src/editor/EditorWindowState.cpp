/*
 * Holds what one editor window shows and has selected, and announces changes by signal. The shared
 * choices are read from the settings once, at construction, and written back by the setter that
 * changes them. The setters here follow one pattern: an equal value returns early, otherwise the
 * field is assigned before any signal goes out, so a slot reads the new state. Larger actions are
 * built from these setters, so one call can emit changed several times.
 */
#include "editor/EditorWindowState.h"

#include <cmath>

#include <QUndoStack>

#include "editor/EditorModel.h"

namespace brevanto {

using namespace EditorWindowRules;

EditorWindowState::EditorWindowState(SettingsAccess settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)) {
  gallerySection_ = QString::fromUtf8(kDefaultGallerySection.data(), qsizetype(kDefaultGallerySection.size()));
  if (!settings_.read) return;
  // Text that names no known tab leaves the default tab in place.
  if (const QVariant tab = settings_.read(kSidebarKey); tab.isValid())
    sidebar_ = fromText<EditorSidebar>(tab.toString().toStdString()).value_or(sidebar_);
  if (const QVariant section = settings_.read(kGallerySectionKey); section.isValid() && !section.toString().isEmpty())
    gallerySection_ = section.toString();
  if (const QVariant width = settings_.read(kSidebarWidthKey); width.isValid()) {
    bool ok = false;
    const double value = width.toDouble(&ok);
    if (ok && std::isfinite(value)) sidebarWidth_ = value;
  }
}

void EditorWindowState::store(std::string_view key, const QVariant& value) {
  if (settings_.write) settings_.write(key, value);
}

void EditorWindowState::setSelectedSegment(std::optional<std::string> id) {
  if (selectedSegment_ == id) return;
  selectedSegment_ = std::move(id);
  if (selectedSegment_) emit focusRequested();
  emit changed();
}

void EditorWindowState::setSelectedZoom(std::optional<std::string> id) {
  if (selectedZoom_ == id) return;
  selectedZoom_ = std::move(id);
  if (selectedZoom_) selectionChanged(true);
  emit changed();
}

// Only a selection of exactly one item lets text editing go on. An empty set is a deselection: it
// ends editing but asks for no focus and leaves the panel's tab alone.
void EditorWindowState::setSelectedItems(std::set<std::string> ids) {
  if (selectedItems_ == ids) return;
  selectedItems_ = std::move(ids);
  if (selectedItems_.size() != 1) setEditingText(false);
  if (!selectedItems_.empty()) selectionChanged(true);
  emit changed();
}

// Goes through setSidebar, so selecting an item or a zoom also stores the style tab as the shared
// choice. A selected segment does not come here: it asks for focus and keeps the tab.
void EditorWindowState::selectionChanged(bool itemsOrZoom) {
  emit focusRequested();
  if (itemsOrZoom) setSidebar(EditorSidebar::style);
}

void EditorWindowState::setEditingText(bool editing) {
  if (editingText_ == editing) return;
  editingText_ = editing;
  emit changed();
}

void EditorWindowState::setCommenting(bool on) {
  if (commenting_ == on) return;
  commenting_ = on;
  emit changed();
}

void EditorWindowState::setShowsInspector(bool shown) {
  if (showsInspector_ == shown) return;
  showsInspector_ = shown;
  emit changed();
}

void EditorWindowState::setSidebar(EditorSidebar tab) {
  if (sidebar_ == tab) return;
  sidebar_ = tab;
  store(kSidebarKey, QString::fromUtf8(std::string(toText(tab)).c_str()));
  emit changed();
}

void EditorWindowState::setGallerySection(const QString& section) {
  if (gallerySection_ == section) return;
  gallerySection_ = section;
  store(kGallerySectionKey, section);
  emit changed();
}

void EditorWindowState::setStoredSidebarWidth(double width) {
  if (!std::isfinite(width) || sidebarWidth_ == width) return;
  sidebarWidth_ = width;
  store(kSidebarWidthKey, width);
  emit changed();
}

void EditorWindowState::setTimelineZoom(double zoom) {
  // NaN is unequal even to itself, so without the finite check it would pass the equality test on
  // every call.
  if (!std::isfinite(zoom) || timelineZoom_ == zoom) return;
  // The density is worked out from timelineZoom_, so the old step must be read before the
  // assignment.
  const int before = filmstripDensity();
  timelineZoom_ = zoom;
  emit changed();
  if (filmstripDensity() != before) emit filmstripDensityChanged(filmstripDensity());
}

void EditorWindowState::setAutoCut(std::optional<AutoCut> cut) {
  if (autoCut_ == cut) return;
  autoCut_ = cut;
  emit changed();
}

void EditorWindowState::setOffersUsualCut(bool offers) {
  if (offersUsualCut_ == offers) return;
  offersUsualCut_ = offers;
  emit changed();
}

// The section is set before the tab, so a slot reacting to the tab change already finds the right
// section.
void EditorWindowState::openGallery(const QString& section) {
  setGallerySection(section);
  setSidebar(EditorSidebar::gallery);
  setShowsInspector(true);
}

void EditorWindowState::openAssistant() {
  setShowsInspector(true);
  setSidebar(EditorSidebar::assistant);
}

void EditorWindowState::bumpUndoTick() {
  ++undoTick_;
  emit undoTickChanged(undoTick_);
}

void EditorWindowState::followUndoStack(QUndoStack& stack) {
  // The index moves exactly once per step pushed (or macro closed), undone or redone.
  connect(&stack, &QUndoStack::indexChanged, this, &EditorWindowState::bumpUndoTick);
}

void EditorWindowState::followSelectionRequests(EditorModel& model) {
  // A request already waiting when this connects is not taken until the signal next fires.
  connect(&model, &EditorModel::selectionRequestChanged, this, [this, model = &model] {
    const auto request = model->selectionRequest();
    if (!request) return;
    setSelectedItems({*request});
    model->setSelectionRequest(std::nullopt);
  });
}

}  // namespace brevanto
