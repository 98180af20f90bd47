#pragma once
// Thread: main. The card of one recording recipe, as the recipe sheet's row and the
// recipes shelf show it: the recipe's symbol, its title and the suggestion's needs
// (else its reason) on up to three lines. The whole card is one button that shrinks
// a little while held; a checked card is the picked one.

#include <string>

#include <QAbstractButton>

#include "design/Motion.h"
#include "model/recipes/RecipeSuggestion.h"

namespace brevanto {

// The symbol of a recording recipe on its card and in the Recipes menu.
std::string recordingRecipeSymbol(RecordingRecipe recipe);

class RecipeCard : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kPadding = 12;
  static constexpr int kShortest = 104;
  static constexpr int kDetailLines = 3;

  explicit RecipeCard(const RecipeSuggestion& suggestion, QWidget* parent = nullptr);

  RecordingRecipe recipe() const { return recipe_; }
  QString title() const;
  // The second line: what the recording still needs, else why the recipe fits it.
  QString detail() const { return detail_; }
  bool hovering() const { return hovering_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
  void checkStateSet() override;
  void nextCheckState() override;

 private:
  // The detail as drawn in a card `width` wide: whole lines, the last cut short when
  // it would need more than three.
  QStringList detailLines(int width) const;

  RecordingRecipe recipe_;
  QString detail_;
  bool hovering_ = false;
  AnimatedValue scale_{1};
  AnimatedValue hover_{0};     // 1 while the pointer is over the card
  AnimatedValue selected_{0};  // 1 while checked
};

}  // namespace brevanto
