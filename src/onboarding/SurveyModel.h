#pragma once
// Thread: main. The creator survey's logic, apart from its drawing: five questions,
// one a page, whose answers are written into the profile the owner lends it. The two
// questions that take several answers wait for Continue; the three that take one
// move on by themselves a moment after a pick. The survey stores and applies
// nothing: when it ends it says whether the person answered to the end or skipped.

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include <QObject>

#include "design/Mascot.h"
#include "memory/CreatorProfile.h"

namespace brevanto {

class SurveyModel : public QObject {
  Q_OBJECT
 public:
  enum class Question { making, destinations, appearance, delivery, polish };
  static constexpr int kQuestions = 5;

  // What one page shows besides its answers.
  struct Page {
    Mascot pose;
    std::string_view title;
    std::string_view explanation;
    bool severalAnswers;  // a grid of cards that toggle, and Continue; else a list
  };
  static Page page(Question question);

  // The pause after a pick on a one-answer page before the next page shows.
  static constexpr std::chrono::milliseconds kPause{260};
  static constexpr std::chrono::milliseconds kReducedPause{120};

  // Runs `then` once `wait` has passed (on the main thread); the program's timer
  // unless a test brings its own clock.
  using Wait = std::function<void(std::chrono::milliseconds wait, std::function<void()> then)>;

  // Edits `profile`, which must outlive the survey. `reduceMotion` says whether the
  // person asked for less motion (the design kit's setting when empty).
  explicit SurveyModel(CreatorProfile& profile, Wait wait = {}, std::function<bool()> reduceMotion = {},
                       QObject* parent = nullptr);

  Question question() const { return question_; }
  bool isAdvancing() const { return isAdvancing_; }
  const CreatorProfile& profile() const { return profile_; }
  bool reducesMotion() const;

  // The answer cards of the page shown, in case order.
  int optionCount() const;
  CreatorProfile::Card option(int index) const;
  bool isSelected(int index) const;
  // A card tapped: on a grid page the case joins the set or leaves it; on a list
  // page it becomes the answer and the survey moves on after the pause (also when
  // it was the answer already).
  void pick(int index);

  bool hasBack() const { return question_ != Question::making; }
  bool hasContinue() const { return page(question_).severalAnswers; }
  // Continue is offered and something on its page is chosen.
  bool canContinue() const;

  // One page back (none before the first); the answers stay.
  void back();
  // The next page, or the end (finished with false) after the last.
  void advance();
  // advance() once the pause has passed; picks during the pause move on only once.
  void advanceAfterPause();
  // Ends the survey at once (finished with true); the answers so far stay.
  void skip();

 signals:
  // A new page; `forward` unless it came from Back.
  void questionChanged(bool forward);
  // A card's selection changed.
  void answersChanged();
  void finished(bool skipped);

 private:
  void show(Question question, bool forward);

  CreatorProfile& profile_;
  Wait wait_;
  std::function<bool()> reduceMotion_;
  Question question_ = Question::making;
  bool isAdvancing_ = false;
  bool ended_ = false;
};

}  // namespace brevanto
