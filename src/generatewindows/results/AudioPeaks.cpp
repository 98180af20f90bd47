#include "generatewindows/results/AudioPeaks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>

#include "platform/async/OffMainThread.h"
#include "platform/audio/AudioTrackReader.h"

namespace brevanto::AudioPeaks {

namespace {

// The largest magnitude in a stretch, eight samples at a time where it is long
// enough; the same as the plain maximum.
std::int32_t loudest(const std::int16_t* samples, std::size_t count) {
  std::int32_t lanes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8)
    for (int k = 0; k < 8; ++k) lanes[k] = std::max(lanes[k], std::abs(std::int32_t(samples[i + k])));
  std::int32_t most = 0;
  for (const std::int32_t lane : lanes) most = std::max(most, lane);
  for (; i < count; ++i) most = std::max(most, std::abs(std::int32_t(samples[i])));
  return most;
}

std::map<std::filesystem::path, Summary>& cache() {
  static std::map<std::filesystem::path, Summary> summaries;
  return summaries;
}

int reads = 0;

}  // namespace

std::vector<float> bin(std::span<const std::int16_t> samples, int bars) {
  const std::size_t n = samples.size();
  if (n == 0 || bars < 1) return {};
  const std::size_t b = std::size_t(bars);
  const std::size_t size = n >= b ? n / b : 1;
  std::vector<float> out;
  out.reserve(std::min(b, n));
  for (std::size_t start = 0; out.size() < b && start < n; start += size)
    out.push_back(float(loudest(samples.data() + start, std::min(size, n - start))));
  const float most = *std::max_element(out.begin(), out.end());
  if (most > 0)
    for (float& v : out) v /= most;
  return out;
}

namespace {

// How far the decoded length may stray from the declared one and still be binned in
// the first pass: the encoder's priming and padding, and a resampler's delay, are far
// less.
constexpr double kLengthLeewaySeconds = 0.5;
// Decoded sound is kept as the loudest sample of each block this long; whole samples
// only of the blocks a bar's edge may fall in.
constexpr std::size_t kBlock = 1024;

std::size_t barSize(std::size_t samples, std::size_t bars) { return samples >= bars ? samples / bars : 1; }

// One pass over the decoded sound for files whose sample count lies in [low, high]
// (all of it kept when `keepAll`): the loudest sample of each block, and the samples of
// the blocks a bar's edge may fall in for such a count, so the bars of a file of any
// count in the range come out as binning every sample would give them.
class BlockPeaks {
 public:
  BlockPeaks(std::size_t low, std::size_t high, std::size_t bars, bool keepAll) : keepAll_(keepAll) {
    if (keepAll_) return;
    const std::size_t sizeLow = barSize(low, bars), sizeHigh = barSize(high, bars);
    for (std::size_t i = 0; i <= bars; ++i) {
      const std::size_t first = i * sizeLow / kBlock, last = i * sizeHigh / kBlock;
      if (!wanted_.empty() && first <= wanted_.back().second + 1)
        wanted_.back().second = std::max(wanted_.back().second, last);
      else
        wanted_.push_back({first, last});
    }
  }

  void add(const std::int16_t* samples, std::size_t count) {
    while (count > 0) {
      const std::size_t block = count_ / kBlock;
      const std::size_t piece = std::min(count, kBlock - count_ % kBlock);
      if (count_ % kBlock == 0) {
        most_.push_back(0);
        if (keeps(block)) kept_.emplace(block, std::vector<std::int16_t>{});
      }
      most_.back() = std::uint16_t(std::max<std::int32_t>(most_.back(), loudest(samples, piece)));
      if (const auto found = kept_.find(block); found != kept_.end())
        found->second.insert(found->second.end(), samples, samples + piece);
      samples += piece;
      count -= piece;
      count_ += piece;
    }
  }

  std::size_t count() const { return count_; }

  // The bars binning every sample gives; none when an edge falls in a block not kept.
  std::optional<std::vector<float>> bars(std::size_t bars) const {
    const std::size_t n = count_;
    if (n == 0 || bars < 1) return std::vector<float>{};
    const std::size_t size = barSize(n, bars);
    std::vector<float> out;
    out.reserve(std::min(bars, n));
    for (std::size_t start = 0; out.size() < bars && start < n; start += size) {
      const std::optional<std::int32_t> most = loudestBetween(start, std::min(start + size, n));
      if (!most) return std::nullopt;
      out.push_back(float(*most));
    }
    const float most = *std::max_element(out.begin(), out.end());
    if (most > 0)
      for (float& v : out) v /= most;
    return out;
  }

 private:
  bool keeps(std::size_t block) {
    if (keepAll_) return true;
    while (next_ < wanted_.size() && wanted_[next_].second < block) ++next_;
    return next_ < wanted_.size() && wanted_[next_].first <= block;
  }

  // The loudest of samples [from, to), all within one block.
  std::optional<std::int32_t> loudestWithin(std::size_t from, std::size_t to) const {
    const std::size_t block = from / kBlock;
    if (from == block * kBlock && to == std::min((block + 1) * kBlock, count_)) return most_[block];
    const auto found = kept_.find(block);
    if (found == kept_.end()) return std::nullopt;
    return loudest(found->second.data() + (from - block * kBlock), to - from);
  }

  std::optional<std::int32_t> loudestBetween(std::size_t from, std::size_t to) const {
    std::int32_t most = 0;
    while (from < to) {
      const std::size_t end = std::min(to, (from / kBlock + 1) * kBlock);
      const std::optional<std::int32_t> here = loudestWithin(from, end);
      if (!here) return std::nullopt;
      most = std::max(most, *here);
      from = end;
    }
    return most;
  }

  bool keepAll_;
  std::vector<std::pair<std::size_t, std::size_t>> wanted_;  // block ranges, inclusive, in order
  std::size_t next_ = 0;
  std::size_t count_ = 0;
  std::vector<std::uint16_t> most_;  // per block; 32768 fits
  std::map<std::size_t, std::vector<std::int16_t>> kept_;
};

}  // namespace

Summary read(const std::filesystem::path& file, int bars) {
  std::optional<double> seconds;
  std::size_t expected = 0;  // the sample count the file declares; 0 when it declares none
  // The sound is read in blocks, never held whole: a first pass bins it for the
  // length the file declares; a file whose decoded length strays from that is read
  // again for the length now known, and a decoder that then gives another length is
  // read once more keeping every sample.
  std::optional<std::vector<float>> peaks;
  for (int pass = 0; !peaks; ++pass) {
    AudioTrackReader reader(file);
    if (reader.audioTrackCount() == 0) throw std::runtime_error("The file has no sound.");
    if (pass == 0) {
      seconds = reader.declaredSeconds();
      if (!seconds) seconds = reader.durationSeconds();
      if (seconds && std::isfinite(*seconds) && *seconds > 0)
        expected = std::size_t(std::min(*seconds, 1e12) * kSampleRate);
    }
    reader.start(AudioFormat{kSampleRate, 1, AudioFormat::SampleType::int16, true});
    const std::size_t leeway = std::size_t(kLengthLeewaySeconds * kSampleRate);
    const std::size_t low = pass > 0 ? expected : expected > leeway ? expected - leeway : 0;
    const std::size_t high = pass == 0 ? expected + leeway : expected;
    BlockPeaks blocks(low, high, std::size_t(std::max(bars, 0)), pass >= 2);
    std::vector<std::uint8_t> buffer;
    std::vector<std::int16_t> samples;
    std::size_t frames = 0;
    try {
      while (reader.next(buffer, frames)) {
        samples.resize(std::min(frames, buffer.size() / 2));
        std::memcpy(samples.data(), buffer.data(), samples.size() * 2);
        blocks.add(samples.data(), samples.size());
      }
    } catch (const std::exception&) {
      // A file that breaks off part way still shows what was read of it.
    }
    peaks = blocks.bars(std::size_t(std::max(bars, 0)));
    expected = blocks.count();
  }
  const double length = seconds && std::isfinite(*seconds) && *seconds > 0 ? *seconds : 0;
  return {std::move(*peaks), length};
}

QCoro::Task<std::optional<Summary>> summary(std::filesystem::path file) {
  if (const Summary* known = cached(file)) co_return *known;
  ++reads;
  // The work and its task are named: temporaries in a co_await would be destroyed twice.
  auto reading = [file] { return AudioPeaks::read(file); };
  QCoro::Task<Summary> decoded = offMainThread(std::move(reading));
  std::optional<Summary> made;
  try {
    made = co_await std::move(decoded);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
  cache()[file] = *made;
  co_return made;
}

const Summary* cached(const std::filesystem::path& file) {
  const auto found = cache().find(file);
  return found == cache().end() ? nullptr : &found->second;
}

int readsSoFar() { return reads; }

}  // namespace brevanto::AudioPeaks
