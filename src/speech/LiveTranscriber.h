#pragma once
// Thread: append() on the microphone's capture thread, one buffer at a time, never
// waiting; start(), finish() and cancel() on any other thread (finish() blocks it
// until the recogniser has caught up). Recognition runs on a worker thread of its
// own.
//
// Transcribes a take's microphone while it is recorded, so that the take has its
// transcript the moment recording stops. Buffers are converted to the
// recogniser's format and handed to the worker through a ring of 4,096 buffers;
// when the recogniser falls that far behind, input is dropped and the take gets no
// live transcript (the transcription queue then transcribes its file).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/Error.h"
#include "model/transcript/SpeechLanguage.h"
#include "model/transcript/Transcript.h"
#include "platform/audio/AudioConverter.h"
#include "platform/speech/SpeechRecognizer.h"
#include "speech/SpscRing.h"

namespace brevanto {

class LiveTranscriber {
 public:
  static constexpr std::size_t ringCapacity = 4096;
  // Buffers whose given times are this close to the end of the previous one are
  // fed back to back.
  static constexpr double contiguousWithinMs = 50;

  // The person's speech language is not the one live transcription recognises.
  class OtherLanguage : public Error {
   public:
    OtherLanguage()
        : Error(
              "Live transcription covers only this computer's language; the take is transcribed after "
              "recording.") {}
  };

  struct Environment {
    const SpeechRecognizer* recognizer = nullptr;          // null: SpeechRecognizer::system()
    std::optional<std::filesystem::path> memoryFile;       // the person's memory; absent: none
    std::optional<std::filesystem::path> temporaryFolder;  // absent: the system's
    SpeechLanguageChoice choice;                           // the person's speech language
    bool indicModelInstalled = false;                      // whether the router may pick the Indian engine
    std::optional<std::string> deviceLocale;               // absent: the computer's own
  };

  // Whether the transcription queue would transcribe this take with the system
  // recogniser in the computer's language, which is all live transcription does.
  static bool followsDeviceLanguage(const SpeechLanguageChoice& choice, bool indicModelInstalled,
                                    const std::string& deviceLocale, const SpeechRecognizer& recognizer);

  // Makes a transcriber and starts its worker. Throws OtherLanguage,
  // SpeechModelMissing, Transcriber::TranscriberError (noFormat) and the
  // recogniser's errors.
  static std::unique_ptr<LiveTranscriber> start(Environment environment);
  ~LiveTranscriber();  // cancels
  LiveTranscriber(const LiveTranscriber&) = delete;
  LiveTranscriber& operator=(const LiveTranscriber&) = delete;

  // One captured buffer that starts at `atMs` on the take's timeline (the clock of
  // the microphone's track file). Never waits and never touches a file; a buffer
  // it cannot use is skipped.
  void append(const AudioBuffer& buffer, double atMs) noexcept;

  // After the last append: the transcript of the take, times fitted to the voice of
  // its microphone file and the person's vocabulary applied; nothing when input was
  // dropped, nothing was appended, the recogniser failed or cancel() came first.
  std::optional<Transcript> finish(const std::filesystem::path& microphoneFile);

  // Ends the input and the worker at once; a waiting finish() gives nothing.
  void cancel();

  // Whether the worker has been told to stop: by cancel(), or by a finish() that
  // has nothing to wait for. It may still be inside the recogniser.
  bool stopping() const { return stopSource_.stop_requested(); }

  bool dropped() const { return dropped_.load(std::memory_order_relaxed); }
  // Buffers not recognised because the ring was full, or came after one that was.
  std::uint64_t droppedBuffers() const { return droppedBuffers_.load(std::memory_order_relaxed); }
  const std::string& locale() const { return locale_; }

 private:
  struct Chunk {
    std::vector<std::int16_t> samples;
    std::size_t count = 0;
    double startMs = 0;  // on the take's timeline
  };
  // Where a stretch of the recogniser's stream lies on the take's timeline.
  struct Segment {
    double streamMs = 0;
    double takeMs = 0;
  };

  LiveTranscriber(Environment environment, std::string locale, AudioFormat format,
                  std::unique_ptr<SpeechAnalysis> analysis);
  void work(std::stop_token stop);
  void recognise(const Chunk& chunk);
  void collect(const RecognizedText& text);
  double takeTime(double streamMs) const;
  void wake();
  void stopWorker();
  void logDropOnce();

  Environment environment_;
  std::string locale_;
  AudioFormat format_;  // the recogniser's
  std::unique_ptr<SpeechAnalysis> analysis_;

  // The capture thread's.
  std::optional<AudioFormat> inputFormat_;
  std::unique_ptr<AudioConverter> converter_;
  Chunk* spare_ = nullptr;
  double lastEndMs_ = 0;
  bool appended_ = false;

  SpscRing<Chunk*, ringCapacity> input_;     // capture thread to worker
  SpscRing<Chunk*, ringCapacity> recycled_;  // worker to capture thread
  std::atomic<bool> ended_ = false;
  std::atomic<bool> dropped_ = false;
  std::atomic<std::uint64_t> droppedBuffers_ = 0;
  std::atomic<bool> dropLogged_ = false;
  std::atomic<bool> cancelled_ = false;

  // The worker's, read by finish() after it has ended.
  std::vector<Word> words_;
  std::vector<Segment> segments_;
  std::uint64_t streamSamples_ = 0;
  std::optional<std::string> failure_;

  // Wakes an idle worker at the end of input; appends never touch it.
  std::mutex idleMutex_;
  std::condition_variable_any idle_;
  bool woken_ = false;

  std::stop_source stopSource_;  // the worker's, usable while another thread joins it
  std::mutex workerMutex_;
  std::jthread worker_;
};

}  // namespace brevanto
