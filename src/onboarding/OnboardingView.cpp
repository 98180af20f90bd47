#include "onboarding/OnboardingView.h"

#include <algorithm>

#include <QVBoxLayout>

#include "app/AppModel.h"
#include "design/BVButton.h"
#include "design/Transitions.h"
#include "memory/MemoryStore.h"
#include "onboarding/PermissionStepView.h"
#include "onboarding/PermissionSteps.h"
#include "onboarding/SurveyView.h"

namespace brevanto {

namespace {

constexpr int kPadding = 48;

// Takes `old` out of its layout and lets it leave (sliding out, then deleted).
void leave(QWidget* old, bool animated) {
  if (!old) return;
  if (auto* parentLayout = old->parentWidget() ? old->parentWidget()->layout() : nullptr)
    parentLayout->removeWidget(old);
  old->raise();
  if (animated)
    StepTransition::remove(old, [old] { old->deleteLater(); });
  else
    old->deleteLater();
}

}  // namespace

OnboardingView::OnboardingView(AppModel& app, QWidget* parent, SurveyModel::Wait wait)
    : QWidget(parent), app_(app), wait_(std::move(wait)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);

  // The person's earlier answers, when they gave any, are where the survey starts.
  if (const auto& stored = app_.memory().memory().profile) profile_ = *stored;

  surveyModel_ = new SurveyModel(profile_, wait_, {}, this);
  connect(surveyModel_, &SurveyModel::finished, this, &OnboardingView::finishSurvey);
  survey_ = new SurveyView(*surveyModel_);
  phaseView_ = survey_;
  column->addWidget(survey_);

  // The help behind "Show Me How", also when the permissions model sends
  // the person there because the system will not ask again.
  connect(&app_.permissions(), &PermissionsModel::openSettingsRequested, this, [this](const QUrl& url) {
    if (phase_ == Phase::permissions) showHelp(PermissionSteps::helpKind(url.toString().toStdString()));
  });
}

OnboardingView::~OnboardingView() = default;

std::vector<PermissionKind> OnboardingView::steps() const { return PermissionSteps::steps(profile_); }

void OnboardingView::finishSurvey(bool skipped) {
  if (phase_ != Phase::survey) return;
  if (!skipped) app_.applyProfile(profile_);
  phase_ = Phase::permissions;

  auto* page = new QWidget(this);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(32);
  column->addStretch(1);
  dots_ = new StepDots;
  column->addWidget(dots_, 0, Qt::AlignHCenter);
  stepHolder_ = new QWidget;
  auto* holder = new QVBoxLayout(stepHolder_);
  holder->setContentsMargins(0, 0, 0, 0);
  column->addWidget(stepHolder_, 0, Qt::AlignHCenter);
  column->addStretch(1);

  // The survey goes (its model with it) and the first step slides in. Only the
  // step moves: a fade inside another fade does not draw.
  QWidget* old = phaseView_;
  SurveyModel* model = surveyModel_;
  survey_ = nullptr;
  surveyModel_ = nullptr;
  leave(old, false);
  if (model) connect(old, &QObject::destroyed, model, &QObject::deleteLater);
  old->hide();

  phaseView_ = page;
  layout()->addWidget(page);
  page->show();
  layout()->activate();
  step_ = steps().front();
  showStep(true);
}

void OnboardingView::showStep(bool animated) {
  const std::vector<PermissionKind> list = steps();
  const auto at = std::find(list.begin(), list.end(), step_);
  dots_->set(static_cast<int>(list.size()), at == list.end() ? 0 : static_cast<int>(at - list.begin()));

  leave(help_, false);
  help_ = nullptr;
  leave(stepView_, animated);
  stepView_ = new PermissionStepView(app_, step_, stepHolder_);
  connect(stepView_, &PermissionStepView::continued, this, &OnboardingView::advance);
  connect(stepView_, &PermissionStepView::helpRequested, this, &OnboardingView::showHelp);
  stepHolder_->layout()->addWidget(stepView_);
  stepView_->setMinimumWidth(440);
  stepView_->show();
  if (animated) {
    stepHolder_->layout()->activate();
    StepTransition::insert(stepView_);
  }
  stepView_->setFocus();
}

void OnboardingView::showHelp(PermissionKind kind) {
  if (!stepView_ || help_) return;
  stepView_->hide();
  help_ = new PermissionHelpPage(kind, stepHolder_);
  help_->setMinimumWidth(440);
  stepHolder_->layout()->addWidget(help_);
  help_->show();
  connect(help_, &PermissionHelpPage::done, this, [this] {
    leave(help_, false);
    help_ = nullptr;
    if (stepView_) {
      stepView_->show();
      stepView_->setFocus();
    }
  });
  help_->doneButton()->setFocus();
}

void OnboardingView::advance() {
  const std::vector<PermissionKind> list = steps();
  const auto at = std::find(list.begin(), list.end(), step_);
  if (at != list.end() && at + 1 != list.end()) {
    step_ = *(at + 1);
    showStep(true);
    return;
  }
  // No take starts: the main window follows to the start screen.
  app_.setHasCompletedOnboarding(true);
}

}  // namespace brevanto
