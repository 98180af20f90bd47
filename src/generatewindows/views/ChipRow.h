#pragma once
// Thread: main. A row of small word chips (wrapping onto more lines when narrow):
// pressing one hands its word to the owner, which adds it to a prompt. It asks for
// the height its rows take at its own width, whatever width its column gives it.

#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "generatewindows/views/GeneratePress.h"

namespace brevanto {

class WordChip : public GeneratePressButton {
  Q_OBJECT
 public:
  explicit WordChip(const QString& word, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintLabel(QPainter& painter, const QRect& rect) override;
};

class ChipRow : public QWidget {
  Q_OBJECT
 public:
  // "Add " + the word + " to the prompt".
  static QString accessibleNameOf(const std::string& word);

  ChipRow(std::vector<std::string> words, std::function<void(const std::string&)> insert, QWidget* parent = nullptr);
  const std::vector<WordChip*>& chips() const { return chips_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::vector<WordChip*> chips_;
};

}  // namespace brevanto
