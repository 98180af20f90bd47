/*
 * Shows the items added to the edit, with the music item given its own controls and the others
 * listed below it. show() splits the document's items: the music fills the title, credit, volume
 * and ducking controls, and the rest become rows of id, title and a short detail text. MediaRows
 * paints those rows in one widget and reports a click on a row's remove symbol by the item's id,
 * which MediaSection passes to the model. The music handlers read musicId_ when they run, so
 * show() has to be called whenever the edit changes to keep it in step.
 */
#include "editor/inspector/MediaSection.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "editor/EditorModel.h"
#include "foundation/Formatting.h"

namespace brevanto {

namespace {

// Side of the remove symbol, shared by the button's icon, the painted rows and their click area,
// so what is drawn and what reacts stay the same size.
constexpr int kRemoveSymbol = 16;

QString qtext(const std::string& s) { return QString::fromStdString(s); }

// Looks the item up afresh and points into the document's tracks, so the result must not be kept
// past a change to them. Null when no item has the id.
TrackItem* itemWithId(EditDocument& d, const std::string& id) {
  const auto at = d.timeline.locateItem(id);
  return at ? &d.timeline.tracks[at->track].items[at->item] : nullptr;
}

QToolButton* makeRemoveButton(QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  // Drawn once: an edit may list hundreds of items.
  static const QIcon icon(Symbols::pixmap("minus.circle", kRemoveSymbol, DesignColor::secondary(parent->palette()), 2));
  button->setIcon(icon);
  button->setIconSize(QSize(kRemoveSymbol, kRemoveSymbol));
  button->setAccessibleName(QStringLiteral("Remove"));
  button->setToolTip(QStringLiteral("Remove"));
  return button;
}

QLabel* oneLine(QWidget* parent) {
  auto* label = new QLabel(parent);
  // Plain text keeps a title containing markup from being rendered as rich text.
  label->setTextFormat(Qt::PlainText);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // long titles are elided, not widening
  return label;
}

void setElided(QLabel* label, const QString& text) {
  label->setToolTip(text);
  label->setText(text);
}

}  // namespace

const char* MediaSection::kindWord(TrackItem::Kind kind) {
  switch (kind) {
    case TrackItem::Kind::video:
      return "clip";
    case TrackItem::Kind::image:
      return "image";
    case TrackItem::Kind::audio:
      return "sound";
    case TrackItem::Kind::composition:
      return "graphic";
    case TrackItem::Kind::mask:
      return "mask";
  }
  // Reached only for a value outside the enum. Leaving out a default case lets the compiler warn
  // when a new kind has no word.
  return "item";
}

// Places the item on the edit's output time and says "cut" when no part of it remains there. A
// source anchor is mapped through the timeline and may have no output time; other anchors are
// taken as output time already. In an edit of 60000 ms, a clip at 58000 lasting 5000 ends at
// min(63000, 60000) = 60000 and is described by its start, while one starting at 60000 is cut.
std::string MediaSection::detail(const TrackItem& item, const Timeline& timeline) {
  std::optional<double> start = item.anchor.isSource() ? timeline.outputMs(item.anchor.ms) : item.anchor.ms;
  if (!start || !std::isfinite(*start)) return "cut";
  const double length = timeline.durationMs();
  // Written as a negation so that a NaN length counts as cut too; the check of the end below does
  // the same.
  if (!(length > *start)) return "cut";
  // An item that fills the edit runs to its end whatever its own duration says. For the others, a
  // duration of zero or less leaves nothing between start and end.
  const double end = item.fillsEdit ? length : std::min(*start + item.durationMs, length);
  if (!(*start < end)) return "cut";
  return std::string(kindWord(item.kind)) + " at " + formatTenths(*start);
}

MediaSection::MediaSection(InspectorEditor editor, std::function<void()> addMusic, QWidget* parent)
    : InspectorSection(QString::fromLatin1(kTitle), parent), editor_(std::move(editor)) {
  setObjectName(QStringLiteral("mediaSection"));
  // Found by object name, so the base constructor must have created the card under exactly this
  // name.
  QWidget* card = findChild<QWidget*>(QStringLiteral("card"));

  // Holds all the music controls, so that show() can hide them together and offer "Add Music" in
  // their place.
  music_ = new QWidget(card);
  auto* musicColumn = new QVBoxLayout(music_);
  musicColumn->setContentsMargins(0, 0, 0, 0);
  musicColumn->setSpacing(6);
  column()->addWidget(music_);
  auto* titleRow = new QWidget(music_);
  auto* titleLine = new QHBoxLayout(titleRow);
  titleLine->setContentsMargins(0, 0, 0, 0);
  titleLine->setSpacing(6);
  musicTitle_ = oneLine(titleRow);
  removeMusic_ = makeRemoveButton(titleRow);
  titleLine->addWidget(musicTitle_, 1);
  titleLine->addWidget(removeMusic_);
  addRow(QStringLiteral("Music"), titleRow, musicColumn);
  credit_ = note();
  credit_->setWordWrap(true);
  credit_->setTextFormat(Qt::PlainText);
  musicColumn->addWidget(credit_);
  // The volume goes to the model's live setter, not through a document change as the ducking
  // toggle does. The label rounds to whole percent: 0.456 reads 46%.
  volume_ = new SliderRow(
      editor_, 0, 1, QString::fromLatin1(kVolumeAction),
      [](double v) { return QString::number(std::lround(v * 100)) + "%"; },
      [this](EditorModel& model, double v) { model.setItemVolumeLive(musicId_, v); });
  addRow(QStringLiteral("Volume"), volume_, musicColumn);
  ducking_ = new QCheckBox(QStringLiteral("Quieter while talking"), music_);
  musicColumn->addWidget(ducking_);
  bindToggle(ducking_, editor_, QString::fromLatin1(kDuckingAction), [this](EditDocument& d, bool on) {
    // The item is looked up by id at the moment of the toggle; if it is gone, nothing changes.
    if (TrackItem* item = itemWithId(d, musicId_)) item->ducks = on;
  });
  connect(removeMusic_, &QToolButton::clicked, this, [this] {
    if (editor_.model) editor_.model->removeItem(musicId_, editor_.undo);
  });

  addMusic_ = new QPushButton(QStringLiteral("Add Music\u2026"), card);
  addMusic_->setCursor(Qt::PointingHandCursor);
  // The callback is moved into the connection, which keeps it for as long as the button lives. It
  // may be empty, and calling an empty std::function would throw.
  connect(addMusic_, &QPushButton::clicked, this, [addMusic = std::move(addMusic)] {
    if (addMusic) addMusic();
  });
  column()->addWidget(addMusic_, 0, Qt::AlignLeft);

  list_ = new MediaRows(card);
  connect(list_, &MediaRows::removeClicked, this, [this](const std::string& id) {
    if (editor_.model) editor_.model->removeItem(id, editor_.undo);
  });
  column()->addWidget(list_);
  music_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  widenLabels({titleRow, volume_});
}

void MediaSection::show(const EditDocument& document) {
  const auto music = document.musicItem();
  music_->setVisible(music.has_value());
  addMusic_->setVisible(!music);
  // Cleared when there is no music, so that the handlers do not go on naming an item shown
  // earlier.
  musicId_ = music ? music->id : std::string();
  if (music) {
    setElided(musicTitle_, qtext(music->title));
    credit_->setVisible(music->credit.has_value());
    if (music->credit) credit_->setText(qtext(*music->credit));
    volume_->showValue(music->volume);
    // setChecked emits toggled when the state changes, and the bound handler would take that for
    // the user's edit; the blocker keeps a refresh from writing back.
    const QSignalBlocker quiet(ducking_);
    ducking_->setChecked(music->ducks);
  }
  std::vector<Row> rows;
  // The music already has its controls above, so it is skipped here by id.
  for (const auto& item : document.allItems())
    if (!music || item.id != music->id) rows.push_back({item.id, item.title, detail(item, document.timeline)});
  list_->setVisible(!rows.empty());
  list_->setRows(std::move(rows));
}

// ---- the painted rows ------------------------------------------------------------------

MediaRows::MediaRows(QWidget* parent) : QWidget(parent) {
  // The fixed vertical policy makes the height follow sizeHint, which is the number of rows times
  // the row height.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setMouseTracking(true);
}

void MediaRows::setRows(std::vector<Row> rows) {
  // Refreshes often bring the same rows; stopping here saves a new layout and a repaint. When they
  // differ, updateGeometry is needed as well as update, because the height depends on the row
  // count.
  if (rows == rows_) return;
  rows_ = std::move(rows);
  updateGeometry();
  update();
}

QSize MediaRows::sizeHint() const { return {200, int(rows_.size()) * kRowHeight}; }

// Painting, clicks and tooltips all take the symbol's place from here, so they agree. In a widget
// 200 wide the symbol starts at 200 - 16 - 2 = 182.
QRect MediaRows::removeArea(std::size_t row) const {
  const int top = int(row) * kRowHeight + (kRowHeight - kRemoveSymbol) / 2;
  return {width() - kRemoveSymbol - 2, top, kRemoveSymbol, kRemoveSymbol};
}

void MediaRows::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor primary = palette().color(QPalette::WindowText), secondary = DesignColor::secondary(palette());
  const QFont body = font(), small = DesignFont::caption();
  const QFontMetrics bodyMetrics(body), smallMetrics(small);
  static const QPixmap symbol = Symbols::pixmap("minus.circle", kRemoveSymbol, secondary, 2);
  // Paints only the rows that touch the exposed area, which matters with a long list. The bottom
  // of a QRect is inclusive, so its row is painted too, hence the + 1: if rows were 24 high, an
  // area from 30 to 70 would give first 1 and last 3, painting rows 1 and 2.
  const std::size_t first = std::size_t(std::max(0, event->rect().top() / kRowHeight));
  const std::size_t last = std::min(rows_.size(), std::size_t(event->rect().bottom() / kRowHeight + 1));
  for (std::size_t i = first; i < last; ++i) {
    const Row& row = rows_[i];
    const QRect line(0, int(i) * kRowHeight, width(), kRowHeight);
    const QRect remove = removeArea(i);
    const QString detail = QString::fromStdString(row.detail);
    const int detailWidth = smallMetrics.horizontalAdvance(detail);
    // Each row is laid out from the right: symbol, a gap of 6, the detail at its full width,
    // another gap of 6. The title is elided into what is left, which is held at 0 or more in a
    // narrow widget.
    const int detailLeft = remove.left() - 6 - detailWidth;
    p.setFont(small);
    p.setPen(secondary);
    p.drawText(QRect(detailLeft, line.top(), detailWidth, kRowHeight), Qt::AlignVCenter | Qt::AlignLeft, detail);
    p.setFont(body);
    p.setPen(primary);
    const QRect titleBox(0, line.top(), std::max(0, detailLeft - 6), kRowHeight);
    p.drawText(titleBox, Qt::AlignVCenter | Qt::AlignLeft,
               bodyMetrics.elidedText(QString::fromStdString(row.title), Qt::ElideRight, titleBox.width()));
    p.drawPixmap(remove, symbol);
  }
}

// QWidget ignores a press by default and it would pass to the parent, which would then receive the
// release as well. Accepting it brings the release here.
void MediaRows::mousePressEvent(QMouseEvent* event) { event->accept(); }

void MediaRows::mouseReleaseEvent(QMouseEvent* event) {
  // A position above the widget is held to row 0, and the area test below still has to pass. One
  // past the last row fails the size check before rows_ is read.
  const std::size_t row = std::size_t(std::max(0, int(event->position().y()) / kRowHeight));
  if (event->button() == Qt::LeftButton && row < rows_.size() && removeArea(row).contains(event->position().toPoint()))
    emit removeClicked(rows_[row].id);  // may change the rows: nothing of this row is read afterwards
}

// The rows are not widgets of their own, so the tooltip is chosen from the position: "Remove" over
// the symbol, the full title elsewhere, which also serves titles elided in the row. Below the last
// row the event is taken without showing anything.
bool MediaRows::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const std::size_t row = std::size_t(std::max(0, help->pos().y() / kRowHeight));
    if (row < rows_.size())
      QToolTip::showText(help->globalPos(), removeArea(row).contains(help->pos())
                                                ? QStringLiteral("Remove")
                                                : QString::fromStdString(rows_[row].title));
    return true;
  }
  return QWidget::event(event);
}

}  // namespace brevanto
