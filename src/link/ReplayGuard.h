#pragma once
// Thread: any; each object runs one call at a time under its lock.
//
// The sending side's sequence numbers and the receiving side's replay guard. A
// sequence number is the sending time in microseconds since 1970, always one more
// than the last at least, and resumed above the stored one after a restart. The
// guard accepts an envelope whose timestamp lies within 120 s of its clock and whose
// number it has not accepted from that sender before, above the highest it accepted
// before its start; it keeps the highest number of each sender in the settings.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "link/Envelope.h"

namespace brevanto {

class Settings;

// The time the link reads; tests set one.
using LinkClock = std::function<LinkDate()>;

class ReplayGuard {
 public:
  // The marks are loaded from and kept under `key` in `settings`; without a key
  // nothing is stored.
  explicit ReplayGuard(Settings* settings = nullptr, std::optional<std::string> key = std::nullopt,
                       LinkClock clock = {});

  // Returns when the envelope is accepted, and records it; throws ProtocolError
  // stale or staleSequence otherwise, recording nothing.
  void check(const Envelope& envelope);
  // Everything known of the sender is dropped: any number from 1 up is accepted.
  void forget(const Uuid& sender);

  std::optional<std::uint64_t> mark(const Uuid& sender) const;

 private:
  void persist();
  LinkDate now() const;

  Settings* settings_;
  std::optional<std::string> key_;
  LinkClock clock_;
  mutable std::mutex mutex_;
  std::map<Uuid, std::uint64_t> floors_;
  std::map<Uuid, std::uint64_t> marks_;
  // The numbers accepted of each sender within the last minutes, with when; in the
  // order they came too, so that the oldest are let go of from the front.
  struct Seen {
    std::map<std::uint64_t, double> times;
    std::deque<std::uint64_t> arrivals;
  };
  std::map<Uuid, Seen> seen_;
};

class SequenceCounter {
 public:
  SequenceCounter(Settings* settings, std::string key, LinkClock clock = {});

  // The next number, stored before it is handed out. Throws Error once the numbers
  // are used up: nothing more may be sent.
  std::uint64_t next();

 private:
  Settings* settings_;
  std::string key_;
  LinkClock clock_;
  std::mutex mutex_;
  std::uint64_t value_ = 0;
};

// Microseconds since 1970 of a time, cut to whole ones; 0 for a time before 1970 or
// not finite, the largest number beyond its range.
std::uint64_t microsecondsSince1970(LinkDate date);

}  // namespace brevanto
