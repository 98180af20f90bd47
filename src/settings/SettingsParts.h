#pragma once
// Thread: main. Small parts the settings tabs build their rows from: state dots, the
// orange line of a failure, small buttons, a row of widgets, and a group (header,
// form, footers).

#include <initializer_list>
#include <string_view>

#include <QColor>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace brevanto {

class SettingsForm;

inline QString qtext(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A state dot, `side` pixels across; painted by paintDot, which also names its
// colour in the "dotColor" property.
inline constexpr int kStateDot = 7;
QLabel* dot(QWidget* parent, int side = kStateDot);
void paintDot(QLabel* label, const QColor& color, const QString& name);

// A failure line: small, orange, wrapping.
QLabel* orangeLine(const QString& name, QWidget* parent);
QPushButton* smallButton(const QString& text, const QString& name, QWidget* parent);
// A small button whose press removes or forgets something: its title in red.
QPushButton* destructiveButton(const QString& text, const QString& name, QWidget* parent);
// The widgets side by side, centred vertically; a null among them is a flexible space.
QWidget* rowOf(QWidget* parent, std::initializer_list<QWidget*> widgets);
// A group: its header when it has one, the form, and its footers below.
QWidget* section(QWidget* parent, const QString& header, SettingsForm* form, std::initializer_list<QLabel*> footers,
                 const QString& name);

}  // namespace brevanto
