#include "speech/Transcriber.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include <QLocale>
#include <QString>
#include <QUuid>

#include "foundation/Leftovers.h"
#include "foundation/TemporaryFiles.h"
#include "log/Log.h"
#include "memory/MemoryStore.h"
#include "model/transcript/SpeechLanguage.h"
#include "platform/audio/AudioTrackReader.h"
#include "platform/audio/PcmAudioFile.h"

namespace brevanto {

namespace {

namespace fs = std::filesystem;

constexpr double kFrameMs = 10;
constexpr std::size_t kFramesPerBlock = 500;  // 5 seconds of envelope per read
constexpr float kMinimumThreshold = 0.0018f;
constexpr float kNoiseFloorFactor = 4;
constexpr double kLeadMs = 40;            // kept before the first voiced frame
constexpr double kTailMs = 60;            // kept after the end of the last voiced frame
constexpr double kShortestPauseMs = 300;  // a cut between pieces needs this much quiet
// Quiet enough to cut at, whatever the noise floor says: about -34 dBFS. Speech that
// rarely pauses puts the noise floor at the voice's own level.
constexpr float kPauseCeiling = 0.02f;

// Samples in one 10 ms frame: max(1, integer part of 10 × rate ÷ 1000).
std::size_t frameLength(double sampleRate) {
  const double h = std::floor(kFrameMs * sampleRate / 1000);
  return h >= 1 ? static_cast<std::size_t>(h) : 1;
}

// Removes the temporary audio on every way out of a transcription.
class TemporaryFile {
 public:
  explicit TemporaryFile(fs::path path) : path_(std::move(path)) {}
  ~TemporaryFile() { Transcriber::removeTemporaryFile(path_); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

fs::path temporaryFolder(const std::optional<fs::path>& folder) {
  if (folder) return *folder;
  std::error_code ec;
  fs::path system = fs::temp_directory_path(ec);
  if (ec) throw Error("The system's temporary folder could not be found.");
  return system;
}

std::string newTemporaryName() {
  return std::string(Transcriber::temporaryFilePrefix) +
         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString() +
         std::string(Transcriber::temporaryFileExtension);
}

// The level that counts as voice: four times the noise floor (the envelope's
// 10th percentile), and never below a minimum.
float voiceThreshold(const std::vector<float>& envelope) {
  std::vector<float> sorted = envelope;
  const std::size_t n = sorted.size();
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(n / 10), sorted.end());
  return std::max(kMinimumThreshold, kNoiseFloorFactor * sorted[n / 10]);
}

// The middle envelope frame of every quiet run of at least kShortestPauseMs.
std::vector<std::size_t> pauseMiddles(const std::vector<float>& envelope) {
  std::vector<std::size_t> out;
  if (envelope.empty()) return out;
  const float threshold = std::min(voiceThreshold(envelope), kPauseCeiling);
  const auto shortest = static_cast<std::size_t>(kShortestPauseMs / kFrameMs);
  std::size_t start = 0;
  for (std::size_t i = 0; i <= envelope.size(); ++i) {
    if (i < envelope.size() && envelope[i] < threshold) continue;
    if (i - start >= shortest) out.push_back((start + i) / 2);
    start = i + 1;
  }
  return out;
}

// Recognises the pieces of a file, each on the first free decoder of `workers`,
// and gives the words of their kept parts in order with times from the start of
// the file. The first failure stops every decoder and is thrown; a stop throws
// Cancelled.
std::vector<Word> recognise(const SpeechRecognizer& recognizer, const std::string& locale, const fs::path& audio,
                            const std::vector<Transcriber::OverlappingPiece>& pieces, double sampleRate,
                            const std::vector<std::string>& hints, unsigned workers, std::stop_token stop,
                            std::vector<HeardUtterance>* heard = nullptr) {
  std::vector<std::vector<Word>> found(pieces.size());
  std::vector<std::vector<HeardUtterance>> heardInPiece(pieces.size());
  std::stop_source halt;
  const std::stop_callback relay(stop, [&] { halt.request_stop(); });
  std::atomic<std::size_t> next = 0;
  std::atomic<bool> incomplete = false;
  std::mutex failureMutex;
  std::exception_ptr failure;

  auto work = [&] {
    try {
      auto analysis = recognizer.makeAnalysis(locale);
      try {
        analysis->setContextualStrings(hints);
      } catch (const std::exception&) {
        // Hints are a help, not a need.
      }
      for (std::size_t i = next++; i < pieces.size() && !halt.stop_requested(); i = next++) {
        const FrameRange& range = pieces[i].heard;
        const double offsetMs = static_cast<double>(range.first) * 1000.0 / sampleRate;
        // A piece heard past what it keeps keeps the words whose middle lies in it: the
        // others belong to its neighbours. The first and the last piece keep
        // everything before and after them.
        const bool overlaps = range != pieces[i].kept;
        const double keptFromMs =
            !overlaps || i == 0 ? -HUGE_VAL : static_cast<double>(pieces[i].kept.first) * 1000.0 / sampleRate;
        const double keptToMs =
            !overlaps || i + 1 == pieces.size() || !pieces[i].kept.count
                ? HUGE_VAL
                : static_cast<double>(pieces[i].kept.first + *pieces[i].kept.count) * 1000.0 / sampleRate;
        auto& words = found[i];
        auto& utterances = heardInPiece[i];
        const auto length = analysis->analyzeFile(
            audio, range,
            [&](const RecognizedText& text) {
              if (heard) {
                HeardUtterance utterance;
                std::optional<double> fromMs, toMs;
                for (const auto& run : text.runs) {
                  if (!run.timeRange) continue;
                  fromMs = fromMs ? std::min(*fromMs, run.timeRange->startMs) : run.timeRange->startMs;
                  toMs = toMs ? std::max(*toMs, run.timeRange->endMs) : run.timeRange->endMs;
                  utterance.words.push_back(run.text);
                }
                if (fromMs && *toMs > *fromMs) {
                  const auto first = static_cast<std::uint64_t>(std::max(0.0, *fromMs) * sampleRate / 1000.0);
                  const auto last = static_cast<std::uint64_t>(std::max(0.0, *toMs) * sampleRate / 1000.0);
                  utterance.range = FrameRange{range.first + first, last - std::min(last, first)};
                  utterances.push_back(std::move(utterance));
                }
              }
              for (Word& w : Transcriber::words(text)) {
                w.startMs += offsetMs;
                w.endMs += offsetMs;
                const double middleMs = (w.startMs + w.endMs) / 2;
                if (middleMs >= keptFromMs && middleMs < keptToMs) words.push_back(std::move(w));
              }
            },
            halt.get_token());
        if (!length) {
          incomplete = true;
          return;
        }
      }
    } catch (...) {
      const std::lock_guard lock(failureMutex);
      if (!failure) failure = std::current_exception();
      halt.request_stop();
    }
  };

  const std::size_t threads = std::min<std::size_t>(std::max(workers, 1u), pieces.size());
  if (threads <= 1) {
    work();
  } else {
    std::vector<std::jthread> pool;
    for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(work);
  }
  if (failure) std::rethrow_exception(failure);
  if (incomplete || stop.stop_requested()) throw Transcriber::Cancelled();

  std::vector<Word> out;
  for (auto& words : found)
    out.insert(out.end(), std::make_move_iterator(words.begin()), std::make_move_iterator(words.end()));
  if (heard)
    for (auto& utterances : heardInPiece)
      heard->insert(heard->end(), std::make_move_iterator(utterances.begin()),
                    std::make_move_iterator(utterances.end()));
  return out;
}

// The pieces the adapted pass hears: a take that the first pass heard whole (all
// `sampled` of its pieces) in overlapping pieces, a decoder each; a longer one in
// its pieces as they are.
std::vector<Transcriber::OverlappingPiece> adaptedPassPieces(const std::vector<float>& envelope, std::uint64_t frames,
                                                             double sampleRate, const std::vector<FrameRange>& cuts,
                                                             std::size_t sampled, double pieceSeconds) {
  if (sampled > 0 && sampled == cuts.size() && pieceSeconds > 0)
    return Transcriber::overlappingPieces(
        envelope, frames, sampleRate,
        Transcriber::shortPieceSeconds(static_cast<double>(frames) / sampleRate, pieceSeconds),
        Transcriber::overlapSeconds);
  std::vector<Transcriber::OverlappingPiece> out;
  for (const FrameRange& cut : cuts) out.push_back({cut, cut});
  return out;
}

// The frame index of a time, by its integer part, clamped to the envelope.
std::size_t frameAt(double ms, std::size_t count) {
  const double index = std::trunc(ms / kFrameMs);
  if (!(index > 0)) return 0;
  if (index >= static_cast<double>(count - 1)) return count - 1;
  return static_cast<std::size_t>(index);
}

}  // namespace

Transcriber::TranscriberError Transcriber::TranscriberError::noAudio() {
  return TranscriberError(Kind::noAudio, noAudioSentence);
}

Transcriber::TranscriberError Transcriber::TranscriberError::noFormat() {
  return TranscriberError(Kind::noFormat, noFormatSentence);
}

std::string Transcriber::currentLocale() {
  const QLocale locale = QLocale::system();
  // The C locale's texts are English.
  if (locale.language() == QLocale::C) return std::string(fallbackLocale);
  return locale.name().replace('_', '-').toStdString();
}

Transcriber::Result Transcriber::transcribe(const fs::path& media, const std::optional<std::string>& locale,
                                            std::stop_token stop) {
  return transcribe(media, locale, Status{}, stop);
}

Transcriber::Result Transcriber::transcribe(const fs::path& media, const std::optional<std::string>& locale,
                                            const Status& status, std::stop_token stop,
                                            const Environment& environment) {
  const SpeechRecognizer& recognizer =
      environment.recognizer != nullptr ? *environment.recognizer : SpeechRecognizer::system();
  auto report = [&](std::string_view sentence) {
    if (status) status(std::string(sentence));
  };

  const std::string asked = locale ? *locale : currentLocale();
  const std::optional<std::string> supported = recognizer.supportedLocale(asked);
  const std::string used = supported ? *supported : std::string(fallbackLocale);

  // Never a download: a missing model is a sentence saying what to install.
  recognizer.ensureModelInstalled(used);
  const std::optional<AudioFormat> format = recognizer.bestAvailableAudioFormat(used);
  if (!format) throw TranscriberError::noFormat();

  if (supported) {
    report(transcribingStatus);
  } else {
    // Say so: words recognised as US English are not what the person asked for.
    report(std::string(fallbackStatusPrefix) + systemDisplayName(asked).value_or(asked) + "…");
  }

  if (stop.stop_requested()) throw Cancelled();
  const TemporaryFile audio(extractAudio(media, *format, stop, environment.temporaryFolder));

  const CreatorMemory memory = environment.memoryFile ? MemoryStore::load(*environment.memoryFile) : CreatorMemory{};
  const std::vector<float> envelope = energyEnvelope(audio.path());
  const std::uint64_t frames = PcmFileReader(audio.path()).frameCount();
  const auto cuts = pieces(envelope, frames, format->sampleRate, environment.pieceSeconds, environment.taperShare);
  // A recogniser that adapts to the speaker first hears a sample of the pieces, spread
  // over the take, in shorter stretches.
  std::vector<std::size_t> sample;
  std::vector<FrameRange> firstPass;
  if (recognizer.adapts()) {
    recognizer.prepareAdaptation(used);
    sample = adaptationSample(cuts, format->sampleRate);
    std::vector<FrameRange> sampled;
    for (std::size_t i : sample) sampled.push_back(cuts[i]);
    firstPass = firstPassPieces(envelope, sampled, format->sampleRate, environment.pieceSeconds);
  }
  const auto secondPass =
      adaptedPassPieces(envelope, frames, format->sampleRate, cuts, sample.size(), environment.pieceSeconds);
  const unsigned workers = decoders(environment.workers, std::thread::hardware_concurrency(), recognizer.mostAnalyses(),
                                    recognizer.analysisBytes(), environment.memoryBudgetBytes,
                                    std::max({cuts.size(), firstPass.size(), secondPass.size()}));

  const auto recogniseWith = [&](const SpeechRecognizer& r, const std::vector<FrameRange>& which,
                                 std::vector<HeardUtterance>* heard = nullptr) {
    std::vector<OverlappingPiece> whole;
    for (const FrameRange& piece : which) whole.push_back({piece, piece});
    return recognise(r, used, audio.path(), whole, format->sampleRate, memory.topTerms(), workers, stop, heard);
  };
  std::vector<Word> recognised;
  if (!recognizer.adapts()) {
    recognised = recogniseWith(recognizer, cuts);
  } else {
    // The first pass over the sample hears enough of the voice to adapt to it; the
    // adapted recogniser then does the whole take. Without an adaptation the sample's
    // words stand and the rest is recognised as is.
    std::vector<FrameRange> rest;
    for (std::size_t i = 0, next = 0; i < cuts.size(); ++i) {
      if (next < sample.size() && sample[next] == i)
        ++next;
      else
        rest.push_back(cuts[i]);
    }
    std::vector<HeardUtterance> heard;
    recognised = recogniseWith(recognizer, firstPass, &heard);
    std::unique_ptr<SpeechRecognizer> adapted;
    try {
      adapted = recognizer.adaptedTo(used, audio.path(), heard, temporaryFolder(environment.temporaryFolder), stop);
    } catch (const Error& e) {
      qCWarning(Log::editor()).noquote() << QString::fromStdString("Speaker adaptation left out: " +
                                                                   std::string(e.what()));
    }
    if (stop.stop_requested()) throw Cancelled();
    if (adapted) {
      recognised =
          recognise(*adapted, used, audio.path(), secondPass, format->sampleRate, memory.topTerms(), workers, stop);
    } else if (!rest.empty()) {
      auto more = recogniseWith(recognizer, rest);
      recognised.insert(recognised.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
  }
  std::stable_sort(recognised.begin(), recognised.end(),
                   [](const Word& a, const Word& b) { return a.startMs < b.startMs; });
  // Recognised from the first sample on; placed where the player plays it.
  const double startMs = trackStartMs(media);
  recognised = tightenTimes(shifted(std::move(recognised), startMs), envelope, startMs);
  if (recognizer.wordsNeedVoice()) recognised = voicedWords(std::move(recognised), envelope, startMs);
  return Result{memory.applyVocabulary(recognised), used};
}

fs::path Transcriber::extractAudio(const fs::path& media, const AudioFormat& format, std::stop_token stop,
                                   const std::optional<fs::path>& folder) {
  AudioTrackReader reader(media);
  if (reader.audioTrackCount() == 0) throw TranscriberError::noAudio();
  reader.start(format, std::nullopt, AudioTrackReader::lowestSpeechSampleRate);

  const fs::path temporary = temporaryFolder(folder);
  // What transcriptions that were killed left there goes first.
  removeLeftovers(temporary);
  if (const auto seconds = reader.declaredSeconds())
    requireFreeSpace(
        temporary, static_cast<std::uintmax_t>(std::min(*seconds * format.sampleRate, 1e15)) * format.bytesPerFrame());
  const fs::path file = temporary / newTemporaryName();
  // Registered before the file exists, so that a signal at any moment leaves none.
  removeOnSignal(file);
  try {
    PcmFileWriter writer(file, format);
    std::vector<std::uint8_t> samples;
    std::size_t frames = 0;
    while (reader.next(samples, frames)) {
      if (stop.stop_requested()) throw Cancelled();
      if (frames > 0) writer.append(samples.data(), frames);
    }
    writer.finish();
  } catch (...) {
    removeTemporaryFile(file);
    throw;
  }
  return file;
}

std::vector<Word> Transcriber::words(const RecognizedText& text) {
  std::vector<Word> out;
  for (const auto& run : text.runs) {
    if (!run.timeRange) continue;
    auto spread = Word::spread(run.text, run.confidence, run.timeRange->startMs, run.timeRange->endMs);
    out.insert(out.end(), std::make_move_iterator(spread.begin()), std::make_move_iterator(spread.end()));
  }
  return out;
}

std::vector<float> Transcriber::rmsFrames(const float* samples, std::size_t count, double sampleRate) {
  const std::size_t h = frameLength(sampleRate);
  std::vector<float> out;
  out.reserve((count + h - 1) / h);
  for (std::size_t start = 0; start < count; start += h) {
    const std::size_t n = std::min(h, count - start);
    double sum = 0;
    for (std::size_t i = start; i < start + n; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    out.push_back(static_cast<float>(std::sqrt(sum / static_cast<double>(n))));
  }
  return out;
}

std::vector<float> Transcriber::energyEnvelope(const fs::path& audio) {
  PcmFileReader reader(audio);
  const double rate = reader.format().sampleRate;
  const std::size_t h = frameLength(rate);
  std::vector<float> envelope;
  if (reader.frameCount() == 0) return envelope;
  envelope.reserve(static_cast<std::size_t>(reader.frameCount() / h + 1));

  // Only the unfinished frame is carried from one block to the next.
  std::vector<float> carry;
  std::vector<std::vector<float>> block;
  for (;;) {
    const std::size_t read = reader.readFloat(kFramesPerBlock * h, block);
    if (read == 0) break;
    carry.insert(carry.end(), block[0].begin(), block[0].begin() + static_cast<std::ptrdiff_t>(read));
    const std::size_t whole = carry.size() / h * h;
    const auto values = rmsFrames(carry.data(), whole, rate);
    envelope.insert(envelope.end(), values.begin(), values.end());
    carry.erase(carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(whole));
  }
  if (!carry.empty()) {
    const auto last = rmsFrames(carry.data(), carry.size(), rate);
    envelope.insert(envelope.end(), last.begin(), last.end());
  }
  return envelope;
}

double Transcriber::trackStartMs(const fs::path& media) {
  AudioTrackReader reader(media);
  reader.start(AudioFormat{AudioTrackReader::lowestSpeechSampleRate, 1, AudioFormat::SampleType::float32, true});
  std::vector<std::uint8_t> samples;
  std::size_t frames = 0;
  if (!reader.next(samples, frames)) return 0;
  const auto seconds = reader.bufferTrackSeconds();
  if (!seconds || !std::isfinite(*seconds) || std::abs(*seconds) > AudioTrackReader::kMostSilenceSeconds) return 0;
  return *seconds * 1000;
}

std::vector<Word> Transcriber::shifted(std::vector<Word> words, double ms) {
  if (ms == 0) return words;
  for (Word& w : words) {
    w.startMs += ms;
    w.endMs += ms;
  }
  return words;
}

std::vector<Word> Transcriber::tightenTimes(std::vector<Word> words, const std::vector<float>& envelope,
                                            double envelopeStartMs) {
  const std::size_t n = envelope.size();
  if (n == 0) return words;

  const float threshold = voiceThreshold(envelope);

  for (auto& w : words) {
    if (!std::isfinite(w.startMs) || !std::isfinite(w.endMs)) continue;
    const std::size_t f0 = frameAt(w.startMs - envelopeStartMs, n);
    const std::size_t f1 = frameAt(w.endMs - envelopeStartMs, n);
    if (f1 < f0) continue;
    std::size_t j = f0;
    while (j <= f1 && envelope[j] < threshold) ++j;
    if (j > f1) continue;  // nothing voiced inside the word
    std::size_t k = f1;
    while (envelope[k] < threshold) --k;
    w.endMs = std::min(w.endMs, envelopeStartMs + static_cast<double>(k + 1) * kFrameMs + kTailMs);
    w.startMs = std::max(w.startMs, envelopeStartMs + static_cast<double>(j) * kFrameMs - kLeadMs);
  }
  for (std::size_t i = 1; i < words.size(); ++i)
    if (words[i - 1].endMs > words[i].startMs) words[i].startMs = words[i - 1].endMs;
  return words;
}

std::vector<Word> Transcriber::voicedWords(std::vector<Word> words, const std::vector<float>& envelope,
                                           double envelopeStartMs) {
  const std::size_t n = envelope.size();
  if (n == 0) return words;
  const float threshold = voiceThreshold(envelope);
  std::erase_if(words, [&](const Word& w) {
    if (!std::isfinite(w.startMs) || !std::isfinite(w.endMs)) return false;
    const std::size_t f0 = frameAt(w.startMs - envelopeStartMs, n);
    const std::size_t f1 = frameAt(w.endMs - envelopeStartMs, n);
    for (std::size_t f = f0; f <= f1 && f < n; ++f)
      if (envelope[f] >= threshold) return false;
    return true;
  });
  return words;
}

std::vector<std::size_t> Transcriber::adaptationSample(const std::vector<FrameRange>& pieces, double sampleRate) {
  std::vector<std::size_t> out;
  if (pieces.empty() || !(sampleRate > 0)) return out;
  double total = 0;
  for (const auto& p : pieces) total += static_cast<double>(p.count.value_or(0)) / sampleRate;
  if (total <= adaptationSampleSeconds) {
    for (std::size_t i = 0; i < pieces.size(); ++i) out.push_back(i);
    return out;
  }
  // The pieces at evenly spaced times, the fewest that make the sample's length.
  // Spaced by time, not by count: the last pieces are shorter, and counting would
  // crowd the sample into the end.
  auto seconds = [&](std::size_t i) { return static_cast<double>(pieces[i].count.value_or(0)) / sampleRate; };
  for (std::size_t wanted = 1; wanted <= pieces.size(); ++wanted) {
    out.clear();
    double heard = 0;
    std::size_t i = 0;
    double end = seconds(0);
    for (std::size_t k = 0; k < wanted; ++k) {
      const double at = static_cast<double>(k) * total / static_cast<double>(wanted);
      // A little short of the time, so that rounding never passes the piece that starts there.
      while (i + 1 < pieces.size() && end <= at + 1e-6) end += seconds(++i);
      if (!out.empty() && out.back() == i) continue;
      out.push_back(i);
      heard += seconds(i);
    }
    if (heard >= adaptationSampleSeconds) break;
  }
  return out;
}

std::vector<Transcriber::OverlappingPiece> Transcriber::overlappingPieces(const std::vector<float>& envelope,
                                                                          std::uint64_t frames, double sampleRate,
                                                                          double pieceSeconds, double overlapSeconds) {
  std::vector<OverlappingPiece> out;
  for (const FrameRange& kept : pieces(envelope, frames, sampleRate, pieceSeconds)) out.push_back({kept, kept});
  if (out.size() < 2) return out;
  const std::size_t h = frameLength(sampleRate);
  std::vector<std::uint64_t> pauses;
  for (std::size_t middle : pauseMiddles(envelope)) pauses.push_back(static_cast<std::uint64_t>(middle) * h);
  // No further than a fifth of a piece, and a pause looked for within a piece's length:
  // where pauses are further apart than that, a piece is heard that far past its kept
  // part rather than up to a pause beyond its neighbour (its words there are not kept).
  const auto overlap =
      static_cast<std::uint64_t>(std::max(0.0, std::min(overlapSeconds, pieceSeconds / 5)) * sampleRate);
  const auto reach = static_cast<std::uint64_t>(std::max(0.0, pieceSeconds) * sampleRate);
  // The pause nearest `target` strictly between `low` and `high`; `fallback` when none.
  const auto nearestPause = [&](std::uint64_t target, std::uint64_t low, std::uint64_t high, std::uint64_t fallback) {
    std::optional<std::uint64_t> best;
    const auto distance = [&](std::uint64_t at) { return at > target ? at - target : target - at; };
    for (std::uint64_t p : pauses)
      if (p > low && p < high && (!best || distance(p) < distance(*best))) best = p;
    return best.value_or(fallback);
  };
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint64_t from = out[i].kept.first;
    const std::uint64_t to = from + out[i].kept.count.value_or(frames - from);
    const std::uint64_t before = from > overlap ? from - overlap : 0;
    const std::uint64_t start = i == 0 ? 0 : nearestPause(before, from > reach ? from - reach : 0, from, before);
    const std::uint64_t after = std::min(frames, to + overlap);
    const std::uint64_t end =
        i + 1 == out.size() ? frames : nearestPause(after, to, std::min(frames, to + reach), after);
    out[i].heard = FrameRange{start, end - start};
  }
  return out;
}

std::vector<FrameRange> Transcriber::firstPassPieces(const std::vector<float>& envelope,
                                                     const std::vector<FrameRange>& sample, double sampleRate,
                                                     double pieceSeconds) {
  if (!(pieceSeconds > 0) || !(sampleRate > 0)) return sample;
  const std::size_t h = frameLength(sampleRate);
  std::uint64_t sampled = 0;
  for (const FrameRange& piece : sample) sampled += piece.count.value_or(0);
  // A take of one piece keeps its halves: without enough speech to adapt to, its
  // first pass's words stand, and every cut costs a little accuracy.
  const bool quarters = sample.size() > 1 && static_cast<double>(sampled) / sampleRate <= adaptationSampleSeconds;
  const double length = quarters ? pieceSeconds / 4 : pieceSeconds / 2;
  std::vector<FrameRange> out;
  for (const FrameRange& piece : sample) {
    if (!piece.count) {
      out.push_back(piece);
      continue;
    }
    // The piece's own stretch of the envelope; pieces begin in the middle of a pause,
    // on a frame of it.
    const std::size_t from = std::min<std::size_t>(piece.first / h, envelope.size());
    const std::size_t to = std::min<std::size_t>((piece.first + *piece.count) / h, envelope.size());
    const std::vector<float> stretch(envelope.begin() + static_cast<std::ptrdiff_t>(from),
                                     envelope.begin() + static_cast<std::ptrdiff_t>(std::max(from, to)));
    for (FrameRange part : pieces(stretch, *piece.count, sampleRate, length)) {
      part.first += piece.first;
      out.push_back(part);
    }
  }
  return out;
}

double Transcriber::shortPieceSeconds(double takeSeconds, double pieceSeconds) {
  if (!(pieceSeconds > 0)) return pieceSeconds;  // one piece: nothing to share
  return std::clamp(takeSeconds / static_cast<double>(shortPassPieces), pieceSeconds / 4, pieceSeconds / 2);
}

unsigned Transcriber::decoders(unsigned asked, unsigned processors, std::optional<unsigned> most,
                               std::optional<std::uint64_t> bytesEach, std::uint64_t budgetBytes, std::size_t pieces) {
  std::uint64_t n = asked > 0 ? asked : std::max(1u, processors);
  if (most) n = std::min<std::uint64_t>(n, *most);
  if (bytesEach && *bytesEach > 0 && budgetBytes > 0) n = std::min(n, budgetBytes / *bytesEach);
  n = std::min<std::uint64_t>(n, pieces);
  return static_cast<unsigned>(std::max<std::uint64_t>(n, 1));
}

std::vector<FrameRange> Transcriber::pieces(const std::vector<float>& envelope, std::uint64_t frames, double sampleRate,
                                            double pieceSeconds, double taper) {
  if (!(pieceSeconds > 0) || !(sampleRate > 0)) return {FrameRange{0, frames}};
  const std::size_t h = frameLength(sampleRate);
  std::vector<std::uint64_t> pauses;
  for (std::size_t middle : pauseMiddles(envelope)) pauses.push_back(static_cast<std::uint64_t>(middle) * h);

  const auto usual = static_cast<std::uint64_t>(pieceSeconds * sampleRate);
  const auto tapered = std::min(usual, static_cast<std::uint64_t>(taperedSeconds * sampleRate));
  // A short take is cut as usual: its few pieces are soon done, and every cut costs
  // a little accuracy.
  if (static_cast<double>(frames) < taper * static_cast<double>(usual)) taper = 0;
  std::vector<FrameRange> out;
  std::uint64_t from = 0;
  auto next = pauses.begin();
  for (;;) {
    const std::uint64_t piece =
        taper > 0 ? std::clamp(static_cast<std::uint64_t>(static_cast<double>(frames - from) / taper), tapered, usual)
                  : usual;
    const std::uint64_t shortest = piece / 2;
    const std::uint64_t longest = piece + piece / 2;
    // Too little left for a piece of its own: it stays with this one.
    if (frames - from < longest) break;
    while (next != pauses.end() && *next < from + shortest) ++next;
    if (next == pauses.end() || *next >= frames || frames - *next < shortest) break;
    // The pause nearest the target within the longest; past it, the first
    // pause there is: a piece never ends inside speech.
    std::uint64_t cut = *next;
    for (auto p = next; p != pauses.end() && *p <= from + longest; ++p) {
      const auto distance = [&](std::uint64_t at) { return at > from + piece ? at - from - piece : from + piece - at; };
      if (distance(*p) < distance(cut)) cut = *p;
    }
    if (cut >= frames || frames - cut < shortest) break;
    out.push_back(FrameRange{from, cut - from});
    from = cut;
  }
  out.push_back(FrameRange{from, frames - from});
  return out;
}

void Transcriber::removeTemporaryFile(const fs::path& file) noexcept { brevanto::removeTemporaryFile(file); }

}  // namespace brevanto
