#pragma once
// Thread: main. The project inspector beside the player: the sections that fit what
// is selected on the timeline (one item, a segment, a zoom), then those of the whole
// project (canvas, camera, speaker, captions, effect, media, graphics, cursor), in
// that fixed order. It keeps no copy of the edit: every change of the model's edit,
// manifest or transcript, and of the window's selection, refreshes the sections in
// place; each control commits through the model as one named undo step.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>
#include <QScrollArea>

#include "editor/inspector/BoundControls.h"
#include "editor/inspector/GraphicsSection.h"
#include "editor/inspector/InspectorContent.h"
#include "editor/inspector/LibraryBrowser.h"

class QLabel;
class QPushButton;
class QUndoStack;
class QVBoxLayout;

namespace brevanto {

class OutputFrameRows;
class CaptionChoiceRows;
class CursorRows;
class EffectRows;
class SpeakerRows;
class ZoomRows;
class CameraSection;
class ClipSpeedRow;
class CompositionVariablesSection;
class DroneEditing;
class DroneSection;
class EditorModel;
class EditorWindowState;
class InspectorSection;
class ItemSection;
class MediaSection;
class SegmentSection;
class ToolRegistry;

class InspectorView : public QScrollArea {
  Q_OBJECT
 public:
  // What the Graphics section reaches of the application; each may be empty.
  struct Graphics {
    GraphicsSection::RunTool runTool;
    MemoryStore* memory = nullptr;
    std::vector<CompositionTemplate> templates;
  };
  InspectorView(EditorModel* model, EditorWindowState* state, QUndoStack* undo, QWidget* parent = nullptr);
  InspectorView(EditorModel* model, EditorWindowState* state, QUndoStack* undo, Graphics graphics,
                QWidget* parent = nullptr);
  // Stops listening first: a drag cut short by the sections going away still changes
  // the edit, and that change must not refresh a view half torn down.
  ~InspectorView() override;

  // The sections shown now, top to bottom.
  std::vector<InspectorSectionID> shownSections() const;
  InspectorSection* section(InspectorSectionID sectionID) const { return sections_.at(sectionID); }
  CaptionChoiceRows* captions() const { return captions_; }
  OutputFrameRows* canvas() const { return canvas_; }
  CameraSection* camera() const { return camera_; }
  // What camera enhance runs enhance_camera through; without it the toggle is disabled.
  void setTools(ToolRegistry* tools);
  GraphicsSection* graphics() const { return graphics_; }
  DroneSection* drone() const { return drone_; }
  ZoomRows* zoom() const { return zoom_; }
  SpeakerRows* speaker() const { return speaker_; }
  EffectRows* effect() const { return effect_; }
  CursorRows* cursor() const { return cursor_; }
  // The first selected item's section; with several items selected, the others'
  // follow it, one each (`items` lists the shown ones in order).
  ItemSection* item() const { return item_; }
  std::vector<ItemSection*> items() const;
  SegmentSection* segment() const { return segment_; }
  MediaSection* media() const { return media_; }
  // What "Add Music…" opens the music browser with; without it the button does nothing.
  void setMusicBrowser(std::function<LibraryBrowser::Environment()> make) { makeBrowser_ = std::move(make); }
  // The music browser while it is open.
  LibraryBrowser* musicBrowser() const { return browser_; }
  // The speed picker of a selected video item, in the item section.
  ClipSpeedRow* clipSpeed() const;
  // What the drone section's treatments read the footage with.
  void setDroneEditing(std::shared_ptr<DroneEditing> editing);
  // The selected graphic's variables, in the item section.
  CompositionVariablesSection* variables() const;
  // The item section's remove control: clears the item selection, then deletes the
  // item as one step "Remove".
  void removeSelectedItem(std::string id);
  QPushButton* removeItemButton() const;

  void refresh();

 private:
  QPointer<EditorModel> model_;
  QPointer<EditorWindowState> state_;
  QPointer<QUndoStack> undo_;
  std::map<InspectorSectionID, InspectorSection*> sections_;
  CaptionChoiceRows* captions_ = nullptr;
  OutputFrameRows* canvas_ = nullptr;
  CameraSection* camera_ = nullptr;
  GraphicsSection* graphics_ = nullptr;
  DroneSection* drone_ = nullptr;
  ZoomRows* zoom_ = nullptr;
  SpeakerRows* speaker_ = nullptr;
  EffectRows* effect_ = nullptr;
  CursorRows* cursor_ = nullptr;
  ItemSection* item_ = nullptr;
  std::vector<ItemSection*> moreItems_;  // made as more items are selected at once
  SegmentSection* segment_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  InspectorEditor editor_;
  MediaSection* media_ = nullptr;
  std::function<LibraryBrowser::Environment()> makeBrowser_;
  QPointer<LibraryBrowser> browser_;
};

}  // namespace brevanto
