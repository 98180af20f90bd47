#pragma once
// Thread: main. The grouped form the settings tabs lay their rows in: one rounded
// group of rows, each a label at the leading side and its control at the trailing
// side, with hairlines between rows.

#include <vector>

#include <QFrame>

class QGridLayout;
class QLabel;

namespace brevanto {

class SettingsForm : public QFrame {
  Q_OBJECT
 public:
  explicit SettingsForm(QWidget* parent = nullptr);

  // Adds a row; `trailing` may be none (the leading side then has the whole width).
  // Returns the row's index.
  int addRow(QWidget* leading, QWidget* trailing);
  // Shows or hides a row; a hidden row takes no room and no hairline.
  void setRowVisible(int row, bool visible);
  bool isRowVisible(int row) const;

  // A row title in the body style, with the design kit's symbol before it when given.
  static QWidget* title(const QString& text, std::string_view symbol = {}, QWidget* parent = nullptr);
  // A title with a caption line under it.
  static QWidget* titleWithCaption(const QString& text, const QString& caption, QWidget* parent = nullptr);
  // A section's header above its form: 11 pixels, semibold, the secondary colour.
  static QLabel* header(const QString& text, QWidget* parent = nullptr);
  // A caption line: 11 pixels, the secondary colour, wrapping.
  static QLabel* caption(const QString& text, QWidget* parent = nullptr);

 private:
  void placeHairlines();

  struct Row {
    QWidget* cell = nullptr;
    QWidget* trailing = nullptr;
    QWidget* hairline = nullptr;  // above the row; none for the first
    bool visible = true;
  };
  QGridLayout* grid_ = nullptr;
  int rows_ = 0;
  std::vector<Row> rowWidgets_;
};

}  // namespace brevanto
