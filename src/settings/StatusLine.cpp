/*
 * Makes and fills a caption label about two text lines high, with the full message in its tooltip.
 */
#include "settings/StatusLine.h"

#include <QLabel>

#include "settings/SettingsForm.h"

namespace brevanto {

QLabel* statusLine(QWidget* parent) {
  QLabel* line = SettingsForm::caption(QString(), parent);
  line->setTextFormat(Qt::PlainText);
  line->setTextInteractionFlags(Qt::TextSelectableByMouse);
  line->setMaximumHeight(line->fontMetrics().lineSpacing() * 2 + 2);
  // An ignored width lets a long message be cut off instead of widening the row.
  line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  line->hide();
  return line;
}

void showStatus(QLabel* line, const std::optional<QString>& text) {
  line->setText(text.value_or(QString()));
  line->setToolTip(text.value_or(QString()));
  line->setVisible(text.has_value());
}

QString firstCharacters(const QString& text, int count) {
  qsizetype end = 0;
  // A surrogate pair moves end by two: with "a", an emoji and "b", count 2 gives 1, then 3.
  for (int taken = 0; taken < count && end < text.size(); ++taken)
    end += text.at(end).isHighSurrogate() && end + 1 < text.size() ? 2 : 1;
  return text.left(end);
}

}  // namespace brevanto
