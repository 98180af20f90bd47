#pragma once
// Thread: main. The first run in the main window, shown until onboarding is done
// and the screen may be recorded: the creator survey, whose answers become the
// person's profile and working defaults, then one step for each permission the
// person will need (screen, camera unless they record the screen only, and
// microphone). The last step marks onboarding done, which the main window follows
// to the start screen.

#include <string_view>
#include <vector>

#include <QWidget>

#include "capture/devices/Permissions.h"
#include "memory/CreatorProfile.h"
#include "onboarding/SurveyModel.h"

namespace brevanto {

class AppModel;
class PermissionHelpPage;
class PermissionStepView;
class StepDots;
class SurveyView;

class OnboardingView : public QWidget {
  Q_OBJECT
 public:
  enum class Phase { survey, permissions };

  // `wait` runs the survey's pause (the program's timer when empty).
  explicit OnboardingView(AppModel& app, QWidget* parent = nullptr, SurveyModel::Wait wait = {});
  ~OnboardingView() override;

  Phase phase() const { return phase_; }
  const CreatorProfile& profile() const { return profile_; }
  // The steps the profile needs, in order.
  std::vector<PermissionKind> steps() const;
  PermissionKind step() const { return step_; }

  // What shows now: the survey in the survey phase, else the step (or, while the
  // person reads it, the help page) and the dots above it.
  SurveyView* survey() const { return survey_; }
  SurveyModel* surveyModel() const { return surveyModel_; }
  PermissionStepView* stepView() const { return stepView_; }
  PermissionHelpPage* helpPage() const { return help_; }
  StepDots* dots() const { return dots_; }

  // The survey's end: the profile applied unless skipped, then the permissions.
  void finishSurvey(bool skipped);
  // The next step, or onboarding done after the last.
  void advance();

 private:
  void showStep(bool animated);
  void showHelp(PermissionKind kind);

  AppModel& app_;
  SurveyModel::Wait wait_;
  Phase phase_ = Phase::survey;
  CreatorProfile profile_;
  PermissionKind step_ = PermissionKind::screen;
  QWidget* phaseView_ = nullptr;
  SurveyModel* surveyModel_ = nullptr;
  SurveyView* survey_ = nullptr;
  StepDots* dots_ = nullptr;
  QWidget* stepHolder_ = nullptr;
  PermissionStepView* stepView_ = nullptr;
  PermissionHelpPage* help_ = nullptr;
};

}  // namespace brevanto
