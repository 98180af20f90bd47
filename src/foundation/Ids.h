#pragma once
// Thread: any. Identifiers made of a one-letter prefix and a decimal number
// ("s12", "i3"): a new one is the prefix and 1 plus the largest number in use.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto {

// The number of an identifier: everything after its first character read as a
// signed 64-bit decimal with an optional sign; nothing when it is not such a number.
std::optional<std::int64_t> identifierNumber(std::string_view id);

// Hands out identifiers prefix+n, n counting up from 1 plus the largest number in
// use (1 when none). Numbers are never reused while a higher one exists. When the
// count would pass the largest 64-bit number, the smallest positive numbers not in
// use are handed out instead, so an identifier is never handed out twice.
class IdCounter {
 public:
  IdCounter(std::string prefix, std::vector<std::int64_t> used);
  std::string next();

 private:
  std::string prefix_;
  std::vector<std::int64_t> used_;  // only kept for the wrapped case, sorted from then on
  std::int64_t next_ = 1;
  bool wrapped_ = false;
  std::int64_t gapCursor_ = 1;
};

// Collects the numbers of a list of identifiers.
template <class Range, class Projection>
std::vector<std::int64_t> identifierNumbers(const Range& things, Projection idOf) {
  std::vector<std::int64_t> out;
  for (const auto& thing : things)
    if (auto n = identifierNumber(idOf(thing))) out.push_back(*n);
  return out;
}

// The next identifier for a set of numbers in use.
std::string nextIdentifier(std::string prefix, std::vector<std::int64_t> used);

}  // namespace brevanto
