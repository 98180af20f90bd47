/*
 * Shows the home model's imports as a column of rows. ImportingRows rebuilds the whole column
 * whenever importingChanged fires. A row is a snapshot: it copies its job and settles at
 * construction whether it looks running or failed, so a change of state reaches the screen through
 * new rows, not through an update of old ones. A click on a failed row's clear button goes through
 * dismiss_ to the model's dismissImport.
 */
#include "home/ImportingRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "design/DesignTokens.h"
#include "design/MiniSpinner.h"
#include "design/Symbols.h"

namespace brevanto {

namespace {

QString text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

constexpr int kIconSide = 14;

// A caption of at most two lines at the width it is given, the second ending in an
// ellipsis when the words need more.
class TwoLineLabel : public QLabel {
 public:
  explicit TwoLineLabel(QString words) : full_(std::move(words)) {
    // Plain text keeps a "<" in a failure message from being read as markup.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setText(full_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  }
  QSize minimumSizeHint() const override { return {0, QFontMetrics(font()).lineSpacing()}; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    // Fits from full_, not from the text shown, so a wider label gets its words back. setText runs
    // only on a difference, since it asks for a new layout, which can resize the label again.
    const QString fitted = fit(width());
    if (fitted != text()) setText(fitted);
  }

 private:
  QString fit(int width) const {
    if (width <= 0) return full_;
    const QFontMetrics metrics(font());
    // Where the first line breaks, as the label itself would break it.
    const QRect bounds = metrics.boundingRect(QRect(0, 0, width, 10'000), Qt::TextWordWrap, full_);
    if (bounds.height() <= 2 * metrics.lineSpacing()) return full_;
    // Takes the longest run of whole words that fits the first line. At width 100 with 10 per
    // character, "import failed badly here today" breaks after "import" (60), as "import failed"
    // needs 130; the rest is elided to 100. breakAt stays 0 when even the first word is too wide.
    qsizetype breakAt = 0;
    for (qsizetype i = 1; i <= full_.size(); ++i) {
      if (i < full_.size() && !full_.at(i).isSpace()) continue;
      if (metrics.horizontalAdvance(full_.left(i)) > width) break;
      breakAt = i;
    }
    if (breakAt == 0) return metrics.elidedText(full_, Qt::ElideRight, 2 * width);
    const QString first = full_.left(breakAt).trimmed();
    const QString rest = metrics.elidedText(full_.mid(breakAt).trimmed(), Qt::ElideRight, width);
    return first + QLatin1Char('\n') + rest;
  }
  QString full_;
};

}  // namespace

ImportingRow::ImportingRow(Job job, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), job_(std::move(job)), dismiss_(std::move(dismiss)) {
  const QString name = QString::fromStdString(job_.title);
  // A finished import the model still shows is one that failed.
  const bool failed = !job_.running();
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 2, 0, 2);
  row->setSpacing(8);
  if (failed) {
    warning_ = new QLabel;
    warning_->setPixmap(
        Symbols::pixmap("exclamationmark.triangle.fill", kIconSide, DesignColor::warning(), devicePixelRatioF()));
    row->addWidget(warning_, 0, Qt::AlignVCenter);
  } else {
    spinner_ = new MiniSpinner(kIconSide);
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
  }
  auto* words = new QVBoxLayout;
  words->setSpacing(1);
  name_ = new QLabel(name);
  name_->setFont(DesignFont::body());
  name_->setTextFormat(Qt::PlainText);
  words->addWidget(name_);
  status_ = new TwoLineLabel(failed ? QString::fromStdString(job_.failure) : text(kImporting));
  status_->setFont(DesignFont::caption());
  QPalette palette = status_->palette();
  palette.setColor(QPalette::WindowText, DesignColor::secondary(palette));
  status_->setPalette(palette);
  words->addWidget(status_);
  row->addLayout(words, 1);
  if (failed) {
    clear_ = new QToolButton;
    clear_->setAutoRaise(true);
    // this-> is needed because the local variable palette hides the method.
    clear_->setIcon(QIcon(Symbols::pixmap("xmark", 12, DesignColor::secondary(this->palette()), devicePixelRatioF())));
    clear_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    clear_->setText(text(kClear));
    clear_->setAccessibleName(text(kClear));
    clear_->setToolTip(text(kClearHelp));
    connect(clear_, &QToolButton::clicked, this, [this] {
      if (dismiss_) dismiss_();
    });
    row->addWidget(clear_, 0, Qt::AlignVCenter);
  }
  // status_ may cut a long failure short, so the tooltip carries it whole.
  setToolTip(failed ? QString::fromStdString(job_.failure) : text(kMakingFrom) + name);
}

ImportingRows::ImportingRows(HomeModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(4);
  connect(&model_, &HomeModel::importingChanged, this, &ImportingRows::rebuild);
  rebuild();
}

void ImportingRows::rebuild() {
  for (ImportingRow* row : rows_) {
    column_->removeWidget(row);
    row->hide();
    // Deletion waits for the event loop: if dismissImport emits importingChanged at once, this
    // runs inside the clicked signal of a button in the row. Until then hide() keeps the old row
    // off the screen.
    row->deleteLater();
  }
  rows_.clear();
  for (const auto& job : model_.importing()) {
    auto* row = new ImportingRow(job, [model = &model_, id = job.id] { model->dismissImport(id); });
    column_->addWidget(row);
    row->show();
    rows_.push_back(row);
  }
  setVisible(!rows_.empty());
}

}  // namespace brevanto
