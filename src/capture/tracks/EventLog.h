#pragma once
// Thread: any; callers only enqueue (close() gives a future to wait on). All file
// work runs on the log's own serial queue ("Brevanto.event-log"), in call order.
//
// A take's pointer event log: "events.jsonl" (one JSON object per line) and the
// "cursors" folder beside it, holding each cursor picture of the take once as a
// PNG named by its id. Lines are batched in memory and written about every 32 KiB,
// so a mouse event never costs a write of its own; a crash loses at most the
// batch under way.

#include <cstddef>
#include <filesystem>
#include <memory>

#include <QFuture>

#include "capture/tracks/CursorImage.h"
#include "model/project/CaptureEvent.h"

namespace brevanto {

class EventLog {
 public:
  // More than this many bytes waiting are written out.
  static constexpr std::size_t kFlushThreshold = 32'767;

  // Touches nothing on disk.
  explicit EventLog(const std::filesystem::path& folder);
  // Writes what is still waiting and closes the file, as close() does.
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  const std::filesystem::path& url() const;
  const std::filesystem::path& cursorsFolder() const;

  // Creates "events.jsonl" empty (replacing a file of that name) and "cursors".
  // A file that can't be made leaves the log without one: its lines are dropped.
  void open();
  void append(const CaptureEvent& event);
  // A "cursor" line: its picture is saved first, once per id in the take.
  void append(const CaptureEvent& event, CursorImage image);
  // Finishes once everything given before is written and the file is closed.
  QFuture<void> close();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace brevanto
