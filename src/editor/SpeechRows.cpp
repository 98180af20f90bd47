/*
 * Draws both rows from the model's transcript, the transcription status and two members of its
 * own, labelling_ and speakerError_. refresh rewrites everything from these, so whatever changes
 * either member calls it afterwards. Tool calls run as coroutines holding a guarded pointer to the
 * widget, and their callbacks are skipped once it is gone. A successful rename or speaker change
 * reports nothing back: the new names appear when the model signals a changed transcript.
 */
#include "editor/SpeechRows.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "design/DesignTokens.h"
#include "editor/EditorModel.h"
#include "foundation/Json.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace brevanto {

namespace {

QProgressBar* smallSpinner() {
  auto* bar = new QProgressBar;
  // An equal minimum and maximum of 0 make Qt show a busy bar without a percentage.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedSize(60, 6);
  return bar;
}

QLabel* detailLabel(const QPalette& palette) {
  auto* label = new QLabel;
  label->setTextFormat(Qt::PlainText);  // tool sentences and names are shown as they are
  label->setFont(DesignFont::caption());
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, DesignColor::secondary(palette));
  label->setPalette(p);
  return label;
}

// A row: the title over its detail, flexible space, then the controls.
QHBoxLayout* headerRow(QVBoxLayout* column, const QString& title, QLabel* detail) {
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  auto* heading = new QLabel(title);
  heading->setFont(DesignFont::system(13, QFont::Medium));
  texts->addWidget(heading);
  texts->addWidget(detail);
  // The stretch gives the texts all spare width, which keeps the controls at the right edge.
  row->addLayout(texts, 1);
  column->addLayout(row);
  return row;
}

// An absent engine or one not listed gives an empty name, and refresh then shows the language
// alone.
std::string engineName(const std::optional<SpeechEngineID>& engine) {
  if (engine == SpeechEngineID::indicConformer) return "IndicConformer";
  if (engine == SpeechEngineID::sarvam) return "Sarvam";
  return {};
}

// Strips spaces and tabs only, where QString::trimmed would take other white space too. Text made
// up of nothing else comes back empty.
QString trimmedSpacesAndTabs(const QString& text) {
  qsizetype from = 0, to = text.size();
  while (from < to && (text[from] == ' ' || text[from] == '\t')) ++from;
  while (to > from && (text[to - 1] == ' ' || text[to - 1] == '\t')) --to;
  return text.mid(from, to - from);
}

// Parameters are taken by value because the coroutine outlives the call that started it, and
// references could dangle after the first suspension. The registry is a plain pointer and has to
// outlive the run.
QCoro::Task<> runLabelling(QPointer<SpeechRows> rows, ToolRegistry* tools, Json arguments,
                           std::function<void(std::optional<QString>)> done) {
  const ToolResult result = co_await callSpeechTool(tools, "label_speakers", std::move(arguments));
  // The widget may be destroyed during the wait. This check is what lets the callback use its own
  // pointer without testing it.
  if (!rows) co_return;
  done(result.ok ? std::nullopt : std::optional<QString>(QString::fromStdString(result.text)));
}

// Renames one after another, each once the one before it returned; the first
// failure stops the rest.
Json renameArguments(const std::string& project, int index, const QString& name) {
  Json arguments = Json::object();
  arguments["project"] = project;
  // The zero-based index travels as text: the first speaker is "0".
  arguments["speaker"] = std::to_string(index);
  arguments["name"] = name.toStdString();
  return arguments;
}

QCoro::Task<> runRenames(QPointer<SpeechRows> rows, ToolRegistry* tools, std::string project,
                         std::vector<std::pair<int, QString>> changes, std::function<void(QString)> failed) {
  // Renames made before a failure stay in place: if the second of three fails, the first holds and
  // the third is never sent. Closing the widget doesn't end the loop; it only leaves an error
  // unreported.
  for (const auto& [index, name] : changes) {
    const ToolResult result = co_await callSpeechTool(tools, "rename_speaker", renameArguments(project, index, name));
    if (!result.ok) {
      if (rows) failed(QString::fromStdString(result.text));
      co_return;
    }
  }
}

QCoro::Task<> runSetSpeaker(QPointer<SpeechRows> rows, ToolRegistry* tools, Json arguments,
                            std::function<void(QString)> failed) {
  const ToolResult result = co_await callSpeechTool(tools, "set_speaker", std::move(arguments));
  if (!result.ok && rows) failed(QString::fromStdString(result.text));
}

}  // namespace

SpeechRows::SpeechRows(EditorModel* model, SpeechServices services, QWidget* parent)
    : QWidget(parent), model_(model), services_(std::move(services)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  languageDetail_ = detailLabel(palette());
  auto* language = headerRow(column, QStringLiteral("Language"), languageDetail_);
  languageProgress_ = smallSpinner();
  languageButton_ = new QToolButton;
  languageButton_->setObjectName(QStringLiteral("retranscribe"));
  languageButton_->setText(SpeechRowText::retranscribe);
  languageButton_->setToolTip(SpeechRowText::retranscribeHelp);
  languageButton_->setPopupMode(QToolButton::InstantPopup);
  languageButton_->setFont(DesignFont::caption());
  // Room for the menu's arrow after the label, which the style draws over the text.
  languageButton_->setMinimumWidth(languageButton_->sizeHint().width() + 12);
  languageMenu_ = new QMenu(languageButton_);
  languageButton_->setMenu(languageMenu_);
  // The menu is filled just before it shows, so its entries reflect the services at that moment.
  connect(languageMenu_, &QMenu::aboutToShow, this, &SpeechRows::fillLanguageMenu);
  language->addWidget(languageProgress_, 0, Qt::AlignVCenter);
  language->addWidget(languageButton_, 0, Qt::AlignVCenter);

  speakersDetail_ = detailLabel(palette());
  auto* speakers = headerRow(column, QStringLiteral("Speakers"), speakersDetail_);
  rename_ = new QPushButton(QStringLiteral("Rename\u2026"));
  rename_->setObjectName(QStringLiteral("renameSpeakers"));
  label_ = new QPushButton;
  label_->setObjectName(QStringLiteral("labelSpeakers"));
  label_->setToolTip(SpeechRowText::labelHelp);
  labelProgress_ = smallSpinner();
  for (auto* b : {rename_, label_}) {
    // Inside a dialog, push buttons are auto-default, and Enter could press one of these unasked.
    b->setAutoDefault(false);
    b->setFont(DesignFont::caption());
    speakers->addWidget(b, 0, Qt::AlignVCenter);
  }
  speakers->addWidget(labelProgress_, 0, Qt::AlignVCenter);
  connect(rename_, &QPushButton::clicked, this, &SpeechRows::beginRenaming);
  connect(label_, &QPushButton::clicked, this, &SpeechRows::labelSpeakers);

  // A popup window closes by itself on a click outside, without passing through closeRenaming. Its
  // fields therefore stay until beginRenaming replaces them.
  popover_ = new QFrame(this, Qt::Popup);
  popover_->setObjectName(QStringLiteral("renamePopover"));
  popover_->setFrameShape(QFrame::StyledPanel);
  {
    auto* v = new QVBoxLayout(popover_);
    v->setContentsMargins(12, 12, 12, 12);
    v->setSpacing(8);
    fieldColumn_ = new QVBoxLayout;
    fieldColumn_->setSpacing(8);
    v->addLayout(fieldColumn_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    auto* apply = new QPushButton(QStringLiteral("Rename"));
    apply->setObjectName(QStringLiteral("applyRename"));
    apply->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(apply);
    v->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &SpeechRows::closeRenaming);
    connect(apply, &QPushButton::clicked, this, &SpeechRows::renameSpeakers);
  }

  if (model_) {
    connect(model_, &EditorModel::transcriptChanged, this, &SpeechRows::refresh);
    connect(model_, &EditorModel::transcriptionStatusChanged, this, &SpeechRows::refresh);
  }
  // Comes last because refresh writes to the labels, buttons and progress bars created above.
  refresh();
}

void SpeechRows::setServices(SpeechServices services) {
  services_ = std::move(services);
  refresh();
}

// Empty without a model, including one destroyed since, as model_ is a guarded pointer.
std::string SpeechRows::projectPath() const { return model_ ? model_->project().url.string() : std::string(); }

void SpeechRows::refresh() {
  using Kind = EditorModel::TranscriptionStatus::Kind;
  // The conditional yields a temporary optional here and for the transcript below; binding it to a
  // const reference keeps it alive until the function ends.
  const auto& status = model_ ? model_->transcriptionStatus() : std::nullopt;
  const bool working = status && status->kind == Kind::working;
  const auto& transcript = model_ ? model_->transcript() : std::nullopt;
  QString detail;
  // A running transcription hides the old transcript's language. With neither, the detail is
  // empty.
  if (working) {
    detail = QString::fromStdString(status->text);
  } else if (transcript) {
    detail = QString::fromStdString(transcript->languageLabel());
    if (const std::string engine = engineName(transcript->engine); !engine.empty())
      detail += QStringLiteral(" \u00B7 ") + QString::fromStdString(engine);
  }
  languageDetail_->setText(detail);
  languageProgress_->setVisible(working);
  languageButton_->setVisible(!working);

  // An empty speaker list counts as no labelling at all: no Rename button, the idle text, and
  // "Label" rather than "Relabel".
  const bool named = transcript && transcript->speakers && !transcript->speakers->empty();
  QPalette p = speakersDetail_->palette();
  p.setColor(QPalette::WindowText,
             speakerError_ && !labelling_ ? DesignColor::warning() : DesignColor::secondary(palette()));
  speakersDetail_->setPalette(p);
  // The first match wins: a running labelling, then an error, then the names, then the idle text.
  // The warning colour above follows the same order, so it appears only when the error is the text
  // shown.
  if (labelling_)
    speakersDetail_->setText(SpeechRowText::labelling);
  else if (speakerError_)
    speakersDetail_->setText(*speakerError_);
  else if (named)
    speakersDetail_->setText(QString::fromStdString(fmt::format("{}", fmt::join(*transcript->speakers, ", "))));
  else
    speakersDetail_->setText(SpeechRowText::speakersIdle);
  rename_->setVisible(named);
  label_->setVisible(!labelling_);
  label_->setText(named ? QStringLiteral("Relabel") : QStringLiteral("Label"));
  labelProgress_->setVisible(labelling_);
}

QString SpeechRows::languageDetail() const { return languageDetail_->text(); }
// isHidden reads the bar's own flag. isVisible would also be false whenever a parent isn't on
// screen.
bool SpeechRows::showsLanguageProgress() const { return !languageProgress_->isHidden(); }

// Fills the menu first, so a caller gets current entries without opening it.
QMenu* SpeechRows::languageMenu() {
  fillLanguageMenu();
  return languageMenu_;
}

void SpeechRows::fillLanguageMenu() {
  // Clearing deletes the actions the menu owns, and their connections go with them, so refilling
  // never doubles a handler.
  languageMenu_->clear();
  connect(languageMenu_->addAction(SpeechRowText::sameLanguage), &QAction::triggered, this,
          [this] { retranscribe(std::nullopt); });
  languageMenu_->addSeparator();
  connect(languageMenu_->addAction(SpeechRowText::deviceLanguage), &QAction::triggered, this,
          [this] { retranscribe(SpeechLanguageChoice::device()); });
  // Asked each time: a model added in the settings shows its languages at once.
  if (services_.indianModelComplete && services_.indianModelComplete()) {
    connect(languageMenu_->addAction(SpeechRowText::detect), &QAction::triggered, this,
            [this] { retranscribe(SpeechLanguageChoice::automatic()); });
    languageMenu_->addSeparator();
    for (const SpeechLanguage& language : SpeechLanguage::all()) {
      const QString title = QString::fromStdString(language.name + " \u00B7 " + language.nativeName);
      // A language code of "hi" becomes "hi-IN".
      const std::string identifier = language.code + "-IN";
      // The identifier is captured by value, since the loop's variables are gone by the time an
      // entry is chosen.
      connect(languageMenu_->addAction(title), &QAction::triggered, this,
              [this, identifier] { retranscribe(SpeechLanguageChoice::language(identifier)); });
    }
  } else {
    languageMenu_->addSeparator();
    connect(languageMenu_->addAction(SpeechRowText::addIndianModel), &QAction::triggered, this,
            &SpeechRows::openSpeechSettings);
  }
}

void SpeechRows::retranscribe(std::optional<SpeechLanguageChoice> choice) {
  if (services_.retranscribe) services_.retranscribe(std::move(choice));
}

void SpeechRows::openSpeechSettings() {
  // Stored before the window is opened, so the wanted tab is already in the settings by then.
  if (services_.writeSetting) services_.writeSetting(SpeechRowText::settingsTabKey, QStringLiteral("speech"));
  if (services_.openSettings) services_.openSettings();
}

QString SpeechRows::speakersDetail() const { return speakersDetail_->text(); }
// Uses the same condition as the warning colour in refresh: an error counts only while no
// labelling runs.
bool SpeechRows::speakersDetailIsError() const { return speakerError_.has_value() && !labelling_; }
QString SpeechRows::labelButtonText() const { return label_->isHidden() ? QString() : label_->text(); }
bool SpeechRows::showsRename() const { return !rename_->isHidden(); }

void SpeechRows::labelSpeakers() {
  // One labelling at a time: a second call during a run does nothing.
  if (labelling_ || !model_) return;
  // Has to be set before the coroutine starts. A QCoro task runs at once, and without a registry
  // it fails and calls back before runLabelling returns; setting the flag later would leave it on.
  labelling_ = true;
  speakerError_.reset();
  refresh();
  QPointer<SpeechRows> self(this);
  runLabelling(self, services_.tools, Json{{"project", projectPath()}}, [self](std::optional<QString> error) {
    self->labelling_ = false;
    self->speakerError_ = std::move(error);
    self->refresh();
  });
}

// Rebuilds the fields at each opening from the present transcript, one per speaker in speaker
// order. A field's position is thus the index that renameSpeakers sends to the tool.
void SpeechRows::beginRenaming() {
  for (QLineEdit* field : fields_) field->deleteLater();
  fields_.clear();
  std::vector<std::string> names;
  if (model_ && model_->transcript() && model_->transcript()->speakers) names = *model_->transcript()->speakers;
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto* field = new QLineEdit(QString::fromStdString(names[i]));
    field->setFixedWidth(200);
    // Shows once a field is emptied, counting from 1: index 0 reads "Speaker 1".
    field->setPlaceholderText(QStringLiteral("Speaker %1").arg(i + 1));
    connect(field, &QLineEdit::returnPressed, this, &SpeechRows::renameSpeakers);
    field->installEventFilter(this);
    fieldColumn_->addWidget(field);
    fields_.push_back(field);
  }
  // Sized before it is placed, because the position below depends on the popover's width.
  popover_->adjustSize();
  // Without a visible Rename button to hang from, the popover hangs from the whole widget.
  const QWidget* anchor = rename_->isVisible() ? static_cast<QWidget*>(rename_) : this;
  // Lines up the right edges just under the anchor: with an anchor 80 wide and a popover 224 wide,
  // x is -144 from the anchor's left.
  popover_->move(anchor->mapToGlobal(QPoint(anchor->width() - popover_->width(), anchor->height())));
  popover_->show();
  if (!fields_.empty()) fields_.front()->setFocus();
}

bool SpeechRows::eventFilter(QObject* watched, QEvent* event) {
  // Escape cancels the renaming from any field, whichever window has the focus.
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
      std::ranges::find(fields_, watched) != fields_.end()) {
    closeRenaming();
    // Consumes the key, so the field and the widgets around it don't act on it as well.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

bool SpeechRows::isRenaming() const { return popover_->isVisible(); }

void SpeechRows::closeRenaming() { popover_->hide(); }

void SpeechRows::renameSpeakers() {
  // Return in a field and the Rename button both lead here. Hiding the popover right after this
  // test turns a second trigger from the same key press into a no-op.
  if (!popover_->isVisible()) return;
  popover_->hide();
  std::vector<std::string> current;
  // Read afresh, since the transcript can change while the popover is open.
  if (model_ && model_->transcript() && model_->transcript()->speakers) current = *model_->transcript()->speakers;
  std::vector<std::pair<int, QString>> changes;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const QString name = trimmedSpacesAndTabs(fields_[i]->text());
    // A blank field means "leave this speaker alone", not "remove the name".
    if (name.isEmpty()) continue;
    // With speakers Ann and Bo, fields holding "Ann " and "Cy" give a single change, index 1 to
    // "Cy".
    if (i < current.size() && QString::fromStdString(current[i]) == name) continue;
    // The trimmed text only decides whether there is a change; the tool receives the text as
    // typed.
    changes.emplace_back(int(i), fields_[i]->text());
  }
  if (changes.empty()) return;
  QPointer<SpeechRows> self(this);
  runRenames(self, services_.tools, projectPath(), std::move(changes), [self](QString error) {
    self->speakerError_ = std::move(error);
    self->refresh();
  });
}

// The speaker goes out as text, as in renameArguments, while the word range goes out as 64-bit
// integers. Only a failure calls back, and its message then appears in the speakers row.
void SpeechRows::setSpeaker(int speaker, std::size_t from, std::size_t to) {
  QPointer<SpeechRows> self(this);
  runSetSpeaker(self, services_.tools,
                Json{{"project", projectPath()},
                     {"from", std::int64_t(from)},
                     {"to", std::int64_t(to)},
                     {"speaker", std::to_string(speaker)}},
                [self](QString error) {
                  self->speakerError_ = std::move(error);
                  self->refresh();
                });
}

}  // namespace brevanto
