/*
 * Lets a person paint a mask over a picture and shows the mask's state in the form. MaskCanvasBox
 * turns mouse positions into fractions of its size and passes them to MaskPainterView::dragTo,
 * which grows a stroke in canvas_; refresh then brings the buttons, slider and box in line.
 * forForm ties accepting and cancelling to the form. MaskSlot draws a small view of the form's
 * frame and strokes or of a mask file, whose thumbnail is loaded off the main thread.
 * drawMaskStrokes serves both views, since points and radii are fractions that scale to any box.
 */
#include "generatewindows/editors/MaskPainter.h"

#include <algorithm>
#include <cmath>

#include <QButtonGroup>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "design/TextLabels.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// A QSlider holds whole numbers, so the radius range is cut into this many steps: 5000 stands for
// the radius midway between kSmallest and kLargest.
constexpr int kSliderSteps = 10000;
constexpr double kCorner = 14;

QColor brushRed() { return QColor::fromRgbF(1.0f, 0.18f, 0.2f); }

// The frame filling the box, cropped to it.
void drawFilled(QPainter& painter, const QImage& frame, const QRectF& box) {
  if (frame.isNull()) return;
  // The scaled frame may be larger than the box: 1600 by 900 in a box of 300 by 300 becomes about
  // 533 by 300 and sticks out some 117 pixels on each side. The caller's clip path does the
  // cropping.
  const QSizeF filled = QSizeF(frame.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
  painter.drawImage(QRectF(box.center() - QPointF(filled.width() / 2, filled.height() / 2), filled), frame);
}

}  // namespace

// The strokes are drawn solid on a layer of their own, which is then laid over the picture once at
// half opacity. Overlapping strokes therefore don't get darker, and the eraser clears paint
// without touching the picture below.
void drawMaskStrokes(QPainter& painter, const MaskCanvas& canvas, const QRectF& box) {
  if (box.width() < 1 || box.height() < 1 || canvas.strokes.empty()) return;
  const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1;
  // The layer is counted in device pixels: a box of 200 by 100 at a ratio of 2 gets 400 by 200.
  // Setting the ratio on it lets the drawing below keep to the box's units.
  QImage layer((box.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  layer.setDevicePixelRatio(ratio);
  layer.fill(Qt::transparent);
  {
    QPainter strokes(&layer);
    strokes.setRenderHint(QPainter::Antialiasing);
    for (const MaskCanvas::Stroke& stroke : canvas.strokes) {
      // The code below reads the first point and makes a pen from the radius, so strokes without
      // either are passed over.
      if (stroke.points.empty() || !std::isfinite(stroke.radius) || stroke.radius <= 0) continue;
      // Clear removes what earlier strokes left on the layer and later strokes may paint there
      // again, so the strokes have to be drawn in their stored order.
      strokes.setCompositionMode(stroke.erase ? QPainter::CompositionMode_Clear : QPainter::CompositionMode_SourceOver);
      const double width = stroke.radius * 2 * box.width();
      const auto at = [&](const MaskCanvas::Point& p) {
        const MaskCanvas::Point c = MaskCanvas::clamped(p);
        return QPointF(c.x * box.width(), c.y * box.height());
      };
      // A path with a single point has no length to stroke, so a plain click is drawn as a disc as
      // wide as the line would be.
      if (stroke.points.size() == 1) {
        strokes.setPen(Qt::NoPen);
        strokes.setBrush(brushRed());
        strokes.drawEllipse(at(stroke.points[0]), width / 2, width / 2);
        continue;
      }
      QPen pen(brushRed(), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
      pen.setMiterLimit(10);
      strokes.setPen(pen);
      strokes.setBrush(Qt::NoBrush);
      QPainterPath path(at(stroke.points[0]));
      for (std::size_t i = 1; i < stroke.points.size(); ++i) path.lineTo(at(stroke.points[i]));
      strokes.drawPath(path);
    }
  }
  // Saved and restored so that the caller's later drawing isn't left at half opacity.
  painter.save();
  painter.setOpacity(0.5);
  painter.drawImage(box.topLeft(), layer);
  painter.restore();
}

// ---- the painter -------------------------------------------------------------------------

MaskPainterView::MaskPainterView(std::string title, QImage frame, MaskCanvas canvas,
                                 std::function<void(MaskCanvas)> done, std::function<void()> cancel, QWidget* parent)
    : QWidget(parent),
      title_(std::move(title)),
      frame_(std::move(frame)),
      canvas_(std::move(canvas)),
      done_(std::move(done)),
      cancelled_(std::move(cancel)) {
  setAutoFillBackground(true);
  setFixedWidth(kWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);

  auto* head = new QHBoxLayout;
  head->setSpacing(8);
  head->addWidget(plainTextLabel(QString::fromStdString(title_), DesignFont::headline()), 0, Qt::AlignBaseline);
  head->addWidget(textLabel(QStringLiteral("Paint over what the flow should change."), DesignFont::body(),
                            DesignColor::secondary(palette())),
                  0, Qt::AlignBaseline);
  head->addStretch(1);
  column->addLayout(head);

  // As wide as the column and at most 420 high, in the frame's proportions.
  const double aspect = canvas_.height > 0 && std::isfinite(canvas_.width / canvas_.height) && canvas_.width > 0
                            ? canvas_.width / canvas_.height
                            : 16.0 / 9.0;
  // The column's width without its two margins of 24. A canvas without usable measures was given
  // 16 to 9 above, so the division below has a positive divisor.
  const double available = kWidth - 48;
  double w = available, h = available / aspect;
  // A tall frame gives up width instead of its proportions: 9 to 16 held to 420 high comes out 236
  // wide.
  if (h > kMaxCanvasHeight) {
    h = kMaxCanvasHeight;
    w = h * aspect;
  }
  // At least one pixel each way, as a very long or narrow frame could round to nothing.
  box_ = new MaskCanvasBox(
      *this, frame_,
      QSize(std::max(1, static_cast<int>(std::lround(w))), std::max(1, static_cast<int>(std::lround(h)))));
  column->addWidget(box_, 0, Qt::AlignLeft);

  auto* controls = new QHBoxLayout;
  controls->setSpacing(12);
  auto* tools = new QButtonGroup(this);
  auto* brush = new QPushButton(QStringLiteral("Brush"), this);
  auto* eraser = new QPushButton(QStringLiteral("Eraser"), this);
  for (QPushButton* tool : {brush, eraser}) {
    tool->setCheckable(true);
    tool->setFixedWidth(90);
    tool->setToolTip(QStringLiteral("Brush (B) or eraser (E)"));
    tools->addButton(tool);
    controls->addWidget(tool);
  }
  brush->setIcon(QIcon(Symbols::pixmap("paintbrush.pointed", 14, DesignColor::primary(palette()), 2)));
  brush->setChecked(true);
  brush_ = brush;
  eraser_ = eraser;
  // clicked comes only from the person, not from setChecked, so refresh can set the buttons
  // without ending up here again.
  connect(brush, &QPushButton::clicked, this, [this] { setErasing(false); });
  connect(eraser, &QPushButton::clicked, this, [this] { setErasing(true); });
  controls->addWidget(new QLabel(QString(), this));
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setRange(0, kSliderSteps);
  slider_->setFixedWidth(140);
  slider_->setAccessibleName(QStringLiteral("Brush size"));
  slider_->setToolTip(QStringLiteral("Brush size ([ and ])"));
  connect(slider_, &QSlider::valueChanged, this,
          [this](int v) { setRadius(kSmallest + (kLargest - kSmallest) * static_cast<double>(v) / kSliderSteps); });
  controls->addWidget(slider_);
  auto* undo = new BVButton(QString(), BVButtonStyle::Kind::secondary, this);
  undo->setIcon(QIcon(Symbols::pixmap("arrow.uturn.backward", 14, DesignColor::primary(palette()), 2)));
  undo->setText(QStringLiteral("Undo"));
  undo->setAccessibleName(QStringLiteral("Undo"));
  undo->setToolTip(QStringLiteral("Undo (Ctrl+Z)"));
  connect(undo, &QAbstractButton::clicked, this, &MaskPainterView::undo);
  undo_ = undo;
  controls->addWidget(undo);
  auto* clearButton = new BVButton(QStringLiteral("Clear"), BVButtonStyle::Kind::secondary, this);
  connect(clearButton, &QAbstractButton::clicked, this, &MaskPainterView::clear);
  clear_ = clearButton;
  controls->addWidget(clearButton);
  controls->addStretch(1);
  auto* cancelButton = new BVButton(QStringLiteral("Cancel"), BVButtonStyle::Kind::secondary, this);
  connect(cancelButton, &QAbstractButton::clicked, this, &MaskPainterView::cancel);
  cancel_ = cancelButton;
  controls->addWidget(cancelButton);
  auto* use = new BVButton(QStringLiteral("Use mask"), BVButtonStyle::Kind::primary, this);
  connect(use, &QAbstractButton::clicked, this, &MaskPainterView::useMask);
  use_ = use;
  controls->addWidget(use);
  column->addLayout(controls);

  const auto key = [this](const QKeySequence& keys, std::function<void()> act) {
    auto* shortcut = new QShortcut(keys, this);
    // The keys work only while the painter or one of its children has the focus, so a plain B or E
    // typed elsewhere in the window is left alone.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, std::move(act));
  };
  // this-> is needed here and for Escape: in this constructor undo is also the name of the button
  // and cancel that of a parameter.
  key(QKeySequence::Undo, [this] { this->undo(); });
  key(QKeySequence(Qt::Key_B), [this] { setErasing(false); });
  key(QKeySequence(Qt::Key_E), [this] { setErasing(true); });
  key(QKeySequence(Qt::Key_BracketLeft), [this] { smaller(); });
  key(QKeySequence(Qt::Key_BracketRight), [this] { larger(); });
  key(QKeySequence(Qt::Key_Escape), [this] { this->cancel(); });
  key(QKeySequence(Qt::Key_Return), [this] { useMask(); });
  key(QKeySequence(Qt::Key_Enter), [this] { useMask(); });
  // Lets the painter itself take the focus, which its shortcuts depend on.
  setFocusPolicy(Qt::StrongFocus);
  // Needs every control and the box to exist, so it stays last; it also puts the slider at the
  // starting radius.
  refresh();
}

MaskPainterView* MaskPainterView::forForm(FlowFormModel& model, QWidget* parent) {
  const auto& session = model.painting();
  // No painter without a painting session; the caller has to expect null.
  if (!session) return nullptr;
  std::string title = "Mask";
  for (const ComfyFlow::Input& in : model.flow().inputs)
    if (in.key == session->key) title = in.label;
  // The callbacks can outlive the form; the pointer turns null with it and they then do nothing.
  // The painter takes the frame and canvas by value, so it goes on working when the session ends.
  QPointer<FlowFormModel> form(&model);
  return new MaskPainterView(
      title, session->frame, session->canvas,
      [form](MaskCanvas canvas) {
        if (form) form->saveMask(canvas);
      },
      [form] {
        if (form) form->setPainting(std::nullopt);
      },
      parent);
}

void MaskPainterView::setErasing(bool erasing) {
  erasing_ = erasing;
  refresh();
}

void MaskPainterView::setRadius(double radius) {
  // std::clamp would let a NaN through, and it would then reach the slider and the strokes.
  if (!std::isfinite(radius)) return;
  radius_ = std::clamp(radius, kSmallest, kLargest);
  refresh();
}

void MaskPainterView::undo() {
  canvas_.undo();
  refresh();
}

void MaskPainterView::clear() {
  canvas_.clear();
  refresh();
}

void MaskPainterView::useMask() {
  // The Return and Enter shortcuts don't go through the button, so its disabled state alone
  // wouldn't stop an empty mask.
  if (!canvas_.hasPaint()) return;
  if (done_) done_(canvas_);
}

void MaskPainterView::cancel() {
  if (cancelled_) cancelled_();
}

std::string MaskPainterView::canvasValue() const {
  if (!canvas_.hasPaint()) return "Nothing painted";
  return std::to_string(static_cast<long long>(canvas_.strokes.size())) + " strokes";
}

// The first call of a drag begins a stroke and the later ones extend it. Tool and radius are
// handed over at the beginning, so changing either during a drag takes effect with the next
// stroke.
void MaskPainterView::dragTo(MaskCanvas::Point at) {
  if (drawing_) {
    canvas_.extend(at);
  } else {
    drawing_ = true;
    canvas_.begin(at, radius_, erasing_);
  }
  refresh();
}

// Has to follow each drag; otherwise the next press would extend the old stroke with a line from
// where it ended.
void MaskPainterView::dragEnded() {
  drawing_ = false;
  refresh();
}

void MaskPainterView::refresh() {
  // The group is exclusive and refuses to uncheck its checked button. When the eraser is picked,
  // this call does nothing and checking the eraser is what releases the brush.
  brush_->setChecked(!erasing_);
  eraser_->setChecked(erasing_);
  {
    // Otherwise setValue would call setRadius, which rounds the radius to a slider step and calls
    // refresh again.
    const QSignalBlocker quiet(slider_);
    slider_->setValue(static_cast<int>(std::lround((radius_ - kSmallest) / (kLargest - kSmallest) * kSliderSteps)));
  }
  // Follows the undo stack and not the strokes, so undo can be on offer while the canvas is empty.
  undo_->setEnabled(!canvas_.undoStack.empty());
  clear_->setEnabled(!canvas_.strokes.empty());
  use_->setEnabled(canvas_.hasPaint());
  box_->setAccessibleName(QStringLiteral("Mask canvas"));
  box_->setAccessibleDescription(QString::fromStdString(canvasValue()));
  box_->update();
}

// ---- the canvas box ------------------------------------------------------------------------

MaskCanvasBox::MaskCanvasBox(MaskPainterView& view, const QImage& frame, QSize size)
    : QWidget(&view), view_(view), frame_(frame) {
  setFixedSize(size);
  // Brings move events without a pressed button, so the brush ring follows the pointer before
  // painting starts.
  setMouseTracking(true);
  setCursor(Qt::CrossCursor);
}

// In a box of 400 by 200 the position (100, 50) becomes (0.25, 0.25). A drag that leaves the box
// keeps sending positions, so the result can lie below 0 or above 1.
MaskCanvas::Point MaskCanvasBox::fractionOf(QPointF at) const {
  return {at.x() / std::max(1, width()), at.y() / std::max(1, height())};
}

void MaskCanvasBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), kCorner, kCorner);
  painter.setClipPath(shape);
  // Stays visible where there is no frame to draw.
  painter.fillRect(rect(), Qt::black);
  drawFilled(painter, frame_, QRectF(rect()));
  drawMaskStrokes(painter, view_.canvas(), QRectF(rect()));
  if (pointer_) {
    // The same sum as the line width in drawMaskStrokes, so the ring shows exactly what a stroke
    // would cover.
    const double d = view_.radius() * 2 * width();
    const QRectF ring(*pointer_ - QPointF(d / 2, d / 2), QSizeF(d, d));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0, 0, 0, 89), 3));
    // Each ring is moved in by half its pen, so both end at the brush's edge. The white one covers
    // the outer half of the dark one, and the pair shows on light and dark pictures alike.
    painter.drawEllipse(ring.adjusted(1.5, 1.5, -1.5, -1.5));
    painter.setPen(QPen(Qt::white, 1.5));
    painter.drawEllipse(ring.adjusted(0.75, 0.75, -0.75, -0.75));
  }
}

void MaskCanvasBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pointer_ = event->position();
  // A press alone already makes a stroke of one point; the repaint comes from the view's refresh.
  view_.dragTo(fractionOf(event->position()));
}

void MaskCanvasBox::mouseMoveEvent(QMouseEvent* event) {
  pointer_ = event->position();
  if (event->buttons() & Qt::LeftButton) view_.dragTo(fractionOf(event->position()));
  // Needed for moves without a button, where no stroke changes but the ring does.
  update();
}

void MaskCanvasBox::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) view_.dragEnded();
}

void MaskCanvasBox::leaveEvent(QEvent*) {
  pointer_.reset();
  update();
}

// ---- the slot --------------------------------------------------------------------------------

namespace {

std::optional<fs::path> askForMask(QWidget* parent) {
  const QString file = QFileDialog::getOpenFileName(
      parent, QStringLiteral("Choose a mask"), QString(),
      QStringLiteral("Pictures (*.png *.jpg *.jpeg *.webp *.bmp *.tif *.tiff *.gif *.heic *.avif)"));
  // A cancelled dialog gives an empty name; returning nothing leaves the present mask as it is.
  if (file.isEmpty()) return std::nullopt;
  return fs::path(file.toStdString());
}

QCoro::Task<> loadMaskThumbnail(QPointer<MaskSlot> self, QFuture<QImage> loading, std::function<bool()> current,
                                std::function<void(QImage)> done) {
  // Waits through a QFuture<void> on the same work, which leaves the picture in loading for
  // takeResult to move out. The parameters are taken by value because the coroutine outlives the
  // call that started it.
  co_await QFuture<void>(loading);
  QImage image = loading.takeResult();
  // While the picture was loading the slot may have been destroyed or given another mask. done
  // uses the slot without asking, so this check has to come right before it.
  if (!self || !current()) co_return;
  done(std::move(image));
}

// Changes only the letters A to Z and leaves the bytes of other UTF-8 characters whole: "Video
// Clip" becomes "video clip".
std::string lowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

MaskSlot::MaskSlot(FlowFormModel& model, ComfyFlow::Input input, QWidget* parent)
    : QWidget(parent), model_(model), input_(std::move(input)), chooser_(&askForMask) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(16);
  box_ = new QWidget(this);
  box_->setFixedSize(kBoxWidth, kBoxHeight);
  // box_ is a plain widget; its picture is drawn by eventFilter below.
  box_->installEventFilter(this);
  row->addWidget(box_, 0, Qt::AlignVCenter);
  auto* column = new QVBoxLayout;
  column->setSpacing(8);
  std::string sourceLabel = "a video";
  for (const ComfyFlow::Input& in : model_.flow().inputs)
    if (input_.paintOn && in.key == *input_.paintOn) sourceLabel = in.label;
  hint_ =
      plainTextLabel(QString::fromStdString("Add " + lowered(sourceLabel) + " first, then paint on its first frame."),
                     DesignFont::body(), DesignColor::secondary(palette()), true);
  column->addWidget(hint_);
  paint_ = new BVButton(QString(), BVButtonStyle::Kind::secondary, this);
  // The buttons change only the model; the slot itself is brought up to date by refresh when the
  // model's signals arrive.
  connect(paint_, &QAbstractButton::clicked, this, [this] { model_.paintMask(input_); });
  column->addWidget(paint_, 0, Qt::AlignLeft);
  auto* links = new QHBoxLayout;
  links->setSpacing(12);
  choose_ = linkButton(QStringLiteral("or choose a mask file\u2026"), this);
  connect(choose_, &QPushButton::clicked, this, [this] {
    if (const auto file = chooser_ ? chooser_(this) : std::nullopt) model_.setFile(*file, input_.key);
  });
  links->addWidget(choose_);
  remove_ = linkButton(QStringLiteral("Remove"), this);
  connect(remove_, &QPushButton::clicked, this, [this] { model_.setFile(std::nullopt, input_.key); });
  links->addWidget(remove_);
  links->addStretch(1);
  column->addLayout(links);
  row->addLayout(column, 1);
  connect(&model_, &FlowFormModel::filesChanged, this, &MaskSlot::refresh);
  connect(&model_, &FlowFormModel::masksChanged, this, &MaskSlot::refresh);
  connect(&model_, &FlowFormModel::maskFramesChanged, this, &MaskSlot::refresh);
  refresh();
}

void MaskSlot::refresh() {
  const auto& files = model_.files();
  const bool hasSource = input_.paintOn && files.contains(*input_.paintOn);
  const auto mask = files.find(input_.key);
  const std::optional<fs::path> current = mask != files.end() ? std::optional<fs::path>(mask->second) : std::nullopt;
  hint_->setVisible(!hasSource);
  paint_->setVisible(hasSource);
  paint_->setText(current ? QStringLiteral("Edit mask\u2026")
                          : QString::fromStdString("Paint " + lowered(input_.label) + "\u2026"));
  remove_->setVisible(current.has_value());
  // refresh also runs for other files, strokes and frames, so the thumbnail is loaded again only
  // when this mask's path has changed.
  if (current != shownMask_) {
    shownMask_ = current;
    // Counted up on removal too. If a mask starts loading as generation 1 and is removed, the
    // count is 2 when its picture arrives, and the picture is dropped.
    const std::uint64_t generation = ++thumbnailGeneration_;
    maskImage_ = QImage();
    if (current) {
      QPointer<MaskSlot> self(this);
      // A QCoro task starts at once and goes on running after the returned handle is dropped.
      loadMaskThumbnail(
          self, QtConcurrent::run(&maskThumbnail, *current),
          [self, generation] { return self && self->thumbnailGeneration_ == generation; },
          [self](QImage image) {
            self->maskImage_ = std::move(image);
            self->box_->update();
            emit self->maskImageChanged();
          });
    }
  }
  box_->update();
}

bool MaskSlot::eventFilter(QObject* watched, QEvent* event) {
  // Only the box's paint event is handled here; returning true at the end keeps the box from
  // painting itself afterwards.
  if (watched != box_ || event->type() != QEvent::Paint) return QWidget::eventFilter(watched, event);
  QPainter painter(box_);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF area(0, 0, kBoxWidth, kBoxHeight);
  QPainterPath shape;
  shape.addRoundedRect(area, kCorner, kCorner);
  painter.setClipPath(shape);
  painter.fillRect(area, palette().color(QPalette::AlternateBase));
  const auto frame = model_.maskFrames().find(input_.key);
  const auto canvas = model_.masks().find(input_.key);
  // A frame held by the form comes first, with its strokes over it; then the thumbnail of a mask
  // file; then the brush symbol, which also shows while a thumbnail is loading.
  if (frame != model_.maskFrames().end() && !frame->second.isNull()) {
    drawFilled(painter, frame->second, area);
    if (canvas != model_.masks().end()) drawMaskStrokes(painter, canvas->second, area);
  } else if (shownMask_ && !maskImage_.isNull()) {
    // Shown whole, unlike the frame: a mask of other proportions leaves bars of the background.
    const QSizeF fitted = QSizeF(maskImage_.size()).scaled(area.size(), Qt::KeepAspectRatio);
    painter.drawImage(QRectF(area.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), maskImage_);
  } else {
    const QPixmap symbol =
        Symbols::pixmap("paintbrush.pointed", 22, DesignColor::tertiary(palette()), box_->devicePixelRatioF());
    if (!symbol.isNull()) painter.drawPixmap(QPointF((kBoxWidth - 22) / 2.0, (kBoxHeight - 22) / 2.0), symbol);
  }
  // The clip runs along the same edge as the outline and would trim it, so it is lifted first.
  painter.setClipping(false);
  painter.setPen(QPen(DesignColor::withOpacity(DesignColor::primary(palette()), 0.08), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), kCorner, kCorner);
  return true;
}

}  // namespace brevanto
