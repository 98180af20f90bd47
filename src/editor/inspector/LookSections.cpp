/*
 * Builds the inspector's zoom, cursor, effect and speaker controls, ties them to changes of the
 * edit, and fills them from the edit. Values travel in a circle: a control passes its new value
 * through the InspectorEditor to a function that writes the EditDocument, and show() puts the
 * stored values back into the controls. Which rows appear or are enabled, and how a stored look is
 * read, is decided by the functions in LookRowModels. Constructors create the widgets once and
 * show() only updates them, so it can be called again after each change. ZoomRows depends on
 * show() having run, because its zoom edits go to the id stored there.
 */
#include "editor/inspector/LookSections.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "editor/EditorModel.h"
#include "editor/inspector/InspectorContent.h"
#include "editor/inspector/LookRowModels.h"

namespace brevanto {

namespace {

QString title(InspectorSectionID sectionID) { return QString::fromLatin1(inspectorTitle(sectionID)); }

// A toggle that carries its own text, on a row of its own, with an optional note
// under it: hiding or disabling the row takes the note along.
QCheckBox* addToggle(InspectorSection& section, const QString& text, QLabel** help = nullptr) {
  // The row becomes the toggle's parent through the layout, and the section's column takes the row
  // in turn, so none of these widgets needs deleting by hand.
  auto* row = new QWidget;
  auto* column = new QVBoxLayout(row);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  auto* toggle = new QCheckBox(text);
  column->addWidget(toggle);
  if (help) {
    *help = InspectorSection::note();
    (*help)->setContentsMargins(24, 0, 0, 0);
    column->addWidget(*help);
  }
  section.column()->addWidget(row);
  return toggle;
}

// The colour button's row: the label and the button at its own width.
void addColourRow(InspectorSection& section, const QString& label, ColorButton* button) {
  // The holder is the widget the section knows as this row, and the button's parent. Code that
  // hides the row or widens its label therefore goes through button->parentWidget(), not the
  // button.
  auto* holder = new QWidget;
  auto* line = new QHBoxLayout(holder);
  line->setContentsMargins(0, 0, 0, 0);
  line->addWidget(button);
  // The stretch takes the spare width, which would otherwise widen the button.
  line->addStretch(1);
  section.addRow(label, holder);
}

}  // namespace

// ---- zoom -----------------------------------------------------------------------------

ZoomRows::ZoomRows(InspectorEditor editor, std::function<void()> removed, QWidget* parent)
    : InspectorSection(title(InspectorSectionID::zoom), parent),
      editor_(std::move(editor)),
      removed_(std::move(removed)) {
  using namespace ZoomRowModel;
  // The change reads zoomId_ when the slider moves, not when it is built, so one slider serves
  // whichever zoom was shown last. The member editor_ is used here because the parameter has
  // already been moved from.
  amount_ = new SliderRow(editor_, kLeastScale, kMostScale, QStringLiteral("Zoom Amount"), percentText,
                          [this](EditDocument& d, double v) { setScale(d, zoomId_, v); });
  addRow(QStringLiteral("Amount"), amount_);
  motionBlur_ = addToggle(*this, QStringLiteral("Motion blur on zooms"));
  // Written to the document itself and not to a zoom, so no id is needed and every zoom is
  // affected.
  bindToggle(motionBlur_, editor_, QStringLiteral("Zoom Motion Blur"),
             [](EditDocument& d, bool on) { d.zoomMotionBlur = on; });
  followsCursor_ = addToggle(*this, QStringLiteral("Follow the cursor"));
  bindToggle(followsCursor_, editor_, QStringLiteral("Zoom Follows Cursor"),
             [this](EditDocument& d, bool on) { setFollowsCursor(d, zoomId_, on); });
  remove_ = new QPushButton(QStringLiteral("Remove Zoom"));
  remove_->setObjectName(QStringLiteral("destructive"));
  QPalette colours = remove_->palette();
  colours.setColor(QPalette::ButtonText, QColor(0xE5, 0x48, 0x4D));
  remove_->setPalette(colours);
  connect(remove_, &QPushButton::clicked, this, [this] {
    // An empty id means no zoom has been shown yet. The id is copied because removeZoom takes a
    // reference, and a refresh during the removal could assign zoomId_ underneath it.
    if (!zoomId_.empty()) removeZoom(std::string(zoomId_));
  });
  column()->addWidget(remove_, 0, Qt::AlignLeft);
}

// The id is taken first, so that from here on the controls' edits go to the zoom whose values they
// display.
void ZoomRows::show(const Timeline::Zoom& zoom, bool motionBlur) {
  zoomId_ = zoom.id;
  amount_->showValue(zoom.scale);
  showChecked(motionBlur_, motionBlur);
  showChecked(followsCursor_, zoom.followsCursor);
}

// The edit is applied before removed_ runs, so the callback finds the zoom already taken out.
// Without a model nothing is applied, but the callback still runs.
void ZoomRows::removeZoom(const std::string& zoomId) {
  if (editor_.model) editor_.model->apply({EditOp::RemoveZoom{zoomId}}, QStringLiteral("Remove Zoom"), editor_.undo);
  if (removed_) removed_();
}

// ---- cursor ---------------------------------------------------------------------------

CursorRows::CursorRows(InspectorEditor editor, QWidget* parent)
    : InspectorSection(title(InspectorSectionID::cursor), parent), editor_(std::move(editor)) {
  using namespace CursorRowModel;
  visible_ = addToggle(*this, QStringLiteral("Show cursor"));
  bindToggle(visible_, editor_, QStringLiteral("Show Cursor"),
             [](EditDocument& d, bool on) { d.cursor.isVisible = on; });
  size_ = new SliderRow(editor_, kLeastScale, kMostScale, QStringLiteral("Cursor Size"), percentText,
                        [](EditDocument& d, double v) { d.cursor.scale = v; });
  addRow(QStringLiteral("Size"), size_);
  smoothing_ = new SliderRow(editor_, 0, 1, QStringLiteral("Cursor Smoothing"), percentText,
                             [](EditDocument& d, double v) { d.cursor.smoothing = v; });
  addRow(QStringLiteral("Smoothing"), smoothing_);
  clicks_ = addToggle(*this, QStringLiteral("Click rings"));
  bindToggle(clicks_, editor_, QStringLiteral("Click Rings"),
             [](EditDocument& d, bool on) { d.cursor.showsClicks = on; });
  idle_ = addToggle(*this, QStringLiteral("Hide when idle"));
  bindToggle(idle_, editor_, QStringLiteral("Hide Idle Cursor"),
             [](EditDocument& d, bool on) { d.cursor.hidesWhenIdle = on; });
  // Only the sliders have a label beside them; the toggles carry their own text and are left out.
  widenLabels({size_, smoothing_});
}

// The "Show cursor" toggle is not among the rows hidden here, since it is the way to bring the
// others back. The hidden controls are still given their values, so they are current when they
// reappear.
void CursorRows::show(const CursorStyle& cursor) {
  showChecked(visible_, cursor.isVisible);
  const bool settings = CursorRowModel::showsSettings(cursor);
  // The casts give the braced list a single element type; sliders and check boxes would otherwise
  // not deduce to one.
  for (QWidget* control : {static_cast<QWidget*>(size_), static_cast<QWidget*>(smoothing_),
                           static_cast<QWidget*>(clicks_), static_cast<QWidget*>(idle_)})
    setRowShown(control, settings);
  size_->showValue(cursor.scale);
  smoothing_->showValue(cursor.smoothing);
  showChecked(clicks_, cursor.showsClicks);
  showChecked(idle_, cursor.hidesWhenIdle);
}

// ---- effect ---------------------------------------------------------------------------

EffectRows::EffectRows(InspectorEditor editor, QWidget* parent)
    : InspectorSection(title(InspectorSectionID::effect), parent), editor_(std::move(editor)) {
  using namespace EffectRowModel;
  look_ = new QComboBox;
  // "None" takes index 0, which shifts the kinds by one: picking index 2 reads kinds()[1],
  // halftone, and index 0 removes the effect.
  QStringList labels{QStringLiteral("None")};
  for (const Kind& kind : kinds()) labels << QString::fromUtf8(FrameEffectLook::displayName(kind.kind));
  bindPicker(look_, labels, {0}, editor_, QStringLiteral("Effect"), [](EditDocument& d, int i) {
    choose(d, i == 0 ? std::nullopt : std::optional(kinds()[std::size_t(i - 1)].kind));
  });
  addRow(QStringLiteral("Look"), look_);
  description_ = note();
  column()->addWidget(description_);
  // setAmount, and setSize and setKeepsColours below, already take a document and a value, so they
  // are passed as they are. They do nothing without an effect, which is also when show() hides
  // their rows.
  amount_ = new SliderRow(editor_, 0, 1, QStringLiteral("Effect Amount"), percentText, setAmount);
  addRow(QStringLiteral("Amount"), amount_);
  size_ = new SliderRow(editor_, 0, 1, QStringLiteral("Effect Size"), percentText, setSize);
  addRow(QStringLiteral("Size"), size_);
  colours_ = addToggle(*this, QStringLiteral("Keep colours"));
  bindToggle(colours_, editor_, QStringLiteral("Effect Colours"), setKeepsColours);
}

void EffectRows::show(const EditDocument& document) {
  using namespace EffectRowModel;
  const std::optional<FrameEffectLook> effect = effectOf(document);
  // The reverse of the picker's mapping: ascii stands third in the table, at offset 2, and so
  // selects entry 3.
  showChoice(look_, effect ? 1 + int(std::ranges::find(kinds(), effect->kind, &Kind::kind) - kinds().begin()) : 0);
  const bool set = effect.has_value();
  // isVisibleTo asks about the label relative to this section, so the answer is right even while
  // the section itself is hidden. isVisible would then report false and defeat the comparison.
  if (description_->isVisibleTo(this) != set) description_->setVisible(set);
  setRowShown(amount_, set);
  setRowShown(size_, set);
  // The test of set must come first: kindOf reads the effect, and there may be none.
  setRowShown(colours_, set && kindOf(effect->kind).keepsColours);
  // Without an effect the rows are hidden and keep their last values; there is nothing to fill
  // them from.
  if (!effect) return;
  description_->setText(QString::fromUtf8(kindOf(effect->kind).description));
  amount_->showValue(effect->amount);
  size_->showValue(shownSize(*effect));
  showChecked(colours_, effect->color);
}

// ---- speaker --------------------------------------------------------------------------

SpeakerRows::SpeakerRows(InspectorEditor editor, QWidget* parent)
    : InspectorSection(title(InspectorSectionID::speaker), parent), editor_(std::move(editor)) {
  using namespace SpeakerRowModel;
  // Turns a function that sets one field into a change of the whole document. Moving the outline
  // slider to 0.3 calls field(l, 0.3) on a copy of the shown look, which changePersonLook then
  // cleans and stores. The pointer is captured by value because the result outlives this
  // constructor; the lambdas passed in must capture nothing to convert to it.
  const auto look = [](void (*field)(PersonLook&, double)) {
    return [field](EditDocument& d, double v) { changePersonLook(d, [&](PersonLook& l) { field(l, v); }); };
  };
  outline_ = new SliderRow(editor_, 0, 1, QStringLiteral("Outline"), offOrPercentText,
                           look([](PersonLook& l, double v) { l.outline = v; }));
  addRow(QStringLiteral("Outline"), outline_);
  // Unlike the sliders, a colour is written only when the edit already has a person look. The row
  // appears only with an outline above 0, so in normal use there is one.
  outlineColour_ = new ColorButton(editor_, QStringLiteral("Outline Colour"), setOutlineColour);
  addColourRow(*this, QStringLiteral("Outline colour"), outlineColour_);
  glow_ = new SliderRow(editor_, 0, 1, QStringLiteral("Glow"), offOrPercentText,
                        look([](PersonLook& l, double v) { l.glow = v; }));
  addRow(QStringLiteral("Glow"), glow_);
  glowColour_ = new ColorButton(editor_, QStringLiteral("Glow Colour"), setGlowColour);
  addColourRow(*this, QStringLiteral("Glow colour"), glowColour_);

  background_ = new QComboBox;
  // The picked index goes straight into the enum table, so these labels must keep the table's
  // order and number. A value added to Background needs a label here at the same position.
  bindPicker(background_, {QStringLiteral("As is"), QStringLiteral("Black and white"), QStringLiteral("Dimmed")}, {},
             editor_, QStringLiteral("Background Look"), [](EditDocument& d, int i) {
               const auto& entries = EnumTable<PersonLook::Background>::entries;
               changePersonLook(d, [&](PersonLook& l) { l.background = entries[std::size_t(i)].first; });
             });
  addRow(QStringLiteral("Background"), background_);

  behind_ = addToggle(*this, QStringLiteral("Stylised look behind you only"), &behindHelp_);
  bindToggle(behind_, editor_, QStringLiteral("Look Behind You"),
             [](EditDocument& d, bool on) { changePersonLook(d, [&](PersonLook& l) { l.effectBehind = on; }); });
  spotlight_ = addToggle(*this, QStringLiteral("Spotlight key phrases"), &spotlightHelp_);
  spotlightHelp_->setText(QString::fromUtf8(kSpotlightHelp));
  // Connected by hand instead of through bindToggle, because the change needs the model's
  // transcript and the toggle may have to be set back afterwards.
  connect(spotlight_, &QCheckBox::toggled, this, [this](bool on) {
    if (!editor_.model) return;
    const std::optional<Transcript>& transcript = editor_.model->transcript();
    editor_.edit(QStringLiteral("Spotlight"), [&](EditDocument& d) { setSpotlight(d, on, transcript); });
    // A take without words finds nothing to light: the toggle goes back to what the
    // edit holds even though nothing changed.
    if (const auto& document = editor_.model->document())
      showChecked(spotlight_, !shownPersonLook(*document).spotlight.empty());
  });

  fog_ = new SliderRow(editor_, 0, 1, QStringLiteral("Fog"), offOrPercentText, setFog);
  addRow(QStringLiteral("Fog behind you"), fog_);
  light_ = new SliderRow(editor_, 0, 1, QStringLiteral("Light"), offOrPercentText, setLight);
  addRow(QStringLiteral("Light behind you"), light_);
  lightColour_ = new ColorButton(editor_, QStringLiteral("Light Colour"), setLightColour);
  addColourRow(*this, QStringLiteral("Light colour"), lightColour_);
  // The colour rows are named by their holders, the widgets addRow was given. The toggles have no
  // separate label and are not listed.
  widenLabels({outline_, outlineColour_->parentWidget(), glow_, glowColour_->parentWidget(), background_, fog_, light_,
               lightColour_->parentWidget()});
  setFooter(SpeakerRowModel::footer());
}

// Values come from the shown look and atmosphere, so an edit without them displays the defaults
// and is not written to.
void SpeakerRows::show(const EditDocument& document, bool hasTranscript) {
  using namespace SpeakerRowModel;
  const PersonLook look = shownPersonLook(document);
  const Atmosphere atmosphere = shownAtmosphere(document);
  const Shown s = SpeakerRowModel::shown(document, hasTranscript);
  outline_->showValue(look.outline);
  glow_->showValue(look.glow);
  setRowShown(outlineColour_->parentWidget(), s.outlineColour);
  setRowShown(glowColour_->parentWidget(), s.glowColour);
  outlineColour_->showColor(look.outlineColor);
  glowColour_->showColor(look.glowColor);
  const auto& entries = EnumTable<PersonLook::Background>::entries;
  // Finds the table position of the stored background, the reverse of the picker's change, which
  // indexes the same table.
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].first == look.background) showChoice(background_, int(i));
  showChecked(behind_, look.effectBehind);
  // The tick reflects the look even while the row is disabled: removing the frame effect leaves
  // effectBehind stored, so the choice is back when an effect is picked again.
  setRowEnabled(behind_, s.behindEnabled);
  behindHelp_->setText(s.behindHelp);
  showChecked(spotlight_, s.spotlightOn);
  // Without a transcript the toggle is disabled, yet it stays ticked if the edit still holds
  // spotlight windows.
  setRowEnabled(spotlight_, s.spotlightEnabled);
  fog_->showValue(atmosphere.fog);
  light_->showValue(atmosphere.light);
  setRowShown(lightColour_->parentWidget(), s.lightColour);
  lightColour_->showColor(atmosphere.color);
}

}  // namespace brevanto
