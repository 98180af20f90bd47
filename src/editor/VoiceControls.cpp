/*
 * Offers the editor's voice, sound and music tools through menu items, a consent dialog and a
 * prompt sheet. A menu item either runs its tool at once or asks for the sheet, and both ways end
 * in a coroutine that awaits callSpeechTool with JSON arguments naming the project. The menu
 * passes progress and outcome to a report callback. The sheet shows its own progress, closes on
 * success and stays open with the reason on failure. After each change of its state, refresh()
 * works out again what the sheet shows and enables.
 */
#include "editor/VoiceControls.h"

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

#include "config/SecretStore.h"
#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "editor/EditorModel.h"
#include "foundation/Json.h"
#include "voice/Sarvam.h"
#include "voice/service/VoiceService.h"

namespace brevanto {

namespace {

// Parameters are taken by value because the caller returns while the tool still runs. On success
// the caller's own text is reported, on failure the tool's.
QCoro::Task<> runAndReport(ToolRegistry* tools, std::string tool, Json arguments, QString success,
                           std::function<void(const QString&)> report) {
  const ToolResult result = co_await callSpeechTool(tools, std::move(tool), std::move(arguments));
  // The strip's status lives as long as the strip; the report checks for it.
  if (report) report(result.ok ? success : QString::fromStdString(result.text));
}

// The pointers refer to string literals, so copies of this struct stay valid without owning
// anything.
struct KindText {
  const char* title;
  const char* placeholder;
  const char* caption;
  const char* tool;
};

KindText kindText(VoicePromptKind kind) {
  switch (kind) {
    case VoicePromptKind::voiceover:
      return {"Voiceover", "What should the voice say?", "Placed at the playhead on the Sound effects track.",
              "add_voiceover"};
    case VoicePromptKind::sound:
      return {"Sound effect", "A soft whoosh, a keyboard clack, a crowd cheering\u2026",
              "Placed at the playhead. Up to 30 seconds.", "generate_sound"};
    // Leaves the switch for the return at the end, so the function returns a value on every path.
    case VoicePromptKind::music:
      break;
  }
  return {"Music", "Calm lo-fi with soft piano, upbeat synth for a product demo\u2026",
          "As long as the video, ducked under your voice. Replaces the current music.", "generate_music"};
}

// For display only; the name itself is kept unchanged as the combo box's data. An empty name is
// left alone, since it has no first character to change.
QString capitalised(const std::string& name) {
  QString s = QString::fromStdString(name);
  if (!s.isEmpty()) s[0] = s[0].toUpper();
  return s;
}

QCoro::Task<> runSheet(QPointer<VoicePromptSheet> sheet, ToolRegistry* tools, std::string tool, Json arguments,
                       std::function<void(const ToolResult&)> done) {
  const ToolResult result = co_await callSpeechTool(tools, std::move(tool), std::move(arguments));
  // `done` uses the sheet without checking it again, so this test is what keeps it from touching a
  // sheet already destroyed.
  if (sheet) done(result);
}

}  // namespace

// ---- the menu's items ---------------------------------------------------------------

VoiceMenuItems::VoiceMenuItems(EditorModel& model, SpeechServices services, Actions actions, QWidget* parent)
    : model_(&model), services_(std::move(services)), actions_(std::move(actions)), parent_(parent) {}

// Asked anew each time rather than remembered, so a key added in the settings counts the next time
// the menu is filled. keyStored has to be set: it is called without a check, unlike openSettings
// and writeSetting.
bool VoiceMenuItems::hasElevenLabsKey() const { return services_.keyStored(secret_keys::elevenLabsApiKey); }
bool VoiceMenuItems::hasSarvamKey() const { return services_.keyStored(secret_keys::sarvamApiKey); }

// Only adds items; it does not clear the menu first. The actions capture `this`, so this object
// has to live as long as they can be triggered.
void VoiceMenuItems::fill(QMenu& menu) {
  const bool eleven = hasElevenLabsKey(), sarvam = hasSarvamKey();
  menu.addSection(QStringLiteral("ElevenLabs"));
  // Makes one handler per kind: the outer lambda takes the kind, and the inner one keeps it until
  // the item is chosen.
  const auto ask = [this](VoicePromptKind kind) {
    return [this, kind] {
      if (actions_.ask) actions_.ask(kind);
    };
  };
  QAction* voiceover = menu.addAction(QStringLiteral("Voiceover\u2026"), ask(VoicePromptKind::voiceover));
  // The one item that either key enables, because its sheet lets the person pick between the two
  // services.
  voiceover->setEnabled(eleven || sarvam);
  menu.addAction(QStringLiteral("Sound Effect\u2026"), ask(VoicePromptKind::sound))->setEnabled(eleven);
  menu.addAction(QStringLiteral("Music\u2026"), ask(VoicePromptKind::music))->setEnabled(eleven);
  menu.addAction(QStringLiteral("Studio Voice"),
                 [this] { run("studio_voice", Json::object(), QStringLiteral("Studio voice is on.")); })
      ->setEnabled(eleven);
  // A stored voice ID means a voice was cloned before, so the item offers to do it again.
  const QString clone = services_.holdsText(voice_settings::myVoiceID) ? QStringLiteral("Clone My Voice Again")
                                                                       : QStringLiteral("Clone My Voice");
  menu.addAction(clone,
                 [this] {
                   // The consent comes first; without it the tool is not called.
                   if (confirmCloneConsent())
                     run("clone_my_voice", Json::object(), QStringLiteral("Your voice is ready."));
                 })
      ->setEnabled(eleven);
  menu.addSection(QStringLiteral("Sarvam"));
  menu.addAction(QStringLiteral("Transcribe Hinglish with Sarvam"),
                 [this] {
                   run("transcribe", Json{{"engine", "sarvam"}}, QStringLiteral("Transcribed with Sarvam."));
                 })
      ->setEnabled(sarvam);
  // One missing key is enough for this item to appear. With both stored, the menu ends after the
  // Sarvam section.
  if (!eleven || !sarvam) {
    menu.addSeparator();
    menu.addAction(VoiceText::addKeys, [this] {
      if (services_.openSettings) services_.openSettings();
    });
  }
}

void VoiceMenuItems::run(const std::string& tool, Json arguments, QString success) {
  if (!model_) return;
  // Added here for every menu tool, so callers pass only what is special to theirs, or an empty
  // object.
  arguments["project"] = model_->project().url.string();
  // Reported before the job starts, so that the outcome, however soon it comes, replaces this text
  // and not the other way round.
  if (actions_.report) actions_.report(VoiceText::working);
  runAndReport(services_.tools, tool, std::move(arguments), std::move(success), actions_.report);
}

bool VoiceMenuItems::confirmCloneConsent() {
  // A consent given earlier is enough. A setting that was not written yet reads as false, so the
  // question is asked.
  if (services_.setting(voice_settings::cloneConsent).toBool()) return true;
  bool yes = false;
  // When set, this callback answers in place of the dialog.
  if (actions_.confirmConsent) {
    yes = actions_.confirmConsent();
  } else {
    CloneConsentDialog dialog(parent_);
    // exec() returns only when the dialog is closed, so the answer is known before anything is
    // sent. Closing it with Escape counts as no.
    yes = dialog.exec() == QDialog::Accepted;
  }
  // Only a yes is stored. After a no, the question comes up again the next time.
  if (yes && services_.writeSetting) services_.writeSetting(voice_settings::cloneConsent, true);
  return yes;
}

CloneConsentDialog::CloneConsentDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("cloneConsent"));
  setWindowTitle(VoiceText::consentTitle);
  setWindowModality(Qt::WindowModal);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 18, 20, 14);
  column->setSpacing(10);
  auto* title = new QLabel(VoiceText::consentTitle);
  title->setFont(DesignFont::headline());
  auto* text = new QLabel(VoiceText::consentText);
  text->setWordWrap(true);
  text->setFixedWidth(360);
  column->addWidget(title);
  column->addWidget(text);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  cancel_ = new QPushButton(QStringLiteral("Cancel"));
  confirm_ = new QPushButton(VoiceText::consentYes);
  // Neither is the default: Return must not confirm; Escape rejects the dialog.
  for (auto* b : {cancel_, confirm_}) {
    b->setAutoDefault(false);
    b->setDefault(false);
    row->addWidget(b);
  }
  column->addLayout(row);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
  // The focused button is the one that Space presses, so a stray key press declines.
  cancel_->setFocus();
}

// ---- the prompt sheet ---------------------------------------------------------------

const std::vector<std::pair<std::string, std::string>>& sarvamSheetLanguages() {
  // The code is what the tool receives and the name is what the person sees. A combo box selects
  // its first item by default, so Hindi is the starting choice.
  static const std::vector<std::pair<std::string, std::string>> languages{
      {"hi-IN", "Hindi"},     {"en-IN", "English (India)"}, {"bn-IN", "Bengali"},  {"ta-IN", "Tamil"},
      {"te-IN", "Telugu"},    {"mr-IN", "Marathi"},         {"gu-IN", "Gujarati"}, {"kn-IN", "Kannada"},
      {"ml-IN", "Malayalam"}, {"pa-IN", "Punjabi"},         {"od-IN", "Odia"}};
  return languages;
}

const std::vector<std::string>& sarvamSpeakers() {
  // Built once, on the first call, and kept until the program ends, so the returned reference
  // stays valid.
  static const std::vector<std::string> speakers(std::begin(Sarvam::kSpeakers), std::end(Sarvam::kSpeakers));
  return speakers;
}

VoicePromptSheet::VoicePromptSheet(VoicePromptKind kind, EditorModel& model, SpeechServices services, QWidget* parent)
    : QDialog(parent), kind_(kind), model_(&model), services_(std::move(services)) {
  const KindText text = kindText(kind);
  setObjectName(QStringLiteral("voicePromptSheet"));
  setWindowTitle(text.title);
  setWindowModality(Qt::WindowModal);
  setFixedWidth(380);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);

  auto* title = new QLabel(text.title);
  title->setFont(DesignFont::system(15, QFont::DemiBold));
  column->addWidget(title);
  addTextField(column, text.placeholder);
  // Only a voiceover has these controls. For the other kinds their pointers stay unset, which is
  // why refresh() and showsSarvamPickers() test sarvamRows_ first.
  if (kind == VoicePromptKind::voiceover) addVoicePickers(column);

  auto* caption = new QLabel(text.caption);
  caption->setFont(DesignFont::caption());
  caption->setWordWrap(true);
  {
    QPalette p = caption->palette();
    p.setColor(QPalette::WindowText, DesignColor::secondary(palette()));
    caption->setPalette(p);
  }
  column->addWidget(caption);
  addErrorRow(column);
  addActionRow(column);
  // Has to come after all the rows are added, because it uses the text field, the progress, the
  // button and the error row.
  refresh();
  text_->setFocus();
}

// The prompt's field: three lines high, growing with its text to eight.
void VoicePromptSheet::addTextField(QVBoxLayout* column, const char* placeholder) {
  text_ = new QPlainTextEdit;
  text_->setObjectName(QStringLiteral("promptText"));
  text_->setPlaceholderText(placeholder);
  text_->setFrameShape(QFrame::NoFrame);
  // Tab moves on to the next control instead of typing a tab into the prompt.
  text_->setTabChangesFocus(true);
  text_->document()->setDocumentMargin(8);
  text_->setStyleSheet(
      QStringLiteral("QPlainTextEdit { border-radius: 8px; background: %1; }")
          .arg(DesignColor::withOpacity(DesignColor::quaternary(palette()), 0.4).name(QColor::HexArgb)));
  const int line = text_->fontMetrics().lineSpacing();
  // The 16 is the document margin of 8 above and below the text. With a line spacing of 17, three
  // lines give 67 pixels.
  text_->setFixedHeight(3 * line + 16);
  connect(text_, &QPlainTextEdit::textChanged, this, [this, line] {
    const int lines = std::clamp(text_->document()->documentLayout()->documentSize().toSize().height() / line, 3, 8);
    text_->setFixedHeight(lines * line + 16);
    refresh();
  });
  // The field would otherwise take Return as a line break before the sheet's keyPressEvent could
  // see it.
  text_->installEventFilter(this);
  column->addWidget(text_);
}

// The voice service, and for Sarvam its language and speaker, shown while it is picked.
void VoicePromptSheet::addVoicePickers(QVBoxLayout* column) {
  auto* form = new QFormLayout;
  form->setContentsMargins(0, 0, 0, 0);
  service_ = new QComboBox;
  service_->setObjectName(QStringLiteral("voiceService"));
  // Only the label depends on the stored voice; the data "elevenLabs" is what is sent as the
  // service.
  service_->addItem(services_.holdsText(voice_settings::myVoiceID) ? QStringLiteral("My voice (ElevenLabs)")
                                                                   : QStringLiteral("ElevenLabs"),
                    QStringLiteral("elevenLabs"));
  // refresh() and arguments() compare against this same "sarvam", so the three have to change
  // together.
  service_->addItem(QStringLiteral("Sarvam (Indian languages)"), QStringLiteral("sarvam"));
  form->addRow(QStringLiteral("Voice"), service_);
  column->addLayout(form);
  // A widget of its own lets both rows be hidden along with their labels in one call.
  sarvamRows_ = new QWidget;
  auto* sarvam = new QFormLayout(sarvamRows_);
  sarvam->setContentsMargins(0, 0, 0, 0);
  language_ = new QComboBox;
  language_->setObjectName(QStringLiteral("sarvamLanguage"));
  for (const auto& [code, name] : sarvamSheetLanguages())
    language_->addItem(QString::fromStdString(name), QString::fromStdString(code));
  speaker_ = new QComboBox;
  speaker_->setObjectName(QStringLiteral("sarvamSpeaker"));
  for (const auto& name : sarvamSpeakers()) speaker_->addItem(capitalised(name), QString::fromStdString(name));
  sarvam->addRow(QStringLiteral("Language"), language_);
  sarvam->addRow(QStringLiteral("Speaker"), speaker_);
  column->addWidget(sarvamRows_);
  // Connected after the items are added: the first addItem already changes the current index and
  // would call refresh() before the rows it needs exist.
  connect(service_, &QComboBox::currentIndexChanged, this, [this] {
    refresh();
    // Showing or hiding the Sarvam rows changes the height the sheet needs.
    adjustSize();
  });
}

// Why the last try failed, after a warning mark; the row is hidden while there is none.
void VoicePromptSheet::addErrorRow(QVBoxLayout* column) {
  error_ = new QLabel;
  error_->setObjectName(QStringLiteral("promptError"));
  // The text comes from a tool, so characters such as < are shown as they are and not read as
  // markup.
  error_->setTextFormat(Qt::PlainText);
  error_->setWordWrap(true);
  error_->setFont(DesignFont::caption());
  {
    QPalette p = error_->palette();
    p.setColor(QPalette::WindowText, DesignColor::warning());
    error_->setPalette(p);
  }
  auto* errorRow = new QWidget;
  {
    auto* h = new QHBoxLayout(errorRow);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    auto* mark = new QLabel;
    mark->setPixmap(Symbols::pixmap("exclamationmark.triangle", 11, DesignColor::warning(), 2));
    h->addWidget(mark, 0, Qt::AlignTop);
    h->addWidget(error_, 1);
  }
  // Lets refresh() and error() reach the whole row from the label, so the warning mark is hidden
  // along with the text. It is stored as a QObject pointer and cast back to QWidget where it is
  // used.
  error_->setProperty("row", QVariant::fromValue<QObject*>(errorRow));
  column->addWidget(errorRow);
}

// The progress shown while it is made, Cancel and "Make It".
void VoicePromptSheet::addActionRow(QVBoxLayout* column) {
  auto* row = new QHBoxLayout;
  progress_ = new QWidget;
  {
    auto* h = new QHBoxLayout(progress_);
    h->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QProgressBar;
    // An equal minimum and maximum of 0 makes the bar show activity without a percentage, as the
    // progress is not known.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(40, 6);
    auto* making = new QLabel(QStringLiteral("Making it\u2026"));
    making->setFont(DesignFont::caption());
    QPalette p = making->palette();
    p.setColor(QPalette::WindowText, DesignColor::secondary(palette()));
    making->setPalette(p);
    h->addWidget(bar);
    h->addWidget(making);
  }
  row->addWidget(progress_);
  row->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"));
  // Keeps Cancel from becoming the default button when it gets the focus, so "Make It" stays the
  // default.
  cancel->setAutoDefault(false);
  make_ = new QPushButton(QStringLiteral("Make It"));
  make_->setObjectName(QStringLiteral("makeIt"));
  make_->setDefault(true);
  row->addWidget(cancel);
  row->addWidget(make_);
  column->addLayout(row);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(make_, &QPushButton::clicked, this, &VoicePromptSheet::make);
}

// isHidden() tells whether the rows themselves were hidden. isVisible() would also be false while
// the sheet is not on screen yet.
bool VoicePromptSheet::showsSarvamPickers() const { return sarvamRows_ && !sarvamRows_->isHidden(); }

QString VoicePromptSheet::error() const {
  return static_cast<QWidget*>(error_->property("row").value<QObject*>())->isHidden() ? QString() : error_->text();
}

// Can be called at any time, since it only reads the chosen service, working_, the prompt and the
// error text and sets the widgets to match.
void VoicePromptSheet::refresh() {
  if (sarvamRows_) sarvamRows_->setVisible(service_->currentData().toString() == QStringLiteral("sarvam"));
  progress_->setVisible(working_);
  // A prompt of only spaces or line breaks counts as empty.
  make_->setEnabled(!working_ && !text_->toPlainText().trimmed().isEmpty());
  static_cast<QWidget*>(error_->property("row").value<QObject*>())->setVisible(!error_->text().isEmpty());
}

std::string VoicePromptSheet::tool() const { return kindText(kind_).tool; }

Json VoicePromptSheet::arguments() const {
  // If the editor model is gone, the project is an empty string and the playhead is 0.
  Json arguments = {{"project", model_ ? model_->project().url.string() : std::string()}};
  // Sent as typed: trimming is used only to tell whether there is anything to send.
  const std::string text = text_->toPlainText().toStdString();
  const double playhead = model_ ? model_->currentTimeMs() : 0;
  switch (kind_) {
    case VoicePromptKind::voiceover: {
      const std::string service = service_->currentData().toString().toStdString();
      arguments["text"] = text;
      arguments["service"] = service;
      arguments["output_ms"] = playhead;
      // Language and speaker go along only for Sarvam; their rows are hidden for the other
      // service.
      if (service == "sarvam") {
        arguments["language"] = language_->currentData().toString().toStdString();
        arguments["voice"] = speaker_->currentData().toString().toStdString();
      }
      break;
    }
    case VoicePromptKind::sound:
      arguments["prompt"] = text;
      arguments["output_ms"] = playhead;
      break;
    // Music gets no output_ms, because it is not placed at the playhead.
    case VoicePromptKind::music:
      arguments["prompt"] = text;
      break;
  }
  return arguments;
}

void VoicePromptSheet::make() {
  // A second press while the tool runs is ignored, so one sheet has at most one call under way.
  if (working_ || text_->toPlainText().trimmed().isEmpty()) return;
  working_ = true;
  // The old reason is cleared before refresh(), which hides the error row when its text is empty.
  error_->clear();
  refresh();
  QPointer<VoicePromptSheet> self(this);
  // Runs only while the sheet exists, since runSheet checks that first. On failure the prompt
  // stays in the field, so the person can change it and try again.
  runSheet(self, services_.tools, tool(), arguments(), [self](const ToolResult& result) {
    self->working_ = false;
    if (result.ok) {
      self->accept();
      return;
    }
    // Set before refresh(), which shows the row only when there is text. The sheet is then resized
    // to make room for it.
    self->error_->setText(QString::fromStdString(result.text));
    self->refresh();
    self->adjustSize();
  });
}

bool VoicePromptSheet::pressedReturn(QKeyEvent* event) {
  // Return and the keypad's Enter both count. With Shift held the key is left alone, so the field
  // inserts a line break as usual.
  if ((event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) || (event->modifiers() & Qt::ShiftModifier))
    return false;
  if (make_->isEnabled()) make();
  // The key is used up even when "Make It" is disabled, so Return in an empty field does not add a
  // blank line.
  event->accept();
  return true;
}

void VoicePromptSheet::keyPressEvent(QKeyEvent* event) {
  // Other keys keep the dialog's own handling, such as Escape closing the sheet.
  if (!pressedReturn(event)) QDialog::keyPressEvent(event);
}

bool VoicePromptSheet::eventFilter(QObject* watched, QEvent* event) {
  // The type is tested before the cast, which is valid only for a key event. Returning true keeps
  // the key from reaching the field.
  if (watched == text_ && event->type() == QEvent::KeyPress && pressedReturn(static_cast<QKeyEvent*>(event)))
    return true;
  return QDialog::eventFilter(watched, event);
}

}  // namespace brevanto
