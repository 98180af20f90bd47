/*
 * Builds the caption rows and keeps them in step with the stored caption style. One checkbox
 * creates or removes that style, and the other rows edit it, mostly as overrides where an empty
 * optional means the look's own value. Changes leave through the bound controls, through
 * editCaptions() or through the model's own steps for choosing and resetting a look. show()
 * carries the stored style back into the controls. Pickers with a "look's own" or "Auto" entry
 * keep it at row 0, so the values start at row 1 and every conversion shifts by one.
 */
#include "editor/inspector/CaptionChoiceRows.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "design/DesignTokens.h"
#include "design/SegmentedControl.h"
#include "editor/EditorModel.h"
#include "editor/inspector/InspectorContent.h"
#include "editor/inspector/LookPickers.h"

namespace brevanto {

namespace CaptionRows {

CaptionStyle shown(const std::optional<CaptionStyle>& stored) { return stored.value_or(CaptionStyle{}); }

bool showsReset(const CaptionStyle& s) {
  // The size is compared exactly, so 1.05 already counts as changed. A free height in y counts
  // just as a chosen position does.
  return !(s.size == 1.0 && !s.position && !s.fontID && !s.textColor && !s.accentColor && !s.entrance && !s.y &&
           !s.words);
}

std::optional<CaptionStyle::Position> shownPosition(const CaptionStyle& style) {
  return style.y ? std::nullopt : style.position;
}

bool showsAccent(const CaptionLook& look) {
  return look.animation == CaptionLook::Animation::activeWord || look.animation == CaptionLook::Animation::pill;
}

QString entranceName(CaptionLook::Entrance entrance) {
  using E = CaptionLook::Entrance;
  switch (entrance) {
    case E::none:
      return QStringLiteral("None");
    case E::fade:
      return QStringLiteral("Fade");
    case E::pop:
      return QStringLiteral("Pop");
    case E::bounce:
      return QStringLiteral("Bounce");
    case E::slideUp:
      return QStringLiteral("Slide up");
    case E::drop:
      return QStringLiteral("Drop");
    case E::stomp:
      return QStringLiteral("Stomp");
    case E::wipe:
      return QStringLiteral("Wipe");
    case E::blur:
      return QStringLiteral("Blur in");
  }
  return {};
}

QString ownEntranceLabel(const std::string& preset) {
  // Reads the entrance from the preset itself, not from the style's override, so the text tells
  // what row 0 would bring back.
  return QStringLiteral("Look's own (") + entranceName(CaptionLook::preset(preset).entrance) + QLatin1Char(')');
}

QString wordsLabel(int count) {
  return count == 1 ? QStringLiteral("1 at a time") : QStringLiteral("Up to %1").arg(count);
}

}  // namespace CaptionRows

namespace {

using Entrance = CaptionLook::Entrance;
using Position = CaptionStyle::Position;

// The choice of an optional value in a picker whose first entry is "none".
template <typename Values, typename T>
int indexIn(const Values& values, const std::optional<T>& value) {
  // None is row 0 and a listed value sits one past its place in the list. With kWordCounts, 3 is
  // at place 2 and gives row 3, while 6 gives row 5. A value the list lacks, such as 5, gives -1,
  // so no row claims to be the stored choice.
  if (!value) return 0;
  const auto at = std::ranges::find(values, *value);
  return at == std::ranges::end(values) ? -1 : int(at - std::ranges::begin(values)) + 1;
}

}  // namespace

CaptionChoiceRows::CaptionChoiceRows(InspectorEditor editor, std::vector<CaptionFont> fonts, QWidget* parent)
    : InspectorSection(QString::fromLatin1(inspectorTitle(InspectorSectionID::captions)), parent),
      editor_(std::move(editor)),
      fonts_(std::move(fonts)) {
  showCaptions_ = new QCheckBox(QStringLiteral("Show captions"));
  // Switching off removes the whole style with its overrides, so switching on again starts from a
  // default style. Switching on while a style exists leaves that style untouched.
  bindToggle(showCaptions_, editor_, QStringLiteral("Show Captions"), [](EditDocument& d, bool on) {
    if (!on)
      d.captions.reset();
    else if (!d.captions)
      d.captions = CaptionStyle{};
  });
  column()->insertWidget(0, showCaptions_);

  // Everything but the checkbox above lives in this one widget, so show() can hide all of it with
  // a single call.
  rows_ = new QWidget;
  auto* rows = new QVBoxLayout(rows_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(8);
  column()->addWidget(rows_);

  gallery_ = new CaptionGallery([this](const std::string& id) {
    if (editor_.model) editor_.model->setCaptionLook(id, editor_.undo);
  });
  rows->addWidget(gallery_);

  emphasis_ = new QCheckBox(QStringLiteral("Highlight key words"));
  bindToggle(emphasis_, editor_, QStringLiteral("Caption Emphasis"), [](EditDocument& d, bool on) {
    // Off is the look's own, never a stored false.
    if (d.captions) d.captions->emphasis = on ? std::optional<bool>(true) : std::nullopt;
  });
  rows->addWidget(emphasis_);

  font_ = new QComboBox;
  QStringList fontLabels{QStringLiteral("The look's own")};
  for (const CaptionFont& f : fonts_) fontLabels << QString::fromStdString(f.name);
  // fonts_ is filled before the picker and not changed in this class afterwards, so row i keeps
  // meaning fonts_[i - 1]. Row 0 clears the override.
  bindPicker(font_, fontLabels, {0}, editor_, QStringLiteral("Caption Font"), [this](EditDocument& d, int i) {
    if (d.captions) d.captions->fontID = i == 0 ? std::nullopt : std::optional(fonts_[std::size_t(i - 1)].id);
  });
  addRow(QStringLiteral("Font"), font_, rows);

  size_ = new SliderRow(editor_, 0.6, 1.6, QStringLiteral("Caption Size"), percentText, [](EditDocument& d, double v) {
    if (d.captions) d.captions->size = v;
  });
  addRow(QStringLiteral("Size"), size_, rows);

  // The three texts after "Auto" must stand in the order of allCases<Position>(), because the
  // handler below finds the position by segment number.
  position_ = new SegmentedControl(
      {QStringLiteral("Auto"), QStringLiteral("Top"), QStringLiteral("Middle"), QStringLiteral("Bottom")});
  connect(position_, &SegmentedControl::activated, this, [this](int i) {
    editCaptions(QStringLiteral("Caption Position"), [&](CaptionStyle& c) {
      c.position = i == 0 ? std::nullopt : std::optional(allCases<Position>()[std::size_t(i - 1)]);
      c.y.reset();  // the choice replaces a dragged height
    });
  });
  addRow(QStringLiteral("Position"), position_, rows);

  words_ = new QComboBox;
  QStringList wordLabels{QStringLiteral("Look's own")};
  for (int count : CaptionRows::kWordCounts) wordLabels << CaptionRows::wordsLabel(count);
  // Row 5, "Up to 6", stores kWordCounts[4], which is 6. Row 0 stores none.
  bindPicker(words_, wordLabels, {}, editor_, QStringLiteral("Caption Words"), [](EditDocument& d, int i) {
    if (d.captions) d.captions->words = i == 0 ? std::nullopt : std::optional(CaptionRows::kWordCounts[i - 1]);
  });
  addRow(QStringLiteral("Words"), words_, rows);

  entrance_ = new QComboBox;
  // The first text is only a start, made from the classic look; show() rewrites it for the preset
  // in use.
  QStringList entranceLabels{CaptionRows::ownEntranceLabel(std::string(CaptionLook::classicID))};
  for (Entrance entrance : allCases<Entrance>()) entranceLabels << CaptionRows::entranceName(entrance);
  bindPicker(entrance_, entranceLabels, {}, editor_, QStringLiteral("Caption Entrance"), [](EditDocument& d, int i) {
    if (d.captions)
      d.captions->entrance = i == 0 ? std::nullopt : std::optional(allCases<Entrance>()[std::size_t(i - 1)]);
  });
  addRow(QStringLiteral("Entrance"), entrance_, rows);

  // A swatch row hands over an optional colour, and none removes the override.
  textColor_ = new SwatchRow([this](std::optional<RGBA> colour) {
    editCaptions(QStringLiteral("Caption Colour"), [&](CaptionStyle& c) { c.textColor = colour; });
  });
  addRow(QStringLiteral("Text"), textColor_, rows);
  accentColor_ = new SwatchRow([this](std::optional<RGBA> colour) {
    editCaptions(QStringLiteral("Caption Accent"), [&](CaptionStyle& c) { c.accentColor = colour; });
  });
  addRow(QStringLiteral("Accent"), accentColor_, rows);

  reset_ = new QPushButton(QStringLiteral("Reset to the look's own"));
  reset_->setFont(DesignFont::caption());
  connect(reset_, &QPushButton::clicked, this, [this] {
    // The preset is read at the click, so the reset applies to the look in use then. Without
    // stored captions, shown() supplies the default style's preset.
    if (editor_.model && editor_.model->document())
      editor_.model->resetCaptionLook(CaptionRows::shown(editor_.model->document()->captions).preset, editor_.undo);
  });
  rows->addWidget(reset_, 0, Qt::AlignLeft);

  // Starts as captions off and transcript not ready: the checkbox is disabled, the footer says why
  // and the rows are hidden until the first real show().
  show(std::nullopt, false);
}

// Copies the current captions, lets the caller change the copy and submits the whole style as one
// SetCaptions change. Starting from the document's present style keeps the overrides the caller
// doesn't touch. Without a model, a document or captions it does nothing, so an override can't
// switch captions on.
void CaptionChoiceRows::editCaptions(const QString& action, const std::function<void(CaptionStyle&)>& change) {
  if (!editor_.model || !editor_.model->document() || !editor_.model->document()->captions) return;
  CaptionStyle captions = *editor_.model->document()->captions;
  change(captions);
  editor_.edit(action, {DocumentChange::SetCaptions{std::move(captions)}});
}

void CaptionChoiceRows::show(const std::optional<CaptionStyle>& stored, bool transcriptReady) {
  const CaptionStyle shown = CaptionRows::shown(stored);
  const CaptionLook look = shown.look();

  showChecked(showCaptions_, stored.has_value());
  // The transcript decides whether the checkbox can be used, not whether it is ticked: stored
  // captions still show as on while the transcript isn't ready.
  showCaptions_->setEnabled(transcriptReady);
  setFooter(transcriptReady ? QString() : QString::fromLatin1(CaptionRows::kNotReady));
  rows_->setVisible(stored.has_value());
  // With captions off the hidden rows keep their last contents; the next stored style refreshes
  // them all.
  if (!stored) return;

  gallery_->showStyle(shown);
  showChecked(emphasis_, shown.emphasis.value_or(false));
  int fontIndex = 0;
  if (shown.fontID) {
    // A stored font that isn't among the offered ones stays at -1, instead of passing for "The
    // look's own" at row 0.
    fontIndex = -1;
    for (std::size_t i = 0; i < fonts_.size(); ++i)
      if (fonts_[i].id == *shown.fontID) fontIndex = int(i) + 1;
  }
  showChoice(font_, fontIndex);
  size_->showValue(shown.size);
  // A style with a free height shows "Auto" here, even when it also has a position.
  position_->setCurrentIndex(indexIn(allCases<Position>(), CaptionRows::shownPosition(shown)));
  showChoice(words_, indexIn(CaptionRows::kWordCounts, shown.words));
  // Row 0 names the preset's own entrance, so its text has to follow each change of look.
  entrance_->setItemText(0, CaptionRows::ownEntranceLabel(shown.preset));
  showChoice(entrance_, indexIn(allCases<Entrance>(), shown.entrance));
  textColor_->showSelection(shown.textColor);
  accentColor_->showSelection(shown.accentColor);
  // Looks without an accent animation hide the row, but a stored accent colour stays in the style
  // and still counts for the reset button.
  setRowShown(accentColor_, CaptionRows::showsAccent(look));
  reset_->setVisible(CaptionRows::showsReset(shown));
}

}  // namespace brevanto
