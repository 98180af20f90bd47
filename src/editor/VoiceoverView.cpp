/*
 * Lays out the voiceover page and keeps it in step with a VoiceoverModel, which holds the state.
 * Edits go to the model through its setters; its changed signal runs refresh(), which writes the
 * model's values back into the widgets, with refreshing_ set so that those writes aren't taken for
 * edits. The view itself remembers whether the options are open and which result is on show. The
 * widgets have to be built before the first refresh(), since it touches them without null checks.
 * Leaving the page, opening settings and using a finished result go through the Host callbacks.
 */
#include "editor/VoiceoverView.h"

#include <optional>

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>
#include <QValidator>

#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/GalleryChip.h"
#include "design/MiniSpinner.h"
#include "design/SegmentedControl.h"
#include "design/Symbols.h"
#include "editor/VoiceoverCards.h"
#include "editor/VoiceoverParts.h"
#include "foundation/Text.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// A seed as the person types it: a whole number of their locale, its group
// separators wherever they stand (the field shows "5,000" and typing goes on from
// there), over the seed's full 64 bits.
std::optional<qint64> typedSeed(QString text, const QLocale& locale) {
  // The separators are taken out before parsing because the locale would refuse misplaced ones. In
  // an English locale "5,000" with a 1 typed after it is "5,0001", which becomes 50001. An empty
  // text or one out of the 64-bit range fails the conversion and gives no value.
  text = text.trimmed().remove(locale.groupSeparator());
  bool ok = false;
  const qint64 value = locale.toLongLong(text, &ok);
  return ok ? std::optional(value) : std::nullopt;
}

// An int validator stops at 2^31, and a longer seed shown in the field would then
// never finish editing.
class SeedValidator : public QValidator {
 public:
  using QValidator::QValidator;
  // Empty text and a lone sign are Intermediate so that the field can be cleared and a negative
  // number begun; as Invalid the line edit would refuse the keystroke. Anything else must parse
  // with typedSeed(), the same function the edit handler uses, so what the field accepts and what
  // reaches the model agree.
  State validate(QString& text, int&) const override {
    const QString bare = text.trimmed();
    if (bare.isEmpty() || bare == locale().negativeSign() || bare == locale().positiveSign()) return Intermediate;
    return typedSeed(text, locale()) ? Acceptable : Invalid;
  }
};

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

QLabel* styled(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(font);
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, colour);
  label->setPalette(pal);
  return label;
}

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,60);"));
  return line;
}

bool isAudioFile(const fs::path& file) {
  static const std::vector<std::string> kinds = {".wav", ".m4a",  ".mp3", ".aac", ".flac",
                                                 ".ogg", ".opus", ".caf", ".aif", ".aiff"};
  // The extension is lowercased with its dot, so "Take.WAV" matches ".wav", while a name without
  // an extension gives an empty string and is refused. The test looks at the name, not at the
  // contents.
  const std::string ext = lowercased(file.extension().string());
  return std::find(kinds.begin(), kinds.end(), ext) != kinds.end();
}

}  // namespace

// Returns a reference to a function static, built on the first call and valid from then on. Each
// example is both a chip's label and the direction it sets, which lets refresh() mark a chip by
// comparing its text with the model's style.
const std::vector<std::string>& VoiceoverView::directionExamples() {
  static const std::vector<std::string> examples = {"warm, confident", "calm explainer", "energetic launch",
                                                    "matter-of-fact, dry"};
  return examples;
}

const std::vector<std::string>& VoiceoverView::briefExamples() {
  static const std::vector<std::string> examples = {
      "A 30-second explainer for Brevanto: record once, get every version",
      "Meet Brevanto. Record once. Get every version you need.",
      "Three steps. Drop in your video. Pick a style. Share."};
  return examples;
}

// The layout is returned without a parent; the constructor's addLayout() gives it one. The widgets
// are children of the view from the start, so the view deletes them.
QLayout* VoiceoverView::buildHeader() {
  auto* header = new QHBoxLayout;
  header->setContentsMargins(24, 16, 24, 16);
  header->setSpacing(12);
  auto* back = new QPushButton(QStringLiteral("Flows"), this);
  back->setObjectName(QStringLiteral("back"));
  back->setFlat(true);
  back->setIcon(QIcon(Symbols::pixmap("chevron.left", 12, DesignColor::secondary(palette()), devicePixelRatioF())));
  back->setCursor(Qt::PointingHandCursor);
  connect(back, &QPushButton::clicked, this, [this] {
    if (host_.back) host_.back();
  });
  header->addWidget(back);
  auto* rule = new QFrame(this);
  rule->setFrameShape(QFrame::VLine);
  rule->setFixedHeight(16);
  rule->setStyleSheet(QStringLiteral("color: rgba(128,128,128,80);"));
  header->addWidget(rule);
  auto* symbol = new QLabel(this);
  symbol->setPixmap(Symbols::pixmap("waveform.and.mic", 22, DesignColor::accent(palette()), devicePixelRatioF()));
  header->addWidget(symbol);
  header->addWidget(styled(QString::fromUtf8(kTitle), DesignFont::title(), DesignColor::primary(palette()), this));
  header->addWidget(styled(QString::fromUtf8(kSubtitle), DesignFont::body(), DesignColor::secondary(palette()), this));
  header->addStretch(1);
  return header;
}

// The script with its assistant, its summary and the example briefs.
QWidget* VoiceoverView::buildScript(QWidget* formHolder) {
  // The order of the addWidget() calls is the order on the page. The parts that come and go,
  // namely the summary, the polish note and the briefs, are created here once and left for
  // refresh() to show or hide.
  auto* scriptBlock = new QWidget(formHolder);
  auto* scriptColumn = new QVBoxLayout(scriptBlock);
  scriptColumn->setContentsMargins(0, 0, 0, 0);
  scriptColumn->setSpacing(4);
  script_ = new QPlainTextEdit(scriptBlock);
  script_->setObjectName(QStringLiteral("script"));
  script_->setPlaceholderText(QString::fromUtf8(kScriptPlaceholder));
  script_->setAccessibleName(QStringLiteral("Script"));
  script_->setMaximumWidth(620);
  const int line = QFontMetrics(script_->font()).lineSpacing();
  // The field grows from eight to fourteen lines of its own font: with a line spacing of 16 that
  // is 140 to 236 pixels. Longer scripts scroll inside it.
  script_->setMinimumHeight(line * 8 + 12);
  script_->setMaximumHeight(line * 14 + 12);
  // Tab moves on to the next control instead of going into the script, so the form can be walked
  // with the keyboard.
  script_->setTabChangesFocus(true);
  // textChanged also fires when refresh() calls setPlainText(), so the flag tells the person's
  // typing from the view's own write. Without it a refresh would send the text back to the model.
  connect(script_, &QPlainTextEdit::textChanged, this, [this] {
    if (!refreshing_) model_->setScript(script_->toPlainText().toStdString());
  });
  scriptColumn->addWidget(script_);
  auto* assistRow = new QHBoxLayout;
  assistRow->setSpacing(8);
  ScriptAssistBar::Actions assist;
  // The note passes straight through: none for a plain polish, the trimmed text for a rewrite. The
  // outcome arrives with the model's next change, through setState() in refresh().
  assist.polish = [this](std::optional<std::string> note) { model_->polish(std::move(note)); };
  assist.openSettings = [this] {
    if (host_.openSettings) host_.openSettings();
  };
  assist_ = new ScriptAssistBar(std::move(assist), scriptBlock);
  assistRow->addWidget(assist_, 1);
  summary_ = styled({}, DesignFont::digits(11, QFont::Normal), DesignColor::secondary(palette()), scriptBlock);
  summary_->setObjectName(QStringLiteral("scriptSummary"));
  assistRow->addWidget(summary_, 0, Qt::AlignTop);
  auto* assistHolder = new QWidget(scriptBlock);
  assistHolder->setMaximumWidth(620);
  assistRow->setContentsMargins(0, 0, 0, 0);
  assistHolder->setLayout(assistRow);
  scriptColumn->addWidget(assistHolder);
  polishNote_ = styled({}, DesignFont::caption(), DesignColor::secondary(palette()), scriptBlock);
  polishNote_->setObjectName(QStringLiteral("polishNote"));
  polishNote_->setWordWrap(true);
  polishNote_->setMaximumWidth(620);
  scriptColumn->addWidget(polishNote_);
  auto* help =
      styled(QString::fromUtf8(kHelpLine), DesignFont::caption(), DesignColor::tertiary(palette()), scriptBlock);
  help->setTextFormat(Qt::PlainText);
  scriptColumn->addWidget(help);
  // A picked brief goes to the model rather than into the field; refresh() then fills the field
  // and hides these chips, as the script is no longer empty.
  briefs_ = chips(
      briefExamples(), [this](const std::string& text) { model_->setScript(text); }, briefChips_);
  scriptColumn->addWidget(briefs_);
  return scriptBlock;
}

QWidget* VoiceoverView::buildDirection(QWidget* formHolder) {
  auto* directionBlock = new QWidget(formHolder);
  auto* directionColumn = new QVBoxLayout(directionBlock);
  directionColumn->setContentsMargins(0, 0, 0, 0);
  directionColumn->setSpacing(4);
  direction_ = new QLineEdit(directionBlock);
  direction_->setObjectName(QStringLiteral("direction"));
  direction_->setPlaceholderText(QString::fromUtf8(kDirectionPlaceholder));
  direction_->setMaximumWidth(520);
  // textEdited fires for typing and not for setText(), so this handler needs no refreshing_ test,
  // unlike the script's.
  connect(direction_, &QLineEdit::textEdited, this,
          [this](const QString& text) { model_->setStyle(text.toStdString()); });
  directionColumn->addWidget(direction_);
  directionColumn->addWidget(chips(
      directionExamples(), [this](const std::string& text) { model_->setStyle(text); }, directionChips_));
  return directionBlock;
}

// The options: a disclosure, then the own voice (the open engine) and the seed.
void VoiceoverView::addOptions(QWidget* formHolder) {
  // Uses form_, so buildForm() must have created it first. The own voice row and the seed go into
  // one group, which lets refresh() open or close them with a single setVisible().
  options_ = new QPushButton(formHolder);
  options_->setObjectName(QStringLiteral("options"));
  options_->setFlat(true);
  options_->setCursor(Qt::PointingHandCursor);
  options_->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; padding: 0; }"));
  connect(options_, &QPushButton::clicked, this, [this] { setOptionsShown(!showsOptions_); });
  form_->addWidget(options_, 0, Qt::AlignLeft);
  optionsGroup_ = new QWidget(formHolder);
  auto* optionsColumn = new QVBoxLayout(optionsGroup_);
  optionsColumn->setContentsMargins(0, 0, 0, 0);
  optionsColumn->setSpacing(16);
  auto* mine = new QWidget(optionsGroup_);
  auto* mineColumn = new QVBoxLayout(mine);
  mineColumn->setContentsMargins(0, 0, 0, 0);
  mineColumn->setSpacing(8);
  myVoice_ = new QCheckBox(QStringLiteral("Speak in my own voice"), mine);
  myVoice_->setObjectName(QStringLiteral("myVoice"));
  // toggled fires for setChecked() as well as for a click, so without the flag each refresh() that
  // changes the box would call the setter again. The consent box below follows the same rule.
  connect(myVoice_, &QCheckBox::toggled, this, [this](bool on) {
    if (!refreshing_) model_->setUseMyVoice(on);
  });
  mineColumn->addWidget(myVoice_);
  // The recording slot and the consent box share this holder, which shows just while the own voice
  // is switched on.
  myVoiceDetails_ = new QWidget(mine);
  auto* details = new QVBoxLayout(myVoiceDetails_);
  details->setContentsMargins(0, 0, 0, 0);
  details->setSpacing(8);
  slot_ = new QPushButton(myVoiceDetails_);
  slot_->setObjectName(QStringLiteral("recordingSlot"));
  slot_->setFixedSize(360, 96);
  slot_->setIcon(QIcon(Symbols::pixmap("waveform", 18, DesignColor::secondary(palette()), devicePixelRatioF())));
  connect(slot_, &QPushButton::clicked, this, &VoiceoverView::chooseRecording);
  details->addWidget(slot_);
  consent_ =
      new QCheckBox(QStringLiteral("This is my own voice, or the speaker agreed to it being cloned."), myVoiceDetails_);
  consent_->setObjectName(QStringLiteral("consent"));
  consent_->setFont(DesignFont::caption());
  connect(consent_, &QCheckBox::toggled, this, [this](bool on) {
    if (!refreshing_) model_->setConsent(on);
  });
  details->addWidget(consent_);
  mineColumn->addWidget(myVoiceDetails_);
  myVoiceRow_ = row(QStringLiteral("My voice"), mine);
  optionsColumn->addWidget(myVoiceRow_);
  seed_ = new QLineEdit(optionsGroup_);
  seed_->setObjectName(QStringLiteral("seed"));
  seed_->setAccessibleName(QStringLiteral("Seed"));
  seed_->setFixedWidth(120);
  seed_->setValidator(new SeedValidator(seed_));
  // The seed reaches the model with each valid keystroke, so making right after typing uses the
  // number on screen even if the field still has the focus.
  connect(seed_, &QLineEdit::textEdited, this, [this](const QString& text) {
    // Text that isn't a whole number leaves the seed.
    if (const auto seed = typedSeed(text, QLocale())) model_->setSeed(*seed);
  });
  // Shows the number the model holds, written the locale's way: 5000 turns into "5,000" in an
  // English locale. refresh() skips a focused field, so this is where the typed form gets tidied.
  connect(seed_, &QLineEdit::editingFinished, this,
          [this] { seed_->setText(QLocale().toString(qlonglong(model_->seed()))); });
  optionsColumn->addWidget(row(QStringLiteral("Seed"), seed_));
  form_->addWidget(optionsGroup_);
}

QWidget* VoiceoverView::buildForm() {
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // A bar that is always there keeps the form's width the same when the options open or a result
  // makes the page longer than the view.
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* formHolder = new QWidget(scroll);
  form_ = new QVBoxLayout(formHolder);
  form_->setContentsMargins(24, 24, 24, 24);
  form_->setSpacing(16);
  scroll->setWidget(formHolder);

  // Stands first in the form and starts empty. refreshResult() fills its layout with a panel and a
  // divider and hides the holder when there is no result, so it leaves no gap above the engines.
  resultHolder_ = new QWidget(formHolder);
  auto* resultColumn = new QVBoxLayout(resultHolder_);
  resultColumn->setContentsMargins(0, 0, 0, 0);
  resultColumn->setSpacing(8);
  form_->addWidget(resultHolder_);

  engines_ = new EngineCards(model_, formHolder);
  form_->addWidget(row(QStringLiteral("Engine"), engines_));
  form_->addWidget(row(QStringLiteral("Script"), buildScript(formHolder)));

  language_ = new QComboBox(formHolder);
  language_->setObjectName(QStringLiteral("language"));
  language_->setAccessibleName(QStringLiteral("Language"));
  for (const VoiceLanguage& l : VoiceLanguage::all()) language_->addItem(QString::fromStdString(l.name));
  language_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // The entries were added in the order of VoiceLanguage::all(), so the index leads straight back
  // to the language. The old one is copied before the setter runs; picking the entry that is
  // already chosen leaves both equal and skips languageChanged().
  connect(language_, &QComboBox::activated, this, [this](int index) {
    if (index < 0 || std::size_t(index) >= VoiceLanguage::all().size()) return;
    const VoiceLanguage before = model_->language();
    model_->setLanguage(VoiceLanguage::all()[std::size_t(index)]);
    if (!(model_->language() == before)) model_->languageChanged();
  });
  form_->addWidget(row(QStringLiteral("Language"), language_));

  gallery_ = new VoiceGallery(model_, formHolder);
  form_->addWidget(row(QStringLiteral("Voice"), gallery_));

  form_->addWidget(row(QStringLiteral("Direction"), buildDirection(formHolder)));

  QStringList paces;
  for (const VoiceScript::Pace p : VoiceScript::kPaces) paces << qs(VoiceScript::rawValue(p));
  pace_ = new SegmentedControl(paces, formHolder);
  pace_->setObjectName(QStringLiteral("pace"));
  // The index is clamped to 0 to 2 before it reaches kPaces, so an index of -1 picks the first
  // pace rather than reading before the array.
  connect(pace_, &SegmentedControl::activated, this,
          [this](int index) { model_->setPace(VoiceScript::kPaces[std::clamp(index, 0, 2)]); });
  form_->addWidget(row(QStringLiteral("Pace"), pace_));

  addOptions(formHolder);
  form_->addStretch(1);
  return scroll;
}

QLayout* VoiceoverView::buildFooter() {
  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(24, 12, 24, 12);
  footer->setSpacing(12);
  footerIcon_ = new QLabel(this);
  footer->addWidget(footerIcon_);
  footerSpinner_ = new MiniSpinner(12, this);
  footer->addWidget(footerSpinner_);
  footerText_ = new QLabel(this);
  footerText_->setObjectName(QStringLiteral("footerStatus"));
  footerText_->setFont(DesignFont::digits(13, QFont::Normal));
  footerText_->setWordWrap(true);
  // Two lines and two spare pixels: a line spacing of 16 gives 34. A long error can't push the
  // footer taller than that.
  footerText_->setMaximumHeight(QFontMetrics(footerText_->font()).lineSpacing() * 2 + 2);
  footer->addWidget(footerText_, 1);
  action_ = new BVButton(QString(), BVButtonStyle::Kind::primary, this);
  action_->setObjectName(QStringLiteral("footerAction"));
  connect(action_, &QAbstractButton::clicked, this, &VoiceoverView::act);
  footer->addWidget(action_);
  return footer;
}

// Under the footer while the open engine makes on a GPU machine.
QWidget* VoiceoverView::buildPodFooter() {
  podFooter_ = new QWidget(this);
  auto* pod = new QVBoxLayout(podFooter_);
  pod->setContentsMargins(0, 0, 0, 0);
  pod->setSpacing(0);
  pod->addWidget(divider(podFooter_));
  auto* podRow = new QHBoxLayout;
  podRow->setContentsMargins(24, 8, 24, 8);
  auto* podLine = styled(QStringLiteral("The GPU machine starts when something is made and is deleted after it idles."),
                         DesignFont::caption(), DesignColor::secondary(palette()), podFooter_);
  podRow->addWidget(podLine, 1);
  auto* setup = new QPushButton(QStringLiteral("GPU set-up\u2026"), podFooter_);
  setup->setFlat(true);
  // The GPU set-up page comes first and the settings are the fallback for a host that has none.
  // act() makes the same choice for the "Connect your GPU" button.
  connect(setup, &QPushButton::clicked, this, [this] {
    if (host_.showGPUSetup)
      host_.showGPUSetup();
    else if (host_.openSettings)
      host_.openSettings();
  });
  podRow->addWidget(setup);
  pod->addLayout(podRow);
  return podFooter_;
}

void VoiceoverView::addMakeKeys() {
  QList<QKeySequence> makeKeys = host_.makeKeys;
  // Keys given by the host replace the defaults and aren't added to them. Return and Enter are
  // separate keys in Qt, the second being the one on the keypad, so both are listed.
  if (makeKeys.isEmpty()) makeKeys = {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)};
  for (const QKeySequence& keys : makeKeys) {
    auto* shortcut = new QShortcut(keys, this);
    // The shortcut works while the focus is on the page or one of its children, the script field
    // included, and not from elsewhere in the window.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
      // Only while the make button is the action and enabled.
      if (!model_->isMaking() && action_->isEnabled() && action_->property("makes").toBool()) model_->make();
    });
  }
}

// The build calls follow the page from top to bottom. addMakeKeys() reads action_ just when a key
// is pressed, but refresh() uses the widgets at once and has to stay behind the building.
VoiceoverView::VoiceoverView(std::shared_ptr<VoiceoverModel> model, Host host, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), host_(std::move(host)) {
  setObjectName(QStringLiteral("voiceoverView"));
  // 1000 by 680, taller when the sheet is: the options scroll and the footer stays at
  // the bottom.
  setFixedWidth(1000);
  setMinimumHeight(680);
  setAutoFillBackground(true);
  setAcceptDrops(true);
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);

  stack->addLayout(buildHeader());
  stack->addWidget(divider(this));
  stack->addWidget(buildForm(), 1);

  // The footer.
  stack->addWidget(divider(this));
  stack->addLayout(buildFooter());
  stack->addWidget(buildPodFooter());
  addMakeKeys();

  connect(model_.get(), &VoiceoverModel::changed, this, &VoiceoverView::refresh);
  // The signal tells of later changes alone, so the state the model already has is put on the page
  // by hand.
  refresh();
  // The account's voices come when the page shows with ElevenLabs chosen.
  if (model_->engine() == VoiceoverEngine::elevenLabs) (void)model_->loadElevenLabsVoices();
  // The signal comes for any change of the model, so the last engine is remembered and the voices
  // load on a switch to ElevenLabs, not on other changes while it stays chosen. The value sits
  // behind a shared pointer because the lambda's own captures are const.
  connect(model_.get(), &VoiceoverModel::changed, this,
          [this, last = std::make_shared<VoiceoverEngine>(model_->engine())] {
            if (model_->engine() == *last) return;
            *last = model_->engine();
            if (*last == VoiceoverEngine::elevenLabs) (void)model_->loadElevenLabsVoices();
          });
}

VoiceoverView::~VoiceoverView() = default;

// Puts a title of fixed width beside the content, so the contents line up from row to row. The
// content must already have a parent: the holder takes its place there and then becomes the
// content's parent. refresh() can hide the returned holder to remove title and content together.
QWidget* VoiceoverView::row(const QString& title, QWidget* content) {
  auto* holder = new QWidget(content->parentWidget());
  auto* line = new QHBoxLayout(holder);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(16);
  auto* label = styled(title, DesignFont::system(13, QFont::Medium), DesignColor::primary(palette()), holder);
  label->setFixedWidth(110);
  line->addWidget(label, 0, Qt::AlignTop);
  content->setParent(holder);
  line->addWidget(content, 1, Qt::AlignTop | Qt::AlignLeft);
  return holder;
}

// Makes a line of example chips and appends them to the given list, which refresh() walks to mark
// the one in use. The list isn't cleared, so a second call with it would add to the first.
QWidget* VoiceoverView::chips(const std::vector<std::string>& examples, std::function<void(const std::string&)> pick,
                              std::vector<GalleryChip*>& into) {
  auto* holder = new QWidget(this);
  auto* line = new QHBoxLayout(holder);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(6);
  line->addWidget(styled(QStringLiteral("Try"), DesignFont::caption(), DesignColor::secondary(palette()), holder));
  for (const std::string& example : examples) {
    // The lambda copies both the callback and the text, since it runs long after this function has
    // returned.
    auto* chip = new GalleryChip(
        QString::fromStdString(example), "", false, [pick, example] { pick(example); }, holder);
    chip->setToolTip(QStringLiteral("Use this example"));
    line->addWidget(chip);
    into.push_back(chip);
  }
  line->addStretch(1);
  return holder;
}

// The model knows nothing of the disclosure and sends no signal for it, so the view has to refresh
// itself here.
void VoiceoverView::setOptionsShown(bool shown) {
  showsOptions_ = shown;
  refresh();
}

// Names what the options contain. The condition is the one that shows the own voice row in
// refresh(), and the two have to change together.
std::string VoiceoverView::optionsSummary() const {
  return model_->engine() == VoiceoverEngine::open ? "My voice \u00B7 Seed" : "Seed";
}

// The idle footer: the script's summary if there is one, then the engine, its price and its time.
// Without a summary the line begins with the engine and has no leading dot.
std::string VoiceoverView::footerLine() const {
  std::vector<std::string> parts;
  if (auto summary = model_->scriptSummary()) parts.push_back(*summary);
  parts.emplace_back(title(model_->engine()));
  const VoiceoverEstimate estimate = model_->estimate(model_->engine());
  parts.push_back(estimate.priceLabel());
  parts.push_back(estimate.timeLabel());
  std::string line;
  for (const std::string& part : parts) line += (line.empty() ? "" : " \u00B7 ") + part;
  return line;
}

// Brings the widgets in line with the model and can run at any time after the constructor has
// built them. The flag stays up until the last line; an early return in between would leave it
// set, and edits of the script and the two check boxes would no longer reach the model.
void VoiceoverView::refresh() {
  refreshing_ = true;
  const VoiceoverModel& m = *model_;
  refreshResult();
  engines_->refresh();
  const QString script = QString::fromStdString(m.script());
  // The text is replaced just when it differs, because setPlainText() throws away the cursor
  // position and the undo history. While the person types, field and model agree and the cursor
  // stays put.
  if (script_->toPlainText() != script) script_->setPlainText(script);
  // The script can't be edited while a polish is being written, and it opens again with the first
  // refresh after that.
  script_->setReadOnly(m.polishState().kind == VoiceoverModel::Polish::Kind::writing);
  script_->setEnabled(m.polishState().kind != VoiceoverModel::Polish::Kind::writing);
  // Blanks don't count as a script here, so the polish chip is off for a field holding three
  // spaces. A polish note is what marks the script as polished and makes the bar offer the rewrite
  // chip instead.
  assist_->setState(m.polishState(), !trimWhitespace(m.script()).empty(), m.polishNote().has_value());
  summary_->setVisible(m.scriptSummary().has_value());
  summary_->setText(QString::fromStdString(m.scriptSummary().value_or("")));
  polishNote_->setVisible(m.polishNote().has_value());
  polishNote_->setText(QString::fromStdString(m.polishNote().value_or("")));
  briefs_->setVisible(m.script().empty());
  for (GalleryChip* chip : briefChips_) chip->setOn(chip->text().toStdString() == m.script());
  const auto& all = VoiceLanguage::all();
  const auto at = std::find(all.begin(), all.end(), m.language());
  // A language that isn't in the list shows as the first entry. setCurrentIndex() doesn't emit
  // activated, so this isn't mistaken for a choice by the person.
  language_->setCurrentIndex(at == all.end() ? 0 : int(at - all.begin()));
  gallery_->refresh();
  if (direction_->text().toStdString() != m.style()) direction_->setText(QString::fromStdString(m.style()));
  for (GalleryChip* chip : directionChips_) chip->setOn(chip->text().toStdString() == m.style());
  // The enum's value serves as the segment's index, so its order has to match kPaces, from which
  // the segments were made.
  pace_->setCurrentIndex(int(m.pace()));
  options_->setText((showsOptions_ ? QStringLiteral("\u25BE  Options   ") : QStringLiteral("\u25B8  Options   ")) +
                    QString::fromStdString(optionsSummary()));
  options_->setAccessibleName(showsOptions_ ? QStringLiteral("Hide options") : QStringLiteral("Show options"));
  optionsGroup_->setVisible(showsOptions_);
  myVoiceRow_->setVisible(m.engine() == VoiceoverEngine::open);
  myVoice_->setChecked(m.useMyVoice());
  myVoiceDetails_->setVisible(m.useMyVoice());
  slot_->setText(m.myVoice() ? QString::fromStdString(m.myVoice()->filename().string())
                             : QStringLiteral("Drop 10\u201330 s of you talking"));
  consent_->setChecked(m.consent());
  // A focused field is left alone: rewriting "5000" as "5,000" in the middle of typing would move
  // the cursor. editingFinished puts the number in its final form.
  if (!seed_->hasFocus()) seed_->setText(QLocale().toString(qlonglong(m.seed())));
  podFooter_->setVisible(m.engine() == VoiceoverEngine::open);
  refreshFooter();
  refreshing_ = false;
}

// Rebuilds the panel just when the result itself has changed, so the many refreshes in between
// don't replace its player. The note can change for the same result and is therefore set on each
// call, after the panel has been renewed.
void VoiceoverView::refreshResult() {
  const std::optional<VoiceoverResult>& shown = model_->result();
  if (shown != resultShown_) {
    resultShown_ = shown;
    QLayout* column = resultHolder_->layout();
    // takeAt(0) shortens the layout until it returns null. The layout item is deleted at once, but
    // the widget goes through deleteLater(), since a click on one of its buttons may have led here
    // and still be on the stack. It is hidden first because it lives on until the event loop
    // deletes it.
    while (QLayoutItem* item = column->takeAt(0)) {
      if (QWidget* w = item->widget()) {
        w->hide();
        w->deleteLater();
      }
      delete item;
    }
    result_ = nullptr;
    if (shown) {
      VoiceoverResultPanel::Actions actions;
      // An action is passed on just when the host has it, as the panel leaves out a button without
      // a callback.
      if (host_.addToTimeline) actions.addToTimeline = [this] { resultAction(false); };
      if (host_.makeFilm) actions.makeFilm = [this] { resultAction(true); };
      actions.reveal = host_.reveal;
      result_ = new VoiceoverResultPanel(*shown, std::move(actions), resultHolder_);
      column->addWidget(result_);
      column->addWidget(divider(resultHolder_));
    }
  }
  resultHolder_->setVisible(result_ != nullptr);
  if (result_) result_->setNote(model_->note());
}

// Runs the host's action on the result the panel was built from and then reports the outcome as a
// note. The answer picks the text: a film that returns false gives kFilmNotMade, a timeline that
// returns true gives kAdded.
void VoiceoverView::resultAction(bool film) {
  if (!resultShown_) return;
  auto action = film ? host_.makeFilm : host_.addToTimeline;
  if (!action) return;
  // The lambda captures nothing and takes its values as parameters, because those are kept in the
  // coroutine's frame while captures would vanish with the temporary lambda at the first
  // suspension. The weak pointer keeps a slow action from holding the model alive; if the model is
  // gone by then, the note is dropped.
  [](QPointer<VoiceoverView> view, std::weak_ptr<VoiceoverModel> model, QCoro::Task<bool> doing,
     bool isFilm) -> QCoro::Task<> {
    const bool done = co_await std::move(doing);
    (void)view;
    if (auto m = model.lock())
      m->setNote(std::string(isFilm ? (done ? kFilmMade : kFilmNotMade) : (done ? kAdded : kNotAdded)));
  }(this, model_, action(*resultShown_), film);
}

void VoiceoverView::refreshFooter() {
  const VoiceoverModel& m = *model_;
  const QPalette& pal = palette();
  QPalette text = footerText_->palette();
  footerSpinner_->setVisible(false);
  footerIcon_->setVisible(true);
  // An error comes before a stage, and a stage before the idle line, so an error stays readable
  // whatever else the model reports. The icon and the spinner take turns: the spinner shows for a
  // stage alone.
  if (m.error()) {
    footerIcon_->setPixmap(
        Symbols::pixmap("exclamationmark.triangle.fill", 14, QColor(255, 149, 0), devicePixelRatioF()));
    text.setColor(QPalette::WindowText, DesignColor::primary(pal));
    footerText_->setText(QString::fromStdString(*m.error()));
  } else if (!m.stage()) {
    footerIcon_->setPixmap(Symbols::pixmap("waveform", 14, DesignColor::secondary(pal), devicePixelRatioF()));
    text.setColor(QPalette::WindowText, DesignColor::secondary(pal));
    footerText_->setText(QString::fromStdString(footerLine()));
  } else {
    footerIcon_->setVisible(false);
    footerSpinner_->setVisible(true);
    text.setColor(QPalette::WindowText, DesignColor::primary(pal));
    std::string line = *m.stage();
    if (const auto job = m.runningJob()) line += " \u00B7 " + job->statusText();
    footerText_->setText(QString::fromStdString(line));
  }
  footerText_->setPalette(text);

  bool makes = false;
  // The button is reused for different actions, so what an earlier refresh set is undone first.
  // Otherwise a blocked make would leave Cancel disabled.
  action_->setEnabled(true);
  action_->setToolTip({});
  // The order of these cases is repeated in act(), which works out the click's meaning from the
  // model again. A case added or moved here has to be changed there too, or the label and the
  // click would disagree.
  if (m.isMaking()) {
    action_->setText(QStringLiteral("Cancel"));
    action_->setKind(BVButtonStyle::Kind::secondary);
  } else if (m.engine() == VoiceoverEngine::open && !m.keys().runPod) {
    action_->setText(QStringLiteral("Connect your GPU"));
    action_->setKind(BVButtonStyle::Kind::primary);
  } else if ((m.engine() == VoiceoverEngine::elevenLabs || m.engine() == VoiceoverEngine::sarvam) &&
             setupHint(m.engine(), m.keys())) {
    action_->setText(QString::fromStdString(setupHint(m.engine(), m.keys()).value_or("Open Settings")));
    action_->setKind(BVButtonStyle::Kind::primary);
  } else {
    // Nothing is left to set up, so the button makes. A blocker becomes the label itself and
    // disables the button, which is why act() needs no test for one.
    makes = true;
    const auto blocker = m.blocker();
    action_->setText(QString::fromStdString(blocker ? *blocker : m.makeTitle()));
    action_->setKind(BVButtonStyle::Kind::primary);
    action_->setEnabled(!blocker);
    action_->setToolTip(QString::fromUtf8(blocker ? kBlockedHelp : kMakeHelp));
  }
  // The make shortcuts read this property, so the keys don't start a make while the button says
  // Cancel or asks for a set-up.
  action_->setProperty("makes", makes);
}

// Follows the cases of refreshFooter() in the same order: cancel a running make, then set up what
// the engine lacks, then make. With no host callback for the set-up, the click ends without making
// anything.
void VoiceoverView::act() {
  const VoiceoverModel& m = *model_;
  if (m.isMaking()) return model_->cancel();
  if (m.engine() == VoiceoverEngine::open && !m.keys().runPod) {
    if (host_.showGPUSetup) return host_.showGPUSetup();
    if (host_.openSettings) host_.openSettings();
    return;
  }
  if ((m.engine() == VoiceoverEngine::elevenLabs || m.engine() == VoiceoverEngine::sarvam) &&
      setupHint(m.engine(), m.keys())) {
    if (host_.openSettings) host_.openSettings();
    return;
  }
  model_->make();
}

void VoiceoverView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // While making, Escape stops the make and the page stays; otherwise it leaves.
    if (model_->isMaking())
      model_->cancel();
    else if (host_.back)
      host_.back();
    // Accepted even when the host has no way back, so Escape doesn't travel on to the parent
    // widget.
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void VoiceoverView::chooseRecording() {
  const QString chosen = QFileDialog::getOpenFileName(this, QStringLiteral("Your voice"), QString(),
                                                      QStringLiteral("Audio (*.wav *.m4a *.mp3 *.aac *.flac *.ogg)"));
  // A cancelled dialog returns an empty string, and the recording chosen before stays.
  if (!chosen.isEmpty()) model_->setMyVoice(fs::path(chosen.toStdString()));
}

void VoiceoverView::dragEnterEvent(QDragEnterEvent* event) {
  // Takes a drag just when a recording is of use: the open engine with the own voice switched on.
  // The file types aren't looked at until the drop.
  if (model_->engine() == VoiceoverEngine::open && model_->useMyVoice() && event->mimeData()->hasUrls())
    event->acceptProposedAction();
}

// Qt delivers a drop after an accepted drag, so the engine and the own voice aren't tested again.
// Of notes.txt, a.wav and b.mp3 dropped together, the text file is passed over and a.wav is taken.
void VoiceoverView::dropEvent(QDropEvent* event) {
  std::vector<fs::path> files;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile() && isAudioFile(fs::path(url.toLocalFile().toStdString())))
      files.emplace_back(url.toLocalFile().toStdString());
  // The first of the dropped files is the recording.
  model_->setMyVoice(files.empty() ? std::nullopt : std::optional<fs::path>(files.front()));
  event->acceptProposedAction();
}

}  // namespace brevanto
