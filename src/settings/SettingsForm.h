#pragma once
// Thread: main. The grouped form the settings tabs lay their rows in: one rounded
// group of rows, each a label at the leading side and its control at the trailing
// side, with hairlines between rows; and the header and footers of such a group.

#include <vector>

#include <QFrame>

class QGridLayout;
class QLabel;

namespace brevanto {

class SettingsForm : public QFrame {
  Q_OBJECT
 public:
  explicit SettingsForm(QWidget* parent = nullptr);

  // Adds a row and returns its number; `trailing` may be none, and the leading
  // side then has the group's whole width.
  int addRow(QWidget* leading, QWidget* trailing);
  // Hides or shows a row with its hairline; the hairlines stay between shown rows only.
  void setRowVisible(int row, bool visible);
  bool isRowVisible(int row) const;

  // The header over a group: 13 pixels, semibold.
  static QLabel* header(const QString& text, QWidget* parent = nullptr);
  // A footer under a group: 12 pixels (or the caption's 11 when `small`), the
  // secondary colour, wrapping.
  static QLabel* footer(const QString& text, bool small, QWidget* parent = nullptr);

  // A row title in the body style, with the design kit's symbol before it when given.
  static QWidget* title(const QString& text, std::string_view symbol = {}, QWidget* parent = nullptr);
  // A title with a caption line under it.
  static QWidget* titleWithCaption(const QString& text, const QString& caption, QWidget* parent = nullptr);
  // A caption line: 11 pixels, the secondary colour, wrapping.
  static QLabel* caption(const QString& text, QWidget* parent = nullptr);

 private:
  struct Row {
    QFrame* line = nullptr;  // the hairline above; none for the first
    std::vector<QWidget*> widgets;
    bool visible = true;
  };
  Row& begin();
  void updateLines();

  QGridLayout* grid_ = nullptr;
  std::vector<Row> rows_;
};

}  // namespace brevanto
