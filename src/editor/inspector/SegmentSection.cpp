/*
 * Builds the inspector rows for one timeline segment and turns each choice into an edit of the
 * model. show fills the controls and remembers the segment's id together with the values later
 * choices depend on: the default layout, the design, the transition, the listed cut offsets and
 * the speed. It therefore has to run before a choice can have an effect. Most choices go to the
 * model as an edit operation, while the lock and the callout's background send a changed copy of
 * the segment through editSegment.
 */
#include "editor/inspector/SegmentSection.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "config/Settings.h"
#include "design/Symbols.h"
#include "editor/EditorModel.h"
#include "editor/inspector/DroneInspector.h"
#include "editor/inspector/InspectorContent.h"
#include "editor/inspector/SelectionPickers.h"

namespace brevanto {

namespace {

const QString kLocked = QStringLiteral("Locked from agents");

// A string_view need not end in a zero, so its length is passed along.
QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

}  // namespace

// The order is also the order of the speed picker's rows: show and chooseSpeed translate between
// row and value by position.
const std::vector<double>& SegmentSection::speeds() {
  static const std::vector<double> values{0.5, 1, 1.25, 1.5, 2, 3};
  return values;
}

// A positive offset is a J-cut, a negative one an L-cut. Offsets other than the presets show whole
// milliseconds without a sign: -130.7 gives "L-cut, 130 ms". The cap at 1e15 keeps the conversion
// to an integer in range.
QString SegmentSection::cutLabel(double offsetMs) {
  if (offsetMs == 0) return QStringLiteral("Plain");
  if (offsetMs == kCutOffsetMs) return QStringLiteral("J-cut: hear it first");
  if (offsetMs == -kCutOffsetMs) return QStringLiteral("L-cut: see it first");
  return QString(offsetMs > 0 ? QLatin1Char('J') : QLatin1Char('L')) + QStringLiteral("-cut, ") +
         QString::number(static_cast<long long>(std::trunc(std::min(std::abs(offsetMs), 1e15)))) +
         QStringLiteral(" ms");
}

// Chooses a row the way a user would. setCurrentIndex does not emit `activated`, which the
// handlers listen to, so it is emitted by hand. An unknown label or a disabled picker changes
// nothing and gives false.
bool SegmentSection::chooseText(QComboBox* picker, const QString& label) {
  const int row = picker->findText(label);
  if (row < 0 || !picker->isEnabled()) return false;
  picker->setCurrentIndex(row);
  emit picker->activated(row);
  return true;
}

// The pickers listen to `activated`, which Qt emits for a user's choice but not for
// setCurrentIndex, so filling them in show makes no edit. A check box's `toggled` also fires when
// code changes it, which is why the boxes are set through showChecked.
SegmentSection::SegmentSection(InspectorEditor editor, QWidget* parent)
    : InspectorSection(QString::fromLatin1(inspectorTitle(InspectorSectionID::segment)), parent),
      editor_(std::move(editor)) {
  lock_ = new QCheckBox(kLocked);
  lock_->setObjectName(QStringLiteral("segmentLock"));
  lock_->setToolTip(QStringLiteral(
      "Agents and the assistant must keep this stretch as it is: not cut, re-laid-out or sped up; you still can"));
  connect(lock_, &QCheckBox::toggled, this, [this](bool on) {
    editSegment(on ? QStringLiteral("Lock") : QStringLiteral("Unlock"),
                [on](Timeline::Segment& s) { storeFlag(s.locked, on); });
  });
  column()->addWidget(lock_);

  layout_ = new QComboBox;
  // The enum value travels as the row's data, and chooseLayout reads it back from there, so the
  // order of the rows carries no meaning.
  for (SegmentLayout choice : allCases<SegmentLayout>()) layout_->addItem(text(title(choice)), int(choice));
  connect(layout_, &QComboBox::activated, this, &SegmentSection::chooseLayout);
  addRow(QStringLiteral("Layout"), layout_);

  stage_ = new QComboBox;
  const std::pair<LayoutDesign::Stage, const char*> stages[] = {{LayoutDesign::Stage::dark, "Dark"},
                                                                {LayoutDesign::Stage::light, "Light"},
                                                                {LayoutDesign::Stage::backdrop, "Backdrop"},
                                                                {LayoutDesign::Stage::blur, "Blurred screen"}};
  for (const auto& [stage, label] : stages) stage_->addItem(QString::fromLatin1(label), int(stage));
  connect(stage_, &QComboBox::activated, this, &SegmentSection::chooseStage);
  addRow(QStringLiteral("Stage"), stage_);

  design_ = new QLabel;
  addRow(QStringLiteral("Design"), design_);

  // The callback reads segmentId_ when the slider moves, not when the row is built, so the same
  // row serves whichever segment is shown.
  stickerSize_ =
      new SliderRow(editor_, Callout::kSmallest, Callout::kLargest, QString::fromLatin1(EditActions::stickerSize),
                    percentText, [this](EditorModel& model, double v) { model.setStickerSizeLive(segmentId_, v); });
  stickerSize_->valueText()->hide();
  stickerSize_->setToolTip(QStringLiteral(
      "The person's size on the callout; words around the head are placed for the size it was added at"));
  addRow(QStringLiteral("Sticker size"), stickerSize_);

  stickerBackground_ = new QComboBox;
  const std::pair<Callout::Background, const char*> backings[] = {{Callout::Background::color, "Colour"},
                                                                  {Callout::Background::halftone, "Halftone"},
                                                                  {Callout::Background::mono, "Black and white"}};
  for (const auto& [backing, label] : backings) stickerBackground_->addItem(QString::fromLatin1(label), int(backing));
  connect(stickerBackground_, &QComboBox::activated, this, [this](int row) {
    const auto backing = static_cast<Callout::Background>(stickerBackground_->itemData(row).toInt());
    editSegment(QStringLiteral("Callout Background"), [backing](Timeline::Segment& s) {
      // editSegment hands over the segment as it is in the model now, which may have lost its
      // callout since the row was shown.
      if (s.callout) s.callout->background = backing;
    });
  });
  addRow(QStringLiteral("Behind the sticker"), stickerBackground_);

  stickerColour_ =
      new ColorButton(editor_, QStringLiteral("Callout Colour"), [this](EditDocument& d, const std::string& hex) {
        for (auto& s : d.timeline.segments)
          if (s.id == segmentId_) {
            if (s.callout) s.callout->color = hex;
            return;
          }
      });
  stickerColour_->setFallback(QColor(0xFF, 0xD6, 0x0A));  // the sticker's own yellow
  addRow(QStringLiteral("Colour"), stickerColour_);

  transition_ = new TransitionPicker([this](std::optional<Transition::Kind> kind) { chooseTransition(kind); });
  addRow(QString::fromLatin1(TransitionPicker::kTitle), transition_);

  cut_ = new QComboBox;
  connect(cut_, &QComboBox::activated, this, &SegmentSection::chooseCut);
  addRow(QStringLiteral("Cut"), cut_);

  easeSpeed_ = new QCheckBox(QStringLiteral("Ease speed changes"));
  // This is a preference and not part of the segment: it goes to the settings, makes no undo step
  // and decides how the next speed choice is applied.
  connect(easeSpeed_, &QCheckBox::toggled, this, [this](bool on) {
    if (settings_) settings_->set(kEasesSpeedKey, on);
  });
  column()->addWidget(easeSpeed_);

  speed_ = new QComboBox;
  const QLocale locale;
  for (double value : speeds()) speed_->addItem(speedLabel(value, locale), value);
  connect(speed_, &QComboBox::activated, this, &SegmentSection::chooseSpeed);
  addRow(QStringLiteral("Speed"), speed_);

  widenLabels({layout_, stage_, design_, stickerSize_, stickerBackground_, stickerColour_, transition_, cut_, speed_});
  // The colour well keeps its size and starts where the other controls do.
  stickerColour_->parentWidget()->layout()->setAlignment(stickerColour_, Qt::AlignLeft | Qt::AlignVCenter);
}

// Also brings the check box in line with the new settings. With a null pointer, easesSpeed falls
// back to the standard ones.
void SegmentSection::setSettings(std::shared_ptr<Settings> settings) {
  settings_ = std::move(settings);
  showChecked(easeSpeed_, easesSpeed());
}

// Fetches the standard settings on first use when none were given; the cast allows that in a const
// method. Easing counts as on unless the settings say otherwise.
bool SegmentSection::easesSpeed() const {
  if (!settings_) const_cast<SegmentSection*>(this)->settings_ = Settings::standard();
  return settings_->boolean(kEasesSpeedKey, true);
}

void SegmentSection::show(const Timeline::Segment& segment, const EditDocument& document,
                          const std::optional<Manifest>& manifest) {
  // Every handler finds its segment by this id, so it is set before any control is touched.
  segmentId_ = segment.id;
  const bool locked = segment.isLocked();
  showChecked(lock_, locked);
  showLockSymbol(lock_, locked);

  // Without a camera track there is nothing to lay out, so the layout row is hidden; stage and
  // design also need the segment to have a design.
  const bool camera = hasCameraTrack(manifest);
  // What a segment without a layout of its own shows. chooseLayout compares with the same value.
  fallback_ = document.canvas.defaultLayout.value_or(SegmentLayout::pip);
  shownDesign_ = segment.design;
  setRowShown(layout_, camera);
  setRowShown(stage_, camera && segment.design);
  setRowShown(design_, camera && segment.design);
  showChoice(layout_, int(segment.layout.value_or(fallback_)));
  if (segment.design) {
    showChoice(stage_, int(segment.design->stage));
    design_->setText(QString::fromStdString(segment.design->name));
  }

  const auto& callout = segment.callout;
  setRowShown(stickerSize_, callout.has_value());
  setRowShown(stickerBackground_, callout.has_value());
  // The colour matters for a plain coloured background only, so its row is hidden for the other
  // two.
  setRowShown(stickerColour_, callout && callout->background == Callout::Background::color);
  if (callout) {
    stickerSize_->showValue(callout->scale.value_or(1));
    showChoice(stickerBackground_, int(callout->background));
    stickerColour_->showColor(callout->color);
  }

  // Transition and cut concern the join with the segment before, which the first one does not
  // have.
  const bool first = !document.timeline.segments.empty() && document.timeline.segments.front().id == segment.id;
  setRowShown(transition_, !first);
  setRowShown(cut_, !first);
  transitionIn_ = segment.transitionIn;
  transition_->showKind(segment.transitionIn ? std::optional(segment.transitionIn->kind) : std::nullopt);
  {
    // Emptying and refilling a picker changes its current index several times; the blocker keeps
    // those steps from looking like choices.
    const QSignalBlocker quiet(cut_);
    cut_->clear();
    // Row n of the picker is entry n here, and chooseCut relies on that.
    cutOffsets_ = {0, kCutOffsetMs, -kCutOffsetMs};
    const double offset = segment.pictureOffsetMs.value_or(0);
    // An offset outside the three presets gets a fourth row, so the picker can show it as it is. A
    // value that is not finite gets none, and the picker then has no current row. A missing offset
    // counts as 0 and shows "Plain".
    if (segment.pictureOffsetMs && std::isfinite(offset) && std::ranges::find(cutOffsets_, offset) == cutOffsets_.end())
      cutOffsets_.push_back(offset);
    for (double value : cutOffsets_) cut_->addItem(cutLabel(value));
    const auto at = std::ranges::find(cutOffsets_, offset);
    cut_->setCurrentIndex(at == cutOffsets_.end() ? -1 : int(at - cutOffsets_.begin()));
  }
  const bool hasTransition = segment.transitionIn.has_value();
  // A transition and a J- or L-cut exclude each other here, so the picker is disabled and its
  // tooltip says what to do.
  setRowEnabled(cut_, !hasTransition);
  cut_->setToolTip(hasTransition ? QStringLiteral("Remove the transition to make a J- or L-cut")
                                 : QStringLiteral("Move the picture cut while the sound stays"));

  showChecked(easeSpeed_, easesSpeed());
  shownSpeed_ = segment.speed;
  // The match is exact: a segment at 1.1 is not in the list and leaves the picker without a
  // current row instead of showing a neighbouring speed.
  const auto speedAt = std::ranges::find(speeds(), segment.speed);
  {
    const QSignalBlocker quiet(speed_);
    speed_->setCurrentIndex(speedAt == speeds().end() ? -1 : int(speedAt - speeds().begin()));
  }
}

// Applies `change` to a copy of the segment as it is in the model now, not as it was last shown,
// so other edits made since are kept. When the id is no longer there, nothing happens.
void SegmentSection::editSegment(const QString& action, const std::function<void(Timeline::Segment&)>& change) const {
  if (!editor_.model || !editor_.model->document()) return;
  for (const auto& s : editor_.model->document()->timeline.segments)
    if (s.id == segmentId_) {
      Timeline::Segment segment = s;
      change(segment);
      // The loop runs over the very document this changes, so it must not continue afterwards.
      editor_.edit(action, {DocumentChange::SetSegment{std::move(segment)}});
      return;
    }
}

void SegmentSection::chooseLayout(int row) {
  if (!editor_.model || row < 0) return;
  const auto choice = static_cast<SegmentLayout>(layout_->itemData(row).toInt());
  // Choosing the default sends no layout instead of its value: with pip as the default, choosing
  // pip leaves the segment without one of its own, and show then displays the canvas default.
  EditOp::Layout op{segmentId_, choice == fallback_ ? std::nullopt : std::optional(choice)};
  editor_.model->apply({op}, QString::fromLatin1(EditActions::layout), editor_.undo);
}

void SegmentSection::chooseStage(int row) {
  if (!editor_.model || row < 0 || !shownDesign_) return;
  // The operation carries a whole design, so the shown one is copied and only its stage replaced.
  LayoutDesign design = *shownDesign_;
  design.stage = static_cast<LayoutDesign::Stage>(stage_->itemData(row).toInt());
  editor_.model->apply({EditOp::Design{segmentId_, design}}, QStringLiteral("Stage"), editor_.undo);
}

// No kind removes the transition. Changing the kind keeps the length: an 800 ms transition stays
// at 800 ms, and only a segment that had none gets kNewTransitionMs.
void SegmentSection::chooseTransition(std::optional<Transition::Kind> kind) {
  if (!editor_.model) return;
  std::optional<Transition> into;
  if (kind) into = Transition{*kind, transitionIn_ ? transitionIn_->durationMs : kNewTransitionMs};
  editor_.model->apply({EditOp::Transition{segmentId_, into}}, QStringLiteral("Transition"), editor_.undo);
}

void SegmentSection::chooseCut(int row) {
  // The list is rebuilt by every show and can have three or four entries, so the row is checked
  // against its present length.
  if (!editor_.model || row < 0 || std::size_t(row) >= cutOffsets_.size()) return;
  const double offset = cutOffsets_[std::size_t(row)];
  const QString action = offset > 0   ? QStringLiteral("J-Cut")
                         : offset < 0 ? QStringLiteral("L-Cut")
                                      : QStringLiteral("Plain Cut");
  editor_.model->apply({EditOp::SplitEdit{segmentId_, offset}}, action, editor_.undo);
}

void SegmentSection::chooseSpeed(int row) {
  if (!editor_.model || row < 0 || std::size_t(row) >= speeds().size()) return;
  const double speed = speeds()[std::size_t(row)];
  // Choosing the speed again would ramp the ramp's middle once more.
  if (speed == shownSpeed_) return;
  const QString action = QStringLiteral("Change Speed");
  // Normal speed is set directly even with easing on: with it, choosing 2 makes a ramp and
  // choosing 1 a plain SetSpeed. Both carry the same undo name.
  if (easesSpeed() && speed != 1)
    editor_.model->apply({EditOp::SpeedRamp{segmentId_, speed, kRampMs}}, action, editor_.undo);
  else
    editor_.model->apply({EditOp::SetSpeed{segmentId_, speed}}, action, editor_.undo);
}

}  // namespace brevanto
