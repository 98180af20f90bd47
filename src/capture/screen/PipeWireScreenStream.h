#pragma once
// Thread: as ScreenStream; pictures arrive on PipeWire's loop thread of the
// stream's own, sound on the sound server's capture threads.
//
// The screen of a take on a Wayland desktop: the screen-cast portal's PipeWire
// stream (PortalScreenCast.h), its pictures copied out of PipeWire's buffers in
// the server's BGRA (memory buffers only: DMA-BUF is not asked for), stamped on
// the host clock as they arrive. Nothing can be left out of what the portal
// shares: a content filter keeps the stream as it is. The system's sound and the
// microphone are the sound system's inputs, as on X11.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "capture/devices/AudioSystem.h"
#include "capture/screen/PortalScreenCast.h"
#include "capture/screen/ScreenStream.h"
#include "capture/screen/ShareableContent.h"

namespace brevanto {

inline constexpr std::string_view kScreenShareEndedText = "The desktop stopped sharing the screen.";

class PipeWireScreenStream : public ScreenStream {
 public:
  struct Counts {
    long pictures = 0;  // handed on
    long skipped = 0;   // buffers without a picture in memory
  };

  // Reads `node` over `pipeWire` (a descriptor the stream takes over); `audio`
  // outlives the stream. `closed` is called once the stream has stopped.
  PipeWireScreenStream(int pipeWire, std::uint32_t node, StreamConfiguration configuration,
                       std::function<void(const std::string&)> didStop, AudioSystem* audio,
                       std::function<void()> closed = {});
  ~PipeWireScreenStream() override;

  void addScreenOutput(SerialQueue& queue, ScreenHandler handler) override;
  void addAudioOutput(OutputType type, SerialQueue& queue, AudioHandler handler) override;
  QFuture<void> startCapture() override;
  QFuture<void> stopCapture() override;
  QFuture<void> updateContentFilter(const CaptureTarget::Filter& filter) override;

  Counts counts() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The identity of the one display a portal shares, as the take's content names it.
inline constexpr std::uint32_t kPortalDisplayID = 1;

// The screen source's streams and content on a Wayland desktop, for one take: the
// first look at the content starts the portal's cast (the person chooses once; the
// token is kept through `tokens`), later looks and the stream reuse it, and the
// stream's stop ends it. Throws ScreenCastUnavailable where no portal can cast.
struct PortalScreenSource {
  ScreenStreamFactory makeStream;
  std::function<ShareableContent()> fetchContent;
};
PortalScreenSource makePortalScreenSource(AudioSystem* audio, PortalScreenCast::Tokens tokens);

}  // namespace brevanto
