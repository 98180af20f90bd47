#pragma once
// Thread: main. One titled group of the inspector's form: a header, rows of labelled
// controls, and an optional footer note in the secondary colour.

#include <QString>
#include <QWidget>

class QFormLayout;
class QLabel;
class QVBoxLayout;

namespace brevanto {

class InspectorSection : public QWidget {
  Q_OBJECT
 public:
  explicit InspectorSection(const QString& title, QWidget* parent = nullptr);

  QLabel* header() const { return header_; }
  // Rows of a label and a control.
  QFormLayout* form() const { return form_; }
  // Whole-width content above or below the form, in order.
  QVBoxLayout* column() const { return column_; }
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
  QFormLayout* form_ = nullptr;
  QLabel* footer_ = nullptr;
};

}  // namespace brevanto
