#include "player/SoundOutput.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>

#include "foundation/Text.h"
#include "log/EditorLog.h"
#include "platform/audio/TempoChanger.h"
#include "platform/video/CompositionAudio.h"

namespace brevanto {

namespace {

constexpr int kRate = CompositionAudioReader::kSampleRate;
constexpr int kChannels = CompositionAudioReader::kChannels;
constexpr double kMsPerFrame = 1000.0 / kRate;
constexpr std::size_t kBlock = 1024;               // frames mixed at a time
constexpr std::size_t kLongestBlock = 4 * kBlock;  // what a block becomes at the slowest rate
constexpr std::size_t kBytesPerFrame = kChannels * sizeof(float);
// Sound that fell further behind than the ring holds is mixed again from this far
// ahead of the clock (ms of output), so that it is ready when the clock gets there.
constexpr double kJumpAheadMs = 100;
// A hand-out to the output older than this means the output stopped taking sound.
constexpr double kLongestSilenceMs = 250;
// A stopped sink stays open this long.
constexpr int kIdleOpenMs = 5000;

std::size_t framesOfMs(double ms) { return static_cast<std::size_t>(std::max(0.0, ms) / kMsPerFrame); }

QAudioFormat outputFormat() {
  QAudioFormat format;
  format.setSampleRate(kRate);
  format.setChannelCount(kChannels);
  format.setChannelConfig(QAudioFormat::ChannelConfigStereo);
  format.setSampleFormat(QAudioFormat::Float);
  return format;
}

}  // namespace

// Interleaved stereo frames; used under the output's mutex.
class SoundOutput::Ring {
 public:
  explicit Ring(std::size_t frames) : data_(frames * kChannels), capacity_(frames) {}
  std::size_t available() const { return written_ - read_; }
  std::size_t room() const { return capacity_ - available(); }
  void reset() { written_ = read_ = 0; }

  void write(const float* frames, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, ++written_) {
      const std::size_t at = (written_ % capacity_) * kChannels;
      data_[at] = frames[i * kChannels];
      data_[at + 1] = frames[i * kChannels + 1];
    }
  }

  std::size_t read(float* out, std::size_t count) {
    const std::size_t n = std::min(count, available());
    for (std::size_t i = 0; i < n; ++i, ++read_) {
      const std::size_t at = (read_ % capacity_) * kChannels;
      out[i * kChannels] = data_[at];
      out[i * kChannels + 1] = data_[at + 1];
    }
    return n;
  }

  std::size_t skip(std::size_t count) {
    const std::size_t n = std::min(count, available());
    read_ += n;
    return n;
  }

 private:
  std::vector<float> data_;
  std::size_t capacity_;
  std::size_t written_ = 0, read_ = 0;
};

// What the sink pulls from, on the output thread: sound in step with the clock, and
// silence around it, endlessly, so that the sink never takes it for the end.
class SoundOutput::Device : public QIODevice {
 public:
  // Unbuffered: each read of the sink is handed out when it is made, in step with
  // the clock of that moment.
  Device(SoundOutput& owner, QObject* parent) : QIODevice(parent), owner_(owner) {
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }
  void setSink(QAudioSink* sink) { sink_ = sink; }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override { return static_cast<qint64>(framesOfMs(kRingMs) * kBytesPerFrame); }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    const std::size_t frames = static_cast<std::size_t>(std::max<qint64>(0, maxSize)) / kBytesPerFrame;
    // What the sink and the server hold is heard before these frames.
    std::int64_t queued = 0;
    if (sink_)
      queued = std::max<qint64>(0, sink_->bufferSize() - sink_->bytesFree()) / static_cast<qint64>(kBytesPerFrame);
    owner_.pull(reinterpret_cast<float*>(data), frames, queued);
    return static_cast<qint64>(frames * kBytesPerFrame);
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  SoundOutput& owner_;
  QAudioSink* sink_ = nullptr;
};

// The sink and its device, on the output thread; every call comes queued from the
// main thread. A stopped sink stays open, playing silence, for a while: a sound
// server can take a long time to start taking sound from a new stream, and a
// person pausing and playing again would wait for it each time.
class SoundOutput::Output : public QObject {
 public:
  explicit Output(SoundOutput& owner) : owner_(owner), device_(new Device(owner, this)), idle_(new QTimer(this)) {
    idle_->setSingleShot(true);
    idle_->setInterval(kIdleOpenMs);
    connect(idle_, &QTimer::timeout, this, [this] { close(); });
  }

  void start(const QAudioDevice& device) {
    idle_->stop();
    if (sink_ && sinkDevice_ != device) release();
    if (!sink_) {
      sink_ = new QAudioSink(device, outputFormat(), this);
      sink_->setBufferSize(static_cast<qsizetype>(framesOfMs(kSinkMs) * kBytesPerFrame));
      sinkDevice_ = device;
      device_->setSink(sink_);
      connect(sink_, &QAudioSink::stateChanged, this, [this](QAudio::State state) {
        if (state == QAudio::StoppedState && !stopping_ && sink_ && sink_->error() != QAudio::NoError) fail();
      });
    }
    if (sink_->state() == QAudio::ActiveState || sink_->state() == QAudio::IdleState) return;
    sink_->start(device_);
    if (sink_->error() != QAudio::NoError || sink_->state() == QAudio::StoppedState) {
      close();
      fail();
    }
  }

  // The device hands out silence from now on; the sink closes when no start comes.
  void stop() {
    if (sink_) idle_->start();
  }

  // The sink's destructor runs an event loop: on this thread it can only reach
  // what lives here.
  void release() {
    close();
    device_->setSink(nullptr);
    delete sink_;
    sink_ = nullptr;
  }

 private:
  void close() {
    idle_->stop();
    if (!sink_) return;
    stopping_ = true;
    sink_->stop();
    stopping_ = false;
  }

  void fail() {
    QMetaObject::invokeMethod(
        &owner_, [owner = &owner_] { emit owner->failed(); }, Qt::QueuedConnection);
  }

  SoundOutput& owner_;
  Device* device_;
  QTimer* idle_;
  QAudioSink* sink_ = nullptr;
  QAudioDevice sinkDevice_;
  bool stopping_ = false;
};

SoundOutput::SoundOutput(std::shared_ptr<const BuiltComposition> item, std::shared_ptr<const TimeSource> clock,
                         QObject* parent)
    : QObject(parent),
      item_(std::move(item)),
      clock_(std::move(clock)),
      ring_(std::make_unique<Ring>(framesOfMs(kRingMs))) {
  if (!clock_) clock_ = std::make_shared<SteadyTimeSource>();
  for (const auto& track : item_->asset.tracks())
    if (track.type == MediaType::audio)
      for (const auto& segment : track.segments)
        if (segment.source && !segment.source->media.reversed) hasSound_ = true;
  if (hasSound_) feeder_ = std::thread([this] { feed(); });
}

SoundOutput::~SoundOutput() {
  release();
  if (thread_) {
    thread_->quit();
    thread_->wait();
    delete output_;
    delete thread_;
  }
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  if (feeder_.joinable()) feeder_.join();
}

void SoundOutput::prepare(double fromMs, double rate) {
  stop();
  {
    std::lock_guard lock(mutex_);
    ++generation_;
    fromMs = std::max(0.0, fromMs);
    position_ = MediaTime::fromMs(fromMs).converted(kRate).value;
    ringFromMs_ = fromMs;
    ringTaken_ = 0;
    rate_ = rate;
    active_ = hasSound_;
    ring_->reset();
  }
  wake_.notify_all();
}

double SoundOutput::bufferedMs() const {
  std::lock_guard lock(mutex_);
  return static_cast<double>(ring_->available()) * kMsPerFrame;
}

bool SoundOutput::start(double editMs, double atMs) {
  if (!hasSound_) return false;
  // Asked here: the sound system's connection belongs to the main thread.
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull() || !device.isFormatSupported(outputFormat())) return false;
  {
    std::lock_guard lock(mutex_);
    anchorEditMs_ = editMs;
    anchorAtMs_ = atMs;
    playing_ = true;
    heardEditMs_.reset();
  }
  if (!thread_) {
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("SoundOutput"));
    output_ = new Output(*this);
    output_->moveToThread(thread_);
    thread_->start();
  }
  QMetaObject::invokeMethod(
      output_, [output = output_, device] { output->start(device); }, Qt::QueuedConnection);
  return true;
}

void SoundOutput::stop() {
  {
    std::lock_guard lock(mutex_);
    if (!playing_) return;
    playing_ = false;
    heardEditMs_.reset();
  }
  QMetaObject::invokeMethod(
      output_, [output = output_] { output->stop(); }, Qt::QueuedConnection);
}

void SoundOutput::release() {
  stop();
  if (output_)
    QMetaObject::invokeMethod(
        output_, [output = output_] { output->release(); }, Qt::BlockingQueuedConnection);
}

std::optional<double> SoundOutput::heardMs() const {
  std::lock_guard lock(mutex_);
  if (!playing_ || !heardEditMs_) return std::nullopt;
  const double since = clock_->nowMs() - heardAtMs_;
  if (since > kLongestSilenceMs) return std::nullopt;
  return *heardEditMs_ + since * rate_;
}

std::size_t SoundOutput::pull(float* out, std::size_t frames, std::int64_t queuedFrames) {
  std::fill(out, out + frames * kChannels, 0.0f);
  std::unique_lock lock(mutex_);
  if (!playing_ || !active_) return 0;
  const double now = clock_->nowMs();
  // The edit time at which the first of these frames will be heard, and that of
  // the ring's next frame.
  const double due = anchorEditMs_ + (now - anchorAtMs_ + static_cast<double>(queuedFrames) * kMsPerFrame) * rate_;
  const auto editOfRing = [&] { return ringFromMs_ + static_cast<double>(ringTaken_) * kMsPerFrame * rate_; };
  double lateMs = due - editOfRing();
  if (lateMs > kSlackMs) {
    // Behind the clock: what is too late is skipped.
    ringTaken_ += static_cast<std::int64_t>(ring_->skip(framesOfMs(lateMs / rate_)));
    lateMs = due - editOfRing();
    if (lateMs > kSlackMs) {
      // More than the ring held: mixed again from where the clock will be.
      ++generation_;
      ringFromMs_ = due + kJumpAheadMs * rate_;
      ringTaken_ = 0;
      position_ = MediaTime::fromMs(ringFromMs_).converted(kRate).value;
      ring_->reset();
      lock.unlock();
      wake_.notify_all();
      return 0;
    }
  }
  // Ahead of the clock: silence first.
  const std::size_t wait = lateMs < -kSlackMs ? std::min(frames, framesOfMs(-lateMs / rate_)) : 0;
  const double first = editOfRing();
  const std::size_t got = ring_->read(out + wait * kChannels, frames - wait);
  ringTaken_ += static_cast<std::int64_t>(got);
  if (got > 0) {
    heardEditMs_ = first - static_cast<double>(queuedFrames + static_cast<std::int64_t>(wait)) * kMsPerFrame * rate_;
    heardAtMs_ = now;
  }
  lock.unlock();
  wake_.notify_all();
  return got;
}

void SoundOutput::feed() {
  CompositionAudioReader audio(item_->asset, item_->audioMix, kBlock, CompositionAudioReader::kJoinFadeFrames);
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
    wake_.wait(lock,
               [&] { return quit_ || (active_ && (generation != generation_ || ring_->room() >= kLongestBlock)); });
    if (quit_) return;
    const bool restart = generation != generation_;
    generation = generation_;
    const double rate = rate_;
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
