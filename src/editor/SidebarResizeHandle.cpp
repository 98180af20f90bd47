/*
 * Turns drags, double clicks, arrow keys and assistive requests into a new panel width. Each route
 * computes a width through EditorWindowRules and hands it to set, the one place that writes the
 * binding and announces the change. In a drag, the press stores pressX_, the first real movement
 * stores startWidth_, and the release clears both. Hovering and dragging together decide where
 * follow eases look_, which paintEvent turns into thickness and colour.
 */
#include "editor/SidebarResizeHandle.h"

#include <cmath>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "design/DesignTokens.h"
#include "editor/EditorWindowLogic.h"

namespace brevanto {

namespace {

constexpr const char* kName = "Sidebar width";
constexpr const char* kHelp = "Drag to resize the sidebar \u00B7 double-click to reset";

// The handle as assistive tools see it: an adjustable value in points.
class HandleAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit HandleAccessible(SidebarResizeHandle* handle) : QAccessibleWidget(handle, QAccessible::Slider) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast matters: with two base classes the value interface sits at another address than the
    // object, and the caller reads the returned void* as exactly that interface.
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return QString::fromLatin1(kName);
    if (t == QAccessible::Value) return handle()->valueText();
    if (t == QAccessible::Help || t == QAccessible::Description) return QString::fromUtf8(kHelp);
    return QAccessibleWidget::text(t);
  }

  QVariant currentValue() const override { return handle()->sidebarWidth(); }
  // Text that is no number, NaN and infinity are ignored; other values are brought within the
  // bounds by setWidth.
  void setCurrentValue(const QVariant& value) override {
    bool ok = false;
    const double wanted = value.toDouble(&ok);
    if (!ok || !std::isfinite(wanted)) return;
    handle()->setWidth(wanted);
  }
  QVariant maximumValue() const override { return SidebarResizeHandle::upperBound(handle()->available()); }
  QVariant minimumValue() const override { return EditorWindowRules::kMinimumSidebarWidth; }
  QVariant minimumStepSize() const override { return SidebarResizeHandle::kStep; }

  QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
  void doAction(const QString& name) override {
    if (name == increaseAction()) handle()->step(1);
    if (name == decreaseAction()) handle()->step(-1);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  SidebarResizeHandle* handle() const { return static_cast<SidebarResizeHandle*>(widget()); }
};

// Qt offers the class name from the meta-object, namespace included, so renaming or moving the
// class means changing this string too. Returning null leaves the object to other factories.
QAccessibleInterface* handleFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("brevanto::SidebarResizeHandle") && object && object->isWidgetType())
    return new HandleAccessible(static_cast<SidebarResizeHandle*>(object));
  return nullptr;
}

}  // namespace

SidebarResizeHandle::SidebarResizeHandle(Binding width, std::function<double()> available, QWidget* parent)
    : QWidget(parent), width_(std::move(width)), available_(std::move(available)) {
  // A function-local static runs its initialiser once per process, so the first handle installs
  // the factory and later ones don't repeat it.
  static const bool installed = [] {
    QAccessible::installFactory(handleFactory);
    return true;
  }();
  (void)installed;
  setObjectName(QStringLiteral("sidebarHandle"));
  setFixedWidth(kStripWidth);
  setCursor(Qt::SplitHCursor);
  setToolTip(QString::fromUtf8(kHelp));
  setAccessibleName(QString::fromLatin1(kName));
  setAttribute(Qt::WA_Hover);
  // Reached with Tab: the arrow keys then step the width as assistive tools do.
  setFocusPolicy(Qt::TabFocus);
}

// In a narrow window the space left beside the player can drop below the minimum width; the max
// then makes both bounds equal instead of crossing them.
double SidebarResizeHandle::upperBound(double available) {
  return std::max(available - EditorWindowRules::kPlayerReserve, EditorWindowRules::kMinimumSidebarWidth);
}

// From a start of 300, moving 50 to the left is a translation of -50 and asks for 350, before the
// bounds apply.
double SidebarResizeHandle::dragged(double startWidth, double translation, double available) {
  // Leftwards widens the panel.
  return EditorWindowRules::sidebarWidth(startWidth - translation, available);
}

double SidebarResizeHandle::reset(double available) {
  return EditorWindowRules::sidebarWidth(EditorWindowRules::kDefaultSidebarWidth, available);
}

double SidebarResizeHandle::stepped(double width, int steps, double available) {
  return EditorWindowRules::sidebarWidth(width + steps * kStep, available);
}

// The bounds apply at each reading, so a smaller window narrows the width shown without touching
// the stored one.
double SidebarResizeHandle::sidebarWidth() const { return EditorWindowRules::sidebarWidth(width_.get(), available()); }

QString SidebarResizeHandle::valueText() const {
  const double w = sidebarWidth();
  // Cuts rather than rounds, so 412.9 reads "412 points". Casting NaN or infinity to an integer
  // would be undefined, hence the 0.
  const long long whole = std::isfinite(w) ? static_cast<long long>(std::trunc(w)) : 0;
  return QString::number(whole) + QStringLiteral(" points");
}

// Compares with the stored width, not the one shown: if 900 is stored but 600 is shown, setting
// 600 still writes it.
void SidebarResizeHandle::set(double width) {
  if (!std::isfinite(width) || width == width_.get()) return;
  width_.set(width);
  QAccessibleValueChangeEvent event(this, width);
  QAccessible::updateAccessibility(&event);
}

void SidebarResizeHandle::step(int steps) { set(stepped(sidebarWidth(), steps, available())); }

void SidebarResizeHandle::resetWidth() { set(reset(available())); }

void SidebarResizeHandle::setWidth(double wanted) { set(EditorWindowRules::sidebarWidth(wanted, available())); }

// Dragging counts as well as hovering, so the line stays lit when the pointer leaves the strip in
// mid-drag.
void SidebarResizeHandle::follow() {
  look_.moveTo(
      hovering_ || dragging() ? 1 : 0, Motion::hover, this, [this] { update(); }, ReduceMotion::isOn());
}

void SidebarResizeHandle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double t = std::clamp(look_.value(), 0.0, 1.0);
  const double line = 1 + t;
  const QColor rest = palette().color(QPalette::Mid);
  const QColor lit = DesignColor::withOpacity(DesignColor::accent(palette()), 0.6);
  const auto mix = [t](double a, double b) { return float(a + (b - a) * t); };
  const QColor colour = QColor::fromRgbF(mix(rest.redF(), lit.redF()), mix(rest.greenF(), lit.greenF()),
                                         mix(rest.blueF(), lit.blueF()), mix(rest.alphaF(), lit.alphaF()));
  // Centres the line: in the 7 wide strip a line of 1 starts at 3, and one of 2 starts at 2.5,
  // which antialiasing softens at the edges.
  painter.fillRect(QRectF((width() - line) / 2, 0, line, height()), colour);
  if (hasFocus())
    painter.fillRect(QRectF(0, 0, width(), height()), DesignColor::withOpacity(DesignColor::accent(palette()), 0.35));
}

void SidebarResizeHandle::keyPressEvent(QKeyEvent* event) {
  // The panel is on the right: Left widens it, Right narrows it.
  if (event->key() == Qt::Key_Left) {
    step(1);
  } else if (event->key() == Qt::Key_Right) {
    step(-1);
  } else {
    // The base class ignores the key, which lets it travel on to the parent widget.
    QWidget::keyPressEvent(event);
    return;
  }
  event->accept();
}

void SidebarResizeHandle::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // The focus tint is drawn in paintEvent, so gaining or losing the focus needs a repaint.
  update();
}

void SidebarResizeHandle::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

void SidebarResizeHandle::enterEvent(QEnterEvent*) {
  hovering_ = true;
  follow();
}

void SidebarResizeHandle::leaveEvent(QEvent*) {
  hovering_ = false;
  follow();
}

void SidebarResizeHandle::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pressX_ = event->globalPosition().x();
}

// Positions are global because the strip itself moves as the panel resizes; local ones would shift
// under the pointer.
void SidebarResizeHandle::mouseMoveEvent(QMouseEvent* event) {
  if (!pressX_ || !(event->buttons() & Qt::LeftButton)) return;
  const double translation = event->globalPosition().x() - *pressX_;
  if (!startWidth_) {
    // Movement of less than 1 point starts no drag, so a plain click leaves the width alone.
    if (std::abs(translation) < 1) return;
    // Measured from where the drag began, not from the last step.
    startWidth_ = sidebarWidth();
    // Must come after startWidth_ is set, since dragging() looks at that.
    follow();
  }
  set(dragged(*startWidth_, translation, available()));
}

void SidebarResizeHandle::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressX_.reset();
  // Cleared before follow, which would otherwise still see a drag and keep the line lit.
  startWidth_.reset();
  hovering_ = rect().contains(event->position().toPoint());
  follow();
}

// Qt sends the second press here instead of to mousePressEvent, so pressX_ stays empty and moving
// before the release starts no drag.
void SidebarResizeHandle::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) resetWidth();
}

}  // namespace brevanto
