#include "speech/Transcriber.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <QLocale>
#include <QString>
#include <QUuid>

#include "memory/MemoryStore.h"
#include "platform/audio/AudioTrackReader.h"
#include "platform/audio/PcmAudioFile.h"
#include "model/transcript/SpeechLanguage.h"

namespace brevanto {

namespace {

namespace fs = std::filesystem;

constexpr double kFrameMs = 10;
constexpr std::size_t kFramesPerBlock = 500;  // 5 seconds of envelope per read
constexpr float kMinimumThreshold = 0.0018f;
constexpr float kNoiseFloorFactor = 4;
constexpr double kLeadMs = 40;   // kept before the first voiced frame
constexpr double kTailMs = 60;   // kept after the end of the last voiced frame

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

  auto analysis = recognizer.makeAnalysis(used);
  const CreatorMemory memory = environment.memoryFile ? MemoryStore::load(*environment.memoryFile) : CreatorMemory{};
  try {
    analysis->setContextualStrings(memory.topTerms());
  } catch (const std::exception&) {
    // Hints are a help, not a need.
  }

  std::vector<Word> recognised;
  const std::optional<double> lastSample = analysis->analyzeFile(
      audio.path(), FrameRange{},
      [&](const RecognizedText& text) {
        auto found = words(text);
        recognised.insert(recognised.end(), std::make_move_iterator(found.begin()),
                          std::make_move_iterator(found.end()));
      },
      stop);
  if (!lastSample || stop.stop_requested()) throw Cancelled();

  std::stable_sort(recognised.begin(), recognised.end(),
                   [](const Word& a, const Word& b) { return a.startMs < b.startMs; });
  recognised = tightenTimes(std::move(recognised), energyEnvelope(audio.path()));
  return Result{memory.applyVocabulary(recognised), used};
}

fs::path Transcriber::extractAudio(const fs::path& media, const AudioFormat& format, std::stop_token stop,
                                   const std::optional<fs::path>& folder) {
  AudioTrackReader reader(media);
  if (reader.audioTrackCount() == 0) throw TranscriberError::noAudio();
  reader.start(format);

  const fs::path file = temporaryFolder(folder) / newTemporaryName();
  PcmFileWriter writer(file, format);
  try {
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

std::vector<Word> Transcriber::tightenTimes(std::vector<Word> words, const std::vector<float>& envelope) {
  const std::size_t n = envelope.size();
  if (n == 0) return words;

  std::vector<float> sorted = envelope;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(n / 10), sorted.end());
  const float noiseFloor = sorted[n / 10];
  const float threshold = std::max(kMinimumThreshold, kNoiseFloorFactor * noiseFloor);

  for (auto& w : words) {
    if (!std::isfinite(w.startMs) || !std::isfinite(w.endMs)) continue;
    const std::size_t f0 = frameAt(w.startMs, n);
    const std::size_t f1 = frameAt(w.endMs, n);
    if (f1 < f0) continue;
    std::size_t j = f0;
    while (j <= f1 && envelope[j] < threshold) ++j;
    if (j > f1) continue;  // nothing voiced inside the word
    std::size_t k = f1;
    while (envelope[k] < threshold) --k;
    w.endMs = std::min(w.endMs, static_cast<double>(k + 1) * kFrameMs + kTailMs);
    w.startMs = std::max(w.startMs, static_cast<double>(j) * kFrameMs - kLeadMs);
  }
  for (std::size_t i = 1; i < words.size(); ++i)
    if (words[i - 1].endMs > words[i].startMs) words[i].startMs = words[i - 1].endMs;
  return words;
}

void Transcriber::removeTemporaryFile(const fs::path& file) noexcept {
  std::error_code ec;
  fs::remove(file, ec);
}

}  // namespace brevanto
