#pragma once
// Thread: main. How the program quits: it runs the save hook, stops a take that is
// still going and deletes a rented GPU machine when the person's setting asks for
// it, and lets the process end only when both are done or their time limits have
// passed. It never cancels a quit and never blocks the main thread: a take is
// waited for by looking every 0.1 s, so the recorder's own stop work runs meanwhile.
//
// A take still going after its limit does not hold the process: what it wrote stays
// on disk with its in-progress marker, and the next launch finds it.

#include <chrono>
#include <functional>

#include <QCoro/QCoroTask>

namespace brevanto {

class QuitSequence {
 public:
  struct Limits {
    std::chrono::milliseconds take{20'000};    // waiting for a take to stop
    std::chrono::milliseconds pod{14'000};     // deleting the GPU machine
    std::chrono::milliseconds look{100};       // between two looks at the take
    std::chrono::milliseconds cameras{3'000};  // stopping the cameras
  };

  // What the sequence acts on: the application model's save hook, recorder and
  // generate center.
  class Target {
   public:
    virtual ~Target() = default;
    virtual void saveBeforeQuit() = 0;
    // Cancels the running generation steps; then whether a GPU machine is to be
    // deleted (the setting is on and a machine exists or is being started).
    virtual bool cancelStepsAndCheckPod() = 0;
    virtual QCoro::Task<> deletePod(std::chrono::milliseconds limit) = 0;
    virtual bool recorderIdle() = 0;
    virtual void stopRecorder() = 0;
    // No camera runs, starts or is being stopped.
    virtual bool camerasIdle() { return true; }
    // Returns once the cameras have stopped; none opens again.
    virtual QCoro::Task<> stopCameras() { co_return; }
  };

  enum class Answer { terminateNow, terminateLater };

  QuitSequence();
  explicit QuitSequence(Limits limits) : limits_(limits) {}
  const Limits& limits() const { return limits_; }

  // Runs the sequence for `target` (none when the model is absent). With
  // terminateLater, `terminate` is called once the take and the machine are done
  // with or their limits have passed; with terminateNow it is not called.
  Answer run(Target* target, std::function<void()> terminate);

 private:
  QCoro::Task<> finish(Target& target, bool deletePod, bool waitForTake, bool stopCameras,
                       std::function<void()> terminate);

  Limits limits_;
};

}  // namespace brevanto
