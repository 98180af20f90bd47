/*
 * Builds every inspector section once, hidden, and from then on only shows, hides and refills
 * them. Changes of the document, manifest, transcript or window state all lead to refresh, which
 * asks inspectorContent what belongs on screen, sets visibility and then hands the values to the
 * sections. Sections write their edits through the shared InspectorEditor, and those come back as
 * another refresh. The model and the state may be null or go away, so they are tested before use.
 */
#include "editor/inspector/InspectorView.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "assistant/ToolRegistry.h"
#include "design/ScrollAreas.h"
#include "editor/EditorModel.h"
#include "editor/EditorWindowState.h"
#include "editor/inspector/CameraSection.h"
#include "editor/inspector/CaptionChoiceRows.h"
#include "editor/inspector/DroneInspector.h"
#include "editor/inspector/GraphicVariables.h"
#include "editor/inspector/InspectorSection.h"
#include "editor/inspector/ItemSection.h"
#include "editor/inspector/LookSections.h"
#include "editor/inspector/MediaSection.h"
#include "editor/inspector/OutputFrameRows.h"
#include "editor/inspector/SegmentSection.h"
#include "foundation/Json.h"

namespace brevanto {

namespace {

// The tool's answer is not shown: the enhancement reaches the inspector as a change
// of the edit.
QCoro::Task<> enhanceCamera(ToolRegistry* tools, std::string project, bool on) {
  // A coroutine may outlive its caller, so the project path is taken by value. The tool expects
  // the opposite flag: turning the enhancement on sends "off": false. The registry is held as a
  // plain pointer and must outlive the call.
  std::string name = "enhance_camera";
  Json arguments{{"project", std::move(project)}, {"off", !on}};
  co_await tools->call(std::move(name), std::move(arguments), ToolCallContext::person());
}

}  // namespace

InspectorView::InspectorView(EditorModel* model, EditorWindowState* state, QUndoStack* undo, QWidget* parent)
    : InspectorView(model, state, undo, Graphics{}, parent) {}

InspectorView::InspectorView(EditorModel* model, EditorWindowState* state, QUndoStack* undo, Graphics graphics,
                             QWidget* parent)
    : QScrollArea(parent), model_(model), state_(state), undo_(undo) {
  setObjectName(QStringLiteral("inspector"));
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Scrolling the inspector past its sliders and menus never changes the edit.
  scrollWheelPastControls(this);
  auto* content = new QWidget;
  auto* column = column_ = new QVBoxLayout(content);
  column->setContentsMargins(12, 8, 12, 16);
  column->setSpacing(16);
  const InspectorEditor editor = editor_ = InspectorEditor{model, undo};

  using P = InspectorSectionID;
  // Creation order is the order down the form, and it matches the enum's order, which
  // shownSections relies on when it walks the map. A new section needs its place in both.
  for (P sectionID : {P::item, P::drone, P::segment, P::zoom, P::canvas, P::camera, P::speaker, P::captions, P::effect,
                      P::media, P::graphics, P::cursor}) {
    InspectorSection* section = nullptr;
    if (sectionID == P::captions) {
      section = captions_ = new CaptionChoiceRows(editor, installedCaptionFonts());
    } else if (sectionID == P::canvas) {
      section = canvas_ = new OutputFrameRows(editor);
    } else if (sectionID == P::drone) {
      section = drone_ = new DroneSection(model, undo, nullptr);
    } else if (sectionID == P::camera) {
      section = camera_ = new CameraSection(editor);
    } else if (sectionID == P::zoom) {
      // The zoom rows get a callback instead of the window state, so clearing the selected zoom
      // stays in this view.
      section = zoom_ = new ZoomRows(editor, [this] {
        if (state_) state_->setSelectedZoom(std::nullopt);
      });
    } else if (sectionID == P::speaker) {
      section = speaker_ = new SpeakerRows(editor);
    } else if (sectionID == P::effect) {
      section = effect_ = new EffectRows(editor);
    } else if (sectionID == P::cursor) {
      section = cursor_ = new CursorRows(editor);
    } else if (sectionID == P::graphics) {
      section = graphics_ =
          new GraphicsSection(model, std::move(graphics.runTool), graphics.memory, std::move(graphics.templates));
    } else if (sectionID == P::item) {
      section = item_ = new ItemSection(editor, [this](std::string id) { removeSelectedItem(std::move(id)); });
    } else if (sectionID == P::segment) {
      section = segment_ = new SegmentSection(editor);
    } else if (sectionID == P::media) {
      section = media_ = new MediaSection(editor, [this] {
        // Does nothing until a browser factory has been set, and keeps a second browser from
        // opening while one is still held.
        if (!makeBrowser_ || browser_) return;
        // A sheet over the editor window; it closes itself once a track is added.
        browser_ = new LibraryBrowser(makeBrowser_(), window());
        browser_->setAttribute(Qt::WA_DeleteOnClose);
        browser_->open();
      });
    } else {
      section = new InspectorSection(QString::fromLatin1(inspectorTitle(sectionID)));
      // Every other section's content comes with its own controls.
      section->findChild<QWidget*>(QStringLiteral("card"))->hide();
    }
    // Starts hidden so that nothing shows before the refresh at the end of the constructor has
    // decided what applies.
    section->hide();
    sections_[sectionID] = section;
    column->addWidget(section);
  }
  // Takes up the height left over, which keeps the sections together at the top.
  column->addStretch(1);
  setWidget(content);

  // Connected only after the loop, because refresh uses the section pointers without checking
  // them.
  if (model_) {
    connect(model_, &EditorModel::documentChanged, this, &InspectorView::refresh);
    connect(model_, &EditorModel::manifestChanged, this, &InspectorView::refresh);
    connect(model_, &EditorModel::transcriptChanged, this, &InspectorView::refresh);
  }
  if (state_) connect(state_, &EditorWindowState::changed, this, &InspectorView::refresh);
  refresh();
}

// Cut the connections before the members go. Qt would drop them only in the base class destructor,
// and a signal arriving before that would run refresh on a partly destroyed view.
InspectorView::~InspectorView() {
  if (model_) model_->disconnect(this);
  if (state_) state_->disconnect(this);
}

std::vector<InspectorSectionID> InspectorView::shownSections() const {
  std::vector<InspectorSectionID> sectionIDs;
  // Asked relative to this view, so the answer is also right while the window itself is not on
  // screen.
  for (const auto& [sectionID, section] : sections_)
    if (section->isVisibleTo(this)) sectionIDs.push_back(sectionID);
  return sectionIDs;  // the map's order is the form's order
}

std::vector<ItemSection*> InspectorView::items() const {
  std::vector<ItemSection*> shown;
  if (item_->isVisibleTo(this)) shown.push_back(item_);
  for (ItemSection* more : moreItems_)
    if (more->isVisibleTo(this)) shown.push_back(more);
  return shown;
}

ClipSpeedRow* InspectorView::clipSpeed() const { return item_->clipSpeed(); }
CompositionVariablesSection* InspectorView::variables() const { return item_->variables(); }
QPushButton* InspectorView::removeItemButton() const { return item_->removeButton(); }

void InspectorView::setDroneEditing(std::shared_ptr<DroneEditing> editing) { drone_->setEditing(std::move(editing)); }

// The project path is read once, here, and copied into the runner, so the runner keeps that path
// until this is called again. Passing null, or having no model, takes the runner away.
void InspectorView::setTools(ToolRegistry* tools) {
  if (!tools || !model_) {
    camera_->setEnhanceRunner(nullptr);
    return;
  }
  const std::string project = model_->project().url.string();
  camera_->setEnhanceRunner([tools, project](bool on) { return enhanceCamera(tools, project, on); });
}

void InspectorView::removeSelectedItem(std::string id) {
  // Taken by value: clearing the selection refreshes the section that handed it over.
  if (state_) state_->setSelectedItems({});
  if (model_) model_->removeItem(id, undo_);
}

void InspectorView::refresh() {
  // The empty statics stand in when there is no model or state. They outlive the call, so the
  // references below can be bound to them.
  static const std::optional<EditDocument> noDocument;
  static const std::optional<Manifest> noManifest;
  static const std::set<std::string> noItems;
  const auto& document = model_ ? model_->document() : noDocument;
  const auto& manifest = model_ ? model_->manifest() : noManifest;
  const InspectorContent content = inspectorContent(document, manifest, state_ ? state_->selectedItems() : noItems,
                                                    state_ ? state_->selectedSegment() : std::nullopt,
                                                    state_ ? state_->selectedZoom() : std::nullopt);
  // Visibility is settled before any section is filled, because the speaker step further down
  // tests it. Sections already in the right state are left alone.
  for (const auto& [sectionID, section] : sections_) {
    const bool shown = std::ranges::find(content.sectionIDs, sectionID) != content.sectionIDs.end();
    if (section->isVisibleTo(this) != shown) section->setVisible(shown);
  }
  // By now an absent edit has hidden every section. Past this point the model is known to exist,
  // since only it can supply a document, which is why the transcript is read below without a
  // check.
  if (!document) return;

  // The first item in the frame's own section, every further one in a section of its
  // own below it; sections left over from a larger selection are hidden.
  if (!content.items.empty()) item_->show(content.items.front());
  for (std::size_t i = 1; i < content.items.size(); ++i) {
    if (moreItems_.size() < i) {
      auto* more = new ItemSection(editor_, [this](std::string id) { removeSelectedItem(std::move(id)); });
      column_->insertWidget(column_->indexOf(moreItems_.empty() ? item_ : moreItems_.back()) + 1, more);
      moreItems_.push_back(more);
    }
    moreItems_[i - 1]->show(content.items[i]);
    moreItems_[i - 1]->setVisible(true);
  }
  for (std::size_t i = content.items.empty() ? 0 : content.items.size() - 1; i < moreItems_.size(); ++i)
    if (moreItems_[i]->isVisibleTo(this)) moreItems_[i]->setVisible(false);
  // Repeats the condition under which inspectorContent lists the drone section, so the section is
  // filled exactly when it is listed.
  if (const auto& item = content.item)
    if (item->kind == TrackItem::Kind::video && item->drone) drone_->show(*item);
  // These values are copies made for this pass, while the edit is passed along for whatever else
  // the section has to show.
  if (const auto& segment = content.segment) segment_->show(*segment, *document, manifest);
  if (const auto& zoom = content.zoom) zoom_->show(*zoom, document->zoomMotionBlur);

  // The canvas section is listed whenever there is an edit, so it needs no condition here.
  canvas_->show(document->canvas, hasCameraTrack(manifest));
  camera_->show(*document);
  const auto& transcript = model_->transcript();
  // Captions need words, so a transcript with an empty word list counts as none here, whereas the
  // speaker section below is told only whether a transcript exists.
  captions_->show(document->captions, transcript && !transcript->words.empty());
  // The one section here filled by its visibility. As that was updated earlier in the same pass, a
  // speaker section that has just appeared is filled at once.
  if (speaker_->isVisibleTo(this)) speaker_->show(*document, transcript.has_value());
  effect_->show(*document);
  cursor_->show(document->cursor);
  media_->show(*document);
}

}  // namespace brevanto
