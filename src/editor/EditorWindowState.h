#pragma once
// Thread: main. The view state of one editor window and the small reactions that
// keep it in step: focus and the side panel follow the selection, text editing ends
// when the selection changes, a selection the model asks for is taken once, and the
// undo tick rises with every step done, undone or redone. Three choices (the side
// panel's tab, the gallery section and the panel's width) are settings shared by
// every editor window.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include "editor/EditorWindowLogic.h"

class QUndoStack;

namespace brevanto {

class EditorModel;

class EditorWindowState : public QObject {
  Q_OBJECT
 public:
  // Reads and writes the shared settings; either may be empty (nothing kept).
  struct SettingsAccess {
    std::function<QVariant(std::string_view key)> read;
    std::function<void(std::string_view key, const QVariant& value)> write;
  };

  explicit EditorWindowState(SettingsAccess settings = {}, QObject* parent = nullptr);

  const std::optional<std::string>& selectedSegment() const { return selectedSegment_; }
  const std::optional<std::string>& selectedZoom() const { return selectedZoom_; }
  const std::set<std::string>& selectedItems() const { return selectedItems_; }
  void setSelectedSegment(std::optional<std::string> id);
  void setSelectedZoom(std::optional<std::string> id);
  void setSelectedItems(std::set<std::string> ids);

  bool editingText() const { return editingText_; }
  void setEditingText(bool editing);
  bool commenting() const { return commenting_; }
  void setCommenting(bool on);
  bool showsInspector() const { return showsInspector_; }
  void setShowsInspector(bool shown);
  EditorSidebar sidebar() const { return sidebar_; }
  void setSidebar(EditorSidebar tab);
  const QString& gallerySection() const { return gallerySection_; }
  // A page's own shared setting (the map kind and look, the blocks' category).
  QVariant setting(std::string_view key) const { return settings_.read ? settings_.read(key) : QVariant(); }
  void setSetting(std::string_view key, const QVariant& value) { store(key, value); }
  void setGallerySection(const QString& section);
  double storedSidebarWidth() const { return sidebarWidth_; }
  void setStoredSidebarWidth(double width);
  double timelineZoom() const { return timelineZoom_; }
  void setTimelineZoom(double zoom);
  int filmstripDensity() const { return EditorWindowRules::filmstripDensity(timelineZoom_); }

  // The automatic camera cut's result, shown by its banner until undone or
  // dismissed: the number of cameras and of cuts.
  struct AutoCut {
    int cameras = 0;
    int cuts = 0;
    bool operator==(const AutoCut&) const = default;
  };
  const std::optional<AutoCut>& autoCut() const { return autoCut_; }
  void setAutoCut(std::optional<AutoCut> cut);
  // The automatic cut was tried in this window (it is tried once).
  bool triedAutoCut() const { return triedAutoCut_; }
  void setTriedAutoCut() { triedAutoCut_ = true; }
  // The usual-cut banner was not dismissed in this window.
  bool offersUsualCut() const { return offersUsualCut_; }
  void setOffersUsualCut(bool offers);

  // The timeline asks for the gallery at a section.
  void openGallery(const QString& section);
  // Shows the side panel on the assistant tab.
  void openAssistant();

  int undoTick() const { return undoTick_; }
  void bumpUndoTick();
  // Raises the tick on every step pushed, undone or redone on the stack.
  void followUndoStack(QUndoStack& stack);
  // Takes each selection the model asks for from now on, and clears the request.
  void followSelectionRequests(EditorModel& model);

 signals:
  void changed();
  // The editor surface should take keyboard focus unless text is being typed.
  void focusRequested();
  void undoTickChanged(int tick);
  // The filmstrip density crossed a step: the filmstrip is loaded again.
  void filmstripDensityChanged(int density);

 private:
  void selectionChanged(bool itemsOrZoom);
  void store(std::string_view key, const QVariant& value);

  SettingsAccess settings_;
  std::optional<std::string> selectedSegment_;
  std::optional<std::string> selectedZoom_;
  std::set<std::string> selectedItems_;
  bool editingText_ = false;
  bool commenting_ = false;
  bool showsInspector_ = true;
  EditorSidebar sidebar_ = EditorSidebar::transcript;
  QString gallerySection_;
  double sidebarWidth_ = EditorWindowRules::kDefaultSidebarWidth;
  double timelineZoom_ = 1;
  std::optional<AutoCut> autoCut_;
  bool triedAutoCut_ = false;
  bool offersUsualCut_ = true;
  int undoTick_ = 0;
};

}  // namespace brevanto
