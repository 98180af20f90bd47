/*
 * Shows the dialog in which a person picks a provider, a model and a shape, writes a prompt, adds
 * pictures, has thumbnails made and chooses one. Controls pass each edit straight to the shared
 * ThumbnailSheetModel, and its changed signal runs refresh, which writes the model's state back
 * into the widgets. Refresh therefore has to set widgets without its own writes counting as fresh
 * edits. It also touches every part of the sheet, so the constructor builds them all before it
 * connects the signal and refreshes once. The model's load waits for the first showing.
 */
#include "posts/views/ThumbnailSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/SegmentedControl.h"
#include "design/Symbols.h"
#include "design/TextLabels.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// Three tiles and two gaps take 3 * 150 + 2 * 8 = 466 pixels. The area around them has no
// horizontal scroll bar, so the sheet's fixed width, less its 24 pixel margins, has to hold that.
constexpr int kTileWidth = 150, kTileHeight = 84, kTileGap = 8, kColumns = 3;

// Passes the length along because a string_view need not end in a null character.
QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// One made picture: the picture scaled to fit on a rounded ground, ringed in the
// accent while it is the one the thumbnail is a copy of.
class MadeTile : public QAbstractButton {
 public:
  // Decodes the file here, once, at up to twice the tile's size so it stays sharp on dense screens
  // without holding the full picture in memory. A 1024 x 1024 file is read into 300 x 168 as 168 x
  // 168. Whether the tile is the source is fixed for its lifetime, so moving the ring takes new
  // tiles.
  MadeTile(const fs::path& file, bool isSource) : isSource_(isSource) {
    setFixedSize(kTileWidth, kTileHeight);
    setCursor(Qt::PointingHandCursor);
    QImageReader reader(QString::fromStdString(file.string()));
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid()) reader.setScaledSize(size.scaled(QSize(kTileWidth, kTileHeight) * 2, Qt::KeepAspectRatio));
    picture_ = reader.read();
    setToolTip(isSource ? QStringLiteral("The thumbnail") : QStringLiteral("Use this one"));
  }
  bool isSource() const { return isSource_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 8, 8);
    p.setClipPath(clip);
    // A file that could not be read leaves a null picture; its tile shows a faint ground and can
    // still be clicked.
    if (picture_.isNull()) {
      p.fillRect(rect(), DesignColor::withOpacity(DesignColor::primary(palette()), 0.06));
    } else {
      // Centres the whole picture without cropping: a 168 x 168 picture is drawn 84 x 84, starting
      // 33 pixels from the left and 0 from the top.
      const QSize fitted = picture_.size().scaled(size(), Qt::KeepAspectRatio);
      const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
      p.drawImage(target, picture_);
    }
    if (isSource_) {
      p.setClipping(false);
      QPen pen(DesignColor::accent(palette()), 3);
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      // A stroke is centred on its path, so insetting by half the 3 pixel pen keeps the entire
      // ring inside the tile.
      p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 7, 7);
    }
  }

 private:
  QImage picture_;
  bool isSource_;
};

// Empties a layout that may hold the very button whose click led here, so widgets are deleted
// later, not under their own signal. They stay children of the sheet until then, hence the
// immediate hide. The layout item is ours once taken, and deleting it does not delete its widget.
void clear(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
}

}  // namespace

ThumbnailSheet::ThumbnailSheet(std::shared_ptr<ThumbnailSheetModel> model, ChooseFiles chooseFiles, QWidget* parent)
    : QDialog(parent), model_(std::move(model)), chooseFiles_(std::move(chooseFiles)) {
  setObjectName(QStringLiteral("thumbnailSheet"));
  setWindowTitle(QStringLiteral("Thumbnail"));
  setFixedWidth(kWidth);
  // The caller may supply its own file chooser. The default returns nullopt on cancel, and then
  // the model is not called.
  if (!chooseFiles_)
    chooseFiles_ = [](QWidget* over) -> std::optional<std::vector<fs::path>> {
      const QStringList files = QFileDialog::getOpenFileNames(
          over, QStringLiteral("Add pictures"), {}, QStringLiteral("Pictures (*.png *.jpg *.jpeg *.heic *.webp)"));
      if (files.isEmpty()) return std::nullopt;
      std::vector<fs::path> out;
      for (const QString& f : files) out.emplace_back(f.toStdString());
      return out;
    };
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);
  column->addWidget(textLabel(QStringLiteral("Thumbnail"), DesignFont::headline()));

  QLayout* pickers = buildPickers();
  column->addLayout(pickers);

  buildKeyRow();
  column->addWidget(keyRow_);

  buildPrompt();
  column->addWidget(prompt_);

  QLayout* references = buildReferences();
  column->addLayout(references);

  buildProblem();
  column->addWidget(problem_);

  madeArea_ = new QScrollArea;
  madeArea_->setObjectName(QStringLiteral("made"));
  madeArea_->setFrameShape(QFrame::NoFrame);
  madeArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  madeArea_->setWidgetResizable(true);
  auto* grid = new QWidget;
  madeGrid_ = new QGridLayout(grid);
  madeGrid_->setContentsMargins(0, 0, 0, 0);
  madeGrid_->setSpacing(kTileGap);
  madeGrid_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  madeArea_->setWidget(grid);
  column->addWidget(madeArea_);

  auto* footer = new QHBoxLayout;
  footer->addStretch();
  auto* done = new BVButton(QStringLiteral("Done"), BVButtonStyle::Kind::secondary);
  done->setObjectName(QStringLiteral("done"));
  // Done just closes the sheet; there is nothing to apply, since each edit reached the model as it
  // was made.
  connect(done, &QAbstractButton::clicked, this, &QDialog::accept);
  footer->addWidget(done);
  make_ = new BVButton(QStringLiteral("Make"), BVButtonStyle::Kind::primary);
  make_->setObjectName(QStringLiteral("make"));
  connect(make_, &QAbstractButton::clicked, this, [this] { model_->make(); });
  footer->addWidget(make_);
  column->addLayout(footer);

  connect(model_.get(), &ThumbnailSheetModel::changed, this, &ThumbnailSheet::refresh);
  refresh();
}

// The provider, its model and the picture's shape.
QLayout* ThumbnailSheet::buildPickers() {
  auto* pickers = new QHBoxLayout;
  pickers->setSpacing(8);
  provider_ = new QComboBox;
  provider_->setObjectName(QStringLiteral("provider"));
  provider_->setAccessibleName(QStringLiteral("Provider"));
  // The enum value travels as item data, which is how the handler below gets the provider back and
  // how refresh finds the row to select.
  for (const auto p : ThumbnailMaker::kProviders) provider_->addItem(qtext(ThumbnailMaker::displayName(p)), int(p));
  connect(provider_, &QComboBox::activated, this,
          [this](int index) { model_->setProvider(ThumbnailMaker::Provider(provider_->itemData(index).toInt())); });
  pickers->addWidget(provider_);
  modelPicker_ = new QComboBox;
  modelPicker_->setObjectName(QStringLiteral("model"));
  modelPicker_->setAccessibleName(QStringLiteral("Model"));
  // The activated signal comes only from a person's choice, so refresh can clear, refill and
  // select in this box without setting the model again.
  connect(modelPicker_, &QComboBox::activated, this,
          [this](int index) { model_->setModel(modelPicker_->itemData(index).toString().toStdString()); });
  pickers->addWidget(modelPicker_, 1);
  QStringList shapes;
  for (const auto s : ThumbnailSheetModel::kShapes) shapes << qtext(s);
  shape_ = new SegmentedControl(shapes);
  shape_->setObjectName(QStringLiteral("shape"));
  shape_->setAccessibleName(QStringLiteral("Shape"));
  // The index is used directly in kShapes, so the segments must keep that array's order.
  connect(shape_, &SegmentedControl::activated, this,
          [this](int index) { model_->setAspect(std::string(ThumbnailSheetModel::kShapes[index])); });
  pickers->addWidget(shape_);
  return pickers;
}

// The provider's key, asked for when none is kept, and what is known of it.
void ThumbnailSheet::buildKeyRow() {
  keyRow_ = new QWidget;
  keyRow_->setObjectName(QStringLiteral("keyRow"));
  auto* box = new QVBoxLayout(keyRow_);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(4);
  auto* line = new QHBoxLayout;
  key_ = new QLineEdit;
  key_->setObjectName(QStringLiteral("key"));
  key_->setEchoMode(QLineEdit::Password);
  line->addWidget(key_, 1);
  saveKey_ = new BVButton(QStringLiteral("Save"), BVButtonStyle::Kind::secondary);
  saveKey_->setObjectName(QStringLiteral("saveKey"));
  connect(key_, &QLineEdit::textChanged, this, [this](const QString& t) { saveKey_->setEnabled(!t.isEmpty()); });
  connect(saveKey_, &QAbstractButton::clicked, this, [this] {
    // The text is copied before the field is cleared. Clearing also disables Save through
    // textChanged, and any refresh that saving sets off then finds the field already empty.
    const std::string typed = key_->text().toStdString();
    key_->clear();
    model_->saveKey(typed);
  });
  line->addWidget(saveKey_);
  box->addLayout(line);
  keyNote_ = textLabel({}, DesignFont::caption(), DesignColor::secondary(palette()));
  keyNote_->setObjectName(QStringLiteral("keyNote"));
  keyNote_->setWordWrap(true);
  box->addWidget(keyNote_);
}

// The prompt, two to four lines high as its text needs.
void ThumbnailSheet::buildPrompt() {
  prompt_ = new QPlainTextEdit;
  prompt_->setObjectName(QStringLiteral("prompt"));
  prompt_->setPlaceholderText(qtext(ThumbnailSheetModel::kPromptHint));
  prompt_->setTabChangesFocus(true);
  // A plain text document reports its height in lines, wrapped ones included, not in pixels. One
  // line still gets the height of two, and seven get four and scroll. With a line spacing of 16
  // and a margin of 4, three lines come to 48 + 8 + 4 = 60 pixels.
  const auto fit = [this] {
    const int lines = std::clamp(int(prompt_->document()->size().height()), 2, 4);
    prompt_->setFixedHeight(lines * prompt_->fontMetrics().lineSpacing() +
                            2 * int(prompt_->document()->documentMargin()) + 4);
  };
  connect(prompt_, &QPlainTextEdit::textChanged, this, [this, fit] {
    fit();
    model_->setPrompt(prompt_->toPlainText().toStdString());
  });
  fit();
}

// The pictures the thumbnail is made from: the cover frame and those added.
QLayout* ThumbnailSheet::buildReferences() {
  auto* references = new QHBoxLayout;
  references->setSpacing(8);
  useCover_ = new QCheckBox(QStringLiteral("Use the cover frame"));
  useCover_->setObjectName(QStringLiteral("useCover"));
  connect(useCover_, &QCheckBox::toggled, this, [this](bool on) { model_->setUseCover(on); });
  references->addWidget(useCover_);
  // The chips have a layout of their own so that refreshReferences can empty it without removing
  // the check box or the add button.
  referenceChips_ = new QHBoxLayout;
  referenceChips_->setSpacing(8);
  references->addLayout(referenceChips_);
  auto* add = new QToolButton;
  add->setObjectName(QStringLiteral("addPictures"));
  add->setText(QStringLiteral("Add pictures\u2026"));
  connect(add, &QToolButton::clicked, this, [this] {
    if (const auto files = chooseFiles_(this)) model_->addPictures(*files);
  });
  references->addWidget(add);
  references->addStretch();
  return references;
}

// What went wrong with the last making, under a warning mark.
void ThumbnailSheet::buildProblem() {
  problem_ = new QWidget;
  problem_->setObjectName(QStringLiteral("problem"));
  auto* line = new QHBoxLayout(problem_);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(6);
  auto* mark = new QLabel;
  mark->setPixmap(Symbols::pixmap("exclamationmark.triangle", 12, DesignColor::warning(), devicePixelRatioF()));
  line->addWidget(mark, 0, Qt::AlignTop);
  problemText_ = textLabel({}, DesignFont::caption(), DesignColor::warning());
  problemText_->setWordWrap(true);
  // Caps the message at three lines so that a long one cannot stretch the sheet.
  problemText_->setMaximumHeight(3 * problemText_->fontMetrics().lineSpacing() + 2);
  line->addWidget(problemText_, 1);
}

// A dialog can be hidden and shown again; the flag keeps the model from loading more than once.
void ThumbnailSheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (loaded_) return;
  loaded_ = true;
  model_->load();
}

// Brings all widgets in line with the model, whatever changed. It can run in the middle of a
// widget's own signal, so it must not delete the sender or disturb text being typed.
void ThumbnailSheet::refresh() {
  const ThumbnailSheetModel& m = *model_;
  provider_->setCurrentIndex(provider_->findData(int(m.provider())));
  modelPicker_->clear();
  const auto models = m.models();
  for (const auto& entry : models)
    modelPicker_->addItem(QString::fromStdString(entry.name), QString::fromStdString(entry.id));
  // A chosen model that the provider's list lacks is added under its id, so the box still shows
  // what is in use. With no match at all, findData gives -1 and the box shows no selection.
  if (!m.model().empty() && modelPicker_->findData(QString::fromStdString(m.model())) < 0)
    modelPicker_->addItem(QString::fromStdString(m.model()), QString::fromStdString(m.model()));
  modelPicker_->setCurrentIndex(modelPicker_->findData(QString::fromStdString(m.model())));
  const int shape =
      int(std::find(std::begin(ThumbnailSheetModel::kShapes), std::end(ThumbnailSheetModel::kShapes), m.aspect()) -
          std::begin(ThumbnailSheetModel::kShapes));
  shape_->setCurrentIndex(shape);
  keyRow_->setVisible(!m.hasKey());
  key_->setPlaceholderText(QString::fromStdString(m.keyPlaceholder()));
  // Needed for the first refresh, when the field is empty and no textChanged has yet come to
  // disable Save.
  saveKey_->setEnabled(!key_->text().isEmpty());
  keyNote_->setText(QString::fromStdString(m.keyNote()));
  // Replacing the text would move the cursor to the start and drop the undo history, so it is left
  // alone when the change came from typing here.
  if (prompt_->toPlainText().toStdString() != m.prompt()) prompt_->setPlainText(QString::fromStdString(m.prompt()));
  useCover_->setVisible(m.cover().has_value());
  {
    // Unlike a combo box's activated, toggled also fires when code sets the box, and would send
    // the value back to the model.
    const QSignalBlocker quiet(useCover_);
    useCover_->setChecked(m.useCover());
  }
  refreshReferences();
  problem_->setVisible(m.problem().has_value());
  problemText_->setText(QString::fromStdString(m.problem().value_or("")));
  refreshMade();
  make_->setText(m.working() ? QStringLiteral("Making\u2026") : QStringLiteral("Make"));
  make_->setEnabled(m.canMake());
  // Rows may have appeared, vanished or changed height above, so this comes last. The width is
  // fixed and only the height follows.
  adjustSize();
}

// Rebuilds the chips only when the list differs from the one last shown, as refresh also runs for
// changes that have nothing to do with it.
void ThumbnailSheet::refreshReferences() {
  if (model_->references() == shownReferences_) return;
  shownReferences_ = model_->references();
  clear(referenceChips_);
  for (const fs::path& file : model_->references()) {
    auto* chip = new QToolButton;
    chip->setObjectName(QStringLiteral("reference"));
    chip->setAutoRaise(true);
    chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    chip->setFont(DesignFont::caption());
    chip->setText(QString::fromStdString(file.filename().string()));
    chip->setIcon(QIcon(Symbols::pixmap("xmark", 11, DesignColor::secondary(palette()), devicePixelRatioF())));
    // The path is captured by value because the chip outlives this loop and the list it came from
    // changes on removal.
    connect(chip, &QToolButton::clicked, this, [this, file] { model_->removeReference(file); });
    referenceChips_->addWidget(chip);
    // A widget added to a layout is otherwise shown only later, and the resize at the end of
    // refresh would not count it.
    chip->show();
  }
}

void ThumbnailSheet::refreshMade() {
  const auto& made = model_->made();
  // Set before the early return below: with nothing made yet, both lists are empty and match, and
  // the area still has to be hidden.
  madeArea_->setVisible(!made.empty());
  // Each new tile decodes its file again, so unchanged tiles are kept. The source is compared too,
  // because choosing another picture moves the ring without altering the list.
  if (made == shownMade_ && model_->chosenSource() == shownSource_) return;
  shownMade_ = made;
  shownSource_ = model_->chosenSource();
  clear(madeGrid_);
  for (std::size_t i = 0; i < made.size(); ++i) {
    auto* tile = new MadeTile(made[i], made[i] == model_->chosenSource());
    tile->setObjectName(QString::fromStdString("made-" + std::to_string(i)));
    connect(tile, &QAbstractButton::clicked, this, [this, file = made[i]] { model_->choose(file); });
    // Fills row by row: picture 4, counted from 0, goes to row 1, column 1.
    madeGrid_->addWidget(tile, int(i) / kColumns, int(i) % kColumns);
    tile->show();
  }
  // Rounds up, so 4 pictures take 2 rows and 7 take 3.
  const int rows = int((made.size() + kColumns - 1) / kColumns);
  // The last row has no gap under it: 2 rows need 2 * 92 - 8 = 176 pixels and 3 need 268. Four
  // would need 360, so the area stops at 280 and scrolls. The lower bound turns the -8 of zero
  // rows into 0.
  madeArea_->setFixedHeight(std::min(280, std::max(0, rows * (kTileHeight + kTileGap) - kTileGap)));
}

// Plain Return saves the key while the key field has focus and otherwise starts a making, except
// in the prompt, where it belongs to the text. It is used up even when the button is disabled, so
// QDialog does not press a default button instead. Other keys, such as Escape to close, go to
// QDialog.
void ThumbnailSheet::keyPressEvent(QKeyEvent* event) {
  const bool inText = qobject_cast<QPlainTextEdit*>(focusWidget()) != nullptr;
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier &&
      !inText) {
    if (focusWidget() == key_) {
      if (saveKey_->isEnabled()) saveKey_->click();
    } else if (make_->isEnabled()) {
      make_->click();
    }
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace brevanto
