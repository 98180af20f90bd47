#pragma once
// Thread: main. The start screen's small cards and the grid they flow in: a
// direction card (its symbol, title, promise, length and shapes; marked when the
// brief uses it) and a suggestion card (a symbol, a title and a detail, the request
// as its tooltip). Both are buttons that run their owner's action; neither changes
// a model itself.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <QAbstractButton>
#include <QFont>

#include "design/Motion.h"
#include "home/HomeSuggestions.h"
#include "model/directions/Direction.h"

class QPainter;

namespace brevanto {

// What the start screen's cards share: their fonts and their row of chips.
namespace CardParts {
inline constexpr int kChipHeight = 16;
QFont titleFont();  // 13 pt semibold
QFont lineFont();   // 11 pt, the line under the title
QFont chipFont();   // 10 pt medium, digits of one width
// The texts as capsules left to right from `topLeft`, 4 apart, in the secondary colour.
void paintChips(QPainter& painter, QPointF topLeft, const std::vector<std::string>& texts, const QPalette& palette);
}  // namespace CardParts

class DirectionCard : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kInset = 12;
  static constexpr double kRadius = 14;

  DirectionCard(Direction direction, bool picked, QWidget* parent = nullptr);

  const Direction& direction() const { return direction_; }
  bool isPicked() const { return picked_; }
  void setPicked(bool picked);
  // The chips' texts: the default length in words, then each shape.
  std::vector<std::string> chipTexts() const;
  // The symbol of a preview key ("launch" sparkles …; any other key "scribble").
  static std::string_view previewSymbol(std::string_view preview);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  Direction direction_;
  bool picked_;
  AnimatedValue hover_{0};
  AnimatedValue pick_{0};
  AnimatedValue scale_{1};
};

class SuggestionCard : public QAbstractButton {
  Q_OBJECT
 public:
  explicit SuggestionCard(HomeSuggestions::Suggestion suggestion, QWidget* parent = nullptr);
  const HomeSuggestions::Suggestion& suggestion() const { return suggestion_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  HomeSuggestions::Suggestion suggestion_;
  AnimatedValue hover_{0};
  AnimatedValue scale_{1};
};

// Cards in as many columns of at least `minimumColumn` as the width holds, 12 apart
// each way (the design kit's grid layout).
class CardGrid : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSpacing = 12;
  explicit CardGrid(int minimumColumn, QWidget* parent = nullptr);
  void setCards(std::vector<QWidget*> cards);
  const std::vector<QWidget*>& cards() const { return cards_; }
  int columns(int width) const;

 private:
  class GalleryGridLayout* grid_ = nullptr;
  std::vector<QWidget*> cards_;
};

}  // namespace brevanto
