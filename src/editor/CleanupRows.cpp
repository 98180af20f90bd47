#include "editor/CleanupRows.h"

#include <fmt/format.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "design/DesignTokens.h"
#include "editor/EditorModel.h"
#include "foundation/EnumTable.h"
#include "foundation/Formatting.h"
#include "model/edit/EditApplier.h"

namespace brevanto {

namespace {

const char* const kNoneLeft = "None left";

QString reasonLabel(CleanupCut::Reason reason) {
  switch (reason) {
    case CleanupCut::Reason::filler:
      return "Filler";
    case CleanupCut::Reason::phrase:
      return "Filler phrase";
    case CleanupCut::Reason::stutter:
      return "Stutter";
    case CleanupCut::Reason::retake:
      return "Restart";
    case CleanupCut::Reason::pause:
      return "Pause";
    case CleanupCut::Reason::earlierTake:
      return "Earlier take";
  }
  return {};
}

}  // namespace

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
    connect(model_, &EditorModel::scriptChanged, this, &CleanupRows::refresh);
  }
  refresh();
}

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

CleanupReview::Options CleanupRows::options() const {
  if (options_) return options_();
  CleanupReview::Options o =
      model_ && model_->transcript() ? cleanupOptions(model_->transcript()->words) : defaultCleanupOptions();
  if (model_ && model_->script()) o.earlierTakes = model_->retakes();
  return o;
}

std::optional<std::string> CleanupRows::pauseDetail(const CleanupSummary& summary) {
  if (summary.pauseCount <= 0) return std::nullopt;
  return fmt::format("{} over 0.6 s · {} in all", summary.pauseCount, formatShortDuration(summary.pauseMs));
}

std::optional<std::string> CleanupRows::fillerDetail(int count) {
  if (count <= 0) return std::nullopt;
  return fmt::format("{} found", count);
}

std::optional<std::string> CleanupRows::retakeDetail(const std::vector<Retake>& inEdit) {
  if (inEdit.empty()) return std::nullopt;
  double ms = 0;
  for (const auto& r : inEdit) ms += r.sourceToMs - r.sourceFromMs;
  const auto count = inEdit.size() == 1 ? std::string("1 retake") : fmt::format("{} retakes", inEdit.size());
  return fmt::format("{} · {}", count, formatShortDuration(ms));
}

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

void CleanupRows::refresh() {
  std::optional<std::string> pause, filler, takes;
  if (model_ && model_->transcript() && model_->document()) {
    const auto& t = *model_->transcript();
    const auto& segments = model_->document()->timeline.segments;
    const auto summary = cleanupSuggestions(t.words, model_->document()->timeline, t.locale);
    pause = pauseDetail(summary);
    filler = fillerDetail(summary.hitCount);
    takes = retakeDetail(Retake::inTimeline(model_->retakes(), segments));
  }
  setDetail(pauses_, pause);
  setDetail(fillers_, filler);
  setDetail(takes_, takes);
  takes_.widget->setVisible(model_ && model_->script().has_value());
}

void CleanupRows::removePauses() {
  if (model_) model_->removePauses(model_->undoStack());
}

void CleanupRows::removeFillers() {
  if (model_) model_->removeFillers(options(), model_->undoStack());
}

void CleanupRows::keepLastTakes() {
  if (model_) model_->keepLastTakes(model_->undoStack());
}

void CleanupRows::openReview() {
  if (!model_ || !model_->transcript() || !model_->document()) return;
  const auto& t = *model_->transcript();
  emit reviewRequested(CleanupReview::findCuts(t.words, model_->document()->timeline, t.locale, options()));
}

QString CleanupRows::pauseText() const { return pauses_.detail->text(); }
QString CleanupRows::fillerText() const { return fillers_.detail->text(); }
std::optional<QString> CleanupRows::retakeText() const {
  if (takes_.widget->isHidden()) return std::nullopt;
  return takes_.detail->text();
}

// ---- the review sheet ------------------------------------------------------------------

CleanupReviewDialog::CleanupReviewDialog(EditorModel* model, std::vector<CleanupCut> cuts, QWidget* parent)
    : QDialog(parent), model_(model), cuts_(std::move(cuts)) {
  setWindowTitle("Review Clean-up");
  setWindowModality(Qt::WindowModal);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(8);
  auto* title = new QLabel("Choose the cuts to make");
  title->setFont(DesignFont::headline());
  layout->addWidget(title);
  list_ = new QListWidget;
  for (const auto& c : cuts_) {
    QString text = reasonLabel(c.reason) + "  " + QString::fromStdString(c.context.empty() ? c.text : c.context);
    if (c.protectedBy) text += "  🔒 " + QString::fromStdString(*c.protectedBy);
    auto* item = new QListWidgetItem(text, list_);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    item->setData(Qt::UserRole, c.id);
  }
  layout->addWidget(list_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton("Cancel");
  cancel->setAutoDefault(false);
  remove_ = new QPushButton("Remove");
  remove_->setDefault(true);
  buttons->addWidget(cancel);
  buttons->addWidget(remove_);
  layout->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(remove_, &QPushButton::clicked, this, &CleanupReviewDialog::removeChosen);
  resize(520, 420);
}

void CleanupReviewDialog::setChosen(int id, bool chosen) {
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->data(Qt::UserRole).toInt() == id)
      list_->item(i)->setCheckState(chosen ? Qt::Checked : Qt::Unchecked);
}

std::set<int> CleanupReviewDialog::chosen() const {
  std::set<int> ids;
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->checkState() == Qt::Checked) ids.insert(list_->item(i)->data(Qt::UserRole).toInt());
  return ids;
}

void CleanupReviewDialog::removeChosen() {
  const auto ids = chosen();
  std::vector<CleanupCut> picked;
  for (const auto& c : cuts_)
    if (ids.count(c.id)) picked.push_back(c);
  if (model_) model_->applyCleanupCuts(picked, model_->undoStack());
  accept();
}

}  // namespace brevanto
