#pragma once
// Thread: main. A clock for every animation of the program that moves only when the
// test steps it, so that a test can look at a motion part-way through.

#include <QAnimationDriver>
#include <QCoreApplication>
#include <QVariantAnimation>

namespace brevanto::testing {

class SteppedClock : public QAnimationDriver {
 public:
  SteppedClock() {
    install();
    // The animation timer counts a motion that starts after a quiet spell from
    // its last tick, so one motion always runs to keep the ticks continuous.
    running_.setDuration(1000);
    running_.setLoopCount(-1);
    running_.start();
  }
  ~SteppedClock() override {
    running_.stop();
    uninstall();
  }
  qint64 elapsed() const override { return ms_; }
  void step(int ms) {
    for (int i = 0; i < ms; i += 4) {
      QCoreApplication::processEvents();  // animations begin from a queued call
      ms_ += 4;
      advance();
    }
  }

 private:
  qint64 ms_ = 0;
  QVariantAnimation running_;
};

}  // namespace brevanto::testing
