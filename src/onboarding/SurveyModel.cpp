/*
 * Runs the survey as a small state machine over `question_`, writing each answer straight into the
 * borrowed profile. pick() changes the profile and announces it; on a one-answer page it also
 * starts the pause that ends in advance(), while the other pages wait for the owner to call
 * advance(). Page changes go through show(), which signals the new page. Once `ended_` is set, by
 * advance() on the last page or by skip(), later picks and moves do nothing, so finished() is
 * emitted at most once.
 */
#include "onboarding/SurveyModel.h"

#include <iterator>

#include <QPointer>
#include <QTimer>

#include "foundation/EnumTable.h"

namespace brevanto {

namespace {

using P = CreatorProfile;

template <typename E>
constexpr int caseCount() {
  return static_cast<int>(std::size(EnumTable<E>::entries));
}

// Does no bounds check: callers first test the index against optionCount(), which counts the same
// enum's table for the current question.
template <typename E>
E caseAt(int index) {
  return EnumTable<E>::entries[static_cast<std::size_t>(index)].first;
}

// erase() returns how many elements it removed, so 0 means the value was absent and has to be
// added.
template <typename E>
void toggle(std::set<E>& set, E value) {
  if (!set.erase(value)) set.insert(value);
}

}  // namespace

SurveyModel::Page SurveyModel::page(Question question) {
  switch (question) {
    case Question::making:
      return {Mascot::welcome, "What will you make?", "Pick all that fit. Brevanto sets itself up around it.", true};
    case Question::destinations:
      return {Mascot::celebrating, "Where will people watch?", "Sets your starting shape and export.", true};
    case Question::appearance:
      return {Mascot::director, "How do you show up?", "You can change this for any recording.", false};
    case Question::delivery:
      return {Mascot::readingScript, "How do you like to talk?", "Brevanto has a prompter that follows your voice.",
              false};
    case Question::polish:
      return {Mascot::listening, "How should edits feel?", "The assistant cleans up this way unless you say otherwise.",
              false};
  }
  return {Mascot::welcome, {}, {}, false};
}

SurveyModel::SurveyModel(CreatorProfile& profile, Wait wait, std::function<bool()> reduceMotion, QObject* parent)
    : QObject(parent), profile_(profile), wait_(std::move(wait)), reduceMotion_(std::move(reduceMotion)) {}

// Asked afresh for each pause, so a changed setting takes effect from the next pick.
bool SurveyModel::reducesMotion() const { return reduceMotion_ ? reduceMotion_() : ReduceMotion::isOn(); }

int SurveyModel::optionCount() const {
  switch (question_) {
    case Question::making:
      return caseCount<P::Making>();
    case Question::destinations:
      return caseCount<P::Destination>();
    case Question::appearance:
      return caseCount<P::Appearance>();
    case Question::delivery:
      return caseCount<P::Delivery>();
    case Question::polish:
      return caseCount<P::Polish>();
  }
  return 0;
}

CreatorProfile::Card SurveyModel::option(int index) const {
  if (index < 0 || index >= optionCount()) return {};
  switch (question_) {
    case Question::making:
      return P::card(caseAt<P::Making>(index));
    case Question::destinations:
      return P::card(caseAt<P::Destination>(index));
    case Question::appearance:
      return P::card(caseAt<P::Appearance>(index));
    case Question::delivery:
      return P::card(caseAt<P::Delivery>(index));
    case Question::polish:
      return P::card(caseAt<P::Polish>(index));
  }
  return {};
}

bool SurveyModel::isSelected(int index) const {
  if (index < 0 || index >= optionCount()) return false;
  switch (question_) {
    case Question::making:
      return profile_.making.contains(caseAt<P::Making>(index));
    case Question::destinations:
      return profile_.destinations.contains(caseAt<P::Destination>(index));
    case Question::appearance:
      return profile_.appearance == caseAt<P::Appearance>(index);
    case Question::delivery:
      return profile_.delivery == caseAt<P::Delivery>(index);
    case Question::polish:
      return profile_.polish == caseAt<P::Polish>(index);
  }
  return false;
}

// Answers can still change during the pause on a one-answer page: a second pick replaces the
// first, and the pause already running is kept. On a page with several answers, tapping the only
// chosen card empties the set, and canContinue() turns false.
void SurveyModel::pick(int index) {
  if (ended_ || index < 0 || index >= optionCount()) return;
  switch (question_) {
    case Question::making:
      toggle(profile_.making, caseAt<P::Making>(index));
      break;
    case Question::destinations:
      toggle(profile_.destinations, caseAt<P::Destination>(index));
      break;
    case Question::appearance:
      profile_.appearance = caseAt<P::Appearance>(index);
      break;
    case Question::delivery:
      profile_.delivery = caseAt<P::Delivery>(index);
      break;
    case Question::polish:
      profile_.polish = caseAt<P::Polish>(index);
      break;
  }
  // Announced before the pause starts, so the owner can show the choice while the page is still
  // up.
  emit answersChanged();
  if (!page(question_).severalAnswers) advanceAfterPause();
}

// False on the one-answer pages, which have no Continue. advance() does not check this itself, so
// the owner has to.
bool SurveyModel::canContinue() const {
  if (question_ == Question::making) return !profile_.making.empty();
  if (question_ == Question::destinations) return !profile_.destinations.empty();
  return false;
}

void SurveyModel::show(Question question, bool forward) {
  question_ = question;
  emit questionChanged(forward);
}

// Stepping by number relies on Question's values being consecutive and in page order: appearance
// is 2, so back gives 1, destinations. hasBack() stops the step below 0, as the polish test in
// advance() stops the one past 4.
void SurveyModel::back() {
  if (ended_ || !hasBack()) return;
  show(static_cast<Question>(static_cast<int>(question_) - 1), false);
}

void SurveyModel::advance() {
  if (ended_) return;
  if (question_ == Question::polish) {
    // Set before the signal, so a slot that calls back into the survey finds it already ended.
    ended_ = true;
    emit finished(false);
    return;
  }
  show(static_cast<Question>(static_cast<int>(question_) + 1), true);
}

void SurveyModel::advanceAfterPause() {
  if (isAdvancing_ || ended_) return;
  isAdvancing_ = true;
  const auto pause = reducesMotion() ? kReducedPause : kPause;
  // A supplied `wait_` may run the callback after the survey is destroyed; the QPointer is null by
  // then and the callback returns.
  QPointer<SurveyModel> self(this);
  auto then = [self] {
    if (!self) return;
    // Cleared before advance(), so whoever handles the page change sees no pause running and a new
    // pick can start its own.
    self->isAdvancing_ = false;
    self->advance();
  };
  if (wait_)
    wait_(pause, std::move(then));
  else
    QTimer::singleShot(pause, this, std::move(then));
}

// A pause may still be running here; its callback then reaches advance(), which returns because
// `ended_` is set.
void SurveyModel::skip() {
  if (ended_) return;
  ended_ = true;
  emit finished(true);
}

}  // namespace brevanto
