#pragma once
// Thread: the one that made the stream (the main thread for the clients); its
// event loop resumes the consumer.
//
// An asynchronous stream: a producer pushes elements into an unbounded queue and
// ends it normally or with exactly one error; the consumer awaits next(). The
// producer never waits for the consumer. When the consumer stops listening
// (cancel(), or dropping the stream before its end), the producer's cancel hook
// runs once and the stream ends with LLMError::cancelled.

#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QMetaObject>

#include "assistant/llm/LLMError.h"

namespace brevanto {

template <class T>
class LLMStream {
  struct State;

 public:
  // The producer's end.
  class Feed {
   public:
    void push(T item) {
      if (state_->ended) return;
      state_->items.push_back(std::move(item));
      wake(state_);
    }
    void finish() { end(nullptr); }
    void fail(std::exception_ptr error) { end(std::move(error)); }
    template <class E>
    void fail(E error) {
      end(std::make_exception_ptr(std::move(error)));
    }
    // Whether the stream has ended (the consumer may have cancelled it).
    bool ended() const { return state_->ended; }
    // Runs once when the consumer stops listening before the end.
    void onCancel(std::function<void()> hook) { state_->cancelHook = std::move(hook); }

   private:
    friend class LLMStream;
    explicit Feed(std::shared_ptr<typename LLMStream::State> state) : state_(std::move(state)) {}
    void end(std::exception_ptr error) {
      if (state_->ended) return;
      state_->ended = true;
      state_->error = std::move(error);
      state_->cancelHook = nullptr;
      wake(state_);
    }
    std::shared_ptr<typename LLMStream::State> state_;
  };

  // A stream and the feed of its producer.
  static std::pair<LLMStream, Feed> make() {
    auto state = std::make_shared<State>();
    return {LLMStream(state), Feed(state)};
  }
  // A stream that holds these elements and then ends, normally or with the error.
  static LLMStream of(std::vector<T> items, std::exception_ptr error = nullptr) {
    auto [stream, feed] = make();
    for (auto& item : items) feed.push(std::move(item));
    feed.fail(std::move(error));
    return std::move(stream);
  }
  template <class E>
  static LLMStream failed(E error) {
    return of({}, std::make_exception_ptr(std::move(error)));
  }

  LLMStream(LLMStream&& other) noexcept = default;
  LLMStream& operator=(LLMStream&& other) noexcept {
    if (this != &other) {
      cancel();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~LLMStream() { cancel(); }

  struct NextAwaiter {
    std::shared_ptr<State> state;
    bool await_ready() const noexcept { return !state->items.empty() || state->ended; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { state->waiter = waiter; }
    std::optional<T> await_resume() {
      state->waiter = {};
      if (!state->items.empty()) {
        std::optional<T> item(std::move(state->items.front()));
        state->items.pop_front();
        return item;
      }
      if (state->error) std::rethrow_exception(state->error);
      return std::nullopt;
    }
    ~NextAwaiter() {
      if (state) state->waiter = {};  // a consumer destroyed while waiting
    }
  };

  // Awaits the next element: nothing once the stream ended normally; an ended
  // stream's error is thrown after its elements.
  NextAwaiter next() { return NextAwaiter{state_}; }

  // A handle that stops listening from elsewhere, as cancel() does, and also wakes
  // a consumer waiting in next(): it gets LLMError::cancelled. Does nothing once
  // the stream is gone or has ended.
  std::function<void()> canceller() const {
    return [weak = std::weak_ptr<State>(state_)] {
      const auto state = weak.lock();
      if (!state || state->ended) return;
      state->ended = true;
      state->items.clear();
      state->error = std::make_exception_ptr(LLMError::cancelled());
      if (auto hook = std::exchange(state->cancelHook, nullptr)) hook();
      wake(state);
    };
  }

  // Stops listening: the producer is told and nothing more arrives; a stream
  // that already ended is left as it is.
  void cancel() {
    if (!state_ || state_->ended) return;
    state_->ended = true;
    state_->items.clear();
    state_->error = std::make_exception_ptr(LLMError::cancelled());
    if (auto hook = std::exchange(state_->cancelHook, nullptr)) hook();
  }

 private:
  struct State {
    std::deque<T> items;
    bool ended = false;
    std::exception_ptr error;
    std::function<void()> cancelHook;
    std::coroutine_handle<> waiter;
    bool wakeQueued = false;
  };

  explicit LLMStream(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // The consumer resumes from the event loop, never inside the producer's call:
  // the producer may be a network reply's signal, which must not be re-entered.
  static void wake(const std::shared_ptr<State>& state) {
    if (!state->waiter || state->wakeQueued) return;
    state->wakeQueued = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [state] {
          state->wakeQueued = false;
          if (auto waiter = std::exchange(state->waiter, {})) waiter.resume();
        },
        Qt::QueuedConnection);
  }

  std::shared_ptr<State> state_;
};

}  // namespace brevanto
