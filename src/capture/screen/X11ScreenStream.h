#pragma once
// Thread: as ScreenStream; the pictures are grabbed on a thread of the stream's
// own, the sound read on the sound server's capture threads.
//
// The screen of a take on X11: a grabber thread takes the display, an area of it
// or one window at the take's frame rate through MIT-SHM, straight into shared
// memory that travels on as the picture (no copy on our side), stamped on the host
// clock. Windows come through Composite, so a window covered by others is still
// recorded whole. Pictures are always the server's BGRA, whatever the configuration
// asks: the track writer turns them into its codec's form on its own threads. The
// system's sound and the microphone are PulseAudio inputs.
//
// What X11 can and cannot leave out: on a display or area, the program's own
// windows (OwnWindows.h, in any of its processes, its menus and pop-ups too) are
// left out whole where the display has Composite and Render: the picture is
// composed on the server without them (X11Compositor.h), showing what lies behind
// them. The windows of other left-out applications are blanked where they show
// (their frames too); windows that do not name their process (_NET_WM_PID), and
// menus and tooltips that bypass the window manager, cannot be told apart and stay
// in. Without Composite our windows are blanked too, and a window is recorded as it
// shows, our controls over it included. Each take says so once through `notices`.
// The program's own sound cannot be left out of the system's sound.

#include <memory>
#include <string>
#include <string_view>

#include "capture/Notice.h"
#include "capture/devices/AudioSystem.h"
#include "capture/screen/ScreenStream.h"

namespace brevanto {

// Said once per take when windows are blanked rather than left out.
inline constexpr std::string_view kBlankedWindowsNotice =
    "Hidden windows show as black areas in this recording: this desktop can't record what lies behind them.";
inline constexpr std::string_view kScreenLostText = "The screen can no longer be reached.";
inline constexpr std::string_view kWindowGoneText = "The recorded window was closed.";

class X11ScreenStream : public ScreenStream {
 public:
  // What one stream has done; any thread.
  struct Counts {
    long grabbed = 0;   // pictures taken and handed on
    long skipped = 0;   // ticks without a free buffer or whose grab failed
    long buffers = 0;   // shared-memory buffers made
    long copies = 0;    // pictures copied on our side on their way (the grab writes in place: none)
    long composed = 0;  // pictures composed without our own windows
  };

  // `audio` outlives the stream; empty `displayName` is $DISPLAY.
  X11ScreenStream(CaptureTarget::Filter filter, StreamConfiguration configuration,
                  std::function<void(const std::string&)> didStop, AudioSystem* audio, std::string displayName = {});
  ~X11ScreenStream() override;

  void addScreenOutput(SerialQueue& queue, ScreenHandler handler) override;
  void addAudioOutput(OutputType type, SerialQueue& queue, AudioHandler handler) override;
  QFuture<void> startCapture() override;
  QFuture<void> stopCapture() override;
  QFuture<void> updateContentFilter(const CaptureTarget::Filter& filter) override;

  Counts counts() const;
  // Sentences for the person about what this desktop could not do as asked.
  Notice<std::string>& notices();

  // A factory for the screen source: streams over this display and sound system.
  static ScreenStreamFactory factory(AudioSystem* audio, std::string displayName = {},
                                     std::function<void(X11ScreenStream&)> made = {});

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace brevanto
