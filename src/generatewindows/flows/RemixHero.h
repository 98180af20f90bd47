#pragma once
// Thread: main. The two wide views above the library's cards: the Remix banner, which
// leads to the character swap with the time and cost of one run, and the note that
// says how many video-with-sound flows wait for the person's Hugging Face token.

#include <functional>
#include <string>

#include <QAbstractButton>
#include <QWidget>

#include "design/Motion.h"

namespace brevanto {

class RemixHero : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr const char* kAccessibleName = "Remix: swap yourself for a character";
  static constexpr const char* kLine =
      "Swap yourself for any character, keeping your voice, framing and every head turn.";
  // "A pass of 4.8 s · about 2 min · ~$0.02 once the GPU is up".
  static std::string passLine(const std::string& estimate);

  RemixHero(std::string estimate, std::function<void()> open, QWidget* parent = nullptr);
  bool hovering() const { return hovering_; }
  double borderOpacity() const { return hovering_ ? 0.5 : 0.2; }
  const std::string& estimate() const { return estimate_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  std::string estimate_;
  std::function<void()> open_;
  bool hovering_ = false;
  AnimatedValue press_{1};
  AnimatedValue border_{0.2};
};

class TokenNote : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kDetail =
      "They run LTX-2.5, which needs your free Hugging Face token. Add it once and they all open.";
  static std::string headline(long long count);

  TokenNote(long long count, std::function<void()> addToken, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace brevanto
