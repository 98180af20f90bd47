#pragma once
// Thread: one at a time (the link's thread), with a writer of two threads. This
// computer's end of a phone's share: it takes an offered link, text or file, keeps an
// unfinished file in ".partial" under its id so that a dropped connection resumes
// where it stopped, checks the finished file against the size and SHA-256 the phone
// announced, and stores each item in a folder of its own with its "item.json". Every
// offer and end, and a chunk that fails, is answered; what happens is told to the
// owner as events, on the caller's thread.
//
// A chunk is checked where it lands in the file at once and handed to the writer,
// whose threads write it and take it into the file's digest, side by side, while the
// link reads on; at most kWriteAhead bytes wait for it (a chunk beyond that waits for
// room), so memory does not grow with the file. A chunk the writer could not write is told with the
// next chunk or the end; an end, a resume point and a forgotten file wait for the
// writer to finish what it was given first.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Sha256.h"
#include "link/LinkMessages.h"

namespace brevanto {

class ShareReceiver {
 public:
  using Clock = std::chrono::steady_clock;
  struct Event {
    enum class Kind { started, progress, completed, failed };
    Kind kind = Kind::started;
    SharedItem item;  // with started, completed and failed
    Uuid id;
    double fraction = 0;                                       // with progress
    std::optional<std::filesystem::path> file = std::nullopt;  // with completed, for a file
    std::string message = {};                                  // with failed
  };

  // At most this many files come in at once; each is forgotten (its bytes kept for a
  // resume) after this long without a chunk.
  static constexpr std::size_t kMostActive = 8;
  static constexpr std::chrono::seconds kIdle{600};
  // The bytes handed to the writer and not yet written, at most.
  static constexpr std::size_t kWriteAhead = 8 * 1024 * 1024;

  static constexpr std::string_view kAlreadyHere = "Already on your computer.";
  static constexpr std::string_view kStored = "On your computer.";
  static constexpr std::string_view kNoText = "There's no text to send.";
  static constexpr std::string_view kNotWebAddress = "That link isn't a web address.";
  static constexpr std::string_view kDetailsMissing = "The file's details are missing.";
  static constexpr std::string_view kCouldNotSaveFile = "Your computer couldn't save the file.";
  static constexpr std::string_view kBiggerThanSaid = "The file is bigger than it said it was.";
  static constexpr std::string_view kGap = "Part of the file went missing. Send it again.";
  static constexpr std::string_view kLostTrack = "Your computer lost track of this file. Send it again.";
  static constexpr std::string_view kDamaged = "The file arrived damaged. Send it again.";
  static constexpr std::string_view kDamagedEvent = "The file arrived damaged.";
  static constexpr std::string_view kCouldNotSave = "Your computer couldn't save it.";

  // Makes root/.partial. `onEvent` is called for every event, before the answer.
  ShareReceiver(std::filesystem::path root, std::function<void(const Event&)> onEvent);
  ~ShareReceiver();
  ShareReceiver(const ShareReceiver&) = delete;
  ShareReceiver& operator=(const ShareReceiver&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path folder(const Uuid& id) const;
  // The answer to a message from the phone; none for a chunk that went well and for
  // the answers only a phone takes. A chunk's bytes are moved to the writer.
  std::optional<ShareMessage> handle(ShareMessage message);
  ShareMessage offer(const SharedItem& item);
  std::optional<ShareMessage> chunk(const Uuid& id, std::int64_t offset, std::string data);
  std::optional<ShareMessage> chunk(const Uuid& id, std::int64_t offset, std::string_view data) {
    return chunk(id, offset, std::string(data));
  }
  ShareMessage end(const Uuid& id);
  std::size_t activeCount() const { return active_.size(); }

  // Replaced in tests.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  // The bytes free where the files are kept; none when that can't be told.
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> freeSpace;

 private:
  // Where a file's bytes land: its descriptor and the digest of the bytes written so
  // far, taken as they are written so that the end checks the file without reading it
  // again. The writer uses both while it holds bytes of the file; the link's thread
  // only once it settled.
  struct Landing {
    int fd = -1;
    Sha256Hasher digest = {};
    std::atomic<bool> failed = false;  // a write failed
  };
  struct Entry {
    SharedItem item;
    std::unique_ptr<Landing> landing;
    std::int64_t written = 0;  // handed to the writer
    double reported = 0;
    Clock::time_point touched;
  };
  class Writer;
  std::filesystem::path partial(const Uuid& id) const;
  bool stored(const Uuid& id) const;
  ShareMessage complete(const SharedItem& item, std::optional<std::filesystem::path> file);
  ShareMessage fail(const Uuid& id, std::string_view message, const std::optional<SharedItem>& item);
  void dropStale();
  void tell(Event event);
  // Waits until the writer wrote everything it was given.
  void settle();

  std::filesystem::path root_;
  std::function<void(const Event&)> onEvent_;
  std::map<Uuid, Entry> active_;
  std::unique_ptr<Writer> writer_;  // made for the first file
};

}  // namespace brevanto
