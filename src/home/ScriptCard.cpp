/*
 * Builds a card that shows a script draft and a dialog that edits its text. The card's constructor
 * lays out the fixed parts once: a header, an empty details column and a row of buttons. showDraft
 * then sets the header and buttons and replaces the details from scratch, keeping no copy of the
 * draft. Clicks leave through the callbacks given at construction. Detail lines share one object
 * name, by which lineTexts finds them again. The dialog works apart from the card and hands the
 * edited text to its own save callback.
 */
#include "home/ScriptCard.h"

#include <cmath>

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>

#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "foundation/Numbers.h"
#include "home/HomeBrief.h"

namespace brevanto {

namespace {

constexpr std::string_view kDraftVideoHelp =
    "See the whole video first, with a stand-in on camera; record your take after and it re-times to you";

QString text(const std::string& s) { return QString::fromStdString(s); }

// Puts the separator before a part only when something has already been written, so "a" and "b"
// with ", " give "a, b". An empty list gives an empty string, and an empty first part leaves no
// leading separator.
QString joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : std::string(separator)) + p;
  return text(out);
}

// The object name is the mark lineTexts searches for, so a detail line made without this helper
// would be missing from its result. The label has no parent yet; the layout that takes it in gives
// it one.
QLabel* plainLine(const QString& words, const QFont& font, const QColor& colour) {
  auto* label = new QLabel(words);
  label->setObjectName(QStringLiteral("scriptCardLine"));
  label->setFont(font);
  label->setWordWrap(true);
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, colour);
  label->setPalette(pal);
  return label;
}

// A line with a symbol before its text.
QWidget* symbolLine(const std::string& symbol, const QString& words, const QFont& font, const QColor& colour) {
  auto* line = new QWidget;
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(5);
  // The icon is a separate label without the shared name, aligned to the top so that it stays
  // beside the first line when the words wrap.
  auto* icon = new QLabel;
  icon->setPixmap(Symbols::pixmap(symbol, 11, colour, line->devicePixelRatioF()));
  row->addWidget(icon, 0, Qt::AlignTop);
  row->addWidget(plainLine(words, font, colour), 1);
  return line;
}

}  // namespace

ScriptCard::ScriptCard(Actions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("scriptCard"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(8);
  auto* header = new QHBoxLayout;
  header->setSpacing(6);
  auto* icon = new QLabel;
  icon->setPixmap(Symbols::pixmap("text.alignleft", 15, DesignColor::primary(palette()), devicePixelRatioF()));
  header->addWidget(icon);
  title_ = new QLabel;
  title_->setObjectName(QStringLiteral("scriptCardTitle"));
  title_->setFont(DesignFont::headline());
  header->addWidget(title_, 1);
  reading_ = new QLabel;
  reading_->setObjectName(QStringLiteral("scriptCardReading"));
  reading_->setFont(DesignFont::digits(13, QFont::Medium));
  QPalette secondary = reading_->palette();
  secondary.setColor(QPalette::WindowText, DesignColor::secondary(palette()));
  reading_->setPalette(secondary);
  header->addWidget(reading_);
  column->addLayout(header);
  // Stays empty until showDraft fills it. Having its own layout lets the rows be replaced without
  // touching the header above or the buttons below.
  details_ = new QVBoxLayout;
  details_->setSpacing(8);
  column->addLayout(details_);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 4, 0, 0);
  // The click handler holds its own copy of the callback, so assigning to actions_ later would not
  // change what a button does. An empty callback makes the click do nothing; calling it would
  // throw.
  const auto button = [&](const char* name, const char* title, const std::function<void()>& act) {
    auto* b = new QPushButton(QString::fromUtf8(title));
    b->setObjectName(QString::fromUtf8(name));
    b->setFont(DesignFont::system(12, QFont::Normal));
    connect(b, &QPushButton::clicked, this, [act] {
      if (act) act();
    });
    return b;
  };
  // These read the member, not the constructor's parameter, which has already been moved from.
  discard_ = button("scriptDiscard", "Discard", actions_.discard);
  edit_ = button("scriptEdit", "Edit", actions_.edit);
  regenerate_ = button("scriptRegenerate", "Regenerate", actions_.regenerate);
  draftVideo_ = button("scriptDraftVideo", "Draft video", actions_.draftVideo);
  draftVideo_->setToolTip(text(std::string(kDraftVideoHelp)));
  use_ = button("scriptUse", "Use", actions_.use);
  use_->setToolTip(QStringLiteral("Load it onto the prompter pill"));
  use_->setDefault(true);
  buttons->addWidget(discard_);
  // The stretch keeps Discard at the left edge, away from the four buttons grouped at the right.
  buttons->addStretch(1);
  for (QPushButton* b : {edit_, regenerate_, draftVideo_, use_}) buttons->addWidget(b);
  column->addLayout(buttons);
}

// Can be called again for every change of draft or state. What depends on the report is skipped
// without one, while the assumptions and the verbatim line come from the draft and appear either
// way.
void ScriptCard::showDraft(const ScriptDraft& draft, const std::optional<ScriptDraftReport>& report, bool isWorking,
                           bool isMakingDraft) {
  title_->setText(text(draft.title));
  // The rows shown before go at once (hidden now, deleted once their events are done).
  const std::function<void(QLayout*)> empty = [&](QLayout* layout) {
    // Taking an item out of a layout does not delete its widget, and widgets in nested layouts
    // belong to the card, so the walk goes down into inner layouts and discards widgets one by
    // one. For a nested layout the item is the layout itself, so it is deleted only after it has
    // been emptied.
    while (QLayoutItem* item = layout->takeAt(0)) {
      if (QWidget* w = item->widget()) {
        w->hide();
        w->deleteLater();
      }
      if (QLayout* inner = item->layout()) empty(inner);
      delete item;
    }
  };
  // Must run before the first row is added, or the new rows would follow the old ones. The details
  // layout itself survives.
  empty(details_);
  const QPalette& pal = palette();
  const QFont small = DesignFont::caption();
  reading_->setVisible(report.has_value());
  if (report) {
    reading_->setText(text(HomeLength::durationText(report->estimatedSeconds)) + QStringLiteral(" · ") +
                      QString::number(report->wordCount) + QStringLiteral(" words"));
    if (!report->beats.empty()) {
      auto* beats = new QVBoxLayout;
      beats->setSpacing(3);
      for (const auto& beat : report->beats) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* name = plainLine(text(beat.title), DesignFont::system(11, QFont::Medium), DesignColor::primary(pal));
        // Name, cues and seconds stay on one line each; the stretch after them pushes the seconds
        // to the right edge, so they line up from beat to beat.
        name->setWordWrap(false);
        row->addWidget(name);
        if (!beat.cues.empty()) {
          auto* cues = plainLine(joined(beat.cues, ", "), small, DesignColor::tertiary(pal));
          cues->setWordWrap(false);
          row->addWidget(cues);
        }
        row->addStretch(1);
        // Rounds to whole seconds with halves going up: 4.4 shows as "4 s" and 4.5 as "5 s".
        auto* seconds = plainLine(QString::number(clampedInt64(std::round(beat.seconds))) + QStringLiteral(" s"),
                                  DesignFont::digits(11, QFont::Normal), DesignColor::secondary(pal));
        seconds->setWordWrap(false);
        row->addWidget(seconds);
        beats->addLayout(row);
      }
      details_->addLayout(beats);
    }
    for (const auto& problem : report->problems)
      details_->addWidget(symbolLine("exclamationmark.triangle", text(problem), small, QColor(0xE6, 0x7E, 0x22)));
    // A missing list and an empty one are treated alike: neither shows the heading.
    if (report->fills && !report->fills->empty()) {
      auto* fills = new QVBoxLayout;
      fills->setSpacing(2);
      const QColor accent = DesignColor::accent(pal);
      fills->addWidget(
          plainLine(QStringLiteral("Fill in before recording"), DesignFont::system(11, QFont::DemiBold), accent));
      for (const auto& fill : *report->fills) fills->addWidget(symbolLine("pencil", text(fill), small, accent));
      details_->addLayout(fills);
    }
  }
  if (!draft.assumptions.empty())
    details_->addWidget(
        plainLine(QStringLiteral("Assumed: ") + joined(draft.assumptions, " · "), small, DesignColor::secondary(pal)));
  if (draft.verbatim)
    details_->addWidget(
        symbolLine("lock.fill", QStringLiteral("Your words, kept as written"), small, DesignColor::secondary(pal)));
  // A verbatim draft can't be regenerated even when nothing is running, in keeping with the line
  // above that says the words are kept. The draft video button depends on its own flag alone, so
  // other work leaves it enabled.
  regenerate_->setEnabled(!isWorking && !draft.verbatim);
  draftVideo_->setText(isMakingDraft ? QStringLiteral("Drafting…") : QStringLiteral("Draft video"));
  draftVideo_->setEnabled(!isMakingDraft);
}

// Asks whether the label would show if the card did, so the answer is right even while the card is
// hidden. Without a report it is an empty string.
QString ScriptCard::readingText() const { return reading_->isVisibleTo(this) ? reading_->text() : QString(); }

// The search goes through nested widgets, so the words of symbol lines are found too. A beat gives
// up to three entries: its name, its cues if there are some, and its seconds.
QStringList ScriptCard::lineTexts() const {
  QStringList out;
  for (const QLabel* label : findChildren<QLabel*>(QStringLiteral("scriptCardLine")))
    if (!label->text().isEmpty()) out << label->text();
  return out;
}

void ScriptCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), 14, 14);
  painter.fillPath(shape, DesignColor::withOpacity(DesignColor::quaternary(palette()), 0.5));
}

// Save and Ctrl+Return take the same path, through the Save button's click. Cancel rejects the
// dialog without calling the callback.
ScriptEditor::ScriptEditor(const std::string& markdown, std::function<void(std::string)> save, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("scriptEditor"));
  setWindowTitle(QStringLiteral("Edit script"));
  setModal(true);
  resize(560, 460);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  auto* heading = new QLabel(QStringLiteral("Edit script"));
  heading->setFont(DesignFont::headline());
  column->addWidget(heading);
  editor_ = new QPlainTextEdit(QString::fromStdString(markdown));
  editor_->setObjectName(QStringLiteral("scriptEditorText"));
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPixelSize(13);
  editor_->setFont(mono);
  editor_->setFrameShape(QFrame::NoFrame);
  editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; padding: 8px; }"));
  column->addWidget(editor_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancel_ = new QPushButton(QStringLiteral("Cancel"));
  cancel_->setObjectName(QStringLiteral("scriptEditorCancel"));
  save_ = new QPushButton(QStringLiteral("Save"));
  save_->setObjectName(QStringLiteral("scriptEditorSave"));
  save_->setDefault(true);
  buttons->addWidget(cancel_);
  buttons->addWidget(save_);
  column->addLayout(buttons);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(save_, &QPushButton::clicked, this, [this, save = std::move(save)] {
    // The callback gets the whole text, changed or not, before the dialog is accepted, so code
    // waiting for the dialog to finish runs after the save. Without a callback the dialog still
    // closes as accepted.
    if (save) save(editor_->toPlainText().toStdString());
    accept();
  });
  // Return types a line in the editor; Ctrl+Return saves from anywhere in the sheet.
  auto* saving = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
  connect(saving, &QShortcut::activated, save_, &QPushButton::click);
  editor_->setFocus();
}

}  // namespace brevanto
