#pragma once
// Thread: made, started, stopped and given new filters from any thread; samples
// reach each output's handler on the queue given for that output.
//
// What the screen source of a take records from: a stream of screen pictures,
// and of the system's sound and the microphone when asked, each sample stamped on
// the host clock. The X11 stream (X11ScreenStream.h) grabs the screen at the
// take's frame rate; tests stand in streams of their own.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QFuture>

#include "capture/SerialQueue.h"
#include "capture/Timebase.h"
#include "capture/devices/PixelBuffer.h"
#include "capture/screen/CaptureTarget.h"
#include "capture/tracks/AudioSampleBuffer.h"

namespace brevanto {

// One picture of the screen. Only a complete one is a picture to record; the
// others say what the stream is doing (nothing changed, nothing shown, ...).
struct ScreenSample {
  enum class Status { complete = 0, idle, blank, suspended, started, stopped };
  std::optional<Status> status;
  PixelBufferRef picture;
  HostTime presentationTime{};
};

struct StreamConfiguration {
  enum class PixelFormat { yuv420, bgra };
  int width = 0;  // the track's size; the writer scales what the stream hands it
  int height = 0;
  int framesPerSecond = 60;
  std::optional<CaptureGeometry::Rect> sourceRect = {};  // areas: the rectangle within the display
  int queueDepth = 5;
  bool showsCursor = false;  // the pointer is logged apart, never drawn in
  PixelFormat pixelFormat = PixelFormat::yuv420;
  bool capturesAudio = false;
  bool excludesCurrentProcessAudio = true;
  int sampleRate = 48'000;
  int channelCount = 2;
  bool captureMicrophone = false;
  std::optional<std::string> microphoneID = {};  // none: the default microphone
  bool operator==(const StreamConfiguration&) const = default;
};

class ScreenStream {
 public:
  enum class OutputType { screen = 0, audio = 1, microphone = 2 };
  using ScreenHandler = std::function<void(const ScreenSample&)>;
  // Audio buffers carry the host time of their first sample as presentationTime.
  using AudioHandler = std::function<void(const AudioBufferRef&)>;

  virtual ~ScreenStream() = default;
  // Throw brevanto::Error when the output cannot be added. `queue` outlives the stream.
  virtual void addScreenOutput(SerialQueue& queue, ScreenHandler handler) = 0;
  virtual void addAudioOutput(OutputType type, SerialQueue& queue, AudioHandler handler) = 0;
  // Fails with brevanto::Error when capture cannot start.
  virtual QFuture<void> startCapture() = 0;
  virtual QFuture<void> stopCapture() = 0;
  virtual QFuture<void> updateContentFilter(const CaptureTarget::Filter& filter) = 0;
};

// Makes a stream for a filter and configuration. `didStop` is called, on a
// thread of the stream's, with the reason when the stream stops by itself.
using ScreenStreamFactory = std::function<std::unique_ptr<ScreenStream>(
    const CaptureTarget::Filter& filter, const StreamConfiguration& configuration,
    std::function<void(const std::string& reason)> didStop)>;

}  // namespace brevanto
