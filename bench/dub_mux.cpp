// The multi-language MP4 of a one-hour 1080p30 export and three dubs (four sound
// tracks, AAC) beside `ffmpeg -map … -c copy -movflags +faststart` of the same
// inputs with the same language tags. Both copy packets without decoding, so both
// are bound by reading and writing the files. Each side runs in a process of its
// own, BV_BENCH_ROUNDS rounds (1 unless set), in turn; wall time and peak resident
// size of each, and the machine's load beside them. The inputs are made once into
// the build's bench-data folder (several minutes of ffmpeg the first time; the
// picture at 4 Mbit/s, about 1.8 GB).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "Timing.h"
#include "dubbing/DubExport.h"

namespace {

namespace fs = std::filesystem;
using brevanto::bench::Run;

// kOriginal is built from kFolder during static initialisation, which follows the order in this
// file, so kFolder has to stay above it.
const fs::path kFolder = fs::path(BV_BINARY_DIR) / "bench-data" / "dub-mux";
const fs::path kOriginal = kFolder / "original.mp4";
// Entry i is the language of dub(i). ffmpegMux tags the same tracks in the same order with the
// three-letter codes hin, tam and tel.
const char* const kLanguages[] = {"hi", "ta", "te"};

// Numbered from 1, so dub(0) is dub-1.m4a and is also input 1 of the ffmpeg command, where input 0
// is the original.
fs::path dub(int i) { return kFolder / ("dub-" + std::to_string(i + 1) + ".m4a"); }

// Makes a file unless it exists. The output goes to a dot-prefixed name and is renamed at the end,
// so a run stopped halfway leaves nothing under the final name and the next run starts over, with
// -y replacing the leftover. The hidden name keeps its extension, from which ffmpeg chooses the
// container.
void make(const fs::path& file, std::vector<std::string> args) {
  if (fs::exists(file)) return;
  const fs::path hidden = file.parent_path() / ("." + file.filename().string());
  // The caller gives only inputs and codec options; the program and its general flags go in front
  // and the output path goes last, as ffmpeg expects.
  args.insert(args.begin(), {"ffmpeg", "-nostdin", "-y", "-v", "error"});
  args.push_back(hidden.string());
  brevanto::bench::programSide(args);
  fs::rename(hidden, file);
}

void prepare() {
  fs::create_directories(kFolder);
  make(kOriginal, {"-f",       "lavfi",   "-i",       "testsrc2=s=1920x1080:r=30:d=3600",
                   "-f",       "lavfi",   "-i",       "sine=frequency=440:sample_rate=48000:d=3600",
                   "-c:v",     "libx264", "-preset",  "ultrafast",
                   "-b:v",     "4M",      "-maxrate", "4M",
                   "-bufsize", "8M",      "-pix_fmt", "yuv420p",
                   "-c:a",     "aac",     "-shortest"});
  // The dubs are tones of 500, 600 and 700 Hz and the original's is 440 Hz, so the four tracks can
  // be told apart by ear.
  for (int i = 0; i < 3; ++i)
    make(dub(i), {"-f", "lavfi", "-i", "sine=frequency=" + std::to_string(500 + 100 * i) + ":sample_rate=48000:d=3600",
                  "-c:a", "aac"});
}

std::vector<std::string> ffmpegMux() {
  std::vector<std::string> args{"ffmpeg", "-nostdin", "-y", "-v", "error", "-i", kOriginal.string()};
  for (int i = 0; i < 3; ++i) {
    args.push_back("-i");
    args.push_back(dub(i).string());
  }
  // Without explicit maps ffmpeg would keep just one sound track. The order of the maps sets the
  // order of the output tracks, and the s:a:N tags count those output tracks, so the two lists
  // must stay in step.
  for (const char* a : {"-map",
                        "0:v:0",
                        "-map",
                        "0:a:0",
                        "-map",
                        "1:a:0",
                        "-map",
                        "2:a:0",
                        "-map",
                        "3:a:0",
                        "-c",
                        "copy",
                        "-movflags",
                        "+faststart",
                        "-metadata:s:a:0",
                        "language=eng",
                        "-metadata:s:a:1",
                        "language=hin",
                        "-metadata:s:a:2",
                        "language=tam",
                        "-metadata:s:a:3",
                        "language=tel"})
    args.push_back(a);
  args.push_back((kFolder / "ffmpeg-joined.mp4").string());
  return args;
}

void MuxBesideFfmpegCopy(benchmark::State& state) {
  using brevanto::bench::figures;
  using brevanto::bench::median;
  std::vector<double> loads;
  std::vector<std::vector<Run>> runs;
  for (auto _ : state) {
    // Our side is listed first, so runs[0] is ours and runs[1] is ffmpeg's in the figures below.
    runs =
        brevanto::bench::interleaved(brevanto::bench::rounds(1),
                                     {[&] {
                                        return brevanto::bench::inChild([&] {
                                          std::vector<brevanto::DubExport::AudioSource> dubs;
                                          for (int i = 0; i < 3; ++i) dubs.push_back({dub(i), kLanguages[i], "dub"});
                                          const fs::path out = kFolder / "ours-joined.mp4";
                                          // The original is passed twice, once for its picture and
                                          // once as the English sound, matching 0:v:0 and 0:a:0 in
                                          // ffmpeg's maps.
                                          brevanto::DubExport::mux(kOriginal, {kOriginal, "en", "English"}, dubs, out);
                                          // The path serves as a sign of success: the check after
                                          // the loop takes an empty output for a failure.
                                          return out.string();
                                        });
                                      },
                                      [&] { return brevanto::bench::programSide(ffmpegMux()); }},
                                     &loads);
  }
  // Stops before the medians and the load range, which need at least one finished round.
  if (runs.empty() || runs[0].empty() || runs[0][0].output.empty()) {
    state.SkipWithError("our multi-language file failed");
    return;
  }
  const double oursS = median(figures(runs[0], &Run::wallSeconds)), ffS = median(figures(runs[1], &Run::wallSeconds));
  const double oursMiB = median(figures(runs[0], &Run::peakMiB)), ffMiB = median(figures(runs[1], &Run::peakMiB));
  state.counters["ours_s"] = oursS;
  state.counters["ffmpeg_s"] = ffS;
  state.counters["ours_MiB"] = oursMiB;
  state.counters["ffmpeg_MiB"] = ffMiB;
  // The input size printed is the original's alone, in units of 1,048,576 bytes; the three dubs
  // are not counted.
  std::printf(
      "One hour of 1080p30 with four sound tracks, %zu rounds: ours %.2f s, %.0f MiB; ffmpeg -c copy %.2f s, %.0f MiB; "
      "time ratio %.2f, memory ratio %.2f; input %.0f MiB; load %.1f to %.1f\n",
      runs[0].size(), oursS, oursMiB, ffS, ffMiB, oursS / ffS, oursMiB / ffMiB,
      double(fs::file_size(kOriginal)) / (1 << 20), *std::min_element(loads.begin(), loads.end()),
      *std::max_element(loads.begin(), loads.end()));
}
BENCHMARK(MuxBesideFfmpegCopy)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // Runs before the arguments are parsed, so the first start makes the inputs even when a flag is
  // then rejected. Later starts find the files and go straight on.
  prepare();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
