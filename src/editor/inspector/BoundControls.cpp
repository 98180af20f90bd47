/*
 * Turns what the person does with an inspector control into edits of the model, and shows the
 * model's values without causing new edits. User signals end in InspectorEditor, which passes them
 * on while the model still exists; widgets that would signal a refresh are set under a signal
 * blocker. A slider drag runs as a begin, live steps and an end, while a key or wheel step commits
 * at once. The text and colour helpers convert between stored values and what is shown, and the
 * font list is asked from fontconfig once and kept.
 */
#include "editor/inspector/BoundControls.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>

#include <fontconfig/fontconfig.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QThread>

#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "editor/EditorModel.h"

namespace brevanto {

// ---- value texts ----------------------------------------------------------------------

QString percentText(double value) {
  // 0.125 gives 12.5 and so "13%"; infinity and NaN show as "0%".
  const double percent = std::isfinite(value) ? std::round(value * 100) : 0;
  // The clamp keeps the cast in range, as converting a double too large for long long is
  // undefined.
  return QString::number(static_cast<long long>(std::clamp(percent, -1e15, 1e15))) + QLatin1Char('%');
}

QString offOrPercentText(double value) {
  // 0.005 is the first value that rounds up to "1%", so a small positive value never reads "0%".
  // Negative values read "Off" too.
  if (value < 0.005) return QStringLiteral("Off");
  return percentText(value);
}

// ---- colours --------------------------------------------------------------------------

std::optional<QColor> colorFromHex(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  std::string digits(text);
  // "1AF" becomes "11AAFF", each digit doubled.
  if (digits.size() == 3) digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
  // Checked before stoul, which would otherwise throw on text without digits and would accept a
  // sign or a "0x" prefix.
  if (digits.size() != 6 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  const unsigned value = std::stoul(digits, nullptr, 16);
  // "FF8000" gives red 255, green 128 and blue 0.
  return QColor::fromRgb(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

std::string hexString(const QColor& color) {
  if (!color.isValid()) return "#000000";
  const QColor rgb = color.toRgb();
  const auto byte = [](float component) {
    // A component of 0.5 gives 127.5, rounded to 128 and written "80". The clamp holds extended
    // colours outside 0 to 1 to two digits.
    return static_cast<int>(std::clamp(std::round(double(component) * 255), 0.0, 255.0));
  };
  // Room for "#", six digits and the closing zero.
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", byte(rgb.redF()), byte(rgb.greenF()), byte(rgb.blueF()));
  return text;
}

// ---- caption fonts --------------------------------------------------------------------

std::vector<CaptionFont> captionFontsAmong(const std::vector<std::string>& installedPostScriptNames) {
  const std::set<std::string, std::less<>> installed(installedPostScriptNames.begin(), installedPostScriptNames.end());
  std::vector<CaptionFont> fonts;
  // Walking the built-in table rather than the installed names keeps its order and lists a font
  // once even when several files report the same name.
  for (const CaptionFont& font : CaptionFont::builtIn())
    if (font.postScriptName && installed.contains(*font.postScriptName)) fonts.push_back(font);
  return fonts;
}

namespace {

std::vector<std::string> postScriptNames() {
  std::vector<std::string> names;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_POSTSCRIPT_NAME, nullptr);
  // A null configuration means fontconfig's current one.
  FcFontSet* found = pattern && objects ? FcFontList(nullptr, pattern, objects) : nullptr;
  if (found) {
    for (int i = 0; i < found->nfont; ++i) {
      FcChar8* name = nullptr;
      // The name belongs to the pattern, so it is copied before the set is destroyed. Fonts
      // without a PostScript name are skipped.
      if (FcPatternGetString(found->fonts[i], FC_POSTSCRIPT_NAME, 0, &name) == FcResultMatch && name)
        names.emplace_back(reinterpret_cast<const char*>(name));
    }
    FcFontSetDestroy(found);
  }
  if (objects) FcObjectSetDestroy(objects);
  if (pattern) FcPatternDestroy(pattern);
  return names;
}

// Kept apart from the list so that captionFontsKnown() can answer without starting the query;
// atomic because the warm-up thread may set it.
std::atomic<bool> fontsKnown{false};

}  // namespace

const std::vector<CaptionFont>& installedCaptionFonts() {
  // The language runs this initializer once even with several threads: an inspector that asks
  // during the warm-up waits here for its result instead of starting a second query.
  static const std::vector<CaptionFont> fonts = [] {
    auto found = captionFontsAmong(postScriptNames());
    fontsKnown = true;
    return found;
  }();
  return fonts;
}

bool warmUpCaptionFonts() {
  static std::atomic<bool> started{false};
  // The exchange lets exactly one caller through, even when two arrive together.
  if (started.exchange(true)) return false;
  QThread* thread = QThread::create([] { installedCaptionFonts(); });
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread->start(QThread::LowPriority);
  return true;
}

bool captionFontsKnown() { return fontsKnown; }

// ---- the editor -----------------------------------------------------------------------

void InspectorEditor::edit(const QString& action, const Change& change) const {
  // The model pointer turns null when the model is deleted, so a control that outlives it commits
  // nothing.
  if (model && model->document()) model->edit(action, undo, DocumentChange::made(*model->document(), change));
}

void InspectorEditor::edit(const QString& action, const std::vector<DocumentChange>& changes) const {
  if (model) model->edit(action, undo, changes);
}

void InspectorEditor::updateLive(const Change& change) const {
  if (model && model->document()) model->updateLive(DocumentChange::made(*model->document(), change));
}

void InspectorEditor::beginInteraction() const {
  if (model) model->beginInteraction();
}

void InspectorEditor::endInteraction(const QString& action) const {
  if (model) model->endInteraction(action, undo);
}

// ---- toggles and pickers --------------------------------------------------------------

void bindToggle(QCheckBox* toggle, InspectorEditor editor, QString action,
                std::function<void(EditDocument&, bool)> set) {
  // toggled also fires when code sets the state, so a refresh must go through showChecked(), which
  // blocks it.
  QObject::connect(toggle, &QCheckBox::toggled, toggle,
                   [editor, action = std::move(action), set = std::move(set)](bool checked) {
                     editor.edit(action, [&](EditDocument& d) { set(d, checked); });
                   });
}

void bindPicker(QComboBox* picker, const QStringList& labels, const std::vector<int>& separatorsAfter,
                InspectorEditor editor, QString action, std::function<void(EditDocument&, int)> set) {
  {
    const QSignalBlocker quiet(picker);
    picker->clear();
    // Each entry carries its label's index as data, because separators shift the rows.
    for (int i = 0; i < labels.size(); ++i) picker->addItem(labels[i], i);
    // Separators are inserted last to first so that the indexes above stay right.
    std::vector<int> after = separatorsAfter;
    // With four labels and separators after 0 and 2, rows 3 and then 1 are inserted, giving A | B
    // C | D.
    std::sort(after.rbegin(), after.rend());
    for (int i : after) picker->insertSeparator(i + 1);
  }
  QObject::connect(picker, &QComboBox::activated, picker,
                   [picker, editor, action = std::move(action), set = std::move(set)](int row) {
                     const QVariant entry = picker->itemData(row);
                     if (!entry.isValid()) return;
                     const int index = entry.toInt();
                     editor.edit(action, [&](EditDocument& d) { set(d, index); });
                   });
}

void showChoice(QComboBox* picker, int index) {
  const QSignalBlocker quiet(picker);
  // The index is looked up in the entries' data, not used as a row; a value not found gives -1,
  // which leaves nothing chosen.
  picker->setCurrentIndex(index < 0 ? -1 : picker->findData(index));
}

void showLockSymbol(QAbstractButton* toggle, bool locked) {
  toggle->setIcon(QIcon(Symbols::pixmap(locked ? "lock.fill" : "lock.open", 14,
                                        toggle->palette().color(QPalette::WindowText), toggle->devicePixelRatioF())));
}

void showChecked(QAbstractButton* toggle, bool checked) {
  const QSignalBlocker quiet(toggle);
  toggle->setChecked(checked);
}

// ---- slider rows ----------------------------------------------------------------------

SliderRow::SliderRow(InspectorEditor editor, double lower, double upper, QString action, Format format, Set set,
                     QWidget* parent)
    : QWidget(parent),
      editor_(std::move(editor)),
      lower_(lower),
      upper_(upper),
      action_(std::move(action)),
      format_(std::move(format)),
      set_(std::move(set)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  slider_ = new QSlider(Qt::Horizontal);
  slider_->setRange(0, kSteps);
  // Over 10000 steps a key press moves the thumb by 1 % of the range and a page step by 10 %.
  slider_->setSingleStep(kSteps / 100);
  slider_->setPageStep(kSteps / 10);
  valueText_ = new QLabel;
  // Digits of one width, as the timecodes get them, at the notes' size.
  QFont font = DesignFont::timecode();
  font.setPixelSize(DesignFont::caption().pixelSize());
  font.setWeight(QFont::Normal);
  valueText_->setFont(font);
  valueText_->setFixedWidth(kValueWidth);
  valueText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QPalette colours = valueText_->palette();
  colours.setColor(QPalette::WindowText, DesignColor::secondary(palette()));
  valueText_->setPalette(colours);
  row->addWidget(slider_, 1, Qt::AlignVCenter);
  row->addWidget(valueText_, 0, Qt::AlignVCenter);

  connect(slider_, &QSlider::sliderPressed, this, [this] { editor_.beginInteraction(); });
  connect(slider_, &QSlider::sliderReleased, this, [this] { editor_.endInteraction(action_); });
  connect(slider_, &QSlider::valueChanged, this, &SliderRow::moved);
  // The thumb already stands at 0, so this writes the text without running moved(). That matters
  // for the Live constructor, which delegates here while set_ is empty and live_ is not yet
  // filled.
  showValue(lower);
}

SliderRow::SliderRow(InspectorEditor editor, double lower, double upper, QString action, Format format, Live live,
                     QWidget* parent)
    : SliderRow(std::move(editor), lower, upper, std::move(action), std::move(format), Set{}, parent) {
  live_ = std::move(live);
}

SliderRow::~SliderRow() {
  // The slider is a child widget and still exists here, as children are deleted after this body.
  // Without this call the gesture begun by the press would stay open in the model.
  if (slider_->isSliderDown()) editor_.endInteraction(action_);
}

int SliderRow::position(double value) const {
  // An empty or reversed range would divide by zero or turn the slider round; written this way,
  // the test also catches NaN limits.
  if (!(upper_ > lower_) || !std::isfinite(value)) return 0;
  // In a range of 0.15 to 0.9, the value 0.45 lies at 0.3 / 0.75 = 0.4, which is step 4000.
  return static_cast<int>(std::lround(std::clamp((value - lower_) / (upper_ - lower_), 0.0, 1.0) * kSteps));
}

double SliderRow::valueAt(int at) const { return lower_ + (upper_ - lower_) * at / double(kSteps); }

double SliderRow::value() const { return valueAt(slider_->value()); }

void SliderRow::showValue(double value) {
  // While the person drags, the thumb is theirs; the text follows the edit.
  if (!slider_->isSliderDown() && slider_->value() != position(value)) {
    // Without the blocker setValue would run moved() and commit the rounded slider value as an
    // edit.
    const QSignalBlocker quiet(slider_);
    slider_->setValue(position(value));
  }
  // A value written by a tool beyond the slider's range shows where the thumb is; the
  // edit keeps it until the person moves the slider.
  valueText_->setText(format_(std::isfinite(value) && upper_ > lower_ ? std::clamp(value, lower_, upper_) : lower_));
}

void SliderRow::moved(int at) {
  const double v = valueAt(at);
  valueText_->setText(format_(v));
  // Tested first because a row made with Live has an empty set_, and calling that would throw.
  if (live_) {
    if (!editor_.model) return;
    if (slider_->isSliderDown()) {
      live_(*editor_.model, v);
      return;
    }
    // No press opened a gesture here, so one is opened and closed around the single step to give
    // it its undo step.
    editor_.beginInteraction();
    live_(*editor_.model, v);
    editor_.endInteraction(action_);
    return;
  }
  const auto change = [&](EditDocument& d) { set_(d, v); };
  if (slider_->isSliderDown())
    editor_.updateLive(change);
  else
    editor_.edit(action_, change);  // a key, the wheel or a click on the track
}

// ---- colour buttons -------------------------------------------------------------------

ColorButton::ColorButton(InspectorEditor editor, QString action,
                         std::function<void(EditDocument&, const std::string&)> set, QWidget* parent)
    : QWidget(parent), editor_(std::move(editor)), action_(std::move(action)), set_(std::move(set)) {
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ColorButton::showColor(std::string_view hex) {
  // Text that is not a colour changes what the button shows, not what the edit stores.
  const QColor shown = colorFromHex(hex).value_or(fallback_);
  if (shown == color_) return;
  color_ = shown;
  update();
}

void ColorButton::pick(const QColor& color) {
  const std::string text = hexString(color);
  // The button's own colour is left alone here; it follows when showColor() is called with the
  // stored text. The text form carries no opacity.
  editor_.edit(action_, [&](EditDocument& d) { set_(d, text); });
}

void ColorButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Drawn one pixel inside the widget so that the outline is not cut off at its edges.
  const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
  painter.setPen(QPen(DesignColor::tertiary(palette()), 1));
  painter.setBrush(color_);
  painter.drawRoundedRect(r, 5, 5);
}

void ColorButton::mouseReleaseEvent(QMouseEvent* event) {
  // Letting go outside the button cancels the click.
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  // The dialog blocks until it is closed and gives an invalid colour when cancelled.
  const QColor picked = QColorDialog::getColor(color_, this);
  if (picked.isValid()) pick(picked);
}

}  // namespace brevanto
