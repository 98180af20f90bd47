// Ten minutes of microphone through the Sarvam stand-in, which answers each 25 s
// clip after one second: clips sent three at a time beside the same clips sent one
// at a time (the reference), and the most the stand-in saw in flight at once.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTest>

#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"
#include "support/VoiceStandIn.h"
#include "tools/SpeechTools.h"
#include "voice/service/VoiceService.h"

namespace {

using namespace brevanto;

struct Setup {
  testing::ScratchFolder folder;
  std::filesystem::path microphone;
  testing::VoiceStandIn standIn;
  Setup() {
    microphone = testing::makeTone(folder.path() / "mic.mov", 600, 48000, 1, "aac");
    standIn.setTranscriptionDelay(std::chrono::seconds(1));
  }
};

Setup& setup() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
  static Setup s;
  return s;
}

QCoro::Task<> transcribeInto(VoiceClient& client, std::filesystem::path microphone, int inFlight, std::size_t& words,
                             bool& done) {
  words = (co_await transcribeIndianLanguage(client, microphone, std::nullopt, inFlight)).size();
  done = true;
}

void transcribe(benchmark::State& state, int inFlight) {
  Setup& s = setup();
  VoiceClient::Environment e;
  e.key = [](VoiceServiceID) { return std::optional<std::string>("bench-key"); };
  const QUrl url(QString::fromStdString(s.standIn.sarvamURL()));
  e.baseURL = [url](VoiceServiceID) { return url; };
  VoiceClient client(e);
  std::size_t words = 0;
  for (auto _ : state) {
    bool done = false;
    transcribeInto(client, s.microphone, inFlight, words, done);
    if (!QTest::qWaitFor([&] { return done; }, 120000)) state.SkipWithError("the transcription did not finish");
  }
  state.counters["words"] = double(words);
  state.counters["most_in_flight"] = s.standIn.mostInFlight();
}

void BM_SarvamThreeAtATime(benchmark::State& state) { transcribe(state, 3); }
void BM_SarvamOneAtATime(benchmark::State& state) { transcribe(state, 1); }
BENCHMARK(BM_SarvamThreeAtATime)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SarvamOneAtATime)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
