/*
 * Makes the small widgets that settings rows are put together from. Each function returns a widget
 * owned by the parent it is given, and the object name or property set on it lets it be found
 * later. rowOf() and section() also take over widgets made elsewhere, moving them under a new box,
 * so callers may build those without a parent.
 */
#include "settings/SettingsParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "design/DesignTokens.h"
#include "settings/SettingsForm.h"

namespace brevanto {

QLabel* dot(QWidget* parent, int side) {
  auto* label = new QLabel(parent);
  label->setObjectName(QStringLiteral("stateDot"));
  label->setFixedSize(side, side);
  return label;
}

void paintDot(QLabel* label, const QColor& color, const QString& name) {
  label->setProperty("dotColor", name);
  const qreal ratio = label->devicePixelRatioF();
  const QSize size = label->size();
  // Sized in device pixels: a 7 pixel dot at ratio 2 gets a 14 by 14 pixmap. With the ratio set on
  // it, the painter still works in the label's 7 by 7 coordinates.
  QPixmap disc(size * ratio);
  disc.setDevicePixelRatio(ratio);
  disc.fill(Qt::transparent);
  QPainter painter(&disc);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawEllipse(QRectF(QPointF(0, 0), QSizeF(size)));
  // The painter must let go of the pixmap before the label takes it.
  painter.end();
  label->setPixmap(disc);
}

QLabel* orangeLine(const QString& name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setFont(DesignFont::caption());
  label->setWordWrap(true);
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, DesignColor::warning());
  label->setPalette(p);
  return label;
}

QPushButton* smallButton(const QString& text, const QString& name, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setFont(DesignFont::caption());
  return button;
}

QPushButton* destructiveButton(const QString& text, const QString& name, QWidget* parent) {
  auto* button = smallButton(text, name, parent);
  QPalette red = button->palette();
  // Changes the title's colour alone; the rest of the button's palette stays.
  red.setColor(QPalette::ButtonText, QColor(Qt::red));
  button->setPalette(red);
  return button;
}

QWidget* rowOf(QWidget* parent, std::initializer_list<QWidget*> widgets) {
  auto* box = new QWidget(parent);
  auto* line = new QHBoxLayout(box);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  for (QWidget* widget : widgets) {
    if (widget == nullptr) {
      line->addStretch(1);
      continue;
    }
    widget->setParent(box);
    line->addWidget(widget, 0, Qt::AlignVCenter);
  }
  return box;
}

QWidget* section(QWidget* parent, const QString& header, SettingsForm* form, std::initializer_list<QLabel*> footers,
                 const QString& name) {
  auto* box = new QWidget(parent);
  box->setObjectName(name);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  if (!header.isEmpty()) column->addWidget(SettingsForm::header(header, box));
  // The box now owns the form, whatever parent it had, and deletes it along with itself.
  form->setParent(box);
  column->addWidget(form);
  for (QLabel* footer : footers) {
    footer->setParent(box);
    column->addWidget(footer);
  }
  return box;
}

}  // namespace brevanto
