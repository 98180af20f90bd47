#pragma once
// Thread: main. One choice in the export sheet's list of presets: a button showing
// a selection mark, the title and a detail line (digits of one width), with a slot
// for an extra control under the detail. The whole row, its empty right-hand part
// included, takes the click; the row keeps no state of its own and shows only what
// it is given.

#include <functional>

#include <QAbstractButton>

class QLabel;

namespace brevanto {

class FixedDigitsLabel;

class PresetRow : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kInset = 12;
  static constexpr int kSpacing = 12;
  static constexpr int kTextSpacing = 4;
  static constexpr int kCornerRadius = 8;
  static constexpr int kMarkSize = 16;
  static constexpr double kSelectedFill = 0.07;
  static constexpr const char* kSelectedMark = "largecircle.fill.circle";
  static constexpr const char* kMark = "circle";

  // `accessory`, when given, becomes the row's child under the detail.
  PresetRow(const QString& title, const QString& detail, bool isSelected, std::function<void()> action,
            QWidget* accessory = nullptr, QWidget* parent = nullptr);

  QString title() const { return text(); }
  QString detail() const;
  bool isSelected() const { return selected_; }
  QWidget* accessory() const { return accessory_; }

  void setDetail(const QString& detail);
  void setSelected(bool on);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;
  void nextCheckState() override {}

 private:
  void showMark();

  std::function<void()> action_;
  QLabel* mark_ = nullptr;
  QLabel* title_ = nullptr;
  FixedDigitsLabel* detail_ = nullptr;
  QWidget* accessory_ = nullptr;
  bool selected_ = false;
  bool keyboardFocus_ = false;
};

}  // namespace brevanto
