/*
 * Provides a frameless, see-through scroll area for one direction, and a filter that lets the
 * wheel scroll an area even over sliders, spin boxes and combo boxes. The filter listens on the
 * whole application but acts only on controls inside its own area. A vertical area installs it on
 * itself; a horizontal one instead turns vertical wheel movement into sideways scrolling.
 */
#include "design/ScrollAreas.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QWheelEvent>

#include "design/DesignTokens.h"

namespace brevanto {

namespace {

bool takesWheelTurns(const QWidget* widget) {
  // A scroll bar is how the area scrolls, so it keeps the wheel.
  return (qobject_cast<const QAbstractSlider*>(widget) && !qobject_cast<const QScrollBar*>(widget)) ||
         qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QComboBox*>(widget);
}

class WheelPastControls : public QObject {
 public:
  // Doubles as the mark by which scrollWheelPastControls finds a filter already in place.
  static constexpr const char* name = "wheelPastControls";

  explicit WheelPastControls(QAbstractScrollArea* area) : QObject(area), area_(area) {
    setObjectName(QLatin1String(name));
    // Watching the application covers controls added to the area later, with no need to register
    // each one.
    qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    // Every event of the application passes here, so the cheap type test comes before the casts
    // and the ancestor check.
    if (type != QEvent::Wheel && type != QEvent::Polish) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !takesWheelTurns(widget) || !area_->isAncestorOf(widget)) return false;
    // Polish reaches a widget before it is first shown. StrongFocus still takes focus by click and
    // Tab, just not by the wheel.
    if (type == QEvent::Polish) {
      // A wheel turn would otherwise hand the focus to the control under the pointer.
      if (widget->focusPolicy() == Qt::WheelFocus) widget->setFocusPolicy(Qt::StrongFocus);
      return false;
    }
    // A control the person has focused keeps the wheel and changes its value.
    if (widget->hasFocus()) return false;
    // Ignored and filtered: the application hands the turn on to the parents, up to
    // the area's viewport, which scrolls.
    event->ignore();
    return true;
  }

 private:
  QAbstractScrollArea* area_;
};

}  // namespace

void scrollWheelPastControls(QAbstractScrollArea* area) {
  // Calling this twice for one area, or with null, adds nothing; a second filter would only repeat
  // the work.
  if (area && !area->findChild<QObject*>(QLatin1String(WheelPastControls::name), Qt::FindDirectChildrenOnly)) {
    // The area is the parent and deletes the filter with itself.
    new WheelPastControls(area);
  }
}

ClearScrollArea::ClearScrollArea(Qt::Orientation orientation, QWidget* parent)
    : QScrollArea(parent), orientation_(orientation) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  viewport()->setAutoFillBackground(false);
  setAttribute(Qt::WA_TranslucentBackground);
  // Hidden bars still hold the scroll position, which wheelEvent relies on for the horizontal
  // case.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  if (orientation == Qt::Horizontal) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return;
  }
  scrollWheelPastControls(this);
  // The handle's colour goes into the style sheet as HexArgb so that its transparency is kept.
  const QColor handle = DesignColor::tertiary(palette());
  verticalScrollBar()->setStyleSheet(
      QStringLiteral("QScrollBar:vertical { width: 6px; background: transparent; margin: 2px 0 2px 0; }"
                     "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; }"
                     "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                     "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
          .arg(handle.name(QColor::HexArgb)));
}

void ClearScrollArea::wheelEvent(QWheelEvent* event) {
  // Turns that already carry a sideways part go to the base class unchanged.
  if (orientation_ == Qt::Horizontal && event->angleDelta().x() == 0) {
    QScrollBar* bar = horizontalScrollBar();
    // A usual wheel notch is 120, so it scrolls 60 pixels, towards the start when positive;
    // setValue holds the result within the bar's range.
    bar->setValue(bar->value() - event->angleDelta().y() / 2);
    event->accept();
    return;
  }
  QScrollArea::wheelEvent(event);
}

}  // namespace brevanto
