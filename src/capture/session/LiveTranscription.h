#pragma once
// Thread: append() on the microphone's queue, one buffer at a time, never waiting;
// finish() and cancel() on any other thread (finish() may block).
//
// What the recording session needs of live transcription: the take's microphone
// buffers as they are recorded, and the transcript once the take has stopped. The
// speech services stand behind it (app/LiveTranscriptionMaker.h); the samples are
// handed over as plain memory so that neither side's audio types meet the other's.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "model/transcript/Transcript.h"

namespace brevanto {

// One microphone buffer: `frames` interleaved frames of `channels` samples.
struct MicrophoneSamples {
  enum class Type { float32, int16 };
  const void* data = nullptr;
  std::size_t frames = 0;
  int channels = 0;
  double sampleRate = 0;
  Type type = Type::float32;
  double atMs = 0;  // the first sample on the take's timeline
};

class LiveTranscription {
 public:
  virtual ~LiveTranscription() = default;
  virtual void append(const MicrophoneSamples& samples) noexcept = 0;
  // After the last append: the take's transcript, fitted to its microphone file;
  // nothing when the transcriber fell behind, heard nothing or was cancelled.
  virtual std::optional<Transcript> finish(const std::filesystem::path& microphoneFile) = 0;
  // Ends the input and the recognition at once; a waiting finish() gives nothing.
  virtual void cancel() = 0;
};

// Makes and starts a live transcriber; throws brevanto::Error when it can't. May
// take a while: the session calls it off its own thread.
using MakeLiveTranscription = std::function<std::unique_ptr<LiveTranscription>()>;

}  // namespace brevanto
