/*
 * Renders a denoised copy of a microphone recording and makes sure concurrent requests share one
 * render. clean() checks for a finished copy or a running render under a lock, then calls
 * prepare(), which has render() fill a partial file and moves it into place. In render(), sound
 * goes from the reader through an optional resampler to 48 kHz, the Chain, an optional resampler
 * back, and the CAF writer. Each stage holds some frames back, so at the end they must be flushed
 * in that same order. The running renders and their counter are shared by the whole process.
 */
#include "audio/VoiceCleanup.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "foundation/Files.h"
#include "foundation/PartialFiles.h"
#include "platform/audio/AudioConverter.h"
#include "platform/audio/AudioTrackReader.h"
#include "platform/audio/CafFileWriter.h"
#include "platform/audio/NoiseSuppressor.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// prepare() raises this once its partial file exists, so failed renders count, while direct calls
// to render() don't.
std::atomic<std::uint64_t> renders{0};

std::string describe(VoiceCleanup::CleanupError::Kind kind, const std::string& message) {
  switch (kind) {
    case VoiceCleanup::CleanupError::Kind::failed:
      return "Voice clean-up failed: " + message;
    case VoiceCleanup::CleanupError::Kind::noMicrophone:
      return "This recording has no microphone track.";
    case VoiceCleanup::CleanupError::Kind::unavailable:
      return "Voice isolation isn't available on this computer.";
  }
  return message;
}

AudioFormat floatFormat(double rate, int channels) {
  AudioFormat f;
  f.sampleRate = rate;
  f.channels = channels;
  f.sampleType = AudioFormat::SampleType::float32;
  f.interleaved = true;
  return f;
}

// Interleaved float frames that arrive in any number and leave from the front.
class FrameQueue {
 public:
  explicit FrameQueue(int channels) : channels_(static_cast<std::size_t>(channels)) {}
  void push(const float* frames, std::size_t count) {
    samples_.insert(samples_.end(), frames, frames + count * channels_);
  }
  void pushSilence(std::size_t count) { samples_.insert(samples_.end(), count * channels_, 0.0f); }
  std::size_t size() const { return (samples_.size() - start_) / channels_; }
  // Valid only until the next push or pop, either of which may move the samples.
  const float* front() const { return samples_.data() + start_; }
  void pop(std::size_t count) {
    start_ += count * channels_;
    // Moves the rest down only once more than 65,536 samples are spent and they fill over half the
    // vector, so short pops don't each shift the whole queue.
    if (start_ > (1u << 16) && start_ * 2 > samples_.size()) {
      samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(start_));
      start_ = 0;
    }
  }

 private:
  std::size_t channels_;
  std::vector<float> samples_;
  std::size_t start_ = 0;
};

// The chain at 48 kHz: the input in 10 ms frames through the suppressor, the
// suppressor's lag dropped from the front, the dry sound (for a mix below 1) held
// back by as much so both line up.
class Chain {
 public:
  Chain(int channels, double mix)
      : channels_(channels),
        mix_(std::clamp(mix, 0.0, 1.0)),
        suppressor_(channels),
        input_(channels),
        dry_(channels),
        planes_(static_cast<std::size_t>(channels), std::vector<float>(NoiseSuppressor::kFrameSize)) {}

  // Takes interleaved 48 kHz frames; cleaned ones come out through `emit`.
  template <class Emit>
  void push(const float* frames, std::size_t count, Emit&& emit) {
    input_.push(frames, count);
    // The first frame in dry_ is always the one numbered emitted_, since frames enter here as they
    // are fed and leave in run() as they are emitted. At a full mix nothing would pop them, so
    // none are stored.
    if (mix_ < 1) dry_.push(frames, count);
    fed_ += count;
    run(emit);
  }

  // After the input: silence through the chain until every frame fed came out.
  template <class Emit>
  void finish(Emit&& emit) {
    // Silence pushes out both the part-filled last block and what the suppressor still holds. It
    // goes into input_ only and isn't counted in fed_, and the limit given to run() stops the
    // output at the real frame count.
    while (emitted_ < fed_) {
      const std::size_t missing = fed_ - emitted_;
      input_.pushSilence(std::min<std::size_t>(missing + NoiseSuppressor::kLatencyFrames, 4 * 480));
      run(emit, fed_);
    }
  }

 private:
  template <class Emit>
  void run(Emit& emit, std::optional<std::uint64_t> limit = std::nullopt) {
    const std::size_t n = NoiseSuppressor::kFrameSize;
    const auto ch = static_cast<std::size_t>(channels_);
    while (input_.size() >= n) {
      const float* in = input_.front();
      std::array<float*, NoiseSuppressor::kMostChannels> p{};
      for (std::size_t c = 0; c < ch; ++c) {
        p[c] = planes_[c].data();
        for (std::size_t i = 0; i < n; ++i) planes_[c][i] = in[i * ch + c];
      }
      // The block has been copied into planes_, so `in`, which this pop may invalidate, is no
      // longer needed.
      input_.pop(n);
      suppressor_.process(p.data(), p.data());
      out_.resize(n * ch);
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t c = 0; c < ch; ++c) out_[i * ch + c] = planes_[c][i];
      std::size_t skip = 0;
      // The first kLatencyFrames frames out of the suppressor precede the input's first frame.
      // They may span several blocks, so lagLeft_ remembers how many are still to be dropped.
      if (lagLeft_ > 0) {
        skip = std::min(lagLeft_, n);
        lagLeft_ -= skip;
      }
      std::size_t count = n - skip;
      if (limit) count = static_cast<std::size_t>(std::min<std::uint64_t>(count, *limit - emitted_));
      if (count == 0) continue;
      float* wet = out_.data() + skip * ch;
      if (mix_ < 1) {
        const float* dry = dry_.front();
        const auto m = static_cast<float>(mix_);
        // With a mix of 0.75, a wet sample of 0.8 and a dry one of 0.4 give 0.6 + 0.1 = 0.7.
        for (std::size_t k = 0; k < count * ch; ++k) wet[k] = wet[k] * m + dry[k] * (1 - m);
        dry_.pop(count);
      }
      emit(wet, count);
      emitted_ += count;
    }
  }

  int channels_;
  double mix_;
  NoiseSuppressor suppressor_;
  FrameQueue input_;
  FrameQueue dry_;
  std::vector<std::vector<float>> planes_;
  std::vector<float> out_;
  std::size_t lagLeft_ = NoiseSuppressor::kLatencyFrames;
  std::uint64_t fed_ = 0;
  std::uint64_t emitted_ = 0;
};

}  // namespace

VoiceCleanup::CleanupError::CleanupError(Kind kind, const std::string& message)
    : Error(describe(kind, message)), kind_(kind) {}

std::uint64_t VoiceCleanup::rendersStarted() { return renders.load(); }

double VoiceCleanup::audioStartSeconds(const fs::path& movie) {
  const AudioTrackReader reader(movie);
  return reader.audioTrackCount() == 0 ? 0 : reader.trackStartSeconds();
}

void VoiceCleanup::render(const fs::path& microphone, const fs::path& output, double mix, double leadSeconds) {
  AudioTrackReader reader(microphone);
  const std::optional<AudioFormat> source = reader.audioTrackCount() > 0 ? reader.trackFormat() : std::nullopt;
  if (!source) throw CleanupError(CleanupError::Kind::noMicrophone);
  const int channels = source->channels;
  const double rate = source->sampleRate;
  std::optional<Chain> chain;
  // Only a missing suppressor becomes `unavailable`; other exceptions pass through as they are.
  try {
    chain.emplace(channels, mix);
  } catch (const NoiseSuppressorUnavailable&) {
    throw CleanupError(CleanupError::Kind::unavailable);
  }
  const AudioFormat native = floatFormat(rate, channels);
  const AudioFormat working = floatFormat(NoiseSuppressor::kSampleRate, channels);
  // At 48 kHz neither converter is made, so `up` and `down` may be used only behind this flag.
  const bool resampled = rate != NoiseSuppressor::kSampleRate;
  std::optional<AudioConverter> up, down;
  if (resampled) {
    up.emplace(native, working);
    down.emplace(working, native);
  }
  reader.start(native);

  CafFileWriter writer(output, static_cast<int>(rate), channels);
  // Counted at the microphone's rate: 0.25 s at 44,100 Hz is 11,025 frames. A negative, infinite
  // or NaN lead counts as 0.
  const auto leadFrames =
      static_cast<std::uint64_t>(std::max(0.0, std::isfinite(leadSeconds) ? leadSeconds : 0.0) * rate);
  writer.appendSilence(leadFrames);

  std::uint64_t inputFrames = 0;  // at the microphone's own rate
  // Known once the input has ended: the round trip through the resampler may give a
  // frame more than came in, never written.
  std::optional<std::uint64_t> most;
  const auto ch = static_cast<std::size_t>(channels);
  // Every cleaned frame passes through here, so the cap holds for direct, resampled and drained
  // output alike. Until `most` is set nothing is cut.
  auto append = [&](const float* frames, std::size_t count) {
    if (most) count = static_cast<std::size_t>(std::min<std::uint64_t>(count, *most - writer.framesWritten()));
    writer.append(frames, count);
  };
  std::vector<float> converted;
  // Cleaned frames at the working rate, back to the microphone's rate.
  auto write = [&](const float* frames, std::size_t count) {
    if (!resampled) return append(frames, count);
    AudioBuffer buffer{working, count, {}};
    buffer.planes[0] = frames;
    converted.resize(down->capacityFor(count) * ch);
    append(converted.data(), down->convert(buffer, converted.data(), converted.size() / ch));
  };
  std::vector<std::uint8_t> samples;
  std::vector<float> raised;
  std::size_t frames = 0;
  int idle = 0;
  while (reader.next(samples, frames)) {
    // Only empty turns in a row add up, as any sound sets the count back to 0.
    if (frames == 0) {
      // A reader that keeps giving nothing would turn here for ever.
      if (++idle > kMostIdleTurns) throw CleanupError(CleanupError::Kind::failed, "render error");
      continue;
    }
    idle = 0;
    inputFrames += frames;
    const auto* in = reinterpret_cast<const float*>(samples.data());
    if (!resampled) {
      chain->push(in, frames, write);
      continue;
    }
    AudioBuffer buffer{native, frames, {}};
    buffer.planes[0] = in;
    raised.resize(up->capacityFor(frames) * ch);
    chain->push(raised.data(), up->convert(buffer, raised.data(), raised.size() / ch), write);
  }
  // Must be set before the flushing below, which is where surplus frames can appear. A lead of
  // 11,025 frames and 441,000 read give a cap of 452,025.
  most = leadFrames + inputFrames;
  // The upsampler's tail has to enter the chain before finish(), which pads with silence and would
  // otherwise put that silence ahead of the last real sound. The downsampler comes last because
  // finish() still feeds it.
  if (resampled) {
    raised.resize(4096 * ch);
    for (std::size_t made; (made = up->drain(raised.data(), 4096)) > 0;) chain->push(raised.data(), made, write);
  }
  chain->finish(write);
  if (resampled) {
    converted.resize(4096 * ch);
    for (std::size_t made; (made = down->drain(converted.data(), 4096)) > 0;) append(converted.data(), made);
  }
  // A resampling round trip can also come out short; silence makes up the difference so the length
  // matches exactly.
  if (writer.framesWritten() < *most) writer.appendSilence(static_cast<std::size_t>(*most - writer.framesWritten()));
  writer.finish();
}

fs::path VoiceCleanup::prepare(const fs::path& microphone, const fs::path& output, double mix) {
  // Read before the partial file is made, so a movie that can't be opened fails without touching
  // the output folder.
  const double lead = audioStartSeconds(microphone);
  std::optional<PartialFile> partial;
  try {
    partial.emplace(output);
  } catch (const std::system_error& e) {
    throw FileError("Couldn't write " + output.string() + ": " + e.code().message() + ".", e.code().value());
  }
  ++renders;
  render(microphone, partial->path(), mix, lead);
  try {
    partial->moveTo(output, false);
  } catch (const std::system_error& e) {
    // Another render finished first: its copy stands, this one goes.
    if (e.code().value() == EEXIST) return output;
    throw FileError("Couldn't write " + output.string() + ": " + e.code().message() + ".", e.code().value());
  }
  return output;
}

fs::path VoiceCleanup::clean(const fs::path& folder, double mix) {
  static std::mutex mutex;
  // Keyed by the output path as given. Two spellings of one folder therefore run separate renders,
  // and the move in prepare() settles which copy stands.
  static std::map<fs::path, std::shared_future<fs::path>> running;
  const fs::path out = folder / kCleanFile;
  const fs::path mic = folder / kMicrophoneFile;
  // Held from the check for a finished copy until this call is listed in `running`; releasing it
  // in between would let two callers both start a render.
  std::unique_lock lock(mutex);
  std::error_code error;
  if (fs::exists(out, error)) return out;
  if (!fs::is_regular_file(mic, error)) throw CleanupError(CleanupError::Kind::noMicrophone);
  if (const auto found = running.find(out); found != running.end()) {
    // The future is copied because the rendering thread erases the map entry. The lock is released
    // before waiting, since that thread needs it to finish and other folders need it to start. A
    // waiter's own mix has no effect.
    const std::shared_future<fs::path> waiting = found->second;
    lock.unlock();
    return waiting.get();
  }
  std::promise<fs::path> promise;
  running.emplace(out, promise.get_future().share());
  lock.unlock();
  try {
    fs::path made = prepare(mic, out, mix);
    promise.set_value(made);
    // The output already has its name when the entry goes, so a caller arriving after this finds
    // the file instead of rendering again.
    lock.lock();
    running.erase(out);
    return made;
  } catch (...) {
    // Waiters get the same exception as this caller. Erasing the entry afterwards lets a later
    // call try afresh.
    promise.set_exception(std::current_exception());
    lock.lock();
    running.erase(out);
    throw;
  }
}

}  // namespace brevanto
