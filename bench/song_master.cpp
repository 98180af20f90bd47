// The song meters and the mastering chain on a 4-minute stereo 48 kHz take: the
// integrated loudness beside libebur128's on the same samples, the true peak of
// 10 million samples, the whole in-memory mastering pass (meters four times, the
// EQ and compressor, the limiter, the trims) on one core, and mastering the take's
// file into AAC .m4a beside ffmpeg's two-pass loudnorm to the same target and
// ceiling into the same codec and rate (one thread each); and the sung diction
// score of 3000 letters against 3000.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <ebur128.h>

#include "voice/SongDiction.h"
#include "voice/SongMaster.h"
#include "voice/SongMeters.h"

namespace {

using namespace brevanto;

constexpr double kRate = 48000;

const SongMaster::Buffer& fourMinutes() {
  static const SongMaster::Buffer take = [] {
    std::mt19937 random(3);
    std::normal_distribution<double> normal(0, 0.05);
    SongMaster::Buffer b{kRate,
                         std::vector<std::vector<float>>(2, std::vector<float>(static_cast<std::size_t>(kRate * 240)))};
    for (std::size_t c = 0; c < 2; ++c)
      for (std::size_t i = 0; i < b.frames(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        b.channels[c][i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 220 * t) +
                                              0.2 * std::sin(2 * std::numbers::pi * 331 * t + c) + normal(random));
      }
    return b;
  }();
  return take;
}

std::vector<SongMaster::Channel> views(const SongMaster::Buffer& b) {
  return {SongMaster::Channel(b.channels[0]), SongMaster::Channel(b.channels[1])};
}

void SongLoudness4MinStereo(benchmark::State& state) {
  const auto v = views(fourMinutes());
  for (auto _ : state) benchmark::DoNotOptimize(SongMaster::integratedLoudness(v, kRate));
}
BENCHMARK(SongLoudness4MinStereo)->Unit(benchmark::kMillisecond);

void Ebur128Loudness4MinStereo(benchmark::State& state) {
  const auto& b = fourMinutes();
  std::vector<float> interleaved(b.frames() * 2);
  for (std::size_t i = 0; i < b.frames(); ++i) {
    interleaved[2 * i] = b.channels[0][i];
    interleaved[2 * i + 1] = b.channels[1][i];
  }
  for (auto _ : state) {
    ebur128_state* s = ebur128_init(2, static_cast<unsigned long>(kRate), EBUR128_MODE_I);
    ebur128_add_frames_float(s, interleaved.data(), b.frames());
    double lufs = 0;
    ebur128_loudness_global(s, &lufs);
    benchmark::DoNotOptimize(lufs);
    ebur128_destroy(&s);
  }
}
BENCHMARK(Ebur128Loudness4MinStereo)->Unit(benchmark::kMillisecond);

void SongTruePeak10MSamples(benchmark::State& state) {
  const auto& b = fourMinutes();
  for (auto _ : state) benchmark::DoNotOptimize(SongMaster::truePeak(b.channels[0].data(), 10'000'000));
}
BENCHMARK(SongTruePeak10MSamples)->Unit(benchmark::kMillisecond);

void SongMasterProcess4MinStereo(benchmark::State& state) {
  for (auto _ : state) {
    SongMaster::Buffer copy = fourMinutes();
    benchmark::DoNotOptimize(SongMaster::process(std::move(copy)).report);
  }
}
BENCHMARK(SongMasterProcess4MinStereo)->Unit(benchmark::kMillisecond)->Iterations(3);

// The take as a 32-bit float stereo WAVE file in the temporary folder.
const std::filesystem::path& fourMinuteFile() {
  static const std::filesystem::path file = [] {
    const auto& b = fourMinutes();
    const std::filesystem::path f = std::filesystem::temp_directory_path() / "bench-song-take-a.wav";
    std::ofstream out(f, std::ios::binary);
    const auto u32 = [&out](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&out](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = static_cast<std::uint32_t>(b.frames() * 2 * 4);
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(3);  // IEEE float
    u16(2);
    u32(48000);
    u32(48000 * 8);
    u16(8);
    u16(32);
    out.write("data", 4);
    u32(bytes);
    for (std::size_t i = 0; i < b.frames(); ++i)
      for (std::size_t c = 0; c < 2; ++c) out.write(reinterpret_cast<const char*>(&b.channels[c][i]), 4);
    return f;
  }();
  // Removed when the run ends, with what the two masterings wrote.
  static const struct Cleanup {
    ~Cleanup() {
      std::error_code ignored;
      const auto tmp = std::filesystem::temp_directory_path();
      for (const char* name :
           {"bench-song-take-a.wav", "bench-song-take-a-mastered.m4a", "bench-song-take-a-loudnorm.m4a"})
        std::filesystem::remove(tmp / name, ignored);
    }
  } cleanup;
  return file;
}

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, p)) > 0;) out.append(chunk, n);
    pclose(p);
  }
  return out;
}

void SongMasterFile4MinStereo(benchmark::State& state) {
  const auto& take = fourMinuteFile();
  const auto out = std::filesystem::temp_directory_path() / "bench-song-take-a-mastered.m4a";
  for (auto _ : state) benchmark::DoNotOptimize(SongMaster::master(take, out));
}
BENCHMARK(SongMasterFile4MinStereo)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// ffmpeg's loudnorm in its two passes: measured first, then applied linearly with
// the measurements, to -14 LUFS under -1 dBTP, written as 256 kb/s AAC at 48 kHz.
void FfmpegLoudnormTwoPass4MinStereo(benchmark::State& state) {
  const std::string take = fourMinuteFile().string();
  const std::string out = (std::filesystem::temp_directory_path() / "bench-song-take-a-loudnorm.m4a").string();
  const std::regex field(R"rx("(input_i|input_tp|input_lra|input_thresh|target_offset)"\s*:\s*"(-?[0-9.inf]+)")rx");
  for (auto _ : state) {
    const std::string measured = run("ffmpeg -hide_banner -nostats -threads 1 -i '" + take +
                                     "' -af loudnorm=I=-14:TP=-1:print_format=json -f null - 2>&1");
    std::map<std::string, std::string> m;
    for (std::sregex_iterator it(measured.begin(), measured.end(), field), end; it != end; ++it) m[(*it)[1]] = (*it)[2];
    const std::string filter = "loudnorm=I=-14:TP=-1:linear=true:measured_I=" + m["input_i"] +
                               ":measured_TP=" + m["input_tp"] + ":measured_LRA=" + m["input_lra"] +
                               ":measured_thresh=" + m["input_thresh"] + ":offset=" + m["target_offset"];
    benchmark::DoNotOptimize(run("ffmpeg -hide_banner -nostats -loglevel error -threads 1 -y -i '" + take + "' -af " +
                                 filter + " -ar 48000 -c:a aac -b:a 256k '" + out + "' 2>&1"));
  }
}
BENCHMARK(FfmpegLoudnormTwoPass4MinStereo)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The diction score of 3000-letter lyrics against a 3000-letter transcript with
// every seventh letter heard wrong: about 9 million cells of the edit distance.
void SongDictionScore3000Letters(benchmark::State& state) {
  std::string lyrics, heard;
  for (int i = 0; lyrics.size() < 3000; ++i) {
    const char c = static_cast<char>('a' + (i * 7) % 26);
    lyrics += c;
    heard += i % 7 == 0 ? 'z' : c;
    if (i % 6 == 5) {
      lyrics += ' ';
      heard += ' ';
    }
  }
  for (auto _ : state) benchmark::DoNotOptimize(SongDiction::score(heard, lyrics));
}
BENCHMARK(SongDictionScore3000Letters)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
