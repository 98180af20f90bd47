// Multi-camera work, each side in a process of its own and the sides in turn for
// BV_BENCH_ROUNDS rounds (3 unless set); the summary gives the best and the median
// of the rounds and the machine's load:
//
// - building a one-hour edit of 600 segments with 500 angle switches (three camera
//   files, shifts, late starts) beside the same edit without angles, ten builds
//   after one untimed one (which probes the files; the timed ones reuse what it
//   read, as the editor's rebuilds after an edit do), in a process that has run a
//   thread as the editor's has, in wall and the building thread's processor time;
// - 1080p pair frames, decode included, through the composition reader, beside the
//   ffmpeg command line's overlay (inset) and crop/scale/hstack (side by side) of
//   the same two camera files, each into raw RGBA;
// - writing a reversed copy of 10 s of a 1080p60 H.264 take (keyframes every 1 s and
//   every 10 s) beside ffmpeg's reverse filter on the same span, both with x265's
//   "fast" preset at the same rate; with the peak memory of each process.
//
// BREVANTO_BENCH_FRAMES sets another number of pair frames (300 unless set),
// BREVANTO_BENCH_BUILDS another number of timed builds (10; more for a profile). The
// first argument runs one part ("build", "pair" or "reverse"); after "pair", "inset"
// or "side" runs one kind of pair, after "reverse", "60" or "600" one keyframe spacing.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "OneBlasThread.h"
#include "Timing.h"
#include "compositor/CompositionBuilder.h"
#include "compositor/CompositionReader.h"
#include "model/edit/EditDocument.h"
#include "platform/video/ReverseVideo.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;
using namespace brevanto;

namespace {

using T = ProjectBundle::Track;

std::size_t frameCount() {
  const char* v = std::getenv("BREVANTO_BENCH_FRAMES");
  return v != nullptr && std::atoi(v) > 0 ? static_cast<std::size_t>(std::atoi(v)) : 300;
}

double threadCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

int buildCount() {
  const char* v = std::getenv("BREVANTO_BENCH_BUILDS");
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : 10;
}

Manifest manifestOf(double w, double h, double seconds) {
  Manifest m;
  m.framesPerSecond = 30;
  m.screenSize = Manifest::Size::truncating(w, h);
  m.tracks = {T::screen, T::camera};
  m.duration = seconds;
  return m;
}

// ffmpeg run as the child process itself, so its peak memory is its own.
bench::Run ffmpegRun(std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"});
  return bench::inChild([&]() -> std::string {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp("ffmpeg", argv.data());
    throw std::runtime_error("ffmpeg did not start");
  });
}

void summary(const std::string& name, const std::vector<bench::Run>& runs, const std::string& unit,
             double (*figure)(const bench::Run&)) {
  std::vector<double> v;
  std::vector<double> peaks, cpu;
  for (const auto& r : runs) {
    v.push_back(figure(r));
    peaks.push_back(r.peakMiB);
    cpu.push_back(r.cpuSeconds);
  }
  fmt::print("  {:<34} best {:>9.3f} {}  median {:>9.3f} {}  cpu {:>7.1f} s  peak {:>7.1f} MiB\n", name,
             bench::minimum(v), unit, bench::median(v), unit, bench::median(cpu), bench::median(peaks));
}
double wall(const bench::Run& r) { return r.wallSeconds; }

// ---- building -------------------------------------------------------------------------

void buildBench(const fs::path& root, int rounds) {
  const fs::path project = root / "hour.brevn";
  fs::create_directories(project);
  // An hour of tiny pictures at 1 a second: the build probes files, it decodes none.
  for (const char* name : {"screen.mov", "camera.mov", "angle2.mov", "angle3.mov"})
    testing::ffmpeg({"-f", "lavfi", "-i", "color=c=gray:s=32x18:r=1,format=yuv420p", "-t", "3600", "-c:v", "libx264",
                     "-preset", "ultrafast", (project / name).string()});
  ProjectBundle bundle;
  bundle.url = project;
  const Manifest m = manifestOf(32, 18, 3600);
  EditDocument plain(m);
  // A new edit holds the whole take as one segment: the 600 replace it.
  plain.timeline.segments.clear();
  for (int i = 0; i < 600; ++i) {
    Timeline::Segment s;
    s.id = "s" + std::to_string(i);
    s.sourceStartMs = i * 6000.0;
    s.sourceEndMs = s.sourceStartMs + 5500;
    if (i % 7 == 6) s.pictureOffsetMs = -200;
    plain.timeline.segments.push_back(s);
  }
  EditDocument angled = plain;
  Multicam mc;
  for (int k = 0; k < 500; ++k) {
    const char* files[] = {"camera.mov", "angle2.mov", "angle3.mov"};
    Multicam::Switch s{k * 7200.0 + 100, files[k % 3], std::nullopt, std::nullopt};
    if (k % 5 == 0) s.partner = files[(k + 1) % 3];
    mc.switches.push_back(s);
  }
  mc.offsets = std::map<std::string, double>{{"angle2.mov", -1500}, {"angle3.mov", 800}};
  angled.multicam = mc;

  auto side = [&](const EditDocument& d) {
    return [&bundle, &m, d] {
      return bench::inChild([&]() -> std::string {
        // An editor builds in a process that runs threads, where every shared
        // pointer's count changes by locked instructions; a process that never
        // started one changes them plainly. An angled build starts threads of its
        // own to open its files, so without this only that side would pay.
        std::thread([] {}).join();
        // The first build of a process also binds the libraries' symbols and touches
        // a fresh heap; an editor builds many times in one process, so it is not timed.
        buildComposition(bundle, m, d);
        const int kBuilds = buildCount();
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuSeconds();
        std::size_t pieces = 0;
        for (int i = 0; i < kBuilds; ++i)
          pieces += buildComposition(bundle, m, d).asset.track(kCameraTrackID)->segments.size();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = threadCpuSeconds() - cpuStart;
        return fmt::format("{} {} {}", s / kBuilds, cpu / kBuilds, pieces / kBuilds);
      });
    };
  };
  // Where the time goes: the same switches on camera.mov alone (runs inserted one
  // by one, no file opened), and the angles without partners.
  EditDocument mainOnly = angled, noPartners = angled;
  for (auto& s : mainOnly.multicam->switches) {
    s.camera = "camera.mov";
    s.partner.reset();
  }
  for (auto& s : noPartners.multicam->switches) s.partner.reset();
  std::vector<double> loads;
  const auto runs = bench::interleaved(rounds, {side(plain), side(angled), side(mainOnly), side(noPartners)}, &loads);
  auto perBuild = [](const bench::Run& r) { return std::atof(r.output.c_str()) * 1000; };
  // The build's own processor time: what a build costs, whatever else the machine runs.
  auto cpuPerBuild = [](const bench::Run& r) {
    return std::atof(r.output.substr(r.output.find(' ') + 1).c_str()) * 1000;
  };
  fmt::print("Building a one-hour edit (600 segments), ms per build, load {:.1f}:\n", bench::median(loads));
  std::vector<double> a, b;
  for (const auto& r : runs[0]) a.push_back(perBuild(r));
  for (const auto& r : runs[1]) b.push_back(perBuild(r));
  fmt::print("  without angles                     best {:>8.3f} ms  median {:>8.3f} ms\n", bench::minimum(a),
             bench::median(a));
  fmt::print("  500 switches, three files          best {:>8.3f} ms  median {:>8.3f} ms  (camera pieces {})\n",
             bench::minimum(b), bench::median(b), runs[1].front().output.substr(runs[1].front().output.rfind(' ') + 1));
  for (std::size_t k = 2; k < runs.size(); ++k) {
    std::vector<double> c;
    for (const auto& r : runs[k]) c.push_back(perBuild(r));
    fmt::print("  {:<34} best {:>8.3f} ms  median {:>8.3f} ms\n",
               k == 2 ? "500 switches, camera.mov only" : "500 switches, no partners", bench::minimum(c),
               bench::median(c));
  }
  std::vector<double> ca, cb;
  for (const auto& r : runs[0]) ca.push_back(cpuPerBuild(r));
  for (const auto& r : runs[1]) cb.push_back(cpuPerBuild(r));
  fmt::print("  processor time: without angles     best {:>8.3f} ms  median {:>8.3f} ms\n", bench::minimum(ca),
             bench::median(ca));
  fmt::print("  processor time: 500 switches       best {:>8.3f} ms  median {:>8.3f} ms\n", bench::minimum(cb),
             bench::median(cb));
  // The sides of one round ran one after the other, on the machine as it was then:
  // their ratio leaves out what changed between rounds.
  std::vector<double> paired;
  for (std::size_t i = 0; i < ca.size() && i < cb.size(); ++i) paired.push_back(cb[i] / std::max(1e-9, ca[i]));
  fmt::print("  ratio (median)                     {:.2f}x, processor time {:.2f}x (target at most 1.5x)\n",
             bench::median(b) / std::max(1e-9, bench::median(a)),
             bench::median(cb) / std::max(1e-9, bench::median(ca)));
  fmt::print("  processor time, round by round     median {:.2f}x  best {:.2f}x\n\n", bench::median(paired),
             bench::minimum(paired));
}

// ---- pair frames ------------------------------------------------------------------------

void pairBench(const fs::path& root, int rounds, const std::string& kind) {
  const fs::path project = root / "pair.brevn";
  fs::create_directories(project);
  const double seconds = static_cast<double>(frameCount()) / 30 + 1;
  const std::string t = fmt::format("{}", seconds);
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=0x202020:s=1920x1080:r=30,format=yuv420p", "-t", t, "-c:v", "libx264",
                   "-preset", "ultrafast", (project / "screen.mov").string()});
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30,format=yuv420p", "-t", t, "-c:v", "libx264",
                   "-preset", "ultrafast", "-g", "30", (project / "camera.mov").string()});
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc=s=1920x1080:r=30,format=yuv420p", "-t", t, "-c:v", "libx264",
                   "-preset", "ultrafast", "-g", "30", (project / "angle2.mov").string()});
  ProjectBundle bundle;
  bundle.url = project;
  const Manifest m = manifestOf(1920, 1080, seconds);
  const std::size_t frames = frameCount();

  for (const auto pair : {Multicam::Pair::inset, Multicam::Pair::sideBySide}) {
    if (!kind.empty() && kind != (pair == Multicam::Pair::inset ? "inset" : "side")) continue;
    EditDocument d(m);
    Timeline::Segment s;
    s.id = "s1";
    s.sourceEndMs = seconds * 1000 - 500;
    d.timeline.segments = {s};
    d.canvas.aspect = CanvasStyle::Aspect::source;
    d.canvas.padding = 0;
    d.canvas.backdrop.value = CanvasStyle::Backdrop::Solid{0, 0, 0};
    Multicam mc;
    mc.switches = {{0, "camera.mov", std::string("angle2.mov"), pair}};
    d.multicam = mc;
    const bool inset = pair == Multicam::Pair::inset;
    auto ours = [&bundle, &m, d, frames] {
      return bench::inChild([&]() -> std::string {
        const BuiltComposition built = buildComposition(bundle, m, d);
        const auto times = CompositionReader::frameTimes(built, MediaTime::zero(), frames);
        CompositionReader reader(built);
        std::size_t drawn = 0;
        reader.read(times, [&](std::size_t, const RenderResult& r) { drawn += r.frame ? 1 : 0; });
        return std::to_string(drawn);
      });
    };
    // The same pictures for ffmpeg: the partner scaled into the corner over the main
    // camera, or both cut to the tiles' shape, scaled to them and put side by side
    // on the black canvas (p = 57.6, g = 38.4, tiles 883.2 x 964.8).
    const std::string graph = inset ? "[1:v]scale=576:324[q];[0:v][q]overlay=1300:713,format=rgba"
                                    : "[0:v]crop=990:1080,scale=883:965[a];[1:v]crop=990:1080,scale=883:965[b];"
                                      "[a][b]hstack,pad=1920:1080:58:58,format=rgba";
    auto theirs = [&project, graph, frames] {
      return ffmpegRun({"-i", (project / "camera.mov").string(), "-i", (project / "angle2.mov").string(),
                        "-filter_complex", graph, "-frames:v", std::to_string(frames), "-f", "rawvideo", "/dev/null"});
    };
    std::vector<double> loads;
    const auto runs = bench::interleaved(rounds, {ours, theirs}, &loads);
    fmt::print("Pair frames ({}), {} frames at 1920 x 1080 with decoding, load {:.1f}:\n",
               inset ? "inset" : "side by side", frames, bench::median(loads));
    auto fps = [](const bench::Run& r) { return r.wallSeconds; };
    std::vector<double> a, b;
    for (const auto& r : runs[0]) a.push_back(static_cast<double>(frames) / fps(r));
    for (const auto& r : runs[1]) b.push_back(static_cast<double>(frames) / fps(r));
    auto best = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    // Processor time per frame, all threads: what a frame costs whatever the load.
    auto cpuMs = [frames](const std::vector<bench::Run>& side) {
      std::vector<double> v;
      for (const auto& r : side) v.push_back(r.cpuSeconds * 1000 / static_cast<double>(frames));
      return bench::median(v);
    };
    fmt::print(
        "  ours (build + decode + draw)       best {:>7.1f} fps  median {:>7.1f} fps  cpu {:>5.1f} ms/frame  drew {}\n",
        best(a), bench::median(a), cpuMs(runs[0]), runs[0].front().output);
    fmt::print("  ffmpeg                             best {:>7.1f} fps  median {:>7.1f} fps  cpu {:>5.1f} ms/frame\n",
               best(b), bench::median(b), cpuMs(runs[1]));
    fmt::print("  ratio (median)                     {:.2f}x (target at least 1x)\n\n",
               bench::median(a) / std::max(1e-9, bench::median(b)));
  }
}

// ---- reversed copies -----------------------------------------------------------------------

void reverseBench(const fs::path& root, int rounds, const std::string& gopOnly) {
  // Keyframes every second and every ten seconds of 60 pictures a second.
  for (const int gop : {60, 600}) {
    if (!gopOnly.empty() && gopOnly != std::to_string(gop)) continue;
    const fs::path source = root / fmt::format("take-gop{}.mov", gop);
    testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=60,format=yuv420p", "-t", "12", "-c:v", "libx264",
                     "-preset", "ultrafast", "-g", std::to_string(gop), source.string()});
    const fs::path ours = root / "ours.mov", theirs = root / "theirs.mov";
    const std::string rate = std::to_string(static_cast<long>(60.0 * 1920 * 1080 * 0.15));
    auto mine = [source, ours] {
      return bench::inChild([&]() -> std::string {
        const ReverseReport report = writeReversedVideo(source, ours, 1000, 11000);
        return fmt::format("{} pictures, at most {} held (a chunk is {})", report.pictures, report.mostHeld,
                           report.perChunk);
      });
    };
    auto ffmpegSide = [source, theirs, rate] {
      return ffmpegRun({"-ss", "1", "-t", "10", "-i", source.string(), "-vf", "reverse", "-c:v", "libx265", "-preset",
                        "fast", "-x265-params", "log-level=error", "-b:v", rate, "-tag:v", "hvc1", theirs.string()});
    };
    std::vector<double> loads;
    const auto runs = bench::interleaved(rounds, {mine, ffmpegSide}, &loads);
    fmt::print("Reversing 10 s of 1080p60, keyframes every {} frames, load {:.1f}:\n", gop, bench::median(loads));
    summary("ours (quarter-second chunks)", runs[0], "s", wall);
    summary("ffmpeg -vf reverse", runs[1], "s", wall);
    fmt::print("  ours: {}\n", runs[0].front().output);
    fmt::print("  ratio (median time)                {:.2f}x (target at most 1x)\n\n",
               bench::median(bench::figures(runs[0], &bench::Run::wallSeconds)) /
                   std::max(1e-9, bench::median(bench::figures(runs[1], &bench::Run::wallSeconds))));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // OpenBLAS's idle threads would spin beside every side measured.
  bench::restartWithOneBlasThread(argv);
  const int rounds = bench::rounds(3);
  const std::string only = argc > 1 ? argv[1] : "";
  testing::ScratchFolder dir;
  if (only.empty() || only == "build") buildBench(dir.path(), rounds);
  if (only.empty() || only == "pair") pairBench(dir.path(), rounds, argc > 2 ? argv[2] : "");
  if (only.empty() || only == "reverse") reverseBench(dir.path(), rounds, argc > 2 ? argv[2] : "");
  return 0;
}
