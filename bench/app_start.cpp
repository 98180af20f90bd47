// The program's start and the window spring:
// - cold start: a new process of the program, with a fresh home of its own, until
//   its main window has drawn its first frame on an X display (a private Xvfb with
//   openbox, from the tests' desktop-session script); the target is under 400 ms.
//   Measured from outside (spawn to the program's log line) and, as the counter
//   "inside_ms", from the program's own start of main.
// - one step of the window spring (four sub-steps for position and size), the cost
//   paid every 16 ms while a panel glides.
#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include "design/SpringMotion.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

// A private desktop for the run, stopped at exit.
class Desktop {
 public:
  Desktop() {
    display_ = 400 + static_cast<int>(::getpid() % 400);
    script_ = fs::path(BV_SOURCE_DIR) / "tests" / "session" / "desktop-session.sh";
    const auto started = brevanto::testing::runCommand(
        {script_.string(), "start", (scratch_ / "session").string(), std::to_string(display_)});
    ok_ = started.status == 0;
  }
  ~Desktop() { brevanto::testing::runCommand({script_.string(), "stop", (scratch_ / "session").string()}); }
  bool ok() const { return ok_; }
  std::string display() const { return ":" + std::to_string(display_); }
  fs::path folder() const { return scratch_.path(); }

 private:
  brevanto::testing::ScratchFolder scratch_;
  fs::path script_;
  int display_ = 0;
  bool ok_ = false;
};

void coldStart(benchmark::State& state) {
  static int argc = 1;
  static char name[] = "bench_app_start";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  Desktop desktop;
  if (!desktop.ok()) {
    state.SkipWithError("the private desktop did not start (Xvfb, openbox)");
    return;
  }
  const std::regex inside("Main window drawn (\\d+) ms after start");
  double insideTotal = 0;
  int runs = 0;
  for (auto _ : state) {
    brevanto::testing::ScratchFolder home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromStdString(desktop.display()));
    env.insert("DBUS_SESSION_BUS_ADDRESS",
               QString::fromStdString("unix:path=" + (desktop.folder() / "session" / "bus").string()));
    env.insert("HOME", QString::fromStdString(home.path().string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((home / ".config").string()));
    env.insert("XDG_DATA_HOME", QString::fromStdString((home / "data").string()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(home.path().string()));
    env.insert("QT_LOGGING_RULES", "com.morvalen.Brevanto.app.debug=true");
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    program.start(BV_PROGRAM, {});
    std::string log;
    std::smatch found;
    while (!std::regex_search(log, found, inside) && clock.elapsed() < 20000 &&
           program.state() != QProcess::NotRunning) {
      program.waitForReadyRead(5);
      log += program.readAll().toStdString();
    }
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    if (found.empty()) {
      state.SkipWithError(("no first frame: " + log).c_str());
      program.kill();
      program.waitForFinished();
      return;
    }
    state.SetIterationTime(seconds);
    insideTotal += std::stod(found[1]);
    ++runs;
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    program.waitForFinished(5000);
  }
  state.counters["inside_ms"] = runs ? insideTotal / runs : 0;
}
BENCHMARK(coldStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void springStep(benchmark::State& state) {
  brevanto::SpringMotion spring;
  double clock = 0;
  bool toLeft = true;
  spring.start({0, 0, 200, 200}, {800, 300, 240, 240}, {1200, 0});
  for (auto _ : state) {
    const auto step = spring.step(clock + 1.0 / 60, clock);
    benchmark::DoNotOptimize(step);
    clock += 1.0 / 60;
    if (step.atRest) {
      toLeft = !toLeft;
      spring.start(step.frame, toLeft ? QRectF(0, 0, 200, 200) : QRectF(800, 300, 240, 240), {});
    }
  }
}
BENCHMARK(springStep);

}  // namespace

BENCHMARK_MAIN();
