#include "onboarding/OnboardingView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "capture/devices/Permissions.h"
#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/Mascot.h"

namespace brevanto {

namespace {

QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QLabel* centred(std::string_view text, const QFont& font) {
  auto* label = new QLabel(qtext(text));
  label->setFont(font);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  return label;
}

}  // namespace

OnboardingView::OnboardingView(AppModel& app, QWidget* parent) : QWidget(parent), app_(app) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(48, 32, 48, 32);
  column->setSpacing(12);
  column->addStretch(2);
  auto* mascot = new MascotView(Mascot::welcome, 120);
  column->addWidget(mascot, 0, Qt::AlignHCenter);
  column->addSpacing(8);
  column->addWidget(centred(kTitle, DesignFont::title()));
  auto* body = centred(kBody, DesignFont::body());
  QPalette colours = body->palette();
  colours.setColor(QPalette::WindowText, DesignColor::secondary(colours));
  body->setPalette(colours);
  column->addWidget(body);
  column->addSpacing(12);
  start_ = new BVButton(qtext(kStart), BVButtonStyle::Kind::primary);
  column->addWidget(start_, 0, Qt::AlignHCenter);
  screenNote_ = centred(kNoScreen, DesignFont::caption());
  screenNote_->setPalette(colours);
  column->addWidget(screenNote_);
  column->addStretch(3);

  connect(start_, &QAbstractButton::clicked, this, [this] { app_.setHasCompletedOnboarding(true); });
  connect(&app_.permissions(), &PermissionsModel::screenChanged, this, &OnboardingView::follow);
  connect(&app_, &AppModel::hasCompletedOnboardingChanged, this, &OnboardingView::follow);
  follow();
}

void OnboardingView::follow() {
  // Once the welcome is done, only the screen keeps the person here: the note says why.
  start_->setVisible(!app_.hasCompletedOnboarding());
  screenNote_->setVisible(app_.permissions().screen() != PermissionState::granted);
}

}  // namespace brevanto
