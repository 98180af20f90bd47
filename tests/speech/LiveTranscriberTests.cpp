/*
 * Checks live transcription, which turns the buffers of a running take into a transcript by the
 * time the take ends. Buffers go in through append with their time in the take, pass a ring and,
 * where needed, a converter, and reach the recogniser on a worker; finish then gives the words on
 * the take's time, or nothing if the result would be incomplete. Most cases use a fake recogniser
 * whose gate holds the worker still, so that drops and cancelling can be tested without guessing
 * at timing. The last part streams real speech and compares it with the transcription of the same
 * sound as a file.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QString>
#include <QtGlobal>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "memory/CreatorMemory.h"
#include "platform/audio/PcmAudioFile.h"
#include "platform/speech/PocketSphinxRecognizer.h"
#include "speech/LiveTranscriber.h"
#include "speech/Transcriber.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"
#include "support/Words.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Type = AudioFormat::SampleType;
using testing::ScratchFolder;

// Global because Qt's message handler is a plain function pointer and cannot capture the fixture.
// SetUp empties it, so each test sees its own lines.
std::vector<std::string> logged;
void collectLog(QtMsgType, const QMessageLogContext&, const QString& message) {
  logged.push_back(message.toStdString());
}

// A buffer over interleaved samples.
template <class Sample>
AudioBuffer bufferOf(const std::vector<Sample>& samples, std::size_t firstFrame, std::size_t frames,
                     const AudioFormat& format) {
  AudioBuffer buffer;
  buffer.format = format;
  buffer.frames = frames;
  // Points into the vector without copying, so the vector must live at least until append returns.
  // The offset is in frames: with two channels, frame 960 begins at sample 1920.
  buffer.planes[0] = samples.data() + firstFrame * static_cast<std::size_t>(format.channels);
  return buffer;
}

// ---- whose takes it transcribes ------------------------------------------------------------

TEST(LiveTranscription, FollowsOnlyChoicesThatMeanTheComputersLanguage) {
  using C = SpeechLanguageChoice;
  const PocketSphinxRecognizer recognizer;
  // The rows on the automatic choice differ in the installed model alone: with it the take may
  // turn out to be in a language of India, so live words cannot be relied on. The last row follows
  // although the computer is set to German, because the recogniser itself has English.
  struct Case {
    const char* name;
    SpeechLanguageChoice choice;
    bool modelInstalled;
    const char* device;
    bool follows;
  } cases[] = {
      {"the computer's language", C::device(), true, "en_US.UTF-8", true},
      {"automatic without the Indian model: the computer's language", C::automatic(), false, "en-US", true},
      {"automatic with the model may pick a language of India", C::automatic(), true, "en-US", false},
      {"a language of India", C::language("hi-IN"), false, "en-US", false},
      {"the computer's own language chosen by name", C::language("en"), true, "en-US", true},
      {"another language the system has no model for", C::language("fr-FR"), false, "en-US", false},
      {"English chosen where the computer's language has no model", C::language("en-US"), false, "de-DE", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LiveTranscriber::followsDeviceLanguage(c.choice, c.modelInstalled, c.device, recognizer), c.follows);
  }
  // Nothing but the choice is set: start refuses the language by throwing and doesn't return a
  // transcriber that would give nothing.
  LiveTranscriber::Environment hindi;
  hindi.choice = C::language("hi-IN");
  EXPECT_THROW(LiveTranscriber::start(hindi), LiveTranscriber::OtherLanguage);
}

// ---- with a recogniser of the test's own --------------------------------------------------

// Counts what reaches the stream, can hold the worker back, and answers at the end
// of the stream with the runs the test gives, at stream times.
class FakeStreamRecognizer : public SpeechRecognizer {
 public:
  // Given out in this order at the end of the stream; times are milliseconds of sound fed to the
  // stream, not of the take.
  std::vector<RecognizedRun> results;
  // This and the fields below are mutable because the stream changes them through the const
  // reference it gets from makeAnalysis.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  mutable bool open = true;
  mutable std::size_t samples = 0;
  // Buffers that got past the gate, while entered also counts the one held at it.
  mutable int calls = 0;
  mutable int entered = 0;  // buffers the stream has begun to take
  mutable bool failing = false;

  void setOpen(bool value) const {
    const std::lock_guard lock(mutex);
    open = value;
    changed.notify_all();
  }
  std::size_t received() const {
    const std::lock_guard lock(mutex);
    return samples;
  }

  std::vector<std::string> supportedLocales() const override { return {"en-US"}; }
  // Answers en-US whatever is asked, so the locale of the machine running the tests doesn't
  // matter.
  std::optional<std::string> supportedLocale(std::string_view) const override { return "en-US"; }
  void ensureModelInstalled(const std::string&) const override {}
  std::optional<AudioFormat> bestAvailableAudioFormat(const std::string&) const override {
    // The same format as the fixture's mono16, so silence in that format keeps its sample count;
    // other formats have to be converted first.
    return AudioFormat{16000, 1, Type::int16, true};
  }
  // Defined below FakeStream, since it needs that type complete.
  std::unique_ptr<SpeechAnalysis> makeAnalysis(const std::string&) const override;
};

class FakeStream : public SpeechAnalysis {
 public:
  // Keeps a reference: the recogniser must outlive the stream. It is a member of the fixture, so
  // it outlives the transcribers local to a test.
  explicit FakeStream(const FakeStreamRecognizer& r) : r_(r) {}
  void setContextualStrings(const std::vector<std::string>&) override {}
  std::optional<double> analyzeFile(const fs::path&, const FrameRange&, const ResultHandler&,
                                    std::stop_token) override {
    return 0.0;
  }
  // Entry is signalled before the wait at the gate, so a test can know that the worker holds a
  // buffer. Samples and calls are counted after it, and before the throw, so a buffer that fails
  // is counted too.
  void appendStream(std::span<const std::int16_t> samples, const ResultHandler&) override {
    std::unique_lock lock(r_.mutex);
    ++r_.entered;
    r_.changed.notify_all();
    r_.changed.wait(lock, [&] { return r_.open; });
    r_.samples += samples.size();
    ++r_.calls;
    if (r_.failing) throw Error("The recogniser broke.");
  }
  // All runs come in one result at the end; with no runs the handler isn't called.
  void finishStream(const ResultHandler& onResult) override {
    RecognizedText text;
    text.runs = r_.results;
    if (!text.runs.empty()) onResult(text);
  }

 private:
  const FakeStreamRecognizer& r_;
};

std::unique_ptr<SpeechAnalysis> FakeStreamRecognizer::makeAnalysis(const std::string&) const {
  return std::make_unique<FakeStream>(*this);
}

class LiveWithFake : public ::testing::Test {
 protected:
  void SetUp() override {
    environment.recognizer = &recognizer;
    environment.memoryFile = scratch / "memory.json";
    environment.temporaryFolder = temporary.path();
    // Emptied before the handler is installed, so lines from an earlier test don't count.
    logged.clear();
    previous = qInstallMessageHandler(collectLog);
  }
  // The handler belongs to the whole process, so the earlier one has to be put back for tests
  // outside this fixture.
  void TearDown() override { qInstallMessageHandler(previous); }

  // `ms` of 16 kHz mono silence.
  void appendSilence(LiveTranscriber& live, double atMs, double ms) {
    // 16 samples make a millisecond at 16 kHz: 40 ms are 640 samples.
    const std::vector<std::int16_t> samples(static_cast<std::size_t>(ms * 16), 0);
    live.append(bufferOf(samples, 0, samples.size(), mono16), atMs);
  }
  // Counts whole lines equal to kDropped, so the text there must match the logged sentence
  // exactly.
  std::size_t dropLines() const { return std::count(logged.begin(), logged.end(), std::string(kDropped)); }

  static constexpr const char* kDropped =
      "Live transcription fell behind and dropped audio; will transcribe the file after stop";
  const AudioFormat mono16{16000, 1, Type::int16, true};
  ScratchFolder scratch;
  // Separate from scratch, where tests put their own files, so that an empty listing proves the
  // transcriber cleaned up.
  ScratchFolder temporary;
  FakeStreamRecognizer recognizer;
  LiveTranscriber::Environment environment;
  QtMessageHandler previous = nullptr;
};

TEST_F(LiveWithFake, ContiguousBuffersGoBackToBackAndGapsKeepTheirTime) {
  // Out of order on purpose: the transcript has to come back sorted by time.
  recognizer.results = {RecognizedRun{"b", RecognizedRun::TimeRange{45, 60}, 0.5},
                        RecognizedRun{"a", RecognizedRun::TimeRange{10, 30}, 0.8},
                        RecognizedRun{"c", RecognizedRun::TimeRange{85, 100}, 0.7}};
  auto live = LiveTranscriber::start(environment);
  appendSilence(*live, 0, 40);    // stream 0 ... 40 ms
  appendSilence(*live, 30, 40);   // 30 ms after the first began, which lasts 40: from 40 ms on
  appendSilence(*live, 280, 40);  // 200 ms after the last ended: at its own time
  // The third buffer starts at 80 ms of the stream but at 280 ms of the take, so "c" moves from 85
  // to 285. "b" at 45 lies in the second buffer, which follows the first directly, and keeps its
  // time.
  const auto transcript = live->finish(scratch / "no-such-mic.mov");  // no file: no tightening
  ASSERT_TRUE(transcript.has_value());
  EXPECT_EQ(*transcript, (Transcript{1,
                                     "en-US",
                                     {Word{"a", 10, 30, 0.8, std::nullopt}, Word{"b", 45, 60, 0.5, std::nullopt},
                                      Word{"c", 285, 300, 0.7, std::nullopt}},
                                     ProjectBundle::Track::microphone,
                                     std::nullopt,
                                     std::nullopt,
                                     std::nullopt}));
  // Three buffers of 640 samples: the 200 ms gap is not filled with silence for the recogniser.
  EXPECT_EQ(recognizer.received(), 1920u);
  EXPECT_EQ(logged, std::vector<std::string>{"Live transcript: 3 words"});
  EXPECT_TRUE(temporary.entries().empty());
}

// The words come on the take's time; the microphone's file starts a second into the
// take. Tightened to its voice where the voice is in the take: 200 ms into the sound.
TEST_F(LiveWithFake, WordsAreTightenedToTheVoiceOfAFileThatStartsLate) {
  // 200 ms of silence, 300 ms of tone and 500 ms of silence. Placed a second into the take, the
  // tone sounds from 1200 to 1500 ms.
  const fs::path voice = scratch / "voice.wav";
  testing::ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=16000:cl=mono:d=0.2", "-f", "lavfi", "-i",
                   "sine=frequency=440:sample_rate=16000:duration=0.3", "-f", "lavfi", "-i",
                   "anullsrc=r=16000:cl=mono:d=0.5", "-filter_complex", "[0][1][2]concat=n=3:v=0:a=1", voice.string()});
  const fs::path mic = testing::makeTakeSound(scratch / "mic.mov", voice, 1.0);
  recognizer.results = {RecognizedRun{"tone", RecognizedRun::TimeRange{100, 700}, 0.9}};
  auto live = LiveTranscriber::start(environment);
  // Stream time 0 is 1000 ms of the take, so the run from 100 to 700 stands for 1100 to 1700
  // before it is tightened.
  appendSilence(*live, 1000, 1000);
  const auto transcript = live->finish(mic);
  ASSERT_TRUE(transcript.has_value());
  ASSERT_EQ(transcript->words.size(), 1u);
  // The word is drawn in around the tone but keeps a margin, about 40 ms before it and 60 ms after
  // it. Forgetting the file's late start would look for the voice a second away.
  EXPECT_NEAR(transcript->words[0].startMs, 1160, 10);
  EXPECT_NEAR(transcript->words[0].endMs, 1560, 10);
  EXPECT_TRUE(temporary.entries().empty());
}

TEST_F(LiveWithFake, AnotherFormatMidTakeRebuildsTheConverterAndVocabularyApplies) {
  // Written before start, with "Zorbit" as the term and "world" as what is heard in its place.
  writeFileAtomically(
      *environment.memoryFile,
      dumpCompact(Json{{"version", 1},
                       {"vocabulary", Json::array({CreatorMemory::Term{"Zorbit", {"world"}, 2}.toJson()})},
                       {"preferences", Json::object()},
                       {"notes", Json::array()}}));
  // One run of two words: it is split into 100 to 300 and 300 to 500, and the second is replaced
  // by the term with confidence 1.0.
  recognizer.results = {RecognizedRun{"hello world", RecognizedRun::TimeRange{100, 500}, 0.9}};
  auto live = LiveTranscriber::start(environment);
  // One second at 48 kHz stereo float, then one at 44.1 kHz mono 16-bit, in 20 ms buffers.
  const AudioFormat stereo{48000, 2, Type::float32, true};
  const std::vector<float> first(48000 * 2, 0.25f);
  // 50 buffers of 960 frames. Dividing the frame by 48 gives its time in milliseconds.
  for (std::size_t at = 0; at < 48000; at += 960) live->append(bufferOf(first, at, 960, stereo), at / 48.0);
  const AudioFormat mono{44100, 1, Type::int16, true};
  const std::vector<std::int16_t> second(44100, 1000);
  // Carries on at 1000 ms without a gap, so the change of format is all that differs at the border
  // between the two seconds.
  for (std::size_t at = 0; at < 44100; at += 882) live->append(bufferOf(second, at, 882, mono), 1000 + at / 44.1);
  // Unusable buffers are skipped.
  live->append(AudioBuffer{stereo, 0, {}}, 2000);
  // A sample rate of zero could not be converted or timed; the buffer above has a good format but
  // no frames.
  live->append(bufferOf(second, 0, 10, AudioFormat{0, 1, Type::int16, true}), 2000);

  const auto transcript = live->finish(scratch / "no-such-mic.mov");
  ASSERT_TRUE(transcript.has_value());
  EXPECT_EQ(transcript->words, (std::vector<Word>{Word{"hello", 100, 300, 0.9, std::nullopt},
                                                  Word{"Zorbit", 300, 500, 1.0, std::nullopt}}));
  // Both seconds arrive, less what the resamplers still hold at the end.
  EXPECT_NEAR(static_cast<double>(recognizer.received()), 32000, 200);
}

TEST_F(LiveWithFake, AFullRingDropsInputAndGivesNoTranscript) {
  recognizer.results = {RecognizedRun{"lost", RecognizedRun::TimeRange{0, 100}, 1.0}};
  recognizer.setOpen(false);  // the recogniser takes the first buffer and stalls on it
  auto live = LiveTranscriber::start(environment);
  const std::vector<std::int16_t> samples(160, 0);
  live->append(bufferOf(samples, 0, 160, mono16), 0);
  {
    // Until the worker has taken the first buffer, that one may still fill a place in the ring,
    // and the number dropped below would not be certain.
    std::unique_lock lock(recognizer.mutex);
    recognizer.changed.wait(lock, [&] { return recognizer.entered == 1; });
  }
  // Appends 99 buffers more than the ring holds while the worker stands still, so exactly 99 find
  // no room. append has to return without waiting, or this loop would hang.
  for (std::size_t i = 1; i < LiveTranscriber::ringCapacity + 100; ++i)
    live->append(bufferOf(samples, 0, 160, mono16), static_cast<double>(i) * 10);
  EXPECT_TRUE(live->dropped());
  // One buffer is with the recogniser, the ring holds the next 4,096.
  EXPECT_EQ(live->droppedBuffers(), 99u);
  // finish waits for the worker, so the gate must open first.
  recognizer.setOpen(true);
  // The fake does have a run to give, but words with missing sound between them are withheld.
  EXPECT_EQ(live->finish(scratch / "mic.mov"), std::nullopt);
  EXPECT_EQ(dropLines(), 1u) << "said once, however much was dropped";
}

TEST_F(LiveWithFake, NothingAppendedOrAFailedRecogniserGivesNoTranscript) {
  recognizer.results = {RecognizedRun{"word", RecognizedRun::TimeRange{0, 100}, 1.0}};
  // The fake would answer with "word" here too, so the missing transcript comes from the lack of
  // input and not from the recogniser.
  EXPECT_EQ(LiveTranscriber::start(environment)->finish(scratch / "mic.mov"), std::nullopt);

  // Set before start, while no worker can be reading it.
  recognizer.failing = true;
  auto live = LiveTranscriber::start(environment);
  appendSilence(*live, 0, 100);
  appendSilence(*live, 100, 100);
  EXPECT_EQ(live->finish(scratch / "mic.mov"), std::nullopt);
  // The whole log is compared: a failure is said once although two buffers were appended, and the
  // take without input above logged nothing.
  EXPECT_EQ(logged, std::vector<std::string>{"Live transcription failed: The recogniser broke."});
}

TEST_F(LiveWithFake, CancelEndsAWaitingFinish) {
  recognizer.setOpen(false);
  auto live = LiveTranscriber::start(environment);
  appendSilence(*live, 0, 100);
  appendSilence(*live, 100, 100);
  // On its own thread, because finish blocks while the gate is closed.
  auto finishing = std::async(std::launch::async, [&] { return live->finish(scratch / "mic.mov"); });
  {
    // Makes sure that the worker is inside the first buffer and the second still waits behind it.
    std::unique_lock lock(recognizer.mutex);
    recognizer.changed.wait(lock, [&] { return recognizer.entered == 1; });
  }
  EXPECT_EQ(finishing.wait_for(50ms), std::future_status::timeout) << "finish waits for the recogniser";
  // The recogniser finishes the buffer it holds, then stops.
  std::thread cancelling([&] { live->cancel(); });
  // A limit, so that a cancel which doesn't take hold fails the test and doesn't hang it.
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (!live->stopping() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
  // The gate may open only after the stop is visible. Opened earlier, the worker could go on to
  // the second buffer, and calls would be 2.
  EXPECT_TRUE(live->stopping());
  recognizer.setOpen(true);
  cancelling.join();
  EXPECT_EQ(finishing.get(), std::nullopt);
  EXPECT_EQ(recognizer.calls, 1);
}

// ---- real speech ---------------------------------------------------------------------------

using testing::texts;
using testing::wordErrorRate;

// The parameter is how many times faster than real time the sound is fed in.
class LiveSpeech : public ::testing::TestWithParam<double> {};

TEST_P(LiveSpeech, StreamedSpeechBecomesTheWordsOfItsFile) {
  const double speed = GetParam();
  ScratchFolder scratch;
  const fs::path spoken = testing::renderSpeech(
      scratch / "spoken.wav",
      "Welcome back to the channel. Today we are going to record a short tutorial about editing video. "
      "First open the project and choose the recording that you made yesterday afternoon.");
  // The microphone's track as capture hands it over: 48 kHz stereo float.
  const fs::path mic = scratch / "mic.wav";
  // The 700 ms of silence put in front lets the test notice words placed too early; the check
  // below allows 100 ms of that for the detector's edge.
  testing::ffmpeg(
      {"-i", spoken.string(), "-af", "adelay=700", "-ar", "48000", "-ac", "2", "-c:a", "pcm_f32le", mic.string()});
  PcmFileReader reader(mic);
  std::vector<std::vector<float>> channels;
  const std::size_t frames = reader.readFloat(reader.frameCount(), channels);
  std::vector<float> interleaved(frames * 2);
  // The reader gives one vector per channel, while the live buffers hold both channels side by
  // side in one plane.
  for (std::size_t i = 0; i < frames; ++i) {
    interleaved[2 * i] = channels[0][i];
    interleaved[2 * i + 1] = channels[1][i];
  }

  TranscriberEnvironment fileEnvironment;
  fileEnvironment.memoryFile = scratch / "memory.json";
  fileEnvironment.temporaryFolder = scratch.path();
  fileEnvironment.workers = 1;
  // The reference: the same sound and the same memory file, transcribed as a file.
  const auto file = Transcriber::transcribe(mic, std::string("en-US"), {}, {}, fileEnvironment);

  // Names no recogniser, unlike the fixture above, so the default one listens. The device's locale
  // is fixed so that the result doesn't hang on the machine.
  LiveTranscriber::Environment environment;
  environment.memoryFile = scratch / "memory.json";
  environment.temporaryFolder = scratch.path();
  environment.deviceLocale = "en-US";
  auto live = LiveTranscriber::start(environment);
  const AudioFormat format{48000, 2, Type::float32, true};
  const auto began = std::chrono::steady_clock::now();
  // Each buffer is 480 frames, 10 ms; the last may be shorter.
  for (std::size_t at = 0, i = 0; at < frames; at += 480, ++i) {
    // Counted from the start and not from the previous buffer, so one late wake-up doesn't delay
    // all that follow. At four times the speed, buffer 100 is due after 250 ms, yet its time in
    // the take stays 1000 ms.
    std::this_thread::sleep_until(began + std::chrono::microseconds(static_cast<long>(i * 10000 / speed)));
    live->append(bufferOf(interleaved, at, std::min<std::size_t>(480, frames - at), format), at / 48.0);
  }
  const auto transcript = live->finish(mic);
  ASSERT_TRUE(transcript.has_value());
  // Rules out that the worker fell behind, which at the faster speed is the main risk.
  EXPECT_FALSE(live->dropped());
  EXPECT_EQ(transcript->locale, "en-US");
  ASSERT_GE(transcript->words.size(), 15u) << ::testing::PrintToString(texts(transcript->words));
  for (std::size_t i = 0; i < transcript->words.size(); ++i) {
    const Word& w = transcript->words[i];
    EXPECT_GE(w.startMs, 600) << w.text << ": nothing in the leading silence";
    EXPECT_LT(w.startMs, w.endMs) << w.text;
    // frames / 48.0 is the length of the sound in milliseconds; a word may pass it by 10 ms at
    // most.
    EXPECT_LE(w.endMs, frames / 48.0 + 10) << w.text;
    // Words must not overlap: each starts at or after the end of the one before.
    if (i > 0) {
      EXPECT_GE(w.startMs, transcript->words[i - 1].endMs) << w.text;
    }
  }
  // Live and file recognition hear the same speech; the voice detector's edges may differ a little.
  // A file starts from the cepstral mean of the take's speech, a live stream from the model's
  // until its own has settled: they are compared from the take's last third.
  auto lastThird = [&](const std::vector<Word>& words) {
    std::vector<Word> out;
    for (const auto& w : words)
      if (w.startMs >= frames / 48.0 * 2 / 3) out.push_back(w);
    return texts(out);
  };
  // Guards the comparison below against too few words. With fewer than ten in the reference, a
  // single wrong word already gives a rate above 0.1.
  ASSERT_GE(lastThird(file.words).size(), 5u);
  EXPECT_LE(wordErrorRate(lastThird(file.words), lastThird(transcript->words)), 0.1)
      << ::testing::PrintToString(texts(file.words)) << "\n"
      << ::testing::PrintToString(texts(transcript->words));
  // Compared place by place, and pairs with different texts are skipped: a word that one side
  // lacks shifts those after it, and their times would say nothing.
  for (std::size_t i = 0; i < std::min(file.words.size(), transcript->words.size()); ++i)
    if (file.words[i].text == transcript->words[i].text) {
      EXPECT_NEAR(transcript->words[i].startMs, file.words[i].startMs, 30) << file.words[i].text;
    }
}

// Once at the pace of a real take and once four times faster, which gives the worker a quarter of
// the time for the same sound.
INSTANTIATE_TEST_SUITE_P(RealTime, LiveSpeech, ::testing::Values(1.0, 4.0), [](const auto& param) {
  // The names are spelled out because GoogleTest doesn't accept a dot in a test's name, so "1.0"
  // would not do.
  return param.param == 1.0 ? std::string("Once") : std::string("FourTimes");
});

}  // namespace
}  // namespace brevanto
