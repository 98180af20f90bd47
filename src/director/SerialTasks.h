#pragma once
// Thread: main. Asynchronous calls run one after another: each starts only once the
// one before has finished, in the order they were given, and nobody waits for them.
// A call that throws ends itself alone; the next one still runs.

#include <deque>
#include <exception>
#include <functional>
#include <memory>

#include <QCoro/QCoroTask>

namespace brevanto {

class SerialTasks {
 public:
  using Call = std::function<QCoro::Task<void>()>;

  void add(Call call) {
    state_->calls.push_back(std::move(call));
    if (!state_->running) drain(state_);
  }
  // Whether a call runs or waits.
  bool busy() const { return state_->running || !state_->calls.empty(); }

 private:
  struct State {
    std::deque<Call> calls;
    bool running = false;
  };
  // The queue's state outlives the queue while a call still runs.
  static QCoro::Task<void> drain(std::shared_ptr<State> state) {
    state->running = true;
    while (!state->calls.empty()) {
      Call call = std::move(state->calls.front());
      state->calls.pop_front();
      try {
        co_await call();
      } catch (const std::exception&) {
        // The caller shows its own failures.
      }
    }
    state->running = false;
  }
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace brevanto
