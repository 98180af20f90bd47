#include "director/ShootPlanModel.h"

#include "director/DirectorModel.h"

namespace brevanto {

ShootPlanModel::ShootPlanModel(Shoot shoot, DirectorModel& director, QObject* parent)
    : QObject(parent), shoot_(std::move(shoot)), director_(director) {
  timer_.setSingleShot(true);
  timer_.setInterval(kSavePauseMs);
  connect(&timer_, &QTimer::timeout, this, [this] { write(false); });
  connect(&director_, &DirectorModel::shootsChanged, this, &ShootPlanModel::takeInListed);
}

void ShootPlanModel::takeInListed() {
  // An edit waiting to be written wins; the list read after this model's own write
  // brings nothing new.
  if (deleted_ || writing_ || timer_.isActive()) return;
  const auto listed = director_.shoot(shoot_.id);
  if (!listed || *listed == shoot_) return;
  shoot_ = *listed;
  emit shootChanged();
}

void ShootPlanModel::change(const std::function<void(Shoot&)>& edit) {
  if (deleted_) return;
  edit(shoot_);
  emit shootChanged();
  scheduleSave();
}

void ShootPlanModel::replace(Shoot shoot) {
  if (deleted_) return;
  timer_.stop();
  shoot_ = std::move(shoot);
  emit shootChanged();
}

void ShootPlanModel::scheduleSave() {
  if (deleted_) return;
  timer_.start();  // a running pause starts again
}

bool ShootPlanModel::saveNow() {
  timer_.stop();
  if (deleted_) return false;
  return write(true);
}

bool ShootPlanModel::write(bool takeIn) {
  if (deleted_) return false;
  Shoot saved;
  writing_ = true;
  try {
    saved = director_.saveKeepingProgress(shoot_);
  } catch (const std::exception& error) {
    writing_ = false;
    setMessage(std::string(kSaveFailed) + error.what());
    return false;
  }
  writing_ = false;
  // The delayed write leaves the plan being edited as it is; an immediate one
  // takes in what was stored.
  if (takeIn) {
    saved.updated = shoot_.updated;
    shoot_ = std::move(saved);
    emit shootChanged();
  }
  setMessage(std::nullopt);
  return true;
}

bool ShootPlanModel::remove() {
  timer_.stop();
  deleted_ = true;
  try {
    Shoot::remove(shoot_.id, director_.folder());
  } catch (const std::exception& error) {
    setMessage(std::string(error.what()));
    return false;
  }
  director_.reload();
  return true;
}

void ShootPlanModel::forget() {
  timer_.stop();
  deleted_ = true;
}

void ShootPlanModel::setMessage(std::optional<std::string> message) {
  if (message == message_) return;
  message_ = std::move(message);
  emit messageChanged();
}

}  // namespace brevanto
