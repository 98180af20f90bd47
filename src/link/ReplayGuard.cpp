/*
 * Hands out rising numbers for what is sent, and refuses received envelopes that are old or
 * repeated. The guard loads the stored marks into both `marks_` and `floors_`: a floor then stays
 * put until its sender is forgotten, while a mark follows the highest number accepted and is
 * written back, to become the floor of the next start. Between the two, `seen_` tells new numbers
 * from repeats, so envelopes may arrive out of order within one run. The counter follows the clock
 * but steps past its last number when the clock stands still or goes back.
 */
#include "link/ReplayGuard.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <QVariantMap>

#include "config/Settings.h"

namespace brevanto {

namespace {

constexpr std::size_t kSeenBeforeThinning = 256;
// Twice the 120 s window. An envelope stamped 1120 is fresh from just after 1000 to just before
// 1240 on the clock, so if it was accepted at 1001 and its number is dropped at 1241, a repeat is
// already stale. With a shorter time a repeat could pass.
constexpr double kSeenSeconds = 240;
constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();

// One leading plus is cut off because from_chars does not take it, and the whole text must be used
// up: "+42" gives 42, while "42a", "-1", an empty text or a number past 64 bits gives nothing.
std::optional<std::uint64_t> parseUnsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t out = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return out;
}

// A stored mark: a whole number in the unsigned 64-bit range, as a number or its
// digits (an INI file gives numbers back as text).
std::optional<std::uint64_t> storedNumber(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::ULongLong:
    case QMetaType::UInt:
      return value.toULongLong();
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Long:
      if (value.toLongLong() < 0) return std::nullopt;
      return static_cast<std::uint64_t>(value.toLongLong());
    case QMetaType::QString:
      return parseUnsigned(value.toString().toStdString());
    default:
      return std::nullopt;
  }
}

LinkDate systemNow() { return LinkDate::now(); }

}  // namespace

std::uint64_t microsecondsSince1970(LinkDate date) {
  const double micros = std::floor(date.seconds * 1e6);
  if (!std::isfinite(date.seconds) || micros <= 0) return 0;
  // This is 2^64, the first value that no longer fits; casting it or anything larger to the
  // integer would be undefined.
  if (micros >= 18446744073709551616.0) return kLargest;
  return static_cast<std::uint64_t>(micros);
}

ReplayGuard::ReplayGuard(Settings* settings, std::optional<std::string> key, LinkClock clock)
    : settings_(settings), key_(std::move(key)), clock_(clock ? std::move(clock) : LinkClock(systemNow)) {
  if (!settings_ || !key_) return;
  const QVariant stored = settings_->value(*key_);
  if (stored.typeId() != QMetaType::QVariantMap) return;
  const QVariantMap map = stored.toMap();
  // Filled apart from the members, so that returning early on a bad value leaves both marks and
  // floors empty. A key that is no id is merely skipped.
  std::map<Uuid, std::uint64_t> loaded;
  for (auto it = map.begin(); it != map.end(); ++it) {
    const auto number = storedNumber(it.value());
    if (!number) return;  // one bad value: the whole dictionary is ignored
    // Two keys naming one sender in different letter case: the larger mark holds.
    if (const auto sender = Uuid::parse(it.key().toStdString())) loaded[*sender] = std::max(loaded[*sender], *number);
  }
  marks_ = loaded;
  floors_ = std::move(loaded);
}

LinkDate ReplayGuard::now() const { return clock_(); }

// Example: with a floor of 500, number 900 is accepted and becomes the mark; 850 arriving later is
// accepted too, and the mark stays 900. A second 850 is refused, and after a restart so is
// anything up to 900.
void ReplayGuard::check(const Envelope& envelope) {
  const std::scoped_lock lock(mutex_);
  const LinkDate t = now();
  const double difference = std::fabs(envelope.timestamp.seconds - t.seconds);
  // Written as a negated "less than" so that a timestamp that is not a number is refused as well.
  if (!(difference < Envelope::kFreshSeconds)) throw ProtocolError(ProtocolError::Kind::stale);
  const Uuid& sender = envelope.sender;
  const std::uint64_t q = envelope.sequence;
  const auto floorIt = floors_.find(sender);
  const std::uint64_t floor = floorIt == floors_.end() ? 0 : floorIt->second;
  Seen& seen = seen_[sender];
  if (q > floor && !seen.times.contains(q)) {
    // Those seen long enough ago are let go of, oldest first: a number's time is what
    // the clock read when it came, so the front is always the oldest unless the clock
    // went back, when some are kept a little longer.
    if (seen.times.size() > kSeenBeforeThinning)
      while (!seen.arrivals.empty()) {
        const auto oldest = seen.times.find(seen.arrivals.front());
        if (t.seconds - oldest->second < kSeenSeconds) break;
        seen.times.erase(oldest);
        seen.arrivals.pop_front();
      }
    seen.times[q] = t.seconds;
    seen.arrivals.push_back(q);
    const auto markIt = marks_.find(sender);
    if (markIt == marks_.end() || markIt->second < q) {
      marks_[sender] = q;
      persist();
    }
    return;
  }
  // The lookup above made an entry for the sender; an empty one is removed, so refused senders do
  // not pile up in the map.
  if (seen.times.empty()) seen_.erase(sender);
  const auto markIt = marks_.find(sender);
  const std::uint64_t highest = markIt == marks_.end() ? floor : std::max(floor, markIt->second);
  // Names the lowest number sure to lie above all accepted ones, 901 for a mark of 900. At the
  // largest number the addition would wrap to 0, so it stays there.
  throw ProtocolError::staleSequence(q, highest == kLargest ? kLargest : highest + 1);
}

void ReplayGuard::forget(const Uuid& sender) {
  const std::scoped_lock lock(mutex_);
  marks_.erase(sender);
  floors_.erase(sender);
  seen_.erase(sender);
  persist();
}

std::optional<std::uint64_t> ReplayGuard::mark(const Uuid& sender) const {
  const std::scoped_lock lock(mutex_);
  const auto it = marks_.find(sender);
  if (it == marks_.end()) return std::nullopt;
  return it->second;
}

// Called with the mutex already held; it must not lock it again, as the mutex is not recursive.
// The whole dictionary is written each time.
void ReplayGuard::persist() {
  if (!settings_ || !key_) return;
  QVariantMap map;
  for (const auto& [sender, mark] : marks_)
    map.insert(QString::fromStdString(sender.text()), QVariant::fromValue<qulonglong>(mark));
  settings_->set(*key_, map);
}

SequenceCounter::SequenceCounter(Settings* settings, std::string key, LinkClock clock)
    : settings_(settings), key_(std::move(key)), clock_(clock ? std::move(clock) : LinkClock(systemNow)) {
  if (!settings_) return;
  const QVariant stored = settings_->value(key_);
  // Digits are the one form read, as next() stores them. Anything else leaves 0, and the clock
  // then sets the first number.
  if (stored.typeId() == QMetaType::QString) value_ = parseUnsigned(stored.toString().toStdString()).value_or(0);
}

std::uint64_t SequenceCounter::next() {
  const std::scoped_lock lock(mutex_);
  if (value_ == kLargest) throw Error("The link's sequence numbers are used up.");
  // If the last number was 1000005 and the clock reads 1000000, the result is 1000006. The check
  // above keeps the addition from wrapping to 0.
  value_ = std::max(microsecondsSince1970(clock_()), value_ + 1);
  if (settings_) settings_->set(key_, QString::number(static_cast<qulonglong>(value_)));
  return value_;
}

}  // namespace brevanto
