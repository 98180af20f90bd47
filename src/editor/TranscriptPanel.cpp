/*
 * Builds the panel that edits a recording by its words and keeps what it shows in step with the
 * editor model. Model signals lead to refreshState, which picks one page of a stack, and to
 * refreshText and refreshBar, which fill the text view and the bar beneath it. The text view
 * reports the selected word span, which the cut, restore, speaker and correction actions then work
 * on. Opening a correction copies that span and its words, so a later transcript change can be
 * noticed before the edit is applied. Re-speaking runs as a coroutine that may outlive the panel.
 */
#include "editor/TranscriptPanel.h"

#include <algorithm>

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>

#include "config/SecretStore.h"
#include "design/DesignTokens.h"
#include "design/Mascot.h"
#include "design/Symbols.h"
#include "editor/CleanupRows.h"
#include "editor/Divider.h"
#include "editor/EditorModel.h"
#include "editor/SpeechRows.h"
#include "editor/TranscriptTextView.h"
#include "foundation/Json.h"
#include "model/analysis/Cleanup.h"
#include "model/edit/CleanupSuggestions.h"
#include "voice/service/VoiceService.h"

namespace brevanto {

namespace {

const char* const kNoSpeech = "No speech found";
const char* const kNoAudio = "No audio to transcribe";
// The hint under the transcript, naming the key that cuts (none: the button).
QString hintText(const EditorKeys& keys) {
  const QString key = keyText(keys, EditorCommand::cutWords);
  return key.isEmpty() ? QStringLiteral("Click a word to jump to it. Select words and cut them with Cut.")
                       : QStringLiteral("Click a word to jump to it. Select words and press %1 to cut them.").arg(key);
}

QLabel* centredLabel(const QString& text) {
  // Made without a parent; the stacked layout that takes the label later gives it one, and with it
  // an owner.
  auto* label = new QLabel(text);
  label->setFont(DesignFont::body());
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setContentsMargins(16, 16, 16, 16);
  return label;
}

QProgressBar* smallProgress() {
  auto* bar = new QProgressBar;
  // A range from 0 to 0 makes Qt draw a busy indicator, as there is no fraction of the work to
  // show.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedSize(120, 6);
  return bar;
}

// Text from the queue is shown as it is, never read as markup.
QLabel* statusLine(QFont font, const QPalette& palette) {
  auto* label = new QLabel;
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  // Only the text colour is replaced, in a copy of the label's own palette, so that the other
  // colour roles stay.
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, DesignColor::secondary(palette));
  label->setPalette(p);
  return label;
}

// Strips spaces and tabs from both ends and nothing else, so a line break or a no-break space
// stays. The callers use the result only to test for a blank draft; what they pass on is the text
// as typed.
QString trimmedDraft(const QString& draft) {
  QString s = draft;
  while (!s.isEmpty() && (s.front() == ' ' || s.front() == '\t')) s.remove(0, 1);
  while (!s.isEmpty() && (s.back() == ' ' || s.back() == '\t')) s.chop(1);
  return s;
}

constexpr int kPopoverWidth = 420;
constexpr auto kRespeakHelp = "Re-speak these words in your voice";
constexpr auto kCloneFirstHelp = "Clones your voice from this recording first";
constexpr auto kWordsChanged =
    "The transcript changed since you opened this, so these words weren't re-spoken. Select them again.";

// Clones the voice first when no voice is stored (asked again now), then re-speaks
// the words; the outcome reaches the panel only while it is there, and a tool's
// change lands either way.
QCoro::Task<> runRespeak(QPointer<TranscriptPanel> panel, ToolRegistry* tools, SpeechServices services,
                         std::string project, Json respeak,
                         std::function<void(bool ok, std::optional<QString> error)> done) {
  // The parameters come by value because a coroutine keeps copies of them in its frame; references
  // could dangle once the caller has returned at the first wait. The registry is a plain pointer,
  // so it must outlive the task.
  if (!services.holdsText(voice_settings::myVoiceID)) {
    Json arguments = Json::object();
    arguments["project"] = project;
    const ToolResult cloned = co_await callSpeechTool(tools, "clone_my_voice", std::move(arguments));
    // A failed clone ends the run before respeak is called, and its text becomes the error shown.
    // The panel is tested after the wait, not before it, since it may be destroyed in between.
    if (!cloned.ok) {
      if (panel) done(false, QString::fromStdString(cloned.text));
      co_return;
    }
  }
  const ToolResult result = co_await callSpeechTool(tools, "respeak", std::move(respeak));
  // Success passes no error, failure the tool's own text. The callback uses the panel without a
  // test of its own, so the call must stay behind this one.
  if (panel) done(result.ok, result.ok ? std::nullopt : std::optional<QString>(QString::fromStdString(result.text)));
}

}  // namespace

void TranscriptPanel::setServices(SpeechServices services) {
  // Copied here before the next line moves from the argument; the other way round the panel could
  // be left with emptied services.
  services_ = services;
  speech_->setServices(std::move(services));
  // The stored keys decide whether the button shows, and the stored voice what its help says, so
  // both are worked out again.
  refreshRespeak();
}

// Rewrites the tooltips and the hint together, so that they name the same keys. A widget that is
// not built yet is passed over.
void TranscriptPanel::setKeys(const EditorKeys& keys) {
  if (correct_) correct_->setToolTip(withKey(QStringLiteral("Fix the words"), keys, EditorCommand::correctWords));
  if (cut_) cut_->setToolTip(withKey(QStringLiteral("Cut"), keys, EditorCommand::cutWords));
  if (hint_) hint_->setText(hintText(keys));
}

// While the words are written down: the listening mascot and how far it got.
QWidget* TranscriptPanel::buildTranscribingPage() {
  transcribing_ = new QWidget;
  auto* v = new QVBoxLayout(transcribing_);
  v->setContentsMargins(16, 16, 16, 16);
  v->setSpacing(8);
  // Equal stretches above and below hold the group in the vertical middle.
  v->addStretch(1);
  v->addWidget(new MascotView(Mascot::listening, 110), 0, Qt::AlignHCenter);
  v->addWidget(smallProgress(), 0, Qt::AlignHCenter);
  // Digits of equal width, so that a line counting up does not jitter.
  progressLine_ = statusLine(DesignFont::digits(11, QFont::Normal), palette());
  // Left empty here; refreshState fills it from the queue whenever it chooses the transcribing
  // page.
  v->addWidget(progressLine_);
  v->addStretch(1);
  return transcribing_;
}

// When transcription failed: why, and trying again.
QWidget* TranscriptPanel::buildFailedPage() {
  failed_ = new QWidget;
  auto* v = new QVBoxLayout(failed_);
  v->setContentsMargins(16, 16, 16, 16);
  v->setSpacing(8);
  v->addStretch(1);
  v->addWidget(new MascotView(Mascot::errors, 100), 0, Qt::AlignHCenter);
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  auto* warning = new QLabel;
  warning->setPixmap(Symbols::pixmap("exclamationmark.triangle", 14, DesignColor::secondary(palette()), 2));
  failure_ = statusLine(DesignFont::body(), palette());
  // Replaces the centring that statusLine sets, so that a message of several lines reads from its
  // first line, level with the warning symbol.
  failure_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  row->addWidget(warning, 0, Qt::AlignTop);
  row->addWidget(failure_, 1);
  v->addLayout(row);
  auto* again = new QPushButton(kTryAgain);
  again->setObjectName(QStringLiteral("tryAgain"));
  // Inside a QDialog a push button is auto-default and could take the Return key; this turns that
  // off.
  again->setAutoDefault(false);
  // The click is only passed on as a signal. This page gives way when a model signal leads
  // refreshState to another state.
  connect(again, &QPushButton::clicked, this, &TranscriptPanel::tryAgainRequested);
  v->addWidget(again, 0, Qt::AlignHCenter);
  v->addStretch(1);
  return failed_;
}

// The bar under the words: the hint or the count, and what can be done with the selection.
QWidget* TranscriptPanel::buildBar() {
  auto* bar = new QWidget;
  bar_ = bar;
  // 16 is the row's top and bottom margin of 8 each, which leaves at least 22 for the content. The
  // bar so keeps a least height of 38 whether the hint or the buttons show.
  bar->setMinimumHeight(22 + 16);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(8);
  hint_ = new QLabel(hintText({}));
  hint_->setWordWrap(true);
  count_ = new QLabel;
  for (auto* label : {hint_, count_}) {
    label->setFont(DesignFont::caption());
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, DesignColor::secondary(palette()));
    label->setPalette(p);
  }
  speaker_ = new QToolButton;
  speaker_->setObjectName(QStringLiteral("speakerMenu"));
  speaker_->setText(QStringLiteral("Speaker"));
  speaker_->setToolTip(QStringLiteral("Who says the selected words"));
  speaker_->setPopupMode(QToolButton::InstantPopup);
  speakerMenu_ = new QMenu(speaker_);
  speaker_->setMenu(speakerMenu_);
  // Filled just before it opens, so that it lists the speakers the transcript has at that moment.
  connect(speakerMenu_, &QMenu::aboutToShow, this, &TranscriptPanel::fillSpeakerMenu);
  restore_ = new QPushButton("Restore");
  correct_ = new QPushButton("Correct…");
  cut_ = new QPushButton("Cut");
  // Comes after hint_, correct_ and cut_ are made, since setKeys passes over those that are still
  // null.
  setKeys(nullptr);
  row->addWidget(hint_, 1);
  row->addWidget(count_);
  // Pushes the buttons to the end while the count shows; the hint takes the row.
  spacer_ = new QWidget;
  spacer_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  row->addWidget(spacer_, 1);
  row->addWidget(speaker_);
  for (auto* b : {restore_, correct_, cut_}) {
    b->setAutoDefault(false);
    row->addWidget(b);
  }
  return bar;
}

// The transcript itself: the clean-up rows above the words, the bar under them.
QWidget* TranscriptPanel::buildContent() {
  content_ = new QWidget;
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  cleanupArea_ = new QWidget;
  auto* header = new QVBoxLayout(cleanupArea_);
  header->setContentsMargins(12, 12, 12, 12);
  header->setSpacing(8);
  // Starts with empty services; setServices hands over the ones to use.
  speech_ = new SpeechRows(model_, {});
  header->addWidget(speech_);
  cleanup_ = new CleanupRows(model_);
  header->addWidget(cleanup_);
  column->addWidget(cleanupArea_);
  // Kept in a field, unlike the divider above the bar, because fitCleanupRows hides and shows it
  // together with the rows.
  cleanupDivider_ = divider();
  column->addWidget(cleanupDivider_);
  textView_ = new TranscriptTextView(model_);
  // The only item with a stretch factor, so the text takes the height that the rows and the bar
  // leave.
  column->addWidget(textView_, 1);
  column->addWidget(divider());

  column->addWidget(buildBar());
  // The content widget tells when the height to share changes, the clean-up area when its rows ask
  // for another size. Both filters go on after buildBar, since fitCleanupRows reads bar_.
  content_->installEventFilter(this);
  cleanupArea_->installEventFilter(this);
  return content_;
}

// The correction popover hangs from "Correct…".
void TranscriptPanel::buildPopover() {
  // As a Qt::Popup it is a window of its own, which a click outside closes, though the panel still
  // owns it.
  popover_ = new QFrame(this, Qt::Popup);
  popover_->setFrameShape(QFrame::StyledPanel);
  // Wide enough for its three buttons side by side, Say It in My Voice among them.
  popover_->setFixedWidth(kPopoverWidth);
  auto* v = new QVBoxLayout(popover_);
  v->setContentsMargins(16, 16, 16, 16);
  v->setSpacing(8);
  auto* title = new QLabel("Correct the words");
  title->setFont(DesignFont::headline());
  draftField_ = new QLineEdit;
  draftField_->setPlaceholderText("Words");
  draftField_->setFixedWidth(260);
  auto* note = new QLabel(
      "Correct changes only the text. Say It in My Voice also replaces the audio, in your cloned voice "
      "(ElevenLabs).");
  note->setFont(DesignFont::caption());
  note->setWordWrap(true);
  // 32 is the margin of 16 on either side, so the text is 420 - 32 = 388 wide. With the width
  // fixed, the height of the wrapped lines follows from the text.
  note->setFixedWidth(kPopoverWidth - 32);
  respeakError_ = new QLabel;
  respeakError_->setObjectName(QStringLiteral("respeakError"));
  // The message comes from a tool, so it is shown literally and its characters are never taken for
  // markup.
  respeakError_->setTextFormat(Qt::PlainText);
  respeakError_->setFont(DesignFont::caption());
  respeakError_->setWordWrap(true);
  respeakError_->setFixedWidth(kPopoverWidth - 32);
  {
    QPalette p = respeakError_->palette();
    p.setColor(QPalette::WindowText, DesignColor::warning());
    respeakError_->setPalette(p);
  }
  // Hidden also means that there is no error: respeakError returns the text only while the label
  // is shown.
  respeakError_->hide();
  auto* buttons = new QHBoxLayout;
  respeak_ = new QPushButton("Say It in My Voice");
  respeak_->setObjectName(QStringLiteral("respeak"));
  respeak_->setAutoDefault(false);
  respeakProgress_ = new QProgressBar;
  respeakProgress_->setRange(0, 0);
  respeakProgress_->setTextVisible(false);
  respeakProgress_->setFixedSize(60, 6);
  respeakProgress_->hide();
  buttons->addWidget(respeak_);
  buttons->addWidget(respeakProgress_);
  buttons->addStretch(1);
  connect(respeak_, &QPushButton::clicked, this, &TranscriptPanel::respeakSelection);
  auto* cancel = new QPushButton("Cancel");
  cancel->setShortcut(QKeySequence(Qt::Key_Escape));
  applyCorrection_ = new QPushButton("Correct");
  applyCorrection_->setDefault(true);
  buttons->addWidget(cancel);
  buttons->addWidget(applyCorrection_);
  for (auto* w : std::initializer_list<QWidget*>{title, draftField_, note, respeakError_})
    v->addWidget(w, 0, Qt::AlignLeft);
  v->addLayout(buttons);
  // Only hides the window. The saved range and texts stay until beginCorrection replaces them at
  // the next opening.
  connect(cancel, &QPushButton::clicked, popover_, &QWidget::hide);
  connect(applyCorrection_, &QPushButton::clicked, this, &TranscriptPanel::applyCorrection);
  // The field sends this whether or not the Correct button is enabled, so applyCorrection tests
  // the draft again itself.
  connect(draftField_, &QLineEdit::returnPressed, this, &TranscriptPanel::applyCorrection);
  // Runs for text set by code as well as typed text, so filling the field in beginCorrection also
  // sets the buttons.
  connect(draftField_, &QLineEdit::textChanged, this, [this](const QString& t) {
    applyCorrection_->setEnabled(!trimmedDraft(t).isEmpty());
    refreshRespeak();
  });
}

// The words, the bar and the popover follow the selection and the project.
void TranscriptPanel::followEdits() {
  // The view's key handler calls these two, so the keys take the same path as the bar's buttons.
  textView_->onCut = [this] { cutSelection(); };
  textView_->onCorrect = [this] { beginCorrection(); };
  connect(textView_, &TranscriptTextView::wordSelectionChanged, this,
          [this](std::optional<TranscriptText::WordSpan> span) {
            // Stored first, since refreshBar reads selection_ and not the signal's argument.
            selection_ = span;
            refreshBar();
          });
  connect(cleanup_, &CleanupRows::reviewRequested, this, [this](std::vector<CleanupCut> cuts) {
    // The dialog is made on the heap because open returns at once. The panel owns it, and it
    // deletes itself when closed.
    auto* sheet = new CleanupReviewDialog(model_, std::move(cuts), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
  });
  connect(cut_, &QPushButton::clicked, this, &TranscriptPanel::cutSelection);
  connect(correct_, &QPushButton::clicked, this, &TranscriptPanel::beginCorrection);
  connect(restore_, &QPushButton::clicked, this, [this] {
    if (selection_) restoreWords(selection_->first, selection_->last);
  });

  if (model_) {
    // A new transcript can change both the page and the words. The bar needs no call here, as
    // refreshText ends with refreshBar.
    connect(model_, &EditorModel::transcriptChanged, this, [this] {
      refreshState();
      refreshText();
    });
    // An edit of the timeline leaves the words alone but changes which of them are cut, so the bar
    // has to choose its buttons again. The text view listens for this signal itself.
    connect(model_, &EditorModel::documentChanged, this, [this] {
      refreshState();
      refreshBar();
    });
    connect(model_, &EditorModel::manifestChanged, this, &TranscriptPanel::refreshState);
    connect(model_, &EditorModel::loadErrorChanged, this, &TranscriptPanel::refreshState);
    connect(model_, &EditorModel::transcriptionStatusChanged, this, &TranscriptPanel::refreshState);
  }
}

// The order of the build steps matters: followEdits connects widgets that buildContent and
// buildPopover have made, and the two refreshes at the end write to nearly all of them. A null
// model is allowed and leaves the panel in the waiting state.
TranscriptPanel::TranscriptPanel(EditorModel* model, QWidget* parent) : QWidget(parent), model_(model) {
  pages_ = new QStackedLayout(this);

  busy_ = new QWidget;
  {
    auto* v = new QVBoxLayout(busy_);
    v->addStretch(1);
    v->addWidget(smallProgress(), 0, Qt::AlignHCenter);
    v->addStretch(1);
  }
  buildTranscribingPage();
  buildFailedPage();
  blank_ = new QWidget;
  statusLabel_ = centredLabel(kNoAudio);
  noSpeech_ = centredLabel(kNoSpeech);
  for (auto* label : {statusLabel_, noSpeech_}) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, DesignColor::secondary(palette()));
    label->setPalette(p);
  }

  buildContent();

  // The order here settles only which page is shown first; refreshState chooses pages by widget,
  // not by index.
  pages_->addWidget(busy_);
  pages_->addWidget(blank_);
  pages_->addWidget(statusLabel_);
  pages_->addWidget(noSpeech_);
  pages_->addWidget(content_);
  pages_->addWidget(transcribing_);
  pages_->addWidget(failed_);

  buildPopover();
  followEdits();
  refreshState();
  refreshText();
}

bool TranscriptPanel::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == content_ && event->type() == QEvent::Resize) ||
      (watched == cleanupArea_ && event->type() == QEvent::LayoutRequest))
    fitCleanupRows();
  // The event is only watched: the base class lets it go on to its own widget.
  return QWidget::eventFilter(watched, event);
}

// A panel too short for the clean-up rows above a readable stretch of text (a
// large scale on a small screen) shows the text alone, never both squeezed into
// overlapping lines; the rows come back when there is room.
void TranscriptPanel::fitCleanupRows() {
  // Works from size hints, because hidden rows have no laid-out height to go by. With hints of 100
  // for the rows and 40 for the bar, 100 + 80 + 40 = 220 is needed: at a height of 219 the rows
  // go, at 220 they show.
  const int needed = cleanupArea_->sizeHint().height() + kReadableTextHeight + bar_->sizeHint().height();
  const bool fits = content_->height() >= needed;
  // A change is due only when the two are equal: hidden though there is room, or shown though
  // there is none. Otherwise nothing is touched, which spares a new layout on every resize.
  if (cleanupArea_->isHidden() != fits) return;
  cleanupArea_->setVisible(fits);
  cleanupDivider_->setVisible(fits);
}

// Asks isHidden because isVisible would also need the window itself to be on screen.
bool TranscriptPanel::showsCleanupRows() const { return !cleanupArea_->isHidden(); }

void TranscriptPanel::refreshState() {
  using Kind = EditorModel::TranscriptionStatus::Kind;
  // A transcript without a document is not enough, since the document's timeline tells which words
  // are cut.
  const bool ready = model_ && model_->transcript() && model_->document();
  // The conditional yields a temporary optional, which the reference keeps alive to the end of the
  // function, so its text can still be read in the switch.
  const auto& queue = model_ ? model_->transcriptionStatus() : std::nullopt;
  // The queue's word comes before the window's own error: a take whose sound cannot
  // be read fails both, and the panel says what became of the transcript.
  if (ready)
    state_ = model_->transcript()->words.empty() ? State::noSpeech : State::content;
  else if (queue && queue->kind == Kind::working)
    state_ = State::transcribing;
  else if (queue && queue->kind == Kind::failed)
    state_ = State::failed;
  else if (model_ && model_->loadError())
    state_ = State::unavailable;
  else if (!model_ || !model_->manifest())
    state_ = State::waiting;
  else {
    // Only a microphone or system audio track can bring a transcript. A project with either keeps
    // waiting for one; a project with other tracks alone, or none, gets the no-audio page.
    const auto& tracks = model_->manifest()->tracks;
    const bool audio = std::any_of(tracks.begin(), tracks.end(), [](ProjectBundle::Track t) {
      return t == ProjectBundle::Track::microphone || t == ProjectBundle::Track::systemAudio;
    });
    state_ = audio ? State::waiting : State::noAudio;
  }
  switch (state_) {
    case State::waiting:
      pages_->setCurrentWidget(busy_);
      break;
    case State::unavailable:
      pages_->setCurrentWidget(blank_);
      break;
    case State::noAudio:
      pages_->setCurrentWidget(statusLabel_);
      break;
    case State::noSpeech:
      pages_->setCurrentWidget(noSpeech_);
      break;
    case State::content:
      pages_->setCurrentWidget(content_);
      break;
    case State::transcribing:
      // Read without a test, because the transcribing and failed states are chosen above only when
      // the queue has a status.
      progressLine_->setText(QString::fromStdString(queue->text));
      pages_->setCurrentWidget(transcribing_);
      break;
    case State::failed:
      failure_->setText(QString::fromStdString(queue->text));
      pages_->setCurrentWidget(failed_);
      break;
  }
}

void TranscriptPanel::refreshText() {
  // Without a transcript the view keeps its last text. It is not seen then, as refreshState shows
  // the content page only when there is a transcript.
  if (model_ && model_->transcript()) {
    const auto& t = *model_->transcript();
    // A selection past the words of a new transcript is dropped, not reused.
    if (selection_ && selection_->last >= t.words.size()) selection_.reset();
    textView_->setText(TranscriptText(t.words, t.speakers));
  }
  // Needed in both cases: a dropped selection or a missing transcript turns the bar back to the
  // hint.
  refreshBar();
}

bool TranscriptPanel::isCut(std::size_t word) const {
  // The word's midpoint decides. A word from 1000 to 1400 ms is looked up at 1200, so a cut that
  // only clips its edges leaves it kept. The caller makes sure that the transcript, the document
  // and the word exist.
  const auto& w = model_->transcript()->words[word];
  return !model_->document()->timeline.outputMs((w.startMs + w.endMs) / 2).has_value();
}

void TranscriptPanel::refreshBar() {
  // The range is tested here as well as in refreshText, since the selection and document signals
  // lead here directly.
  const bool any = selection_ && model_ && model_->transcript() && model_->document() &&
                   selection_->last < model_->transcript()->words.size();
  hint_->setVisible(!any);
  count_->setVisible(any);
  spacer_->setVisible(any);
  correct_->setVisible(any);
  bool someCut = false, someKept = false;
  if (any) {
    // Both ends belong to the span: from 4 to 6 makes 3 words.
    const auto n = selection_->last - selection_->first + 1;
    count_->setText(n == 1 ? QString("1 word") : QString("%1 words").arg(n));
    // The conditional picks the flag to set, so a selection with both cut and kept words offers
    // Restore as well as Cut.
    for (auto i = selection_->first; i <= selection_->last; ++i) (isCut(i) ? someCut : someKept) = true;
  }
  restore_->setVisible(someCut);
  cut_->setVisible(someKept);
  // With no speaker list, or an empty one, the button stays hidden, as its menu would have no
  // entries.
  const auto& speakers = any ? model_->transcript()->speakers : std::nullopt;
  speaker_->setVisible(speakers && !speakers->empty());
}

QToolButton* TranscriptPanel::speakerMenuButton() const { return speaker_->isHidden() ? nullptr : speaker_; }

void TranscriptPanel::fillSpeakerMenu() {
  // Clearing deletes the actions of the last opening along with their connections, so entries do
  // not pile up.
  speakerMenu_->clear();
  if (!model_ || !model_->transcript() || !model_->transcript()->speakers) return;
  const auto& names = *model_->transcript()->speakers;
  // Each action carries the speaker's position in the list, not the name. The selection is read
  // only when the action fires, and nothing is done if it is gone by then.
  for (std::size_t i = 0; i < names.size(); ++i)
    connect(speakerMenu_->addAction(QString::fromStdString(names[i])), &QAction::triggered, this, [this, i] {
      if (selection_) speech_->setSpeaker(int(i), selection_->first, selection_->last);
    });
}

void TranscriptPanel::refreshRespeak() {
  // Passes over a panel whose popover is not built yet.
  if (!respeak_) return;
  // Shown only with a stored key. During a run the progress bar takes its place.
  respeak_->setVisible(!respeaking_ && services_.keyStored(secret_keys::elevenLabsApiKey));
  respeakProgress_->setVisible(respeaking_);
  respeak_->setEnabled(!respeaking_ && !trimmedDraft(draftField_->text()).isEmpty());
  // Asks the same question as runRespeak, so the help tells in advance that a clone comes first.
  respeak_->setToolTip(services_.holdsText(voice_settings::myVoiceID) ? kRespeakHelp : kCloneFirstHelp);
}

QString TranscriptPanel::respeakError() const { return respeakError_->isHidden() ? QString() : respeakError_->text(); }

// Compares the words now at the saved positions with the texts that beginCorrection copied. The
// range test comes first, as a shorter transcript would be read past its end: a saved span of 5 to
// 7 fails against 7 words, whose last position is 6. Only texts are compared, so words with new
// timings alone count as unchanged.
bool TranscriptPanel::correctingWordsUnchanged() const {
  if (!correcting_ || !model_ || !model_->transcript()) return false;
  const auto& words = model_->transcript()->words;
  bool same = correcting_->last < words.size() && correcting_->last - correcting_->first + 1 == correctingTexts_.size();
  for (std::size_t i = 0; same && i < correctingTexts_.size(); ++i)
    same = words[correcting_->first + i].text == correctingTexts_[i];
  return same;
}

void TranscriptPanel::respeakSelection() {
  const QString draft = draftField_->text();
  if (respeaking_ || trimmedDraft(draft).isEmpty() || !correcting_ || !model_) return;
  // The range was taken when the popover opened; new words meanwhile (a new
  // transcription) would have other words re-spoken, or none at all.
  if (!correctingWordsUnchanged()) {
    respeakError_->setText(kWordsChanged);
    respeakError_->show();
    popover_->adjustSize();
    // The popover stays open to show the message, but without a range neither of its actions does
    // anything until the words are selected again.
    correcting_.reset();
    selection_.reset();
    refreshBar();
    return;
  }
  // Set before the task starts, because refreshRespeak reads it and the callback, which clears it,
  // may run before runRespeak returns.
  respeaking_ = true;
  respeakError_->hide();
  refreshRespeak();
  const std::string project = model_->project().url.string();
  // Both ends are zero-based word positions and the last word is included: three words from
  // position 5 give 5 and 7.
  Json arguments = {{"project", project},
                    {"from", std::int64_t(correcting_->first)},
                    {"to", std::int64_t(correcting_->last)},
                    {"text", draft.toStdString()}};
  QPointer<TranscriptPanel> self(this);
  // The task is not awaited here; its outcome comes back through the callback.
  runRespeak(self, services_.tools, services_, project, std::move(arguments),
             [self](bool ok, std::optional<QString> error) {
               self->respeaking_ = false;
               if (ok) {
                 self->popover_->hide();
                 self->correcting_.reset();
                 self->selection_.reset();
                 self->refreshBar();
               } else if (error) {
                 // The saved range is kept on failure, so the same words can be tried again from
                 // the open popover.
                 self->respeakError_->setText(*error);
                 self->respeakError_->show();
                 self->popover_->adjustSize();
               }
               self->refreshRespeak();
             });
}

void TranscriptPanel::cutSelection() {
  if (selection_ && model_) model_->cutWords(selection_->first, selection_->last, model_->undoStack());
}

void TranscriptPanel::restoreWords(std::size_t from, std::size_t to) {
  if (model_) model_->restoreWords(from, to, model_->undoStack());
}

void TranscriptPanel::beginCorrection() {
  if (!selection_ || !model_ || !model_->transcript()) return;
  const auto& words = model_->transcript()->words;
  if (selection_->last >= words.size()) return;
  // Copied along with the texts below, because the selection can change while the popover is open.
  correcting_ = selection_;
  correctingTexts_.clear();
  QStringList texts;
  for (auto i = selection_->first; i <= selection_->last; ++i) {
    correctingTexts_.push_back(words[i].text);
    texts << QString::fromStdString(words[i].text);
  }
  draftField_->setText(texts.join(' '));
  respeakError_->hide();
  // Called directly as well, since setText sends no signal when the text is the same, while the
  // stored key or voice may have changed.
  refreshRespeak();
  // Fitted before the position is worked out, which depends on its size.
  popover_->adjustSize();
  const QWidget* anchor = correct_->isVisible() ? correct_ : static_cast<QWidget*>(this);
  // Lines up the right edges and puts the popover's bottom at the anchor's top: an anchor 60 wide
  // and a popover 420 wide give x = -360 from the anchor's left edge.
  QPoint at = anchor->mapToGlobal(QPoint(anchor->width() - popover_->width(), -popover_->sizeHint().height()));
  popover_->move(at);
  popover_->show();
  draftField_->setFocus();
  draftField_->selectAll();
}

bool TranscriptPanel::isCorrecting() const { return popover_->isVisible(); }

void TranscriptPanel::applyCorrection() {
  const QString draft = draftField_->text();
  if (trimmedDraft(draft).isEmpty() || !correcting_ || !model_ || !model_->transcript()) return;
  // The words may have changed since the popover opened (a new transcription): a
  // correction then would land on other words.
  if (correctingWordsUnchanged())
    model_->correctTranscript(std::ptrdiff_t(correcting_->first), std::ptrdiff_t(correcting_->last),
                              draft.toStdString(), model_->undoStack());
  // Reached with or without a correction: when the words have changed, the popover closes and the
  // transcript is left alone.
  popover_->hide();
  correcting_.reset();
  selection_.reset();
  refreshBar();
}

QString TranscriptPanel::statusText() const {
  if (state_ == State::transcribing) return progressLine_->text();
  if (state_ == State::failed) return failure_->text();
  return {};
}

QString TranscriptPanel::barText() const { return hint_->isVisible() ? hint_->text() : count_->text(); }
bool TranscriptPanel::showsCut() const { return !cut_->isHidden(); }
bool TranscriptPanel::showsRestore() const { return !restore_->isHidden(); }

}  // namespace brevanto
