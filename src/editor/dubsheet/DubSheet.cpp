/*
 * Builds and redraws the dialog that takes a recording from its dubbing choices, through the
 * translated lines, to export. Controls write to DubSheetModel, whose changed signal leads to
 * refresh(), and refresh() sets the widgets again from the model. The middle stack shows either
 * the choices or the lines, and the footer's main button carries the next step in a property that
 * its click handler reads. Changed choices are planned again through a quiet timer. The widgets
 * must be built before the first refresh, since the refresh functions use them unchecked.
 */
#include "editor/dubsheet/DubSheet.h"

#include <cmath>
#include <cstdio>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QtMath>

#include "design/MiniSpinner.h"
#include "design/Motion.h"
#include "design/Transitions.h"
#include "dubbing/DubLanguages.h"
#include "editor/dubsheet/DubLineFit.h"
#include "foundation/Text.h"
#include "voice/Sarvam.h"
#include "voice/service/VoiceService.h"

namespace brevanto {

namespace {

constexpr auto kSarvamDashboard = "https://dashboard.sarvam.ai";

QString q(const std::string& s) { return QString::fromStdString(s); }

QFont sized(double points, bool bold = false) {
  QFont f;
  f.setPointSizeF(points);
  f.setBold(bold);
  return f;
}

// Word wrap is on from the start, so a label that must stay on one line, such as a price or the
// credit, has to turn it off afterwards. The secondary colour is copied from the label's palette
// when the label is made.
QLabel* text(const QString& s, double points, bool secondary = false, QWidget* parent = nullptr) {
  auto* l = new QLabel(s, parent);
  l->setFont(sized(points));
  l->setWordWrap(true);
  if (secondary) {
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, p.color(QPalette::PlaceholderText));
    l->setPalette(p);
  }
  return l;
}

void colour(QLabel* label, const QColor& c) {
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, c);
  label->setPalette(p);
}

// Falls back to the code itself, so a language that isn't in the table still gets a label.
std::string languageName(std::string_view code) {
  const auto l = DubLanguages::language(code);
  return l ? std::string(l->name) : std::string(code);
}

QWidget* section(const QString& title, QWidget* content) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* heading = text(title, 13);
  heading->setFont(sized(13, true));
  column->addWidget(heading);
  column->addWidget(content);
  return box;
}

// A picker with its title before it; the picker at most `width` wide.
QWidget* titled(const QString& title, QWidget* control, int width) {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  auto* label = text(title, 13);
  label->setWordWrap(false);
  label->setBuddy(control);
  row->addWidget(label);
  control->setMaximumWidth(width);
  row->addWidget(control, 1);
  row->addStretch();
  return box;
}

// The 24 pixels match the left margin of the detail text in choiceRow, so what belongs to a choice
// lines up with its description. A wide inner widget takes all the width; otherwise the stretch
// keeps it at the left.
QWidget* indented(QWidget* inner, bool wide = false) {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(24, 0, 0, 0);
  row->addWidget(inner, wide ? 1 : 0);
  if (!wide) row->addStretch();
  return box;
}

// A choice row's button: the whole row answers a click, not only its circle and title.
class RowButton : public QRadioButton {
 public:
  using QRadioButton::QRadioButton;

 protected:
  bool hitButton(const QPoint& at) const override { return rect().contains(at); }
};

// A translation field: the line wraps, the field growing from one line to four and
// scrolling beyond. Return commits the line, as leaving the field does, and goes no
// further, so it never presses the sheet's main button (which spends money); a
// line of the dub holds no line breaks.
class LineField : public QPlainTextEdit {
 public:
  static constexpr int kMostLines = 4;

  // fitHeight alone sets the height, hence the fixed vertical policy. The document's layout
  // reports a new size when the text gains or loses lines, and the first call gives the empty
  // field the height of one line. Tab moves on to the next control instead of entering a tab
  // character.
  LineField() {
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    document()->setDocumentMargin(2);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { fitHeight(); });
    fitHeight();
  }
  QString text() const { return toPlainText(); }
  // Setting the text from code doesn't call `edited`, which comes from typing and pasting, so the
  // row can load stored text without it counting as an edit.
  void setText(const QString& text) { setPlainText(text); }
  // Called on Return and whenever the field loses the focus.
  std::function<void()> committed;
  // Called on each change the person makes.
  std::function<void()> edited;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      if (committed) committed();
      event->accept();
      return;
    }
    // The text is compared before and after, because the arrow keys or a copy shortcut also arrive
    // here without changing anything, and only a real change should work out the fit again.
    const QString before = toPlainText();
    QPlainTextEdit::keyPressEvent(event);
    if (edited && toPlainText() != before) edited();
  }
  void insertFromMimeData(const QMimeData* source) override {
    // Pasted line breaks become spaces.
    QString pasted = source->text();
    // A whole run of breaks gives one space, so a blank line between two pasted paragraphs doesn't
    // leave two. Breaks at the start or end leave a space as well, which committedText trims.
    pasted.replace(QRegularExpression(QStringLiteral("[\\r\\n]+")), QStringLiteral(" "));
    insertPlainText(pasted);
    if (edited) edited();
  }
  void focusOutEvent(QFocusEvent* event) override {
    QPlainTextEdit::focusOutEvent(event);
    // The field's own context menu takes the focus without leaving the field.
    const QWidget* popup = QApplication::activePopupWidget();
    // Both checks are needed: the reason tells that a popup took the focus, the parent that it is
    // this field's own. Without the early return, opening the menu to paste would commit a
    // half-edited line.
    if (event->reason() == Qt::PopupFocusReason && popup && popup->parentWidget() == this) return;
    if (committed) committed();
  }
  // A new width rewraps the text, so the number of lines, and with it the height, may change. The
  // base class goes first, so that the lines are measured at the new width.
  void resizeEvent(QResizeEvent* event) override {
    QPlainTextEdit::resizeEvent(event);
    fitHeight();
  }

 private:
  void fitHeight() {
    // As tall as its first four lines are laid out: a script's own font (Devanagari,
    // say) sets lines taller than the field's font does.
    qreal text = 0;
    // Counts all the lines although only the first four add height, since the count decides about
    // the scroll bar. With six lines the field is as tall as four and may scroll; with three it is
    // as tall as three and the bar is off.
    int lines = 0;
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next()) {
      const QTextLayout* layout = block.layout();
      for (int i = 0; layout && i < layout->lineCount(); ++i, ++lines)
        if (lines < kMostLines) text += layout->lineAt(i).height();
    }
    // Before the text has been laid out there are no lines to measure, so one line of the field's
    // font is taken instead.
    if (lines == 0) text = fontMetrics().lineSpacing();
    // Only lines past the fourth scroll.
    setVerticalScrollBarPolicy(lines > kMostLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // A text height of 17.3 with the margin of 2 gives 18 + 4, plus the frame at top and bottom.
    // Rounding up keeps the last line from losing a fraction of a pixel.
    const int height = qCeil(text) + 2 * qCeil(document()->documentMargin()) + 2 * frameWidth();
    // Setting the height brings a resizeEvent, which calls this again; the check ends that round
    // once the height has settled.
    if (height != this->height()) setFixedHeight(height);
  }
};

// A rounded panel filled faintly, as the consent block and the data-sharing box are.
class Panel : public QFrame {
 public:
  explicit Panel(int radius) : radius_(radius) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::Mid);
    // An opacity of 0.175 over a colour of the palette, so the fill follows the theme and stays
    // faint.
    fill.setAlphaF(0.35 * 0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(rect(), radius_, radius_);
  }

 private:
  int radius_;
};

// One line of the dub: its time, what was said, the translation to edit, and how
// it fits, with the steps to shorten it or speak it again.
class DubLineRow : public QWidget {
 public:
  // Only builds and wires the controls; the row has no content until show() gives it a line. The
  // handlers read line_ when they run, so they act on the line last shown.
  DubLineRow(DubSheetModel& model, QWidget* parent) : QWidget(parent), model_(&model) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(12);
    auto* times = new QVBoxLayout;
    times->setSpacing(2);
    start_ = text({}, 11, true);
    slot_ = text({}, 11, true);
    // A fixed width keeps the columns aligned from row to row, whatever the times say.
    start_->setFixedWidth(44);
    slot_->setFixedWidth(44);
    times->addWidget(start_);
    times->addWidget(slot_);
    times->addStretch();
    row->addLayout(times);
    original_ = text({}, 13, true);
    row->addWidget(original_, 1, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    field_ = new LineField;
    field_->setObjectName(QStringLiteral("translation"));
    field_->setPlaceholderText(QStringLiteral("Translation"));
    field_->setFont(sized(13));
    column->addWidget(field_);
    warning_ = text({}, 11);
    colour(warning_, QColor(230, 126, 34));
    column->addWidget(warning_);
    auto* controls = new QHBoxLayout;
    controls->setSpacing(8);
    meter_ = new FitMeter;
    controls->addWidget(meter_);
    controls->addStretch();
    shorter_ = new QPushButton(QStringLiteral("Shorter"));
    shorter_->setObjectName(QStringLiteral("shorter"));
    controls->addWidget(shorter_);
    speak_ = new QToolButton;
    speak_->setObjectName(QStringLiteral("speak"));
    // The button has no action of its own: a click opens the menu at once, and show() fills that
    // menu to suit the line's present state.
    speak_->setPopupMode(QToolButton::InstantPopup);
    speak_->setAutoRaise(true);
    speak_->setMenu(new QMenu(speak_));
    controls->addWidget(speak_);
    column->addLayout(controls);
    row->addLayout(column, 1);

    // Typing refreshes only this row's meter. The model hears of the text when the edit is
    // committed.
    field_->edited = [this] { refreshFit(); };
    field_->committed = [this] {
      // The field loses the focus also as the sheet goes, after its model.
      if (!model_) return;
      // committedText gives nothing for an empty field or unchanged text, so leaving a field that
      // wasn't touched causes no update. The last argument is false here; the Shorter button
      // passes true, with no text, to have the line rewritten.
      if (const auto sent = DubLineFit::committedText(line_, field_->text().toStdString()))
        model_->updateLine(line_.id, *sent, std::nullopt, false);
    };
    connect(shorter_, &QPushButton::clicked, this,
            [this] { model_->updateLine(line_.id, std::nullopt, std::nullopt, true); });
  }

  // Runs for each line at each refresh of the list, so it must cope with being called again for a
  // line already shown. It hides QWidget::show(), which takes no arguments.
  void show(const DubLine& line, const DubScript& script, double rate) {
    // The field takes the stored text when the row first shows and when the stored
    // text changes while the field is not in use; otherwise it keeps what was typed,
    // a cleared field and an edit that failed to store included.
    const bool changed = !shown_ || line_.translation != line.translation;
    shown_ = true;
    // Stored only after the comparison above, which needs the old translation, and before
    // refreshFit() below, which reads these copies.
    line_ = line;
    voice_ = script.voice;
    rate_ = rate;
    start_->setText(q(DubLineFit::startText(line.sourceStartMs)));
    slot_->setText(q(DubLineFit::slotText(line)));
    original_->setText(q(line.original));
    if (changed && !field_->hasFocus()) field_->setText(q(line.translation.value_or("")));
    warning_->setVisible(line.warning.has_value());
    warning_->setText(q(line.warning.value_or("")));
    refreshFit();
    const bool busy = model_->isBusy();
    const bool model = model_->languageModel();
    shorter_->setEnabled(!busy && model);
    shorter_->setToolTip(model ? QStringLiteral("Rewrites this line to fit, with your language model")
                               : QStringLiteral("Add a language model in Settings \u203A AI, or edit the line"));
    speak_->setVisible(line.take.has_value());
    speak_->setEnabled(!busy);
    // A take is either current or was made before the line changed. In the second case the button
    // gets a mark and another tooltip, and the menu one more entry at its end.
    const bool current = line.hasCurrentTake();
    speak_->setText(current ? QStringLiteral("\u223F") : QStringLiteral("\u223F!"));
    speak_->setToolTip(current ? QStringLiteral("Redo this line (costs only this line)")
                               : QStringLiteral("Edited since it was spoken: speak it again"));
    QMenu* menu = speak_->menu();
    // The entries depend on the line and the voice, so they are made anew. Without the clear, each
    // refresh would add them once more.
    menu->clear();
    // Copied for the handlers, because `line` is a reference that may no longer hold when an entry
    // is chosen.
    const int id = line.id;
    DubSheetModel* m = model_;
    connect(menu->addAction(q(DubLineFit::newTakeTitle(line, voice_))), &QAction::triggered, this,
            [m, id] { m->redoLine(id, true); });
    QMenu* pace = menu->addMenu(QStringLiteral("Pace"));
    for (double p : DubLineFit::kPaces)
      connect(pace->addAction(q(DubLineFit::paceLabel(p))), &QAction::triggered, this, [m, id, p] {
        // The pace is stored first and the line spoken only after that has finished, so the new
        // take can use the new pace. The sheet may close during the first wait and take the model
        // with it, hence the QPointer checked before the second step. The values come in as
        // parameters because a coroutine keeps copies of its parameters, while a lambda's captures
        // go with the lambda object, here a temporary.
        [](QPointer<DubSheetModel> sheet, int lineID, double value) -> QCoro::Task<> {
          co_await sheet->updateLine(lineID, std::nullopt, value, false);
          if (sheet) co_await sheet->redoLine(lineID, false);
        }(m, id, p);
      });
    if (!current)
      connect(menu->addAction(QStringLiteral("Speak the Edited Line")), &QAction::triggered, this,
              [m, id] { m->redoLine(id, false); });
  }

 private:
  // With a current take, verdict and ratio come from that take, so typing moves the meter only for
  // a line without one. A line with no translation has no verdict: the meter hides, and so does
  // the Shorter button, because an empty optional doesn't equal tooLong.
  void refreshFit() {
    const std::string typed = field_->text().toStdString();
    const auto verdict = DubLineFit::verdict(line_, typed, rate_);
    meter_->setVisible(verdict.has_value());
    shorter_->setVisible(verdict == DubFitVerdict::tooLong);
    if (verdict) meter_->show(*verdict, DubLineFit::ratio(line_, voice_.model, typed, rate_));
  }

  // Turns null when the model is destroyed. That happens before this row goes, since the sheet's
  // members are destroyed before QWidget's destructor deletes the child widgets.
  QPointer<DubSheetModel> model_;
  bool shown_ = false;
  DubLine line_;
  DubVoice voice_;
  // Holds only until the first show() brings the script's own rate.
  double rate_ = 13;
  QLabel *start_, *slot_, *original_, *warning_;
  LineField* field_;
  FitMeter* meter_;
  QPushButton* shorter_;
  QToolButton* speak_;
};

}  // namespace

// ---- the fit meter -----------------------------------------------------------------------

FitMeter::FitMeter(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("fitMeter"));
  auto* row = new QHBoxLayout(this);
  // paintEvent draws the bar in the first 56 pixels; the margin of 60 keeps the label clear of it,
  // with 4 pixels between.
  row->setContentsMargins(60, 0, 0, 0);
  label_ = text({}, 11, true);
  label_->setWordWrap(false);
  row->addWidget(label_);
}

void FitMeter::show(DubFitVerdict verdict, double ratio) {
  verdict_ = verdict;
  ratio_ = ratio;
  label_->setText(q(DubLineFit::label(verdict, ratio)));
  // The label is reused from one verdict to the next, so the other branch has to put the palette
  // back. Otherwise a line once too long would stay red.
  if (verdict == DubFitVerdict::tooLong)
    colour(label_, QColor(220, 50, 47));
  else
    label_->setPalette(palette());
  setToolTip(q(DubLineFit::help(ratio)));
  update();
}

// Counts the 60 pixels left for the bar as well as the label. A height of at least 12 leaves room
// for the bar of 5 and its mark of 7.
QSize FitMeter::sizeHint() const {
  return {60 + label_->sizeHint().width(), std::max(12, label_->sizeHint().height())};
}

void FitMeter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Centred by height: in a meter 15 high, the bar starts at 5.
  const QRectF bar(0, (height() - 5) / 2.0, 56, 5);
  p.setPen(Qt::NoPen);
  QColor track = palette().color(QPalette::Mid);
  track.setAlphaF(0.5);
  p.setBrush(track);
  p.drawRoundedRect(bar, 2.5, 2.5);
  QColor fill;
  switch (verdict_) {
    case DubFitVerdict::fits:
      fill = QColor::fromRgbF(0.2f, 0.78f, 0.35f);
      break;
    case DubFitVerdict::stretched:
      fill = palette().color(QPalette::PlaceholderText);
      break;
    case DubFitVerdict::usesPause:
      fill = QColor(230, 126, 34);
      break;
    case DubFitVerdict::tooLong:
      fill = QColor(220, 50, 47);
      break;
  }
  p.setBrush(fill);
  // A ratio of 1 fills 0.625 of the 56 pixels, which is 35; 1.2 fills 42, and from 1.6 on the bar
  // is full.
  p.drawRoundedRect(QRectF(bar.left(), bar.top(), bar.width() * DubLineFit::barFill(ratio_), bar.height()), 2.5, 2.5);
  p.setBrush(palette().color(QPalette::PlaceholderText));
  // Marks the length of the slot at 56 / 1.6 = 35 pixels, where a ratio of 1 fills to, so a fill
  // past the mark means longer than the original. It is drawn last so that the fill doesn't cover
  // it.
  p.drawRect(QRectF(bar.left() + bar.width() / DubLineFit::kFullBar, bar.top() - 1, 1, bar.height() + 2));
}

// ---- the sheet ---------------------------------------------------------------------------

QString DubSheet::priceText(const DubCost::Item& item) {
  // An item may carry a price in several units, and each one present is shown: 1200 credits and
  // 0.264 dollars give both the credits, grouped as the locale does, and $0.26, with a dot between
  // them.
  QStringList parts;
  if (item.credits) parts << QLocale().toString(qlonglong(std::llround(*item.credits))) + QStringLiteral(" credits");
  char buffer[64];
  if (item.usd) {
    std::snprintf(buffer, sizeof buffer, "\u2248 $%.2f", *item.usd);
    parts << QString::fromUtf8(buffer);
  }
  if (item.inr) {
    std::snprintf(buffer, sizeof buffer, "\u2248 \u20B9%.2f", *item.inr);
    parts << QString::fromUtf8(buffer);
  }
  // An item with no price in any unit is worded as work on the person's own model, not as free.
  if (parts.isEmpty()) return QStringLiteral("on your model");
  return parts.join(QStringLiteral(" \u00B7 "));
}

// The order of the steps matters: build() makes the widgets, and only then may a change of the
// model reach refresh(), which uses them. The credit is asked for once, at opening, and the timer
// leads to a first plan with the choices as they stand.
DubSheet::DubSheet(DubSheetModel::Environment environment, std::function<void()> openSettings, QWidget* parent)
    : QDialog(parent),
      model_(std::make_unique<DubSheetModel>(std::move(environment))),
      openSettings_(std::move(openSettings)) {
  setObjectName(QStringLiteral("dubSheet"));
  setWindowTitle(QStringLiteral("Dub"));
  setFixedSize(kWidth, kHeight);
  replan_ = new QTimer(this);
  // Starting a single-shot timer that is already running begins its wait again, so several quick
  // changes lead to one plan after the last of them.
  replan_->setSingleShot(true);
  replan_->setInterval(kReplanQuietMs);
  connect(replan_, &QTimer::timeout, this, [this] {
    // The person may have moved on to the lines while the timer ran. Planning belongs to the
    // choices, so it is dropped then. A script with the automatic translator has no lines to
    // review and doesn't stop it.
    if (model_->started() && model_->script() && model_->script()->translator != DubTranslator::automatic) return;
    // Noted before plan() runs, so that a refresh during the planning finds the key up to date and
    // doesn't start the timer again for the same choices.
    plannedKey_ = model_->choicesKey();
    model_->plan();
  });
  build();
  connect(model_.get(), &DubSheetModel::changed, this, [this] { refresh(); });
  refresh();
  model_->refreshCredit();
  replan_->start();
}

DubSheet::~DubSheet() = default;

// The button's id is the int value of the enum that the choice stands for, so a click can be cast
// straight back, and refreshChoices finds the button and its detail text by the same number.
QWidget* DubSheet::choiceRow(QButtonGroup* group, int id, const QString& title, const QString& objectName) {
  auto* row = new QWidget;
  row->setObjectName(objectName);
  auto* column = new QVBoxLayout(row);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  auto* button = new RowButton(title);
  button->setFont(sized(13));
  group->addButton(button, id);
  column->addWidget(button);
  // The label is filed below with the voices or the translators, depending on the group. voices_
  // must therefore be set before its rows are made, or their labels would land among the
  // translators' ones.
  auto* detail = text({}, 11, true);
  detail->setContentsMargins(24, 0, 0, 0);
  column->addWidget(detail);
  (group == voices_ ? voiceDetails_ : translatorDetails_)[id] = detail;
  return row;
}

QLayout* DubSheet::buildHeader() {
  auto* header = new QHBoxLayout;
  header->setContentsMargins(16, 16, 16, 16);
  header->setSpacing(8);
  auto* title = new QLabel(QStringLiteral("Dub"));
  title->setFont(sized(15, true));
  header->addWidget(title, 0, Qt::AlignBaseline);
  pair_ = text({}, 13, true);
  pair_->setObjectName(QStringLiteral("languagePair"));
  pair_->setWordWrap(false);
  header->addWidget(pair_, 0, Qt::AlignBaseline);
  header->addStretch();
  credit_ = text({}, 11, true);
  credit_->setObjectName(QStringLiteral("credit"));
  credit_->setWordWrap(false);
  header->addWidget(credit_);
  sarvamLink_ = text(QStringLiteral("<a href=\"%1\">Sarvam credit</a>").arg(QString::fromUtf8(kSarvamDashboard)), 11);
  sarvamLink_->setObjectName(QStringLiteral("sarvamCredit"));
  sarvamLink_->setWordWrap(false);
  sarvamLink_->setOpenExternalLinks(true);
  sarvamLink_->setToolTip(QStringLiteral("Sarvam doesn't report credit through its API; it's on your dashboard."));
  header->addWidget(sarvamLink_);
  return header;
}

QWidget* DubSheet::languageChoice() {
  auto* languageBox = new QWidget;
  auto* languageColumn = new QVBoxLayout(languageBox);
  languageColumn->setContentsMargins(0, 0, 0, 0);
  language_ = new QComboBox;
  language_->setObjectName(QStringLiteral("language"));
  // Two passes over the same table give two titled groups, the Indian languages first, each in the
  // table's order.
  for (const bool indian : {true, false}) {
    language_->addItem(indian ? QStringLiteral("Indian languages") : QStringLiteral("Other languages"));
    // The title row carries no code. Disabling it takes the standard item model, which a QComboBox
    // uses unless it is given another.
    const int headerRow = language_->count() - 1;
    if (auto* items = qobject_cast<QStandardItemModel*>(language_->model()))
      items->item(headerRow)->setEnabled(false);  // a group's title, not a language
    for (const auto& l : DubLanguages::all())
      if (l.indian == indian)
        language_->addItem(QString::fromUtf8(l.name.data(), qsizetype(l.name.size())) + QStringLiteral("  ") +
                               QString::fromUtf8(l.native.data(), qsizetype(l.native.size())),
                           QString::fromUtf8(l.code.data(), qsizetype(l.code.size())));
  }
  languageColumn->addWidget(titled(QStringLiteral("Dub into"), language_, 320));
  spokenCaption_ = text({}, 11, true);
  languageColumn->addWidget(spokenCaption_);
  // activated fires for the person's choice, not for setCurrentIndex, so refreshChoices can select
  // a language without feeding it back to the model. A row without a code is a title and changes
  // nothing.
  connect(language_, &QComboBox::activated, this, [this](int index) {
    const QString code = language_->itemData(index).toString();
    if (!code.isEmpty()) model_->chooseLanguage(code.toStdString());
  });
  return languageBox;
}

QWidget* DubSheet::speakerChoice() {
  auto* speaks = new QWidget;
  auto* speaksColumn = new QVBoxLayout(speaks);
  speaksColumn->setContentsMargins(0, 0, 0, 0);
  voices_ = new QButtonGroup(this);
  speaksColumn->addWidget(
      choiceRow(voices_, int(DubVoiceKind::myVoice), QStringLiteral("Your voice"), QStringLiteral("voice.myVoice")));
  consent_ = new Panel(8);
  consent_->setObjectName(QStringLiteral("consent"));
  auto* consentColumn = new QVBoxLayout(consent_);
  consentColumn->setContentsMargins(12, 12, 12, 12);
  consentColumn->setSpacing(4);
  consentColumn->addWidget(text(
      QStringLiteral(
          "Cloning sends up to 2 minutes of this recording's microphone to ElevenLabs once. They make a voice model "
          "that "
          "lives on your ElevenLabs account, only your key can use it, and you can delete it there any time. Brevanto "
          "keeps only its id."),
      11, true));
  consentBox_ = new QCheckBox(QStringLiteral("This is my own voice, and I agree to ElevenLabs making a clone of it."));
  consentBox_->setObjectName(QStringLiteral("consentBox"));
  consentBox_->setFont(sized(11));
  consentColumn->addWidget(consentBox_);
  // From here on consent_ names the indented wrapper, not the panel, so hiding it takes the indent
  // away too and leaves no gap. The object name stays with the panel inside.
  speaksColumn->addWidget(consent_ = indented(consent_, true));
  speaksColumn->addWidget(
      choiceRow(voices_, int(DubVoiceKind::indian), QStringLiteral("An Indian voice"), QStringLiteral("voice.indian")));
  speaker_ = new QComboBox;
  speaker_->setObjectName(QStringLiteral("speaker"));
  // The shown name is capitalized, while the item's data keeps the speaker as the list spells it;
  // the data is what the model gets.
  for (const char* s : Sarvam::kSpeakers) speaker_->addItem(q(capitalizedWords(s)), QString::fromUtf8(s));
  speaksColumn->addWidget(speakerRow_ = indented(titled(QStringLiteral("Speaker"), speaker_, 240)));
  speaksColumn->addWidget(choiceRow(voices_, int(DubVoiceKind::elevenStock), QStringLiteral("An ElevenLabs voice"),
                                    QStringLiteral("voice.elevenStock")));
  // Left empty here: refreshChoices fills it from the voices the model has.
  elevenVoice_ = new QComboBox;
  elevenVoice_->setObjectName(QStringLiteral("elevenVoice"));
  speaksColumn->addWidget(elevenRow_ = indented(titled(QStringLiteral("Voice"), elevenVoice_, 280)));
  connect(voices_, &QButtonGroup::idClicked, this, [this](int id) { model_->setVoiceKind(DubVoiceKind(id)); });
  // Unlike activated and idClicked, toggled also fires when refreshChoices sets the box from the
  // model. It does so only if the state changes, and a change reported during a redraw stops at
  // the refreshing_ guard.
  connect(consentBox_, &QCheckBox::toggled, this, [this](bool on) { model_->setConsent(on); });
  connect(speaker_, &QComboBox::activated, this,
          [this](int i) { model_->setSpeaker(speaker_->itemData(i).toString().toStdString()); });
  connect(elevenVoice_, &QComboBox::activated, this,
          [this](int i) { model_->setElevenVoice(elevenVoice_->itemData(i).toString().toStdString()); });
  return speaks;
}

QWidget* DubSheet::translatorChoice() {
  auto* translates = new QWidget;
  auto* translatesColumn = new QVBoxLayout(translates);
  translatesColumn->setContentsMargins(0, 0, 0, 0);
  translators_ = new QButtonGroup(this);
  const std::pair<DubTranslator, const char*> rows[] = {{DubTranslator::sarvam, "Sarvam Translate"},
                                                        {DubTranslator::languageModel, "Your language model"},
                                                        {DubTranslator::automatic, "ElevenLabs Automatic"}};
  for (const auto& [t, name] : rows)
    translatesColumn->addWidget(choiceRow(translators_, int(t), QString::fromUtf8(name),
                                          QStringLiteral("translator.") + q(std::string(toText(t)))));
  // These texts don't depend on the language, so they are set once, and refreshChoices only
  // enables or greys them. choiceRow has to run first, as it makes the labels.
  translatorDetails_[int(DubTranslator::sarvam)]->setText(QStringLiteral(
      "Built for Indian languages and English. You read and fix every line before any speech is paid for."));
  translatorDetails_[int(DubTranslator::languageModel)]->setText(QStringLiteral(
      "Your model in Settings \u203A AI, for pairs Sarvam doesn't cover. Every line is yours to review."));
  translatorDetails_[int(DubTranslator::automatic)]->setText(
      QStringLiteral("One click: ElevenLabs translates and speaks it end to end, in a cloned voice. No line review."));
  auto* genderBox = new QWidget;
  auto* genderColumn = new QVBoxLayout(genderBox);
  genderColumn->setContentsMargins(0, 0, 0, 0);
  gender_ = new QComboBox;
  gender_->setObjectName(QStringLiteral("gender"));
  // -1 stands for no choice and becomes an empty optional in the handler. The order of the three
  // items matters too, because refreshChoices selects by the gender's value plus one.
  gender_->addItem(QStringLiteral("Not set"), -1);
  gender_->addItem(QStringLiteral("A man"), int(DubGender::male));
  gender_->addItem(QStringLiteral("A woman"), int(DubGender::female));
  genderColumn->addWidget(titled(QStringLiteral("You speak as"), gender_, 260));
  genderCaption_ = text({}, 11, true);
  genderColumn->addWidget(genderCaption_);
  translatesColumn->addWidget(genderRow_ = genderBox);
  connect(translators_, &QButtonGroup::idClicked, this, [this](int id) { model_->setTranslator(DubTranslator(id)); });
  connect(gender_, &QComboBox::activated, this, [this](int i) {
    const int v = gender_->itemData(i).toInt();
    model_->setGender(v < 0 ? std::nullopt : std::optional(DubGender(v)));
  });
  return translates;
}

QWidget* DubSheet::keepChoice() {
  auto* keepBox = new QWidget;
  auto* keepColumn = new QVBoxLayout(keepBox);
  keepColumn->setContentsMargins(0, 0, 0, 0);
  keep_ = new QLineEdit;
  keep_->setObjectName(QStringLiteral("keep"));
  keep_->setMaximumWidth(420);
  keep_->setPlaceholderText(QStringLiteral("Names, brands, terms: Brevanto, GitHub, Kubernetes"));
  keepColumn->addWidget(keep_);
  keepColumn->addWidget(text(QStringLiteral("Never translated, said as you say them."), 11, true));
  // textEdited reports the person's edits, not setText, so the text that refreshChoices puts in
  // doesn't come back as an edit.
  connect(keep_, &QLineEdit::textEdited, this, [this](const QString& t) { model_->setKeep(t.toStdString()); });
  return keepBox;
}

QWidget* DubSheet::backgroundChoice() {
  auto* backgroundBox = new QWidget;
  auto* backgroundColumn = new QVBoxLayout(backgroundBox);
  backgroundColumn->setContentsMargins(0, 0, 0, 0);
  auto* segmentBox = new QWidget;
  auto* segments = new QHBoxLayout(segmentBox);
  segments->setContentsMargins(0, 0, 0, 0);
  segments->setSpacing(0);
  backgrounds_ = new QButtonGroup(this);
  for (const auto& [b, name] : {std::pair{DubBackground::kept, "Kept"}, std::pair{DubBackground::quieter, "Quieter"},
                                std::pair{DubBackground::off, "Off"}}) {
    auto* segment = new QPushButton(QString::fromUtf8(name));
    segment->setObjectName(QStringLiteral("background.") + q(std::string(toText(b))));
    // Checkable buttons in an exclusive group act as one switch with three positions: pressing one
    // releases the other two.
    segment->setCheckable(true);
    // A dialog makes its push buttons auto-default, so one with the focus would take over Return.
    // Turned off, Return stays with the main button.
    segment->setAutoDefault(false);
    backgrounds_->addButton(segment, int(b));
    segments->addWidget(segment);
  }
  auto* picker = titled(QStringLiteral("Music and room sound"), segmentBox, 280);
  picker->setObjectName(QStringLiteral("background"));
  backgroundColumn->addWidget(picker);
  backgroundColumn->addWidget(text(
      QStringLiteral("Your voice is taken out of the recording on this computer and the dub is laid over what's left."),
      11, true));
  connect(backgrounds_, &QButtonGroup::idClicked, this, [this](int id) { model_->setBackground(DubBackground(id)); });
  return backgroundBox;
}

// The choices before anything is translated: each group a titled section.
QWidget* DubSheet::buildChoices() {
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("choices"));
  // Gives the content the width of the scroll area, so that the wrapped texts break to fit it.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* choices = new QWidget;
  auto* groups = new QVBoxLayout(choices);
  groups->setContentsMargins(16, 16, 16, 16);
  groups->setSpacing(24);
  groups->addWidget(section(QStringLiteral("Language"), languageChoice()));
  groups->addWidget(section(QStringLiteral("Who speaks"), speakerChoice()));
  groups->addWidget(section(QStringLiteral("Who translates"), translatorChoice()));
  groups->addWidget(section(QStringLiteral("Keep as is"), keepChoice()));
  groups->addWidget(section(QStringLiteral("Background"), backgroundChoice()));

  // Notes and what is sent where.
  auto* notesBox = new QWidget;
  // Only the empty layouts are made here. refreshChoices fills notes_ and sharing_ each time,
  // since their text depends on the model.
  notes_ = new QVBoxLayout(notesBox);
  notes_->setContentsMargins(0, 0, 0, 0);
  notes_->setSpacing(4);
  groups->addWidget(notesBox);
  sharingBox_ = new Panel(14);
  sharingBox_->setObjectName(QStringLiteral("dataSharing"));
  sharing_ = new QVBoxLayout(sharingBox_);
  sharing_->setContentsMargins(12, 12, 12, 12);
  sharing_->setSpacing(8);
  groups->addWidget(sharingBox_);
  groups->addStretch();
  scroll->setWidget(choices);
  return scroll;
}

// The line list, with the summary of the lines above them.
QWidget* DubSheet::buildLineList() {
  auto* linesScroll = new QScrollArea;
  linesScroll->setObjectName(QStringLiteral("lines"));
  linesScroll->setWidgetResizable(true);
  linesScroll->setFrameShape(QFrame::NoFrame);
  lines_ = new QWidget;
  lineRows_ = new QVBoxLayout(lines_);
  lineRows_->setContentsMargins(16, 0, 16, 0);
  lineRows_->setSpacing(0);
  auto* summaryRow = new QHBoxLayout;
  summaryRow->setContentsMargins(0, 12, 0, 12);
  summaryRow->setSpacing(12);
  summary_ = text({}, 11, true);
  summary_->setObjectName(QStringLiteral("summary"));
  summary_->setWordWrap(false);
  summaryRow->addWidget(summary_);
  tooLong_ = text({}, 11);
  tooLong_->setObjectName(QStringLiteral("tooLong"));
  colour(tooLong_, QColor(220, 50, 47));
  tooLong_->setWordWrap(false);
  summaryRow->addWidget(tooLong_);
  summaryRow->addStretch();
  voiceLine_ = text({}, 11, true);
  voiceLine_->setWordWrap(false);
  summaryRow->addWidget(voiceLine_);
  translateAgain_ = new QPushButton(QStringLiteral("Translate Again"));
  translateAgain_->setObjectName(QStringLiteral("translateAgain"));
  translateAgain_->setAutoDefault(false);
  translateAgain_->setToolTip(
      QStringLiteral("Translates every line you haven't edited again (costs the translation again)"));
  summaryRow->addWidget(translateAgain_);
  // The summary stays at position 0 and the stretch at the end. refreshLines relies on this: it
  // inserts the rows from position 1 on, so they land between the two.
  lineRows_->addLayout(summaryRow);
  lineRows_->addStretch();
  linesScroll->setWidget(lines_);
  connect(translateAgain_, &QPushButton::clicked, this, [this] { model_->translateAgain(); });
  return linesScroll;
}

QLayout* DubSheet::buildFooter() {
  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(16, 16, 16, 16);
  footer->setSpacing(8);
  progress_ = new QProgressBar;
  progress_->setFixedWidth(120);
  progress_->setTextVisible(false);
  footer->addWidget(progress_);
  spinner_ = new MiniSpinner(12);
  footer->addWidget(spinner_);
  status_ = text({}, 11, true);
  status_->setObjectName(QStringLiteral("status"));
  status_->setMaximumWidth(360);
  status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  footer->addWidget(status_, 1);
  settings_ = new QPushButton(QStringLiteral("Settings\u2026"));
  settings_->setAutoDefault(false);
  footer->addWidget(settings_);
  footer->addStretch();
  stop_ = new QPushButton(QStringLiteral("Stop"));
  stop_->setObjectName(QStringLiteral("stop"));
  stop_->setAutoDefault(false);
  stop_->setToolTip(
      QStringLiteral("Stops after the line in progress; everything made so far is kept and paid for once."));
  footer->addWidget(stop_);
  close_ = new QPushButton(QStringLiteral("Close"));
  close_->setObjectName(QStringLiteral("close"));
  close_->setAutoDefault(false);
  footer->addWidget(close_);
  main_ = new QPushButton;
  main_->setObjectName(QStringLiteral("main"));
  // Return presses this button, which may spend money. That is why the footer's other buttons have
  // auto-default off and why LineField keeps Return to itself.
  main_->setDefault(true);
  footer->addWidget(main_);
  connect(settings_, &QPushButton::clicked, this, [this] {
    if (openSettings_) openSettings_();
  });
  connect(stop_, &QPushButton::clicked, this, [this] { model_->stop(); });
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
  connect(main_, &QPushButton::clicked, this, [this] {
    // Read at the click from the property that refreshFooter last set, so the action matches the
    // title then shown. Anything but export or make runs translate, which also starts the
    // automatic dub.
    const std::string step = main_->property("step").toString().toStdString();
    if (step == "export")
      startStep(&DubSheetModel::exportDub);
    else if (step == "make")
      startStep(&DubSheetModel::makeDub);
    else
      startStep(&DubSheetModel::translate);
  });
  return footer;
}

void DubSheet::build() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addLayout(buildHeader());
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  column->addWidget(line);

  // Middle: the choices, or the lines.
  middle_ = new QStackedWidget;
  // The order gives the pages their numbers, which refresh() uses to switch: 0 for the choices, 1
  // for the lines.
  middle_->addWidget(buildChoices());
  middle_->addWidget(buildLineList());
  column->addWidget(middle_, 1);

  auto* line2 = new QFrame;
  line2->setFrameShape(QFrame::HLine);
  column->addWidget(line2);
  column->addLayout(buildFooter());
}

// Starts one of the model's steps and drops the returned task without waiting for it. What the
// step changes in the model comes on screen through the changed signal and refresh().
void DubSheet::startStep(QCoro::Task<> (DubSheetModel::*step)()) { (model_.get()->*step)(); }

void DubSheet::refresh() {
  // Setting a widget can make it signal the model, which may report a change and lead back here.
  // The guard drops such a nested call, so a change made in the middle of a redraw may not be
  // drawn until the next one.
  if (refreshing_) return;
  refreshing_ = true;
  const DubSheetModel& m = *model_;
  // Header.
  if (const auto& s = m.script()) {
    pair_->setText(q(languageName(s->sourceLanguage) + " \u2192 " + languageName(s->targetLanguage)));
    pair_->show();
  } else {
    pair_->hide();
  }
  // Use beyond the limit shows as 0: a limit of 10000 with 10250 used would otherwise read -250.
  // While the credit isn't known, the label stays hidden.
  if (const auto& c = m.credit()) {
    credit_->setText(QStringLiteral("ElevenLabs: ") +
                     QLocale().toString(qlonglong(std::max<std::int64_t>(0, c->limit - c->used))) +
                     QStringLiteral(" credits left"));
    credit_->setToolTip(c->resetsAt
                            ? QStringLiteral("Resets ") + QLocale().toString(c->resetsAt->date(), QLocale::ShortFormat)
                            : QString());
    credit_->show();
  } else {
    credit_->hide();
  }
  sarvamLink_->setVisible(m.sarvamKey());

  // The lines appear only once work has started with a translator that allows a review. An
  // automatic dub stays on the choices page.
  const bool showLines = m.started() && m.script() && m.script()->translator != DubTranslator::automatic;
  // Switches only on a real change, so an ordinary refresh doesn't start the fade again.
  if (middle_->currentIndex() != (showLines ? 1 : 0)) {
    middle_->setCurrentIndex(showLines ? 1 : 0);
    // The band that takes the other's place fades in (more briefly under Reduce
    // Motion); the sheet opens on its band at once.
    if (isVisible()) fadeIn(middle_->currentWidget(), ReduceMotion::isOn() ? Motion::hover : Motion::appear);
  }
  if (showLines) {
    refreshLines();
    // The choices are off screen: coming back, they plan again and their pickers load again.
    plannedKey_.clear();
    stockPickerShown_ = false;
  } else {
    refreshChoices();
  }
  refreshFooter();
  // Choices left alone for a moment are planned again.
  if (!showLines && m.choicesKey() != plannedKey_) replan_->start();
  refreshing_ = false;
}

// Works out from the keys and the languages what can be chosen, and draws the page to match. A
// voice that can't be had stays visible but disabled, with its detail text changed to say what
// stands in the way.
void DubSheet::refreshChoices() {
  const DubSheetModel& m = *model_;
  const std::string name = languageName(m.language());
  // Finds the row by its code. If the model's language isn't in the list, the picker keeps the row
  // it has.
  for (int i = 0; i < language_->count(); ++i)
    if (language_->itemData(i).toString().toStdString() == m.language()) language_->setCurrentIndex(i);
  spokenCaption_->setText(q("Spoken now in " + languageName(m.spokenLanguage()) + ", from the transcript."));

  const bool eleven = m.elevenLabsKey(), sarvam = m.sarvamKey();
  const bool inTable = DubLanguages::language(m.language()).has_value();
  // Kept apart from `sarvam` so that the detail can tell two cases apart: without the key it asks
  // for one, and with the key it says that the language isn't spoken.
  const bool bulbul = sarvam && Sarvam::speaks(DubLanguages::dubCode(m.language()));
  struct Row {
    int id;
    bool available;
    std::string detail;
  };
  const Row voiceRows[] = {
      {int(DubVoiceKind::myVoice), eleven && inTable,
       eleven && inTable ? "Sounds like you, speaking " + name + " (ElevenLabs Eleven v4)."
                         : std::string(kNeedsElevenLabs)},
      {int(DubVoiceKind::indian), bulbul,
       bulbul   ? "Sarvam Bulbul: natural Indian accents, about a third of the price. Not your voice."
       : sarvam ? Sarvam::doesNotSpeak(name) + "."
                : std::string(kNeedsSarvam)},
      {int(DubVoiceKind::elevenStock), eleven,
       eleven ? "A stock voice from your ElevenLabs library." : std::string(kNeedsElevenLabs)},
  };
  for (const auto& r : voiceRows) {
    QAbstractButton* b = voices_->button(r.id);
    b->setEnabled(r.available);
    // In an exclusive group, unchecking the checked button has no effect; checking another is what
    // releases it. The loop therefore relies on one row matching the model's voice kind.
    b->setChecked(int(m.voiceKind()) == r.id);
    voiceDetails_[r.id]->setText(q(r.detail));
    voiceDetails_[r.id]->setEnabled(r.available);
  }
  // Shown only while a clone of the person's own voice has yet to be made. The footer's translate
  // step waits for the same consent.
  consent_->setVisible(m.voiceKind() == DubVoiceKind::myVoice && m.needsClone());
  consentBox_->setChecked(m.consent());
  speakerRow_->setVisible(m.voiceKind() == DubVoiceKind::indian);
  for (int i = 0; i < speaker_->count(); ++i)
    if (speaker_->itemData(i).toString().toStdString() == m.speaker()) speaker_->setCurrentIndex(i);
  // The stock voices are fetched when their picker comes on screen, whether by a
  // click or by opening on a dub spoken in a stock voice; after this redraw, so the
  // list they bring is drawn.
  const bool stockPicker = m.voiceKind() == DubVoiceKind::elevenStock;
  if (stockPicker && !stockPickerShown_)
    QTimer::singleShot(0, model_.get(), [model = model_.get()] { model->loadVoices(); });
  // Remembered so that the voices are fetched once each time the picker appears, not at each
  // refresh while it is on screen. The model is the timer's context object, so the call is dropped
  // if the model goes first.
  stockPickerShown_ = stockPicker;
  elevenRow_->setVisible(stockPicker);
  // Filled again each time, because the voices may arrive after the picker is shown. Clearing
  // loses the selection, so it is looked up again by id; neither step fires activated.
  elevenVoice_->clear();
  for (const auto& v : m.elevenVoices()) elevenVoice_->addItem(q(v.name), q(v.id));
  for (int i = 0; i < elevenVoice_->count(); ++i)
    if (elevenVoice_->itemData(i).toString().toStdString() == m.elevenVoice()) elevenVoice_->setCurrentIndex(i);

  // The order has to match the enum's values, because the loop below uses the index as the
  // button's id. Sarvam depends on both languages and its key, the automatic dub on the target
  // language and the ElevenLabs key.
  const bool translatorOn[] = {sarvam && DubLanguages::sarvamTranslates(m.spokenLanguage(), m.language()),
                               m.languageModel(), eleven && DubLanguages::automaticDubbingSupports(m.language())};
  for (int t = 0; t < 3; ++t) {
    QAbstractButton* b = translators_->button(t);
    b->setEnabled(translatorOn[t]);
    b->setChecked(int(m.translator()) == t);
    translatorDetails_[t]->setEnabled(translatorOn[t]);
  }
  const auto language = DubLanguages::language(m.language());
  // Asked only for an Indian target that Sarvam translates. The empty optional is tested first, so
  // a language missing from the table isn't read.
  genderRow_->setVisible(language && language->indian && m.translator() == DubTranslator::sarvam);
  genderCaption_->setText(q(name + " verbs change with who's speaking."));
  // Not set is item 0, so a gender whose value is 0 selects item 1, and a value of 1 selects item
  // 2.
  gender_->setCurrentIndex(m.gender() ? int(*m.gender()) + 1 : 0);
  // Written only if it differs: setText moves the cursor to the end, which would disturb someone
  // typing in the middle of the field.
  if (keep_->text().toStdString() != m.keep()) keep_->setText(q(m.keep()));
  if (QAbstractButton* b = backgrounds_->button(int(m.background()))) b->setChecked(true);

  // takeAt hands over the layout item but leaves the label a child of the box. Both have to be
  // deleted, or the old notes would stay on screen.
  while (QLayoutItem* item = notes_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const auto& note : m.notes()) notes_->addWidget(text(QStringLiteral("\u2713 ") + q(note), 11, true));

  while (QLayoutItem* item = sharing_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  sharingBox_->setVisible(m.script().has_value());
  if (const auto& s = m.script()) {
    auto* heading = text(QStringLiteral("Before anything is sent"), 13);
    heading->setFont(sized(13, true));
    sharing_->addWidget(heading);
    for (const auto& note : DubCost::dataSharingNotes(*s, m.needsClone()))
      sharing_->addWidget(text(QStringLiteral("\u2197 ") + q(note), 11));
    // Without cost items the notes on what is sent still show, but the price list and the text
    // below it are left out.
    if (const auto items = m.costItems()) {
      auto* divider = new QFrame;
      divider->setFrameShape(QFrame::HLine);
      sharing_->addWidget(divider);
      for (const auto& item : *items) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("costRow"));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(text(q(item.what), 11));
        h->addStretch();
        auto* price = text(priceText(item), 11, true);
        price->setWordWrap(false);
        price->setObjectName(QStringLiteral("price"));
        h->addWidget(price);
        sharing_->addWidget(row);
      }
      sharing_->addWidget(text(QStringLiteral("Nothing is spent until you press the button below. Re-doing a line "
                                              "later costs only that line; lines already made are never paid for "
                                              "twice."),
                               11, true));
    }
  }
}

void DubSheet::refreshLines() {
  // refresh() calls this after checking that there is a script, hence the unchecked access.
  const DubScript& s = *model_->script();
  // tooLongCount works out the same rate for itself, so the count above the list and the rows'
  // estimates rest on one speed.
  const double rate = s.speakingRate();
  summary_->setText(q(DubLineFit::summaryText(s)));
  const int tooLong = DubLineFit::tooLongCount(s);
  tooLong_->setVisible(tooLong > 0);
  tooLong_->setText(QStringLiteral("\u24D8 ") + QString::number(tooLong) + QStringLiteral(" too long"));
  voiceLine_->setText(q(s.voice.name + " \u00B7 " + DubLineFit::translatorLabel(s.translator)));
  translateAgain_->setVisible(s.translator != DubTranslator::automatic);
  translateAgain_->setEnabled(!model_->isBusy());
  // Collects the ids in the script, so that the last loop can tell which rows have lost their
  // line.
  std::set<int> kept;
  int at = 1;
  for (const auto& line : s.lines) {
    kept.insert(line.id);
    // Rows are kept by line id instead of being made again, so a field keeps what is typed in it
    // across refreshes.
    auto it = rows_.find(line.id);
    if (it == rows_.end()) {
      // The holder joins the row with the divider under it, so that both move and go as one. The
      // row must stay the first item in its layout, because the cast below takes item 0 for a
      // DubLineRow.
      auto* holder = new QWidget(lines_);
      auto* v = new QVBoxLayout(holder);
      v->setContentsMargins(0, 0, 0, 0);
      v->setSpacing(0);
      auto* row = new DubLineRow(*model_, holder);
      row->setObjectName(QStringLiteral("line.") + QString::number(line.id));
      v->addWidget(row);
      auto* divider = new QFrame;
      divider->setFrameShape(QFrame::HLine);
      v->addWidget(divider);
      it = rows_.emplace(line.id, holder).first;
    }
    // Inserting a widget that is already in the layout moves it, so the rows follow the script's
    // order even when that changes. Rows whose line is gone slide to the end until the loop below
    // deletes them.
    lineRows_->insertWidget(at++, it->second);
    static_cast<DubLineRow*>(it->second->layout()->itemAt(0)->widget())->show(line, s, rate);
  }
  for (auto it = rows_.begin(); it != rows_.end();) {
    if (kept.contains(it->first)) {
      ++it;
      continue;
    }
    // Deleting the holder takes it out of the layout, and its row and divider with it. erase gives
    // the next entry, which keeps the iterator valid.
    delete it->second;
    it = rows_.erase(it);
  }
}

void DubSheet::refreshFooter() {
  const DubSheetModel& m = *model_;
  // Puts the footer back to a plain state first: an earlier message may have left a colour, a
  // tooltip or a height limit, and the branches below set only what they need.
  progress_->hide();
  spinner_->hide();
  settings_->hide();
  QPalette plain = palette();
  status_->setPalette(plain);
  status_->clear();
  status_->setToolTip({});
  status_->setMaximumHeight(QWIDGETSIZE_MAX);
  // A failure shows at most three lines and a success two; the whole text is the tooltip.
  const auto atMost = [this](int lines) {
    // Has to run after setText, since the tooltip is copied from the label's text.
    status_->setMaximumHeight(lines * status_->fontMetrics().lineSpacing());
    status_->setToolTip(status_->text());
  };
  // Shows the first state that holds: counted progress, then work without a count, then an error,
  // then the finished message. An old error therefore doesn't cover what is running now.
  if (const auto p = m.progress()) {
    progress_->show();
    // At least 1, because a range of 0 to 0 turns a QProgressBar into an endless busy bar.
    progress_->setRange(0, std::max(1, p->total));
    progress_->setValue(p->done);
    status_->setText(p->total > 1 ? q(p->phase + " " + std::to_string(p->done) + " of " + std::to_string(p->total))
                                  : q(p->phase));
  } else if (m.working()) {
    spinner_->show();
    status_->setText(q(*m.working()));
  } else if (m.error()) {
    status_->setText(QStringLiteral("\u26A0 ") + q(*m.error()));
    colour(status_, QColor(230, 126, 34));
    atMost(3);
    // An error comes with the way to the settings as long as one of the two keys is missing.
    settings_->setVisible(!m.elevenLabsKey() || !m.sarvamKey());
  } else if (m.finished()) {
    status_->setText(QStringLiteral("\u2713 ") + q(*m.finished()));
    atMost(2);
  }
  stop_->setVisible(m.isBusy());

  const auto& s = m.script();
  const auto price = [](const std::vector<DubCost::Item>& items) { return DubCost::priceLine(items); };
  QString title, tip, step;
  bool enabled = !m.isBusy();
  // An automatic dub is ready once it has a version. With any other translator each line must be
  // spoken as well: with 11 of 12 done, the dub isn't ready yet.
  const bool exportReady =
      s && s->versionID && (s->translator == DubTranslator::automatic || s->spokenLineCount() == int(s->lines.size()));
  // A finished dub with reviewed lines is offered for export only once the sheet has started on
  // it. Until then the choices are on screen, and the button belongs to translating.
  if (exportReady && (s->translator == DubTranslator::automatic || m.started())) {
    title = QStringLiteral("Export\u2026");
    tip = QStringLiteral("The dubbed video, its subtitles, and one MP4 with your voice and every dub as audio tracks");
    step = QStringLiteral("export");
  } else if (m.started() && s && s->translator != DubTranslator::automatic) {
    // Missing cost items count as an empty list, and a price of "Free" is left out of the title.
    const std::string p = price(m.costItems().value_or(std::vector<DubCost::Item>{}));
    title = QStringLiteral("Make the Dub") + (p != "Free" ? q(" (" + p + ")") : QString());
    step = QStringLiteral("make");
  } else {
    // Both the translation and the automatic dub start from here, at different prices: the
    // automatic one names the cost of the whole dub, the other only that of the translation, since
    // speech comes as a later step.
    const bool automatic = m.translator() == DubTranslator::automatic;
    const std::string p =
        automatic ? price(m.costItems().value_or(std::vector<DubCost::Item>{})) : price(m.translationCostItems());
    title = (automatic ? QStringLiteral("Dub with ElevenLabs") : QStringLiteral("Translate")) +
            (!p.empty() && p != "Free" ? q(" (" + p + ")") : QString());
    tip = automatic ? QStringLiteral("Spends the ElevenLabs dubbing cost above")
                    : QStringLiteral("Translates the text only; speech is paid for after you've reviewed the lines");
    // Needs a script to work on and, if a voice clone has yet to be made, the person's consent.
    // Until both are there, the button stays grey.
    enabled = enabled && s.has_value() && !(m.needsClone() && !m.consent());
    step = QStringLiteral("translate");
  }
  main_->setText(title);
  main_->setToolTip(tip);
  main_->setEnabled(enabled);
  // Set together with the title, because the click handler goes by this property and not by the
  // text.
  main_->setProperty("step", step);
}

}  // namespace brevanto
