/*
 * Passes on the updater's readiness only when it changes, and keeps the menu command's enabled
 * state in step with it.
 */
#include "app/Updater.h"

#include <QAction>

namespace brevanto {

void Updater::report(bool canCheck) {
  if (canCheck == canCheck_) return;
  canCheck_ = canCheck;
  emit canCheckChanged(canCheck);
}

CheckForUpdatesCommand::CheckForUpdatesCommand(Updater& updater, QObject* parent)
    : QObject(parent), action_(new QAction(QString::fromUtf8(kTitle.data(), kTitle.size()), this)) {
  action_->setMenuRole(QAction::ApplicationSpecificRole);
  // Set by hand once, because canCheckChanged tells only of later changes.
  action_->setEnabled(updater.canCheck());
  connect(&updater, &Updater::canCheckChanged, action_, &QAction::setEnabled);
  // With the updater as context, the connection ends when it is destroyed, so the captured
  // reference is not used afterwards.
  connect(action_, &QAction::triggered, &updater, [&updater] {
    if (updater.canCheck()) updater.checkForUpdates();
  });
}

}  // namespace brevanto
