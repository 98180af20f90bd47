#pragma once
// The waveform of an audio file: the loudest sample of each of 160 stretches of the
// file, scaled so the loudest bar is 1, with the file's length. Decoded at 8 kHz in
// one channel as 16-bit integers. Summaries are kept by file for as long as the
// program runs (thread: main); reading and binning run on a worker.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include <QCoro/QCoroTask>

namespace brevanto {

namespace AudioPeaks {

struct Summary {
  std::vector<float> peaks;  // one per bar, in time order, 0 to 1
  double seconds = 0;        // the file's length as it declares it; 0 when it states none
  bool operator==(const Summary&) const = default;
};

inline constexpr int kBars = 160;
inline constexpr int kSampleRate = 8000;

// Thread: any. The normalised loudest magnitude of each bar (empty for no samples or
// fewer than one bar); −32768 counts as 32768.
std::vector<float> bin(std::span<const std::int16_t> samples, int bars);

// Thread: any (a worker). Decodes the file's first audio track; throws when the file
// cannot be opened, has no audio or cannot start decoding. A decoding error later on
// ends the reading with what was read so far. The bars are those bin() gives all the
// decoded samples, made without holding them: the loudest sample of each block of
// them is kept, and whole only the blocks where bars meet.
Summary read(const std::filesystem::path& file, int bars = kBars);

// Thread: main. The cached summary of the file, or the one read now (cached); none
// when the file cannot be read as audio (not remembered: asked again, it is read
// again).
QCoro::Task<std::optional<Summary>> summary(std::filesystem::path file);
// Thread: main. The cached summary, without reading anything.
const Summary* cached(const std::filesystem::path& file);
// Thread: main. How many files have been read for a summary (for tests).
int readsSoFar();

}  // namespace AudioPeaks

}  // namespace brevanto
