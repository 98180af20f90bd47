#pragma once
// Thread: main. The recipe capsule: a small floating card centred at the top of the
// editor's content, 12 points below its edge (under the toolbar), over the rest of
// the window. While a recipe runs
// it shows a spinner, the recipe's name and "2 of 5 · Captions"; when the run is over,
// a check or a warning, the name, the outcome, "Show in File Manager" for an exported file
// and a close button. It follows the window's RecipeRunner and hides while idle.

#include <filesystem>
#include <functional>

#include <QPointer>

#include "design/MaterialCard.h"
#include "editor/RecipeRunner.h"

class QLabel;
class QToolButton;
class QHBoxLayout;
class QVariantAnimation;

namespace brevanto {

class FixedDigitsLabel;
class MiniSpinner;

class RecipeHUD : public MaterialCard {
  Q_OBJECT
 public:
  static constexpr int kTopGap = 12;

  // `reveal` shows a file selected in the file manager. The parent is the window
  // the capsule floats over; `top` is where the window's content begins (0: at its
  // top edge), asked again each time the capsule is placed.
  RecipeHUD(RecipeRunner& runner, std::function<void(const std::filesystem::path&)> reveal, QWidget* parent,
            std::function<int()> top = {});

  RecipeRunner& runner() const { return runner_; }
  // Whether the capsule is on screen or on its way (false while it leaves).
  bool showsState() const { return shown_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void place();
  void enter();
  void leave();
  void fadeInStep();

  RecipeRunner& runner_;
  std::function<void(const std::filesystem::path&)> reveal_;
  std::function<int()> top_;
  MiniSpinner* spinner_ = nullptr;
  QLabel* mark_ = nullptr;
  QLabel* name_ = nullptr;
  FixedDigitsLabel* step_ = nullptr;
  QLabel* message_ = nullptr;
  QToolButton* showFile_ = nullptr;
  QToolButton* close_ = nullptr;
  QPointer<QVariantAnimation> motion_;
  QPointer<QVariantAnimation> stepFade_;
  bool shown_ = false;
  int slide_ = 0;  // points above its place while it enters
};

}  // namespace brevanto
