#include "player/SoundOutput.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>

#include "compositor/EditorLog.h"
#include "foundation/Text.h"
#include "platform/audio/TempoChanger.h"
#include "platform/video/CompositionAudio.h"
#include "player/TimeSource.h"

namespace brevanto {

namespace {

constexpr int kRate = CompositionAudioReader::kSampleRate;
constexpr int kChannels = CompositionAudioReader::kChannels;
constexpr std::size_t kBlock = 1024;  // frames mixed at a time
constexpr std::size_t kLongestBlock = 4 * kBlock;  // what a block becomes at the slowest rate
constexpr std::size_t kBytesPerFrame = kChannels * sizeof(float);
// Between two reads of the sink the played position runs on by the steady clock,
// never further than this.
constexpr double kLongestGuessMs = 40;

std::size_t framesOfMs(double ms) { return static_cast<std::size_t>(ms * kRate / 1000); }

double steadyMs() {
  static const SteadyTimeSource clock;
  return clock.nowMs();
}

}  // namespace

// One writer (the feeder) and one reader (the sink), interleaved stereo frames.
class SoundOutput::Ring {
 public:
  explicit Ring(std::size_t frames) : data_(frames * kChannels), capacity_(frames) {}
  std::size_t available() const { return written_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire); }
  std::size_t room() const { return capacity_ - available(); }
  // Only while neither side runs.
  void reset() { written_.store(0), read_.store(0); }

  void write(const float* frames, std::size_t count) {
    std::size_t w = written_.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < count; ++i, ++w) {
      const std::size_t at = (w % capacity_) * kChannels;
      data_[at] = frames[i * kChannels];
      data_[at + 1] = frames[i * kChannels + 1];
    }
    written_.store(w, std::memory_order_release);
  }

  std::size_t read(float* out, std::size_t count) {
    const std::size_t n = std::min(count, available());
    std::size_t r = read_.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < n; ++i, ++r) {
      const std::size_t at = (r % capacity_) * kChannels;
      out[i * kChannels] = data_[at];
      out[i * kChannels + 1] = data_[at + 1];
    }
    read_.store(r, std::memory_order_release);
    return n;
  }

 private:
  std::vector<float> data_;
  std::size_t capacity_;
  std::atomic<std::size_t> written_{0}, read_{0};
};

// What the sink pulls from: the ring, and silence when the ring runs dry so that the
// output (and the clock) keeps going.
class SoundOutput::Device : public QIODevice {
 public:
  explicit Device(Ring& ring) : ring_(ring) {}
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override { return static_cast<qint64>(ring_.available() * kBytesPerFrame) + QIODevice::bytesAvailable(); }
  std::int64_t handedFrames() const { return handed_; }
  void restart() { handed_ = 0; }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    const std::size_t frames = static_cast<std::size_t>(std::max<qint64>(0, maxSize)) / kBytesPerFrame;
    auto* out = reinterpret_cast<float*>(data);
    const std::size_t got = ring_.read(out, frames);
    std::fill(out + got * kChannels, out + frames * kChannels, 0.0f);
    handed_ += static_cast<std::int64_t>(frames);
    return static_cast<qint64>(frames * kBytesPerFrame);
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  Ring& ring_;
  std::int64_t handed_ = 0;
};

SoundOutput::SoundOutput(std::shared_ptr<const BuiltComposition> item, QObject* parent)
    : QObject(parent), item_(std::move(item)), ring_(std::make_unique<Ring>(framesOfMs(kRingMs))),
      device_(std::make_unique<Device>(*ring_)) {
  for (const auto& track : item_->asset.tracks())
    if (track.type == MediaType::audio)
      for (const auto& segment : track.segments)
        if (segment.source && !segment.source->media.reversed) hasSound_ = true;
  device_->open(QIODevice::ReadOnly);
  if (hasSound_) feeder_ = std::thread([this] { feed(); });
}

SoundOutput::~SoundOutput() {
  stop();
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  if (feeder_.joinable()) feeder_.join();
  delete sink_.data();
}

void SoundOutput::prepare(double fromMs, double rate) {
  stop();
  rate_ = rate;
  {
    std::lock_guard lock(mutex_);
    ++generation_;
    position_ = MediaTime::fromMs(std::max(0.0, fromMs)).converted(kRate).value;
    feedRate_ = rate;
    active_ = hasSound_;
    ring_->reset();
  }
  wake_.notify_all();
}

double SoundOutput::bufferedMs() const { return static_cast<double>(ring_->available()) * 1000.0 / kRate; }

bool SoundOutput::start() {
  if (!hasSound_) return false;
  if (!sink_) {
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return false;
    QAudioFormat format;
    format.setSampleRate(kRate);
    format.setChannelCount(kChannels);
    format.setChannelConfig(QAudioFormat::ChannelConfigStereo);
    format.setSampleFormat(QAudioFormat::Float);
    if (!device.isFormatSupported(format)) return false;
    sink_ = new QAudioSink(device, format, this);
    sink_->setBufferSize(static_cast<qsizetype>(framesOfMs(kPrerollMs) * kBytesPerFrame));
    connect(sink_, &QAudioSink::stateChanged, this, [this](QAudio::State state) {
      if (state == QAudio::StoppedState && !stopping_ && sink_ && sink_->error() != QAudio::NoError) emit failed();
    });
  }
  device_->restart();
  lastPlayed_ = -1;
  sink_->start(device_.get());
  if (sink_->error() != QAudio::NoError || sink_->state() == QAudio::StoppedState) {
    stop();
    return false;
  }
  return true;
}

void SoundOutput::stop() {
  if (!sink_) return;
  stopping_ = true;
  sink_->stop();
  stopping_ = false;
}

bool SoundOutput::isPlaying() const {
  return sink_ && (sink_->state() == QAudio::ActiveState || sink_->state() == QAudio::IdleState);
}

double SoundOutput::playedMs() const {
  if (!sink_) return 0;
  const std::int64_t inSink =
      static_cast<std::int64_t>(std::max<qsizetype>(0, sink_->bufferSize() - sink_->bytesFree())) / static_cast<std::int64_t>(kBytesPerFrame);
  const std::int64_t played = std::max<std::int64_t>(0, device_->handedFrames() - inSink);
  const double now = steadyMs();
  if (played != lastPlayed_) {
    lastPlayed_ = played;
    lastChangeMs_ = now;
  }
  const double heard = static_cast<double>(played) * 1000.0 / kRate + std::min(now - lastChangeMs_, kLongestGuessMs);
  return heard * rate_;
}

void SoundOutput::feed() {
  CompositionAudioReader audio(item_->asset, item_->audioMix, kBlock);
  std::unique_ptr<TempoChanger> tempo;
  // The reader skips stretches without sound; the output plays them as silence.
  std::vector<float> buffer, block, played;
  std::int64_t bufferStart = 0;  // composition frame of the buffer's first
  std::int64_t position = 0;     // composition frame mixed next
  bool ended = false;            // no more sound: silence from here
  std::uint64_t generation = 0;
  bool reported = false;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return quit_ || (active_ && ring_->room() >= kLongestBlock); });
    if (quit_) return;
    const bool restart = generation != generation_;
    generation = generation_;
    const double rate = feedRate_;
    if (restart) position = position_;
    lock.unlock();
    try {
      if (restart) {
        audio.seek(position);
        buffer.clear();
        bufferStart = position;
        ended = false;
        tempo = std::abs(rate - 1) > 1e-6 ? std::make_unique<TempoChanger>(rate, kRate, kChannels) : nullptr;
      }
      const auto bufferFrames = static_cast<std::int64_t>(buffer.size() / kChannels);
      if (!ended && position >= bufferStart + bufferFrames) {
        ended = !audio.next(buffer, bufferStart);
        if (ended) buffer.clear();
      }
      std::size_t frames = kBlock;
      if (ended || position < bufferStart) {
        if (!ended) frames = static_cast<std::size_t>(std::min<std::int64_t>(kBlock, bufferStart - position));
        block.assign(frames * kChannels, 0.0f);
      } else {
        const auto offset = static_cast<std::size_t>(position - bufferStart);
        frames = std::min(kBlock, buffer.size() / kChannels - offset);
        block.assign(buffer.begin() + static_cast<std::ptrdiff_t>(offset * kChannels),
                     buffer.begin() + static_cast<std::ptrdiff_t>((offset + frames) * kChannels));
      }
      position += static_cast<std::int64_t>(frames);
      if (tempo) {
        played.clear();
        tempo->push(block.data(), frames, played);
        block.swap(played);
      }
    } catch (const Error& e) {
      // The sound stops; the picture and the clock go on.
      if (!reported) logEditorError(fmt::format("Playing the sound failed: {}", printable(e.what())));
      reported = true;
      ended = true;
      tempo.reset();
      block.assign(kBlock * kChannels, 0.0f);
    }
    lock.lock();
    if (generation != generation_) continue;
    ring_->write(block.data(), std::min(block.size() / kChannels, ring_->room()));
  }
}

}  // namespace brevanto
