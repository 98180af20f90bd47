/*
 * Draws an item's keyframes as one lane per property and edits the key that is selected.
 * KeyframeLanes holds a copy of the item, set by show(), and the LaneTrack widgets read keys,
 * positions and selection from it instead of keeping their own. An edit builds a complete new list
 * for one lane and sends it to the model through apply(); the copy here changes only when show()
 * is called again. The selection is a property and an index, so it is checked against the present
 * keys each time it is used.
 */
#include "editor/inspector/KeyframeLanes.h"

#include <algorithm>
#include <cmath>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "editor/EditorModel.h"
#include "editor/inspector/CommitControls.h"
#include "editor/inspector/ItemPresets.h"
#include "foundation/Formatting.h"

namespace brevanto {

namespace {

constexpr int kLaneHeight = 16;
// The side of the square before it is turned by 45 degrees. Its half diagonal is about 5.7, which
// fits within the inset of 6 at either end of the lane.
constexpr double kDiamond = 8;
constexpr double kLaneInset = 6;
// How far from a diamond's centre a click still takes it.
constexpr double kDiamondReach = 7;

// The order of the Ease box. Entries are found by their stored value, not by position, so they can
// be reordered freely.
const std::pair<Easing, const char*> kEases[] = {
    {Easing::linear, "Linear"},    {Easing::easeIn, "Ease in"}, {Easing::easeOut, "Ease out"},
    {Easing::easeInOut, "Ease in and out"}, {Easing::smooth, "Smooth"}, {Easing::snappy, "Snappy"},
    {Easing::overshoot, "Overshoot"},
};

// The labels are UTF-8 because they hold characters such as the dash in "Left–right".
QString laneLabel(KeyProperty property) { return QString::fromUtf8(keyLane(property).label); }

QFont smallFont() {
  QFont font = DesignFont::body();
  font.setPixelSize(11);
  return font;
}

// One lane's track: the capsule, the playhead and the keys.
class LaneTrack : public QWidget {
 public:
  // Keeps a plain pointer to the lanes widget, which becomes its parent once the row is added to
  // the layout and so outlives it.
  LaneTrack(KeyframeLanes* lanes, KeyProperty property) : lanes_(lanes), property_(property) {
    setFixedHeight(kLaneHeight);
    setMinimumWidth(60);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
  }

 protected:
  // Paints from back to front: capsule, playhead, then keys, so that a key stays visible under the
  // playhead. A lane without keys stops after the playhead.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const QColor quaternary = DesignColor::withOpacity(DesignColor::primary(palette()), 0.1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(quaternary);
    // Centres a bar 4 high in the lane: (16 - 4) / 2 puts its top at 6.
    painter.drawRoundedRect(QRectF(0, (kLaneHeight - 4) / 2.0, w, 4), 2, 2);
    const QColor playhead = QColor::fromRgbF(1, 0.23f, 0.19f, 0.8f);
    painter.setBrush(playhead);
    painter.drawRect(QRectF(lanes_->laneX(lanes_->playheadMs(), w), 0, 1.5, kLaneHeight));
    const QColor accent = palette().color(QPalette::Highlight);
    const auto* keys = lanes_->keys(property_);
    if (!keys) return;
    for (std::size_t i = 0; i < keys->size(); ++i) {
      const bool chosen = lanes_->selected() && lanes_->selected()->first == property_ && lanes_->selected()->second == i;
      painter.save();
      // The origin moves to the key's centre before the rotation, so the square turns about its
      // own middle. The save and restore around it keep one key's transform from adding to the
      // next.
      painter.translate(lanes_->laneX((*keys)[i].t, w), kLaneHeight / 2.0);
      painter.rotate(45);
      painter.setPen(QPen(accent, 1.2));
      painter.setBrush(chosen ? accent : QColor(Qt::white));
      painter.drawRect(QRectF(-kDiamond / 2, -kDiamond / 2, kDiamond, kDiamond));
      painter.restore();
    }
  }

  void mousePressEvent(QMouseEvent* event) override {
    const auto hit = keyAt(event->position().x());
    // A click away from the keys leaves the selection as it is.
    if (hit) lanes_->select(property_, *hit);
  }

  // The tooltip is set just before the base class handles the same event and shows it, so it
  // always belongs to the key under the cursor. An empty text shows none.
  bool event(QEvent* e) override {
    if (e->type() == QEvent::ToolTip) {
      const auto* help = static_cast<QHelpEvent*>(e);
      const auto hit = keyAt(help->pos().x());
      const auto* keys = lanes_->keys(property_);
      if (hit && keys)
        setToolTip(QString::fromStdString(formatTenths((*keys)[*hit].t)) + QStringLiteral(": ") +
                   fractionDigitsText((*keys)[*hit].v, 2));
      else
        setToolTip(QString());
    }
    return QWidget::event(e);
  }

 private:
  // Finds the key nearest to x within kDiamondReach, measured in pixels through the same laneX()
  // that places the diamonds.
  std::optional<std::size_t> keyAt(double x) const {
    const auto* keys = lanes_->keys(property_);
    if (!keys) return std::nullopt;
    std::optional<std::size_t> best;
    double nearest = kDiamondReach;
    for (std::size_t i = 0; i < keys->size(); ++i) {
      const double d = std::abs(lanes_->laneX((*keys)[i].t, width()) - x);
      // Equality counts, so a tie goes to the later key, which is painted on top: with keys at 20
      // and 26, a click at 23 takes the second.
      if (d <= nearest) {
        nearest = d;
        best = i;
      }
    }
    return best;
  }

  KeyframeLanes* lanes_;
  KeyProperty property_;
};

}  // namespace

// Formats with at most the given number of decimals and no trailing zeros. With 3 digits and a
// decimal point, 1.5 goes from "1.500" to "1.5", and 2 from "2.000" through "2." to "2".
QString fractionDigitsText(double value, int digits) {
  QLocale locale;
  // Without this, 1234 could come out with a thousands separator in the middle of an editable
  // value.
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  QString number = locale.toString(value, 'f', digits);
  const QString point = locale.decimalPoint();
  // Zeros are cut only after a decimal point; otherwise 100 with no decimals would shrink to 1.
  if (number.contains(point)) {
    while (number.endsWith(QLatin1Char('0'))) number.chop(1);
    if (number.endsWith(point)) number.chop(point.size());
  }
  // A tiny negative value such as -0.0004 rounds to "-0.000" and is trimmed to "-0", which should
  // read as plain zero.
  if (number == QStringLiteral("-0")) number = QStringLiteral("0");
  return number;
}

KeyframeLanes::KeyframeLanes(InspectorEditor editor, QWidget* parent) : QWidget(parent), editor_(std::move(editor)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  const QColor secondary = DesignColor::secondary(palette());
  // Buttons and tracks are stored in the order of keyLanes(). addButton() and lane() index them by
  // the property's enum value, so the two orders have to agree.
  for (const KeyLane& lane : keyLanes()) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* label = new QLabel(QString::fromUtf8(lane.label));
    label->setFont(smallFont());
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, secondary);
    label->setPalette(colours);
    // One width for all labels makes the tracks start at the same x, so that equal times line up
    // between lanes.
    label->setFixedWidth(74);
    auto* add = new QToolButton;
    add->setAutoRaise(true);
    add->setIcon(QIcon(Symbols::pixmap("plus", 9, palette().color(QPalette::WindowText), devicePixelRatioF())));
    add->setToolTip(QStringLiteral("Add a ") + QString::fromUtf8(lane.label).toLower() +
                    QStringLiteral(" key at the playhead"));
    const KeyProperty property = lane.property;
    connect(add, &QToolButton::clicked, this, [this, property] { addKey(property); });
    auto* track = new LaneTrack(this, property);
    row->addWidget(label);
    row->addWidget(add);
    row->addWidget(track, 1);
    column->addLayout(row);
    addButtons_.push_back(add);
    lanes_.push_back(track);
  }

  panel_ = new QWidget;
  panel_->setObjectName(QStringLiteral("keyPanel"));
  panel_->setAutoFillBackground(false);
  auto* inside = new QVBoxLayout(panel_);
  inside->setContentsMargins(8, 8, 8, 8);
  inside->setSpacing(4);
  header_ = new QLabel;
  QFont bold = smallFont();
  bold.setWeight(QFont::DemiBold);
  header_->setFont(bold);
  inside->addWidget(header_);
  auto* line = new QHBoxLayout;
  line->setSpacing(4);
  value_ = new QLineEdit;
  value_->setAccessibleName(QStringLiteral("Value"));
  value_->setPlaceholderText(QStringLiteral("Value"));
  value_->setFixedWidth(70);
  // Sent on Return and also when the field loses focus, so clicking elsewhere commits the value
  // too.
  connect(value_, &QLineEdit::editingFinished, this, [this] { commitValue(value_->text()); });
  ease_ = new QComboBox;
  ease_->setAccessibleName(QStringLiteral("Ease"));
  ease_->setToolTip(QStringLiteral("How it moves from this key to the next"));
  for (const auto& [ease, label] : kEases) ease_->addItem(QString::fromLatin1(label), int(ease));
  // activated comes only from the user, so refreshing the box in showPanel() does not make an
  // edit.
  connect(ease_, &QComboBox::activated, this,
          [this](int row) { setEase(static_cast<Easing>(ease_->itemData(row).toInt())); });
  delete_ = new QToolButton;
  delete_->setAutoRaise(true);
  delete_->setIcon(QIcon(Symbols::pixmap("trash", 14, QColor(0xFF, 0x3B, 0x30), devicePixelRatioF())));
  delete_->setToolTip(QStringLiteral("Delete this key"));
  connect(delete_, &QToolButton::clicked, this, &KeyframeLanes::deleteKey);
  line->addWidget(value_);
  line->addWidget(ease_);
  line->addWidget(delete_);
  line->addStretch(1);
  inside->addLayout(line);
  column->addWidget(panel_);
  // Stays hidden until a key is selected.
  panel_->hide();
  // The panel's rounded backing is painted under it.
  panel_->installEventFilter(this);

  if (editor_.model)
    connect(editor_.model.data(), &EditorModel::currentTimeChanged, this, [this] {
      // Skips repainting while the lanes are collapsed; opening them paints the playhead at its
      // current place anyway.
      if (isVisible())
        for (QWidget* lane : lanes_) lane->update();
    });
}

// Null when the item has no keyframes or none for this property. The pointer leads into item_ and
// must not be used after show() has replaced it.
const std::vector<KeyPoint>* KeyframeLanes::keys(KeyProperty property) const {
  if (!item_.keyframes) return nullptr;
  const auto at = item_.keyframes->find(std::string(toText(property)));
  return at == item_.keyframes->end() ? nullptr : &at->second;
}

void KeyframeLanes::show(const TrackItem& item) {
  // Compared before item_ is overwritten. The selection survives an update of the same item but
  // not a change to another.
  if (item.id != item_.id) selected_.reset();
  item_ = item;
  showPanel();
  for (QWidget* lane : lanes_) lane->update();
}

// The playhead measured from the item's start and held within its length. For an item that starts
// at 2000 and lasts 3000, a time of 6000 gives 3000 and a time of 1500 gives 0.
double KeyframeLanes::playheadMs() const {
  double start = 0;
  if (editor_.model && editor_.model->document())
    if (const auto range = item_.outputRange(editor_.model->document()->timeline)) start = range->start;
  const double now = editor_.model ? editor_.model->currentTimeMs() : 0;
  return std::min(item_.durationMs, std::max(0.0, now - start));
}

// Maps a time within the item to an x in the lane. With a width of 212 and an item of 4000 ms,
// 1000 ms lands at 6 + 200 * 0.25 = 56.
double KeyframeLanes::laneX(double ms, double width) const {
  // The lane's ends sit half a diamond in, so that keys at the item's start and end
  // show whole.
  const double inner = std::max(0.0, width - 2 * kLaneInset);
  const double d = item_.durationMs;
  // Written as a negation so that a length that is not a number is caught along with zero and
  // negative ones, which keeps the division below sound.
  if (!(d > 0) || !std::isfinite(ms)) return kLaneInset;
  return kLaneInset + inner * ms / d;
}

// Callers rely on a non-null result to mean that selected_ is set and that its lane exists.
const KeyPoint* KeyframeLanes::selectedKey() const {
  if (!selected_) return nullptr;
  const auto* lane = keys(selected_->first);
  // The index can be out of date when the lane has become shorter since the selection, for example
  // through an undo.
  if (!lane || selected_->second >= lane->size()) return nullptr;
  return &(*lane)[selected_->second];
}

// Replaces the property's whole lane in one undo step, so callers pass the full list and not just
// the key that changed.
void KeyframeLanes::apply(KeyProperty property, std::vector<KeyPoint> keys, const QString& action) {
  if (!editor_.model) return;
  editor_.model->apply({EditOp::Keyframes{item_.id, property, std::move(keys)}}, action, editor_.undo);
}

void KeyframeLanes::addKey(KeyProperty property) {
  // Has to be a named variable, since current refers to it when the lane has no keys.
  const std::vector<KeyPoint> none;
  const auto* lane = keys(property);
  const auto& current = lane ? *lane : none;
  const double t = playheadMs();
  // A new key takes the value the animation already has at the playhead, so adding it does not
  // make the item jump there. When there is nothing to interpolate, the item's own resting value
  // is used.
  const double v = KeyPoint::interpolate(&current, t).value_or(firstKeyValue(property, item_));
  auto next = upsertKey(current, t, v, std::nullopt);
  // The selection is looked up in the lane as it now stands (the apply shows it).
  const auto near = keyNear(next, playheadMs());
  apply(property, std::move(next), QStringLiteral("Add Key"));
  if (near)
    selected_ = Selection{property, *near};
  else
    selected_.reset();
  // The apply above may already have refreshed the panel with the previous selection, so it is
  // done again with the new one.
  showPanel();
  for (QWidget* w : lanes_) w->update();
}

// The index is not checked here; selectedKey() does that on each use.
void KeyframeLanes::select(KeyProperty property, std::size_t index) {
  selected_ = Selection{property, index};
  showPanel();
  for (QWidget* w : lanes_) w->update();
}

// Stores the typed value in the selected key, leaving its time and ease alone. Text that is no
// number makes no edit.
void KeyframeLanes::commitValue(const QString& text) {
  const KeyPoint* key = selectedKey();
  if (!key) return;
  const auto typed = parseNumberText(text.trimmed());
  if (typed) {
    const KeyLane& lane = keyLane(selected_->first);
    // Out of range input is clamped, not refused: with bounds of 0 and 1, typing 1.7 stores 1.
    const double v = std::clamp(*typed, lane.lower, lane.upper);
    apply(selected_->first, upsertKey(*keys(selected_->first), key->t, v, std::nullopt), QStringLiteral("Key Value"));
  }
  // The stored value comes back into the field: the clamped one, or the one kept
  // when the text was no number.
  showPanel(true);
}

void KeyframeLanes::setEase(Easing ease) {
  const KeyPoint* key = selectedKey();
  if (!key) return;
  // The key goes back with its own time and value, so only the ease changes.
  apply(selected_->first, upsertKey(*keys(selected_->first), key->t, key->v, ease), QStringLiteral("Key Ease"));
}

void KeyframeLanes::deleteKey() {
  if (!selectedKey()) return;
  // Works on a copy, since the lane itself belongs to item_.
  std::vector<KeyPoint> rest = *keys(selected_->first);
  rest.erase(rest.begin() + std::ptrdiff_t(selected_->second));
  const KeyProperty property = selected_->first;
  // Cleared before the apply: the next key moves into this index, and a refresh during the apply
  // would otherwise show it as selected. The property is saved first because the apply still needs
  // it.
  selected_.reset();
  apply(property, std::move(rest), QStringLiteral("Delete Key"));
  showPanel();
  for (QWidget* w : lanes_) w->update();
}

// Paints the backing and then lets the event go on, so the panel and its children are drawn on top
// as usual.
bool KeyframeLanes::eventFilter(QObject* watched, QEvent* event) {
  if (watched == panel_ && event->type() == QEvent::Paint) {
    QPainter painter(panel_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(DesignColor::withOpacity(DesignColor::primary(palette()), 0.05));
    painter.drawRoundedRect(QRectF(panel_->rect()), 8, 8);
  }
  return QWidget::eventFilter(watched, event);
}

// Brings the panel in line with the selection and hides it when no key is selected.
void KeyframeLanes::showPanel(bool refreshValue) {
  const KeyPoint* key = selectedKey();
  // isVisibleTo() tells whether the panel would show if the lanes did, so the comparison also
  // holds while they are collapsed, when isVisible() would be false.
  if (panel_->isVisibleTo(this) != (key != nullptr)) panel_->setVisible(key != nullptr);
  if (!key) return;
  header_->setText(laneLabel(selected_->first) + QStringLiteral(" at ") + QString::fromStdString(formatTenths(key->t)));
  // Text being typed is not overwritten by a refresh, unless the caller asks for it, as
  // commitValue() does after a commit with the focus still in the field.
  if (refreshValue || !value_->hasFocus()) value_->setText(fractionDigitsText(key->v, 3));
  const QSignalBlocker quiet(ease_);
  ease_->setCurrentIndex(ease_->findData(int(key->ease)));
}

// The property's enum value is the index, which relies on the rows having been built in enum
// order.
QToolButton* KeyframeLanes::addButton(KeyProperty property) const { return addButtons_[std::size_t(property)]; }
QWidget* KeyframeLanes::lane(KeyProperty property) const { return lanes_[std::size_t(property)]; }

}  // namespace brevanto
