/*
 * Builds the inspector rows for one selected track item and turns what the user does in them into
 * undoable edits. The constructor creates the controls once; show() then refills them from an item
 * and decides by its kind and fields which rows appear. The controls find the item again through
 * itemId_ when they act, so the same widgets serve whichever item was shown last. Most handlers go
 * through editItem(), which changes a copy of the item and submits it whole; the sliders, the clip
 * speed, the keyframe lanes and clearing an animation use their own paths. The depth toggle may
 * first have to download a model, and that work can outlive the section.
 */
#include "editor/inspector/ItemSection.h"

#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include "compositor/CompositionPlan.h"
#include "design/DesignTokens.h"
#include "design/SegmentedControl.h"
#include "design/Symbols.h"
#include "editor/EditorModel.h"
#include "editor/inspector/DroneInspector.h"
#include "editor/inspector/GraphicVariables.h"
#include "editor/inspector/ItemPresets.h"
#include "editor/inspector/KeyframeLanes.h"
#include "editor/inspector/SelectionPickers.h"
#include "foundation/Error.h"
#include "foundation/Formatting.h"
#include "looks/DepthModel.h"
#include "looks/DepthModelDownload.h"

namespace brevanto {

namespace {

// Shared by the direct edits and by the one made after a download, so that they carry the same
// name in the undo history.
const QString kBehindNear = QStringLiteral("Behind What's Near");

// Dims a label through its own palette. A pixelSize of 0 leaves the font as it is.
void secondary(QLabel* label, int pixelSize = 0) {
  QPalette colours = label->palette();
  colours.setColor(QPalette::WindowText, DesignColor::secondary(colours));
  label->setPalette(colours);
  if (pixelSize > 0) {
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
  }
}

// The glyph of a placement: the canvas's outline with the placed box filled in it.
QIcon placementGlyph(Box::Placement placement, const QColor& ink, qreal ratio) {
  // The pixmap is sized in device pixels, 36 x 36 at a ratio of 2, but once the ratio is set the
  // painting below uses 18 x 18 logical units.
  QPixmap pixmap(QSize(18, 18) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF canvas(1.5, 3.5, 15, 11);
  painter.setPen(QPen(ink, 1.2));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(canvas, 2, 2);
  // The same function places the real item, so the glyph shows what the button does. The 16 x 11
  // canvas only gives it proportions to work with.
  const Box box = placedBox(Box{0.5, 0.5, 0.45, 0.45}, placement, 16, 11);
  // Box x and y are the centre as fractions of the canvas, hence the half width and height taken
  // off. The extra 1.5 on each side leaves a 12 x 8 area inside the outline: a centred box of
  // width 0.45 is 5.4 wide and starts at 3 + 0.275 * 12 = 6.3.
  const QRectF inner(canvas.left() + 1.5 + (box.x - box.w / 2) * (canvas.width() - 3),
                     canvas.top() + 1.5 + (box.y - box.h / 2) * (canvas.height() - 3), box.w * (canvas.width() - 3),
                     box.h * (canvas.height() - 3));
  painter.setPen(Qt::NoPen);
  painter.setBrush(ink);
  painter.drawRoundedRect(inner, 1, 1);
  return QIcon(pixmap);
}

}  // namespace

QString ItemSection::title(const TrackItem& item) {
  switch (item.kind) {
    case TrackItem::Kind::video:
      return QStringLiteral("Clip");
    case TrackItem::Kind::image:
      return QStringLiteral("Image");
    case TrackItem::Kind::audio:
      // A sound that fills the edit is titled as music; other audio, looping or not, is a sound.
      return item.fillsEdit ? QStringLiteral("Music") : QStringLiteral("Sound");
    case TrackItem::Kind::composition:
      return QStringLiteral("Graphic");
    case TrackItem::Kind::mask:
      if (!item.maskStyle) return QStringLiteral("Mask");
      switch (*item.maskStyle) {
        case MaskStyle::blur:
          return QStringLiteral("Blur");
        case MaskStyle::pixelate:
          return QStringLiteral("Pixelate");
        case MaskStyle::dim:
          return QStringLiteral("Spotlight");
      }
  }
  // Reached only with a kind or mask style that no case above names.
  return QStringLiteral("Item");
}

// Wraps the control in a row widget, which becomes its parent, and appends that to the section's
// column. Only left alignment adds a stretch, which takes up the rest of the width so that the
// control keeps its own size.
void ItemSection::addWhole(QWidget* control, Qt::Alignment alignment) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->addWidget(control, 0, alignment);
  if (alignment & Qt::AlignLeft) line->addStretch(1);
  column()->addWidget(row);
}

// Makes a slider from 0 to upper whose changes are written straight into the document it is
// handed. The setter gets the value in the slider's own unit and does any conversion itself.
SliderRow* ItemSection::slider(double upper, const QString& action, std::function<void(TrackItem&, double)> set) {
  auto* row =
      new SliderRow(editor_, 0, upper, action, percentText, [this, set = std::move(set)](EditDocument& d, double v) {
        // The item is located afresh on each change because its track and index can shift between
        // edits. If it is gone, the change does nothing.
        if (const auto at = d.timeline.locateItem(itemId_)) set(d.timeline.tracks[at->track].items[at->item], v);
      });
  row->valueText()->hide();  // these sliders show no readout
  return row;
}

// Creates the rows empty; until show() has run, itemId_ is empty and the controls have no item to
// act on. The add functions hand editor_ on to child controls, so it has to be initialised before
// they run.
ItemSection::ItemSection(InspectorEditor editor, std::function<void(std::string)> remove, QWidget* parent)
    : InspectorSection(QStringLiteral("Item"), parent),
      editor_(std::move(editor)),
      removeAction_(std::move(remove)),
      depth_(DepthModelAccess::standard()) {
  setObjectName(QStringLiteral("Item"));
  // The order of these calls is the order of the rows from top to bottom.
  addNameRows();
  addPlacementRows();
  addLayerRows();
  addPictureRows();
  addSoundRows();
  addMotionRows();
  addClosingRows();

  // Has to follow the add functions, since these pointers are null until their rows exist.
  widenLabels({name_, plays_, place_, fit_, opacity_, look_, device_, arrange_, volume_, animate_, fadeIn_, fadeOut_});
  // Controls of their own width start where the others do.
  for (QWidget* control :
       {static_cast<QWidget*>(fit_), static_cast<QWidget*>(arrange_), static_cast<QWidget*>(animate_)})
    control->parentWidget()->layout()->setAlignment(control, Qt::AlignLeft | Qt::AlignVCenter);
}

// The item's name, a graphic's variables and the span it plays.
void ItemSection::addNameRows() {
  name_ = new QLabel;
  // A QLabel guesses at rich text by default; this shows a title containing markup exactly as it
  // was typed.
  name_->setTextFormat(Qt::PlainText);
  secondary(name_);
  addRow(QStringLiteral("Name"), name_);

  variables_ = new CompositionVariablesSection(editor_);
  addWhole(variables_);

  plays_ = new QLabel;
  QFont digits = DesignFont::timecode();
  digits.setPixelSize(11);
  digits.setWeight(QFont::Normal);
  plays_->setFont(digits);
  secondary(plays_);
  addRow(QStringLiteral("Plays"), plays_);
}

// Where the picture sits in the frame, how it fills its box, and how opaque it is.
void ItemSection::addPlacementRows() {
  // Holds the six buttons as one control, so that show() can hide them together.
  place_ = new QWidget;
  auto* places = new QHBoxLayout(place_);
  places->setContentsMargins(0, 0, 0, 0);
  places->setSpacing(2);
  using P = Box::Placement;
  const std::pair<P, const char*> placements[] = {{P::full, "Full frame"},        {P::center, "Centre"},
                                                  {P::topLeft, "Top left"},       {P::topRight, "Top right"},
                                                  {P::bottomLeft, "Bottom left"}, {P::bottomRight, "Bottom right"}};
  for (const auto& [placement, help] : placements) {
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setIconSize(QSize(18, 18));
    button->setIcon(placementGlyph(placement, palette().color(QPalette::WindowText), devicePixelRatioF()));
    button->setToolTip(QString::fromLatin1(help));
    button->setAccessibleName(QString::fromLatin1(help));
    // The loop variable names an element of a local array that is gone by the time of a click, so
    // the handler keeps its own copy.
    const P chosen = placement;
    connect(button, &QToolButton::clicked, this, [this, chosen] { place(chosen); });
    places->addWidget(button);
  }
  places->addStretch(1);
  addRow(QStringLiteral("Place"), place_);

  fit_ = new SegmentedControl({QStringLiteral("Fill"), QStringLiteral("Fit")});
  connect(fit_, &SegmentedControl::activated, this, [this](int index) {
    // Index 0 is Fill (cover) and 1 is Fit (contain). show() maps back the same way, so the order
    // of the segments must match in both places.
    const auto fit = index == 1 ? TrackItem::Fit::contain : TrackItem::Fit::cover;
    editItem(QStringLiteral("Fit"), [fit](TrackItem& item) { item.fit = fit; });
  });
  addRow(QStringLiteral("Fit"), fit_);

  opacity_ = slider(1, QStringLiteral("Opacity"), [](TrackItem& item, double v) { item.opacity = v; });
  addRow(QStringLiteral("Opacity"), opacity_);
}

// The lock against agents and the item's depth: behind the speaker, and behind what's near too.
void ItemSection::addLayerRows() {
  lock_ = new QCheckBox(QStringLiteral("Locked from agents"));
  lock_->setToolTip(
      QStringLiteral("Agents and the assistant can't change, move or remove it while locked; you still can"));
  connect(lock_, &QCheckBox::toggled, this, [this](bool on) {
    // The undo name follows the direction of the change. An unset flag counts as unlocked when
    // show() reads it.
    editItem(on ? QStringLiteral("Lock") : QStringLiteral("Unlock"),
             [on](TrackItem& item) { storeFlag(item.locked, on); });
  });
  addWhole(lock_);

  behindPerson_ = new QCheckBox(QStringLiteral("Behind the speaker"));
  behindPerson_->setToolTip(
      QStringLiteral("Draw this behind the person on camera, so you stand in front of it (big text behind you)"));
  connect(behindPerson_, &QCheckBox::toggled, this, [this](bool on) {
    editItem(QStringLiteral("Behind the Speaker"), [on](TrackItem& item) { storeFlag(item.behindPerson, on); });
  });
  addWhole(behindPerson_);

  behindNear_ = new QCheckBox(QStringLiteral("Behind what's near you too"));
  behindNear_->setToolTip(
      QStringLiteral("Also behind the mic, desk or a hand as near as you, so it sits between you and the wall "
                     "(downloads a 25 MB depth model once)"));
  // This goes to its own handler instead of editItem() because switching it on may have to wait
  // for the depth model.
  connect(behindNear_, &QCheckBox::toggled, this, &ItemSection::setBehindNear);
  addWhole(behindNear_);
  // Carries the progress or failure of the download. show() reveals it only while it has text and
  // the item is behind the speaker.
  depthNote_ = note();
  addWhole(depthNote_);
}

// The clip's speed, its look, and the device frame it shows in alone or in a grid.
void ItemSection::addPictureRows() {
  clipSpeed_ = new ClipSpeedRow(editor_.model, editor_.undo);
  addWhole(clipSpeed_);

  look_ = new LookPicker([this](std::optional<Grade::Look> look) {
    editItem(QStringLiteral("Look"), [look](TrackItem& item) {
      // Starts from the item's present grade, so a change of look keeps whatever else the grade
      // holds.
      Grade grade = item.grade.value_or(Grade{});
      grade.look = look;
      // A neutral grade is stored as no grade at all, so choosing no look on an otherwise neutral
      // grade leaves the item without one.
      if (grade.isNeutral())
        item.grade.reset();
      else
        item.grade = grade;
    });
  });
  addRow(QString::fromLatin1(LookPicker::kTitle), look_);

  device_ = new QComboBox;
  // Each row carries its kind as data, with -1 for no device. The handler and show() both go by
  // this data, so rows can be reordered without changing either.
  device_->addItem(QStringLiteral("None"), -1);
  device_->addItem(QStringLiteral("Phone"), int(DeviceFrame::Kind::phone));
  device_->addItem(QStringLiteral("Laptop"), int(DeviceFrame::Kind::laptop));
  connect(device_, &QComboBox::activated, this, [this](int row) {
    const int kind = device_->itemData(row).toInt();
    editItem(QStringLiteral("Device"), [kind](TrackItem& item) {
      if (kind < 0) {
        item.device.reset();
        return;
      }
      // Begins with a default frame and carries over only the grid flag: going from Phone to
      // Laptop keeps a grid arrangement.
      DeviceFrame frame;
      frame.kind = static_cast<DeviceFrame::Kind>(kind);
      if (item.device) frame.grid = item.device->grid;
      item.device = frame;
    });
  });
  addRow(QStringLiteral("Device"), device_);

  arrange_ = new SegmentedControl({QStringLiteral("Single"), QStringLiteral("Grid")});
  arrange_->setToolTip(QStringLiteral("Grid tiles it with the other grid devices showing at the same time"));
  connect(arrange_, &SegmentedControl::activated, this, [this](int index) {
    editItem(QStringLiteral("Device Grid"), [index](TrackItem& item) {
      // show() hides this row for an item without a device; the check keeps the handler from
      // reading an empty optional in any case.
      if (!item.device) return;
      storeFlag(item.device->grid, index == 1);
    });
  });
  addRow(QStringLiteral("Arrange"), arrange_);
}

// The volume and ducking under speech.
void ItemSection::addSoundRows() {
  // Unlike the sliders made by slider(), this one hands its value to the model's live volume call,
  // not to a setter on the document.
  volume_ = new SliderRow(editor_, 0, 1, QStringLiteral("Volume"), percentText,
                          [this](EditorModel& model, double v) { model.setItemVolumeLive(itemId_, v); });
  volume_->valueText()->hide();
  addRow(QStringLiteral("Volume"), volume_);

  ducks_ = new QCheckBox(QStringLiteral("Quieter while talking"));
  connect(ducks_, &QCheckBox::toggled, this,
          [this](bool on) { editItem(QStringLiteral("Ducking"), [on](TrackItem& item) { item.ducks = on; }); });
  addWhole(ducks_);
}

// The entrance animation menu, the keyframe lanes behind their toggle, and the fades.
void ItemSection::addMotionRows() {
  animate_ = new QPushButton;
  auto* menu = new QMenu(animate_);
  const std::pair<EntrancePreset, const char*> presets[] = {{EntrancePreset::pop, "Pop in"},
                                                            {EntrancePreset::slowZoom, "Slow zoom"},
                                                            {EntrancePreset::slideIn, "Slide in from the left"},
                                                            {EntrancePreset::gentleFloat, "Gentle float"}};
  for (const auto& [preset, label] : presets) {
    // Copied for the same reason as in the placement buttons: the action fires long after the
    // array has gone.
    const EntrancePreset chosen = preset;
    menu->addAction(QString::fromLatin1(label), this, [this, chosen] { animate(chosen); });
  }
  menu->addSeparator();
  // An empty preset is how animate() is told to clear the animation.
  menu->addAction(QStringLiteral("No animation"), this, [this] { animate(std::nullopt); });
  animate_->setMenu(menu);
  addRow(QStringLiteral("Animate"), animate_);

  // The toggle and the lanes share this widget as their parent. show() hides both for audio
  // through keyframesToggle_->parentWidget(), so the toggle has to stay a direct child of it.
  auto* group = new QWidget;
  auto* groupColumn = new QVBoxLayout(group);
  groupColumn->setContentsMargins(0, 0, 0, 0);
  groupColumn->setSpacing(6);
  keyframesToggle_ = new QToolButton;
  keyframesToggle_->setText(QStringLiteral("Keyframes"));
  keyframesToggle_->setCheckable(true);
  keyframesToggle_->setAutoRaise(true);
  keyframesToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  keyframesToggle_->setArrowType(Qt::RightArrow);
  connect(keyframesToggle_, &QToolButton::toggled, this, &ItemSection::toggleKeyframes);
  keyframes_ = new KeyframeLanes(editor_);
  keyframes_->hide();  // collapsed at first
  groupColumn->addWidget(keyframesToggle_, 0, Qt::AlignLeft);
  groupColumn->addWidget(keyframes_);
  addWhole(group);

  // The slider works in seconds and the item stores milliseconds: 1.5 on the slider is stored as
  // 1500, and show() divides by 1000 again.
  fadeIn_ = slider(kLongestFadeSeconds, QStringLiteral("Fade In"),
                   [](TrackItem& item, double v) { item.fadeInMs = v * 1000; });
  fadeOut_ = slider(kLongestFadeSeconds, QStringLiteral("Fade Out"),
                    [](TrackItem& item, double v) { item.fadeOutMs = v * 1000; });
  addRow(QStringLiteral("Fade in"), fadeIn_);
  addRow(QStringLiteral("Fade out"), fadeOut_);
}

// The source's credit line and the Remove button.
void ItemSection::addClosingRows() {
  credit_ = new QLabel;
  credit_->setTextFormat(Qt::PlainText);
  credit_->setWordWrap(true);
  secondary(credit_, 11);
  addWhole(credit_);

  remove_ = new QPushButton(QStringLiteral("Remove"));
  remove_->setObjectName(QStringLiteral("removeItem"));
  QPalette red = remove_->palette();
  red.setColor(QPalette::ButtonText, QColor(0xFF, 0x3B, 0x30));
  remove_->setPalette(red);
  connect(remove_, &QPushButton::clicked, this, [this] {
    // The id is empty until the first show(). The action receives a copy, so its id stays the same
    // even if the removal makes this section show another item.
    if (!itemId_.empty() && removeAction_) removeAction_(itemId_);
  });
  addWhole(remove_, Qt::AlignLeft);
}

// Only changes the view: no edit and no undo step. The state is kept when another item is shown.
void ItemSection::toggleKeyframes(bool open) {
  keyframesToggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
  keyframes_->setVisible(open);
}

// Refills the whole section from the item, so it can be called again after any edit. Hidden rows
// are mostly refilled too, which leaves nothing of the previous item in them.
void ItemSection::show(const TrackItem& item) {
  // From here on the handlers act on this item.
  itemId_ = item.id;
  header()->setText(title(item));
  const bool audio = item.kind == TrackItem::Kind::audio;
  const bool picture = item.kind == TrackItem::Kind::video || item.kind == TrackItem::Kind::image;
  // Lets document refer to an empty optional when there is no model, so that the code below needs
  // just one check.
  static const std::optional<EditDocument> noDocument;
  const auto& document = editor_.model ? editor_.model->document() : noDocument;

  name_->setText(QString::fromStdString(item.title));

  const bool graphic = item.kind == TrackItem::Kind::composition;
  setRowShown(variables_, graphic);
  // The variables are filled only with a model at hand, because they need the project's url.
  if (graphic && editor_.model) variables_->show(item, editor_.model->project().url);

  // The item's place in the finished edit. Without a document, or when the item has no range
  // there, the row is hidden.
  const auto span = document ? item.outputRange(document->timeline) : std::nullopt;
  setRowShown(plays_, span.has_value());
  if (span)
    plays_->setText(QString::fromStdString(formatTenths(span->start)) + QStringLiteral(" \u2013 ") +
                    QString::fromStdString(formatTenths(span->end)));

  // These rows concern something drawn in the frame, so they go away for audio. The last entry is
  // the group holding the keyframes toggle and the lanes.
  for (QWidget* control : {static_cast<QWidget*>(place_), static_cast<QWidget*>(fit_), static_cast<QWidget*>(opacity_),
                           static_cast<QWidget*>(lock_), static_cast<QWidget*>(behindPerson_),
                           static_cast<QWidget*>(animate_), static_cast<QWidget*>(keyframesToggle_->parentWidget())})
    setRowShown(control, !audio);
  fit_->setCurrentIndex(item.fit == TrackItem::Fit::contain ? 1 : 0);
  opacity_->showValue(item.opacity);
  const bool locked = item.locked.value_or(false);
  showChecked(lock_, locked);
  showLockSymbol(lock_, locked);
  showChecked(behindPerson_, item.behindPerson.value_or(false));
  // Being behind near things refines being behind the speaker, so the second toggle and its note
  // appear only while the first is on.
  const bool behind = !audio && item.behindPerson.value_or(false);
  setRowShown(behindNear_, behind);
  setRowShown(depthNote_, behind && !depthNote_->text().isEmpty());
  showChecked(behindNear_, item.behindNear.value_or(false));
  // The item may be shown again during a download; this keeps the toggle disabled until the
  // download ends, whichever item is selected.
  behindNear_->setEnabled(!downloading_);

  const bool video = item.kind == TrackItem::Kind::video;
  setRowShown(clipSpeed_, video);
  if (video) clipSpeed_->show(item);

  setRowShown(look_, picture);
  setRowShown(device_, picture);
  setRowShown(arrange_, picture && item.device);
  look_->showLook(item.grade ? item.grade->look : std::nullopt);
  {
    // The handler listens to activated, which Qt sends only for a user's choice; the blocker also
    // silences the index change signals.
    const QSignalBlocker quiet(device_);
    // An item without a device finds the None row through -1. A kind that has no row would leave
    // the box with nothing selected.
    device_->setCurrentIndex(device_->findData(item.device ? int(item.device->kind) : -1));
  }
  arrange_->setCurrentIndex(item.device && item.device->grid.value_or(false) ? 1 : 0);

  setRowShown(volume_, hasAudio(item.kind));
  volume_->showValue(item.volume);
  // Ducking is offered only for audio that fills the edit or loops, not for a sound played once.
  setRowShown(ducks_, audio && (item.fillsEdit || item.loops));
  showChecked(ducks_, item.ducks);

  // A preset is stored as plain keys, so the button can tell only that there are keyframes, not
  // which preset made them.
  animate_->setText(item.keyframes ? QStringLiteral("Custom") : QStringLiteral("None"));
  // The lanes are updated even while collapsed, so they are current when opened.
  if (!audio) keyframes_->show(item);

  fadeIn_->showValue(item.fadeInMs / 1000);
  fadeOut_->showValue(item.fadeOutMs / 1000);

  setRowShown(credit_, item.credit.has_value());
  credit_->setText(item.credit ? QString::fromStdString(*item.credit) : QString());
}

// The common path for single edits: copy the current item, let change alter the copy, and submit
// it as one named step. Without a model, a document or the item itself, nothing happens and change
// is not called.
void ItemSection::editItem(const QString& action, const std::function<void(TrackItem&)>& change) const {
  if (!editor_.model || !editor_.model->document()) return;
  const TrackItem* current = editor_.model->document()->timeline.item(itemId_);
  if (!current) return;
  // The document's own item is left alone; the change reaches it only through the edit below.
  TrackItem item = *current;
  change(item);
  editor_.edit(action, {DocumentChange::SetItem{std::move(item)}});
}

void ItemSection::place(Box::Placement placement) {
  if (!editor_.model || !editor_.model->plan()) return;  // not built yet: no canvas size
  // placedBox keeps the box's shape and margin in pixels, so the fractions it returns depend on
  // the canvas size.
  const auto size = editor_.model->plan()->canvasSize;
  // Capturing by reference is fine here because editItem() runs the change before it returns.
  editItem(QStringLiteral("Place"),
           [&](TrackItem& item) { item.box = placedBox(item.box, placement, size.width, size.height); });
}

// Writes the preset's keys, or clears the animation through the model when there is no preset.
void ItemSection::animate(std::optional<EntrancePreset> preset) {
  if (!editor_.model) return;
  if (!preset) {
    editor_.model->clearAnimation(itemId_, editor_.undo);
    return;
  }
  const QString action = *preset == EntrancePreset::pop        ? QStringLiteral("Pop In")
                         : *preset == EntrancePreset::slowZoom ? QStringLiteral("Slow Zoom")
                         : *preset == EntrancePreset::slideIn  ? QStringLiteral("Slide In")
                                                               : QStringLiteral("Float");
  const double editLength = editor_.model->durationMs();
  // The entire keyframes map is replaced, so keys set by hand in the lanes go as well. The edit
  // length bounds the keys of the floating preset.
  editItem(action, [&](TrackItem& item) { item.keyframes = entranceKeyframes(*preset, item, editLength); });
}

// Switching off, or on with the model installed, is an immediate edit. Switching on without the
// model starts the download, and the flag is set only once that has succeeded.
void ItemSection::setBehindNear(bool on) {
  if (!on) {
    // Off is stored as no value, which show() reads as false.
    editItem(kBehindNear, [](TrackItem& item) { item.behindNear.reset(); });
    return;
  }
  if (depth_.installed && depth_.installed()) {
    editItem(kBehindNear, [](TrackItem& item) { item.behindNear = true; });
    return;
  }
  // The model comes first: the toggle stays off until it is installed.
  showChecked(behindNear_, false);
  // While a download is running, or when there is no way to install, the request ends here with
  // the box unticked.
  if (downloading_ || !depth_.install) return;
  downloading_ = true;
  behindNear_->setEnabled(false);
  depthNote_->setText(QStringLiteral("Downloading the depth model\u2026"));
  setRowShown(depthNote_, true);
  // The download runs on this thread's event loop, awaited; a section or model closed
  // meanwhile takes the answer with it. Parameters, not captures: the frame keeps them.
  auto installThenAnswer = [](DepthModelAccess depth, QPointer<EditorModel> model, QPointer<QUndoStack> undo,
                              QPointer<ItemSection> section, std::string id) -> QCoro::Task<> {
    // Empty means that nothing was thrown; the checks below rely on this.
    QString failure;
    try {
      QCoro::Task<> installing = depth.install();
      co_await std::move(installing);
    } catch (const std::exception& e) {
      // An exception with an empty message gets a text of its own, since an empty failure would
      // pass for success.
      const QString why = QString::fromUtf8(e.what());
      failure = why.isEmpty() ? QStringLiteral("the download failed.") : why;
    }
    // Finishing without an exception is not enough: the model is asked for again. A download that
    // ends normally but leaves no model gets the "not in place" message.
    const bool installed = failure.isEmpty() && depth.installed && depth.installed();
    if (installed && model && model->document())
      if (const TrackItem* current = model->document()->timeline.item(id)) {
        // The item is read after the wait, by the id from when the box was ticked. Edits made
        // during the download are kept, and selecting another item meanwhile does not move the
        // flag to that one.
        TrackItem item = *current;
        item.behindNear = true;
        model->edit(kBehindNear, undo, {DocumentChange::SetItem{std::move(item)}});
      }
    // The edit above needs only the model; everything from here on touches widgets, which are gone
    // if the section was closed.
    if (!section) co_return;
    // A show() set off by the edit would still have found downloading_ true and kept the toggle
    // disabled, so both are put right here.
    section->downloading_ = false;
    section->behindNear_->setEnabled(true);
    section->depthNote_->setText(installed ? QString()
                                 : failure.isEmpty()
                                     ? QStringLiteral("The depth model is not in place after its download.")
                                     : QStringLiteral("The depth model could not be downloaded: ") + failure);
    // The item now selected may not show the toggle. The note then stays hidden but keeps its
    // text, and show() can bring it up later.
    section->setRowShown(section->depthNote_,
                         !section->depthNote_->text().isEmpty() && section->showsRow(section->behindNear_));
  };
  // The coroutine does all the work itself, so nothing is left for the completion callback.
  QCoro::connect(installThenAnswer(depth_, editor_.model, editor_.undo, this, itemId_), this, [] {});
}

}  // namespace brevanto
