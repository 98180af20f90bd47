/*
 * Reads a take into planar floats, masters it in memory and encodes the result as AAC. The samples
 * pass through render() twice, because the limiter's drive depends on the loudness measured after
 * equalising and compressing. A last trim follows from a fresh measurement, and the report is
 * measured on the trimmed samples. Effects carry their state from block to block, so an effect
 * object belongs to a single render.
 */
#include "voice/SongMaster.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <numbers>
#include <span>

#include "platform/audio/AacFileWriter.h"
#include "platform/audio/AudioTrackReader.h"
#include "voice/SongMeters.h"

namespace brevanto::SongMaster {

namespace {

// The target is an integrated loudness in LUFS and the ceiling a true peak in dBTP. The ceiling is
// enforced by finalGain(), not by the limiter, which has a sample ceiling of its own.
constexpr double kTarget = -14;
constexpr double kCeiling = -1;

// Decibels to an amplitude factor: -20 dB gives 0.1, and -6 dB about 0.5.
double gainOf(double dB) { return std::pow(10.0, dB / 20); }

std::vector<Channel> viewOf(const Buffer& b) {
  std::vector<Channel> out;
  for (const auto& c : b.channels) out.emplace_back(c);
  return out;
}

// Already divided by a0, so the filter loop needs no division. The defaults pass a signal through
// unchanged.
struct Coefficients {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// The audio-EQ cookbook's high-pass and high shelf.
Coefficients highPass(double fs, double f, double q) {
  const double w = 2 * std::numbers::pi * f / fs;
  const double alpha = std::sin(w) / (2 * q);
  const double a0 = 1 + alpha;
  // The three b values add up to zero, so a constant offset in the take is removed entirely.
  return {(1 + std::cos(w)) / 2 / a0, -(1 + std::cos(w)) / a0, (1 + std::cos(w)) / 2 / a0, -2 * std::cos(w) / a0,
          (1 - alpha) / a0};
}

Coefficients highShelf(double fs, double f, double gainDB) {
  // The square root of the linear gain, since the shelf's top reaches a * a: for -1.5 dB a is
  // about 0.917 and a * a about 0.841. Low frequencies keep a gain of 1.
  const double a = std::pow(10.0, gainDB / 40);
  const double w = 2 * std::numbers::pi * f / fs;
  const double alpha = std::sin(w) / 2 * std::sqrt(2.0);  // a shelf slope of 1
  const double c = std::cos(w);
  const double root = 2 * std::sqrt(a) * alpha;
  const double a0 = (a + 1) - (a - 1) * c + root;
  return {a * ((a + 1) + (a - 1) * c + root) / a0, -2 * a * ((a - 1) + (a + 1) * c) / a0,
          a * ((a + 1) + (a - 1) * c - root) / a0, 2 * ((a - 1) - (a + 1) * c) / a0,
          ((a + 1) - (a - 1) * c - root) / a0};
}

// The last two inputs and outputs of one band on one channel. They carry over between blocks;
// resetting them would cause a jump at each block edge.
struct BiquadState {
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

class Eq : public AudioEffect {
 public:
  Eq(double fs, std::size_t channels, bool harsh) {
    bands_.push_back(highPass(fs, 30, std::numbers::sqrt2 / 2));
    if (harsh) bands_.push_back(highShelf(fs, 9000, -1.5));
    // Sized after the bands are added, because it holds one state per channel and band. With two
    // bands, channel 1 starts at index 2. process() must not be given more channels than were
    // counted here.
    state_.assign(channels * bands_.size(), {});
  }
  void process(std::vector<float*>& channels, std::size_t frames) override {
    for (std::size_t c = 0; c < channels.size(); ++c) {
      float* x = channels[c];
      for (std::size_t b = 0; b < bands_.size(); ++b) {
        const Coefficients& k = bands_[b];
        BiquadState& s = state_[c * bands_.size() + b];
        for (std::size_t i = 0; i < frames; ++i) {
          // Bands work in place, each one reading what the one before it wrote. The feedback uses
          // the double y, not the rounded float stored in x.
          const double in = x[i];
          const double y = k.b0 * in + k.b1 * s.x1 + k.b2 * s.x2 - k.a1 * s.y1 - k.a2 * s.y2;
          s.x2 = s.x1;
          s.x1 = in;
          s.y2 = s.y1;
          s.y1 = y;
          x[i] = static_cast<float>(y);
        }
      }
    }
  }

 private:
  std::vector<Coefficients> bands_;
  std::vector<BiquadState> state_;
};

// A feed-forward compressor on the loudest channel's level: above the threshold the
// level rises half as fast, so the head room above it is halved.
class Compressor : public AudioEffect {
 public:
  // Per-sample smoothing factors: after the named time, about 37 % of the distance to a new steady
  // level is left.
  Compressor(double fs) : attack_(std::exp(-1.0 / (0.015 * fs))), release_(std::exp(-1.0 / (0.2 * fs))) {}
  void process(std::vector<float*>& channels, std::size_t frames) override {
    constexpr double threshold = -12;
    constexpr double headRoom = 12;
    constexpr double ratio = headRoom / (headRoom / 2);
    for (std::size_t i = 0; i < frames; ++i) {
      double level = 0;
      // One level and one gain serve all channels, so a loud sound on one side doesn't shift the
      // stereo image.
      for (float* x : channels) level = std::max(level, static_cast<double>(std::fabs(x[i])));
      const double coefficient = level > envelope_ ? attack_ : release_;
      envelope_ = coefficient * envelope_ + (1 - coefficient) * level;
      // The floor keeps log10 away from zero; silence reads as -240 dB and gets no reduction.
      const double dB = 20 * std::log10(std::max(envelope_, 1e-12));
      // With a ratio of 2, an envelope at -4 dB is 8 dB over the threshold, is reduced by 4 dB and
      // comes out at -8 dB.
      const double reduction = dB > threshold ? (dB - threshold) * (1 - 1 / ratio) : 0;
      const auto gain = static_cast<float>(gainOf(-reduction));
      for (float* x : channels) x[i] *= gain;
    }
  }

 private:
  double attack_;
  double release_;
  double envelope_ = 0;
};

// A look-ahead limiter: the gain falls to what the loudest sample within the
// look-ahead needs before that sample arrives, and recovers at the decay rate.
class Limiter : public AudioEffect {
 public:
  // delay_ is sized from lookAhead_, so lookAhead_ must stay declared before it. At 48000 Hz the
  // look-ahead is 240 frames and each ring has 241 slots.
  Limiter(double fs, std::size_t channels, double preGainDB)
      : lookAhead_(static_cast<std::size_t>(std::llround(0.005 * fs))),
        decay_(std::exp(-1.0 / (0.04 * fs))),
        drive_(gainOf(preGainDB)),
        delay_(channels, std::vector<float>(lookAhead_ + 1, 0.0f)) {}
  std::size_t latencyFrames() const override { return lookAhead_; }
  void process(std::vector<float*>& channels, std::size_t frames) override {
    constexpr double ceiling = 0.98;
    const std::size_t size = lookAhead_ + 1;
    for (std::size_t i = 0; i < frames; ++i) {
      double peak = 0;
      for (std::size_t c = 0; c < channels.size(); ++c) {
        const double driven = channels[c][i] * drive_;
        peak = std::max(peak, std::fabs(driven));
        delay_[c][write_] = static_cast<float>(driven);
      }
      // A driven peak of 1.96 needs a gain of 0.5; peaks up to the ceiling need none.
      const double needed = peak > ceiling ? ceiling / peak : 1.0;
      // The smallest gain the window ahead needs (a monotonic queue of the frame count and its need).
      while (!window_.empty() && window_.back().second >= needed) window_.pop_back();
      window_.emplace_back(count_, needed);
      while (window_.front().first + size <= count_) window_.pop_front();
      // After the push and the expiry, needs rise from front to back, so the front is the smallest
      // among the frame about to leave and the lookAhead_ frames after it. The queue can't be
      // empty, as this frame was just added.
      const double wanted = window_.front().second;
      // A fall takes effect at once; a rise creeps towards 1 but is capped at wanted. So the gain
      // never exceeds what the leaving frame needs. At 48000 Hz, 0.5 recovers to about 0.50026 in
      // one frame.
      gain_ = wanted < gain_ ? wanted : std::min(wanted, 1 - decay_ * (1 - gain_));
      // In a ring one slot longer than the delay, the slot after the newest is the oldest. The
      // first lookAhead_ outputs are therefore the initial zeros, which render() cuts off through
      // latencyFrames().
      const std::size_t read = (write_ + 1) % size;
      for (std::size_t c = 0; c < channels.size(); ++c) channels[c][i] = static_cast<float>(delay_[c][read] * gain_);
      write_ = read;
      ++count_;
    }
  }

 private:
  std::size_t lookAhead_;
  double decay_;
  double drive_;
  // One ring per channel, holding samples with the drive already applied.
  std::vector<std::vector<float>> delay_;
  std::deque<std::pair<std::size_t, double>> window_;
  std::size_t write_ = 0;
  std::size_t count_ = 0;
  double gain_ = 1;
};

}  // namespace

Report Report::fromJson(const Json& j) {
  requireObject(j);
  const auto number = [&j](std::string_view key) {
    // A missing key is an error, while a key that is present with null means negative infinity.
    const Json* v = findKey(j, key);
    if (v == nullptr) {
      auto e = DecodingError::missing();
      e.prependKey(key);
      throw e;
    }
    return v->is_null() ? -std::numeric_limits<double>::infinity() : decodeAt<double>(*v, key);
  };
  Report r;
  r.inputLUFS = number("inputLUFS");
  r.inputTruePeak = number("inputTruePeak");
  r.outputLUFS = number("outputLUFS");
  r.outputTruePeak = number("outputTruePeak");
  r.harsh = readRequired<bool>(j, "harsh");
  return r;
}

Json Report::toJson() const {
  // JSON has no infinities or NaN, so any non-finite value becomes null.
  const auto number = [](double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); };
  return {{"inputLUFS", number(inputLUFS)},
          {"inputTruePeak", number(inputTruePeak)},
          {"outputLUFS", number(outputLUFS)},
          {"outputTruePeak", number(outputTruePeak)},
          {"harsh", harsh}};
}

std::unique_ptr<AudioEffect> parametricEq(double sampleRate, std::size_t channels, bool harsh) {
  return std::make_unique<Eq>(sampleRate, channels, harsh);
}
std::unique_ptr<AudioEffect> compressor(double sampleRate, std::size_t) {
  return std::make_unique<Compressor>(sampleRate);
}
std::unique_ptr<AudioEffect> peakLimiter(double sampleRate, std::size_t channels, double preGainDB) {
  return std::make_unique<Limiter>(sampleRate, channels, preGainDB);
}

Buffer render(const Buffer& buffer, const std::vector<AudioEffect*>& effects) {
  const std::size_t length = buffer.frames();
  std::size_t latency = 0;
  for (const AudioEffect* e : effects) latency += e->latencyFrames();
  Buffer out{buffer.sampleRate, std::vector<std::vector<float>>(buffer.channels.size(), std::vector<float>(length))};
  std::vector<std::vector<float>> scratch(buffer.channels.size(), std::vector<float>(kRenderBlock));
  std::vector<float*> pointers(buffer.channels.size());
  const std::size_t total = length + latency;
  // Pulls latency more frames than the buffer holds, feeding zeros past its end, so that delayed
  // samples still come out.
  for (std::size_t pulled = 0; pulled < total;) {
    const std::size_t n = std::min(kRenderBlock, total - pulled);
    for (std::size_t c = 0; c < scratch.size(); ++c) {
      // Cleared for each block, because the effects overwrote it and the last copy may fill only
      // part of it.
      std::fill(scratch[c].begin(), scratch[c].end(), 0.0f);
      if (pulled < length)
        std::copy_n(buffer.channels[c].begin() + static_cast<std::ptrdiff_t>(pulled), std::min(n, length - pulled),
                    scratch[c].begin());
      pointers[c] = scratch[c].data();
    }
    for (AudioEffect* e : effects) e->process(pointers, n);
    const std::size_t skip = pulled < latency ? std::min(latency - pulled, n) : 0;
    // With a latency of 240 the first block skips 240 frames and writes from 0, and the second
    // writes from 3856. If a whole block falls within the latency, this subtraction may wrap
    // around, but n - skip is then 0 and nothing is copied.
    const std::size_t at = pulled + skip - latency;
    const std::size_t copy = std::min(length - std::min(at, length), n - skip);
    for (std::size_t c = 0; c < scratch.size() && copy > 0; ++c)
      std::copy_n(scratch[c].begin() + static_cast<std::ptrdiff_t>(skip), copy,
                  out.channels[c].begin() + static_cast<std::ptrdiff_t>(at));
    pulled += n;
  }
  return out;
}

void applyGain(Buffer& buffer, double dB) {
  if (dB == 0) return;
  const auto gain = static_cast<float>(gainOf(dB));
  for (auto& channel : buffer.channels)
    for (float& s : channel) s *= gain;
}

double limiterPreGain(double l1) {
  if (!std::isfinite(l1)) return 1.5;
  // A loudness of -20 gives 6 + 1.5 = 7.5 dB. process() takes the extra 1.5 dB off again after
  // limiting.
  return std::clamp(kTarget - l1, -30.0, 30.0) + 1.5;
}

double finalGain(double loudness, double truePeak) {
  const double toTarget = std::isfinite(loudness) ? kTarget - loudness : 0.0;
  // The smaller gain wins: a loudness of -16 asks for +2 dB, but a true peak of -2 allows only +1
  // dB.
  const double gain = std::min(kCeiling - truePeak, toTarget);
  // Nothing measurable is never made louder, whatever its peak reads.
  return std::isfinite(loudness) ? gain : std::min(gain, 0.0);
}

Mastered process(Buffer take) {
  // Written as a negated comparison so that a NaN sample rate is refused too.
  if (take.channels.empty() || take.frames() == 0 || !(take.sampleRate > 0)) throw MasterError::unreadable();
  const double fs = take.sampleRate;
  const std::size_t n = take.channels.size();
  Report report;
  {
    const auto view = viewOf(take);
    // Measured on the untouched take, since the answer decides whether the EQ gets its shelf.
    report.harsh = harshness(view, fs) > -12;
    report.inputLUFS = integratedLoudness(view, fs);
    report.inputTruePeak = truePeakDB(view);
  }
  Buffer stage;
  {
    auto eq = parametricEq(fs, n, report.harsh);
    auto squeeze = compressor(fs, n);
    stage = render(take, {eq.get(), squeeze.get()});
    take = {};  // the take's memory goes before the second stage
  }
  {
    auto limiter = peakLimiter(fs, n, limiterPreGain(integratedLoudness(viewOf(stage), fs)));
    stage = render(stage, {limiter.get()});
  }
  // Undoes the fixed part of the limiter's drive. Samples held at 0.98 drop to about 0.82.
  applyGain(stage, -1.5);
  {
    const auto view = viewOf(stage);
    // Both measurements are arguments, so they are complete before the samples change.
    applyGain(stage, finalGain(integratedLoudness(view, fs), truePeakDB(view)));
  }
  const auto view = viewOf(stage);
  report.outputLUFS = integratedLoudness(view, fs);
  report.outputTruePeak = truePeakDB(view);
  return {std::move(stage), report};
}

Buffer readTake(const std::filesystem::path& file) {
  AudioTrackReader reader(file);
  const std::optional<AudioFormat> own = reader.trackFormat();
  if (!own) throw AudioError("The take " + file.filename().string() + " has no audio track.");
  AudioFormat format = *own;
  // Only the channel count is bounded and the sample layout fixed; the rate stays the track's own,
  // so no resampling is asked for here.
  format.channels = std::clamp(format.channels, 1, 8);
  format.sampleType = AudioFormat::SampleType::float32;
  format.interleaved = true;
  reader.start(format);
  Buffer take{format.sampleRate, std::vector<std::vector<float>>(static_cast<std::size_t>(format.channels))};
  // The declared length is only a hint for reserving memory. The bounds keep a wrong one from
  // requesting an enormous block, and the loop below still grows the channels as needed.
  if (const auto seconds = reader.declaredSeconds(); seconds && *seconds > 0 && *seconds < 24 * 3600)
    for (auto& c : take.channels) c.reserve(static_cast<std::size_t>(*seconds * format.sampleRate) + 4096);
  std::vector<std::uint8_t> bytes;
  std::size_t frames = 0;
  const auto n = static_cast<std::size_t>(format.channels);
  while (reader.next(bytes, frames)) {
    const auto* samples = reinterpret_cast<const float*>(bytes.data());
    for (std::size_t c = 0; c < n; ++c) {
      auto& channel = take.channels[c];
      const std::size_t at = channel.size();
      channel.resize(at + frames);
      // Splits interleaved frames into planes: in stereo, frame 3 of channel 1 is sample 7.
      for (std::size_t i = 0; i < frames; ++i) channel[at + i] = samples[i * n + c];
    }
  }
  return take;
}

Report master(const std::filesystem::path& file, const std::filesystem::path& output, std::stop_token stop) {
  // Stops are noticed only between the stages; process() and the encoding loop run to their end
  // once begun.
  const auto checkpoint = [&stop] {
    if (stop.stop_requested()) throw Error("Mastering was stopped.");
  };
  Buffer take = readTake(file);
  if (take.frames() == 0) throw MasterError::unreadable();
  checkpoint();
  Mastered done = process(std::move(take));
  checkpoint();
  const Buffer& b = done.buffer;
  const int channels = static_cast<int>(b.channels.size());
  // Written beside the output as a hidden file and renamed over it at finish().
  AacFileWriter writer(output, static_cast<int>(std::lround(b.sampleRate)), channels == 1 ? 128000 : 256000, "ipod",
                       "The mastered take", channels);
  std::vector<const float*> planes(b.channels.size());
  for (std::size_t at = 0; at < b.frames(); at += kRenderBlock) {
    const std::size_t count = std::min(kRenderBlock, b.frames() - at);
    // Pointers into done.buffer, moved on by one block each time; the last block may be shorter.
    for (std::size_t c = 0; c < planes.size(); ++c) planes[c] = b.channels[c].data() + at;
    writer.writePlanar(planes, count);
  }
  // The last moment a stop can prevent the output from being replaced.
  checkpoint();
  writer.finish();
  return done.report;
}

double mediaSeconds(const std::filesystem::path& file) {
  try {
    AudioTrackReader reader(file);
    const std::optional<double> seconds = reader.durationSeconds();
    // Zero stands for an unknown length, and errors from opening the file end the same way, so
    // callers needn't catch them.
    return seconds && std::isfinite(*seconds) && *seconds > 0 ? *seconds : 0.0;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace brevanto::SongMaster
