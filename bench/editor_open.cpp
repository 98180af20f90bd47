// Opening a project in the editor beside opening its screen recording in mpv, on a
// private desktop: `brevanto PROJECT` from its start to the player's first picture
// (the program's own log line, and the time seen from outside), and `mpv --frames=1`
// on the same screen.mov from its start to its exit after showing the first frame.
// Projects: the example (30 s) and an hour made from it (its files looped by stream
// copy, its words, pointer log, edit and zooms repeated). The editor's resident
// memory is read at its first picture and 8 s later; mpv's is its peak. Rounds
// alternate which side goes first.
//
//   bench_editor_open [ROUNDS]
//   bench_editor_open --make FOLDER   (makes the hour in FOLDER and stops, for a profiler)
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <fmt/format.h>

#include "ExampleProject.h"
#include "PrivateDesktop.h"
#include "Timing.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace {

using namespace brevanto;
namespace fs = std::filesystem;

constexpr int kCopies = 120;  // of the 30 s example: an hour
constexpr double kCopyMs = 30'000;

void loopMedia(const fs::path& from, const fs::path& to) {
  testing::runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-stream_loop", std::to_string(kCopies - 1), "-i",
                    from.string(), "-map", "0", "-c", "copy", "-t", "3600", to.string()});
}

// The example's take as an hour: each file looped, each timed record repeated
// with its times moved on by a copy's length.
fs::path makeLongProject(const fs::path& example, const fs::path& into) {
  const fs::path bundle = into / "Long.brevn";
  fs::create_directories(bundle);
  for (const char* file : {"screen.mov", "camera.mov", "mic.mov"}) loopMedia(example / file, bundle / file);
  fs::copy(example / "cursors", bundle / "cursors", fs::copy_options::recursive);

  std::ifstream events(example / "events.jsonl");
  std::vector<Json> lines;
  for (std::string line; std::getline(events, line);)
    if (!line.empty()) lines.push_back(Json::parse(line));
  std::string pointer;
  for (int k = 0; k < kCopies; ++k)
    for (Json line : lines) {
      if (line.contains("t")) line["t"] = line["t"].get<double>() + k * kCopyMs / 1000;
      pointer += line.dump() + "\n";
    }
  writeFileAtomically(bundle / "events.jsonl", pointer);

  Json transcript = parseJsonFile(example / "transcript.json");
  Json words = Json::array();
  for (int k = 0; k < kCopies; ++k)
    for (Json word : transcript["words"]) {
      word["startMs"] = word["startMs"].get<double>() + k * kCopyMs;
      word["endMs"] = word["endMs"].get<double>() + k * kCopyMs;
      words.push_back(word);
    }
  transcript["words"] = words;
  writeFileAtomically(bundle / "transcript.json", transcript.dump());

  Json manifest = parseJsonFile(example / "manifest.json");
  manifest["duration"] = kCopies * kCopyMs / 1000;
  writeFileAtomically(bundle / "manifest.json", manifest.dump());

  Json edit = parseJsonFile(example / "edit.json");
  Json& timeline = edit["timeline"];
  for (const char* list : {"segments", "zooms"}) {
    Json repeated = Json::array();
    for (int k = 0; k < kCopies; ++k)
      for (Json item : timeline[list]) {
        item["id"] = fmt::format("{}-{}", item["id"].get<std::string>(), k);
        item["sourceStartMs"] = item["sourceStartMs"].get<double>() + k * kCopyMs;
        item["sourceEndMs"] = item["sourceEndMs"].get<double>() + k * kCopyMs;
        repeated.push_back(item);
      }
    timeline[list] = repeated;
  }
  timeline["sourceDurationMs"] = kCopies * kCopyMs;
  writeFileAtomically(bundle / "edit.json", edit.dump());
  return bundle;
}

double residentMiB(qint64 pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field)) return std::atof(line.c_str() + std::string_view(field).size()) / 1024;
  return 0;
}

struct EditorOpen {
  double seconds = 0;   // from the spawn to the log line
  double insideMs = 0;  // the program's own count
  double atPictureMiB = 0;
  double laterMiB = 0;  // 8 s on
  double peakMiB = 0;
  bool ok = false;
};

EditorOpen openInEditor(const fs::path& project) {
  EditorOpen out;
  testing::ScratchFolder home;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", QString::fromStdString(home.path().string()));
  env.insert("XDG_CONFIG_HOME", QString::fromStdString((home / ".config").string()));
  env.insert("XDG_DATA_HOME", QString::fromStdString((home / "data").string()));
  env.insert("XDG_CACHE_HOME", QString::fromStdString((home / "cache").string()));
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(home.path().string()));
  env.insert("QT_LOGGING_RULES", "com.morvalen.Brevanto.editor.debug=true");
  QProcess program;
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::MergedChannels);
  const std::regex drawn("First picture drawn (\\d+) ms after start");
  QElapsedTimer clock;
  clock.start();
  program.start(BV_PROGRAM, {QString::fromStdString(project.string())});
  std::string log;
  std::smatch found;
  while (!std::regex_search(log, found, drawn) && clock.elapsed() < 60'000 && program.state() != QProcess::NotRunning) {
    program.waitForReadyRead(2);
    log += program.readAll().toStdString();
  }
  out.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  if (!found.empty()) {
    out.ok = true;
    out.insideMs = std::stod(found[1]);
    out.atPictureMiB = residentMiB(program.processId(), "VmRSS:");
    while (clock.elapsed() < out.seconds * 1000 + 8000 && program.state() != QProcess::NotRunning) {
      program.waitForReadyRead(50);
      program.readAll();
    }
    out.laterMiB = residentMiB(program.processId(), "VmRSS:");
    out.peakMiB = residentMiB(program.processId(), "VmHWM:");
  } else {
    std::fprintf(stderr, "no first picture:\n%s\n", log.c_str());
  }
  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  if (!program.waitForFinished(10'000)) {
    program.kill();
    program.waitForFinished();
  }
  return out;
}

bench::ProgramRun openInMpv(const fs::path& project) {
  return bench::runProgram({"mpv", "--no-config", "--really-quiet", "--ao=null", "--vo=x11", "--frames=1",
                            (project / "screen.mov").string()});
}

double median(std::vector<double> v) { return v.empty() ? 0 : bench::median(std::move(v)); }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc == 3 && std::string_view(argv[1]) == "--make") {
    std::printf("%s\n", makeLongProject(bench::loadExampleProject().bundle.url, argv[2]).c_str());
    return 0;
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  bench::PrivateDesktop desktop;
  if (!desktop.ok()) {
    std::fprintf(stderr, "the private desktop did not start (Xvfb, openbox)\n");
    return 1;
  }
  const auto example = bench::loadExampleProject();
  testing::ScratchFolder scratch;
  const std::vector<std::pair<std::string, fs::path>> projects{
      {"30 s example", example.bundle.url}, {"one hour", makeLongProject(example.bundle.url, scratch.path())}};
  for (const auto& [name, project] : projects) {
    std::map<std::string, std::vector<double>> v;
    for (int round = 0; round < rounds; ++round) {
      for (int side = 0; side < 2; ++side) {
        if ((side + round) % 2 == 0) {
          const EditorOpen e = openInEditor(project);
          if (!e.ok) return 1;
          v["ours"].push_back(e.seconds);
          v["inside"].push_back(e.insideMs / 1000);
          v["atPicture"].push_back(e.atPictureMiB);
          v["later"].push_back(e.laterMiB);
          v["peak"].push_back(e.peakMiB);
        } else {
          const auto m = openInMpv(project);
          v["mpv"].push_back(m.seconds);
          v["mpvPeak"].push_back(m.peakMB);
        }
      }
    }
    std::printf("%s, median of %d rounds (load %.1f):\n", name.c_str(), rounds, bench::loadAverage());
    std::printf(
        "  editor's first picture %.2f s (%.2f s by its own count), mpv's first frame and exit %.2f s: "
        "ours/mpv %.2f x\n",
        median(v["ours"]), median(v["inside"]), median(v["mpv"]), median(v["ours"]) / median(v["mpv"]));
    std::printf("  editor memory %.0f MiB at its first picture, %.0f MiB 8 s on (peak %.0f); mpv's peak %.0f MiB\n",
                median(v["atPicture"]), median(v["later"]), median(v["peak"]), median(v["mpvPeak"]));
  }
  return 0;
}
