#pragma once
// Thread: main. One line of text whose digits all take the width of the widest
// digit, so figures that change ("≈ 12 MB", "≈ 148 MB") do not make the line
// jitter and columns of them line up. Qt cannot ask a proportional font for its
// tabular figures, so the line is laid out here: every digit centred in a cell of
// one width, the other characters as the font sets them.

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace brevanto {

class FixedDigitsLabel : public QWidget {
  Q_OBJECT
 public:
  explicit FixedDigitsLabel(const QString& text = {}, QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  void setText(const QString& text);
  // Empty: the palette's text colour.
  void setColor(const QColor& color);

  // The width of a text in a font, digits in their cells.
  static qreal advance(const QString& text, const QFont& font);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QString text_;
  QColor color_;
};

}  // namespace brevanto
