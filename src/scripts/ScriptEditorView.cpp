/*
 * Edits one script file beside an outline of its beats and reading times, and saves it without
 * being asked. Each change of the text rebuilds the outline and restarts a one-shot timer that
 * ends in save; hiding or destroying the view and opening the prompter save as well. savedText_
 * and stamp_ describe the file as last read or written, which is how unsaved typing is told from a
 * change made on disk. While the view is shown, a timer looks for such changes and reloads the
 * file only if nothing is unsaved. Failures appear as the last row of the outline.
 */
#include "scripts/ScriptEditorView.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "foundation/Error.h"
#include "foundation/Files.h"
#include "model/script/Script.h"
#include "prompter/PrompterModel.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// The length is passed along because a string_view need not end in a zero byte.
QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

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
  toolbar_ = new QToolBar(this);
  QAction* read = toolbar_->addAction(QStringLiteral("Read in Prompter"), this, [this] { readInPrompter(); });
  read->setObjectName("readInPrompter");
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
  auto* side = new QWidget(split);
  auto* sideColumn = new QVBoxLayout(side);
  sideColumn->setContentsMargins(8, 8, 8, 8);
  subtitle_ = new QLabel(side);
  subtitle_->setObjectName("scriptSubtitle");
  sideColumn->addWidget(subtitle_);
  outline_ = new QListWidget(side);
  outline_->setObjectName("beatOutline");
  outline_->setFrameShape(QFrame::NoFrame);
  sideColumn->addWidget(outline_);
  side->setMinimumWidth(200);
  side->setMaximumWidth(320);
  split->addWidget(editor_);
  split->addWidget(side);
  // Only the editor has a stretch factor, so extra width goes to it rather than to the outline.
  split->setStretchFactor(0, 1);
  split->setSizes({480, 240});
  column->addWidget(split, 1);

  saveTimer_ = new QTimer(this);
  saveTimer_->setSingleShot(true);
  connect(saveTimer_, &QTimer::timeout, this, [this] { save(); });
  diskTimer_ = new QTimer(this);
  diskTimer_->setInterval(1000);
  connect(diskTimer_, &QTimer::timeout, this, [this] { checkDisk(); });
  // Loading a file fires this signal too; settingText_ keeps that from scheduling a save, while
  // the outline is still rebuilt.
  connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
    relayout();
    if (!settingText_) scheduleSave();
  });
  // Reads the editor and fills the label and list, so it must come after all three are made.
  relayout();
}

// The child widgets are deleted by the base class after this body, so the editor's text can still
// be read here.
ScriptEditorView::~ScriptEditorView() { save(); }

QString ScriptEditorView::text() const { return editor_->toPlainText(); }

// A file that is missing or can't be examined gives none, which differs from any real stamp and so
// counts as a change.
std::optional<ScriptEditorView::Stamp> ScriptEditorView::stampOf(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) return std::nullopt;
  const auto time = fs::last_write_time(file, ec);
  if (ec) return std::nullopt;
  return Stamp{size, time};
}

void ScriptEditorView::load() {
  if (loaded_) return;
  try {
    const std::string contents = PrompterModel::readScript(url_);
    stamp_ = stampOf(url_);
    savedText_ = contents;
    // setPlainText emits textChanged before it returns, so the flag has to be set around this
    // call.
    settingText_ = true;
    editor_->setPlainText(q(contents));
    settingText_ = false;
    loaded_ = true;
    setError(std::nullopt);
  } catch (const std::exception& e) {
    // loaded_ stays false after a failure, so nothing is saved and the next showEvent tries again.
    settingText_ = false;
    setError(e.what());
  }
  relayout();
}

void ScriptEditorView::scheduleSave() {
  if (!loaded_) return;
  // Starting a running timer restarts it, so the save comes kSaveDelay after the last change, not
  // after the first.
  saveTimer_->start(kSaveDelay);
}

void ScriptEditorView::save() {
  saveTimer_->stop();
  const std::string current = text().toStdString();
  // Until a load has succeeded the editor doesn't hold the file's text, and saving would replace
  // the script with it.
  if (!loaded_ || current == savedText_) return;
  // Another program has changed the file since it was last read or written here. It is left alone,
  // and the typed text stays in the editor.
  if (stampOf(url_) != stamp_) {
    setError(std::string(kChangedOnDisk));
    return;
  }
  try {
    writeFileAtomically(url_, current);
    ++writes_;
    savedText_ = current;
    // Without the new stamp, checkDisk and the next save would take this write for someone else's
    // change.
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
  load();
}

void ScriptEditorView::readInPrompter() {
  // The prompter loads from the file, so pending edits must be written first.
  save();
  try {
    prompter_.load(url_);
  } catch (const std::exception&) {
    // The prompter is shown all the same, with what it had.
  }
  // An unset mainWindowFullScreen_ counts as not full screen, and an unset openWindow opens
  // nothing.
  if (mainWindowFullScreen_ && mainWindowFullScreen_())
    prompter_.showPill();
  else if (prompter_.openWindow)
    prompter_.openWindow();
}

QString ScriptEditorView::subtitle() const { return subtitle_->text(); }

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
  const double total = script.estimatedSeconds(pace);
  subtitle_->setText(total >= 1 ? q("~" + clockText(total) + " to read") : QString());
  // Deletes the old rows; each new item adds itself to the list through its parent argument.
  outline_->clear();
  auto* heading = new QListWidgetItem(QStringLiteral("Beats"), outline_);
  heading->setFlags(Qt::NoItemFlags);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  for (std::size_t index = 0; index < script.beats.size(); ++index) {
    const Script::Beat& beat = script.beats[index];
    const double seconds = beat.estimatedSeconds(pace);
    // Numbers start at 1 with two digits, so an untitled first beat reads "01  Intro".
    std::string row = fmt::format("{:02}  {}", index + 1, beat.title.empty() ? "Intro" : beat.title);
    if (seconds >= 1) row += "    " + clockText(seconds);
    new QListWidgetItem(q(row), outline_);
  }
  // The outline was cleared above, so a kept error has to be added again on every rebuild.
  if (error_) {
    auto* problem = new QListWidgetItem(QStringLiteral("\u26A0 ") + q(*error_), outline_);
    problem->setForeground(palette().color(QPalette::PlaceholderText));
    problem->setToolTip(q(*error_));
  }
}

void ScriptEditorView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Does nothing after the first success; a change made on disk while the view was hidden is found
  // by the timer's first tick, a second later.
  load();
  diskTimer_->start();
}

void ScriptEditorView::hideEvent(QHideEvent* event) {
  save();
  diskTimer_->stop();
  QWidget::hideEvent(event);
}

}  // namespace brevanto
