#pragma once
// Thread: main. The line beside a button that tells how its last run went: small,
// in the secondary colour, at most two lines, hidden while there is nothing to say.

#include <optional>

#include <QString>

class QLabel;
class QWidget;

namespace brevanto {

QLabel* statusLine(QWidget* parent);
// Shows the text, or hides the line for none.
void showStatus(QLabel* line, const std::optional<QString>& text);
// The text's first `count` characters, never half of one.
QString firstCharacters(const QString& text, int count);

}  // namespace brevanto
