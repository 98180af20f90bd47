/*
 * Builds the form for one flow: a header, a scrolling middle with results and input rows, a run
 * bar and a footer. Edits go from a control into the model, and the model's signals bring the new
 * state back through refreshControls, refreshRunBar and buildResults, so the controls hold no
 * state of their own that counts. Rows, controls and example chips are found again by input key,
 * and most controls carry their kind as a property. What the run bar says and offers is worked out
 * by static functions from plain inputs, apart from the widgets that show it.
 */
#include "generatewindows/panel/FlowFormView.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDoubleValidator>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSlider>
#include <QTimer>
#include <QTransform>
#include <QVBoxLayout>

#include "config/SecretStore.h"
#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/MiniSpinner.h"
#include "design/SegmentedControl.h"
#include "design/Symbols.h"
#include "foundation/Text.h"
#include "generatewindows/editors/IngredientsField.h"
#include "generatewindows/editors/LyricsFitView.h"
#include "generatewindows/editors/MaskPainter.h"
#include "generatewindows/editors/TakesPanel.h"
#include "generatewindows/flows/FlowCard.h"
#include "generatewindows/gallery/GalleryChoice.h"
#include "generatewindows/panel/LyricsAssistBar.h"
#include "generatewindows/panel/TryChips.h"
#include "generatewindows/results/FlowResultPanel.h"
#include "generatewindows/results/ResultPreviews.h"
#include "generatewindows/sheets/LicenceSheet.h"
#include "generatewindows/views/FlowsBackButton.h"
#include "generatewindows/views/GPUSetupSheet.h"
#include "generatewindows/views/PodFooter.h"

namespace brevanto {

namespace fs = std::filesystem;
using Kind = ComfyFlow::Kind;

namespace {

// Sets both roles because labels draw with WindowText and text fields with Text; the rest of the
// widget's palette is kept.
void tint(QWidget* widget, const QColor& colour) {
  QPalette p = widget->palette();
  p.setColor(QPalette::WindowText, colour);
  p.setColor(QPalette::Text, colour);
  widget->setPalette(p);
}

QFrame* divider(QWidget* parent, bool vertical = false) {
  auto* line = new QFrame(parent);
  line->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  QPalette p = line->palette();
  p.setColor(QPalette::WindowText, DesignColor::quaternary(parent->palette()));
  line->setPalette(p);
  if (vertical) line->setFixedHeight(16);
  return line;
}

// The assist value is free JSON, so its type is checked before it is read: get would throw on a
// value that is not a string.
bool isLyrics(const ComfyFlow::Input& input) {
  return input.assist && input.assist->is_string() && input.assist->get<std::string>() == "lyrics";
}

// This and the two readers below turn a missing key or a value of another type into an empty text,
// 0 or false, so the controls can be filled from incomplete values without further checks.
std::string textOf(const RunValues& values, const std::string& key) {
  const auto found = values.find(key);
  return found != values.end() && found->second.is_string() ? found->second.get<std::string>() : std::string();
}

double numberOf(const RunValues& values, const std::string& key) {
  const auto found = values.find(key);
  if (found == values.end() || !found->second.is_number()) return 0;
  const double value = found->second.get<double>();
  // Infinity and NaN become 0 here, since the slider position computed from this number is rounded
  // to an integer.
  return std::isfinite(value) ? value : 0;
}

bool switchOf(const RunValues& values, const std::string& key) {
  const auto found = values.find(key);
  return found != values.end() && found->second.is_boolean() && found->second.get<bool>();
}

}  // namespace

const std::vector<std::string>& FlowFormView::soundExamples() {
  static const std::vector<std::string> examples{"Street crowd, music from a shop, footsteps",
                                                 "Waves, gulls, a light breeze", "Rain on the window, a kettle"};
  return examples;
}

// ---- choosing controls ----------------------------------------------------------------

std::optional<double> FlowFormView::usableStep(std::optional<double> step) {
  if (!step || !std::isfinite(*step) || *step <= 0) return std::nullopt;
  return step;
}

// Decides whether a number fits a slider, and an empty result means it gets a typed field. From 0
// to 1 without a step uses 0.01 and makes 100 steps, which is accepted; from 0 to 1000 in steps of
// 1 is refused.
std::optional<double> FlowFormView::sliderStep(const ComfyFlow::Input& input) {
  if (!input.min || !input.max || !std::isfinite(*input.min) || !std::isfinite(*input.max)) return std::nullopt;
  const double min = *input.min, max = *input.max;
  // Two finite limits can still lie so far apart that their difference overflows to infinity, so
  // the difference is checked too. Equal or reversed limits also end here.
  if (!(min < max) || !std::isfinite(max - min)) return std::nullopt;
  const double step = usableStep(input.step).value_or((max - min) / 100);
  // A hundredth of an extremely small range can underflow to zero, which must not reach the
  // division.
  if (!(step > 0)) return std::nullopt;
  // A hair of slack so that (1 − 0) ÷ 0.01 still counts as 100 steps.
  if ((max - min) / step > 100 + 1e-9) return std::nullopt;
  return step;
}

FlowFormView::Control FlowFormView::controlFor(const ComfyFlow& flow, const ComfyFlow::Input& input,
                                               std::size_t optionCount) {
  // Asked before the switch, because this input is of the image kind and would otherwise become an
  // ordinary drop slot.
  if (input.kind == Kind::image && flow.ingredientsInputKey() == input.key) return Control::pieces;
  switch (input.kind) {
    case Kind::text:
      return isLyrics(input) ? Control::lyricsBox : Control::textLine;
    case Kind::longText:
      return isLyrics(input) ? Control::lyricsBox : Control::textBox;
    case Kind::number: {
      const std::optional<double> step = sliderStep(input);
      if (!step) return Control::numberField;
      // Up to ten steps get tick marks: 0 to 10 in steps of 1 is stepped, 0 to 11 is not. The
      // limits can be read here because sliderStep gives a step only when both are set.
      return (*input.max - *input.min) / *step <= 10 + 1e-9 ? Control::steppedSlider : Control::slider;
    }
    case Kind::choice:
      // Pictures win over the option count. Without them, four options are still segmented and
      // five become a pop-up.
      if (input.optionImages && !input.optionImages->empty()) return Control::gallery;
      return optionCount < 5 ? Control::segmented : Control::popUp;
    case Kind::toggle:
      return Control::toggle;
    case Kind::points:
      return Control::points;
    case Kind::mask:
      return input.paintOn ? Control::maskSlot : Control::dropSlot;
    case Kind::video:
    case Kind::audio:
    case Kind::image:
      return Control::dropSlot;
  }
  return Control::dropSlot;
}

// Whole steps cut the fraction off rather than round it: 12.7 with a step of 1 reads "12". Without
// such a step 12.7 reads "12.70" and 3.0 reads "3". A value that is not finite reads "0".
std::string FlowFormView::numberText(double value, std::optional<double> step) {
  if (!std::isfinite(value)) return "0";
  const auto whole = [](double v) {
    // Beyond 64-bit whole numbers the value is written as it is.
    if (std::fabs(v) >= 9.2e18) return QString::number(v, 'g', 6).toStdString();
    return std::to_string(static_cast<long long>(std::trunc(v)));
  };
  const std::optional<double> declared = usableStep(step);
  if (declared && *declared >= 1) return whole(value);
  if (value == std::trunc(value)) return whole(value);
  return QString::asprintf("%.2f", value).toStdString();
}

double FlowFormView::snapped(double value, double min, double step) {
  return min + std::round((value - min) / step) * step;
}

FlowFormView::SlotLook FlowFormView::slotLook(ComfyFlow::Kind kind) {
  switch (kind) {
    case Kind::video:
      return {"film", DropSlot::Kind::movie, {196, 110}};
    case Kind::audio:
      return {"waveform", DropSlot::Kind::audio, {360, 110}};
    default:
      return {"photo", DropSlot::Kind::image, {196, 110}};
  }
}

// An explicit flag decides in both directions, so a seed marked as not advanced stays among the
// main rows. The key is looked at only when the flag is absent.
bool FlowFormView::isOption(const ComfyFlow::Input& input) {
  return input.advanced ? *input.advanced : input.key == "seed";
}

// Lists the parts in the order buildMiddle stacks them, with the final prompt first. An empty list
// means that the form gets no options section.
std::vector<std::string> FlowFormView::optionsSummary(const ComfyFlow& flow) {
  std::vector<std::string> parts;
  if (flow.ingredientsInputKey()) parts.emplace_back("Final prompt");
  for (const ComfyFlow::Input& input : flow.inputs)
    if (isOption(input)) parts.push_back(input.label);
  return parts;
}

// ---- the run bar ---------------------------------------------------------------------

std::string FlowFormView::outputSymbol(const ComfyFlow& flow) {
  switch (flow.output) {
    case ComfyFlow::Output::image:
      return "photo";
    case ComfyFlow::Output::audio:
      return "waveform";
    case ComfyFlow::Output::video:
      // Sound changes the symbol for video alone; image and audio flows ignore the flag.
      return flow.sound.value_or(false) ? "speaker.wave.2.fill" : "film";
  }
  return "film";
}

std::string FlowFormView::progressText(const FlowFormModel& model, const std::optional<Job>& record) {
  const GenerateCenter& center = model.center();
  const FlowRunner& runner = center.runner();
  // The newer of the record heard and the board's own record of the runner's job.
  std::optional<Job> current = runner.record();
  // The heard record counts only if it is a flow job with the key of the runner's present job,
  // which keeps out records of earlier runs. For the same record id the higher revision wins, and
  // on a tie the heard one does: heard 5 against the board's 4 is taken, 3 against 4 is not.
  if (const auto& job = runner.job(); job && record && record->kind == FlowRunner::kJobKind && record->key == job->id &&
                                      (!current || current->id != record->id || record->revision >= current->revision))
    current = record;
  // A running job's own phase comes first. Otherwise the model's stage is shown once the pods are
  // ready, and until then the pods' status explains the wait.
  if (current && current->running()) return current->phase;
  if (center.pods().phase().kind == PodManager::Phase::Kind::ready) return model.stage().value_or("");
  return center.pods().statusText();
}

// The order of the tests is the priority: an error hides progress, progress hides takes, and takes
// hide the finished outputs. Progress carries no symbol because the run bar shows its spinner in
// that place. One output reads "Done." and three read "Done: 3 files."
FlowFormView::Status FlowFormView::status(const StatusInputs& form) {
  if (form.error) return {Status::Kind::error, "exclamationmark.triangle.fill", *form.error};
  if (form.stage) return {Status::Kind::progress, {}, form.progressText};
  if (form.takes)
    return {Status::Kind::takes, "checkmark.circle.fill",
            std::to_string(*form.takes) + " takes ready. Save the one you like; the other is discarded."};
  if (form.outputs > 0)
    return {Status::Kind::done, "checkmark.circle.fill",
            form.outputs == 1 ? std::string("Done.") : "Done: " + std::to_string(form.outputs) + " files."};
  return {Status::Kind::summary, form.outputSymbol, form.summary};
}

// Gathers the inputs for the function above. The conditions on progressText and summary repeat its
// order so that each text is worked out only when it will be shown; a change of priority has to be
// made in both places.
FlowFormView::Status FlowFormView::status(const FlowFormModel& model, const std::optional<Job>& record) {
  StatusInputs form;
  form.error = model.error();
  form.stage = model.stage();
  if (form.stage && !form.error) form.progressText = progressText(model, record);
  if (model.takes()) form.takes = model.takes()->takes.size();
  form.outputs = model.outputs().size();
  form.outputSymbol = outputSymbol(model.flow());
  if (!form.error && !form.stage && !form.takes && form.outputs == 0) form.summary = model.outputSummary();
  return status(form);
}

// The first matching case wins: a running job can be cancelled whatever else is missing, then come
// the key, the licence, the choice between takes and finally making. The key shortcut is given
// only to the licence and make cases, the two that mainAction carries out.
FlowFormView::Button FlowFormView::button(const ButtonInputs& form) {
  if (form.running) return {Action::cancel, "Cancel", false, false, true, {}};
  if (!form.hasKey) return {Action::connect, kConnect, true, false, true, {}};
  if (form.optIn && !form.licenceAccepted)
    return {Action::reviewLicence, kReviewLicence, true, true, true, form.licenceNote.value_or(kLicenceHelp)};
  if (form.takes) {
    std::string label = form.makeLabel;
    const std::string drop = "Make \u00B7 ";
    // Removes every "Make · " so that the label fits inside the sentence: "Make · 5 s" becomes "5
    // s", and the tooltip reads "Make another pair of takes (5 s)".
    for (std::size_t at; (at = label.find(drop)) != std::string::npos;) label.erase(at, drop.size());
    return {Action::makeTwoMore,
            kMakeTwoMore,
            false,
            false,
            !form.missingStep,
            "Make another pair of takes (" + label + ")"};
  }
  // The button stays in place but disabled, with the missing step as its label, so it tells the
  // person what to fill in next.
  if (form.missingStep) return {Action::make, *form.missingStep, true, true, false, kFillFirst};
  return {Action::make, form.makeLabel, true, true, true, "Make it (" + form.makeKeys + ")"};
}

FlowFormView::Button FlowFormView::button(const FlowFormModel& model, bool hasKey, const QString& makeKeys) {
  ButtonInputs form;
  form.running = model.running();
  form.hasKey = hasKey;
  form.optIn = model.flow().licence.optIn;
  form.licenceAccepted = model.licenceAccepted();
  form.licenceNote = model.flow().licence.note;
  form.takes = model.takes().has_value();
  // While a run is on or the key is missing, button() returns before it reads these two, so the
  // model is not asked for them.
  if (!form.running && hasKey) {
    form.missingStep = model.missingStep();
    form.makeLabel = model.makeLabel();
  }
  form.makeKeys = makeKeys.toStdString();
  return button(form);
}

// ---- the view ------------------------------------------------------------------------

FlowFormView::FlowFormView(FlowFormModel& model, Environment environment, QWidget* parent)
    : QWidget(parent), model_(model), environment_(std::move(environment)) {
  setObjectName(QStringLiteral("flowForm"));
  setFixedSize(kWidth, kHeight);
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  header_ = new QWidget(this);
  column->addWidget(header_);
  buildHeader();
  column->addWidget(divider(this));
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  column->addWidget(scroll_, 1);
  buildMiddle();
  column->addWidget(divider(this));
  column->addWidget(makeRunBar());
  column->addWidget(divider(this));
  column->addWidget(makeFooter());
  // The shortcuts come before the first refreshRunBar, which puts makeKeys_ in the button's
  // tooltip and switches makeShortcuts_ on or off.
  addKeys();
  followModel();
  refreshRunBar();
  // The controls are built partly empty, for example the sliders and number fields, and get their
  // first values from this call.
  refreshControls();
}

// The run bar: the status's icon, spinner and text, and the main action's button.
QWidget* FlowFormView::makeRunBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("runBar"));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(24, 12, 24, 12);
  row->setSpacing(12);
  statusIcon_ = new QLabel(bar);
  row->addWidget(statusIcon_);
  spinner_ = new MiniSpinner(14, bar);
  row->addWidget(spinner_);
  statusText_ = new QLabel(bar);
  statusText_->setObjectName(QStringLiteral("runStatus"));
  statusText_->setTextFormat(Qt::PlainText);
  statusText_->setFont(DesignFont::body());
  row->addWidget(statusText_);
  row->addStretch(1);
  action_ = new BVButton(QString(), BVButtonStyle::Kind::primary, bar);
  // The fixed policy keeps the button at its size hint; refreshRunBar calls updateGeometry after
  // each new label so the row takes up the new size.
  action_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  action_->setObjectName(QStringLiteral("runAction"));
  row->addWidget(action_);
  connect(action_, &QAbstractButton::clicked, this, [this] {
    // The action is worked out again at the click instead of being remembered from the last
    // refresh, so it follows the model's state at that moment.
    switch (shownButton().action) {
      case Action::cancel:
        cancelRun();
        break;
      case Action::connect:
        showSetup();
        break;
      case Action::reviewLicence:
        showLicence();
        break;
      case Action::makeTwoMore:
      case Action::make:
        model_.make();
        break;
    }
  });
  return bar;
}

// The pods' footer, inset to line up with the rest of the form.
QWidget* FlowFormView::makeFooter() {
  // The footer opens the same key setup as the run bar's button, and is kept in footer_ so that
  // showSetup can refresh it afterwards.
  PodFooter* footer = new PodFooter(
      model_.center().pods(), secrets(), [this] { showSetup(); }, this);
  footer_ = footer;
  auto* footerBox = new QWidget(this);
  auto* footerRow = new QHBoxLayout(footerBox);
  footerRow->setContentsMargins(24, 8, 24, 8);
  footerRow->addWidget(footer_, 1);
  return footerBox;
}

// The keys: the main action, and cancel or leave.
void FlowFormView::addKeys() {
  QList<QKeySequence> make, exit;
  if (environment_.keys) {
    make = environment_.keys(kMakeCommand);
    exit = environment_.keys(kExitCommand);
  }
  // An empty list from the environment falls back to these defaults, just as a missing keys
  // function does. Return and Enter are separate keys in Qt, the second being the keypad's, so
  // both are listed.
  if (make.isEmpty()) make = {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)};
  if (exit.isEmpty()) exit = {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_Period)};
  // Only the first sequence is named in the button's tooltip, though each one in the list works.
  makeKeys_ = make.first().toString(QKeySequence::NativeText);
  for (const QKeySequence& keys : make) {
    // With this context the shortcut acts while the form or one of its children has the focus. The
    // shortcuts are collected because refreshRunBar turns them off together with the button.
    auto* shortcut = new QShortcut(
        keys, this, this, [this] { mainAction(); }, Qt::WidgetWithChildrenShortcut);
    makeShortcuts_.push_back(shortcut);
  }
  // The exit keys are not collected: they stay on in every state, and exitCommand decides between
  // cancelling and leaving.
  for (const QKeySequence& keys : exit)
    new QShortcut(
        keys, this, this, [this] { exitCommand(); }, Qt::WidgetWithChildrenShortcut);
}

// Each change of the model, the runner or the pods redraws the parts that show it.
void FlowFormView::followModel() {
  // Shared by all the signals whose change can alter the status line or the button; each call
  // works out the whole bar anew, so the order in which they arrive does not matter.
  const auto runBar = [this] { refreshRunBar(); };
  for (auto signal : {&FlowFormModel::errorChanged, &FlowFormModel::stageChanged, &FlowFormModel::takesChanged,
                      &FlowFormModel::outputsChanged, &FlowFormModel::runningChanged,
                      &FlowFormModel::licenceAcceptedChanged, &FlowFormModel::valuesChanged,
                      &FlowFormModel::filesChanged, &FlowFormModel::piecesChanged, &FlowFormModel::personAgreedChanged})
    connect(&model_, signal, this, runBar);
  connect(&model_.center().runner(), &FlowRunner::jobChanged, this, runBar);
  // Flow records are kept without regard to which run they belong to; progressText compares the
  // key with the runner's job before it uses one.
  flowWatch_ = std::make_unique<JobWatch>(model_.center().runner().board(), [this](const Job& record) {
    if (record.kind != FlowRunner::kJobKind) return;
    flowRecord_ = record;
    refreshRunBar();
  });
  connect(&model_.center().pods(), &PodManager::phaseChanged, this, runBar);
  connect(&model_, &FlowFormModel::licenceAcceptedChanged, this, [this] { refreshLicencePill(); });
  // The last add's note belongs to the result it was about: another result shows without it.
  connect(&model_, &FlowFormModel::shownChanged, this, [this] { note_.reset(); });
  // Connected after the note's reset above, because Qt calls slots in the order of connection: by
  // the time shownChanged rebuilds the results, the old note is gone.
  for (auto signal : {&FlowFormModel::takesChanged, &FlowFormModel::shownChanged, &FlowFormModel::historyChanged,
                      &FlowFormModel::keptNoteChanged})
    connect(&model_, signal, this, [this] { buildResults(); });
  // This is the way back from the model to the controls. It also runs after edits made in the
  // controls themselves, which is why refreshControls blocks signals and skips text that already
  // matches.
  for (auto signal : {&FlowFormModel::valuesChanged, &FlowFormModel::filesChanged, &FlowFormModel::piecesChanged,
                      &FlowFormModel::lyricsAssistChanged, &FlowFormModel::soundChanged})
    connect(&model_, signal, this, [this] { refreshControls(); });
  // A new language may leave the tradition's choice outside what it offers now.
  connect(&model_, &FlowFormModel::valuesChanged, this,
          [this, language = std::make_shared<std::optional<Json>>(
                     model_.values().count("language") ? std::optional<Json>(model_.values().at("language"))
                                                       : std::nullopt)] {
            const auto found = model_.values().find("language");
            const std::optional<Json> now =
                found == model_.values().end() ? std::nullopt : std::optional<Json>(found->second);
            // valuesChanged comes for any value, so the last language is remembered in shared
            // state between calls and everything but a change of language stops here.
            if (now == *language) return;
            *language = now;
            // The new language is stored before this call, so if the call changes a value and the
            // signal comes again, the nested round finds no difference and stops.
            model_.keepTraditionValid();
          });
}

FlowFormView::~FlowFormView() = default;

bool FlowFormView::hasKey() const { return model_.hasGPUKey(); }

// The environment's store takes precedence over the model's, and the shared one is used when
// neither is given. The footer and the setup sheet both get their store from here.
SecretStore& FlowFormView::secrets() const {
  if (environment_.secrets) return *environment_.secrets;
  if (model_.secrets()) return *model_.secrets();
  return SecretStore::shared();
}

bool FlowFormView::eventFilter(QObject* watched, QEvent* event) {
  // The toggle is a plain widget and not a button, so the click and the space key are handled by
  // hand. Returning true ends the event here.
  if (watched == optionsToggle_ &&
      (event->type() == QEvent::MouseButtonRelease ||
       (event->type() == QEvent::KeyPress && (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space)))) {
    setShowsOptions(!showsOptions_);
    return true;
  }
  // A click on an earlier result shows it, without the last add's note.
  if (event->type() == QEvent::MouseButtonRelease && watched->property("historyPath").isValid()) {
    const fs::path file(watched->property("historyPath").toString().toStdString());
    // Deferred to the next turn of the event loop, because buildResults removes the very thumbnail
    // whose event is being handled. With the form as context, the timer does nothing once the form
    // is gone.
    QTimer::singleShot(0, this, [this, file] {
      note_.reset();
      model_.setShown(file);
      buildResults();
    });
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

FlowFormView::Button FlowFormView::shownButton() const { return button(model_, hasKey(), makeKeys_); }

// Runs once, so what it reads from the flow stays as it was at the start; the licence pill is the
// one part refreshed later.
void FlowFormView::buildHeader() {
  const ComfyFlow& flow = model_.flow();
  auto* row = new QHBoxLayout(header_);
  row->setContentsMargins(24, 16, 24, 16);
  row->setSpacing(12);
  auto* back = new FlowsBackButton(
      [this] {
        // The way back is optional, and without it the button does nothing.
        if (environment_.back) environment_.back();
      },
      header_);
  row->addWidget(back);
  row->addWidget(divider(header_, true));
  auto* symbol = new QLabel(header_);
  symbol->setObjectName(QStringLiteral("flowSymbol"));
  // A flow's symbol the kit does not draw gets the generate screens' own.
  const std::string drawn = Symbols::exists(flow.symbol) ? flow.symbol : std::string("sparkles");
  symbol->setPixmap(Symbols::pixmap(drawn, 22, DesignColor::accent(palette()), devicePixelRatioF()));
  row->addWidget(symbol);
  auto* title = new QLabel(QString::fromStdString(flow.title), header_);
  title->setObjectName(QStringLiteral("flowTitle"));
  title->setTextFormat(Qt::PlainText);
  title->setFont(DesignFont::title());
  row->addWidget(title);
  if (flow.badge && !flow.badge->empty()) {
    auto* badge = new Pill(QString::fromStdString(*flow.badge), true, header_);
    badge->setObjectName(QStringLiteral("badgePill"));
    row->addWidget(badge);
  }
  if (flow.sound.value_or(false)) {
    auto* sound = new Pill(QString::fromUtf8(kWithSound), true, header_);
    sound->setObjectName(QStringLiteral("soundPill"));
    sound->setToolTip(QString::fromUtf8(kWithSoundHelp));
    row->addWidget(sound);
  }
  auto* summary = new QLabel(QString::fromStdString(flow.summary), header_);
  summary->setObjectName(QStringLiteral("flowSummary"));
  summary->setTextFormat(Qt::PlainText);
  summary->setFont(DesignFont::body());
  tint(summary, DesignColor::secondary(palette()));
  // Ignoring the width hint lets a long summary be cut off at the space left instead of pushing
  // against the form's fixed width.
  summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(summary, 1);
  if (flow.licence.optIn) {
    auto* pill = new PressPill(QString(), {}, header_);
    pill->setObjectName(QStringLiteral("licencePill"));
    pill->setToolTip(QString::fromStdString(flow.licence.note.value_or(flow.licence.name)));
    connect(pill, &QAbstractButton::clicked, this, [this] { showLicence(); });
    // Stored before refreshLicencePill is called, since that function returns at once while the
    // pointer is null and the pill would stay without text.
    licencePill_ = pill;
    row->addWidget(pill);
    refreshLicencePill();
  }
}

// Flows without an opt-in licence have no pill, hence the check. Before acceptance the pill shows
// the opt-in text, afterwards the licence's name.
void FlowFormView::refreshLicencePill() {
  if (!licencePill_) return;
  licencePill_->setText(model_.licenceAccepted() ? QString::fromStdString(model_.flow().licence.name)
                                                 : QString::fromUtf8(kOptIn));
  licencePill_->updateGeometry();
}

void FlowFormView::buildMiddle() {
  // Created without a parent; the scroll area takes ownership in setWidget at the end.
  middle_ = new QWidget;
  middle_->setObjectName(QStringLiteral("formMiddle"));
  middleColumn_ = new QVBoxLayout(middle_);
  middleColumn_->setContentsMargins(24, 24, 24, 24);
  middleColumn_->setSpacing(16);
  middleColumn_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  // Added to the column first, so results stand above the inputs. The block is filled by
  // buildResults and hides itself when it has nothing to show.
  results_ = new QWidget(middle_);
  results_->setObjectName(QStringLiteral("resultBlock"));
  new QVBoxLayout(results_);
  results_->layout()->setContentsMargins(0, 0, 0, 0);
  middleColumn_->addWidget(results_);
  const ComfyFlow& flow = model_.flow();
  const bool hasIngredients = flow.ingredientsInputKey().has_value();
  for (const ComfyFlow::Input& input : flow.inputs) {
    // Inputs that count as options are left for the folding section below, so each input gets one
    // row, in one of the two places.
    if (isOption(input)) continue;
    middleColumn_->addWidget(inputRow(input));
    // The sound row is no input of the flow: it is placed right after the prompt, and only for
    // flows that take ingredients.
    if (input.key == "prompt" && hasIngredients) middleColumn_->addWidget(soundRow());
  }
  const std::vector<std::string> summary = optionsSummary(flow);
  if (!summary.empty()) {
    // The whole row takes the click (see eventFilter).
    auto* toggle = new QWidget(middle_);
    toggle->setObjectName(QStringLiteral("optionsToggle"));
    toggle->setCursor(Qt::PointingHandCursor);
    // Tab focus lets the keyboard reach the row, and the event filter then answers the space key.
    toggle->setFocusPolicy(Qt::TabFocus);
    toggle->installEventFilter(this);
    auto* line = new QHBoxLayout(toggle);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    optionsChevron_ = new QLabel(toggle);
    line->addWidget(optionsChevron_);
    auto* title = new QLabel(QStringLiteral("Options"), toggle);
    title->setFont(DesignFont::system(13, QFont::Medium));
    tint(title, DesignColor::secondary(palette()));
    line->addWidget(title);
    std::string joined;
    // The separator goes before every part but the first, as in "Final prompt · Seed".
    for (const std::string& part : summary) joined += (joined.empty() ? "" : " \u00B7 ") + part;
    auto* sums = new QLabel(QString::fromStdString(joined), toggle);
    sums->setObjectName(QStringLiteral("optionsSummary"));
    sums->setTextFormat(Qt::PlainText);
    sums->setFont(DesignFont::caption());
    tint(sums, DesignColor::tertiary(palette()));
    line->addWidget(sums);
    line->addStretch(1);
    toggle->setMinimumHeight(22);
    optionsToggle_ = toggle;
    middleColumn_->addWidget(toggle);
    optionsBody_ = new QWidget(middle_);
    auto* body = new QVBoxLayout(optionsBody_);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(16);
    if (hasIngredients) {
      auto* preview = new QLabel(optionsBody_);
      preview->setObjectName(QStringLiteral("promptPreview"));
      preview->setTextFormat(Qt::PlainText);
      preview->setWordWrap(true);
      preview->setFont(DesignFont::caption());
      preview->setMaximumWidth(660);
      body->addWidget(preview);
      // Kept among the controls under a name of its own, so that refreshControls can find it and
      // update its text.
      controls_["promptPreview"] = preview;
    }
    for (const ComfyFlow::Input& input : flow.inputs)
      if (isOption(input)) body->addWidget(inputRow(input));
    middleColumn_->addWidget(optionsBody_);
    // Called once the toggle, chevron and body all exist, since it changes all three. The section
    // starts folded.
    setShowsOptions(false);
  }
  middleColumn_->addStretch(1);
  scroll_->setWidget(middle_);
  buildResults();
}

// The wish is recorded even when the flow has no options; the widgets are left alone then, because
// they were not built.
void FlowFormView::setShowsOptions(bool shows) {
  showsOptions_ = shows;
  if (!optionsToggle_) return;
  optionsToggle_->setAccessibleName(shows ? QStringLiteral("Hide options") : QStringLiteral("Show options"));
  const QPixmap chevron = Symbols::pixmap("chevron.right", 11, DesignColor::secondary(palette()), devicePixelRatioF());
  // One symbol serves both states: turned by 90 degrees, the arrow that points right points down.
  optionsChevron_->setPixmap(shows ? chevron.transformed(QTransform().rotate(90), Qt::SmoothTransformation) : chevron);
  optionsBody_->setVisible(shows);
}

// Clears the block and builds it again from the model, so it can be called after any change. Takes
// waiting for a choice come before a shown result, and with neither the block is hidden.
void FlowFormView::buildResults() {
  QLayout* layout = results_->layout();
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // deleteLater waits for the event loop, so the old widget is hidden at once or it would stay
      // visible beside the new ones. Deleting the layout item below does not delete the widget.
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  auto* column = static_cast<QVBoxLayout*>(layout);
  column->setSpacing(8);
  if (const auto& takes = model_.takes()) {
    // Each take with its player and Save; the others go.
    auto* panel = new TakesPanel(
        *takes, [this](fs::path take) { model_.keep(std::move(take)); }, results_);
    panel->setObjectName(QStringLiteral("takesPanel"));
    column->addWidget(panel);
    column->addWidget(divider(results_));
  } else if (const auto& shown = model_.shown()) {
    FlowResultPanel::Environment panel;
    // The panel gets an add action only if the environment can add to a timeline.
    if (environment_.addToTimeline) panel.addToTimeline = [this] { addShown(); };
    // The note of the last add takes precedence over the model's note about a kept take.
    panel.note = note_ ? note_ : model_.keptNote();
    panel.reveal = environment_.reveal;
    auto* result = new FlowResultPanel(*shown, std::move(panel), results_);
    result->setObjectName(QStringLiteral("resultPanel"));
    column->addWidget(result);
    // A single entry would only repeat the result shown above it, so the strip starts at two.
    if (model_.history().size() >= 2) {
      auto* strip = new QScrollArea(results_);
      strip->setObjectName(QStringLiteral("historyStrip"));
      strip->setFixedHeight(48);
      strip->setFrameShape(QFrame::NoFrame);
      strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      auto* thumbs = new QWidget;
      auto* line = new QHBoxLayout(thumbs);
      line->setContentsMargins(0, 0, 0, 0);
      line->setSpacing(8);
      for (const FlowResultHistory::Entry& entry : model_.history()) {
        const fs::path file(entry.path);
        // The entry that is currently shown is passed as such. A creation time that is not finite
        // counts as 0 below, the start of 2001, and 86400 would be the second of January 2001 in
        // UTC.
        auto* thumb = new ResultThumb(file, file == *shown, thumbs);
        // The history counts seconds from the first of January 2001.
        const QDateTime created = QDateTime::fromSecsSinceEpoch(
            978307200LL + static_cast<long long>(std::isfinite(entry.created) ? entry.created : 0));
        thumb->setAccessibleName(QStringLiteral("Result from ") + QLocale().toString(created, QLocale::ShortFormat));
        thumb->setCursor(Qt::PointingHandCursor);
        thumb->installEventFilter(this);
        // This property is what eventFilter looks for: a thumbnail without it would not react to
        // clicks.
        thumb->setProperty("historyPath", QString::fromStdString(entry.path));
        line->addWidget(thumb);
      }
      line->addStretch(1);
      strip->setWidget(thumbs);
      column->addWidget(strip);
    }
    column->addWidget(divider(results_));
  }
  // What was added shows now, not only once the layout gets round to it.
  for (int i = 0; i < column->count(); ++i)
    if (QWidget* widget = column->itemAt(i)->widget()) widget->show();
  // Hiding the empty block also takes away the column spacing it would otherwise leave above the
  // first input.
  results_->setVisible(column->count() > 0);
}

void FlowFormView::addShown() {
  if (!environment_.addToTimeline || !model_.shown()) return;
  // The form can be closed while the adding is under way, so the coroutine holds a QPointer and
  // stops if the form is gone. The pointer and the task are parameters, not captures, because
  // parameters live as long as the coroutine does.
  [](QPointer<FlowFormView> self, QCoro::Task<bool> adding) -> QCoro::Task<> {
    const bool added = co_await std::move(adding);
    if (!self) co_return;
    self->note_ = std::string(added ? kAdded : kNotAdded);
    self->buildResults();
  }(this, environment_.addToTimeline(*model_.shown()));
}

// Gives null for a key without a row, as control() below does for one without a control; callers
// have to check.
QWidget* FlowFormView::row(const std::string& key) const {
  const auto found = rows_.find(key);
  return found == rows_.end() ? nullptr : found->second;
}

QWidget* FlowFormView::control(const std::string& key) const {
  const auto found = controls_.find(key);
  return found == controls_.end() ? nullptr : found->second;
}

// Null as well when the key exists but its control is of another type, such as a text field.
DropSlot* FlowFormView::dropSlot(const std::string& key) const { return qobject_cast<DropSlot*>(control(key)); }

// Builds the label and the control with its extras, and records them under the input's key in
// rows_, controls_ and chips_. The refresh functions work through those maps, so a control missing
// from them would no longer follow the model.
QWidget* FlowFormView::inputRow(const ComfyFlow::Input& input) {
  const ComfyFlow& flow = model_.flow();
  const bool ingredients = flow.ingredientsInputKey() == input.key;
  auto* row = new QWidget(middle_);
  row->setObjectName(QStringLiteral("row-") + QString::fromStdString(input.key));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(16);
  auto* label = new QLabel(ingredients ? QString::fromUtf8(kPieces) : QString::fromStdString(input.label), row);
  label->setObjectName(QStringLiteral("rowLabel"));
  label->setTextFormat(Qt::PlainText);
  label->setFont(DesignFont::system(13, QFont::Medium));
  label->setFixedWidth(kLabelWidth);
  label->setWordWrap(true);
  line->addWidget(label, 0, Qt::AlignTop);
  auto* editor = new QVBoxLayout;
  editor->setSpacing(4);
  editor->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  QWidget* control = inputControl(input);
  editor->addWidget(control, 0, Qt::AlignLeft);
  controls_[input.key] = control;
  if (isLyrics(input)) {
    // Lyrics of nothing but white space count as no lyrics, here and in refreshControls.
    lyricsBar_ = new LyricsAssistBar(
        model_.lyricsAssist(), !std::string(trimWhitespace(textOf(model_.values(), input.key))).empty(),
        [this, key = input.key](std::optional<std::string> note) { model_.writeLyrics(key, std::move(note)); },
        environment_.openSettings, row);
    // The bar remembers which input it serves, and refreshControls reads the key back to look up
    // the text.
    lyricsBar_->setProperty("lyricsKey", QString::fromStdString(input.key));
    lyricsBar_->setFixedWidth(LyricsAssistBar::kMaxWidth);
    editor->addWidget(lyricsBar_);
    // How the lyrics fit the tune, once the checks have read them.
    auto* fit = new LyricsFitView(row);
    fit->setObjectName(QStringLiteral("lyricsFit"));
    fit->bind(model_, input.key);
    editor->addWidget(fit);
  }
  if (input.help && !ingredients) {
    auto* help = new QLabel(QString::fromStdString(*input.help), row);
    help->setObjectName(QStringLiteral("rowHelp"));
    help->setTextFormat(Qt::PlainText);
    help->setWordWrap(true);
    help->setFont(DesignFont::caption());
    help->setMaximumWidth(520);
    tint(help, DesignColor::secondary(palette()));
    editor->addWidget(help);
  }
  // Examples are offered for text inputs only. A picked example goes into the model, and the field
  // gets it from refreshControls rather than from the chips.
  if (input.examples && !input.examples->empty() && (input.kind == Kind::text || input.kind == Kind::longText)) {
    auto* chips = new TryChips(
        *input.examples, textOf(model_.values(), input.key),
        [this, key = input.key](std::string picked) { model_.setValue(key, std::move(picked)); }, row);
    chips->setObjectName(QStringLiteral("tryChips"));
    chips_[input.key] = chips;
    editor->addWidget(chips);
  }
  line->addLayout(editor, 1);
  rows_[input.key] = row;
  return row;
}

QWidget* FlowFormView::soundRow() {
  auto* row = new QWidget(middle_);
  row->setObjectName(QStringLiteral("row-sound"));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(16);
  auto* label = new QLabel(QString::fromUtf8(kSound), row);
  label->setObjectName(QStringLiteral("rowLabel"));
  label->setFont(DesignFont::system(13, QFont::Medium));
  label->setFixedWidth(kLabelWidth);
  label->setWordWrap(true);
  line->addWidget(label, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  auto* field = new QLineEdit(QString::fromStdString(model_.sound()), row);
  field->setObjectName(QStringLiteral("soundField"));
  field->setPlaceholderText(QString::fromUtf8(kSoundPlaceholder));
  field->setAccessibleName(QString::fromUtf8(kSound));
  field->setMaximumWidth(520);
  field->setMinimumWidth(400);
  // textEdited reports typing but not setText, so a refresh from the model does not come back as
  // an edit.
  connect(field, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setSound(text.toStdString()); });
  column->addWidget(field, 0, Qt::AlignLeft);
  auto* chips = new TryChips(
      soundExamples(), model_.sound(), [this](std::string picked) { model_.setSound(std::move(picked)); }, row);
  chips_["sound"] = chips;
  column->addWidget(chips);
  line->addLayout(column, 1);
  rows_["sound"] = row;
  // Registered under the fixed key "sound". The value itself is the model's sound(), not one of
  // the run values, so refreshControls updates this field separately after its loop.
  controls_["sound"] = field;
  return row;
}

// Picks the kind once, when the row is built, and passes on to the matching builder. The kind is
// stored as the "control" property, which refreshControls turns back into the enum to know how to
// write a value.
QWidget* FlowFormView::inputControl(const ComfyFlow::Input& input) {
  const std::string key = input.key;
  const std::vector<std::string> options =
      input.kind == Kind::choice ? model_.options(input) : std::vector<std::string>{};
  const Control kind = controlFor(model_.flow(), input, options.size());
  switch (kind) {
    case Control::textLine:
    case Control::textBox:
    case Control::lyricsBox:
      return textControl(input, kind);
    case Control::steppedSlider:
    case Control::slider:
      return sliderControl(input, kind);
    case Control::numberField:
      return numberControl(input, kind);
    case Control::gallery:
    case Control::segmented:
    case Control::popUp:
      return choiceControl(input, kind, options);
    case Control::toggle: {
      auto* toggle = new QCheckBox(middle_);
      toggle->setAccessibleName(QString::fromStdString(input.label));
      // toggled also fires on changes made in code; refreshControls blocks the box's signals while
      // it sets the state.
      connect(toggle, &QCheckBox::toggled, this, [this, key](bool on) { model_.setValue(key, on); });
      toggle->setProperty("control", int(kind));
      return toggle;
    }
    // This kind shows a fixed note and has no value to edit, so refreshControls leaves it alone
    // too.
    case Control::points: {
      auto* note = new QLabel(QString::fromUtf8(kPointsNote), middle_);
      note->setFont(DesignFont::body());
      tint(note, DesignColor::secondary(palette()));
      note->setProperty("control", int(kind));
      return note;
    }
    case Control::pieces: {
      // The four pieces, the person's consent and what the model is sent.
      auto* field = new IngredientsField(model_, middle_);
      field->setObjectName(QStringLiteral("ingredientsField"));
      field->setProperty("control", int(kind));
      return field;
    }
    case Control::maskSlot: {
      auto* slot = new MaskSlot(model_, input, middle_);
      slot->setObjectName(QStringLiteral("maskSlot"));
      slot->setProperty("control", int(kind));
      return slot;
    }
    case Control::dropSlot:
      return dropControl(input, kind);
  }
  return new QWidget(middle_);
}

// A one-line field, or a box of a few lines (a dozen for lyrics) that grows to a limit.
QWidget* FlowFormView::textControl(const ComfyFlow::Input& input, Control kind) {
  const std::string key = input.key;
  if (kind == Control::textLine) {
    auto* field = new QLineEdit(QString::fromStdString(textOf(model_.values(), key)), middle_);
    field->setAccessibleName(QString::fromStdString(input.label));
    field->setPlaceholderText(QString::fromStdString(input.label));
    field->setMaximumWidth(520);
    field->setMinimumWidth(520);
    connect(field, &QLineEdit::textEdited, this,
            [this, key](const QString& text) { model_.setValue(key, text.toStdString()); });
    field->setProperty("control", int(kind));
    return field;
  }
  auto* box = new QPlainTextEdit(QString::fromStdString(textOf(model_.values(), key)), middle_);
  box->setAccessibleName(QString::fromStdString(input.label));
  box->setPlaceholderText(QString::fromStdString(input.label));
  const int lines = kind == Control::lyricsBox ? 12 : 3;
  const int most = kind == Control::lyricsBox ? 16 : 5;
  const int spacing = box->fontMetrics().lineSpacing();
  // The heights follow the font. At a line spacing of 16, a plain box lies between 3 × 16 + 12 =
  // 60 and 5 × 16 + 12 = 92, and a lyrics box between 204 and 268.
  box->setMinimumHeight(lines * spacing + 12);
  box->setMaximumHeight(most * spacing + 12);
  box->setFixedWidth(520);
  connect(box, &QPlainTextEdit::textChanged, this, [this, box, key] {
    const std::string text = box->toPlainText().toStdString();
    // QPlainTextEdit has no signal for typing alone, so text that already equals the model's is
    // dropped here to keep a programmatic change from being sent back.
    if (text != textOf(model_.values(), key)) model_.setValue(key, text);
  });
  box->setProperty("control", int(kind));
  return box;
}

// A slider over the input's range in its steps, ticked when stepped, with its value beside it.
QWidget* FlowFormView::sliderControl(const ComfyFlow::Input& input, Control kind) {
  const std::string key = input.key;
  // The three values are read without a check: controlFor chooses a slider only when sliderStep
  // has a result, and that requires both limits.
  const double min = *input.min, max = *input.max, step = *sliderStep(input);
  auto* box = new QWidget(middle_);
  auto* line = new QHBoxLayout(box);
  line->setContentsMargins(0, 0, 0, 0);
  auto* slider = new QSlider(Qt::Horizontal, box);
  slider->setObjectName(QStringLiteral("slider"));
  slider->setAccessibleName(QString::fromStdString(input.label));
  slider->setFixedWidth(260);
  // QSlider works in integers, so its position counts steps rather than values: 0 to 1 in steps of
  // 0.05 becomes positions 0 to 20.
  slider->setRange(0, int(std::llround((max - min) / step)));
  if (kind == Control::steppedSlider) slider->setTickPosition(QSlider::TicksBelow);
  line->addWidget(slider);
  auto* value = new QLabel(box);
  value->setObjectName(QStringLiteral("sliderValue"));
  value->setFixedWidth(64);
  value->setFont(DesignFont::timecode());
  line->addWidget(value);
  line->addStretch(1);
  connect(slider, &QSlider::valueChanged, this, [this, key, min, max, step](int at) {
    // Position 7 with a step of 0.05 from 0 gives 0.35. When the range is no multiple of the step,
    // the clamp holds the last position: 0 to 10 in steps of 4 has positions up to 3, which would
    // mean 12 and becomes 10.
    const double v = std::clamp(snapped(min + at * step, min, step), min, max);
    model_.setValue(key, v);
  });
  box->setProperty("control", int(kind));
  return box;
}

// A field that takes a finite number.
QWidget* FlowFormView::numberControl(const ComfyFlow::Input& input, Control kind) {
  const std::string key = input.key;
  auto* field = new QLineEdit(middle_);
  field->setAccessibleName(QString::fromStdString(input.label));
  field->setFixedWidth(120);
  field->setValidator(new QDoubleValidator(field));
  connect(field, &QLineEdit::textEdited, this, [this, key](const QString& text) {
    bool ok = false;
    // Read in the default locale, the same one refreshControls writes with, so a decimal comma
    // works where it is usual. For half-typed text such as "-" the model keeps its last value.
    const double v = QLocale().toDouble(text, &ok);
    // What does not read as a finite number is left out.
    if (ok && std::isfinite(v)) model_.setValue(key, v);
  });
  field->setProperty("control", int(kind));
  return field;
}

// One of the input's options: from a gallery of pictures, a segmented control or a pop-up.
QWidget* FlowFormView::choiceControl(const ComfyFlow::Input& input, Control kind,
                                     const std::vector<std::string>& options) {
  const std::string key = input.key;
  if (kind == Control::gallery) {
    auto* gallery = new GalleryChoice(options, *input.optionImages, model_.flow().symbol, textOf(model_.values(), key),
                                      GalleryChoice::Environment{}, middle_);
    // The gallery sends this signal for clicks alone, so setSelection during a refresh does not
    // write to the model.
    connect(gallery, &GalleryChoice::selected, this,
            [this, key](const QString& option) { model_.setValue(key, option.toStdString()); });
    gallery->setProperty("control", int(kind));
    return gallery;
  }
  if (kind == Control::segmented) {
    QStringList labels;
    for (const std::string& option : options) labels << QString::fromStdString(option);
    auto* picker = new SegmentedControl(labels, middle_);
    picker->setAccessibleName(QString::fromStdString(input.label));
    // The options are copied into the handler, so an index is looked up in the same list the
    // labels were made from.
    connect(picker, &SegmentedControl::activated, this, [this, key, options](int at) {
      if (at >= 0 && std::size_t(at) < options.size()) model_.setValue(key, options[std::size_t(at)]);
    });
    picker->setProperty("control", int(kind));
    return picker;
  }
  auto* picker = new QComboBox(middle_);
  picker->setAccessibleName(QString::fromStdString(input.label));
  for (const std::string& option : options) picker->addItem(QString::fromStdString(option));
  picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // activated reports the person's choice and not setCurrentIndex, so a refresh is not mistaken
  // for one.
  connect(picker, &QComboBox::activated, this, [this, key, options](int at) {
    if (at >= 0 && std::size_t(at) < options.size()) model_.setValue(key, options[std::size_t(at)]);
  });
  picker->setProperty("control", int(kind));
  return picker;
}

// A slot a file is dropped on or chosen for, showing the file it holds.
QWidget* FlowFormView::dropControl(const ComfyFlow::Input& input, Control kind) {
  const std::string key = input.key;
  const SlotLook look = slotLook(input.kind);
  DropSlot::Options slot;
  slot.symbol = look.symbol;
  slot.title = QStringLiteral("Drop ") + QString::fromStdString(input.label).toLower();
  slot.kinds = {look.kind};
  // Asks the model each time it is called, so the slot's callbacks work with the file held at that
  // moment and not with the one from when the row was built.
  const auto held = [this, key]() -> std::optional<fs::path> {
    const auto found = model_.files().find(key);
    return found == model_.files().end() ? std::nullopt : std::optional<fs::path>(found->second);
  };
  const auto set = [this, key](std::optional<fs::path> file) { model_.setFile(std::move(file), key); };
  // An input holds one file: of several dropped together the first is taken, and an empty list
  // clears the input.
  slot.onFiles = [set](std::vector<fs::path> files) {
    set(files.empty() ? std::nullopt : std::optional<fs::path>(files.front()));
  };
  slot.onRemove = [set] { set(std::nullopt); };
  slot.filled = [held]() -> QWidget* {
    const std::optional<fs::path> file = held();
    return file ? new FileInputPreview(*file) : nullptr;
  };
  slot.choose = environment_.chooseFiles;
  auto* drop = new DropSlot(std::move(slot), middle_);
  drop->setObjectName(QStringLiteral("dropSlot"));
  drop->setFixedSize(look.size);
  drop->setFilled(held().has_value());
  drop->setProperty("control", int(kind));
  // Notes the path the slot is showing, so that refreshControls can tell whether the model now
  // holds another file.
  drop->setProperty("heldFile", held() ? QString::fromStdString(held()->string()) : QString());
  return drop;
}

// Writes the model's values into the controls, one input at a time, and then into the parts that
// are no inputs: the sound field, the prompt preview and the lyrics bar. It can run after every
// keystroke, so it must neither send edits back nor disturb what is being typed.
void FlowFormView::refreshControls() {
  const RunValues& values = model_.values();
  for (const ComfyFlow::Input& input : model_.flow().inputs) {
    QWidget* control = this->control(input.key);
    if (!control) continue;
    // Without this, setting a check box would report a change and write to the model again in the
    // middle of the refresh.
    const QSignalBlocker quiet(control);
    const auto kind = Control(control->property("control").toInt());
    switch (kind) {
      case Control::textLine:
        // Text is set only when it differs, because setText moves the cursor to the end, which
        // would get in the way of typing in the middle. The boxes below are compared for the same
        // reason.
        if (auto* field = qobject_cast<QLineEdit*>(control); field->text().toStdString() != textOf(values, input.key))
          field->setText(QString::fromStdString(textOf(values, input.key)));
        break;
      case Control::textBox:
      case Control::lyricsBox:
        if (auto* box = qobject_cast<QPlainTextEdit*>(control);
            box->toPlainText().toStdString() != textOf(values, input.key))
          box->setPlainText(QString::fromStdString(textOf(values, input.key)));
        // The lyrics box is locked while lyrics are being written for it, and a plain text box
        // stays enabled.
        control->setEnabled(
            !(kind == Control::lyricsBox && model_.lyricsAssist().state == FlowFormModel::LyricsAssist::writing));
        break;
      case Control::steppedSlider:
      case Control::slider:
        if (auto* slider = control->findChild<QSlider*>()) {
          const double step = *sliderStep(input), min = *input.min;
          const double value = numberOf(values, input.key);
          // The blocker above covers only the box around the slider, since blocking does not reach
          // child widgets, so the slider needs one of its own.
          const QSignalBlocker still(slider);
          // Turns the value back into a step count: 3 in a range from 1 to 5 with steps of 0.5 is
          // position 4. The handle is clamped to the range, while the label shows the number as
          // the model holds it.
          slider->setValue(int(std::llround((std::clamp(value, min, *input.max) - min) / step)));
          control->findChild<QLabel*>(QStringLiteral("sliderValue"))
              ->setText(QString::fromStdString(numberText(value, input.step)));
        }
        break;
      case Control::numberField:
        // A field with the focus is left alone, or a half-typed number would be reformatted under
        // the cursor.
        if (auto* field = qobject_cast<QLineEdit*>(control); !field->hasFocus())
          field->setText(QLocale().toString(numberOf(values, input.key), 'g', 12));
        break;
      case Control::gallery:
        qobject_cast<GalleryChoice*>(control)->setSelection(textOf(values, input.key));
        break;
      case Control::segmented: {
        const std::vector<std::string> options = model_.options(input);
        const auto at = std::find(options.begin(), options.end(), textOf(values, input.key));
        // A value that is not among the options gives −1, so no segment is marked; the pop-up
        // below treats it in the same way.
        qobject_cast<SegmentedControl*>(control)->setCurrentIndex(at == options.end() ? -1 : int(at - options.begin()));
        break;
      }
      case Control::popUp: {
        const std::vector<std::string> options = model_.options(input);
        const auto at = std::find(options.begin(), options.end(), textOf(values, input.key));
        qobject_cast<QComboBox*>(control)->setCurrentIndex(at == options.end() ? -1 : int(at - options.begin()));
        break;
      }
      case Control::toggle:
        qobject_cast<QCheckBox*>(control)->setChecked(switchOf(values, input.key));
        break;
      case Control::pieces:
      case Control::maskSlot:
        break;  // the editors follow the model themselves
      case Control::dropSlot: {
        auto* drop = qobject_cast<DropSlot*>(control);
        std::optional<fs::path> file;
        if (const auto found = model_.files().find(input.key); found != model_.files().end()) file = found->second;
        const QString path = file ? QString::fromStdString(file->string()) : QString();
        // The slot is touched only when the path has changed. It goes through the empty state
        // first, so that one file replaced by another is also a change for the slot.
        if (drop->property("heldFile").toString() != path) {
          drop->setProperty("heldFile", path);
          drop->setFilled(false);
          drop->setFilled(file.has_value());
        }
        break;
      }
      case Control::points:
        break;
    }
    // Lets the example chips know the present text, whether it was typed or picked.
    if (const auto chips = chips_.find(input.key); chips != chips_.end())
      chips->second->setCurrent(textOf(values, input.key));
  }
  if (auto* sound = qobject_cast<QLineEdit*>(control("sound"))) {
    if (sound->text().toStdString() != model_.sound()) sound->setText(QString::fromStdString(model_.sound()));
    if (const auto chips = chips_.find("sound"); chips != chips_.end()) chips->second->setCurrent(model_.sound());
  }
  if (auto* preview = qobject_cast<QLabel*>(control("promptPreview")))
    preview->setText(QString::fromStdString(model_.promptPreview()));
  if (lyricsBar_) {
    const std::string key = lyricsBar_->property("lyricsKey").toString().toStdString();
    lyricsBar_->setState(model_.lyricsAssist());
    lyricsBar_->setHasLyrics(!std::string(trimWhitespace(textOf(values, key))).empty());
  }
}

// Works out the status and the button from the model and writes both to the widgets. The spinner
// and the icon share one place, so exactly one of them is set visible.
void FlowFormView::refreshRunBar() {
  const Status shown = status(model_, flowRecord_);
  const bool progress = shown.kind == Status::Kind::progress;
  spinner_->setVisible(progress);
  statusIcon_->setVisible(!progress);
  if (!progress) {
    QColor colour = DesignColor::secondary(palette());
    if (shown.kind == Status::Kind::error) colour = DesignColor::warning();
    if (shown.kind == Status::Kind::takes || shown.kind == Status::Kind::done) colour = DesignColor::success();
    statusIcon_->setPixmap(Symbols::pixmap(shown.symbol, 16, colour, devicePixelRatioF()));
  }
  statusText_->setText(QString::fromStdString(shown.text));
  // A summary is drawn in the quieter colour, while errors, progress and finished work use the
  // primary one; only the icon is coloured by outcome.
  tint(statusText_,
       shown.kind == Status::Kind::summary ? DesignColor::secondary(palette()) : DesignColor::primary(palette()));
  const Button button = shownButton();
  action_->setText(QString::fromStdString(button.label));
  action_->setKind(button.primary ? BVButtonStyle::Kind::primary : BVButtonStyle::Kind::secondary);
  action_->setEnabled(button.enabled);
  action_->setToolTip(QString::fromStdString(button.tooltip));
  action_->updateGeometry();
  // The keys follow the button: they are off when it is disabled and also for actions that are
  // meant for a click, such as cancelling.
  for (QShortcut* shortcut : makeShortcuts_) shortcut->setEnabled(button.shortcut && button.enabled);
}

void FlowFormView::mainAction() {
  // The bar is brought up to date first and the button is then checked again, because the shortcut
  // may have been enabled for a state that has since passed.
  refreshRunBar();
  const Button button = shownButton();
  if (!button.shortcut || !button.enabled) return;
  if (button.action == Action::reviewLicence)
    showLicence();
  else if (button.action == Action::make)
    model_.make();
}

// During a run the key cancels and the form stays open; leaving takes another press once the run
// has stopped.
void FlowFormView::exitCommand() {
  if (model_.running()) {
    cancelRun();
    return;
  }
  if (environment_.back) environment_.back();
}

void FlowFormView::cancelRun() { model_.cancelRun(); }

void FlowFormView::showSetup() {
  // One setup sheet at a time: the footer and the run bar can both ask for it.
  if (setup_) return;
  auto* sheet = new GPUSetupSheet(
      model_.center().pods(), secrets(), [this] { refreshRunBar(); }, this);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setWindowModality(Qt::WindowModal);
  // finished comes however the sheet is closed, and a key may have been stored by then, so both
  // the button and the footer are refreshed.
  connect(sheet, &QDialog::finished, this, [this] {
    refreshRunBar();
    if (footer_) footer_->refresh();
  });
  setup_ = sheet;
  // open() returns at once, so anything that depends on the sheet's outcome has to be done in its
  // callbacks.
  sheet->open();
}

// Accepting goes to the model, whose licenceAcceptedChanged signal then updates the pill and the
// run bar. The second callback does nothing. As with the setup sheet, a second request is ignored
// while licence_ is set.
void FlowFormView::showLicence() {
  if (licence_) return;
  auto* sheet = new LicenceSheet(
      model_.flow(), [this] { model_.acceptLicence(); }, [] {}, this);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setWindowModality(Qt::WindowModal);
  licence_ = sheet;
  sheet->open();
}

}  // namespace brevanto
