#include "speech/LiveTranscriber.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>
#include <utility>

#include <QString>

#include <fmt/format.h>

#include "log/Log.h"
#include "memory/MemoryStore.h"
#include "speech/Transcriber.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDroppedLog =
    "Live transcription fell behind and dropped audio; will transcribe the file after stop";
constexpr std::string_view kFailedLog = "Live transcription failed: ";
constexpr std::string_view kWordsLog = "Live transcript: {} words";

// How often an idle worker looks for input.
constexpr auto kIdlePoll = std::chrono::milliseconds(4);

// Buffers ready before the first append, so that the first seconds allocate nothing.
constexpr std::size_t kPreparedChunks = 64;
constexpr std::size_t kPreparedSamples = 4096;

// Room for the converted frames of a buffer: its length at the recogniser's rate and
// some headroom, or what the resampler says it may give, if more.
std::size_t capacityFor(const AudioConverter& converter, std::size_t frames) {
  const double atRate =
      std::ceil(static_cast<double>(frames) * converter.to().sampleRate / converter.from().sampleRate);
  return std::max(static_cast<std::size_t>(atRate) + 32, converter.capacityFor(frames));
}

CreatorMemory memoryOf(const std::optional<fs::path>& file) {
  return file ? MemoryStore::load(*file) : CreatorMemory{};
}

}  // namespace

bool LiveTranscriber::followsDeviceLanguage(const SpeechLanguageChoice& choice, bool indicModelInstalled,
                                            const std::string& deviceLocale, const SpeechRecognizer& recognizer) {
  if (choice.isDevice()) return true;
  // Automatic picks a language of India once the model is there; until then the
  // computer's language.
  if (choice.isAutomatic()) return !indicModelInstalled;
  const std::string& identifier = *choice.languageIdentifier();
  if (SpeechLanguage::find(identifier)) return false;
  const auto asked = recognizer.supportedLocale(identifier);
  const std::string live = recognizer.supportedLocale(deviceLocale).value_or(std::string(Transcriber::fallbackLocale));
  return asked == live;
}

std::unique_ptr<LiveTranscriber> LiveTranscriber::start(Environment environment) {
  const SpeechRecognizer& recognizer =
      environment.recognizer != nullptr ? *environment.recognizer : SpeechRecognizer::system();
  const std::string device = environment.deviceLocale.value_or(Transcriber::currentLocale());
  if (!followsDeviceLanguage(environment.choice, environment.indicModelInstalled, device, recognizer))
    throw OtherLanguage();
  std::string locale = recognizer.supportedLocale(device).value_or(std::string(Transcriber::fallbackLocale));
  recognizer.ensureModelInstalled(locale);
  const auto format = recognizer.bestAvailableAudioFormat(locale);
  if (!format || format->channels != 1 || format->sampleType != AudioFormat::SampleType::int16)
    throw Transcriber::TranscriberError::noFormat();
  auto analysis = recognizer.makeAnalysis(locale);
  try {
    analysis->setContextualStrings(memoryOf(environment.memoryFile).topTerms());
  } catch (const std::exception&) {
    // Hints are a help, not a need.
  }
  std::unique_ptr<LiveTranscriber> transcriber(
      new LiveTranscriber(std::move(environment), std::move(locale), *format, std::move(analysis)));
  LiveTranscriber* self = transcriber.get();
  self->worker_ = std::jthread([self](std::stop_token stop) { self->work(stop); });
  self->stopSource_ = self->worker_.get_stop_source();
  return transcriber;
}

LiveTranscriber::LiveTranscriber(Environment environment, std::string locale, AudioFormat format,
                                 std::unique_ptr<SpeechAnalysis> analysis)
    : environment_(std::move(environment)),
      locale_(std::move(locale)),
      format_(format),
      analysis_(std::move(analysis)) {
  for (std::size_t i = 0; i < kPreparedChunks; ++i) {
    auto* chunk = new Chunk;
    chunk->samples.resize(kPreparedSamples);
    recycled_.push(chunk);
  }
}

LiveTranscriber::~LiveTranscriber() {
  cancel();
  Chunk* chunk = nullptr;
  while (input_.pop(chunk)) delete chunk;
  while (recycled_.pop(chunk)) delete chunk;
  delete spare_;
}

void LiveTranscriber::append(const AudioBuffer& buffer, double atMs) noexcept {
  if (buffer.frames == 0 || !std::isfinite(atMs) || ended_.load(std::memory_order_relaxed)) return;
  // Once input is dropped the take goes to the queue: nothing more is worth doing.
  if (dropped_.load(std::memory_order_relaxed)) {
    droppedBuffers_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if (!inputFormat_ || *inputFormat_ != buffer.format) {
    inputFormat_ = buffer.format;
    converter_.reset();
    try {
      converter_ = std::make_unique<AudioConverter>(buffer.format, format_);
    } catch (...) {
      return;  // skipped until the format changes again
    }
  }
  if (!converter_) return;

  Chunk* chunk = std::exchange(spare_, nullptr);
  if (chunk == nullptr && !recycled_.pop(chunk)) chunk = new (std::nothrow) Chunk;
  if (chunk == nullptr) return;
  std::size_t made = 0;
  try {
    const std::size_t capacity = capacityFor(*converter_, buffer.frames);
    if (chunk->samples.size() < capacity) chunk->samples.resize(capacity);
    made = converter_->convert(buffer, chunk->samples.data(), capacity);
  } catch (...) {
    made = 0;
  }
  if (made == 0) {
    spare_ = chunk;
    return;
  }

  // Contiguous audio stays back to back even when the given times jitter.
  const double start = lastEndMs_ == 0 || atMs - lastEndMs_ > contiguousWithinMs ? atMs : lastEndMs_;
  chunk->count = made;
  chunk->startMs = start;
  // The worker is not woken from here: waking a thread can hand it this thread's
  // processor on the spot. It looks at the ring every few milliseconds instead.
  if (input_.push(chunk)) {
    appended_ = true;
  } else {
    dropped_.store(true, std::memory_order_relaxed);  // the worker says so in the log
    droppedBuffers_.fetch_add(1, std::memory_order_relaxed);
    spare_ = chunk;
  }
  lastEndMs_ = start + static_cast<double>(made) * 1000.0 / format_.sampleRate;
}

void LiveTranscriber::wake() {
  {
    const std::lock_guard lock(idleMutex_);
    woken_ = true;
  }
  idle_.notify_all();
}

void LiveTranscriber::work(std::stop_token stop) {
  for (;;) {
    if (stop.stop_requested()) return;
    // Read before the ring: once the end is seen, an empty ring holds nothing more.
    const bool ending = ended_.load(std::memory_order_acquire);
    Chunk* chunk = nullptr;
    if (input_.pop(chunk)) {
      // After a drop or a failure the rest is only taken off the ring.
      if (dropped_.load(std::memory_order_relaxed))
        logDropOnce();
      else if (!failure_)
        recognise(*chunk);
      if (!recycled_.push(chunk)) delete chunk;
      continue;
    }
    if (ending) {
      if (!failure_ && !dropped_.load(std::memory_order_relaxed)) {
        try {
          analysis_->finishStream([this](const RecognizedText& text) { collect(text); });
        } catch (const std::exception& e) {
          failure_ = e.what();
        }
      }
      return;
    }
    std::unique_lock lock(idleMutex_);
    idle_.wait_for(lock, stop, kIdlePoll, [&] { return woken_; });
    woken_ = false;
  }
}

void LiveTranscriber::recognise(const Chunk& chunk) {
  try {
    const double streamMs = static_cast<double>(streamSamples_) * 1000.0 / format_.sampleRate;
    // A new stretch of the take where the audio is not back to back with the last.
    if (segments_.empty() || std::abs(takeTime(streamMs) - chunk.startMs) > 0.01)
      segments_.push_back(Segment{streamMs, chunk.startMs});
    streamSamples_ += chunk.count;
    analysis_->appendStream(std::span<const std::int16_t>(chunk.samples.data(), chunk.count),
                            [this](const RecognizedText& text) { collect(text); });
  } catch (const std::exception& e) {
    failure_ = e.what();
  }
}

void LiveTranscriber::collect(const RecognizedText& text) {
  for (Word& w : Transcriber::words(text)) {
    w.startMs = takeTime(w.startMs);
    w.endMs = takeTime(w.endMs);
    words_.push_back(std::move(w));
  }
}

double LiveTranscriber::takeTime(double streamMs) const {
  auto after = std::upper_bound(segments_.begin(), segments_.end(), streamMs,
                                [](double ms, const Segment& s) { return ms < s.streamMs; });
  if (after == segments_.begin()) return streamMs;
  const Segment& segment = *std::prev(after);
  return segment.takeMs + (streamMs - segment.streamMs);
}

void LiveTranscriber::logDropOnce() {
  if (!dropLogged_.exchange(true))
    qCCritical(Log::editor()).noquote() << QString::fromUtf8(kDroppedLog.data(),
                                                             static_cast<qsizetype>(kDroppedLog.size()));
}

void LiveTranscriber::stopWorker() {
  stopSource_.request_stop();
  wake();
  const std::lock_guard lock(workerMutex_);
  if (worker_.joinable()) worker_.join();
}

void LiveTranscriber::cancel() {
  cancelled_ = true;
  ended_ = true;
  stopWorker();
}

std::optional<Transcript> LiveTranscriber::finish(const fs::path& microphoneFile) {
  ended_.store(true, std::memory_order_release);
  wake();
  if (dropped_ || !appended_) {
    // Dropped input leaves a gap in the words; no input at all may mean the
    // microphone's buffers never reached us. Either way the file is transcribed.
    stopWorker();
    if (dropped_) logDropOnce();
    return std::nullopt;
  }
  {
    const std::lock_guard lock(workerMutex_);
    if (worker_.joinable()) worker_.join();
  }
  if (cancelled_) return std::nullopt;
  if (failure_) {
    qCCritical(Log::editor()).noquote() << QString::fromStdString(std::string(kFailedLog) + *failure_);
    return std::nullopt;
  }

  std::vector<Word> words = std::move(words_);
  std::stable_sort(words.begin(), words.end(), [](const Word& a, const Word& b) { return a.startMs < b.startMs; });
  std::vector<float> envelope;
  double envelopeStartMs = 0;  // the words are on the take's time; the file's sound may start late in it
  try {
    const fs::path audio = Transcriber::extractAudio(microphoneFile, format_, {}, environment_.temporaryFolder);
    try {
      envelope = Transcriber::energyEnvelope(audio);
      envelopeStartMs = Transcriber::trackStartMs(microphoneFile);
    } catch (const std::exception&) {
      // Untightened words are still the words.
      envelope.clear();
    }
    Transcriber::removeTemporaryFile(audio);
  } catch (const std::exception&) {
    // The same.
  }
  words = memoryOf(environment_.memoryFile)
              .applyVocabulary(Transcriber::tightenTimes(std::move(words), envelope, envelopeStartMs));
  qCInfo(Log::editor()).noquote() << QString::fromStdString(fmt::format(kWordsLog, words.size()));

  Transcript transcript;
  transcript.locale = locale_;
  transcript.words = std::move(words);
  transcript.source = ProjectBundle::Track::microphone;
  return transcript;
}

}  // namespace brevanto
