/*
 * Turns a lyric check report into a row of coloured dots, a one-line headline and a card of
 * details that a click opens. The static functions decide what is said about a report (bands,
 * headline, which lines, failures and notes), and rebuild turns those decisions into widgets. bind
 * listens to the form and passes each report it finds to setReport. setReport and setExpanded
 * store the new state first and then call rebuild, which works from report_, gloss_ and expanded_
 * alone.
 */
#include "generatewindows/editors/LyricsFitView.h"

#include <algorithm>
#include <set>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTransform>
#include <QVBoxLayout>

#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "design/TextLabels.h"
#include "generatewindows/editors/RowButton.h"

namespace brevanto {

namespace {

// In pixels. setScores sizes the widget from these two and paintEvent steps by their sum, so the
// last dot ends exactly at the right edge.
constexpr int kDot = 5;
constexpr int kDotGap = 2;

QColor orange() { return QColor::fromRgbF(1.0f, 0.58f, 0.0f); }

// The dots, one per line, coloured by band.
class FitDots : public QWidget {
 public:
  // The dots sit inside the header button, so a click on them has to fall through to it to open
  // the details.
  explicit FitDots(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
  void setScores(std::vector<int> scores) {
    scores_ = std::move(scores);
    const int n = static_cast<int>(scores_.size());
    // n dots have n - 1 gaps: three dots take 3 * 5 + 2 * 2 = 19 pixels. No scores is a case of
    // its own because the formula would give -2.
    setFixedSize(n == 0 ? 0 : n * kDot + (n - 1) * kDotGap, kDot);
    update();
  }
  int count() const { return static_cast<int>(scores_.size()); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (std::size_t i = 0; i < scores_.size(); ++i) {
      painter.setBrush(LyricsFitView::colour(LyricsFitView::band(scores_[i])));
      painter.drawEllipse(QRectF(static_cast<double>(i) * (kDot + kDotGap), 0, kDot, kDot));
    }
  }

 private:
  std::vector<int> scores_;
};

// The details' rounded, faintly filled card.
class DetailsCard : public QWidget {
 public:
  explicit DetailsCard(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, DesignColor::withOpacity(DesignColor::quaternary(palette()), 0.5));
  }
};

// The "Check with a native speaker" capsule.
class Badge : public QLabel {
 public:
  explicit Badge(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setFont(DesignFont::system(10, QFont::Medium));
    QPalette p = palette();
    p.setColor(QPalette::WindowText, orange());
    setPalette(p);
    setContentsMargins(5, 1, 5, 1);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    {
      // This painter has to end before QLabel::paintEvent opens its own on the same widget, hence
      // the inner block.
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(QPen(DesignColor::withOpacity(orange(), 0.5), 1));
      // A pen one pixel wide straddles its path, so half a pixel of inset keeps the outline whole.
      // A label 16 high gets a shape 15 high with corners of 7.5, which makes the ends half
      // circles.
      const QRectF inside = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
      painter.drawRoundedRect(inside, inside.height() / 2, inside.height() / 2);
    }
    QLabel::paintEvent(event);
  }
};

QLabel* wrapped(const QString& text, const QFont& font, const QColor& colour) {
  QLabel* label = plainTextLabel(text, font, colour, true);
  // Minimum makes the hinted height a floor: the layout may give the label more but not squeeze
  // it.
  label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  return label;
}

}  // namespace

// Both cuts are inclusive: 75 fits, 74 and 60 are near, 59 is off. headline and linesToLookAt
// repeat these limits as their own numbers, so a changed cut has to be changed there too.
LyricsFitView::Band LyricsFitView::band(int score) {
  if (score >= 75) return Band::fits;
  if (score >= 60) return Band::near;
  return Band::off;
}

QColor LyricsFitView::colour(Band band) {
  switch (band) {
    case Band::fits:
      return QColor::fromRgbF(0.2f, 0.78f, 0.35f);
    case Band::near:
      return QColor::fromRgbF(1.0f, 0.8f, 0.0f);
    case Band::off:
      return orange();
  }
  // Reached only by a value outside the enum; the switch returns for each named band.
  return orange();
}

// The cases are tried in order and failures outrank scores. Without failures, scores of 80 and 70
// with a fit of 77 give "Fits the beat", the same scores with a fit of 72 give "Almost fits", and
// scores of 80 and 50 give "1 line off the beat". One failure turns any of these into "1 thing to
// fix".
std::string LyricsFitView::headline(const CheckReport& report) {
  const std::vector<CheckIssue> failures = report.failures();
  const std::string fit = std::to_string(report.fit);
  // True for a report without lines, which is then judged by its failures and its fit.
  const bool allNear =
      std::all_of(report.lines.begin(), report.lines.end(), [](const LineReport& l) { return l.score >= 60; });
  if (failures.empty() && allNear && report.fit >= 75) return "Fits the beat \u00B7 " + fit;
  if (!failures.empty()) {
    const std::size_t n = failures.size();
    return std::to_string(n) + (n == 1 ? " thing" : " things") + " to fix \u00B7 fit " + fit;
  }
  const auto off =
      std::count_if(report.lines.begin(), report.lines.end(), [](const LineReport& l) { return l.score <= 59; });
  if (off == 0) return "Almost fits \u00B7 " + fit;
  return std::to_string(off) + (off == 1 ? " line" : " lines") + " off the beat \u00B7 fit " + fit;
}

std::vector<LineReport> LyricsFitView::linesToLookAt(const CheckReport& report) {
  // Ids of the lines a failure names; such a line is listed even when it scores 90.
  std::set<int> named;
  for (const CheckIssue& failure : report.failures())
    if (failure.line) named.insert(*failure.line);
  std::vector<LineReport> taken;
  for (const LineReport& line : report.lines)
    if (line.score <= 74 || named.contains(line.id)) taken.push_back(line);
  // Sorting comes before the cut, so what falls off the end are the highest scores.
  std::stable_sort(taken.begin(), taken.end(),
                   [](const LineReport& a, const LineReport& b) { return a.score < b.score; });
  if (taken.size() > kMaxRows) taken.resize(kMaxRows);
  return taken;
}

// Compares with the rows left after the cut, not with the whole report. A failure whose line was
// dropped as the seventh row therefore turns up here instead of vanishing.
std::vector<CheckIssue> LyricsFitView::otherFailures(const CheckReport& report) {
  const std::vector<LineReport> shown = linesToLookAt(report);
  std::vector<CheckIssue> out;
  for (const CheckIssue& failure : report.failures()) {
    const bool underARow = failure.line && std::any_of(shown.begin(), shown.end(),
                                                       [&](const LineReport& l) { return l.id == *failure.line; });
    if (!underARow) out.push_back(failure);
  }
  return out;
}

std::vector<std::string> LyricsFitView::notes(const CheckReport& report, const LineReport& line) {
  std::vector<std::string> out;
  // A failure without a line holds an empty optional, which equals no id, so it is passed over
  // here.
  for (const CheckIssue& failure : report.failures())
    if (failure.line == line.id) out.push_back(failure.message);
  for (const Defect& defect : line.defects) out.push_back(defect.message);
  // Failures were added first, so the cut takes defects before them: two failures and two defects
  // leave both failures and the first defect.
  if (out.size() > kMaxNotes) out.resize(kMaxNotes);
  return out;
}

LyricsFitView::LyricsFitView(QWidget* parent) : QWidget(parent) {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(8);
  auto* button = new RowButton(this);
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  button->setToolTip(QString::fromUtf8(kTooltip.data(), kTooltip.size()));
  auto* row = new QHBoxLayout(button);
  row->setContentsMargins(0, 2, 0, 2);
  row->setSpacing(8);
  dots_ = new FitDots(button);
  row->addWidget(dots_, 0, Qt::AlignVCenter);
  headline_ = textLabel({}, DesignFont::digits(11, QFont::Medium), DesignColor::secondary(palette()));
  headline_->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(headline_, 0, Qt::AlignVCenter);
  chevron_ = new QLabel(button);
  chevron_->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(chevron_, 0, Qt::AlignVCenter);
  header_ = button;
  connect(button, &QPushButton::clicked, this, [this] { setExpanded(!expanded_); });
  stack->addWidget(button, 0, Qt::AlignLeft);
  details_ = new DetailsCard(this);
  details_->setMaximumWidth(520);
  detailsLayout_ = new QVBoxLayout(details_);
  detailsLayout_->setContentsMargins(12, 12, 12, 12);
  detailsLayout_->setSpacing(12);
  stack->addWidget(details_);
  // Uses the dots, headline, chevron, header and details, so it has to come after all of them are
  // made.
  rebuild();
}

void LyricsFitView::bind(FlowFormModel& model, std::string lyricsKey) {
  const auto update = [this, form = &model, lyricsKey] {
    const std::optional<CheckReport> found = form->fitReport(lyricsKey);
    // Without a report the view is only hidden; report_ keeps the last one, and if the same report
    // comes back it is shown without a rebuild.
    setVisible(found.has_value());
    if (found) setReport(*found, form->glosses(lyricsKey));
  };
  connect(&model, &FlowFormModel::fitCacheChanged, this, update);
  connect(&model, &FlowFormModel::valuesChanged, this, update);
  connect(&model, &FlowFormModel::lastSongChanged, this, update);
  // The signals tell only of later changes; this call picks up what the form already holds.
  update();
}

void LyricsFitView::setReport(CheckReport report, std::vector<SongWriter::GlossLine> gloss) {
  // The form's signals can bring the same report again; stopping here spares deleting and remaking
  // the open rows.
  if (report == report_ && gloss == gloss_) return;
  report_ = std::move(report);
  gloss_ = std::move(gloss);
  rebuild();
}

void LyricsFitView::setExpanded(bool expanded) {
  if (expanded == expanded_) return;
  expanded_ = expanded;
  rebuild();
}

// dots_ is declared as a plain QWidget because FitDots is local to this file. The cast holds as
// long as the constructor puts nothing but a FitDots there.
int LyricsFitView::dotCount() const { return static_cast<FitDots*>(dots_)->count(); }

void LyricsFitView::rebuild() {
  std::vector<int> scores;
  for (std::size_t i = 0; i < report_.lines.size() && i < static_cast<std::size_t>(kMaxDots); ++i)
    scores.push_back(report_.lines[i].score);
  static_cast<FitDots*>(dots_)->setScores(std::move(scores));
  // The class name is needed: inside its own initializer, plain headline would already mean this
  // variable.
  const QString headline = QString::fromStdString(LyricsFitView::headline(report_));
  headline_->setText(headline);
  QPixmap chevron = Symbols::pixmap("chevron.right", 10, DesignColor::tertiary(palette()), devicePixelRatioF());
  if (expanded_ && !chevron.isNull()) {
    // Pointing down while open.
    const qreal ratio = chevron.devicePixelRatio();
    chevron = chevron.transformed(QTransform().rotate(90), Qt::SmoothTransformation);
    // Put back after the turn so that the open chevron is drawn at the same size as the closed one
    // on dense screens.
    chevron.setDevicePixelRatio(ratio);
  }
  chevron_->setPixmap(chevron);
  // The header's size policy is Fixed, so its size comes from its hint. The inner layout drops its
  // cached sizes and the outer one is told to ask again, as the headline's length may have
  // changed.
  header_->layout()->invalidate();
  header_->updateGeometry();
  header_->setAccessibleName(headline);
  header_->setAccessibleDescription(expanded_ ? QStringLiteral("Hides the details")
                                              : QStringLiteral("Shows the lines to look at"));

  // takeAt hands over the item, so both it and its widget are deleted here. Only widgets may be
  // added to detailsLayout_: a layout added directly would go without its labels, leaving them on
  // the card.
  while (QLayoutItem* item = detailsLayout_->takeAt(0)) {
    // Only the details' own rows go, never a widget whose event is being handled.
    delete item->widget();
    delete item;
  }
  details_->setVisible(expanded_);
  if (!expanded_) return;
  const QFont small = DesignFont::caption();
  const QColor secondary = DesignColor::secondary(palette());
  const std::vector<LineReport> rows = linesToLookAt(report_);
  const std::vector<CheckIssue> others = otherFailures(report_);
  // Both lists are empty only when there is no failure and no line scores below 75.
  if (rows.empty() && others.empty())
    detailsLayout_->addWidget(wrapped(QString::fromUtf8(kAllFit.data(), kAllFit.size()), small, secondary));
  for (const CheckIssue& failure : others) {
    QWidget* row =
        symbolLabel("exclamationmark.circle", QString::fromStdString(failure.message), small, orange(), true);
    detailsLayout_->addWidget(row);
  }
  for (const LineReport& line : rows) {
    auto* block = new QWidget(details_);
    auto* lines = new QVBoxLayout(block);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    QLabel* score =
        textLabel(QString::number(line.score), DesignFont::digits(11, QFont::DemiBold), colour(band(line.score)));
    score->setFixedWidth(22);
    score->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    top->addWidget(score);
    QLabel* text = plainTextLabel(QString::fromStdString(line.text), small);
    // Ignored keeps a long lyric line from setting the card's width; it gets what the score leaves
    // over.
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    top->addWidget(text, 1);
    lines->addLayout(top);
    for (const std::string& note : notes(report_, line)) {
      QLabel* noteLabel = wrapped(QString::fromStdString(note), small, secondary);
      // 22 pixels of score and 8 of spacing, so notes start under the line's text.
      noteLabel->setContentsMargins(30, 0, 0, 0);
      lines->addWidget(noteLabel);
    }
    detailsLayout_->addWidget(block);
  }
  if (!gloss_.empty()) {
    auto* meaning = new QWidget(details_);
    auto* stack = new QVBoxLayout(meaning);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    stack->addWidget(textLabel(QStringLiteral("Meaning"), DesignFont::system(11, QFont::DemiBold), secondary));
    for (const SongWriter::GlossLine& g : gloss_) {
      auto* row = new QHBoxLayout;
      row->setSpacing(8);
      auto* pair = new QVBoxLayout;
      pair->setSpacing(1);
      pair->addWidget(wrapped(QString::fromStdString(g.line), small, {}));
      pair->addWidget(wrapped(QString::fromStdString(g.english), small, secondary));
      row->addLayout(pair);
      if (g.unsure) row->addWidget(new Badge(QStringLiteral("Check with a native speaker"), meaning), 0, Qt::AlignTop);
      row->addStretch(1);
      stack->addLayout(row);
    }
    detailsLayout_->addWidget(meaning);
  }
}

}  // namespace brevanto
