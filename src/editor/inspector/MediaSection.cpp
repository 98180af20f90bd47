#include "editor/inspector/MediaSection.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "editor/EditorModel.h"
#include "foundation/Formatting.h"

namespace brevanto {

namespace {

constexpr int kRemoveSymbol = 16;

QString qtext(const std::string& s) { return QString::fromStdString(s); }

TrackItem* itemWithId(EditDocument& d, const std::string& id) {
  const auto at = d.timeline.locateItem(id);
  return at ? &d.timeline.tracks[at->track].items[at->item] : nullptr;
}

QToolButton* makeRemoveButton(QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setIcon(QIcon(Symbols::pixmap("minus.circle", kRemoveSymbol, DesignColor::secondary(parent->palette()), 2)));
  button->setIconSize(QSize(kRemoveSymbol, kRemoveSymbol));
  button->setAccessibleName(QStringLiteral("Remove"));
  button->setToolTip(QStringLiteral("Remove"));
  return button;
}

QLabel* oneLine(QWidget* parent) {
  auto* label = new QLabel(parent);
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
  return "item";
}

std::string MediaSection::detail(const TrackItem& item, const Timeline& timeline) {
  std::optional<double> start = item.anchor.isSource() ? timeline.outputMs(item.anchor.ms) : item.anchor.ms;
  if (!start || !std::isfinite(*start)) return "cut";
  const double length = timeline.durationMs();
  if (!(length > *start)) return "cut";
  const double end = item.fillsEdit ? length : std::min(*start + item.durationMs, length);
  if (!(*start < end)) return "cut";
  return std::string(kindWord(item.kind)) + " at " + formatTenths(*start);
}

MediaSection::MediaSection(InspectorEditor editor, std::function<void()> addMusic, QWidget* parent)
    : InspectorSection(QString::fromLatin1(kTitle), parent), editor_(std::move(editor)) {
  setObjectName(QStringLiteral("mediaSection"));
  QWidget* card = findChild<QWidget*>(QStringLiteral("card"));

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
  volume_ = new SliderRow(
      editor_, 0, 1, QString::fromLatin1(kVolumeAction),
      [](double v) { return QString::number(std::lround(v * 100)) + "%"; },
      [this](EditDocument& d, double v) {
        if (TrackItem* item = itemWithId(d, musicId_)) item->volume = v;
      });
  addRow(QStringLiteral("Volume"), volume_, musicColumn);
  ducking_ = new QCheckBox(QStringLiteral("Quieter while talking"), music_);
  musicColumn->addWidget(ducking_);
  bindToggle(ducking_, editor_, QString::fromLatin1(kDuckingAction), [this](EditDocument& d, bool on) {
    if (TrackItem* item = itemWithId(d, musicId_)) item->ducks = on;
  });
  connect(removeMusic_, &QToolButton::clicked, this, [this] {
    if (editor_.model) editor_.model->removeItem(musicId_, editor_.undo);
  });

  addMusic_ = new QPushButton(QStringLiteral("Add Music\u2026"), card);
  addMusic_->setCursor(Qt::PointingHandCursor);
  connect(addMusic_, &QPushButton::clicked, this, [addMusic = std::move(addMusic)] {
    if (addMusic) addMusic();
  });
  column()->addWidget(addMusic_, 0, Qt::AlignLeft);

  list_ = new QWidget(card);
  listColumn_ = new QVBoxLayout(list_);
  listColumn_->setContentsMargins(0, 0, 0, 0);
  listColumn_->setSpacing(4);
  column()->addWidget(list_);
  for (QWidget* part : {music_, list_}) part->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  widenLabels({titleRow, volume_});
}

void MediaSection::show(const EditDocument& document) {
  const auto music = document.musicItem();
  music_->setVisible(music.has_value());
  addMusic_->setVisible(!music);
  musicId_ = music ? music->id : std::string();
  if (music) {
    setElided(musicTitle_, qtext(music->title));
    credit_->setVisible(music->credit.has_value());
    if (music->credit) credit_->setText(qtext(*music->credit));
    volume_->showValue(music->volume);
    const QSignalBlocker quiet(ducking_);
    ducking_->setChecked(music->ducks);
  }
  std::vector<Row> rows;
  for (const auto& item : document.allItems())
    if (!music || item.id != music->id) rows.push_back({item.id, item.title, detail(item, document.timeline)});
  showRows(std::move(rows));
}

void MediaSection::showRows(std::vector<Row> rows) {
  if (rows == shownRows_) return;  // nothing to rebuild while a slider of this section moves
  shownRows_ = std::move(rows);
  // Later: the click that removed an item may still be running in its row.
  for (QWidget* row : list_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    listColumn_->removeWidget(row);
    row->hide();
    row->deleteLater();
  }
  removeButtons_.clear();
  list_->setVisible(!shownRows_.empty());
  for (const Row& shown : shownRows_) {
    auto* row = new QWidget(list_);
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* title = oneLine(row);
    setElided(title, qtext(shown.title));
    auto* detail = note(qtext(shown.detail));
    detail->setParent(row);
    auto* remove = makeRemoveButton(row);
    connect(remove, &QToolButton::clicked, this, [this, id = shown.id] {
      if (editor_.model) editor_.model->removeItem(id, editor_.undo);
    });
    line->addWidget(title, 1);
    line->addWidget(detail);
    line->addWidget(remove);
    listColumn_->addWidget(row);
    row->show();
    removeButtons_.push_back(remove);
  }
}

QToolButton* MediaSection::removeButton(std::size_t row) const {
  return row < removeButtons_.size() ? removeButtons_[row] : nullptr;
}

}  // namespace brevanto
