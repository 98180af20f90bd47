#include "capture/tracks/EventLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "capture/SerialQueue.h"
#include "foundation/Files.h"
#include "log/Log.h"
#include "model/project/ProjectBundle.h"

namespace brevanto {

struct EventLog::State {
  const std::filesystem::path url;
  const std::filesystem::path cursorsFolder;
  SerialQueue queue{"Brevanto.event-log"};

  // The queue's.
  int handle = -1;
  off_t written = 0;     // bytes of whole lines in the file
  std::string buffer;    // lines not yet written
  std::size_t held = 0;  // bytes of `buffer` a failed write left: the next try waits for a new batch
  std::set<std::string> savedCursors;

  State(std::filesystem::path u, std::filesystem::path c) : url(std::move(u)), cursorsFolder(std::move(c)) {}

  void open() {
    closeHandle();
    std::error_code ignored;
    // Replaced, never written through: whatever stands under the name goes first.
    std::filesystem::remove(url, ignored);
    std::filesystem::create_directories(cursorsFolder, ignored);
    handle = ::open(url.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    written = 0;
  }

  void add(const CaptureEvent& event) {
    try {
      buffer += event.line();
    } catch (const std::exception&) {
      return;  // a value JSON cannot hold (not finite): the event is left out
    }
    buffer += '\n';
    if (buffer.size() - held > kFlushThreshold) flush();
  }

  // Every byte or none: a write that fails part way is cut back to the last whole
  // line, so the lines already in the file stay whole and the next batch does not
  // join a torn one. The batch stays waiting and is tried again at the next flush.
  void flush() {
    if (buffer.empty()) return;
    if (handle < 0) {
      buffer.clear();  // no file to write to
      held = 0;
      return;
    }
    std::size_t done = 0;
    while (done < buffer.size()) {
      const ssize_t n =
          ::pwrite(handle, buffer.data() + done, buffer.size() - done, written + static_cast<off_t>(done));
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      const int code = n < 0 ? errno : ENOSPC;
      if (done > 0 && ::ftruncate(handle, written) != 0) {
        // The torn tail cannot be cut off: keep the file whole up to it and drop
        // the batch, whose first line is now damaged.
        written += static_cast<off_t>(done);
        buffer.clear();
      }
      held = buffer.size();
      qCCritical(Log::capture, "Writing events failed: %s", std::strerror(code));
      return;
    }
    written += static_cast<off_t>(done);
    buffer.clear();
    held = 0;
  }

  void saveCursor(const CaptureEvent& event, const CursorImage& image) {
    if (!event.cursor || savedCursors.count(*event.cursor) > 0) return;
    savedCursors.insert(*event.cursor);  // a failed save is not tried again in this take
    const auto png = pngData(image);
    if (!png) return;
    try {
      writeFileAtomically(cursorsFolder / (*event.cursor + ".png"), *png);
    } catch (const FileError&) {
      // The line still names the shape; the cursor track draws its own without a picture.
    }
  }

  void closeHandle() {
    if (handle >= 0) ::close(handle);
    handle = -1;
  }
};

EventLog::EventLog(const std::filesystem::path& folder)
    : state_(std::make_shared<State>(folder / ProjectBundle::eventsFile, folder / ProjectBundle::cursorsFolder)) {}

EventLog::~EventLog() {
  if (!state_->queue.isCurrent()) close().waitForFinished();
}

const std::filesystem::path& EventLog::url() const { return state_->url; }
const std::filesystem::path& EventLog::cursorsFolder() const { return state_->cursorsFolder; }

void EventLog::open() {
  state_->queue.async([state = state_] { state->open(); });
}

void EventLog::append(const CaptureEvent& event) {
  state_->queue.async([state = state_, event] { state->add(event); });
}

void EventLog::append(const CaptureEvent& event, CursorImage image) {
  state_->queue.async([state = state_, event, image = std::move(image)] {
    state->saveCursor(event, image);
    state->add(event);
  });
}

QFuture<void> EventLog::close() {
  return state_->queue.run([state = state_] {
    state->flush();
    state->closeHandle();
  });
}

}  // namespace brevanto
