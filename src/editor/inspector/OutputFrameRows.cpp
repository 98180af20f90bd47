/*
 * Builds the controls for the output frame and refreshes them from a canvas style. The constructor
 * ties each control to an edit, and show() carries stored values back into the controls. Pickers
 * are filled from allCases, so a picker index and an enum value convert both ways only while
 * labels, writers and indexOf share that order. Backdrop and shape call the model directly, while
 * the other controls hand a small document change to the bound helpers.
 */
#include "editor/inspector/OutputFrameRows.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "editor/EditorModel.h"
#include "editor/inspector/InspectorContent.h"
#include "editor/inspector/LookPickers.h"

namespace brevanto {

namespace CanvasRows {

QString aspectLabel(CanvasStyle::Aspect aspect) {
  using A = CanvasStyle::Aspect;
  switch (aspect) {
    case A::source:
      return QStringLiteral("Same as screen");
    case A::wide:
      return QStringLiteral("16:9 \u00B7 YouTube");
    case A::vertical:
      return QStringLiteral("9:16 \u00B7 TikTok, Reels, Shorts");
    case A::square:
      return QStringLiteral("1:1 \u00B7 Feed");
    case A::portrait:
      return QStringLiteral("4:5 \u00B7 Instagram feed");
  }
  // Reached only by a value outside the cases above, which then gets an empty label.
  return {};
}

QString screenFitLabel(CanvasStyle::ScreenFit fit) {
  return fit == CanvasStyle::ScreenFit::fill ? QStringLiteral("Fill, follow the cursor")
                                             : QStringLiteral("Fit the whole screen");
}

QString cornersText(double value) {
  // A value that is not finite counts as 0, and the clamp keeps the number within what long long
  // can hold, since converting a larger double is undefined. The slider's top value of 0.06 reads
  // "60".
  const double v = std::isfinite(value) ? std::round(value * 1000) : 0;
  return QString::number(static_cast<long long>(std::clamp(v, -1e15, 1e15)));
}

}  // namespace CanvasRows

namespace {

template <TextEnum E>
int indexOf(E value) {
  const std::vector<E> cases = allCases<E>();
  const auto at = std::ranges::find(cases, value);
  // A value missing from the table gives -1, which a combo box takes as no selection.
  return at == cases.end() ? -1 : int(at - cases.begin());
}

template <TextEnum E, typename Label>
QStringList labels(Label label) {
  QStringList out;
  for (E value : allCases<E>()) out << label(value);
  return out;
}

QString layoutLabel(SegmentLayout layout) { return QString::fromUtf8(title(layout)); }

}  // namespace

OutputFrameRows::OutputFrameRows(InspectorEditor editor, QWidget* parent)
    : InspectorSection(QString::fromLatin1(inspectorTitle(InspectorSectionID::canvas)), parent),
      editor_(std::move(editor)) {
  using namespace CanvasRows;
  carousel_ = new BackdropCarousel([this](const CanvasStyle::Backdrop& backdrop) {
    if (editor_.model) editor_.model->setBackground(backdrop, editor_.undo);
  });
  // The path is resolved against the project's url at each call, so the lookup follows the model's
  // current project rather than the one open at construction.
  carousel_->setPictureFile([model = editor_.model](const std::string& path) -> std::optional<std::filesystem::path> {
    if (!model) return std::nullopt;
    return EditDocument::resolveMediaPath(path, model->project().url);
  });
  column()->insertWidget(0, carousel_);

  // The shape re-lays the edit out, so it goes through the model's own step.
  shape_ = new QComboBox;
  shape_->addItems(labels<CanvasStyle::Aspect>(aspectLabel));
  // Qt sends activated for a user's pick and not for setCurrentIndex, so the refresh in show()
  // does not come back here as an edit.
  connect(shape_, &QComboBox::activated, this, [this](int i) {
    const auto aspects = allCases<CanvasStyle::Aspect>();
    if (editor_.model && i >= 0 && i < int(aspects.size()))
      editor_.model->changeAspect(aspects[std::size_t(i)], editor_.undo);
  });
  addRow(QStringLiteral("Shape"), shape_);

  screenFit_ = new QComboBox;
  bindPicker(screenFit_, labels<CanvasStyle::ScreenFit>(screenFitLabel), {}, editor_, QStringLiteral("Screen Fit"),
             [](EditDocument& d, int i) { d.canvas.screenFit = allCases<CanvasStyle::ScreenFit>()[std::size_t(i)]; });
  addRow(QStringLiteral("Screen"), screenFit_);

  layout_ = new QComboBox;
  bindPicker(layout_, labels<SegmentLayout>(layoutLabel), {}, editor_, QStringLiteral("Layout"),
             [](EditDocument& d, int i) {
               const SegmentLayout layout = allCases<SegmentLayout>()[std::size_t(i)];
               // Pip is stored as no value, and show() reads a missing layout as pip, so the two
               // must change together. The same step clears tallDesign, so one undo covers both.
               d.canvas.defaultLayout = layout == SegmentLayout::pip ? std::nullopt : std::optional(layout);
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

void OutputFrameRows::show(const CanvasStyle& canvas, bool hasCameraTrack) {
  using namespace CanvasRows;
  carousel_->showBackdrop(canvas.backdrop);
  {
    const QSignalBlocker quiet(shape_);
    shape_->setCurrentIndex(indexOf(canvas.aspect));
  }
  // With the source shape the frame follows the screen, which leaves no fit to choose.
  setRowShown(screenFit_, canvas.aspect != CanvasStyle::Aspect::source);
  showChoice(screenFit_, indexOf(canvas.screenFit.value_or(CanvasStyle::ScreenFit::fit)));
  setRowShown(layout_, hasCameraTrack);
  showChoice(layout_, indexOf(canvas.defaultLayout.value_or(SegmentLayout::pip)));
  padding_->showValue(canvas.padding);
  corners_->showValue(canvas.cornerRadius);
  showChecked(shadow_, canvas.shadow);
  // Without a backdrop the screen fills the frame: nothing to inset, round or shade.
  const bool framed = !canvas.backdrop.isNone();
  // The casts give the braced list one element type, as the controls are of different classes.
  for (QWidget* control :
       {static_cast<QWidget*>(padding_), static_cast<QWidget*>(corners_), static_cast<QWidget*>(shadow_)})
    setRowEnabled(control, framed);
}

}  // namespace brevanto
