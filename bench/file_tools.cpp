// The GIF, compression and loudness tools as an agent runs them (`brevanto tool`),
// each beside the FFmpeg command a person would type instead, on a take of a 1080p30
// screen with a tone for the microphone (made once in the build folder):
//
// - export_gif: 30 s of the edit at 12 fps, 640 wide, beside ffmpeg's fps, scale,
//   palettegen and paletteuse filters on the screen recording (time and bytes);
// - compress_video: the take's screen and sound muxed into one movie, compressed with
//   universal1080 and loudness off, beside ffmpeg with the same encoder settings
//   (x264 "medium", high profile, 8 Mbit/s at 1080p, AAC at 192 kbit/s);
// - measure_loudness: one hour of stereo pink noise in an AAC file, beside
//   `ffmpeg -af ebur128` (time, and the two readings' difference in LU);
// - add_music: the bed levelled against that hour as a take's voice and a
//   three-minute song (its two loudness measurements), beside `ffmpeg -af ebur128`
//   on the same two files.
//
// The sides run in turn, each in a process of its own, BV_BENCH_ROUNDS rounds (2
// unless set); the counters give the medians, the ratios ours / FFmpeg's and the
// machine's load. BV_BENCH_MINUTES makes the hour of noise that many minutes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "Timing.h"
#include "foundation/Json.h"
#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"

namespace {

namespace fs = std::filesystem;
using namespace brevanto;
using Clock = std::chrono::steady_clock;

constexpr int kTakeSeconds = 40;

const fs::path& home() {
  static const fs::path folder = fs::path(BV_BINARY_DIR) / "bench-file-tools";
  return folder;
}
fs::path project() { return home() / "Videos" / "Brevanto" / "Screen.brevn"; }
fs::path movie() { return home() / "take.mp4"; }
fs::path noise() { return home() / fmt::format("noise-{}min.m4a", bench::minutes(60)); }

// Writes `file` by the FFmpeg arguments unless it is there, under a partial name.
void makeOnce(const fs::path& file, std::vector<std::string> args) {
  if (fs::exists(file)) return;
  const fs::path partial = file.string() + ".part" + file.extension().string();
  args.push_back(partial.string());
  testing::ffmpeg(std::move(args));
  fs::rename(partial, file);
}

void makeInputs() {
  const fs::path p = project();
  fs::create_directories(p);
  makeOnce(p / "screen.mov", {"-f", "lavfi", "-i", fmt::format("testsrc2=s=1920x1080:r=30:d={}", kTakeSeconds), "-c:v",
                              "libx264", "-preset", "superfast", "-pix_fmt", "yuv420p", "-f", "mov"});
  makeOnce(p / "mic.mov",
           {"-f", "lavfi", "-i", fmt::format("sine=frequency=300:duration={}:sample_rate=48000", kTakeSeconds), "-c:a",
            "alac", "-f", "mov"});
  Manifest m;
  m.framesPerSecond = 30;
  m.screenSize = Manifest::Size::truncating(1920, 1080);
  m.tracks = {ProjectBundle::Track::screen, ProjectBundle::Track::microphone};
  m.duration = kTakeSeconds;
  m.write(p);
  EditDocument d(m);
  d.cursor.isVisible = false;
  d.save(p);
  makeOnce(movie(), {"-i", (p / "screen.mov").string(), "-i", (p / "mic.mov").string(), "-map", "0:v", "-map", "1:a",
                     "-c:v", "copy", "-c:a", "aac", "-f", "mp4"});
  makeOnce(noise(),
           {"-f", "lavfi", "-i",
            fmt::format("anoisesrc=color=pink:amplitude=0.25:sample_rate=48000:duration={}", bench::minutes(60) * 60),
            "-ac", "2", "-c:a", "aac", "-b:a", "128k", "-f", "mp4"});
}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Timed {
  double seconds = 0;
  Json answer;
  std::string err;
};

Timed tool(const std::string& name, const Json& arguments) {
  auto command = bench::ownHome(home());
  command.insert(command.end(), {BV_PROGRAM, "tool", name, arguments.dump()});
  const auto start = Clock::now();
  const auto run = testing::runCommand(command, std::chrono::minutes(30));
  Timed out{since(start), {}, {}};
  if (run.status != 0) throw std::runtime_error(name + " failed: " + run.err + run.out);
  // A tool that changes a project answers in words.
  const bool json = !run.out.empty() && (run.out.front() == '{' || run.out.front() == '[');
  out.answer = json ? parseJson(run.out) : Json(run.out);
  return out;
}

Timed ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-nostdin", "-hide_banner", "-y"});
  const auto start = Clock::now();
  const auto run = testing::runCommand(args, std::chrono::minutes(30));
  Timed out{since(start), {}, run.err};
  if (run.status != 0) throw std::runtime_error("ffmpeg failed: " + run.err);
  return out;
}

double bytes(const fs::path& file) { return static_cast<double>(fs::file_size(file)); }

// Our tool writing `ours` beside FFmpeg writing `reference`, in turn, round after
// round: their times and the sizes of what they wrote.
void compareWriting(benchmark::State& state, const std::string& name, const Json& arguments, const fs::path& ours,
                    std::vector<std::string> ffmpegArguments, const fs::path& reference) {
  makeInputs();
  for (auto _ : state) {
    std::vector<double> mine, theirs, loads;
    double ourBytes = 0, theirBytes = 0;
    for (int round = 0; round < bench::rounds(2); ++round) {
      loads.push_back(bench::loadAverage());
      fs::remove(ours);
      mine.push_back(tool(name, arguments).seconds);
      ourBytes = bytes(ours);
      std::vector<std::string> line = ffmpegArguments;
      line.push_back(reference.string());
      theirs.push_back(ffmpeg(std::move(line)).seconds);
      theirBytes = bytes(reference);
    }
    state.SetIterationTime(bench::median(mine));
    state.counters["ours_median_s"] = bench::median(mine);
    state.counters["ffmpeg_median_s"] = bench::median(theirs);
    state.counters["time_ours_over_ffmpeg"] = bench::median(mine) / bench::median(theirs);
    state.counters["bytes_ours_over_ffmpeg"] = ourBytes / theirBytes;
    state.counters["load"] = bench::median(loads);
  }
}

void BM_GifOf30SecondsAt12Fps(benchmark::State& state) {
  const fs::path gif = home() / "ours.gif";
  compareWriting(state, "export_gif",
                 {{"project", project().string()},
                  {"path", gif.string()},
                  {"from_ms", 0},
                  {"to_ms", 30000},
                  {"width", 640},
                  {"fps", 12}},
                 gif,
                 {"-t", "30", "-i", (project() / "screen.mov").string(), "-vf",
                  "fps=12,scale=640:-1:flags=lanczos,split[a][b];[a]palettegen[p];[b][p]paletteuse", "-loop", "0"},
                 home() / "ffmpeg.gif");
}
BENCHMARK(BM_GifOf30SecondsAt12Fps)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

void BM_CompressA1080pMovie(benchmark::State& state) {
  const fs::path out = home() / "ours-compressed.mp4";
  compareWriting(state, "compress_video",
                 {{"file", movie().string()}, {"path", out.string()}, {"preset", "universal1080"}, {"loudness", "off"}},
                 out,
                 {"-i", movie().string(), "-c:v", "libx264", "-preset", "medium", "-profile:v", "high", "-pix_fmt",
                  "yuv420p", "-b:v", "8M", "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart"},
                 home() / "ffmpeg-compressed.mp4");
}
BENCHMARK(BM_CompressA1080pMovie)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

void BM_MeasureLoudnessOfAnHour(benchmark::State& state) {
  makeInputs();
  for (auto _ : state) {
    std::vector<double> ours, theirs, loads;
    double difference = 0;
    for (int round = 0; round < bench::rounds(2); ++round) {
      loads.push_back(bench::loadAverage());
      const Timed measured = tool("measure_loudness", {{"file", noise().string()}});
      ours.push_back(measured.seconds);
      const Timed reference = ffmpeg({"-nostats", "-i", noise().string(), "-af", "ebur128", "-f", "null", "-"});
      theirs.push_back(reference.seconds);
      std::smatch found;
      const std::string summary = reference.err.substr(reference.err.rfind("Summary:"));
      if (!std::regex_search(summary, found, std::regex(R"(I:\s+(-?[\d.]+) LUFS)")))
        throw std::runtime_error("no loudness in ffmpeg's summary");
      difference = measured.answer.at("lufs").get<double>() - std::stod(found[1].str());
    }
    state.SetIterationTime(bench::median(ours));
    state.counters["ours_median_s"] = bench::median(ours);
    state.counters["ffmpeg_median_s"] = bench::median(theirs);
    state.counters["time_ours_over_ffmpeg"] = bench::median(ours) / bench::median(theirs);
    state.counters["lufs_ours_minus_ffmpeg"] = difference;
    state.counters["load"] = bench::median(loads);
  }
}
BENCHMARK(BM_MeasureLoudnessOfAnHour)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

// A take whose voice is the hour of noise, and a song to lay under it.
fs::path musicProject() { return home() / "Videos" / "Brevanto" / "Music.brevn"; }
fs::path song() { return home() / "song.m4a"; }

void makeMusicInputs() {
  makeInputs();
  const fs::path p = musicProject();
  fs::create_directories(p);
  if (!fs::exists(p / "mic.mov")) fs::copy_file(noise(), p / "mic.mov");
  makeOnce(song(), {"-f", "lavfi", "-i", "sine=frequency=220:duration=180:sample_rate=48000", "-ac", "2", "-c:a", "aac",
                    "-b:a", "128k", "-f", "mp4"});
  if (!fs::exists(p / "screen.mov")) fs::copy_file(project() / "screen.mov", p / "screen.mov");
  Manifest m;
  m.framesPerSecond = 30;
  m.screenSize = Manifest::Size::truncating(1920, 1080);
  m.tracks = {ProjectBundle::Track::screen, ProjectBundle::Track::microphone};
  m.duration = bench::minutes(60) * 60;
  m.write(p);
  EditDocument(m).save(p);
}

void BM_AddMusicUnderAnHourOfVoice(benchmark::State& state) {
  makeMusicInputs();
  for (auto _ : state) {
    std::vector<double> ours, theirs, loads;
    for (int round = 0; round < bench::rounds(2); ++round) {
      loads.push_back(bench::loadAverage());
      ours.push_back(tool("add_music", {{"project", musicProject().string()}, {"file", song().string()}}).seconds);
      double both = 0;
      for (const fs::path& file : {musicProject() / "mic.mov", song()})
        both += ffmpeg({"-nostats", "-i", file.string(), "-af", "ebur128", "-f", "null", "-"}).seconds;
      theirs.push_back(both);
    }
    state.SetIterationTime(bench::median(ours));
    state.counters["ours_median_s"] = bench::median(ours);
    state.counters["ffmpeg_median_s"] = bench::median(theirs);
    state.counters["time_ours_over_ffmpeg"] = bench::median(ours) / bench::median(theirs);
    state.counters["load"] = bench::median(loads);
  }
}
BENCHMARK(BM_AddMusicUnderAnHourOfVoice)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
