#pragma once
// Thread: main. One titled group of the inspector's form: a header, rows of labelled
// controls, and an optional footer note in the secondary colour.

#include <initializer_list>

#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace brevanto {

class InspectorSection : public QWidget {
  Q_OBJECT
 public:
  explicit InspectorSection(const QString& title, QWidget* parent = nullptr);

  static constexpr int kLabelWidth = 64;

  QLabel* header() const { return header_; }
  // The section's content, top to bottom, on its card.
  QVBoxLayout* column() const { return column_; }
  // Adds a row of a label and a control at the end of `into` (the card's column by
  // default). A hidden row takes no room.
  void addRow(const QString& label, QWidget* control, QVBoxLayout* into = nullptr);
  void setRowShown(QWidget* control, bool shown);
  // Whether the row of a control is shown within the section.
  bool showsRow(QWidget* control) const { return control->isVisibleTo(this); }
  // Disabling a row dims its label with its control.
  void setRowEnabled(QWidget* control, bool enabled);
  // Gives the rows of these controls one label column wide enough for the longest
  // of their labels (at least kLabelWidth), so that no label is cut.
  void widenLabels(std::initializer_list<QWidget*> controls);
  // Empty text hides the footer.
  void setFooter(const QString& text);
  QString footer() const;

  // A small note in the secondary colour (for footers and notes under controls).
  static QLabel* note(const QString& text = {});

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* header_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QLabel* footer_ = nullptr;
};

}  // namespace brevanto
