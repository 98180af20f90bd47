// The filming queue of a shoot: the shots still to film in shooting or story order,
// the next one to film, a shot's place in the queue and the counts of what is done.
// Everything is worked out from the shoot each time; nothing is kept.
#include <algorithm>

#include "director/Shoot.h"

namespace brevanto {

namespace {

bool filmable(const ShootShot& shot) {
  return shot.captureKind() != ShootShot::Capture::none && shot.status != ShootShot::Status::skipped;
}

bool usable(const ShootShot& shot) { return shot.chosenTake() != nullptr; }

}  // namespace

std::string_view queueOrderName(Shoot::QueueOrder order) {
  return order == Shoot::QueueOrder::story ? "story" : "shooting";
}

Shoot::QueueOrder queueOrderNamed(std::string_view word) {
  return word == "story" ? Shoot::QueueOrder::story : Shoot::QueueOrder::shooting;
}

std::vector<ShootShot> Shoot::orderedShots(QueueOrder order) const {
  std::vector<ShootShot> queue;
  if (order == QueueOrder::story) {
    for (const auto& shot : shots)
      if (filmable(shot)) queue.push_back(shot);
    return queue;
  }
  for (auto& group : setupGroups())
    for (auto& shot : group.shots)
      if (filmable(shot)) queue.push_back(std::move(shot));
  return queue;
}

std::optional<ShootShot> Shoot::nextShot(QueueOrder order, const std::optional<std::string>& after) const {
  std::vector<ShootShot> queue = orderedShots(order);
  if (after) {
    const auto current = std::ranges::find(queue, *after, &ShootShot::id);
    // The shots after the current one, then from the start up to it: it comes last.
    if (current != queue.end()) std::rotate(queue.begin(), current + 1, queue.end());
  }
  const auto next = std::ranges::find_if(queue, [](const ShootShot& shot) { return !usable(shot); });
  if (next == queue.end()) return std::nullopt;
  return std::move(*next);
}

std::optional<std::pair<std::int64_t, std::int64_t>> Shoot::position(const std::string& shotID,
                                                                     QueueOrder order) const {
  const std::vector<ShootShot> queue = orderedShots(order);
  const auto it = std::ranges::find(queue, shotID, &ShootShot::id);
  if (it == queue.end()) return std::nullopt;
  return std::pair{static_cast<std::int64_t>(it - queue.begin()) + 1, static_cast<std::int64_t>(queue.size())};
}

Shoot::Progress Shoot::progress() const {
  Progress progress;
  const std::vector<SetupGroup> groups = setupGroups();
  for (const auto& group : groups)
    for (const auto& shot : group.shots) {
      if (!filmable(shot)) continue;
      ++(usable(shot) ? progress.recorded : progress.toRecord);
      if (shot.status == ShootShot::Status::picked) ++progress.picked;
    }
  progress.skipped = std::ranges::count(shots, ShootShot::Status::skipped, &ShootShot::status);
  for (const auto& group : groups) {
    std::int64_t total = 0, done = 0;
    for (const auto& shot : group.shots)
      if (filmable(shot)) {
        ++total;
        if (shot.status == ShootShot::Status::picked) ++done;
      }
    if (total == 0) continue;
    const auto place = std::ranges::find(progress.places, group.location, &Progress::Place::location);
    if (place != progress.places.end()) {
      place->total += total;
      place->done += done;
    } else {
      progress.places.push_back({group.location, done, total});
    }
  }
  return progress;
}

}  // namespace brevanto
