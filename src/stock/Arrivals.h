#pragma once
// Thread: the one that runs the tasks (the main thread here). Answers of several
// requests started at once, read in the order they come: every request runs as its
// own task and puts its outcome into a queue that never drops one; the reader
// waits for the next outcome while the queue is empty. Outcomes that come after
// the reader stopped reading are kept and dropped with the queue.

#include <algorithm>
#include <coroutine>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QCoro/QCoroTask>

namespace brevanto {

template <class T>
class Arrivals {
 public:
  // One outcome: the name the request was started under, and its value or its failure.
  struct Arrival {
    std::string key;
    std::optional<T> value;
    std::exception_ptr error;
  };

  Arrivals() : state_(std::make_shared<State>()) {}

  // Starts the request at once; its outcome joins the queue when it ends.
  void start(std::string key, QCoro::Task<T> request) {
    ++started_;
    feed(state_, std::move(key), std::move(request));
  }

  std::size_t started() const { return started_; }

  // The next outcome, in arrival order.
  auto next() {
    struct Awaiter {
      std::shared_ptr<State> state;
      bool await_ready() const noexcept { return !state->queue.empty(); }
      void await_suspend(std::coroutine_handle<> waiting) noexcept { state->waiter = waiting; }
      Arrival await_resume() {
        Arrival arrival = std::move(state->queue.front());
        state->queue.pop_front();
        return arrival;
      }
    };
    return Awaiter{state_};
  }

 private:
  struct State {
    std::deque<Arrival> queue;
    std::coroutine_handle<> waiter;
  };

  static QCoro::Task<> feed(std::shared_ptr<State> state, std::string key, QCoro::Task<T> request) {
    Arrival arrival{std::move(key), std::nullopt, nullptr};
    try {
      arrival.value = co_await std::move(request);
    } catch (...) {
      arrival.error = std::current_exception();
    }
    state->queue.push_back(std::move(arrival));
    if (auto waiting = std::exchange(state->waiter, {})) waiting.resume();
  }

  std::shared_ptr<State> state_;
  std::size_t started_ = 0;
};

// Every list's first item, then every second one, and so on: [a1, a2, a3], [b1] and
// [c1, c2] give a1, b1, c1, a2, c2, a3.
template <class T>
std::vector<T> takenInTurn(const std::vector<std::vector<T>>& lists) {
  std::size_t longest = 0;
  for (const auto& list : lists) longest = std::max(longest, list.size());
  std::vector<T> out;
  for (std::size_t i = 0; i < longest; ++i)
    for (const auto& list : lists)
      if (i < list.size()) out.push_back(list[i]);
  return out;
}

}  // namespace brevanto
