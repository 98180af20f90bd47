#pragma once
// Thread: any. Closed sets stored as text: each enum names its cases' texts once, in
// a table used for both reading and writing.

#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace brevanto {

// Specialise for each closed set: `static constexpr std::array<std::pair<E,
// std::string_view>, N> entries` in declaration order.
template <class E>
struct EnumTable;

template <class E>
concept TextEnum = requires {
  EnumTable<E>::entries;
};

template <TextEnum E>
constexpr std::string_view toText(E value) {
  for (const auto& [e, text] : EnumTable<E>::entries)
    if (e == value) return text;
  return {};
}

template <TextEnum E>
constexpr std::optional<E> fromText(std::string_view text) {
  for (const auto& [e, t] : EnumTable<E>::entries)
    if (t == text) return e;
  return std::nullopt;
}

template <TextEnum E>
std::vector<E> allCases() {
  std::vector<E> out;
  for (const auto& entry : EnumTable<E>::entries) out.push_back(entry.first);
  return out;
}

}  // namespace brevanto
