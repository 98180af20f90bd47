/*
 * Builds the dialog that posts one file to the chosen accounts and keeps its widgets in step with
 * a model. Edits are written to the model as they are made; its changed signal runs refresh(),
 * which copies the model back into the widgets. build() makes every widget anew, at the start and
 * when the accounts change, and what was typed survives because the model holds it. A write by
 * refresh() should not return as an edit, hence the comparisons and signal blockers. The first
 * showing prepares the model, which also does the sending.
 */
#include "posts/views/PublishSheet.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/GalleryChip.h"
#include "design/SegmentedControl.h"
#include "design/Symbols.h"
#include "design/TextLabels.h"
#include "publishing/PostRules.h"
#include "publishing/PostScheduler.h"

namespace brevanto {

namespace {

using When = PublishSheetModel::When;
// The order of the segments: an index of the control is an index into this array, in buildWhen()
// as in refresh().
constexpr When kWhens[] = {When::now, When::later, When::next};
// In points; previewPixmap() multiplies them by the screen's pixel ratio.
constexpr int kPreviewWidth = 96, kPreviewHeight = 54;

// For string views, whose length has to be given as they need not end in a null character.
QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// A plain text field `lines` tall at first, growing with its text up to `most` lines.
QPlainTextEdit* growingField(const QString& placeholder, int lines, int most) {
  auto* field = new QPlainTextEdit;
  field->setPlaceholderText(placeholder);
  // Tab moves on to the next field instead of putting a tab into the text.
  field->setTabChangesFocus(true);
  const auto fit = [field, lines, most] {
    const int lineHeight = field->fontMetrics().lineSpacing();
    // A QPlainTextEdit's document gives its height in lines, not pixels. With 3 and 6 as the
    // bounds, one line of text is shown as 3, five as 5 and nine as 6.
    const int shown = std::clamp(int(field->document()->size().height()), lines, most);
    // Text lines plus the document's margin above and below and 4 more: three lines of 16 with a
    // margin of 4 make 60.
    field->setFixedHeight(shown * lineHeight + 2 * int(field->document()->documentMargin()) + 4);
  };
  // The field is also the connection's context, so the connection ends with it.
  QObject::connect(field, &QPlainTextEdit::textChanged, field, fit);
  // Sets the first height, as no text change has happened yet.
  fit();
  return field;
}

// Writes only a differing text. Setting the same one again would put the cursor at the start and
// drop the undo history each time a refresh follows a key press.
void setPlainText(QPlainTextEdit* field, const std::string& text) {
  const QString value = QString::fromStdString(text);
  if (field->toPlainText() != value) field->setPlainText(value);
}

// The same for a single line: setting the text again would move the cursor to its end while the
// person types in the middle.
void setLineText(QLineEdit* field, const std::string& text) {
  const QString value = QString::fromStdString(text);
  if (field->text() != value) field->setText(value);
}

// A rounded ground the cards sit on.
class CardGround : public QWidget {
 public:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(DesignColor::withOpacity(DesignColor::primary(palette()), 0.04));
    p.drawRoundedRect(rect(), 8, 8);
  }
};

// The thumbnail's preview: the picture filling the frame, else a ground with a symbol.
QPixmap previewPixmap(const std::optional<std::filesystem::path>& file, const QPalette& palette, qreal ratio) {
  // Made in device pixels and then marked with the ratio, so the painting below is done in points:
  // at a ratio of 2 the pixmap is 192 by 108 and is still drawn on as 96 by 54.
  QPixmap out(QSize(kPreviewWidth, kPreviewHeight) * ratio);
  out.setDevicePixelRatio(ratio);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(0, 0, kPreviewWidth, kPreviewHeight), 8, 8);
  p.setClipPath(clip);
  QImage picture;
  if (file) {
    QImageReader reader(QString::fromStdString(file->string()));
    // Turns the picture the way its orientation tag says; a photo taken upright would otherwise
    // lie on its side.
    reader.setAutoTransform(true);
    // A file that can't be read gives a null image, which ends in the same symbol as having no
    // file.
    picture = reader.read();
  }
  if (!picture.isNull()) {
    // Scaled until both sides cover the frame, then centred, the overhang being cut by the clip.
    // At a ratio of 1, a 1600 by 1000 picture becomes 96 by 60 and is drawn from y = -3, losing 3
    // points at the top and 3 at the bottom.
    const QSize filled =
        picture.size().scaled(QSize(kPreviewWidth, kPreviewHeight) * ratio, Qt::KeepAspectRatioByExpanding);
    const QImage scaled = picture.scaled(filled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QPointF corner((kPreviewWidth - filled.width() / ratio) / 2, (kPreviewHeight - filled.height() / ratio) / 2);
    p.drawImage(QRectF(corner, QSizeF(filled) / ratio), scaled);
  } else {
    p.fillRect(QRectF(0, 0, kPreviewWidth, kPreviewHeight),
               DesignColor::withOpacity(DesignColor::primary(palette), 0.06));
    const QPixmap symbol = Symbols::pixmap("photo", 18, DesignColor::secondary(palette), ratio);
    // Centres the 18 point symbol, which puts its corner at 39, 18.
    p.drawPixmap(QPointF((kPreviewWidth - 18) / 2.0, (kPreviewHeight - 18) / 2.0), symbol);
  }
  return out;
}

}  // namespace

// The model is a child of the dialog, so it is still there in the destructor's body. The widgets
// are built before the model's signal is connected, so a change can't reach refresh() ahead of
// them.
PublishSheet::PublishSheet(PostScheduler& publisher, std::filesystem::path file,
                           std::optional<std::filesystem::path> projectPath, Hooks hooks,
                           PublishSheetModel::Environment environment, QWidget* parent)
    : QDialog(parent),
      model_(new PublishSheetModel(publisher, std::move(file), std::move(projectPath), std::move(environment), this)),
      hooks_(std::move(hooks)) {
  setObjectName(QStringLiteral("publishSheet"));
  setWindowTitle(QStringLiteral("Post"));
  setFixedWidth(kWidth);
  build();
  connect(model_, &PublishSheetModel::changed, this, &PublishSheet::refresh);
  // Accounts connected or removed while the sheet is open redraw it.
  accountsWatcher_ = publisher.accounts().onChange;
  // The accounts have room for one listener, so this one calls the listener it replaces first. The
  // pointer guards against a call after the sheet has gone.
  publisher.accounts().onChange = [self = QPointer<PublishSheet>(this), previous = accountsWatcher_] {
    if (previous) previous();
    if (self)
      QMetaObject::invokeMethod(
          self,
          [self] {
            if (self) self->build();
          },
          Qt::QueuedConnection);
  };
  refresh();
}

// Puts back the listener found at the start. The model and its publisher are still alive here, as
// children are deleted only after this body.
PublishSheet::~PublishSheet() { model_->publisher().accounts().onChange = std::move(accountsWatcher_); }

void PublishSheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A dialog gets a show event each time it is shown; the model is to be prepared on the first one
  // only.
  if (prepared_) return;
  prepared_ = true;
  model_->prepare();
}

// Takes down what the last build made.
void PublishSheet::clearLayout() {
  QLayout* old = layout();
  if (!old) return;
  while (QLayoutItem* item = old->takeAt(0)) {
    // Deleted later rather than now, since events for these widgets may still be under way.
    if (QWidget* w = item->widget()) w->deleteLater();
    // The header and the footer are bare layouts in the column, so their widgets are reached one
    // level down. Deeper layouts belong to widgets and go with them.
    if (QLayout* l = item->layout()) {
      while (QLayoutItem* inner = l->takeAt(0)) {
        if (QWidget* w = inner->widget()) w->deleteLater();
        delete inner;
      }
    }
    delete item;
  }
  delete old;
}

QLayout* PublishSheet::buildHeader() {
  auto* header = new QHBoxLayout;
  header->addWidget(textLabel(QStringLiteral("Post"), DesignFont::headline()));
  header->addStretch();
  auto* fileName = textLabel({}, DesignFont::caption(), DesignColor::secondary(palette()));
  fileName->setObjectName(QStringLiteral("fileName"));
  const QString name = QString::fromStdString(model_->file().filename().string());
  // Shortened in the middle, which keeps the start of the name and its extension visible; the
  // tooltip has it in full.
  fileName->setText(QFontMetrics(fileName->font()).elidedText(name, Qt::ElideMiddle, kWidth / 2));
  fileName->setToolTip(name);
  header->addWidget(fileName);
  return header;
}

// Said when no account can post, with the way to connect one.
QWidget* PublishSheet::buildNoAccounts() {
  // Made whether or not there are accounts; refresh() decides if it is seen.
  noAccounts_ = new QWidget;
  noAccounts_->setObjectName(QStringLiteral("noAccounts"));
  auto* box = new QVBoxLayout(noAccounts_);
  box->setContentsMargins(0, 0, 0, 0);
  auto* words = textLabel(QString::fromStdString(PublishSheetModel::noAccountsText()), DesignFont::body(),
                          DesignColor::secondary(palette()));
  words->setWordWrap(true);
  box->addWidget(words);
  // The address is only a mark: a QLabel doesn't open links by itself unless told to, it emits
  // linkActivated.
  auto* link = new QLabel(QStringLiteral("<a href=\"settings\">Open Settings</a>"));
  link->setObjectName(QStringLiteral("openSettings"));
  connect(link, &QLabel::linkActivated, this, [this] {
    if (hooks_.openSettings) hooks_.openSettings();
  });
  box->addWidget(link);
  return noAccounts_;
}

// A chip per account, picked or not, in a row that scrolls sideways.
QWidget* PublishSheet::accountChips(const std::vector<SocialAccount>& accounts) {
  auto* chipRow = new QWidget;
  auto* chips = new QHBoxLayout(chipRow);
  chips->setContentsMargins(0, 0, 0, 0);
  chips->setSpacing(4);
  for (const SocialAccount& account : accounts) {
    // A click changes the model only; whether the chip is drawn as on is set by refresh(). The id
    // is copied, as the list of accounts ends with build().
    auto* chip = new GalleryChip(QString::fromStdString(account.name), std::string(symbolName(account.platform)),
                                 model_->isSelected(account.id), [this, id = account.id] { model_->toggle(id); });
    chip->setObjectName(QString::fromStdString("account-" + account.id));
    chip->setToolTip(qtext(displayName(account.platform)) + QStringLiteral(" \u00B7 ") +
                     QString::fromStdString(account.handle));
    // Kept by account id for refresh() to find; build() empties the map when the chips are
    // replaced.
    chips_[account.id] = chip;
    chips->addWidget(chip);
  }
  chips->addStretch();
  auto* scroller = new QScrollArea;
  scroller->setFrameShape(QFrame::NoFrame);
  // Both bars are hidden because the row is only as tall as a chip, and a bar would cover it.
  scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroller->setWidgetResizable(true);
  scroller->setWidget(chipRow);
  scroller->setFixedHeight(GalleryChip::kHeight + 2);
  return scroller;
}

// The project's thumbnail, what it is, and making another.
QWidget* PublishSheet::thumbnailRow() {
  auto* thumbRow = new QWidget;
  thumbRow->setObjectName(QStringLiteral("thumbnailRow"));
  auto* thumb = new QHBoxLayout(thumbRow);
  thumb->setContentsMargins(0, 0, 0, 0);
  thumb->setSpacing(12);
  preview_ = new QLabel;
  preview_->setObjectName(QStringLiteral("thumbnailPreview"));
  preview_->setFixedSize(kPreviewWidth, kPreviewHeight);
  thumb->addWidget(preview_);
  auto* words = new QVBoxLayout;
  words->setSpacing(2);
  words->addWidget(textLabel(QStringLiteral("Thumbnail"), DesignFont::system(12, QFont::DemiBold)));
  thumbnailNote_ = textLabel({}, DesignFont::caption(), DesignColor::secondary(palette()));
  thumbnailNote_->setObjectName(QStringLiteral("thumbnailNote"));
  thumbnailNote_->setWordWrap(true);
  words->addWidget(thumbnailNote_);
  thumb->addLayout(words, 1);
  thumb->addStretch();
  auto* make = new BVButton(QStringLiteral("Make one\u2026"), BVButtonStyle::Kind::secondary);
  make->setObjectName(QStringLiteral("makeThumbnail"));
  connect(make, &QAbstractButton::clicked, this, [this] {
    // Without a hook or a project the button does nothing. The row is only built for a project, so
    // the second test guards the dereference below.
    if (!hooks_.makeThumbnail || !model_->projectPath()) return;
    hooks_.makeThumbnail(this, *model_->projectPath(),
                         [model = QPointer<PublishSheetModel>(model_)](const std::filesystem::path& picture) {
                           if (model) model->useThumbnail(picture);
                         });
  });
  thumb->addWidget(make);
  return thumbRow;
}

// The title, text and hashtags, the thumbnail, and each account's card.
QWidget* PublishSheet::buildFields() {
  auto* fieldsBox = new QWidget;
  auto* fields = new QVBoxLayout(fieldsBox);
  fields->setContentsMargins(0, 0, 14, 0);  // clear of the scroll bar
  fields->setSpacing(12);
  title_ = new QLineEdit(QString::fromStdString(model_->title()));
  title_->setObjectName(QStringLiteral("sharedTitle"));
  title_->setPlaceholderText(QStringLiteral("Title (YouTube, Vimeo)"));
  // textEdited is emitted for the person's typing only, not for setText(), so refresh() can fill
  // the field without the text coming back here.
  connect(title_, &QLineEdit::textEdited, this, [this](const QString& t) { model_->setTitle(t.toStdString()); });
  fields->addWidget(title_);
  text_ = growingField(QStringLiteral("Text"), 3, 6);
  text_->setObjectName(QStringLiteral("sharedText"));
  // Filled before the signal below is connected, so the first text isn't sent back to the model as
  // an edit.
  setPlainText(text_, model_->text());
  connect(text_, &QPlainTextEdit::textChanged, this, [this] { model_->setText(text_->toPlainText().toStdString()); });
  fields->addWidget(text_);
  hashtags_ = new QLineEdit(QString::fromStdString(model_->hashtags()));
  hashtags_->setObjectName(QStringLiteral("sharedHashtags"));
  hashtags_->setPlaceholderText(QStringLiteral("Hashtags, e.g. brevanto maps"));
  connect(hashtags_, &QLineEdit::textEdited, this, [this](const QString& t) { model_->setHashtags(t.toStdString()); });
  fields->addWidget(hashtags_);
  // A rebuild may leave these pointing at widgets already set for deletion. Null means there is no
  // thumbnail row, which is what refreshThumbnail() tests.
  preview_ = nullptr;
  thumbnailNote_ = nullptr;
  if (model_->projectPath()) fields->addWidget(thumbnailRow());
  // Left empty here; refreshCards() fills it in the order of the selection.
  cardList_ = new QVBoxLayout;
  cardList_->setSpacing(12);
  fields->addLayout(cardList_);
  fields->addStretch();
  auto* scroller = new QScrollArea;
  // Both are kept because refresh() measures the inner box and gives the scroller its height.
  fields_ = scroller;
  fieldsBox_ = fieldsBox;
  scroller->setObjectName(QStringLiteral("fields"));
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroller->setWidgetResizable(true);
  scroller->setWidget(fieldsBox);
  return scroller;
}

// Now, or at a time.
QLayout* PublishSheet::buildWhen() {
  auto* whenRow = new QHBoxLayout;
  whenRow->setSpacing(8);
  QStringList labels;
  for (const When w : kWhens) labels << qtext(PublishSheetModel::label(w));
  when_ = new SegmentedControl(labels);
  when_->setObjectName(QStringLiteral("when"));
  when_->setAccessibleName(QStringLiteral("When"));
  // Follows kWhens, from which the labels above were made in the same order.
  connect(when_, &SegmentedControl::activated, this, [this](int index) { model_->setWhen(kWhens[index]); });
  whenRow->addWidget(when_);
  at_ = new QDateTimeEdit;
  at_->setObjectName(QStringLiteral("at"));
  at_->setCalendarPopup(true);
  at_->setDisplayFormat(QStringLiteral("d MMM yyyy, HH:mm"));
  connect(at_, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& t) {
    // Passed on as milliseconds since the epoch, so the moment stays the same whatever time zone
    // the picker shows.
    model_->setAt(std::chrono::system_clock::time_point(std::chrono::milliseconds(t.toMSecsSinceEpoch())));
  });
  whenRow->addWidget(at_);
  whenRow->addStretch();
  return whenRow;
}

// Holds everything that can be edited in one widget, so that refresh() can hide it in one go when
// there are no accounts or the posts are queued.
QWidget* PublishSheet::buildEditing(const std::vector<SocialAccount>& accounts) {
  editing_ = new QWidget;
  editing_->setObjectName(QStringLiteral("editing"));
  auto* edit = new QVBoxLayout(editing_);
  edit->setContentsMargins(0, 0, 0, 0);
  edit->setSpacing(16);
  edit->addWidget(accountChips(accounts));
  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  divider->setForegroundRole(QPalette::Mid);
  edit->addWidget(divider);

  edit->addWidget(buildFields());

  edit->addLayout(buildWhen());
  return editing_;
}

// Makes all three buttons at once; refresh() picks the ones to show and their words from the state
// of the model.
QLayout* PublishSheet::buildFooter() {
  auto* footer = new QHBoxLayout;
  footer->setSpacing(8);
  openPosts_ = new BVButton(QStringLiteral("Open Posts"), BVButtonStyle::Kind::secondary);
  openPosts_->setObjectName(QStringLiteral("openPosts"));
  connect(openPosts_, &QAbstractButton::clicked, this, [this] {
    if (hooks_.openPosts) hooks_.openPosts();
    accept();
  });
  footer->addWidget(openPosts_);
  footer->addStretch();
  cancel_ = new BVButton(QStringLiteral("Cancel"), BVButtonStyle::Kind::secondary);
  cancel_->setObjectName(QStringLiteral("cancel"));
  // The same button reads "Done" after sending, and closing then counts as accepted; before that
  // it is a refusal.
  connect(cancel_, &QAbstractButton::clicked, this, [this] { model_->done() ? accept() : reject(); });
  footer->addWidget(cancel_);
  send_ = new BVButton(QStringLiteral("Post"), BVButtonStyle::Kind::primary);
  send_->setObjectName(QStringLiteral("send"));
  // Closes nothing: the sheet stays open, and once the model is done refresh() shows the queued
  // note and "Open Posts".
  connect(send_, &QAbstractButton::clicked, this, [this] { model_->send(); });
  footer->addWidget(send_);
  return footer;
}

void PublishSheet::build() {
  clearLayout();
  // Both hold pointers to widgets just set for deletion. If they were kept, refreshCards() would
  // put the old cards into the new list.
  chips_.clear();
  cards_.clear();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);

  column->addLayout(buildHeader());

  const auto accounts = model_->postableAccounts();
  column->addWidget(buildNoAccounts());

  queued_ = symbolLabel("checkmark.circle", qtext(PublishSheetModel::kQueued), DesignFont::body(),
                        QColor::fromRgbF(0.20f, 0.78f, 0.35f), true);
  queued_->setObjectName(QStringLiteral("queued"));
  column->addWidget(queued_);

  // Built even when `accounts` is empty, so refresh() can fill its fields without testing each
  // one.
  column->addWidget(buildEditing(accounts));

  column->addLayout(buildFooter());
  // The cards are made in here, as are all the choices of what is visible.
  refresh();
}

void PublishSheet::refresh() {
  if (!editing_) return;
  const bool anyAccounts = !model_->postableAccounts().empty();
  const bool done = model_->done();
  // Just one of the three blocks is visible: the notice when there are no accounts, the queued
  // note when there are and the model is done, the editing block otherwise.
  noAccounts_->setVisible(!anyAccounts);
  queued_->setVisible(anyAccounts && done);
  editing_->setVisible(anyAccounts && !done);
  for (auto& [id, chip] : chips_) chip->setOn(model_->isSelected(id));
  setLineText(title_, model_->title());
  setPlainText(text_, model_->text());
  setLineText(hashtags_, model_->hashtags());
  refreshThumbnail();
  refreshCards();
  // As tall as the fields and cards, from 160 to 360 points; more scrolls.
  fieldsBox_->adjustSize();
  fields_->setFixedHeight(std::clamp(fieldsBox_->sizeHint().height(), 160, 360));
  // The place of the model's choice among the segments: `later` is at index 1.
  const int whenIndex = int(std::find(std::begin(kWhens), std::end(kWhens), model_->when()) - std::begin(kWhens));
  when_->setCurrentIndex(whenIndex);
  at_->setVisible(model_->when() == When::later);
  {
    // Raising the minimum or setting the time may emit dateTimeChanged, which would overwrite the
    // time in the model with one nobody picked.
    const QSignalBlocker quiet(at_);
    const auto now = QDateTime::currentDateTime();
    // Moved up at each refresh, so the picker's earliest time keeps pace with the clock while the
    // sheet is open.
    at_->setMinimumDateTime(now);
    at_->setDateTime(QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(model_->at().time_since_epoch()).count()));
  }
  openPosts_->setVisible(done);
  cancel_->setText(done ? QStringLiteral("Done") : QStringLiteral("Cancel"));
  send_->setVisible(!done && anyAccounts);
  send_->setText(model_->when() == When::now ? QStringLiteral("Post") : QStringLiteral("Schedule"));
  // Off without a chosen account, and while a send is under way so that a second click can't start
  // another.
  send_->setEnabled(!model_->selected().empty() && !model_->sending());
  // Last, after the blocks have been shown or hidden, so the dialog takes the height of what is
  // left. Its width is fixed.
  adjustSize();
}

void PublishSheet::refreshThumbnail() {
  if (!preview_) return;
  preview_->setPixmap(previewPixmap(model_->thumbnail(), palette(), devicePixelRatioF()));
  thumbnailNote_->setText(
      qtext(model_->thumbnail() ? PublishSheetModel::kThumbnailUse : PublishSheetModel::kNoThumbnail));
}

// Makes the widgets of one account's card and connects them; apart from the audience, their
// contents come from updateCard(), which refreshCards() calls right after.
PublishSheet::Card PublishSheet::makeCard(const SocialAccount& account) {
  Card card;
  card.box = new CardGround;
  card.box->setObjectName(QString::fromStdString("card-" + account.id));
  auto* column = new QVBoxLayout(card.box);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(4);
  auto* top = new QHBoxLayout;
  const QString heading =
      qtext(displayName(account.platform)) + QStringLiteral(" \u00B7 ") + QString::fromStdString(account.name);
  top->addWidget(symbolLabel(symbolName(account.platform), heading, DesignFont::system(12, QFont::DemiBold),
                             DesignColor::primary(palette())));
  top->addStretch();
  card.counter = textLabel({}, DesignFont::digits(11, QFont::Normal));
  card.counter->setObjectName(QStringLiteral("counter"));
  top->addWidget(card.counter);
  column->addLayout(top);
  // The handlers outlive the account passed in, so they carry a copy of its id and ask the model
  // for the post each time.
  const std::string id = account.id;
  const PostRules rules(account.platform);
  // Platforms that take only a caption get no title field, and updateCard() tests for that.
  if (!rules.captionOnly) {
    card.title = new QLineEdit;
    card.title->setObjectName(QStringLiteral("cardTitle"));
    card.title->setPlaceholderText(QStringLiteral("Title"));
    connect(card.title, &QLineEdit::textEdited, this, [this, id](const QString& t) {
      // Each handler reads the account's post, changes its one field and writes the post back, so
      // what the other fields hold is kept.
      SocialPost post = model_->card(id);
      post.title = t.toStdString();
      model_->setCard(id, post);
    });
    column->addWidget(card.title);
  }
  card.text = growingField(QStringLiteral("Text"), 2, 5);
  card.text->setObjectName(QStringLiteral("cardText"));
  auto* text = card.text;
  connect(card.text, &QPlainTextEdit::textChanged, this, [this, id, text] {
    SocialPost post = model_->card(id);
    post.text = text->toPlainText().toStdString();
    model_->setCard(id, post);
  });
  column->addWidget(card.text);
  // Platforms without a choice of audience return an empty list and get no picker.
  if (const auto levels = privacyChoices(account.platform); !levels.empty()) {
    auto* audience = new QHBoxLayout;
    audience->addWidget(textLabel(QStringLiteral("Who can see it"), DesignFont::caption()));
    auto* picker = new QComboBox;
    picker->setObjectName(QStringLiteral("privacy"));
    for (const auto& level : levels)
      picker->addItem(QString::fromStdString(PublishSheetModel::privacyLabel(level)), QString::fromStdString(level));
    const auto current = model_->card(id).privacy;
    picker->setCurrentIndex(
        current
            ? std::max(0, int(std::find(levels.begin(), levels.end(), *current) - levels.begin()) % int(levels.size()))
            : 0);
    // activated is emitted only when the person picks, not for setCurrentIndex() above. The item's
    // data holds the platform's own word for the level, its text the label shown.
    connect(picker, &QComboBox::activated, this, [this, id, picker](int index) {
      SocialPost post = model_->card(id);
      post.privacy = picker->itemData(index).toString().toStdString();
      model_->setCard(id, post);
    });
    audience->addWidget(picker);
    audience->addStretch();
    column->addLayout(audience);
  }
  // An empty holder for now; updateCard() puts the lines in and hides it when there are none.
  card.problems = new QWidget;
  card.problems->setObjectName(QStringLiteral("problems"));
  auto* problems = new QVBoxLayout(card.problems);
  problems->setContentsMargins(0, 0, 0, 0);
  problems->setSpacing(2);
  column->addWidget(card.problems);
  return card;
}

// Brings one card in line with the model without replacing its fields, so it can run after every
// key press.
void PublishSheet::updateCard(const std::string& id, Card& card) {
  const SocialPost post = model_->card(id);
  if (card.title) setLineText(card.title, post.title);
  {
    // textChanged is emitted for text set by code as well, and without the blocker it would be
    // written back to the model as an edit.
    const QSignalBlocker quiet(card.text);
    setPlainText(card.text, post.text);
  }
  const auto counter = model_->counter(id);
  card.counter->setText(QStringLiteral("%1/%2").arg(counter.count).arg(counter.limit));
  QPalette p = card.counter->palette();
  // Red once the text is over the platform's limit; the number shown is the count before the
  // stroke.
  p.setColor(QPalette::WindowText, counter.over() ? QColor(Qt::red) : DesignColor::secondary(palette()));
  card.counter->setPalette(p);
  auto* layout = card.problems->layout();
  // The lines are made anew each time, as their number and words change with the text. The items
  // are deleted at once, the labels from the event loop.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  const auto problems = model_->cardProblems(id);
  for (const auto& problem : problems) {
    auto* line = symbolLabel("exclamationmark.triangle", QString::fromStdString(problem), DesignFont::caption(),
                             DesignColor::warning(), true);
    line->setObjectName(QStringLiteral("problem"));
    layout->addWidget(line);
  }
  card.problems->setVisible(!problems.empty());
}

void PublishSheet::refreshCards() {
  // Cards of accounts no longer chosen go; the chosen keep their widgets (and the
  // person's cursor) and follow the selection's order.
  for (auto it = cards_.begin(); it != cards_.end();) {
    // An account that was removed may still be among the selected, so its existence is tested as
    // well.
    if (!model_->isSelected(it->first) || !model_->publisher().accounts().account(it->first)) {
      // Hidden at once, because the card is deleted only later and would stay on screen outside
      // the layout until then.
      it->second.box->hide();
      cardList_->removeWidget(it->second.box);
      it->second.box->deleteLater();
      // erase() returns the next entry; the erased iterator must not be advanced.
      it = cards_.erase(it);
    } else {
      ++it;
    }
  }
  int index = 0;
  for (const auto& id : model_->selected()) {
    const auto account = model_->publisher().accounts().account(id);
    // Skipped without using up an index, so the cards after it leave no gap in the list.
    if (!account) continue;
    auto it = cards_.find(id);
    if (it == cards_.end()) it = cards_.emplace(id, makeCard(*account)).first;
    // Taken out and put in again at its place in the selection: with B chosen before A, B's card
    // goes to 0 and A's to 1. The widget itself isn't remade, and for a new card the removal does
    // nothing.
    cardList_->removeWidget(it->second.box);
    cardList_->insertWidget(index++, it->second.box);
    updateCard(id, it->second);
  }
}

void PublishSheet::keyPressEvent(QKeyEvent* event) {
  // In a multi-line field Return belongs to the text and must not send the post.
  const bool inText = qobject_cast<QPlainTextEdit*>(focusWidget()) != nullptr;
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier &&
      !inText) {
    // Goes through the button, so Return can send only when a click could.
    if (send_->isVisible() && send_->isEnabled()) send_->click();
    // Handled even when nothing can be sent; passed on, the key could make QDialog press a default
    // button. Other keys, Escape among them, keep the dialog's own handling.
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace brevanto
