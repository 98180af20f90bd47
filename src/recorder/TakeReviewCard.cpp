/*
 * Shows a saved take's delivery figures and collects the user's reflection on it. Transcription
 * state drives the upper half: a change of status word starts a new measurement, whose result
 * lands in delivery_ or marks the delivery as missing. The lower half keeps the answers in members
 * and the text box, loads them from the take's folder and writes them back on save. Handlers
 * change the state and then call refresh, which derives visibility, button kinds and the Save
 * state from it, so new state belongs there too.
 */
#include "recorder/TakeReviewCard.h"

#include <algorithm>
#include <cmath>

#include <QComboBox>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/Dictation.h"
#include "capture/devices/Permissions.h"
#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/MiniSpinner.h"
#include "design/Symbols.h"
#include "foundation/Text.h"
#include "library/LibraryModel.h"
#include "speech/TranscriptionService.h"

namespace brevanto {

namespace {

// The most reviews trendText asks for when it works out the trend.
constexpr int kTrendLimit = 10;

QLabel* label(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setFont(font);
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, colour);
  l->setPalette(p);
  l->setWordWrap(true);
  return l;
}

// Cuts white space from both ends: "  hi\n" gives b = 2 and e = 4, so "hi". Blank text ends with b
// equal to e and gives an empty string, which canSave relies on.
std::string trimmed(const std::string& text) {
  const auto isSpace = [](unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  std::size_t b = 0, e = text.size();
  while (b < e && isSpace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && isSpace(static_cast<unsigned char>(text[e - 1]))) --e;
  return text.substr(b, e - b);
}

QFont smallFont() { return DesignFont::system(11, QFont::Normal); }

// The layout has no parent yet; the caller must set it on a widget or add it to another layout,
// which then owns it.
QHBoxLayout* row(int spacing) {
  auto* r = new QHBoxLayout;
  r->setContentsMargins(0, 0, 0, 0);
  r->setSpacing(spacing);
  return r;
}

}  // namespace

// The position in this list ties an option to its button in feelingButtons_. The texts themselves
// are what a review stores, so after rewording an option, older reviews no longer light its
// button.
const std::vector<std::string>& TakeReviewCard::feelingOptions() {
  static const std::vector<std::string> options = {"Confident", "Getting better", "Nervous",   "Distracted",
                                                   "Rushed",    "Lost my place",  "Enjoyed it"};
  return options;
}

// lookingAway is a fraction shown as a rounded percentage: 0.126 becomes 12.6 and then 13 %. It is
// left out when it was not measured. One filler stays singular; 0 and 2 take the "s".
std::string TakeReviewCard::deliveryLine(const DeliverySummary& d) {
  std::string line = std::to_string(d.wordsPerMinute) + " words a minute · " + std::to_string(d.fillers) + " filler" +
                     (d.fillers == 1 ? "" : "s");
  if (d.lookingAway)
    line += " · looked away ~" + std::to_string(static_cast<long>(std::round(*d.lookingAway * 100))) + " %";
  return line;
}

// One builder shared by all cards, returned by reference so that it can be assigned. Install it
// before a card is made: a card that finds it empty goes on showing the listening state until a
// later status change.
TakeReviewCard::DeliveryBuilder& TakeReviewCard::deliveryBuilder() {
  static DeliveryBuilder installed;
  return installed;
}

// Both halves must be built before the calls that follow, because refresh reaches into their
// labels, numbers_ and feelingButtons_. The measurement starts before the saved answers are
// loaded, but its result arrives later through the event loop.
TakeReviewCard::TakeReviewCard(AppModel& app, std::filesystem::path bundle, QWidget* parent)
    : QWidget(parent), app_(app), bundle_(std::move(bundle)), dictation_(new Dictation("Review", this)) {
  setMaximumWidth(kWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  buildDelivery(column);
  column->addWidget(buildReflection());
  followTranscription();
  refreshDelivery();
  loadSaved();
  refresh();
}

// The delivery's states, one shown at a time: listening back, the report with its
// tips, the take that could not be read, the take too short to coach.
void TakeReviewCard::buildDelivery(QVBoxLayout* column) {
  const QColor secondary = DesignColor::secondary(palette());
  const QFont small = smallFont();
  column->addWidget(label(QStringLiteral("Delivery"), DesignFont::headline(), DesignColor::primary(palette()), this));

  listening_ = new QWidget(this);
  auto* listeningRow = row(8);
  listening_->setLayout(listeningRow);
  listeningRow->addWidget(new MiniSpinner(12, listening_));
  listeningRow->addWidget(label(QStringLiteral("Listening back to your take…"), small, secondary, listening_), 1);
  column->addWidget(listening_);

  line_ = label({}, DesignFont::digits(13, QFont::Medium), secondary, this);
  column->addWidget(line_);
  tips_ = new QWidget(this);
  auto* tipsColumn = new QVBoxLayout(tips_);
  tipsColumn->setContentsMargins(0, 0, 0, 0);
  tipsColumn->setSpacing(4);
  column->addWidget(tips_);
  failed_ = label(QStringLiteral("Couldn't read the take, so there's no delivery report."), small, secondary, this);
  column->addWidget(failed_);

  tooShort_ = new QWidget(this);
  auto* shortRow = row(8);
  tooShort_->setLayout(shortRow);
  shortRow->addWidget(
      label(QStringLiteral("Oh no, too short to coach. Want to go for take 2?"), small, secondary, tooShort_), 1);
  takeTwoButton_ = new BVButton(QStringLiteral("Take 2"), BVButtonStyle::Kind::secondary, tooShort_);
  shortRow->addWidget(takeTwoButton_);
  column->addWidget(tooShort_);
  connect(takeTwoButton_, &QAbstractButton::clicked, this, &TakeReviewCard::recordTakeTwo);
}

// The reflection under a divider: the question with Talk, the text, confidence with
// the take-two choice, the feelings, and the saved trend beside Save.
QWidget* TakeReviewCard::buildReflection() {
  reflectionArea_ = new QWidget(this);
  auto* area = new QVBoxLayout(reflectionArea_);
  area->setContentsMargins(0, 0, 0, 0);
  area->setSpacing(12);
  auto* divider = new QWidget(reflectionArea_);
  divider->setFixedHeight(1);
  divider->setAutoFillBackground(true);
  QPalette dp = divider->palette();
  dp.setColor(QPalette::Window, DesignColor::quaternary(palette()));
  divider->setPalette(dp);
  area->addWidget(divider);
  area->addLayout(buildAskRow());

  text_ = new QPlainTextEdit(reflectionArea_);
  text_->setPlaceholderText(
      QStringLiteral("What did you mean to get across? What happened? Why? What will you do differently next take?"));
  // Sizes the box for two to six lines plus 12 pixels: with a line spacing of 17 that is 46 to 114
  // pixels high.
  const int lineHeight = QFontMetrics(text_->font()).lineSpacing();
  text_->setMinimumHeight(lineHeight * 2 + 12);
  text_->setMaximumHeight(lineHeight * 6 + 12);
  area->addWidget(text_);
  // Typing changes whether Save is allowed. refresh does not write to text_, so this cannot loop.
  connect(text_, &QPlainTextEdit::textChanged, this, &TakeReviewCard::refresh);
  problemLabel_ = label({}, smallFont(), DesignColor::warning(), reflectionArea_);
  area->addWidget(problemLabel_);

  area->addLayout(buildConfidenceRow());
  area->addLayout(buildFeelings());
  area->addLayout(buildSaveRow());
  return reflectionArea_;
}

// "How did it go?" and the Talk button, which turns into Stop while dictating.
QHBoxLayout* TakeReviewCard::buildAskRow() {
  auto* askRow = row(8);
  askRow->addWidget(label(QStringLiteral("How did it go?"), DesignFont::headline(), DesignColor::primary(palette()),
                          reflectionArea_));
  askRow->addStretch();
  talk_ = new BVButton(QStringLiteral("Talk"), BVButtonStyle::Kind::secondary, reflectionArea_);
  talk_->setSymbol("mic");
  talk_->setToolTip(QStringLiteral("Say how it felt, on this computer"));
  askRow->addWidget(talk_);
  connect(talk_, &QAbstractButton::clicked, this, &TakeReviewCard::toggleDictation);
  // The button follows the dictation's own signal and not the click, so it also turns back when
  // saving or hiding the card ends the dictation.
  connect(dictation_, &Dictation::listeningChanged, this, [this](bool on) {
    talk_->setText(on ? QStringLiteral("Stop") : QStringLiteral("Talk"));
    talk_->setSymbol(on ? "stop.fill" : "mic");
    talk_->setKind(on ? BVButtonStyle::Kind::record : BVButtonStyle::Kind::secondary);
  });
  return askRow;
}

// Confidence from 1 to 5, then the take-two choice.
QHBoxLayout* TakeReviewCard::buildConfidenceRow() {
  auto* confidenceRow = row(8);
  confidenceRow->addWidget(
      label(QStringLiteral("Confidence"), smallFont(), DesignColor::secondary(palette()), reflectionArea_));
  for (int n = 1; n <= 5; ++n) {
    auto* b = new BVButton(QString::number(n), BVButtonStyle::Kind::secondary, reflectionArea_);
    connect(b, &QAbstractButton::clicked, this, [this, n] { pressConfidence(n); });
    numbers_.push_back(b);
    confidenceRow->addWidget(b);
  }
  confidenceRow->addStretch();
  takeTwoPicker_ = new QComboBox(reflectionArea_);
  takeTwoPicker_->addItems(
      {QStringLiteral("Take 2?"), QStringLiteral("Yes"), QStringLiteral("Maybe"), QStringLiteral("No")});
  takeTwoPicker_->setAccessibleName(QStringLiteral("Take 2?"));
  takeTwoPicker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // activated fires for a user's choice and not for setCurrentIndex, so refresh can set the picker
  // without coming back here. Entry 0 means no answer; entries 1 to 3 become enum values 0 to 2,
  // so the entries must stay in the order of TakeTwo's values.
  connect(takeTwoPicker_, &QComboBox::activated, this, [this](int index) {
    setTakeTwo(index == 0 ? std::nullopt
                          : std::optional<TakeReview::TakeTwo>(static_cast<TakeReview::TakeTwo>(index - 1)));
  });
  confidenceRow->addWidget(takeTwoPicker_);
  return confidenceRow;
}

// The feelings as toggles, four to a row.
QGridLayout* TakeReviewCard::buildFeelings() {
  auto* grid = new QGridLayout;
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(4);
  const int perRow = 4;  // 520 less the padding holds four columns of at least 104
  for (std::size_t i = 0; i < feelingOptions().size(); ++i) {
    const std::string feeling = feelingOptions()[i];
    auto* b = new BVButton(QString::fromStdString(feeling), BVButtonStyle::Kind::secondary, reflectionArea_);
    b->setMinimumWidth(104);
    // The set is looked up at the time of the click, which makes the button a toggle.
    connect(b, &QAbstractButton::clicked, this,
            [this, feeling] { setFeeling(feeling, feelings_.count(feeling) == 0); });
    feelingButtons_.push_back(b);
    // Index 5 goes to row 5 / 4 = 1 and column 5 % 4 = 1.
    grid->addWidget(b, static_cast<int>(i) / perRow, static_cast<int>(i) % perRow, Qt::AlignLeft);
  }
  return grid;
}

// The trend of the latest reviews once saved, and Save.
QHBoxLayout* TakeReviewCard::buildSaveRow() {
  const QColor secondary = DesignColor::secondary(palette());
  auto* saveRow = row(8);
  savedRow_ = new QWidget(reflectionArea_);
  auto* savedInner = row(6);
  savedRow_->setLayout(savedInner);
  auto* chart = new QLabel(savedRow_);
  chart->setPixmap(Symbols::pixmap("chart.line.uptrend.xyaxis", 12, secondary, devicePixelRatioF()));
  savedInner->addWidget(chart);
  savedLabel_ = label({}, smallFont(), secondary, savedRow_);
  savedInner->addWidget(savedLabel_, 1);
  saveRow->addWidget(savedRow_, 1);
  saveRow->addStretch();
  save_ = new BVButton(QStringLiteral("Save review"), BVButtonStyle::Kind::primary, reflectionArea_);
  connect(save_, &QAbstractButton::clicked, this, &TakeReviewCard::save);
  saveRow->addWidget(save_);
  return saveRow;
}

// The delivery is made again whenever the take's transcription changes state.
void TakeReviewCard::followTranscription() {
  // Remembers the starting word, so that the first signal is compared with what the constructor
  // already measured for.
  lastWord_ = statusWord();
  connect(&app_.transcription(), &TranscriptionService::statusChanged, this, [this](const QString& folder) {
    // The signal covers other takes as well, and both paths are standardized so that two spellings
    // of one folder match.
    if (AppModel::standardized(folder.toStdString()) != AppModel::standardized(bundle_)) return;
    const std::string word = statusWord();
    if (word == lastWord_) return;
    lastWord_ = word;
    refreshDelivery();
  });
}

TakeReviewCard::~TakeReviewCard() { dictation_->stop(); }

// Boils the status down to three words. A take with no status counts as ready, just like a
// finished one, so a move from none to done does not measure again.
std::string TakeReviewCard::statusWord() const {
  const auto status = app_.transcription().status(bundle_);
  if (!status || status->kind == TranscriptionService::Status::Kind::done) return "ready";
  return status->kind == TranscriptionService::Status::Kind::working ? "working" : "failed";
}

// Starts a new round and makes earlier ones stale. A report already on show stays until the new
// result replaces it, while a missing mark is withdrawn at once, which brings the reflection back.
void TakeReviewCard::refreshDelivery() {
  const int run = ++refreshes_;
  if (deliveryMissing_) {
    deliveryMissing_ = false;
    emit deliveryMissingChanged(false);
  }
  if (statusWord() != "ready") return refresh();
  refresh();
  const auto apply = [this, run](std::optional<DeliverySummary> result) {
    // If round 1 is still measuring when the status changes, refreshes_ becomes 2 and the late
    // result of round 1 is dropped here.
    if (run != refreshes_) return;  // the status word changed meanwhile
    delivery_ = std::move(result);
    showTips();
    const bool missing = !delivery_.has_value();
    // Told on a change only, so listeners do not hear the same answer twice.
    if (deliveryMissing_ != missing) {
      deliveryMissing_ = missing;
      emit deliveryMissingChanged(missing);
    }
    refresh();
  };
  // Without transcript analysis nothing can be said yet either way.
  if (!deliveryBuilder()) return;
  // The watcher is a child of the card: if the card goes first, the watcher goes with it and apply
  // is not called on a dead card.
  auto* watcher = new QFutureWatcher<std::optional<DeliverySummary>>(this);
  // Connected before setFuture, so that a future which finishes quickly is not missed.
  connect(watcher, &QFutureWatcherBase::finished, this, [watcher, apply] {
    watcher->deleteLater();
    // A future that ended without a result, for instance by being cancelled, is treated like a
    // take with no report.
    apply(watcher->future().isValid() && watcher->future().resultCount() > 0 ? watcher->future().result()
                                                                             : std::nullopt);
  });
  watcher->setFuture(deliveryBuilder()(bundle_));
}

void TakeReviewCard::loadSaved() {
  const auto review = TakeReview::load(bundle_);
  if (!review) return;
  // Keeps textChanged from running refresh while the other answers are still unset; the one call
  // at the end covers them together.
  QSignalBlocker quiet(text_);
  text_->setPlainText(QString::fromStdString(review->text));
  confidence_ = review->confidence;
  takeTwo_ = review->takeTwo;
  feelings_ = std::set<std::string>(review->feelings.begin(), review->feelings.end());
  savedTrend_ = trendText().value_or("");
  refresh();
}

// One answer of any kind is enough; text made up of white space does not count.
bool TakeReviewCard::canSave() const {
  return !trimmed(text_->toPlainText().toStdString()).empty() || confidence_ || takeTwo_ || !feelings_.empty();
}

// Dictation is stopped before the text is read. Saving again replaces the review but keeps its
// first creation time.
void TakeReviewCard::save() {
  dictation_->stop();
  TakeReview review;
  const auto existing = TakeReview::load(bundle_);
  review.createdAt = existing ? existing->createdAt
                              : std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  review.text = trimmed(text_->toPlainText().toStdString());
  review.confidence = confidence_;
  review.takeTwo = takeTwo_;
  // Walking the options, not the set, stores the feelings in display order and leaves out a loaded
  // feeling that is no longer an option.
  for (const auto& feeling : feelingOptions())
    if (feelings_.count(feeling)) review.feelings.push_back(feeling);
  // A review saved before the delivery result has arrived is written without one.
  if (delivery_) review.delivery = TakeReview::Delivery{delivery_->report};
  try {
    review.write(bundle_);
  } catch (const std::exception& e) {
    // On failure the answers stay on the card and savedTrend_ is untouched, so Save can be pressed
    // again.
    setProblem("Couldn't save the review: " + printable(e.what()));
    return;
  }
  setProblem(std::nullopt);
  // Worked out after the write, so that the review just saved can count in the trend.
  savedTrend_ = trendText().value_or("");
  refresh();
}

void TakeReviewCard::toggleDictation() {
  if (dictation_->isListening()) return dictation_->stop();
  // The callbacks hold a QPointer and do nothing once the card is gone.
  QPointer<TakeReviewCard> self(this);
  // Each text callback replaces the whole box, so what is already typed is handed over as the
  // starting text.
  dictation_->start(
      text_->toPlainText().toStdString(), app_.permissions().microphone() == PermissionState::granted,
      [self](const std::string& text) {
        if (self) self->text_->setPlainText(QString::fromStdString(text));
      },
      [self](const std::optional<std::string>& problem) {
        if (self) self->setProblem(problem);
      });
}

void TakeReviewCard::recordTakeTwo() {
  RecorderModel& r = app_.recorder();
  // The last take and any error are put away before the new take is started.
  r.setLastRecording(std::nullopt);
  r.setErrorMessage(std::nullopt);
  app_.toggleRecording();
}

std::optional<std::string> TakeReviewCard::trendText() const {
  std::vector<std::filesystem::path> bundles;
  for (const auto& project : app_.library().projects()) bundles.push_back(project.url);
  // Adds this take to the candidates even when the library does not list it.
  bundles.push_back(bundle_);
  std::vector<TakeReview> reviews;
  for (auto& [url, review] : TakeReview::recent(bundles, kTrendLimit)) reviews.push_back(std::move(review));
  return TakeReview::trend(reviews);
}

void TakeReviewCard::setText(const QString& text) { text_->setPlainText(text); }

// Pressing the chosen number again clears it: with 3 chosen, 3 gives no answer and 4 gives 4.
void TakeReviewCard::pressConfidence(int n) {
  confidence_ = confidence_ == n ? std::nullopt : std::optional<int>(n);
  refresh();
}

void TakeReviewCard::setTakeTwo(std::optional<TakeReview::TakeTwo> choice) {
  takeTwo_ = choice;
  refresh();
}

void TakeReviewCard::setFeeling(const std::string& feeling, bool on) {
  // insert and erase return different types, so both are cast to void to fit one conditional
  // expression.
  on ? (void)feelings_.insert(feeling) : (void)feelings_.erase(feeling);
  refresh();
}

void TakeReviewCard::setProblem(std::optional<std::string> problem) {
  problem_ = std::move(problem);
  refresh();
}

// Safe to call repeatedly, as it changes widgets and not the answers. A report hides the other
// delivery states; without one, a failed transcription wins over too short, and listening is what
// remains.
void TakeReviewCard::refresh() {
  const std::string word = statusWord();
  const bool has = delivery_.has_value();
  line_->setVisible(has);
  tips_->setVisible(has && !delivery_->tips.empty());
  failed_->setVisible(!has && word == "failed");
  tooShort_->setVisible(!has && word != "failed" && deliveryMissing_);
  listening_->setVisible(!has && word != "failed" && !deliveryMissing_);
  if (has) {
    line_->setText(QString::fromStdString(deliveryLine(*delivery_)));
  }
  // With no report to be had, the card shrinks to the offer of a second take.
  reflectionArea_->setVisible(!deliveryMissing_);
  problemLabel_->setVisible(problem_.has_value());
  if (problem_) problemLabel_->setText(QString::fromStdString(*problem_));
  for (int n = 1; n <= 5; ++n)
    numbers_[static_cast<std::size_t>(n - 1)]->setKind(confidence_ == n ? BVButtonStyle::Kind::primary
                                                                        : BVButtonStyle::Kind::secondary);
  // The reverse of the picker's handler: no answer is entry 0, and enum value 0 is entry 1.
  takeTwoPicker_->setCurrentIndex(takeTwo_ ? static_cast<int>(*takeTwo_) + 1 : 0);
  for (std::size_t i = 0; i < feelingOptions().size(); ++i)
    feelingButtons_[i]->setKind(feelings_.count(feelingOptions()[i]) ? BVButtonStyle::Kind::primary
                                                                     : BVButtonStyle::Kind::secondary);
  savedRow_->setVisible(savedTrend_.has_value());
  // A set but empty trend still means the review is saved, so the row shows a general sentence
  // instead.
  if (savedTrend_)
    savedLabel_->setText(savedTrend_->empty() ? QStringLiteral("Saved. Review a few takes to see your trend.")
                                              : QString::fromStdString(*savedTrend_));
  save_->setEnabled(canSave());
}

void TakeReviewCard::showTips() {
  auto* tipsColumn = static_cast<QVBoxLayout*>(tips_->layout());
  // takeAt hands over the layout item, so it is deleted here along with its row; deleting the row
  // takes its icon and label too. The old tips go even when there is no new delivery.
  while (QLayoutItem* item = tipsColumn->takeAt(0)) {
    delete item->layout();
    delete item->widget();
    delete item;
  }
  if (!delivery_) return;
  for (const auto& tip : delivery_->tips) {
    auto* tipRow = new QWidget(tips_);
    auto* r = row(6);
    tipRow->setLayout(r);
    auto* bulb = new QLabel(tipRow);
    bulb->setPixmap(Symbols::pixmap("lightbulb", 11, DesignColor::secondary(palette()), devicePixelRatioF()));
    r->addWidget(bulb, 0, Qt::AlignTop);
    r->addWidget(label(QString::fromStdString(tip), DesignFont::system(11, QFont::Normal),
                       DesignColor::primary(palette()), tipRow),
                 1);
    tipsColumn->addWidget(tipRow);
    // A widget added to a parent already on screen starts hidden.
    tipRow->show();
  }
}

// Dictation must not go on listening while the card is out of sight.
void TakeReviewCard::hideEvent(QHideEvent* event) {
  dictation_->stop();
  QWidget::hideEvent(event);
}

void TakeReviewCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor fill = DesignColor::quaternary(palette());
  // Halves the colour's own opacity, so a fill at 0.2 is drawn at 0.1.
  fill.setAlphaF(fill.alphaF() * 0.5f);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(rect()), 12, 12);
}

}  // namespace brevanto
