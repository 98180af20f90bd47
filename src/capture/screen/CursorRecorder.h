#pragma once
// Thread: made, started and stopped on one thread (the main thread); mark() and
// slate() from any thread. Pointer events are handled on the pointer source's
// thread. The clock and the log outlive the recorder.
//
// Watches the pointer during a take and writes what it sees into the take's
// event log: moves, presses, releases, drags and scrolls in the screen video's
// pixels, each change of the cursor's shape with its picture, and the markers and
// slates placed during the take. Nothing is written for a host time the take's
// clock does not map (before the start, inside a pause, after the stop).

#include <memory>
#include <optional>
#include <string>

#include "capture/RecordingClock.h"
#include "capture/screen/PointerSource.h"
#include "capture/tracks/EventLog.h"
#include "model/project/CaptureGeometry.h"

namespace brevanto {

class CursorRecorder {
 public:
  // The cursor is looked at no more than this often (and only on pointer events).
  static constexpr HostTime kCursorCheckInterval{1'000'000'000 / 15};

  CursorRecorder(CaptureGeometry geometry, RecordingClock& clock, EventLog& log,
                 std::unique_ptr<PointerSource> source = makeX11PointerSource());
  ~CursorRecorder();
  CursorRecorder(const CursorRecorder&) = delete;
  CursorRecorder& operator=(const CursorRecorder&) = delete;

  const CaptureGeometry& geometry() const { return geometry_; }

  // Writes the geometry line (take time 0), then follows the pointer. A pointer
  // that can't be watched is logged; the take goes on without pointer lines.
  void start();
  // No pointer line follows. Markers and slates still do.
  void stop();
  // A marker's or a slate's line at the take time now.
  void mark(const std::string& note);
  void slate(const std::string& note);

 private:
  void handle(const PointerEvent& event);
  void checkCursor(TakeTime t, HostTime time);
  void note(CaptureEvent::Kind kind, const std::string& text);

  const CaptureGeometry geometry_;
  RecordingClock& clock_;
  EventLog& log_;
  std::unique_ptr<PointerSource> source_;
  bool started_ = false;
  // The pointer source's thread.
  std::optional<HostTime> lastCursorCheck_;
  std::optional<std::string> lastCursorID_;
};

}  // namespace brevanto
