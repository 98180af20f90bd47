#pragma once
// Thread: main. A finished song job's folder made into its result: every take
// mastered once (the mastering queue), what the song was made from (song.json), the
// takes with their playing times, and, when the setting "songRankTakes" is on, each
// take scored for how clearly it sings its words and the best two kept. Loading
// never fails: what can't be read is left out or counts as nothing.

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <QCoro/QCoroTask>

#include "generate/SongResult.h"
#include "voice/MasteringQueue.h"

namespace brevanto {

class Settings;

inline constexpr std::string_view kSongRankTakesKey = "songRankTakes";
inline constexpr std::size_t kRankedTakesKept = 2;

struct SongLoading {
  // The mastering pass and the queue that keeps one pass per take.
  MasteringQueue::Operation master = MasteringQueue::pass();
  MasteringQueue* queue = nullptr;  // none: the shared queue
  // Whether takes are scored and ranked ("songRankTakes", absent: no).
  bool rankTakes = false;
  // A take's words in a locale, nothing when no recogniser has it; runs off the
  // main thread. None: SongDiction::transcribe with this computer's recogniser.
  std::function<std::optional<std::string>(const std::filesystem::path& take, const std::string& locale)> transcribe;
  // A file's playing time; none: its container's.
  std::function<double(const std::filesystem::path&)> seconds;
  // Reads "songRankTakes" from the settings.
  static bool rankTakesSetting(Settings& settings);
};

// Once `stop` is asked for, no further take is mastered or scored; the result is
// still given, ranked over the takes that were scored.
QCoro::Task<SongResult> loadSongResult(std::filesystem::path folder, std::string jobID, SongLoading loading = {},
                                       std::stop_token stop = {});

}  // namespace brevanto
