#pragma once
// Thread: its caller's. The phone side's short history of what it shared, newest
// first, each with the computer's answer: at most 30 records, one JSON array kept
// under "share.history" of the phone's settings.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/LinkMessages.h"

namespace brevanto {

class Settings;

struct ShareRecord {
  Uuid id;
  std::string title;
  SharedItem::Kind kind = SharedItem::Kind::link;
  SharedItem::Action action = SharedItem::Action::addMedia;
  LinkDate sentAt;
  std::string message;

  static ShareRecord of(const SharedItem& item, std::string message, LinkDate sentAt);
  Json toLink() const;
  // Needs all six keys; throws LinkCodingError otherwise.
  static ShareRecord fromLink(const Json& j);
  bool operator==(const ShareRecord&) const = default;
};

namespace ShareHistory {
inline constexpr std::size_t limit = 30;
inline constexpr std::string_view key = "share.history";
// What is kept; none without settings or when it does not read whole.
std::vector<ShareRecord> load(const Settings* settings);
// At the front, in place of an older record of the same id; the 30 newest kept.
void record(const ShareRecord& entry, Settings* settings);
void clear(Settings* settings);
}  // namespace ShareHistory

}  // namespace brevanto
