#pragma once
// Thread: main. "Try" and a wrapping row of example texts under a text input; the
// chip whose text is the input's present one is drawn as chosen, and picking one
// hands its text to the form.

#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "generatewindows/views/GeneratePress.h"

namespace brevanto {

class TryChip : public GeneratePressButton {
  Q_OBJECT
 public:
  TryChip(const QString& text, bool chosen, QWidget* parent = nullptr);
  bool chosen() const { return chosen_; }
  void setChosen(bool chosen);
  QSize sizeHint() const override;

 protected:
  void paintLabel(QPainter& painter, const QRect& rect) override;

 private:
  bool chosen_;
};

class TryChips : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxWidth = 520;
  static constexpr const char* kHelp = "Use this example";

  TryChips(std::vector<std::string> examples, std::string current, std::function<void(std::string)> pick,
           QWidget* parent = nullptr);
  // Marks the chip of the input's present text.
  void setCurrent(const std::string& current);
  const std::vector<TryChip*>& chips() const { return chips_; }
  // As wide as the chips in one row, at most 520 points, and as tall as their rows.
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::vector<std::string> examples_;
  std::vector<TryChip*> chips_;
  std::function<void(std::string)> pick_;
  QWidget* label_ = nullptr;
  QWidget* box_ = nullptr;
};

}  // namespace brevanto
