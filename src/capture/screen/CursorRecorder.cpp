/*
 * Turns pointer events and notes into event log lines. The source calls handle(), which maps the
 * event's host time to take time and its position to video pixels, appends a line, then lets
 * checkCursor() add the cursor's picture if its shape changed. Markers and slates bypass the
 * source and use the clock's current time. The cursor-check fields have no lock because only the
 * source's callback touches them.
 */
#include "capture/screen/CursorRecorder.h"

#include "log/Log.h"

namespace brevanto {

namespace {

double secondsOf(TakeTime t) { return static_cast<double>(t.count()) / 1e9; }

}  // namespace

CursorRecorder::CursorRecorder(CaptureGeometry geometry, RecordingClock& clock, EventLog& log,
                               std::unique_ptr<PointerSource> source)
    : geometry_(geometry), clock_(clock), log_(log), source_(std::move(source)) {}

// The source's callback holds `this`, so the source is stopped before the members go.
CursorRecorder::~CursorRecorder() { stop(); }

void CursorRecorder::start() {
  if (started_) return;
  // Never reset, so a recorder starts once: a call after stop() or a failed source does nothing.
  started_ = true;
  CaptureEvent line;
  line.t = 0;
  line.kind = CaptureEvent::Kind::geometry;
  line.x = geometry_.screenRect.x;
  line.y = geometry_.screenRect.y;
  line.width = geometry_.videoSize.width;
  line.height = geometry_.videoSize.height;
  log_.append(line);
  if (!source_ || !source_->start([this](const PointerEvent& e) { handle(e); }))
    qCWarning(Log::capture, "Pointer events are unavailable; the take has no cursor track");
}

void CursorRecorder::stop() {
  if (source_) source_->stop();
}

void CursorRecorder::mark(const std::string& text) { note(CaptureEvent::Kind::marker, text); }
void CursorRecorder::slate(const std::string& text) { note(CaptureEvent::Kind::slate, text); }

void CursorRecorder::note(CaptureEvent::Kind kind, const std::string& text) {
  // Before the start or while paused the clock maps nothing, and nothing is written.
  const auto t = clock_.sampleTime(clock_.now());
  if (!t) return;
  CaptureEvent line;
  line.t = secondsOf(*t);
  line.kind = kind;
  line.note = text;
  log_.append(line);
}

void CursorRecorder::handle(const PointerEvent& event) {
  // The event's own time, so late delivery doesn't shift the line.
  const auto t = clock_.sampleTime(event.time);
  if (!t) return;
  const auto at = geometry_.videoPoint({event.x, event.y});
  CaptureEvent line;
  line.t = secondsOf(*t);
  line.x = at.x;
  line.y = at.y;
  switch (event.type) {
    case PointerEvent::Type::down:
    case PointerEvent::Type::up:
      line.kind = event.type == PointerEvent::Type::down ? CaptureEvent::Kind::down : CaptureEvent::Kind::up;
      line.button = event.button;
      break;
    case PointerEvent::Type::move:
      line.kind = event.dragging ? CaptureEvent::Kind::drag : CaptureEvent::Kind::move;
      break;
    case PointerEvent::Type::scroll:
      line.kind = CaptureEvent::Kind::scroll;
      line.dx = event.dx;
      line.dy = event.dy;
      break;
  }
  log_.append(line);
  checkCursor(*t, event.time);
}

void CursorRecorder::checkCursor(TakeTime t, HostTime time) {
  if (lastCursorCheck_ && time - *lastCursorCheck_ < kCursorCheckInterval) return;
  // Set before the look, so a failed one also waits: an event 50 ms later is skipped, one 70 ms
  // later looks again.
  lastCursorCheck_ = time;
  auto shape = source_->currentCursor();
  if (!shape) return;
  const auto id = cursorID(shape->image);
  // Only the last id is remembered: shapes A, B, A give three lines.
  if (!id || id == lastCursorID_) return;
  lastCursorID_ = id;
  // The horizontal scale serves for all four values.
  const double scale = geometry_.scale();
  CaptureEvent line;
  line.t = secondsOf(t);
  line.kind = CaptureEvent::Kind::cursor;
  line.cursor = id;
  line.hotX = shape->hotX * scale;
  line.hotY = shape->hotY * scale;
  line.width = shape->image.width * scale;
  line.height = shape->image.height * scale;
  // Moves the picture out, so its size is read above.
  log_.append(line, std::move(shape->image));
}

}  // namespace brevanto
