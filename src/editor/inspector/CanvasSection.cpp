/*
 * Connects the canvas controls to the stored canvas in both directions. Each control, as wired in
 * the constructor, writes one change through the shared editor or the model, and show() brings
 * stored values back to the controls. Pickers work by position: row i stands for entry i of the
 * matching table in CanvasRows, both when writing and when reading, so texts and values must come
 * from the same table. Some stored values are optional, and show() puts a default in their place.
 */
#include "editor/inspector/CanvasSection.h"

#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "editor/EditorModel.h"
#include "editor/inspector/LookPickers.h"

namespace brevanto {

namespace CanvasRows {

QString aspectLabel(CanvasStyle::Aspect aspect) {
  using A = CanvasStyle::Aspect;
  switch (aspect) {
    case A::source: return QStringLiteral("Same as screen");
    case A::wide: return QStringLiteral("16:9 \u00B7 YouTube");
    case A::vertical: return QStringLiteral("9:16 \u00B7 TikTok, Reels, Shorts");
    case A::square: return QStringLiteral("1:1 \u00B7 Feed");
    case A::portrait: return QStringLiteral("4:5 \u00B7 Instagram feed");
  }
  // Reached only by a value outside the listed cases. Without a default branch, a compiler can
  // warn when a new aspect has no text.
  return {};
}

QString screenFitLabel(CanvasStyle::ScreenFit fit) {
  return fit == CanvasStyle::ScreenFit::fill ? QStringLiteral("Fill, follow the cursor")
                                             : QStringLiteral("Fit the whole screen");
}

QString layoutLabel(SegmentLayout layout) {
  switch (layout) {
    case SegmentLayout::pip: return QStringLiteral("Bubble");
    case SegmentLayout::split: return QStringLiteral("Side by side");
    case SegmentLayout::camera: return QStringLiteral("Camera");
    case SegmentLayout::screen: return QStringLiteral("Screen only");
    case SegmentLayout::stack: return QStringLiteral("Stacked");
    case SegmentLayout::facecam: return QStringLiteral("Facecam");
  }
  return {};
}

QString cornersText(double value) {
  // A value that isn't finite reads as 0. The clamp below keeps huge values within what long long
  // can hold, since casting a double beyond that range is undefined.
  const double v = std::isfinite(value) ? std::round(value * 1000) : 0;
  return QString::number(static_cast<long long>(std::clamp(v, -1e15, 1e15)));
}

}  // namespace CanvasRows

namespace {

template <typename T, std::size_t N>
int indexOf(const T (&values)[N], T value) {
  for (std::size_t i = 0; i < N; ++i)
    if (values[i] == value) return int(i);
  // No row matches. Qt's combo box takes -1 as "nothing selected".
  return -1;
}

template <typename T, std::size_t N, typename Label>
QStringList labels(const T (&values)[N], Label label) {
  QStringList out;
  for (const T& v : values) out << label(v);
  return out;
}

}  // namespace

CanvasSection::CanvasSection(InspectorEditor editor, QWidget* parent)
    : InspectorSection(QStringLiteral("Canvas"), parent), editor_(std::move(editor)) {
  using namespace CanvasRows;
  carousel_ = new BackdropCarousel([this](const CanvasStyle::Backdrop& backdrop) {
    editor_.edit(QStringLiteral("Background"), [&](EditDocument& d) { d.setCanvas(backdrop); });
  });
  column()->insertWidget(0, carousel_);

  // The shape re-lays the edit out, so it goes through the model's own step.
  shape_ = new QComboBox;
  shape_->addItems(labels(kAspects, aspectLabel));
  // activated comes only from a person's choice, not from setCurrentIndex, so show() can't start a
  // new layout of the edit.
  connect(shape_, &QComboBox::activated, this, [this](int i) {
    if (editor_.model && i >= 0 && i < int(std::size(kAspects))) editor_.model->changeAspect(kAspects[i], editor_.undo);
  });
  addRow(QStringLiteral("Shape"), shape_);

  screenFit_ = new QComboBox;
  bindPicker(screenFit_, labels(kFits, screenFitLabel), {}, editor_, QStringLiteral("Screen Fit"),
             [](EditDocument& d, int i) { d.canvas.screenFit = kFits[i]; });
  addRow(QStringLiteral("Screen"), screenFit_);

  layout_ = new QComboBox;
  bindPicker(layout_, labels(kLayouts, layoutLabel), {}, editor_, QStringLiteral("Layout"), [](EditDocument& d, int i) {
    // Bubble is stored as no layout at all, and show() turns none back into Bubble. Picking "Side
    // by side" stores split.
    d.canvas.defaultLayout = kLayouts[i] == SegmentLayout::pip ? std::nullopt : std::optional(kLayouts[i]);
    // Any choice in this picker, Bubble included, also drops the stored tallDesign.
    d.canvas.tallDesign.reset();
  });
  addRow(QStringLiteral("Layout"), layout_);

  padding_ = new SliderRow(editor_, 0, 0.16, QStringLiteral("Padding"), percentText,
                           [](EditDocument& d, double v) { d.canvas.padding = v; });
  addRow(QStringLiteral("Padding"), padding_);
  corners_ = new SliderRow(editor_, 0, 0.06, QStringLiteral("Corners"), cornersText,
                           [](EditDocument& d, double v) { d.canvas.cornerRadius = v; });
  addRow(QStringLiteral("Corners"), corners_);

  shadow_ = new QCheckBox;
  bindToggle(shadow_, editor_, QStringLiteral("Shadow"), [](EditDocument& d, bool on) { d.canvas.shadow = on; });
  addRow(QStringLiteral("Shadow"), shadow_);
}

void CanvasSection::show(const CanvasStyle& canvas, bool hasCameraTrack) {
  using namespace CanvasRows;
  carousel_->showBackdrop(canvas.backdrop);
  {
    const QSignalBlocker quiet(shape_);
    shape_->setCurrentIndex(indexOf(kAspects, canvas.aspect));
  }
  // With the source aspect the fit row is hidden, but its choice is still filled in below.
  setRowShown(screenFit_, canvas.aspect != CanvasStyle::Aspect::source);
  // No stored fit reads as fit, which is row 1 of kFits.
  showChoice(screenFit_, indexOf(kFits, canvas.screenFit.value_or(CanvasStyle::ScreenFit::fit)));
  // Hiding the row leaves the stored layout as it is; show() writes nothing to the document.
  setRowShown(layout_, hasCameraTrack);
  showChoice(layout_, indexOf(kLayouts, canvas.defaultLayout.value_or(SegmentLayout::pip)));
  padding_->showValue(canvas.padding);
  corners_->showValue(canvas.cornerRadius);
  showChecked(shadow_, canvas.shadow);
  // Without a backdrop the screen fills the frame: nothing to inset, round or shade.
  const bool framed = !canvas.backdrop.isNone();
  // The casts give the braced list one element type, which the loop needs. The rows are disabled
  // rather than hidden, and keep showing their stored values.
  for (QWidget* control : {static_cast<QWidget*>(padding_), static_cast<QWidget*>(corners_),
                           static_cast<QWidget*>(shadow_)})
    setRowEnabled(control, framed);
}

}  // namespace brevanto
