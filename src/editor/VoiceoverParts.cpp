/*
 * Builds the bar for polishing a script and the panel that shows a finished voiceover.
 * ScriptAssistBar creates its controls once; lay() then shows or hides them from the last
 * setState() and the bar's own rewriting_ flag, so a change to either has to end in lay(). Clicks
 * leave the bar through the Actions callbacks. VoiceoverResultPanel instead fills itself in the
 * constructor from a copied result, and afterwards setNote() changes just the note under the
 * buttons.
 */
#include "editor/VoiceoverParts.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/GalleryChip.h"
#include "design/MiniSpinner.h"
#include "design/Symbols.h"
#include "design/TextLabels.h"
#include "foundation/Formatting.h"
#include "foundation/Text.h"

namespace brevanto {

namespace {

QLabel* styledLabel(const QString& text, const QFont& font, QColor colour, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(font);
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, colour);
  label->setPalette(pal);
  return label;
}

}  // namespace

// ---- script assist bar ---------------------------------------------------------------

ScriptAssistBar::ScriptAssistBar(Actions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("scriptAssistBar"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->setContentsMargins(0, 0, 0, 0);
  auto* rowHolder = new QWidget(this);
  rowHolder->setMinimumHeight(24);
  rowHolder->setLayout(row);
  column->addWidget(rowHolder);

  spinner_ = new MiniSpinner(12, rowHolder);
  row->addWidget(spinner_);
  polishingLabel_ = styledLabel(QString::fromUtf8(kPolishing), DesignFont::system(11, QFont::Medium),
                                DesignColor::secondary(palette()), rowHolder);
  row->addWidget(polishingLabel_);

  note_ = new QLineEdit(rowHolder);
  note_->setObjectName(QStringLiteral("rewriteNote"));
  note_->setPlaceholderText(QString::fromUtf8(kNotePlaceholder));
  note_->setFont(DesignFont::caption());
  note_->setMaximumWidth(320);
  note_->setMinimumWidth(260);
  row->addWidget(note_);
  rewrite_ = new GalleryChip(
      QString::fromUtf8(kRewriteTitle), "", false, [this] { applyNote(); }, rowHolder);
  rewrite_->setObjectName(QStringLiteral("rewrite"));
  row->addWidget(rewrite_);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), rowHolder);
  cancel_->setFlat(true);
  cancel_->setFont(DesignFont::caption());
  row->addWidget(cancel_);

  // Opening the note field is local to the bar: the flag flips, and nothing is asked of the
  // callbacks until applyNote(). lay() runs before setFocus() because a hidden field would not
  // take the focus at once.
  rewriteOpen_ = new GalleryChip(
      QString::fromUtf8(kRewriteOpenTitle), "pencil", false,
      [this] {
        rewriting_ = true;
        lay();
        note_->setFocus();
      },
      rowHolder);
  rewriteOpen_->setObjectName(QStringLiteral("rewriteOpen"));
  rewriteOpen_->setToolTip(QString::fromUtf8(kRewriteOpenHelp));
  row->addWidget(rewriteOpen_);
  // No note means a plain polish, unlike applyNote(), which passes its text. The callback is
  // tested first because calling an empty std::function throws.
  polishChip_ = new GalleryChip(
      QString::fromUtf8(kPolishTitle), "sparkles", false,
      [this] {
        if (actions_.polish) actions_.polish(std::nullopt);
      },
      rowHolder);
  polishChip_->setObjectName(QStringLiteral("polish"));
  polishChip_->setToolTip(QString::fromUtf8(kPolishHelp));
  row->addWidget(polishChip_);
  row->addStretch(1);

  keyLine_ = new QWidget(this);
  auto* keyRow = new QHBoxLayout(keyLine_);
  keyRow->setContentsMargins(0, 0, 0, 0);
  keyRow->setSpacing(4);
  keyRow->addWidget(
      styledLabel(QString::fromUtf8(kNeedsKey), DesignFont::caption(), DesignColor::secondary(palette()), keyLine_));
  settings_ = linkButton(QStringLiteral("Open Settings"), keyLine_);
  settings_->setObjectName(QStringLiteral("polishSettings"));
  connect(settings_, &QPushButton::clicked, this, [this] {
    if (actions_.openSettings) actions_.openSettings();
  });
  keyRow->addWidget(settings_);
  keyRow->addStretch(1);
  column->addWidget(keyLine_);
  status_ = styledLabel({}, DesignFont::caption(), DesignColor::secondary(palette()), this);
  status_->setObjectName(QStringLiteral("polishStatus"));
  status_->setWordWrap(true);
  status_->setMaximumHeight(QFontMetrics(DesignFont::caption()).lineSpacing() * 2 + 2);  // two lines at most
  column->addWidget(status_);

  connect(note_, &QLineEdit::returnPressed, this, &ScriptAssistBar::applyNote);
  connect(note_, &QLineEdit::textChanged, this, [this] { lay(); });
  // lay() is called here as well, since clearing a field that is already empty emits no
  // textChanged and the bar would go on showing the note field.
  connect(cancel_, &QPushButton::clicked, this, [this] {
    rewriting_ = false;
    note_->clear();
    lay();
  });
  lay();
}

// The state is kept because lay() also runs from edits and clicks inside the bar. rewriting_ is
// left alone, so a refresh from outside does not close a note being typed.
void ScriptAssistBar::setState(const VoiceoverModel::Polish& state, bool hasScript, bool polished) {
  state_ = state;
  hasScript_ = hasScript;
  polished_ = polished;
  lay();
}

// The field is closed before polish is called, since the callback can lead back into setState()
// and lay() while this method is still running. The text is copied out before clear() empties the
// field. For "  shorter hook " the callback gets "shorter hook"; for three spaces the field stays
// open.
void ScriptAssistBar::applyNote() {
  const std::string note(trimHorizontalWhitespace(note_->text().toStdString()));
  if (note.empty()) return;
  rewriting_ = false;
  note_->clear();
  lay();
  if (actions_.polish) actions_.polish(note);
}

// Exactly one of four modes holds: writing wins over an open note, an open note wins over the
// chips, and polished_ picks between the two chips. rewriting_ isn't reset by writing, so a note
// field hidden by the spinner comes back when the writing ends.
void ScriptAssistBar::lay() {
  using Kind = VoiceoverModel::Polish::Kind;
  const bool writing = state_.kind == Kind::writing;
  const bool rewriting = !writing && rewriting_;
  const bool reopen = !writing && !rewriting && polished_;
  const bool plain = !writing && !rewriting && !polished_;
  spinner_->setVisible(writing);
  polishingLabel_->setVisible(writing);
  note_->setVisible(rewriting);
  rewrite_->setVisible(rewriting);
  rewrite_->setEnabled(!trimHorizontalWhitespace(note_->text().toStdString()).empty());
  cancel_->setVisible(rewriting);
  rewriteOpen_->setVisible(reopen);
  polishChip_->setVisible(plain);
  polishChip_->setEnabled(hasScript_);
  // These two lines depend on the kind alone, so they can stand under the note field or either
  // chip. The status text is emptied outside a failure so that no old message stays in the label.
  keyLine_->setVisible(state_.kind == Kind::needsKey);
  status_->setVisible(state_.kind == Kind::failed);
  status_->setText(state_.kind == Kind::failed ? QString::fromStdString(state_.message) : QString());
}

// ---- the result panel ----------------------------------------------------------------

std::string VoiceoverResultPanel::summary(const VoiceoverResult& result) {
  // The format rounds to whole seconds: 12 400 ms reads "12 s" and 12 600 ms reads "13 s".
  return fmt::format("{:.0f} s", result.timing.totalMs / 1000) + " \u00B7 " + std::string(title(result.engine)) +
         " \u00B7 " + VoiceLanguage::find(result.language).name;
}

std::string VoiceoverResultPanel::startTime(double ms) { return clockText(ms / 1000); }

std::string VoiceoverResultPanel::remainder(std::size_t lines) {
  // The test has to come before the subtraction: the counts are unsigned, and below eight lines
  // the difference would wrap to a huge number. Eight lines give an empty string, twenty give "+
  // 12 more lines".
  if (lines <= kLinesShown) return {};
  return "+ " + std::to_string(lines - kLinesShown) + " more lines";
}

// The summary, player and lines take the free width beside a fixed 180 pixel column of buttons.
// The add and film buttons stay null without their callbacks, so users of addButton() and
// filmButton() must test for that.
VoiceoverResultPanel::VoiceoverResultPanel(const VoiceoverResult& result, Actions actions, QWidget* parent)
    : QWidget(parent), result_(result) {
  setObjectName(QStringLiteral("voiceoverResult"));
  auto* columns = new QHBoxLayout(this);
  columns->setContentsMargins(0, 0, 0, 0);
  columns->setSpacing(24);
  auto* left = new QVBoxLayout;
  left->setSpacing(8);
  columns->addLayout(left, 1);
  summary_ = new QLabel(QString::fromStdString(summary(result)), this);
  summary_->setObjectName(QStringLiteral("resultSummary"));
  summary_->setFont(DesignFont::headline());
  left->addWidget(summary_);
  audio_ = new AudioResultView(result.audio, this);
  left->addWidget(audio_);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(3);
  // The cap is the same kLinesShown that remainder() subtracts, so the rows and the count under
  // them add up to the full script.
  for (std::size_t i = 0; i < result.timing.lines.size() && i < kLinesShown; ++i) {
    const VoiceScript::Placement& line = result.timing.lines[i];
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* time = styledLabel(QString::fromStdString(startTime(line.startMs)), DesignFont::digits(11, QFont::Normal),
                             DesignColor::tertiary(palette()), this);
    time->setFixedWidth(38);
    row->addWidget(time, 0, Qt::AlignTop);
    auto* text =
        styledLabel(QString::fromStdString(line.text), DesignFont::caption(), DesignColor::secondary(palette()), this);
    text->setObjectName(QStringLiteral("resultLine"));
    row->addWidget(text, 1);
    lines_.push_back(text);
    lines->addLayout(row);
  }
  if (const std::string more = remainder(result.timing.lines.size()); !more.empty()) {
    remainder_ =
        styledLabel(QString::fromStdString(more), DesignFont::caption(), DesignColor::tertiary(palette()), this);
    lines->addWidget(remainder_);
  }
  left->addLayout(lines);
  left->addStretch(1);

  auto* rightHolder = new QWidget(this);
  rightHolder->setFixedWidth(180);
  auto* right = new QVBoxLayout(rightHolder);
  right->setContentsMargins(0, 0, 0, 0);
  right->setSpacing(8);
  if (actions.addToTimeline) {
    add_ = new BVButton(QString::fromUtf8(kAddTitle), BVButtonStyle::Kind::primary, rightHolder);
    add_->setObjectName(QStringLiteral("addToTimeline"));
    connect(add_, &QAbstractButton::clicked, this, actions.addToTimeline);
    right->addWidget(add_);
  }
  if (actions.makeFilm) {
    // This has to follow the add block, because add_ decides the style: with both buttons, adding
    // is primary and the film secondary; alone, the film is primary.
    film_ = new BVButton(QString::fromUtf8(kFilmTitle),
                         add_ ? BVButtonStyle::Kind::secondary : BVButtonStyle::Kind::primary, rightHolder);
    film_->setToolTip(QString::fromUtf8(kFilmHelp));
    connect(film_, &QAbstractButton::clicked, this, actions.makeFilm);
    right->addWidget(film_);
  }
  reveal_ = new BVButton(QString::fromUtf8(kRevealTitle), BVButtonStyle::Kind::secondary, rightHolder);
  reveal_->setObjectName(QStringLiteral("reveal"));
  // The lambda holds its own copies of the callback and the path, as the actions parameter is gone
  // once the constructor returns. Without a callback the button is still there and a click does
  // nothing.
  connect(reveal_, &QAbstractButton::clicked, this, [reveal = actions.reveal, file = result.audio] {
    if (reveal) reveal(file);
  });
  right->addWidget(reveal_);
  note_ = styledLabel({}, DesignFont::caption(), DesignColor::secondary(palette()), rightHolder);
  note_->setObjectName(QStringLiteral("resultNote"));
  note_->setWordWrap(true);
  note_->hide();
  right->addWidget(note_);
  right->addStretch(1);
  columns->addWidget(rightHolder, 0, Qt::AlignTop);
}

void VoiceoverResultPanel::setNote(const std::optional<std::string>& note) {
  note_->setVisible(note.has_value());
  note_->setText(note ? QString::fromStdString(*note) : QString());
}

}  // namespace brevanto
