#include "foundation/Ids.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace brevanto {

namespace {

// Length in bytes of the UTF-8 sequence that starts with this byte (1 for stray bytes).
std::size_t utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

}  // namespace

std::optional<std::int64_t> identifierNumber(std::string_view id) {
  if (id.empty()) return std::nullopt;
  std::size_t skip = std::min(utf8Length(static_cast<unsigned char>(id[0])), id.size());
  std::string_view rest = id.substr(skip);
  // from_chars takes a leading '-' but not '+', and needs at least one digit after it.
  if (!rest.empty() && rest[0] == '+') {
    rest.remove_prefix(1);
    if (!rest.empty() && rest[0] == '-') return std::nullopt;
  }
  if (rest.empty()) return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value, 10);
  if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return value;
}

IdCounter::IdCounter(std::string prefix, std::vector<std::int64_t> used) : prefix_(std::move(prefix)) {
  if (used.empty()) return;
  std::int64_t largest = *std::max_element(used.begin(), used.end());
  if (largest == std::numeric_limits<std::int64_t>::max()) {
    wrapped_ = true;
    used_ = std::move(used);
    std::sort(used_.begin(), used_.end());
  } else {
    next_ = largest + 1;
    used_ = std::move(used);  // kept in case the count reaches the top later; sorted then
  }
}

std::string IdCounter::next() {
  if (!wrapped_) {
    std::int64_t n = next_;
    used_.push_back(n);
    if (n == std::numeric_limits<std::int64_t>::max()) {
      wrapped_ = true;
      std::sort(used_.begin(), used_.end());
    } else {
      ++next_;
    }
    return prefix_ + std::to_string(n);
  }
  // Smallest positive number not in use, at or after the cursor.
  auto it = std::lower_bound(used_.begin(), used_.end(), gapCursor_);
  std::int64_t k = gapCursor_;
  for (; it != used_.end() && *it <= k; ++it)
    if (*it == k) ++k;
  used_.insert(it, k);
  gapCursor_ = k + 1;
  return prefix_ + std::to_string(k);
}

std::string nextIdentifier(std::string prefix, std::vector<std::int64_t> used) {
  return IdCounter(std::move(prefix), std::move(used)).next();
}

}  // namespace brevanto
