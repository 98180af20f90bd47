/*
 * Shows what a clean-up would still take out of the edit and carries it out, either a whole kind
 * at once or cut by cut. The rows hold no counts of their own: signals from the model lead to
 * refresh, which works the details out again and writes them into the labels, and the buttons hand
 * the change to the model with its undo stack. Review… collects the cuts and emits them for a
 * dialog to show. In that dialog the set of chosen ids decides what is ticked, summed up and
 * finally cut, and the widgets are brought in line with it.
 */
#include "editor/CleanupRows.h"

#include <fmt/format.h>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "editor/Divider.h"
#include "editor/EditorModel.h"
#include "foundation/EnumTable.h"
#include "foundation/Formatting.h"
#include "model/edit/EditApplier.h"

namespace brevanto {

namespace {

const char* const kNoneLeft = "None left";

// The switch has no default, so a compiler can warn when a new reason lacks its label; a value
// outside the enum gives an empty string.
QString reasonLabel(CleanupCut::Reason reason) {
  switch (reason) {
    case CleanupCut::Reason::filler:
      return "Filler";
    case CleanupCut::Reason::phrase:
      return "Filler phrase";
    case CleanupCut::Reason::stutter:
      return "Stutter";
    case CleanupCut::Reason::retake:
      return "Restarted phrase";
    case CleanupCut::Reason::pause:
      return "Pause";
    case CleanupCut::Reason::earlierTake:
      return "Earlier take";
  }
  return {};
}

}  // namespace

// Works without a model too: nothing is connected then, and the last refresh leaves the rows with
// nothing to remove.
CleanupRows::CleanupRows(EditorModel* model, QWidget* parent) : QWidget(parent), model_(model) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  pauses_ = makeRow("Pauses", {});
  fillers_ = makeRow("Fillers and repeats",
                     "Words from the hook, key phrases and names you keep stay; Review… shows every cut.");
  takes_ =
      makeRow("Earlier takes", "Lines you read again from the script: the earlier attempts go, the last take stays.");
  for (auto* row : {pauses_.widget, fillers_.widget, takes_.widget}) layout->addWidget(row);
  connect(pauses_.remove, &QPushButton::clicked, this, &CleanupRows::removePauses);
  connect(fillers_.remove, &QPushButton::clicked, this, &CleanupRows::removeFillers);
  connect(takes_.remove, &QPushButton::clicked, this, &CleanupRows::keepLastTakes);

  auto* reviewRow = new QHBoxLayout;
  reviewRow->setSpacing(8);
  reviewRow->addStretch(1);
  auto* review = new QPushButton("Review…");
  review->setObjectName("review");
  review->setToolTip("See each cut with its reason and choose which go");
  reviewRow->addWidget(review);
  layout->addLayout(reviewRow);
  connect(review, &QPushButton::clicked, this, &CleanupRows::openReview);

  if (model_) {
    connect(model_, &EditorModel::documentChanged, this, &CleanupRows::refresh);
    connect(model_, &EditorModel::transcriptChanged, this, &CleanupRows::refresh);
    connect(model_, &EditorModel::retakesChanged, this, &CleanupRows::refresh);
    // The script matters here because the row of earlier takes is shown only while there is one.
    connect(model_, &EditorModel::scriptChanged, this, &CleanupRows::refresh);
  }
  refresh();
}

// The returned Row holds plain pointers; the widgets belong to row.widget through its layout, and
// that belongs to this widget. The detail stays blank until setDetail fills it.
CleanupRows::Row CleanupRows::makeRow(const QString& title, const QString& help) {
  Row row;
  row.widget = new QWidget(this);
  row.widget->setToolTip(help);
  auto* h = new QHBoxLayout(row.widget);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(8);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  auto* name = new QLabel(title);
  QFont titleFont = DesignFont::body();
  titleFont.setWeight(QFont::Medium);
  name->setFont(titleFont);
  row.detail = new QLabel;
  row.detail->setFont(DesignFont::caption());
  texts->addWidget(name);
  texts->addWidget(row.detail);
  h->addLayout(texts);
  h->addStretch(1);
  row.remove = new QPushButton("Remove");
  row.remove->setObjectName("remove");
  h->addWidget(row.remove, 0, Qt::AlignVCenter);
  return row;
}

// A callback given through setOptions comes first, then the model's own options, then the defaults
// when the model is gone.
CleanupReview::Options CleanupRows::options() const {
  if (options_) return options_();
  return model_ ? model_->cleanupOptions() : defaultCleanupOptions();
}

// The 0.6 s is fixed text, not read from the summary, so it has to be kept in step with the limit
// used when the pauses are counted.
std::optional<std::string> CleanupRows::pauseDetail(const CleanupSummary& summary) {
  if (summary.pauseCount <= 0) return std::nullopt;
  return fmt::format("{} over 0.6 s · {} in all", summary.pauseCount, formatShortDuration(summary.pauseMs));
}

std::optional<std::string> CleanupRows::fillerDetail(int count) {
  if (count <= 0) return std::nullopt;
  return fmt::format("{} found", count);
}

// Adds up the source spans: retakes at 1000–3500 and 8000–9800 ms give 2500 + 1800 = 4300 ms under
// "2 retakes". Spans that overlap would be counted twice.
std::optional<std::string> CleanupRows::retakeDetail(const std::vector<Retake>& inEdit) {
  if (inEdit.empty()) return std::nullopt;
  double ms = 0;
  for (const auto& r : inEdit) ms += r.sourceToMs - r.sourceFromMs;
  const auto count = inEdit.size() == 1 ? std::string("1 retake") : fmt::format("{} retakes", inEdit.size());
  return fmt::format("{} · {}", count, formatShortDuration(ms));
}

// No detail means nothing is left, which also disables Remove. Both branches set the colour, since
// a row can go from one state to the other and back, for instance after an undo.
void CleanupRows::setDetail(Row& row, const std::optional<std::string>& detail) {
  if (detail) {
    row.detail->setText(QString::fromStdString(*detail));
    QPalette p = row.detail->palette();
    p.setColor(QPalette::WindowText, DesignColor::secondary(palette()));
    row.detail->setPalette(p);
  } else {
    row.detail->setText(QString("✓ ") + kNoneLeft);
    QPalette p = row.detail->palette();
    p.setColor(QPalette::WindowText, QColor::fromRgbF(0.2f, 0.78f, 0.35f));
    row.detail->setPalette(p);
  }
  row.remove->setEnabled(detail.has_value());
}

// Without a model, transcript or document the three details stay empty, and setDetail then treats
// each row as having nothing left.
void CleanupRows::refresh() {
  std::optional<std::string> pause, filler, takes;
  if (model_ && model_->transcript() && model_->document()) {
    const auto& t = *model_->transcript();
    const auto& segments = model_->document()->timeline.segments;
    const auto summary = cleanupSuggestions(t.words, model_->document()->timeline, t.locale);
    pause = pauseDetail(summary);
    filler = fillerDetail(summary.hitCount);
    // The model's retakes are narrowed to the current segments first, so that those already cut
    // don't count.
    takes = retakeDetail(Retake::inTimeline(model_->retakes(), segments));
  }
  setDetail(pauses_, pause);
  setDetail(fillers_, filler);
  setDetail(takes_, takes);
  takes_.widget->setVisible(model_ && model_->script().has_value());
}

// Nothing is updated here or in the two methods below: the rows follow the model's change signals
// connected in the constructor.
void CleanupRows::removePauses() {
  if (model_) model_->removePauses(model_->undoStack());
}

void CleanupRows::removeFillers() {
  if (model_) model_->removeFillers(options(), model_->undoStack());
}

void CleanupRows::keepLastTakes() {
  if (model_) model_->keepLastTakes(model_->undoStack());
}

// The cuts are found afresh against the current timeline at each click. An empty list is emitted
// as well, and the dialog has its own view for it.
void CleanupRows::openReview() {
  if (!model_ || !model_->transcript() || !model_->document()) return;
  const auto& t = *model_->transcript();
  emit reviewRequested(CleanupReview::findCuts(t.words, model_->document()->timeline, t.locale, options()));
}

QString CleanupRows::pauseText() const { return pauses_.detail->text(); }
QString CleanupRows::fillerText() const { return fillers_.detail->text(); }
std::optional<QString> CleanupRows::retakeText() const {
  // isHidden asks whether the row itself was hidden, whereas isVisible would also be false while a
  // parent isn't on screen yet.
  if (takes_.widget->isHidden()) return std::nullopt;
  return takes_.detail->text();
}

// ---- the review sheet ------------------------------------------------------------------

namespace {

// One cut of the review: its tick, reason, lock and context; a click elsewhere on
// the row plays it.
class CleanupReviewRow : public QWidget {
 public:
  // The row has no link to the dialog's choice: the dialog connects to tick and passes in what a
  // click should play.
  CleanupReviewRow(const CleanupCut& cut, std::function<void()> play, QWidget* parent = nullptr)
      : QWidget(parent), play_(std::move(play)) {
    setObjectName(QStringLiteral("cut%1").arg(cut.id));
    setCursor(Qt::PointingHandCursor);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(10, 6, 10, 6);
    line->setSpacing(8);
    tick = new QCheckBox;
    tick->setObjectName(QStringLiteral("tick"));
    // The box has no text of its own, so a screen reader gets the reason instead.
    tick->setAccessibleName(reasonLabel(cut.reason));
    line->addWidget(tick, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* head = new QHBoxLayout;
    head->setSpacing(4);
    auto* reason = new QLabel(reasonLabel(cut.reason));
    QFont medium = DesignFont::caption();
    medium.setWeight(QFont::Medium);
    reason->setFont(medium);
    QPalette secondary = reason->palette();
    secondary.setColor(QPalette::WindowText, DesignColor::secondary(palette()));
    reason->setPalette(secondary);
    head->addWidget(reason);
    if (cut.protectedBy) {
      auto* lock = new QLabel;
      lock->setObjectName(QStringLiteral("lock"));
      const QColor orange(255, 159, 10);
      lock->setPixmap(Symbols::pixmap("lock.fill", 10, orange, devicePixelRatioF()));
      auto* rule = new QLabel(QString::fromStdString(*cut.protectedBy));
      rule->setObjectName(QStringLiteral("protectedBy"));
      rule->setFont(DesignFont::caption());
      rule->setStyleSheet(QStringLiteral("color: #ff9f0a"));
      head->addWidget(lock);
      head->addWidget(rule);
    }
    head->addStretch(1);
    column->addLayout(head);
    context = new QLabel(QString::fromStdString(cut.context));
    context->setFont(DesignFont::body());
    context->setWordWrap(true);
    // Room for two lines of the font and 2 pixels more; a longer context is cut off.
    context->setMaximumHeight(2 * context->fontMetrics().lineSpacing() + 2);
    column->addWidget(context);
    line->addLayout(column, 1);
  }
  // Changes just the text colour; the box itself is set by the dialog's refresh.
  void setTicked(bool on) {
    QPalette p = context->palette();
    p.setColor(QPalette::WindowText, on ? DesignColor::primary(palette()) : DesignColor::secondary(palette()));
    context->setPalette(p);
  }
  QCheckBox* tick = nullptr;
  QLabel* context = nullptr;

 protected:
  // The check box handles its own clicks, while the labels let theirs through to the row, so
  // ticking doesn't start playback.
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && play_) play_();
  }

 private:
  std::function<void()> play_;
};

}  // namespace

// With nothing ticked the saved time is left out, whatever its value.
std::string CleanupReviewDialog::summary(std::size_t ticked, std::size_t all, double savedMs) {
  if (ticked == 0) return "Nothing ticked";
  return fmt::format("{} of {} · {} shorter", ticked, all, formatShortDuration(savedMs));
}

// The cuts are a snapshot: the list isn't searched again while the dialog is open.
CleanupReviewDialog::CleanupReviewDialog(EditorModel* model, std::vector<CleanupCut> cuts, QWidget* parent)
    : QDialog(parent), model_(model), cuts_(std::move(cuts)) {
  setObjectName(QStringLiteral("cleanupReview"));
  setWindowTitle("Review Cleanup");
  setWindowModality(Qt::WindowModal);
  setFixedSize(440, 520);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* header = new QWidget;
  auto* headerColumn = new QVBoxLayout(header);
  headerColumn->setContentsMargins(12, 12, 12, 12);
  headerColumn->setSpacing(2);
  auto* title = new QLabel("Review Cleanup");
  title->setFont(DesignFont::headline());
  auto* hint = new QLabel("Untick anything that should stay. Click a row to hear it.");
  hint->setFont(DesignFont::caption());
  QPalette secondary = hint->palette();
  secondary.setColor(QPalette::WindowText, DesignColor::secondary(palette()));
  hint->setPalette(secondary);
  headerColumn->addWidget(title);
  headerColumn->addWidget(hint);
  layout->addWidget(header);
  layout->addWidget(divider());

  // With no cuts rows_ stays empty, and refresh at the end then reports nothing ticked and
  // disables Apply.
  if (cuts_.empty()) {
    auto* empty = new QWidget;
    empty->setObjectName(QStringLiteral("nothingLeft"));
    auto* column = new QVBoxLayout(empty);
    column->addStretch(1);
    auto* mark = new QLabel;
    mark->setPixmap(Symbols::pixmap("checkmark", 28, DesignColor::secondary(palette()), devicePixelRatioF()));
    mark->setAlignment(Qt::AlignCenter);
    auto* words = new QLabel("Nothing left to clean up");
    words->setFont(DesignFont::headline());
    words->setAlignment(Qt::AlignCenter);
    column->addWidget(mark);
    column->addWidget(words);
    column->addStretch(1);
    layout->addWidget(empty, 1);
  } else {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("cuts"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* rows = new QWidget;
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(0);
    for (const auto& cut : cuts_) {
      // The lambda keeps its own copy of the cut, so it doesn't depend on the loop's reference.
      auto* row = new CleanupReviewRow(cut, [this, cut] { play(cut); });
      connect(row->tick, &QCheckBox::toggled, this, [this, id = cut.id](bool on) { setChosen(id, on); });
      // Both maps are filled together under the cut's id, so ids must be unique: a second row with
      // the same id would replace the first here, and refresh would no longer reach that one.
      rows_[cut.id] = row->tick;
      rowWidgets_[cut.id] = row;
      column->addWidget(row);
    }
    // Takes up the spare height, so that a few rows stay at the top.
    column->addStretch(1);
    scroll->setWidget(rows);
    layout->addWidget(scroll, 1);
  }
  layout->addWidget(divider());

  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(12, 12, 12, 12);
  footer->setSpacing(8);
  summary_ = new QLabel;
  summary_->setObjectName(QStringLiteral("summary"));
  summary_->setFont(DesignFont::digits(11, QFont::Normal));
  summary_->setPalette(secondary);
  footer->addWidget(summary_);
  footer->addStretch(1);
  auto* cancel = new QPushButton("Cancel");
  cancel->setObjectName(QStringLiteral("cancel"));
  // Buttons in a dialog are auto-default, and a focused Cancel would otherwise take Return away
  // from Apply.
  cancel->setAutoDefault(false);
  remove_ = new QPushButton("Apply");
  remove_->setObjectName(QStringLiteral("apply"));
  remove_->setDefault(true);
  footer->addWidget(cancel);
  footer->addWidget(remove_);
  layout->addLayout(footer);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(remove_, &QPushButton::clicked, this, &CleanupReviewDialog::removeChosen);

  // Everything starts ticked but what a keep rule protects.
  for (const int id : CleanupCut::unprotected(cuts_)) chosen_.insert(id);
  // Has to come last: it needs summary_, remove_ and the rows, and it sets the boxes from chosen_,
  // which was filled directly.
  refresh();
}

// Reached from a user's tick and from direct calls alike; as chosen_ is a set, repeating a call
// changes nothing.
void CleanupReviewDialog::setChosen(int id, bool chosen) {
  if (chosen)
    chosen_.insert(id);
  else
    chosen_.erase(id);
  refresh();
}

// The result keeps the order of cuts_, not the order of ticking.
std::vector<CleanupCut> CleanupReviewDialog::chosenCuts() const {
  std::vector<CleanupCut> picked;
  for (const auto& c : cuts_)
    if (chosen_.count(c.id)) picked.push_back(c);
  return picked;
}

QString CleanupReviewDialog::summaryText() const { return summary_->text(); }
QString CleanupReviewDialog::applyText() const { return remove_->text(); }
bool CleanupReviewDialog::canApply() const { return remove_->isEnabled(); }

// Brings the widgets in line with chosen_. Two ticked cuts at 1000–1400 and 5000–5900 ms save 400
// + 900 = 1300 ms, and the button reads "Cut 2".
void CleanupReviewDialog::refresh() {
  const auto picked = chosenCuts();
  double saved = 0;
  for (const auto& c : picked) saved += c.toMs - c.fromMs;
  summary_->setText(QString::fromStdString(summary(picked.size(), cuts_.size(), saved)));
  remove_->setText(picked.empty() ? QStringLiteral("Apply") : QStringLiteral("Cut %1").arg(picked.size()));
  remove_->setEnabled(!picked.empty());
  for (const auto& [id, tick] : rows_) {
    const bool on = chosen_.count(id) > 0;
    if (tick->isChecked() != on) {
      // Without the blocker setChecked would emit toggled, which calls setChosen and so this
      // method again in the middle of the loop.
      const QSignalBlocker block(tick);
      tick->setChecked(on);
    }
    // The cast holds because the constructor puts nothing but CleanupReviewRow into rowWidgets_.
    static_cast<CleanupReviewRow*>(rowWidgets_.at(id))->setTicked(on);
  }
}

// A cut's times are source times, so the start is first mapped to the edit's output time.
void CleanupReviewDialog::play(const CleanupCut& cut) {
  if (!model_ || !model_->document()) return;
  const auto at = model_->document()->timeline.outputMs(cut.fromMs);
  if (!at) return;  // no longer in the edit
  // A start at 5000 ms plays from 4000; one at 400 would give -600 and is held at 0.
  model_->seek(std::max(0.0, *at - 1000));
  // Toggling while it already plays would stop it, so then the seek alone is enough.
  if (!model_->isPlaying()) model_->togglePlayback();
}

void CleanupReviewDialog::removeChosen() {
  // The button is disabled in this case, but the method can also be called directly.
  if (chosen_.empty()) return;
  const auto picked = chosenCuts();
  accept();  // the sheet closes before the edit is made
  // model_ is a QPointer and turns null if the model is deleted while the dialog is open.
  if (model_) model_->applyCleanupCuts(picked, model_->undoStack());
}

}  // namespace brevanto
