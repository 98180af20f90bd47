#pragma once
// Thread: one at a time (the link's thread). This computer's end of a phone's share:
// it takes an offered link, text or file, keeps an unfinished file in ".partial"
// under its id so that a dropped connection resumes where it stopped, checks the
// finished file against the size and SHA-256 the phone announced, and stores each
// item in a folder of its own with its "item.json". Every offer and end, and a chunk
// that fails, is answered; what happens is told to the owner as events.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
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
  // the answers only a phone takes.
  std::optional<ShareMessage> handle(const ShareMessage& message);
  ShareMessage offer(const SharedItem& item);
  std::optional<ShareMessage> chunk(const Uuid& id, std::int64_t offset, std::string_view data);
  ShareMessage end(const Uuid& id);
  std::size_t activeCount() const { return active_.size(); }

  // Replaced in tests.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  // The bytes free where the files are kept; none when that can't be told.
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> freeSpace;

 private:
  struct Entry {
    SharedItem item;
    int fd = -1;
    std::int64_t written = 0;
    double reported = 0;
    Clock::time_point touched;
    // The digest of the bytes written so far, taken as they are written, so that the
    // end checks the file without reading it again.
    Sha256Hasher digest = {};
  };
  std::filesystem::path partial(const Uuid& id) const;
  bool stored(const Uuid& id) const;
  ShareMessage complete(const SharedItem& item, std::optional<std::filesystem::path> file);
  ShareMessage fail(const Uuid& id, std::string_view message, const std::optional<SharedItem>& item);
  void dropStale();
  void tell(Event event);

  std::filesystem::path root_;
  std::function<void(const Event&)> onEvent_;
  std::map<Uuid, Entry> active_;
};

}  // namespace brevanto
