/*
 * Answers the tool strip's questions from the editor model and the window state and passes its
 * commands on to them, keeping no copy of the document or the selection here. The strip learns
 * what an edit did through the change signals wired in makeStrip(), which make it refresh and read
 * the new state. The voice menu and the two sheets draw on the speech services as well, so
 * setSpeechServices() has to come before them; without tools in it they give false or null.
 */
#include "editor/ToolStripBinding.h"

#include <QMenu>
#include <QUndoStack>

#include "compositor/BuiltInTemplates.h"
#include "editor/EditorModel.h"
#include "editor/EditorWindowState.h"
#include "editor/VoiceControls.h"
#include "foundation/Json.h"

namespace brevanto {

// Defined here because the header only forward-declares VoiceMenuItems, and the unique_ptr that
// holds it needs the full type to delete it.
ToolStripBinding::~ToolStripBinding() = default;

ToolStripBinding::ToolStripBinding(EditorModel& model, EditorWindowState& state, QUndoStack& undo, ToolRunner tools,
                                   SavedDesigns savedDesigns, QObject* parent)
    : QObject(parent),
      model_(model),
      state_(state),
      undo_(undo),
      tools_(std::move(tools)),
      savedDesigns_(std::move(savedDesigns)) {}

// Each call makes a new strip with its own connections, so a second call adds a strip rather than
// returning the first; without a parent the caller owns it.
EditToolStrip* ToolStripBinding::makeStrip(QWidget* parent) {
  auto* strip = new EditToolStrip(*this, {}, parent);
  // The strip is the receiver: its connections end with it.
  const auto refresh = &EditToolStrip::refresh;
  connect(&model_, &EditorModel::documentChanged, strip, refresh);
  connect(&model_, &EditorModel::manifestChanged, strip, refresh);
  connect(&model_, &EditorModel::transcriptChanged, strip, refresh);
  connect(&model_, &EditorModel::lastSkippedChanged, strip, refresh);
  connect(&model_, &EditorModel::currentTimeChanged, strip, refresh);
  connect(&model_, &EditorModel::isPlayingChanged, strip, refresh);
  connect(&state_, &EditorWindowState::changed, strip, refresh);
  return strip;
}

// Points into the model's own optional, so use it at once and don't keep it past a change of the
// document; null while there is none.
const EditDocument* ToolStripBinding::document() const { return model_.document() ? &*model_.document() : nullptr; }
const Manifest* ToolStripBinding::manifest() const { return model_.manifest() ? &*model_.manifest() : nullptr; }
bool ToolStripBinding::hasTranscript() const { return model_.transcript().has_value(); }
double ToolStripBinding::currentTimeMs() const { return model_.currentTimeMs(); }
bool ToolStripBinding::isPlaying() const { return model_.isPlaying(); }
const std::vector<ApplyResult::Skipped>& ToolStripBinding::lastSkipped() const { return model_.lastSkipped(); }
std::filesystem::path ToolStripBinding::project() const { return model_.project().url; }
std::optional<std::string> ToolStripBinding::selectedSegment() const { return state_.selectedSegment(); }
void ToolStripBinding::setSelectedSegment(std::optional<std::string> id) { state_.setSelectedSegment(std::move(id)); }

void ToolStripBinding::apply(const std::vector<EditOp>& ops, const QString& actionName) {
  model_.apply(ops, actionName, &undo_);
}

void ToolStripBinding::splitAtPlayhead() { model_.splitAtPlayhead(&undo_); }
void ToolStripBinding::chooseLayout(SegmentLayout layout) { model_.chooseLayout(layout, &undo_); }
void ToolStripBinding::chooseDesign(const LayoutDesign& design) { model_.chooseDesign(design, &undo_); }
void ToolStripBinding::changeAspect(CanvasStyle::Aspect aspect) { model_.changeAspect(aspect, &undo_); }
void ToolStripBinding::setScreenFit(CanvasStyle::ScreenFit fit) { model_.setScreenFit(fit, &undo_); }

std::vector<LayoutDesign> ToolStripBinding::savedDesigns() const {
  // An empty std::function throws when called, hence the test.
  return savedDesigns_ ? savedDesigns_() : std::vector<LayoutDesign>{};
}

void ToolStripBinding::togglePlayback() { model_.togglePlayback(); }
// The argument is evaluated first: the model has done its work before the selection changes to
// what it returned.
void ToolStripBinding::addZoomAtPlayhead() { state_.setSelectedZoom(model_.addZoomAtPlayhead(&undo_)); }
void ToolStripBinding::autoZoomFromClicks() { model_.autoZoom(&undo_); }
void ToolStripBinding::openMediaGallery() {
  // The section is set before the sidebar, so whatever reacts to the sidebar finds the media
  // section already chosen.
  state_.setGallerySection(QStringLiteral("media"));
  state_.setSidebar(EditorSidebar::gallery);
}

void ToolStripBinding::runTool(const std::string& name, const Json& arguments) {
  if (!tools_) return;
  // A tool told no project would work on the newest one, not this window's.
  Json named = arguments;
  // A project the caller named stays, and arguments that are not an object go through unchanged,
  // since only an object takes a key.
  if (named.is_object() && !named.contains("project")) named["project"] = model_.project().url.string();
  tools_(name, named);
}

QString ToolStripBinding::keyName(std::string_view command) const { return keyText(keys_, command); }

std::vector<CompositionTemplate> ToolStripBinding::templates() const { return builtInTemplates(); }

bool ToolStripBinding::fillVoiceMenu(QMenu& menu, std::function<void(VoicePromptKind)> ask,
                                     std::function<void(const QString&)> report) {
  if (!speech_.tools) return false;
  // Made anew for each filling (the menu's old actions are gone by then): the
  // items keep no state, and their actions reach the strip only while it is there.
  voiceItems_ =
      std::make_unique<VoiceMenuItems>(model_, speech_, VoiceMenuItems::Actions{ask, report, {}}, menu.parentWidget());
  // The items live in voiceItems_ and not in a local, because the menu's actions are still used
  // after this returns.
  voiceItems_->fill(menu);
  return true;
}

QDialog* ToolStripBinding::makeDubSheet(QWidget* parent) {
  if (!speech_.tools) return nullptr;
  DubSheetModel::Environment e;
  e.bundle = model_.project().url;
  // Read once, when the sheet is made; stays unset without a transcript.
  if (const auto& transcript = model_.transcript()) e.transcriptLocale = transcript->locale;
  e.tools = speech_.tools;
  e.center = speech_.dubbing.center;
  e.readSetting = speech_.readSetting;
  e.writeSetting = speech_.writeSetting;
  e.hasKey = speech_.hasKey;
  e.hasLanguageModel = speech_.dubbing.hasLanguageModel;
  e.credit = speech_.dubbing.credit;
  e.voices = speech_.dubbing.voices;
  return new DubSheet(std::move(e), speech_.openSettings, parent);
}

QDialog* ToolStripBinding::makeVoiceSheet(VoicePromptKind kind, QWidget* parent) {
  if (!speech_.tools) return nullptr;
  return new VoicePromptSheet(kind, model_, speech_, parent);
}

}  // namespace brevanto
