#pragma once
// Thread: main. The creator survey as the first run shows it: the mascot in the
// question's pose, the question and its one-line explanation, the answer cards
// (a grid of two columns where several answers fit, else a list) and Back, Skip
// and Continue. Its logic is SurveyModel.

#include <vector>

#include <QAbstractButton>
#include <QWidget>

#include "design/Motion.h"
#include "onboarding/SurveyModel.h"

class QGridLayout;
class QLabel;

namespace brevanto {

class BVButton;
class MascotView;

// One answer card: the symbol, the title and, on list pages, the detail line, with
// a check mark that shows when the card is selected.
class OptionCard : public QAbstractButton {
  Q_OBJECT
 public:
  OptionCard(CreatorProfile::Card card, QWidget* parent = nullptr);

  bool isSelected() const { return selected_; }
  void setSelected(bool selected);
  bool isHovered() const { return hovered_; }
  const CreatorProfile::Card& card() const { return card_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  CreatorProfile::Card card_;
  bool selected_ = false;
  bool hovered_ = false;
  AnimatedValue selection_{0};
  AnimatedValue hover_{0};
  AnimatedValue press_{1};
};

class SurveyView : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::string_view kBack = "Back";
  static constexpr std::string_view kSkip = "Skip";
  static constexpr std::string_view kContinue = "Continue";

  // Asks through `model`, which the view does not own.
  explicit SurveyView(SurveyModel& model, QWidget* parent = nullptr);

  SurveyModel& model() const { return model_; }
  const std::vector<OptionCard*>& cards() const { return cards_; }
  BVButton* backButton() const { return back_; }
  BVButton* skipButton() const { return skip_; }
  BVButton* continueButton() const { return continue_; }
  MascotView* mascot() const { return mascot_; }
  QLabel* titleLabel() const { return title_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void buildPage(bool animated);
  void followAnswers();

  SurveyModel& model_;
  QWidget* page_ = nullptr;
  MascotView* mascot_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* explanation_ = nullptr;
  QWidget* answers_ = nullptr;
  std::vector<OptionCard*> cards_;
  BVButton* back_ = nullptr;
  BVButton* skip_ = nullptr;
  BVButton* continue_ = nullptr;
};

}  // namespace brevanto
