/*
 * Turns the tab's controls into edits of one canvas style and draws a miniature of the result. An
 * edit enters change(), which applies it to a copy of style() and parks that in pending_; flush()
 * hands it to the application model, and refresh() then writes the model's value back into the
 * controls. Slider steps only restart rest_, so pending_ can gather several of them, while the
 * other controls flush at once. showing_ is set while refresh() moves the controls, so that their
 * signals don't come back as edits.
 */
#include "settings/LookSettingsView.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "design/ScrollAreas.h"
#include "editor/gallery/StylePreview.h"
#include "editor/inspector/LookPickers.h"
#include "settings/SettingsForm.h"
#include "settings/SettingsParts.h"

namespace brevanto {

namespace {

using Aspect = CanvasStyle::Aspect;

constexpr std::pair<Aspect, const char*> kShapes[] = {{Aspect::source, "Same as recording"},
                                                      {Aspect::wide, "16:9"},
                                                      {Aspect::vertical, "9:16"},
                                                      {Aspect::square, "1:1"},
                                                      {Aspect::portrait, "4:5"}};

}  // namespace

// ---- the miniature ------------------------------------------------------------------

CanvasPreview::CanvasPreview(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("canvasPreview"));
  setFixedHeight(170);
  setAccessibleName({});
}

void CanvasPreview::setStyle(const CanvasStyle& style) {
  // After a slider rests, refresh() usually brings the style already on show; comparing first
  // saves that repaint.
  if (style == style_) return;
  style_ = style;
  update();
}

// Lays out a nominal 16 by 10 recording. If the canvas comes out as 16 by 10 too, an area of 400
// by 170 gives s = min(25, 17) = 17, so a canvas of 272 by 170 with 64 free on either side.
CanvasPreview::Geometry CanvasPreview::geometry(const CanvasStyle& style, QSizeF area) {
  const CanvasStyle::Size canvas = style.renderSize({16, 10});
  const double s = std::min(area.width() / canvas.width, area.height() / canvas.height);
  const double w = canvas.width * s, h = canvas.height * s;
  // Recording and canvas are scaled by the same s, and the frame comes back relative to the
  // canvas, hence the canvas origin added below.
  const CanvasStyle::Rect screen = style.screenFrame({16 * s, 10 * s}, {w, h});
  Geometry g;
  g.canvas = QRectF((area.width() - w) / 2, (area.height() - h) / 2, w, h);
  g.screen = QRectF(g.canvas.x() + screen.x, g.canvas.y() + screen.y, screen.width, screen.height);
  const bool none = style.backdrop.isNone();
  // The radius is a fraction of the shorter side: 0.06 of a screen 150 high gives 9 pixels.
  g.cornerRadius = none ? 0 : std::min(screen.width, screen.height) * style.cornerRadius;
  g.shadowOpacity = style.shadow && !none ? 0.35 : 0;
  return g;
}

void CanvasPreview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Geometry g = geometry(style_, size());
  QPainterPath frame;
  frame.addRoundedRect(g.canvas, 6, 6);
  // Keeps the backdrop and the shadow inside the canvas's rounded corners.
  p.setClipPath(frame);
  StylePicture::paintBackdrop(p, g.canvas, style_.backdrop, this);
  const double sw = g.screen.width();
  QPainterPath window;
  window.addRoundedRect(g.screen, g.cornerRadius, g.cornerRadius);
  // The shadow: soft rings of the window's shape, dropped a little.
  if (g.shadowOpacity > 0) {
    const double radius = 0.03 * sw;
    const int rings = 8;
    // The rings overlap, so their faint blacks add up towards the window. Each has alpha 255 *
    // 0.35 / 8, cut to 11, and where all eight lie on each other the black reaches about 30 %. The
    // radius grows with the ring to keep the corners parallel.
    for (int i = rings; i >= 1; --i) {
      const double grow = radius * i / rings;
      QPainterPath ring;
      ring.addRoundedRect(g.screen.adjusted(-grow, -grow, grow, grow).translated(0, 0.01 * sw), g.cornerRadius + grow,
                          g.cornerRadius + grow);
      p.fillPath(ring, QColor(0, 0, 0, static_cast<int>(255 * g.shadowOpacity / rings)));
    }
  }
  QLinearGradient face(g.screen.topLeft(), g.screen.bottomLeft());
  face.setColorAt(0, QColor::fromRgbF(0.96f, 0.96f, 0.96f));
  face.setColorAt(1, QColor::fromRgbF(0.86f, 0.86f, 0.86f));
  // The face is opaque and painted last, which leaves only the rim of the rings visible.
  p.fillPath(window, face);
  p.save();
  p.setClipPath(window, Qt::IntersectClip);
  // Fractions of the window's width, so the dots shrink with it: at 200 wide they are 5 across and
  // start 6, 14 and 22 from the left edge.
  const double dot = 0.025 * sw, gap = 0.015 * sw, inset = 0.03 * sw;
  const QColor dots[] = {QColor(255, 95, 87), QColor(254, 188, 46), QColor(40, 200, 64)};
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 3; ++i) {
    QColor c = dots[i];
    c.setAlphaF(0.8f);
    p.setBrush(c);
    p.drawEllipse(QRectF(g.screen.x() + inset + i * (dot + gap), g.screen.y() + inset, dot, dot));
  }
  p.restore();
}

// ---- the tab ------------------------------------------------------------------------

LookSettingsView::LookSettingsView(AppModel& app, QWidget* parent) : QWidget(parent), app_(app) {
  setObjectName(QStringLiteral("lookSettings"));
  // The carousel keeps its height: what does not fit the window scrolls.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new ClearScrollArea(Qt::Vertical, this);
  scroll->setObjectName(QStringLiteral("lookScroll"));
  scroll->setWidgetResizable(true);
  scrollWheelPastControls(scroll);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 16, 20, 20);
  column->setSpacing(18);

  auto* previewForm = new SettingsForm;
  preview_ = new CanvasPreview(previewForm);
  previewForm->addRow(preview_, nullptr);
  column->addWidget(section(content, {}, previewForm, {}, QStringLiteral("previewSection")));

  auto* form = new SettingsForm;
  carousel_ = new BackdropCarousel(
      [this](const CanvasStyle::Backdrop& backdrop) {
        // The edit may hold the backdrop by reference because change() runs it before returning.
        change([&backdrop](CanvasStyle& s) { s.backdrop = backdrop; }, true);
      },
      form);
  carousel_->setObjectName(QStringLiteral("backdropCarousel"));
  carousel_->setMinimumHeight(carousel_->sizeHint().height());
  form->addRow(carousel_, nullptr);
  shape_ = new QComboBox(form);
  shape_->setObjectName(QStringLiteral("shape"));
  shape_->setAccessibleName(QStringLiteral("Shape"));
  // The enum value travels as item data, so the order of kShapes can change without touching the
  // lookups.
  for (const auto& [aspect, label] : kShapes) shape_->addItem(QString::fromUtf8(label), static_cast<int>(aspect));
  connect(shape_, &QComboBox::activated, this, [this](int index) {
    const auto aspect = static_cast<Aspect>(shape_->itemData(index).toInt());
    change([aspect](CanvasStyle& s) { s.aspect = aspect; }, true);
  });
  form->addRow(SettingsForm::title(QStringLiteral("Shape"), {}, form), shape_);
  // Both sliders share this: a position is a share of the largest value, so padding at step 800 of
  // 1600 is 0.08.
  auto slider = [this, form](const char* name, const QString& title, double largest, double CanvasStyle::*field) {
    auto* s = new QSlider(Qt::Horizontal, form);
    s->setObjectName(QString::fromLatin1(name));
    s->setAccessibleName(title);
    s->setRange(0, kSliderSteps);
    s->setMinimumWidth(240);
    connect(s, &QSlider::valueChanged, this, [this, largest, field](int value) {
      if (showing_) return;
      const double chosen = largest * value / kSliderSteps;
      change([field, chosen](CanvasStyle& style) { style.*field = chosen; }, false);
    });
    // Arrow keys and the wheel move a slider without a release; their steps wait for rest_
    // instead.
    connect(s, &QSlider::sliderReleased, this, [this] { flush(); });
    form->addRow(SettingsForm::title(title, {}, form), s);
    return s;
  };
  padding_ = slider("padding", QStringLiteral("Padding"), kLargestPadding, &CanvasStyle::padding);
  corners_ = slider("corners", QStringLiteral("Corners"), kLargestCorners, &CanvasStyle::cornerRadius);
  shadow_ = new QCheckBox(form);
  shadow_->setObjectName(QStringLiteral("shadow"));
  shadow_->setAccessibleName(QStringLiteral("Shadow"));
  connect(shadow_, &QCheckBox::toggled, this,
          [this](bool on) { change([on](CanvasStyle& s) { s.shadow = on; }, true); });
  form->addRow(SettingsForm::title(QStringLiteral("Shadow"), {}, form), shadow_);
  column->addWidget(section(content, QStringLiteral("Canvas"), form, {}, QStringLiteral("canvasSection")));
  column->addStretch(1);
  scroll->setWidget(content);
  outer->addWidget(scroll);

  rest_.setSingleShot(true);
  rest_.setInterval(kRestMs);
  connect(&rest_, &QTimer::timeout, this, [this] { flush(); });
  // While a slider's change waits, a change of the model must not pull the controls back; flush()
  // refreshes afterwards anyway.
  connect(&app_, &AppModel::canvasStyleChanged, this, [this] {
    if (!pending_) refresh();
  });
  refresh();
}

// The child widgets that flush() refreshes still exist here, as QWidget deletes them later. The
// model must outlive this view.
LookSettingsView::~LookSettingsView() { flush(); }

// While a change waits, the reference points into pending_ and ends with the reset in flush().
const CanvasStyle& LookSettingsView::style() const { return pending_ ? *pending_ : app_.canvasStyle(); }

void LookSettingsView::change(const std::function<void(CanvasStyle&)>& edit, bool atOnce) {
  if (showing_) return;
  // Starting from the pending style keeps earlier steps: padding dragged to 0.1 and the shadow
  // switched off before the timer fires are stored together.
  CanvasStyle next = style();
  edit(next);
  pending_ = next;
  if (atOnce) {
    flush();
    return;
  }
  preview_->setStyle(next);
  // Starting a running timer begins its interval again, so a steady drag stores nothing until it
  // pauses.
  rest_.start();
}

void LookSettingsView::flush() {
  rest_.stop();
  if (!pending_) return;
  // Copied and cleared before the store, so that style() reads the model again and the
  // canvasStyleChanged handler no longer holds back.
  const CanvasStyle next = *pending_;
  pending_.reset();
  app_.setCanvasStyle(next);
  refresh();
}

void LookSettingsView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  flush();
}

void LookSettingsView::refresh() {
  const CanvasStyle& s = style();
  // setValue() and setChecked() emit at once; unguarded, a value rounded to a slider step would be
  // written back as an edit.
  showing_ = true;
  preview_->setStyle(s);
  if (!(carousel_->selection() == s.backdrop)) carousel_->showBackdrop(s.backdrop);
  for (int i = 0; i < shape_->count(); ++i)
    if (shape_->itemData(i).toInt() == static_cast<int>(s.aspect)) shape_->setCurrentIndex(i);
  // Rounds to the nearest step, since a quotient a hair below a whole number would otherwise lose
  // one. QSlider holds a larger value at its end, and the style keeps its own until the slider is
  // moved.
  padding_->setValue(static_cast<int>(std::lround(s.padding / kLargestPadding * kSliderSteps)));
  corners_->setValue(static_cast<int>(std::lround(s.cornerRadius / kLargestCorners * kSliderSteps)));
  shadow_->setChecked(s.shadow);
  // Without a backdrop there is no inset, no rounding and no shadow to set.
  const bool none = s.backdrop.isNone();
  padding_->setEnabled(!none);
  corners_->setEnabled(!none);
  shadow_->setEnabled(!none);
  showing_ = false;
}

}  // namespace brevanto
