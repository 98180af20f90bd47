/*
 * Masters a finished job's takes, lists them with their playing times and, when ranking applies,
 * transcribes them and keeps the best scored. Mastering is awaited before anything else is read
 * from the folder. Transcription runs on worker threads, one take at a time, because each future
 * is awaited before the next one starts.
 */
#include "voice/SongResultLoading.h"

#include <cmath>

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include "config/Settings.h"
#include "foundation/Text.h"
#include "generate/SongTakes.h"
#include "log/Log.h"
#include "voice/SongDiction.h"
#include "voice/SongMaster.h"

namespace brevanto {

namespace fs = std::filesystem;

bool SongLoading::rankTakesSetting(Settings& settings) { return settings.boolean(kSongRankTakesKey, false); }

QCoro::Task<SongResult> loadSongResult(fs::path folder, std::string jobID, SongLoading loading, std::stop_token stop) {
  MasteringQueue& queue = loading.queue != nullptr ? *loading.queue : MasteringQueue::shared();
  co_await masterAll(folder, loading.master, queue, stop);
  SongResult result;
  result.jobID = std::move(jobID);
  result.made = SongResult::Made::read(folder).content;
  for (auto& [letter, file] : SongTakes::files(folder)) {
    const double seconds = loading.seconds ? loading.seconds(file) : SongMaster::mediaSeconds(file);
    // A length that is NaN, infinite or negative is stored as 0, and the take stays in the list.
    result.takes.push_back({letter, file, std::isfinite(seconds) && seconds > 0 ? seconds : 0.0, std::nullopt});
  }
  // Without lyrics there is nothing to score against, so the takes go back unranked and uncut,
  // however many there are.
  if (!loading.rankTakes || !result.made || result.made->lyrics.empty()) co_return result;
  const std::string sung(trimWhitespace(SongDiction::singableLyrics(result.made->lyrics)));
  const std::optional<std::string> locale = SongResult::speechLocale(result.made->language);
  if (sung.empty() || !locale) co_return result;
  auto transcribe = loading.transcribe;
  // The default recogniser gets its own copy of the stop token, so a stop can also reach a
  // transcription already under way.
  if (!transcribe)
    transcribe = [stop](const fs::path& take, const std::string& wanted) {
      return SongDiction::transcribe(take, SongDiction::Locale::parse(wanted), SongDiction::Modules::system(), stop);
    };
  for (SongResult::Take& take : result.takes) {
    if (stop.stop_requested()) break;
    using Heard = std::optional<std::string>;
    const fs::path file = take.url;
    const std::string wanted = *locale;
    // The lambda holds copies of the path, locale and function, so the worker never refers to the
    // coroutine's locals.
    QFuture<Heard> heard = QtConcurrent::run([transcribe, file, wanted]() -> Heard {
      // Caught on the worker, because an exception left in the future would be thrown again at
      // co_await and end the whole load.
      try {
        return transcribe(file, wanted);
      } catch (const std::exception& e) {
        qCWarning(Log::ai(), "take %s couldn't be transcribed: %s", printable(file.filename().string()).c_str(),
                  printable(e.what()).c_str());
        return std::nullopt;  // the take stays unscored
      }
    });
    const Heard transcript = co_await heard;
    if (transcript) take.dictionScore = SongDiction::score(*transcript, result.made->lyrics);
  }
  result.takes = SongResult::rank(std::move(result.takes), kRankedTakesKept);
  co_return result;
}

}  // namespace brevanto
