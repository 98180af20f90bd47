/*
 * Shares one loaded engine among concurrent callers and frees it after a quiet period. Each
 * transcription or detection passes through use(), which counts the caller in, gets the engine,
 * runs the work without the lock and counts the caller out. The last one out asks the clock for a
 * delayed release. Ids and a generation number let late loads and old timers notice that they have
 * been overtaken.
 */
#include "speech/IndicEngineHost.h"

#include <condition_variable>
#include <map>
#include <thread>

#include <QString>

#include <fmt/format.h>

#include "log/Log.h"
#include "speech/SpeechRouter.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// One timer thread for every delayed task of the process.
class SteadyClock final : public IndicEngineHost::Clock {
 public:
  // The thread starts while the object is being built; thread_ is declared last, so the mutex, the
  // condition and the task map already exist when run() uses them.
  SteadyClock() : thread_([this](std::stop_token stop) { run(stop); }) {}

  void after(Duration delay, std::function<void()> task) override {
    {
      const std::lock_guard lock(mutex_);
      tasks_.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
    }
    wake_.notify_all();
  }

 private:
  void run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      if (tasks_.empty()) {
        wake_.wait(lock, stop, [&] { return !tasks_.empty(); });
        continue;
      }
      const auto due = tasks_.begin()->first;
      if (std::chrono::steady_clock::now() < due) {
        // Sleeps until the first task is due, a stop is asked for, or an earlier task arrives.
        // With a task due at 120 s, adding one due at 100 s ends the wait and the loop takes the
        // new front. The map cannot become empty meanwhile, since only this thread erases.
        wake_.wait_until(lock, stop, due, [&] { return tasks_.begin()->first < due; });
        continue;
      }
      auto task = std::move(tasks_.begin()->second);
      tasks_.erase(tasks_.begin());
      // The task runs without the lock, so it may call after() itself. Tasks run one at a time: a
      // slow one delays those behind it.
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> tasks_;
  std::jthread thread_;  // last: stopped and joined before the rest goes
};

IndicEngineHost::Engine loadFromFolder(const IndicModelStore::Installed& installed, const fs::path& compiled) {
  return std::make_shared<const IndicConformerEngine>(
      installed.directory, IndicModelStore::modelName(installed.build), IndicComputeUnits::cpuAndNeuralEngine,
      compiled.empty() ? std::nullopt : std::optional<fs::path>(compiled));
}

}  // namespace

std::shared_ptr<IndicEngineHost::Clock> IndicEngineHost::Clock::steady() {
  static const std::shared_ptr<Clock> clock = std::make_shared<SteadyClock>();
  return clock;
}

IndicEngineHost::IndicEngineHost(Environment environment) : environment_(std::move(environment)) {
  if (!environment_.clock) environment_.clock = Clock::steady();
  // The default loader captures its own copy of the path and not the host.
  if (!environment_.load)
    environment_.load = [compiled = environment_.compiledModels](const IndicModelStore::Installed& installed) {
      return loadFromFolder(installed, compiled);
    };
}

IndicEngineHost::~IndicEngineHost() = default;

std::shared_ptr<IndicEngineHost> IndicEngineHost::make(Environment environment) {
  // The constructor is private, so make_shared cannot call it. A shared_ptr must own the host
  // because endUse() relies on weak_from_this().
  return std::shared_ptr<IndicEngineHost>(new IndicEngineHost(std::move(environment)));
}

IndicEngineHost::Engine IndicEngineHost::engine(const IndicModelStore::Installed& installed) {
  const fs::path& folder = installed.directory;
  std::unique_lock lock(mutex_);
  if (engine_ && loadedFrom_ == folder) return engine_;
  if (loading_ && loading_->folder == folder) {
    // The future is copied and the lock released before waiting; the loading thread needs the
    // mutex to finish. get() rethrows that load's error.
    const auto result = loading_->result;
    lock.unlock();
    return result.get();
  }

  std::promise<Engine> promise;
  // Marks this load, because loading_ may be cleared by unload() or replaced by a load of another
  // folder before this one ends.
  const std::uint64_t id = ++nextId_;
  loading_ = Loading{promise.get_future().share(), folder, id};
  ++loads_;
  const std::uint64_t generation = generation_;
  lock.unlock();

  // The load runs outside the lock: other callers and the release stay free meanwhile.
  const auto started = std::chrono::steady_clock::now();
  Engine loaded;
  try {
    loaded = environment_.load(installed);
  } catch (...) {
    lock.lock();
    // Clearing the entry lets the next call try a new load; those already waiting receive the same
    // error through the promise.
    if (loading_ && loading_->id == id) loading_.reset();
    lock.unlock();
    promise.set_exception(std::current_exception());
    throw;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  qCInfo(Log::editor()).noquote() << QString::fromStdString(
      fmt::format("IndicConformer {} loaded in {:.3f} seconds", IndicModelStore::modelName(installed.build), seconds));

  Engine replaced;
  lock.lock();
  // An unload() during the load has raised the number: started at 4 and now 5, the engine still
  // goes to its callers but is not stored.
  if (generation_ == generation) {
    replaced = std::exchange(engine_, loaded);
    loadedFrom_ = folder;
  }
  if (loading_ && loading_->id == id) loading_.reset();
  lock.unlock();
  promise.set_value(loaded);
  return loaded;  // the engine it replaced, if any, is freed here, outside the lock
}

void IndicEngineHost::unload() {
  // Declared outside the locked block, so the engine is let go after the mutex is released.
  Engine dropped;
  {
    const std::lock_guard lock(mutex_);
    release_.reset();
    ++generation_;
    loading_.reset();
    dropped = std::move(engine_);
    loadedFrom_.reset();
  }
}

void IndicEngineHost::beginUse() {
  const std::lock_guard lock(mutex_);
  release_.reset();
  ++users_;
}

void IndicEngineHost::endUse() {
  const std::lock_guard lock(mutex_);
  if (--users_ > 0) return;
  const std::uint64_t release = ++nextId_;
  release_ = release;
  // The weak pointer keeps a pending timer from prolonging the host's life. The mutex is held
  // here, so a clock must not run the task inside after(): the release takes the same mutex.
  environment_.clock->after(releaseDelay, [host = weak_from_this(), release] {
    if (const auto strong = host.lock()) strong->releaseIfStillIdle(release);
  });
}

void IndicEngineHost::releaseIfStillIdle(std::uint64_t release) {
  Engine dropped;
  const std::lock_guard lock(mutex_);
  // If a use ends at 0 s with release 7 and another ends at 70 s with release 8, the timer at 120
  // s finds 8 and does nothing; the one at 190 s frees the engine.
  if (release_ != release) return;  // cancelled by a use or an unload
  release_.reset();
  if (users_ != 0) return;
  dropped = std::move(engine_);
  loadedFrom_.reset();
}

template <class Work>
auto IndicEngineHost::use(Work&& work) {
  const auto installed = IndicModelStore::installed(environment_.modelRoot);
  if (!installed) throw SpeechRouter::RouterError::modelMissing(std::string(SpeechRouter::RouterError::thisLanguage));
  // Counted in before the engine is fetched, so a pending release cannot drop it in between. The
  // guard counts out on exceptions too, after the local engine reference is gone.
  beginUse();
  struct EndUse {
    IndicEngineHost& host;
    ~EndUse() { host.endUse(); }
  } end{*this};
  const Engine shared = engine(*installed);
  return work(*shared);
}

IndicTranscription IndicEngineHost::transcribe(std::span<const float> samples, const SpeechLanguage& language,
                                               const Progress& progress, std::stop_token stop) {
  return use([&](const IndicConformerEngine& engine) {
    if (progress) progress("Transcribing " + language.name + "\u2026");
    return engine.transcribe(samples, IndicLanguage(language.code), stop);
  });
}

std::vector<LanguageScore> IndicEngineHost::detectLanguage(std::span<const float> samples) {
  return use([&](const IndicConformerEngine& engine) { return engine.detectLanguage(samples); });
}

int IndicEngineHost::loads() const {
  const std::lock_guard lock(mutex_);
  return loads_;
}

int IndicEngineHost::users() const {
  const std::lock_guard lock(mutex_);
  return users_;
}

bool IndicEngineHost::holdsEngine() const {
  const std::lock_guard lock(mutex_);
  return engine_ != nullptr;
}

}  // namespace brevanto
