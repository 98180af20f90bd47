#pragma once
// Thread: any. Random identifiers, and UUIDs as values.

#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Json.h"

namespace brevanto {

// A fresh random (version 4) UUID in its lower-case text form,
// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx", from the system's random source.
std::string randomUUID();

// A UUID as a value. Its text is the canonical upper-case form with hyphens, which
// is also its JSON form; reading accepts either case. The default value is the nil
// UUID.
class Uuid {
 public:
  Uuid();
  // Five groups of 8, 4, 4, 4 and 12 hexadecimal digits separated by hyphens;
  // nothing for any other text.
  static std::optional<Uuid> parse(std::string_view text);
  static Uuid random();

  const std::string& text() const { return text_; }

  static Uuid fromJson(const Json& j);  // a string that parses, or DecodingError
  Json toJson() const { return Json(text_); }

  bool operator==(const Uuid&) const = default;
  std::strong_ordering operator<=>(const Uuid&) const = default;

 private:
  explicit Uuid(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace brevanto

template <>
struct std::hash<brevanto::Uuid> {
  std::size_t operator()(const brevanto::Uuid& u) const noexcept { return std::hash<std::string>{}(u.text()); }
};
