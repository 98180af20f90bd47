/*
 * Edits one picture and one label for each of four slots and previews the sheet made from the
 * pictures. A column changes nothing itself: it reports a drop, a choice or typing by signal, the
 * field passes it to the form model, and the model's change signals bring refresh(), which shows
 * the stored state in all columns. The preview follows the same model and composes its sheet on a
 * worker thread. Thumbnails and sheets both arrive late, so each result is checked against the
 * file or generation wanted now and dropped when that has moved on.
 */
#include "generatewindows/editors/IngredientsField.h"

#include <QCheckBox>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "design/TextLabels.h"
#include "generatewindows/results/ResultImageView.h"

namespace brevanto {

namespace fs = std::filesystem;
using Ingredients::Slot;

// Gives each slot its title, symbol name, label placeholder and the header shown while it is
// empty. A value outside the enumerators gets the person's look.
SlotLook slotLook(Slot slot) {
  switch (slot) {
    case Slot::person:
      return {"Person", "person.crop.square", "Curly hair, glasses", "Required"};
    case Slot::outfit:
      return {"Outfit", "tshirt", "Red bomber jacket", "Optional"};
    case Slot::prop:
      return {"Prop", "bag", "Acoustic guitar", "Optional"};
    case Slot::place:
      return {"Place", "mountain.2", "Neon street at night", "Optional"};
  }
  return {"Person", "person.crop.square", "Curly hair, glasses", "Required"};
}

namespace {

// Passes the length along, because a string_view need not end in a null character.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

bool isPictureFile(const QString& path) {
  // Judges by the suffix alone, in lower case, so "PHOTO.JPG" passes. The dialog's filter in
  // askForPicture() repeats this list; keep the two alike, or dropping and choosing would take
  // different kinds.
  static const QStringList kinds{"jpg", "jpeg", "png", "heic", "heif", "webp", "gif", "bmp", "tif", "tiff", "avif"};
  return kinds.contains(QFileInfo(path).suffix().toLower());
}

std::optional<fs::path> askForPicture(QWidget* parent) {
  const QString file = QFileDialog::getOpenFileName(parent, QStringLiteral("Choose a picture"), QString(),
                                                    QStringLiteral("Pictures (*.jpg *.jpeg *.png *.heic *.heif "
                                                                   "*.webp *.gif *.bmp *.tif *.tiff *.avif)"));
  // An empty name means the dialog was cancelled.
  if (file.isEmpty()) return std::nullopt;
  return fs::path(file.toStdString());
}

// Loads the slot's picture off the main thread; a later picture wins.
QCoro::Task<> loadThumbnail(QPointer<QLabel> well, fs::path file, std::function<bool()> current,
                            std::function<void(QImage)> done) {
  QImage image = co_await ResultImageView::load(file);
  // Both tests belong after the wait: only during it can the column have gone or been given
  // another file.
  if (!well || !current()) co_return;
  done(std::move(image));
}

}  // namespace

// ---- one column ------------------------------------------------------------------------

PieceSlot::PieceSlot(Slot slot, QWidget* parent) : QWidget(parent), slot_(slot), chooser_(&askForPicture) {
  const SlotLook look = slotLook(slot);
  setAcceptDrops(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);

  well_ = new QLabel(this);
  well_->setFixedSize(kSide, kSide);
  well_->setAlignment(Qt::AlignCenter);
  well_->setCursor(Qt::PointingHandCursor);
  well_->setAccessibleName(qs(look.title));
  // A QLabel has no click signal, so eventFilter() picks up the well's mouse releases.
  well_->installEventFilter(this);
  column->addWidget(well_);

  auto* header = new QWidget(this);
  header->setFixedWidth(kSide);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  auto* title = textLabel(qs(look.title), DesignFont::system(11, QFont::Medium));
  row->addWidget(title);
  row->addStretch(1);
  position_ = textLabel({}, DesignFont::caption());
  row->addWidget(position_);
  column->addWidget(header);

  label_ = new QLineEdit(this);
  label_->setPlaceholderText(qs(look.placeholder));
  label_->setFont(DesignFont::caption());
  label_->setFixedWidth(kSide);
  label_->setAccessibleName(qs(look.title) + QStringLiteral(" label"));
  // textEdited is not emitted by setText(), so a label written by show() does not come back as an
  // edit.
  connect(label_, &QLineEdit::textEdited, this, [this](const QString& text) { emit labelEdited(text.toStdString()); });
  column->addWidget(label_);

  remove_ = new QPushButton(QStringLiteral("Remove"), this);
  remove_->setFlat(true);
  remove_->setFont(DesignFont::caption());
  remove_->setCursor(Qt::PointingHandCursor);
  remove_->setAccessibleName(QStringLiteral("Remove ") + qs(look.title).toLower());
  connect(remove_, &QPushButton::clicked, this, &PieceSlot::remove);
  column->addWidget(remove_, 0, Qt::AlignLeft);
  column->addStretch(1);
  // Sets the header, the label and the Remove button. With no file before or after, show() sees no
  // change and leaves the well undrawn, which is why the next line draws it.
  show(std::nullopt, std::nullopt, {});
  drawWell();  // the empty look, before any picture comes
}

// Makes the column match the model and emits none of its own signals, so refresh() can call it
// after every change without starting a loop. Apart from construction, file_ changes only here.
void PieceSlot::show(const std::optional<fs::path>& file, const std::optional<std::string>& position,
                     const std::string& label) {
  const SlotLook look = slotLook(slot_);
  // Compared before file_ is overwritten; afterwards the two would always be equal.
  const bool changed = file != file_;
  file_ = file;
  QPalette p = position_->palette();
  if (position) {
    position_->setText(QString::fromStdString(*position));
    p.setColor(QPalette::WindowText, DesignColor::accent(palette()));
  } else {
    position_->setText(qs(look.emptyHeader));
    p.setColor(QPalette::WindowText, DesignColor::tertiary(palette()));
  }
  position_->setPalette(p);
  setAccessibleName(qs(look.title) + (position ? QStringLiteral(", ") + QString::fromStdString(*position) : QString()));
  // While the person types, the text comes back from the model unchanged. Setting it again would
  // throw the cursor to the end of the field, so only a different text is written.
  if (label_->text().toStdString() != label) label_->setText(QString::fromStdString(label));
  remove_->setVisible(file_.has_value());
  if (changed) {
    // Drops the old picture first, so the well turns black while the new file loads instead of
    // showing the previous one under the new slot state.
    well_->setProperty("thumbnail", QVariant());
    drawWell();
    if (file_) {
      // The load keeps its own copy of the path to compare on arrival. If A is followed by B
      // before A has loaded, A arrives when file_ is B and is dropped.
      const fs::path wanted = *file_;
      QPointer<PieceSlot> self(this);
      loadThumbnail(
          QPointer<QLabel>(well_), wanted, [self, wanted] { return self && self->file_ == wanted; },
          [self](QImage image) {
            if (!self) return;
            self->well_->setProperty("thumbnail", image);
            self->drawWell();
          });
    }
  }
}

void PieceSlot::drawWell() {
  const SlotLook look = slotLook(slot_);
  const qreal ratio = devicePixelRatioF();
  // The canvas is made in device pixels and then told its ratio: at ratio 2 it has twice the
  // pixels each way, while the drawing below goes on in units of kSide.
  QPixmap canvas(QSize(kSide, kSide) * ratio);
  canvas.setDevicePixelRatio(ratio);
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath shape;
  // Half a pixel in from the edge, so the one-pixel outline falls on whole pixels and is not cut
  // off.
  shape.addRoundedRect(QRectF(0.5, 0.5, kSide - 1, kSide - 1), 10, 10);
  // The picture is kept as a property of the well, so a redraw for a new palette needs no second
  // load.
  const QImage thumbnail = well_->property("thumbnail").value<QImage>();
  // A file without a thumbnail, still loading or unreadable, leaves a plain black well; the dashed
  // outline means there is no file at all.
  if (file_) {
    painter.fillPath(shape, Qt::black);
    if (!thumbnail.isNull()) {
      painter.setClipPath(shape);
      // The whole picture is fitted in and centred: one of 400 by 200 fills the width and half the
      // height, with a black bar of a quarter of kSide above and below.
      const QSizeF fitted = QSizeF(thumbnail.size()).scaled(QSizeF(kSide, kSide), Qt::KeepAspectRatio);
      painter.drawImage(QRectF(QPointF((kSide - fitted.width()) / 2, (kSide - fitted.height()) / 2), fitted),
                        thumbnail);
    }
  } else {
    const QColor line = DesignColor::tertiary(palette());
    painter.fillPath(shape, DesignColor::withOpacity(DesignColor::quaternary(palette()), 0.4));
    painter.setPen(QPen(line, 1, Qt::DashLine));
    painter.drawPath(shape);
    const QPixmap symbol = Symbols::pixmap(look.symbol, 28, DesignColor::secondary(palette()), ratio);
    // With a symbol, it is drawn from y = 34 and the title's line starts at 66. Without one the
    // title's line starts at 80, lower down, as it stands alone.
    const int top = symbol.isNull() ? 52 : 38;
    if (!symbol.isNull()) painter.drawPixmap(QPointF((kSide - 28) / 2.0, top - 4), symbol);
    painter.setPen(DesignColor::secondary(palette()));
    painter.setFont(DesignFont::caption());
    painter.drawText(QRectF(0, top + 28, kSide, 18), Qt::AlignCenter, qs(look.title));
  }
  // Painting ends before the label takes the pixmap, so it shares a finished canvas.
  painter.end();
  well_->setPixmap(canvas);
}

// A slot holds one picture, so only the first file counts. The column itself changes later, when
// the model's answer reaches show().
void PieceSlot::receive(const std::vector<fs::path>& files) {
  if (files.empty()) return;
  emit pictureSet(files.front());
}

void PieceSlot::choose() {
  // A cancelled choice, or no chooser, leaves the present picture alone; it is not taken as a
  // removal.
  if (const auto file = chooser_ ? chooser_(this) : std::nullopt) receive({*file});
}

// No file in the signal tells the model to empty the slot.
void PieceSlot::remove() { emit pictureSet(std::nullopt); }

void PieceSlot::dragEnterEvent(QDragEnterEvent* event) {
  // One usable picture among the dragged files is enough. Without acceptance here Qt delivers no
  // drop, so the test has to agree with the one in dropEvent().
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile() && isPictureFile(url.toLocalFile())) {
      event->acceptProposedAction();
      return;
    }
}

void PieceSlot::dropEvent(QDropEvent* event) {
  std::vector<fs::path> files;
  // Other files are passed over, not refused: of notes.txt, a.png and b.png, receive() takes
  // a.png.
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile() && isPictureFile(url.toLocalFile())) files.emplace_back(url.toLocalFile().toStdString());
  if (files.empty()) return;
  event->acceptProposedAction();
  receive(files);
}

bool PieceSlot::eventFilter(QObject* watched, QEvent* event) {
  if (watched == well_ && event->type() == QEvent::MouseButtonRelease) {
    choose();
    return true;
  }
  // The colours are painted into the pixmap, so a change of palette needs a new drawing. The event
  // still goes on to the label.
  if (watched == well_ && event->type() == QEvent::PaletteChange) drawWell();
  return QWidget::eventFilter(watched, event);
}

// ---- the editor ----------------------------------------------------------------------

IngredientsField::IngredientsField(FlowFormModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(12);
  auto* columns = new QHBoxLayout;
  columns->setSpacing(12);
  for (std::size_t i = 0; i < Ingredients::kSlots.size(); ++i) {
    const Slot slot = Ingredients::kSlots[i];
    auto* piece = new PieceSlot(slot, this);
    // Stored by its index in kSlots, which slot(), positions() and refresh() rely on.
    slots_[i] = piece;
    columns->addWidget(piece, 0, Qt::AlignTop);
    connect(piece, &PieceSlot::pictureSet, this,
            [this, slot](std::optional<fs::path> file) { model_.setPiece(std::move(file), slot); });
    connect(piece, &PieceSlot::labelEdited, this,
            [this, slot](std::string label) { model_.setPieceLabel(slot, std::move(label)); });
  }
  columns->addStretch(1);
  stack->addLayout(columns);

  consent_ = new QCheckBox(qs(kConsent), this);
  consent_->setFont(DesignFont::body());
  // The box never reads as ticked: ticking stores the consent for good and it goes.
  connect(consent_, &QCheckBox::toggled, this, [this](bool on) {
    // Unticking the box below emits toggled again, with false, and this test ends that second
    // call.
    if (!on) return;
    consent_->setChecked(false);
    model_.agreePerson();
  });
  stack->addWidget(consent_);
  stack->addWidget(plainTextLabel(qs(kNote), DesignFont::caption(), DesignColor::secondary(palette()), true));

  connect(&model_, &FlowFormModel::piecesChanged, this, &IngredientsField::refresh);
  connect(&model_, &FlowFormModel::pieceLabelsChanged, this, &IngredientsField::refresh);
  connect(&model_, &FlowFormModel::personAgreedChanged, this, &IngredientsField::refresh);
  // The signals report later changes only, so the present state is shown once by hand.
  refresh();
}

// Names the sheet positions of the filled slots, in the order of kSlots, skipping empty ones. If
// entries 0 and 2 are filled, two cells are asked for: the first name goes to entry 0, the second
// to entry 2, and the others stay without one.
std::array<std::optional<std::string>, 4> IngredientsField::positions(const FlowFormModel::Pieces& pieces) {
  std::array<std::optional<std::string>, 4> out;
  std::vector<std::size_t> filled;
  for (std::size_t i = 0; i < Ingredients::kSlots.size(); ++i)
    if (pieces.contains(Ingredients::kSlots[i])) filled.push_back(i);
  const std::vector<Ingredients::Position> cells = Ingredients::positions(filled.size());
  // The second bound covers a layout with fewer cells than filled slots; the slots left over get
  // no name.
  for (std::size_t n = 0; n < filled.size() && n < cells.size(); ++n) out[filled[n]] = std::string(cells[n].name);
  return out;
}

bool IngredientsField::isFilled(Slot slot) const { return model_.pieces().contains(slot); }

// Needs kSlots to list the slots in the order of their enum values, since slots_ is filled by
// position in that array.
PieceSlot* IngredientsField::slot(Slot slot) const { return slots_[static_cast<std::size_t>(slot)]; }

void IngredientsField::refresh() {
  const auto names = positions(model_.pieces());
  // All columns are refreshed each time, because adding or removing one piece can move the sheet
  // positions of the others.
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const Slot slot = Ingredients::kSlots[i];
    const auto file = model_.pieces().find(slot);
    const auto label = model_.pieceLabels().find(slot);
    slots_[i]->show(file != model_.pieces().end() ? std::optional<fs::path>(file->second) : std::nullopt, names[i],
                    label != model_.pieceLabels().end() ? label->second : std::string());
  }
  // The question shows only while there is a person's picture and no consent is stored.
  consent_->setVisible(isFilled(Slot::person) && !model_.personAgreed());
}

// ---- the preview -----------------------------------------------------------------------

namespace {

QCoro::Task<> finishPreview(QPointer<SentToModel> self, QFuture<QImage> composing, std::uint64_t generation,
                            std::function<void(QImage)> done) {
  // Waits through a void view of the future, which leaves the image in place for takeResult() to
  // move out.
  co_await QFuture<void>(composing);
  QImage image = composing.takeResult();
  // A newer generation means the pictures have changed since this sheet was begun, so it is
  // dropped.
  if (!self || self->generation() != generation) co_return;
  done(std::move(image));
}

}  // namespace

SentToModel::SentToModel(QWidget* parent) : QWidget(parent) {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(4);
  stack->addWidget(textLabel(QStringLiteral("Sent to the model"), DesignFont::system(13, QFont::Medium)));
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  box_ = new QWidget(this);
  box_->setFixedSize(kWidth, kHeight);
  box_->setAccessibleName(QStringLiteral("Reference sheet preview"));
  // The box is a plain widget without a paint method of its own; eventFilter() draws it.
  box_->installEventFilter(this);
  row->addWidget(box_, 0, Qt::AlignTop);
  prompt_ = plainTextLabel({}, DesignFont::caption(), DesignColor::secondary(palette()), true);
  prompt_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  prompt_->setMaximumWidth(520);
  prompt_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  row->addWidget(prompt_, 1, Qt::AlignTop);
  stack->addLayout(row);
}

void SentToModel::bind(FlowFormModel& model) {
  // Holds a plain pointer to the model. Qt cuts the connections when either side is destroyed, so
  // the pointer is not used after the model has gone.
  const auto update = [this, form = &model] { setContent(form->pieceItems(), form->promptPreview()); };
  connect(&model, &FlowFormModel::piecesChanged, this, update);
  connect(&model, &FlowFormModel::pieceLabelsChanged, this, update);
  connect(&model, &FlowFormModel::valuesChanged, this, update);
  connect(&model, &FlowFormModel::soundChanged, this, update);
  update();
}

void SentToModel::setContent(std::vector<Ingredients::Item> items, std::string prompt) {
  prompt_->setText(QString::fromStdString(prompt));
  std::vector<fs::path> pictures;
  for (const Ingredients::Item& item : items) pictures.push_back(item.file);
  // Must be worked out before items_ is overwritten. It lets the first call through even without
  // pictures: both lists are empty and equal, yet startPreview() runs, raises generation_ to 1 and
  // emits sheetChanged(). A second empty call returns early.
  const bool first = items_.empty() && pictures_.empty() && generation_ == 0;
  items_ = std::move(items);
  // Labels change only the prompt; a new preview is drawn when the pictures change.
  if (pictures == pictures_ && !first) return;
  pictures_ = std::move(pictures);
  startPreview();
}

// Uses only its argument and no member of the widget. A picture that cannot be read is left out
// and the sheet is made from the rest; with none readable the result is a null image.
QImage SentToModel::composePreview(const std::vector<fs::path>& pictures) {
  std::vector<QImage> thumbnails;
  for (const fs::path& file : pictures) {
    QImage image = Ingredients::readPicture(file, Ingredients::kPreviewSide);
    if (!image.isNull()) thumbnails.push_back(std::move(image));
  }
  if (thumbnails.empty()) return {};
  return Ingredients::drawSheet(thumbnails, Ingredients::kSheetWidth, Ingredients::kSheetHeight);
}

void SentToModel::startPreview() {
  // Raised before the empty case is handled, so removing the last piece also outdates a sheet in
  // progress: if generation 3 is composing, this makes it 4 and the result of 3 is dropped.
  const std::uint64_t generation = ++generation_;
  if (pictures_.empty()) {
    // No pieces: the box says so at once, and no earlier preview comes back.
    sheet_ = QImage();
    box_->update();
    emit sheetChanged();
    return;
  }
  QPointer<SentToModel> self(this);
  // QtConcurrent::run() copies the composer and the paths, so later changes to pictures_ do not
  // reach the worker. The previous sheet stays on show until the new one is done.
  finishPreview(self, QtConcurrent::run(composer_, pictures_), generation, [self](QImage image) {
    // finishPreview() has tested self just before this call, so it is used here without another
    // test.
    self->sheet_ = std::move(image);
    self->box_->update();
    emit self->sheetChanged();
  });
}

bool SentToModel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == box_ && event->type() == QEvent::Paint) {
    QPainter painter(box_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, kWidth, kHeight), 8, 8);
    painter.fillPath(shape, Qt::black);
    painter.setClipPath(shape);
    // With pieces but no sheet, while the first is being composed or when no picture could be
    // read, neither branch runs and the box stays black.
    if (!sheet_.isNull()) {
      const QSizeF fitted = QSizeF(sheet_.size()).scaled(QSizeF(kWidth, kHeight), Qt::KeepAspectRatio);
      painter.drawImage(QRectF(QPointF((kWidth - fitted.width()) / 2, (kHeight - fitted.height()) / 2), fitted),
                        sheet_);
    } else if (items_.empty()) {
      painter.setPen(DesignColor::withOpacity(Qt::white, 0.6));
      painter.setFont(DesignFont::caption());
      painter.drawText(QRectF(0, 0, kWidth, kHeight), Qt::AlignCenter, qs(kNoPieces));
    }
    // Stops the event here, so the box's own painting does not follow.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace brevanto
