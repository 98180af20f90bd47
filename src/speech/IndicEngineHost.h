#pragma once
// Thread: any; one mutex guards the host's fields, and the engine's own work runs
// outside it. The application's one holder of the Indian-language recogniser: it
// loads the engine from the installed model on first use, shares it among any
// number of concurrent callers (a caller that arrives during a load waits for that
// load instead of starting another), and frees it 120 seconds after its last use
// or at once when the model is removed. The application makes one host and keeps
// it for the life of the process.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "model/transcript/SpeechLanguage.h"
#include "speech/models/IndicModelStore.h"
#include "speech/orvanta/IndicConformerEngine.h"

namespace brevanto {

class IndicEngineHost : public std::enable_shared_from_this<IndicEngineHost> {
 public:
  using Engine = std::shared_ptr<const IndicConformerEngine>;
  using Progress = std::function<void(const std::string&)>;
  using Loader = std::function<Engine(const IndicModelStore::Installed&)>;

  static constexpr std::chrono::seconds releaseDelay{120};

  // Time for the delayed release. Tests pass a clock of their own, so that nothing sleeps.
  class Clock {
   public:
    using Duration = std::chrono::steady_clock::duration;
    virtual ~Clock() = default;
    // Calls `task` once `delay` has passed on this clock, on a thread of the clock's.
    virtual void after(Duration delay, std::function<void()> task) = 0;
    // A clock of the monotonic system time, with one timer thread; made once.
    static std::shared_ptr<Clock> steady();
  };

  struct Environment {
    std::filesystem::path modelRoot;  // IndicModelStore::directory(application support)
    std::shared_ptr<Clock> clock;     // null: Clock::steady()
    Loader load;                      // null: the engine of the installed model's folder and build
    // Where the default loader keeps the compiled copy of a model package (a cache:
    // it is made again when missing); empty: beside the package.
    std::filesystem::path compiledModels = {};
  };

  static std::shared_ptr<IndicEngineHost> make(Environment environment);
  ~IndicEngineHost();

  // The engine of an installed model: the loaded one when it came from that folder,
  // else the load in flight for it, else a new load. Throws the load's error.
  Engine engine(const IndicModelStore::Installed& installed);

  // Drops the engine now. Callers that hold it finish with it; a load in flight
  // still serves its callers, but its engine is not kept.
  void unload();

  // One use of the shared engine each: transcribes 16 kHz mono samples, reporting
  // "Transcribing <language>…". Throws SpeechRouter::RouterError (no model
  // installed), the load's and the engine's errors.
  IndicTranscription transcribe(std::span<const float> samples, const SpeechLanguage& language,
                                const Progress& progress, std::stop_token stop = {});
  // Ranks all the model's languages on the first window of the samples.
  std::vector<LanguageScore> detectLanguage(std::span<const float> samples);

  // For tests and logs: loads started since the host was made, callers in a use,
  // whether an engine is held.
  int loads() const;
  int users() const;
  bool holdsEngine() const;

 private:
  explicit IndicEngineHost(Environment environment);

  struct Loading {
    std::shared_future<Engine> result;
    std::filesystem::path folder;
    std::uint64_t id = 0;
  };

  template <class Work>
  auto use(Work&& work);
  void beginUse();
  void endUse();
  void releaseIfStillIdle(std::uint64_t release);

  Environment environment_;
  mutable std::mutex mutex_;
  Engine engine_;
  std::optional<std::filesystem::path> loadedFrom_;
  std::optional<Loading> loading_;
  std::uint64_t generation_ = 0;
  int users_ = 0;
  int loads_ = 0;
  std::uint64_t nextId_ = 0;
  std::optional<std::uint64_t> release_;  // the pending release, cancelled by clearing it
};

}  // namespace brevanto
