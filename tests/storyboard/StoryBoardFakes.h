#pragma once
// What the storyboard's view tests drive by hand: the waits and the frames of the
// scene thumbnails. Waits and frame loads are held until the test lets them go.

#include <chrono>
#include <deque>
#include <functional>
#include <vector>

#include <QColor>
#include <QImage>
#include <QPointer>

#include "storyboard/views/SceneCard.h"

namespace brevanto::testing {

class FakeFrames {
 public:
  // Each frame asked for is a picture of this colour, 320 by 180.
  QColor colour = QColor(200, 90, 40);

  SceneFrames frames() {
    SceneFrames out;
    out.after = [this](std::chrono::milliseconds delay, QObject* context, std::function<void()> run) {
      waits_.push_back({delay, QPointer(context), std::move(run)});
    };
    out.frame = [this](const StoryBoard::Scene&, double atMs, QObject* context, std::function<void(QImage)> done) {
      loads_.push_back({atMs, QPointer(context), std::move(done)});
    };
    return out;
  }

  // The frames asked for and not answered yet, in order.
  std::vector<double> asked() const {
    std::vector<double> out;
    for (const auto& load : loads_) out.push_back(load.atMs);
    return out;
  }
  // The pending waits, in milliseconds, oldest first.
  std::vector<long> waits() const {
    std::vector<long> out;
    for (const auto& wait : waits_) out.push_back(long(wait.delay.count()));
    return out;
  }
  // Ends the oldest wait.
  void fireWait() {
    if (waits_.empty()) return;
    Wait wait = std::move(waits_.front());
    waits_.pop_front();
    if (wait.context) wait.run();
  }
  // Ends the waits pending now (not those they start).
  void fireAllWaits() {
    for (std::size_t n = waits_.size(); n > 0 && !waits_.empty(); --n) fireWait();
  }
  void answerAll() { answer(true); }
  void failAll() { answer(false); }

 private:
  struct Wait {
    std::chrono::milliseconds delay;
    QPointer<QObject> context;
    std::function<void()> run;
  };
  struct Load {
    double atMs;
    QPointer<QObject> context;
    std::function<void(QImage)> done;
  };
  void answer(bool withPicture) {
    std::deque<Load> now;
    now.swap(loads_);
    for (auto& load : now) {
      if (!load.context) continue;
      QImage picture;
      if (withPicture) {
        picture = QImage(320, 180, QImage::Format_RGB32);
        picture.fill(colour);
      }
      load.done(std::move(picture));
    }
  }

  std::deque<Wait> waits_;
  std::deque<Load> loads_;
};

}  // namespace brevanto::testing
