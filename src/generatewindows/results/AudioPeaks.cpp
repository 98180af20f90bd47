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

Summary read(const std::filesystem::path& file, int bars) {
  AudioTrackReader reader(file);
  if (reader.audioTrackCount() == 0) throw std::runtime_error("The file has no sound.");
  std::optional<double> seconds = reader.declaredSeconds();
  if (!seconds) seconds = reader.durationSeconds();
  const double length = seconds && std::isfinite(*seconds) && *seconds > 0 ? *seconds : 0;
  reader.start(AudioFormat{kSampleRate, 1, AudioFormat::SampleType::int16, true});
  std::vector<std::int16_t> samples;
  samples.reserve(std::size_t(std::clamp(length, 1.0, kMostReservedSeconds) * kSampleRate));
  std::vector<std::uint8_t> buffer;
  std::size_t frames = 0;
  try {
    while (reader.next(buffer, frames)) {
      const std::size_t count = std::min(frames, buffer.size() / 2);
      const std::size_t at = samples.size();
      samples.resize(at + count);
      std::memcpy(samples.data() + at, buffer.data(), count * 2);
    }
  } catch (const std::exception&) {
    // A file that breaks off part way still shows what was read of it.
  }
  return {bin(samples, bars), length};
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
