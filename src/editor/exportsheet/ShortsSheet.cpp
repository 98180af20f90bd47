/*
 * Draws the model's current phase as one view and replaces that view when the phase changes kind.
 * Buttons and pickers call the model; the model answers with phaseChanged, which runs showPhase,
 * or choicesChanged, which runs refreshChoices, so the widgets follow the model and not the click.
 * showPhase swaps the old view for the one a build method returns, and fitHeight then sizes the
 * sheet, whose width is fixed. The pointers to the pickers and the camera note are set only while
 * the choosing view stands. Accepting and rejecting both end in done, which cancels a run.
 */
#include "editor/exportsheet/ShortsSheet.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/FixedDigitsLabel.h"
#include "design/MiniSpinner.h"
#include "design/SegmentedControl.h"
#include "design/Symbols.h"
#include "design/TextLabels.h"
#include "design/Transitions.h"
#include "foundation/Text.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTitle = "Make Shorts";
constexpr const char* kIntro =
    "Picks the moments that stand on their own (whole sentences, 15\u201360 seconds), makes each a 9:16 video with "
    "captions and exports it. Your edit stays as it is.";
constexpr const char* kHowMany = "How many";
constexpr const char* kPicture = "Picture";
constexpr const char* kCancel = "Cancel";
constexpr const char* kMake = "Make Shorts";
constexpr const char* kStop = "Stop";
constexpr const char* kShow = "Show";
constexpr const char* kMakeMore = "Make More";
constexpr const char* kDone = "Done";
constexpr const char* kBack = "Back";
constexpr const char* kWarningSymbol = "exclamationmark.triangle.fill";

constexpr int kPadding = 24, kGap = 16, kPhaseGap = 12, kPickerWidth = 220, kSpinnerSide = 14;

// A string_view need not end in a null character, so its length is passed along.
QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

QLabel* label(const QString& text, const QFont& font, const QColor& colour = {}) {
  return textLabel(text, font, colour);
}

// A symbol before a text, in one colour; the text wraps.
QWidget* symbolLabel(std::string_view symbol, const QString& text, const QFont& font, const QColor& colour,
                     QLabel** words = nullptr, QLabel** icon = nullptr) {
  auto* w = label(text, font, colour);
  w->setWordWrap(true);
  // Hands the inner text label out, since the returned widget is the wrapper and callers want to
  // name the label itself.
  if (words) *words = w;
  return symbolBeside(symbol, w, colour, icon);
}

// The layout has no parent yet; it gets its owner when the caller adds it to a column.
QHBoxLayout* row(int spacing = 8) {
  auto* r = new QHBoxLayout;
  r->setContentsMargins(0, 0, 0, 0);
  r->setSpacing(spacing);
  return r;
}

QVBoxLayout* phaseColumn(QWidget* view, int spacing) {
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(spacing);
  return column;
}

// A caption and its picker on one line, the picker at the design's width.
QWidget* labelledRow(const QString& caption, SegmentedControl* picker) {
  auto* line = new QWidget;
  auto* layout = new QHBoxLayout(line);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  layout->addWidget(label(caption, DesignFont::body()));
  layout->addStretch();
  picker->setAccessibleName(caption);
  // The design's width is a floor: a picker whose labels need 260 gets 260, one that needs 150
  // gets 220.
  picker->setFixedWidth(std::max(kPickerWidth, picker->sizeHint().width()));
  layout->addWidget(picker);
  return line;
}

// At most two lines of `text` at `width`, the second ending in "…" when more was said.
QString twoLines(const QString& text, const QFont& font, int width) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  QList<QTextLine> lines;
  // A third line is laid out only as proof that the text runs past two; its content is not used by
  // itself.
  while (lines.size() < 3) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    lines << line;
  }
  layout.endLayout();
  if (lines.size() <= 2) return text;
  const QString first = text.left(lines[0].textLength());
  const QString rest = text.mid(lines[1].textStart());
  // The break is written in at the place where the first line wrapped, and everything after it is
  // elided as one line. A text that wraps as A, B, C becomes A, a line break, and as much of "B C"
  // as fits before the "…".
  return first.trimmed() + QLatin1Char('\n') + QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
}

}  // namespace

// The model is a child of the sheet and goes with it. The signals are connected before the first
// showPhase, which always builds a view because shownKind_ starts at -1, an index no phase has.
ShortsSheet::ShortsSheet(ShortsSheetModel::Environment environment, Reveal reveal, QWidget* parent, Publish publish)
    : QDialog(parent),
      model_(new ShortsSheetModel(std::move(environment), this)),
      reveal_(std::move(reveal)),
      publish_(std::move(publish)) {
  setWindowTitle(QString::fromUtf8(kTitle));
  setFixedWidth(kWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  column->setSpacing(kGap);
  auto* title = label(QString::fromUtf8(kTitle), DesignFont::title());
  title->setObjectName(QStringLiteral("title"));
  column->addWidget(title);
  body_ = new QVBoxLayout;
  body_->setContentsMargins(0, 0, 0, 0);
  column->addLayout(body_);
  column->addStretch();
  connect(model_, &ShortsSheetModel::phaseChanged, this, &ShortsSheet::showPhase);
  connect(model_, &ShortsSheetModel::choicesChanged, this, &ShortsSheet::refreshChoices);
  showPhase();
}

void ShortsSheet::showPhase() {
  const int kind = int(model_->phase().index());
  // Only the kind of phase is compared, not its contents, so a repeated signal for the same kind
  // leaves the view, and any fade on it, alone.
  if (kind == shownKind_) return;
  shownKind_ = kind;
  if (view_) {
    // The phase going fades out over the one coming, as a picture of itself: the
    // view goes out of the sheet at once and is deleted later, since the change may
    // come from one of its own buttons.
    if (isVisible() && view_->isVisible()) {
      auto* ghost = new QLabel(this);
      ghost->setObjectName(QStringLiteral("leavingPhase"));
      ghost->setAttribute(Qt::WA_TransparentForMouseEvents);
      // The picture and the geometry are taken while the old view still has its place in the
      // layout; the lines below take both away.
      ghost->setPixmap(view_->grab());
      ghost->setGeometry(view_->geometry());
      ghost->show();
      ghost->raise();
      fadeOut(ghost, Motion::snappy, [ghost] { ghost->deleteLater(); });
    }
    view_->hide();
    body_->removeWidget(view_);
    view_->setParent(nullptr);
    view_->deleteLater();
  }
  // These point into the view just dismissed. Cleared, they make refreshChoices return early when
  // a choice changes during another phase; buildChoosing sets them again.
  counts_ = layouts_ = nullptr;
  cameraNote_ = nullptr;
  // The visit has a branch for each kind of phase. Only a failure carries something to draw in the
  // phase itself; the other views read what they need from the model.
  QWidget* view = std::visit(
      [this](const auto& phase) -> QWidget* {
        using P = std::decay_t<decltype(phase)>;
        if constexpr (std::is_same_v<P, ShortsSheetModel::Choosing>) {
          return buildChoosing();
        } else if constexpr (std::is_same_v<P, ShortsSheetModel::Working>) {
          return buildWorking();
        } else if constexpr (std::is_same_v<P, ShortsSheetModel::Done>) {
          return buildDone();
        } else {
          return buildFailed(phase);
        }
      },
      model_->phase());
  view_ = view;
  body_->addWidget(view);
  if (isVisible()) fadeIn(view, Motion::snappy);
  fitHeight();
  // Measured once more when control is back in the event loop, after pending layout and style
  // events have had their turn. With the sheet as context the call is dropped if the sheet is
  // destroyed first.
  QTimer::singleShot(0, this, [this] { fitHeight(); });
}

// ---- choosing ---------------------------------------------------------------------

QWidget* ShortsSheet::buildChoosing() {
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("choosing"));
  auto* column = phaseColumn(view, kGap);
  auto* intro = label(QString::fromUtf8(kIntro), DesignFont::body(), DesignColor::secondary(palette()));
  intro->setObjectName(QStringLiteral("intro"));
  intro->setWordWrap(true);
  column->addWidget(intro);

  QStringList counts;
  // The segments are added in the order of kCounts, so the index a click reports can be used
  // directly on that array. The layouts below rely on the same match with kLayouts.
  for (const int n : ShortsSheetModel::kCounts) counts << QString::number(n);
  counts_ = new SegmentedControl(counts);
  counts_->setObjectName(QStringLiteral("count"));
  connect(counts_, &SegmentedControl::activated, this,
          [this](int index) { model_->setCount(ShortsSheetModel::kCounts[index]); });
  column->addWidget(labelledRow(QString::fromUtf8(kHowMany), counts_));

  QStringList layouts;
  for (const auto& choice : ShortsSheetModel::kLayouts) layouts << qtext(choice.label);
  layouts_ = new SegmentedControl(layouts);
  layouts_->setObjectName(QStringLiteral("layout"));
  connect(layouts_, &SegmentedControl::activated, this,
          [this](int index) { model_->setLayout(std::string(ShortsSheetModel::kLayouts[index].value)); });
  column->addWidget(labelledRow(QString::fromUtf8(kPicture), layouts_));

  // Left empty here: refreshChoices fills it, and later replaces the content while the holder
  // keeps its place in the column.
  auto* noteHolder = new QWidget;
  noteHolder->setObjectName(QStringLiteral("cameraNote"));
  auto* noteLayout = new QVBoxLayout(noteHolder);
  noteLayout->setContentsMargins(0, 0, 0, 0);
  cameraNote_ = noteHolder;
  column->addWidget(noteHolder);

  auto* buttons = row();
  buttons->addStretch();
  auto* cancel = new BVButton(QString::fromUtf8(kCancel), BVButtonStyle::Kind::secondary);
  cancel->setObjectName(QStringLiteral("cancel"));
  connect(cancel, &QAbstractButton::clicked, this, [this] { reject(); });
  auto* make = new BVButton(QString::fromUtf8(kMake), BVButtonStyle::Kind::primary);
  make->setObjectName(QStringLiteral("make"));
  // The model moves to its working phase within this call, so showPhase runs and dismisses the
  // view that holds this very button before the handler returns.
  connect(make, &QAbstractButton::clicked, this, [this] { model_->start(); });
  buttons->addWidget(cancel);
  buttons->addWidget(make);
  column->addLayout(buttons);
  // Needs both pickers and the note holder to exist. The view is not in the sheet yet, so the
  // height fitted in there does not count it; showPhase fits again once the view is added.
  refreshChoices();
  return view;
}

void ShortsSheet::refreshChoices() {
  // Choices can also change while another phase is shown, when there are no pickers to update.
  if (!counts_) return;
  // The pickers are set from the model's values, whoever changed them. A click that comes round
  // this way finds its own index again, and the model ignores a value it already has, so the
  // signals cannot circle.
  for (std::size_t i = 0; i < std::size(ShortsSheetModel::kCounts); ++i)
    if (ShortsSheetModel::kCounts[i] == model_->count()) counts_->setCurrentIndex(int(i));
  for (std::size_t i = 0; i < std::size(ShortsSheetModel::kLayouts); ++i)
    if (ShortsSheetModel::kLayouts[i].value == model_->layout()) layouts_->setCurrentIndex(int(i));
  // The note follows the manifest: rebuilt whole, its symbol may change with it.
  auto* layout = cameraNote_->layout();
  // takeAt hands over the layout item but not its widget, so the two are disposed of separately.
  // The widget is hidden and detached at once, since deleteLater would otherwise leave the old
  // line visible beside the new one for a moment.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* old = item->widget()) {
      old->hide();
      old->setParent(nullptr);
      old->deleteLater();
    }
    delete item;
  }
  const auto note = model_->cameraNote();
  QLabel* words = nullptr;
  auto* line = symbolLabel(note.symbol, QString::fromStdString(note.text), DesignFont::caption(),
                           DesignColor::secondary(palette()), &words);
  words->setObjectName(QStringLiteral("cameraNoteText"));
  layout->addWidget(line);
  // The new note may wrap to a different number of lines than the old one.
  fitHeight();
}

// ---- working ----------------------------------------------------------------------

QWidget* ShortsSheet::buildWorking() {
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("working"));
  auto* column = phaseColumn(view, kPhaseGap);
  auto* line = row(12);
  line->addWidget(new MiniSpinner(kSpinnerSide), 0, Qt::AlignVCenter);
  // Read once, as the view is built; the model's line depends on the chosen count and not on how
  // far the run has come.
  auto* making = label(QString::fromStdString(model_->progressLine()), DesignFont::headline());
  making->setObjectName(QStringLiteral("progressLine"));
  line->addWidget(making, 0, Qt::AlignVCenter);
  line->addStretch();
  column->addLayout(line);
  auto* detail = label(qtext(model_->workingDetail()), DesignFont::caption(), DesignColor::secondary(palette()));
  detail->setObjectName(QStringLiteral("workingDetail"));
  detail->setWordWrap(true);
  column->addWidget(detail);
  auto* buttons = row();
  buttons->addStretch();
  auto* stop = new BVButton(QString::fromUtf8(kStop), BVButtonStyle::Kind::secondary);
  stop->setObjectName(QStringLiteral("stop"));
  // Stopping cancels the run and goes back to choosing, so the pickers return with the choices
  // still held by the model.
  connect(stop, &QAbstractButton::clicked, this, [this] { model_->stop(); });
  buttons->addWidget(stop);
  column->addLayout(buttons);
  return view;
}

// ---- done -------------------------------------------------------------------------

QWidget* ShortsSheet::buildDone() {
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("done"));
  auto* column = phaseColumn(view, kPhaseGap);
  const QColor secondary = DesignColor::secondary(palette());
  // The model stores the list and its note before it announces the done phase, so both are
  // complete here.
  const auto& shorts = model_->shorts();
  for (std::size_t i = 0; i < shorts.size(); ++i) {
    const auto& made = shorts[i];
    auto* entry = new QWidget;
    // Names count from 1, as the row titles do: the first entry is "short.1".
    entry->setObjectName(QStringLiteral("short.%1").arg(i + 1));
    auto* line = new QHBoxLayout(entry);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(12);
    auto* text = new QVBoxLayout;
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(2);
    auto* heading = new FixedDigitsLabel(QString::fromStdString(ShortsSheetModel::rowTitle(i + 1, made.seconds)));
    heading->setObjectName(QStringLiteral("shortTitle"));
    heading->setFont(DesignFont::headline());
    text->addWidget(heading);
    BVButton* show = nullptr;
    if (reveal_) {
      show = new BVButton(QString::fromUtf8(kShow), BVButtonStyle::Kind::secondary);
      show->setObjectName(QStringLiteral("show"));
      // The path is copied into the handler, because the model replaces its list of shorts when
      // another run succeeds.
      connect(show, &QAbstractButton::clicked, this, [this, file = made.file] { reveal_(file); });
    }
    BVButton* publish = nullptr;
    if (publish_) {
      publish = new BVButton(QStringLiteral("Publish\u2026"), BVButtonStyle::Kind::secondary);
      publish->setObjectName(QStringLiteral("publish"));
      connect(publish, &QAbstractButton::clicked, this,
              [this, file = made.file] { publish_(this, file, model_->project().url); });
    }
    if (!made.text.empty()) {
      // The width left for the text, worked out before any layout has run. With Show 60 wide and
      // Publish 90, it is 480 - 48 - 24 - 60 - 98 = 250; with neither button it is 408.
      const int room = kWidth - 2 * kPadding - 24 - (show ? show->sizeHint().width() : 0) -
                       (publish ? publish->sizeHint().width() + 8 : 0);
      const QString said = QString::fromStdString(printable(made.text));
      auto* words = label(twoLines(said, DesignFont::caption(), room), DesignFont::caption(), secondary);
      words->setObjectName(QStringLiteral("shortText"));
      // The row may show a shortened text, so the tooltip keeps all of it.
      words->setToolTip(said);
      text->addWidget(words);
    }
    // The text takes the stretch, which keeps the buttons at the right edge whatever the length of
    // the words.
    line->addLayout(text, 1);
    line->addSpacing(12);
    if (publish) line->addWidget(publish, 0, Qt::AlignTop);
    if (show) line->addWidget(show, 0, Qt::AlignTop);
    column->addWidget(entry);
  }
  // The note holds either the problems found in the shorts or who picked them; an empty one takes
  // no room.
  if (!model_->note().empty()) {
    auto* note = label(QString::fromStdString(model_->note()), DesignFont::caption(), secondary);
    note->setObjectName(QStringLiteral("note"));
    note->setWordWrap(true);
    column->addWidget(note);
  }
  auto* buttons = row();
  buttons->addStretch();
  auto* more = new BVButton(QString::fromUtf8(kMakeMore), BVButtonStyle::Kind::secondary);
  more->setObjectName(QStringLiteral("makeMore"));
  connect(more, &QAbstractButton::clicked, this, [this] { model_->chooseAgain(); });
  auto* finished = new BVButton(QString::fromUtf8(kDone), BVButtonStyle::Kind::secondary);
  finished->setObjectName(QStringLiteral("finish"));
  // accept goes through done, like every other way of closing the dialog.
  connect(finished, &QAbstractButton::clicked, this, [this] { accept(); });
  buttons->addWidget(more);
  buttons->addWidget(finished);
  column->addLayout(buttons);
  return view;
}

// ---- failed -----------------------------------------------------------------------

QWidget* ShortsSheet::buildFailed(const ShortsSheetModel::Failed& failed) {
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("failed"));
  auto* column = phaseColumn(view, kPhaseGap);
  QLabel* words = nullptr;
  // The message is copied into the label, so the view does not depend on the phase object, which
  // the model replaces on the next change.
  column->addWidget(symbolLabel(kWarningSymbol, QString::fromStdString(failed.message), DesignFont::body(),
                                DesignColor::warning(), &words));
  words->setObjectName(QStringLiteral("failure"));
  auto* buttons = row();
  buttons->addStretch();
  auto* back = new BVButton(QString::fromUtf8(kBack), BVButtonStyle::Kind::secondary);
  back->setObjectName(QStringLiteral("back"));
  // Back leads to the pickers and does not start a new run.
  connect(back, &QAbstractButton::clicked, this, [this] { model_->chooseAgain(); });
  buttons->addWidget(back);
  column->addLayout(buttons);
  return view;
}

// ---- keys and closing -------------------------------------------------------------

void ShortsSheet::fitHeight() {
  // As tall as the content at the fixed width, wrapped lines included.
  layout()->activate();
  // Wrapped labels make the height depend on the width, and a plain size hint would not account
  // for the fixed one; it serves only when nothing in the layout wraps.
  const int height =
      layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(kWidth) : layout()->totalSizeHint().height();
  if (height != this->height()) setFixedHeight(height);
}

void ShortsSheet::keyPressEvent(QKeyEvent* event) {
  // Handled here so that QDialog does not click a default button of its own finding. While working
  // or after a failure the key is swallowed without effect.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
    // The default action: Make Shorts while choosing, Done once they are made.
    if (std::holds_alternative<ShortsSheetModel::Choosing>(model_->phase())) {
      model_->start();
    } else if (std::holds_alternative<ShortsSheetModel::Done>(model_->phase())) {
      accept();
    }
    return;
  }
  // Other keys keep the dialog's behaviour: Escape rejects, which reaches done and cancels a run.
  QDialog::keyPressEvent(event);
}

void ShortsSheet::done(int result) {
  // Closed by any means: a run under way no longer counts.
  model_->close();
  // Comes after the cancelling, so whoever listens for the dialog's finished signal finds no run
  // still waiting.
  QDialog::done(result);
}

}  // namespace brevanto
