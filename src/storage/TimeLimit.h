#pragma once
// Thread: any. Runs blocking work on a thread of its own and gives up waiting after
// a limit: a file system that hangs (a dead network mount) costs the caller the
// limit at most. Work that never returns is left behind on its thread.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace brevanto {

template <class Work>
auto withTimeLimit(Work work, std::chrono::milliseconds limit) -> std::optional<decltype(work())> {
  using R = decltype(work());
  struct State {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<R> result;
    bool finished = false;
  };
  auto state = std::make_shared<State>();
  std::thread([state, work = std::move(work)]() mutable {
    std::optional<R> result;
    try {
      result.emplace(work());
    } catch (...) {
      // A failure counts as no answer.
    }
    std::lock_guard lock(state->mutex);
    state->result = std::move(result);
    state->finished = true;
    state->done.notify_all();
  }).detach();
  std::unique_lock lock(state->mutex);
  if (!state->done.wait_for(lock, limit, [&] { return state->finished; })) return std::nullopt;
  return std::move(state->result);
}

// How long a volume may take to answer.
inline constexpr std::chrono::milliseconds kVolumeTimeLimit{2000};

}  // namespace brevanto
