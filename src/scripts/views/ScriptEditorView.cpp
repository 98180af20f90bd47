/*
 * Edits a script file in a text box and keeps a list of its beats, a reading time and the window
 * title in step with it. Showing the widget reads the file and starts a disk poll, typing redraws
 * the outline and restarts a save timer, and hiding or destroying it saves at once. Three members
 * decide what may be written: loaded_ says the text came from the file, savedText_ what the file
 * should hold, stamp_ the size and time it had then. Saving and polling both compare against
 * these, and problems end up as a sentence under the beats.
 */
#include "scripts/views/ScriptEditorView.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "design/DesignTokens.h"
#include "design/FixedDigitsLabel.h"
#include "design/Symbols.h"

#include "foundation/Error.h"
#include "foundation/Files.h"
#include "model/script/Script.h"
#include "prompter/PrompterModel.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// The length is passed along because a string_view need not end in a null byte.
QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

// Builds the widgets and timers but reads no file: that waits for load(), which the first show
// event calls. The prompter is held by reference, so it has to outlive this view.
ScriptEditorView::ScriptEditorView(fs::path url, PrompterModel& prompter, std::function<bool()> mainWindowFullScreen,
                                   QWidget* parent)
    : QWidget(parent),
      url_(std::move(url)),
      prompter_(prompter),
      mainWindowFullScreen_(std::move(mainWindowFullScreen)) {
  setObjectName("scriptEditor");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The toolbar: the reading time under the window's title at the leading end, as a
  // window subtitle reads, and "Read in Prompter" in the primary place at the other.
  toolbar_ = new QToolBar(this);
  toolbar_->setMovable(false);
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  subtitle_ = new QLabel(toolbar_);
  subtitle_->setObjectName("scriptSubtitle");
  subtitle_->setContentsMargins(12, 0, 0, 0);
  QPalette dim = subtitle_->palette();
  dim.setColor(QPalette::WindowText, DesignColor::secondary(palette()));
  subtitle_->setPalette(dim);
  // Room for a long reading time is reserved up front, so the label keeps at least this width when
  // its text is short or empty; the 12 is the left margin set above.
  subtitle_->setMinimumWidth(subtitle_->fontMetrics().horizontalAdvance(QStringLiteral("~00:00:00 to read")) + 12);
  toolbar_->addWidget(subtitle_);
  auto* gap = new QWidget(toolbar_);
  gap->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  toolbar_->addWidget(gap);
  QAction* read = toolbar_->addAction(QStringLiteral("Read in Prompter"), this, [this] { readInPrompter(); });
  read->setObjectName("readInPrompter");
  read->setIcon(
      QIcon(Symbols::pixmap("text.alignleft", 16, palette().color(QPalette::ButtonText), devicePixelRatioF())));
  read->setToolTip(QStringLiteral("Open this script in the prompter"));
  column->addWidget(toolbar_);

  auto* split = new QSplitter(Qt::Horizontal, this);
  editor_ = new QPlainTextEdit(split);
  editor_->setObjectName("scriptText");
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSize(14);
  editor_->setFont(mono);
  editor_->setMinimumWidth(380);
  editor_->setFrameShape(QFrame::NoFrame);
  editor_->document()->setDocumentMargin(12);
  outline_ = new QListWidget(split);
  outline_->setObjectName("beatOutline");
  outline_->setFrameShape(QFrame::NoFrame);
  outline_->setSelectionMode(QAbstractItemView::NoSelection);
  outline_->setFocusPolicy(Qt::NoFocus);
  outline_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outline_->setMinimumWidth(200);
  outline_->setMaximumWidth(320);
  split->addWidget(editor_);
  split->addWidget(outline_);
  split->setStretchFactor(0, 1);
  split->setSizes({480, 240});
  column->addWidget(split, 1);

  // Single shot, and started anew by each edit, so a run of typing leads to one save after the
  // pause rather than one per key.
  saveTimer_ = new QTimer(this);
  saveTimer_->setSingleShot(true);
  connect(saveTimer_, &QTimer::timeout, this, [this] { save(); });
  diskTimer_ = new QTimer(this);
  diskTimer_->setInterval(1000);
  connect(diskTimer_, &QTimer::timeout, this, [this] { checkDisk(); });
  // The problem's sentence wraps anew when the outline's width changes.
  connect(split, &QSplitter::splitterMoved, this, [this] {
    if (error_) relayout();
  });
  // The outline follows every change of text, but only a change not made by load() schedules a
  // save; otherwise reading the file would count as an edit.
  connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
    relayout();
    if (!settingText_) scheduleSave();
  });
  // Needs the editor, subtitle and outline to exist already, so it comes last; with no text loaded
  // yet it sets up the empty state.
  relayout();
}

// The child widgets are still alive in this body, since QWidget's own destructor deletes them
// afterwards, so the text can still be read and written.
ScriptEditorView::~ScriptEditorView() { save(); }

QString ScriptEditorView::text() const { return editor_->toPlainText(); }

// Gives nothing when either the size or the time can't be read, so a missing file compares unequal
// to any stamp taken while it existed.
std::optional<ScriptEditorView::Stamp> ScriptEditorView::stampOf(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) return std::nullopt;
  const auto time = fs::last_write_time(file, ec);
  if (ec) return std::nullopt;
  return Stamp{size, time};
}

// Does nothing once loaded, so showing the window again keeps the text being edited. A failed read
// leaves loaded_ false, which stops save() from writing the editor's text over a file that was
// never read; the next show tries again.
void ScriptEditorView::load() {
  if (loaded_) return;
  try {
    const std::string contents = PrompterModel::readScript(url_);
    stamp_ = stampOf(url_);
    savedText_ = contents;
    settingText_ = true;
    editor_->setPlainText(q(contents));
    settingText_ = false;
    loaded_ = true;
    setError(std::nullopt);
  } catch (const std::exception& e) {
    settingText_ = false;
    setError(e.what());
  }
  relayout();
}

void ScriptEditorView::scheduleSave() {
  if (!loaded_) return;
  saveTimer_->start(kSaveDelay);
}

// Writes only when the text differs from savedText_ and the file still has the stamp noted here. A
// file that was deleted has no stamp, so it counts as changed and isn't made again.
void ScriptEditorView::save() {
  saveTimer_->stop();
  const std::string current = text().toStdString();
  if (!loaded_ || current == savedText_) return;
  if (stampOf(url_) != stamp_) {
    setError(std::string(kChangedOnDisk));
    return;
  }
  try {
    writeFileAtomically(url_, current);
    ++writes_;
    // Moved on only after the write succeeded: if it throws, the text still counts as unsaved and
    // a later save tries again. The stamp is taken anew so that checkDisk() doesn't take this
    // write for someone else's.
    savedText_ = current;
    stamp_ = stampOf(url_);
  } catch (const std::exception& e) {
    setError(e.what());
  }
}

void ScriptEditorView::checkDisk() {
  if (!loaded_ || stampOf(url_) == stamp_) return;
  if (text().toStdString() != savedText_) {
    setError(std::string(kChangedOnDisk));
    return;
  }
  // Nothing unsaved here: the file as it now is.
  loaded_ = false;
  // load() returns early while loaded_ is set, hence the reset just before.
  load();
}

void ScriptEditorView::readInPrompter() {
  // The prompter is given the path, not the text, so the latest edit has to be in the file first.
  save();
  try {
    prompter_.load(url_);
  } catch (const std::exception&) {
    // The prompter is shown all the same, with what it had.
  }
  if (mainWindowFullScreen_ && mainWindowFullScreen_())
    prompter_.showPill();
  else if (prompter_.openWindow)
    prompter_.openWindow();
}

QString ScriptEditorView::subtitle() const { return subtitle_->text(); }

// Passing none changes nothing and redraws nothing, which is why load() calls relayout() itself. A
// new message replaces the one before it.
void ScriptEditorView::setError(std::optional<std::string> error) {
  // A later success does not clear a failure already shown.
  if (!error) return;
  error_ = std::move(error);
  relayout();
}

void ScriptEditorView::relayout() {
  const Script script = Script::parse(text().toStdString(), url_);
  const double pace = prompter_.wordsPerMinute();
  setWindowTitle(q(script.title));
  // window() is this widget itself when it stands alone; when it is embedded, the enclosing window
  // gets the title too.
  if (QWidget* top = window(); top != this) top->setWindowTitle(q(script.title));
  const double total = script.estimatedSeconds(pace);
  subtitle_->setText(total >= 1 ? q("~" + clockText(total) + " to read") : QString());
  // Rows are rebuilt from scratch each time; clearing also disposes of the row widgets, which the
  // list owns once setItemWidget() has taken them.
  outline_->clear();
  auto* heading = new QListWidgetItem(QStringLiteral("Beats"), outline_);
  heading->setFlags(Qt::NoItemFlags);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  heading->setForeground(DesignColor::secondary(palette()));
  heading->setData(Qt::AccessibleTextRole, heading->text());
  for (std::size_t index = 0; index < script.beats.size(); ++index) beatRow(index, script.beats[index], pace);
  if (error_) {
    auto* problem = new QListWidgetItem(outline_);
    problem->setFlags(Qt::NoItemFlags);
    problem->setData(Qt::AccessibleTextRole, q(*error_));
    problem->setToolTip(q(*error_));
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(6, 4, 6, 4);
    line->setSpacing(6);
    const QColor dim = DesignColor::secondary(palette());
    auto* mark = new QLabel(row);
    mark->setPixmap(Symbols::pixmap("exclamationmark.triangle", 12, dim, devicePixelRatioF()));
    mark->setAlignment(Qt::AlignTop);
    line->addWidget(mark, 0, Qt::AlignTop);
    auto* said = new QLabel(q(*error_), row);
    said->setWordWrap(true);
    QPalette quiet = said->palette();
    quiet.setColor(QPalette::WindowText, dim);
    said->setPalette(quiet);
    line->addWidget(said, 1);
    // The sentence wraps to the outline's width.
    const int width = std::max(outline_->viewport()->width(), 200) - 12 - 12 - 6;
    problem->setSizeHint(QSize(0, said->heightForWidth(width) + 8));
    outline_->setItemWidget(problem, row);
  }
}

void ScriptEditorView::beatRow(std::size_t index, const Script::Beat& beat, double pace) {
  const double seconds = beat.estimatedSeconds(pace);
  const QString number = q(fmt::format("{:02}", index + 1));
  const QString title = q(beat.title.empty() ? std::string("Intro") : beat.title);
  const QString time = seconds >= 1 ? q(clockText(seconds)) : QString();
  auto* item = new QListWidgetItem(outline_);
  item->setFlags(Qt::ItemIsEnabled);
  // The item itself has no display text, since the row widget draws everything, so a screen reader
  // gets the whole row from here: index 0 without a title or time reads "01  Intro".
  item->setData(Qt::AccessibleTextRole, time.isEmpty() ? number + "  " + title : number + "  " + title + "  " + time);
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(6, 3, 8, 3);
  line->setSpacing(8);
  QFont small = font();
  small.setPointSize(11);
  auto* digits = new FixedDigitsLabel(number, row);
  digits->setFont(small);
  digits->setColor(DesignColor::tertiary(palette()));
  line->addWidget(digits, 0, Qt::AlignBaseline);
  auto* name = new QLabel(row);
  // Cut to 180 pixels with an ellipsis; the tooltip keeps the full title.
  name->setText(QFontMetrics(name->font()).elidedText(title, Qt::ElideRight, 180));
  name->setToolTip(title);
  name->setObjectName("beatTitle");
  line->addWidget(name, 1, Qt::AlignBaseline);
  if (!time.isEmpty()) {
    auto* clock = new FixedDigitsLabel(time, row);
    clock->setObjectName("beatTime");
    clock->setFont(small);
    clock->setColor(DesignColor::secondary(palette()));
    line->addWidget(clock, 0, Qt::AlignRight | Qt::AlignBaseline);
  }
  item->setSizeHint(QSize(0, row->sizeHint().height()));
  outline_->setItemWidget(item, row);
}

void ScriptEditorView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  load();
  diskTimer_->start();
}

void ScriptEditorView::hideEvent(QHideEvent* event) {
  // Saved before polling stops, so a hidden view leaves no edit waiting on the timer.
  save();
  diskTimer_->stop();
  QWidget::hideEvent(event);
}

}  // namespace brevanto
