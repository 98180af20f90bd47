/*
 * Turns a recording into words timed as the player plays them, by way of a temporary audio file,
 * the shared host and Transcriber's timing helpers. Recognition counts time from the first sample,
 * so the track's start is added before the words are fitted to the voice, and the vocabulary is
 * applied last. Language detection uses the same host but loads the recording directly, with no
 * temporary file.
 */
#include "speech/OrvantaEngine.h"

#include <cmath>

#include <QString>

#include <fmt/format.h>

#include "log/Log.h"
#include "memory/MemoryStore.h"
#include "speech/Transcriber.h"
#include "speech/orvanta/OrvantaError.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// Removes the temporary audio on every way out.
struct RemoveOnExit {
  fs::path file;
  ~RemoveOnExit() { Transcriber::removeTemporaryFile(file); }
};

}  // namespace

std::vector<Word> OrvantaEngine::words(const std::vector<IndicWord>& words) {
  std::vector<Word> out;
  out.reserve(words.size());
  // The recogniser gives seconds: 1.2346 becomes 1235 ms.
  for (const auto& w : words)
    out.push_back(Word{w.text, std::round(w.start * 1000), std::round(w.end * 1000), w.confidence, std::nullopt});
  return out;
}

SpeechEngine::Result OrvantaEngine::transcribe(const fs::path& audio, const std::optional<std::string>& language,
                                               const Status& status, std::stop_token stop) {
  // The engine interface reads an absent language as the computer's own; here it is refused, as
  // the host needs a named one.
  if (!language) throw OrvantaError::unsupportedLanguage("?");
  const auto found = SpeechLanguage::find(*language);
  if (!found) throw OrvantaError::unsupportedLanguage(*language);
  if (status) status("Loading " + found->name + " speech model\u2026");

  // extractAudio() removes its own file when it throws, so this guard takes over once the file is
  // complete. It lives to the end of the function because the envelope below reads the file again.
  const RemoveOnExit temporary{Transcriber::extractAudio(audio, audioFormat, stop, environment_.temporaryFolder)};
  const std::vector<float> samples = AudioLoader::load(temporary.file);
  const IndicTranscription result = environment_.host->transcribe(samples, *found, status, stop);
  qCInfo(Log::editor()).noquote() << QString::fromStdString(
      fmt::format("IndicConformer {}: {} words, {:.1f} s in {:.2f} s", found->code, result.words.size(),
                  result.audioSeconds, result.computeSeconds));

  // Loaded after recognition, so vocabulary saved while it ran still counts.
  const CreatorMemory memory = environment_.memoryFile ? MemoryStore::load(*environment_.memoryFile) : CreatorMemory{};
  // Recognised from the first sample on; placed where the player plays it.
  const double startMs = Transcriber::trackStartMs(audio);
  // The envelope starts at the file's first sample, so tightenTimes() needs startMs as well. With
  // a start of 500 ms, a word at 1200 moves to 1700, and its envelope frame is (1700 - 500) / 10 =
  // 120.
  auto tightened = Transcriber::tightenTimes(Transcriber::shifted(words(result.words), startMs),
                                             Transcriber::energyEnvelope(temporary.file), startMs);
  return Result{memory.applyVocabulary(tightened), found->code + "-IN"};
}

LanguageDetection OrvantaEngine::detectLanguage(const fs::path& audio) const {
  const std::vector<float> samples = AudioLoader::load(audio, IndicConformerEngine::detectionSeconds);
  std::vector<std::pair<std::string, double>> ranked;
  for (const auto& score : environment_.host->detectLanguage(samples))
    ranked.emplace_back(score.language.rawValue, score.score);
  return LanguageDetection::decide(ranked, environment_.preferredLanguages);
}

}  // namespace brevanto
