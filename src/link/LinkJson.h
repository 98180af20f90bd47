#pragma once
// Thread: any. How every value that crosses the phone link, and every value the link
// keeps as JSON (the pairing link, the trusted list), is written and read. Both ends
// must write identical bytes for identical values, since a receiver checks a
// signature against its own re-encoding of what it decoded:
// - compact, members sorted by key at every depth, "/" written as itself;
// - bytes as padded standard base64, dates as "2025-03-04T05:06:07.089Z" (whole
//   milliseconds), UUIDs in upper case, integers exact, reals in their shortest
//   round-trip form (whole reals without a fraction), nothing that is not finite;
// - an absent optional value is left out, never null; null reads as absent;
// - an enumeration whose cases carry values is an object with one member, the case
//   name, holding an object of its values (an unlabelled one under "_0").
// Reading is strict (a real where an integer belongs fails, padding is required) and
// never recursive: at most 32 levels of objects and arrays.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Json.h"
#include "foundation/Uuid.h"

namespace brevanto {

// A failure to write or read a link value. Reading failures name their kind and the
// path of the member where they happened.
class LinkCodingError : public Error {
 public:
  enum class Kind { typeMismatch, keyNotFound, valueNotFound, dataCorrupted, invalidValue };
  LinkCodingError(Kind kind, std::string description);

  Kind kind() const { return kind_; }
  const std::string& description() const { return description_; }
  const std::string& path() const { return path_; }
  void prependKey(std::string_view key);

  const char* what() const noexcept override { return message_.c_str(); }

 private:
  void refresh();
  Kind kind_;
  std::string description_;
  std::string path_;
  std::string message_;
};

// Bytes, written as padded standard base64.
struct LinkBytes {
  std::string data;
  bool operator==(const LinkBytes&) const = default;
};

// A point in time, seconds since 1970; written to whole milliseconds.
struct LinkDate {
  double seconds = 0;
  bool operator==(const LinkDate&) const = default;
  static LinkDate now();
};

namespace link_limits {
// The deepest nesting of objects and arrays a link reader accepts.
inline constexpr int kMaxDepth = 32;
// Dates the link writes: years 0000 to 9999, in milliseconds since 1970.
inline constexpr std::int64_t kEarliestMs = -62167219200000;
inline constexpr std::int64_t kLatestMs = 253402300799999;
}  // namespace link_limits

namespace Canonical {
// "yyyy-MM-ddTHH:mm:ss.SSSZ" in UTC, rounded to whole milliseconds (halves away
// from zero). Throws invalidValue for a time that is not finite or lies outside
// the years 0000 to 9999.
std::string dateString(LinkDate date);
// The canonical text back, or any ISO 8601 date-time of the same layout with one or
// more fractional digits and "Z" or an offset such as "+0200"; rounded to whole
// milliseconds. Nothing for any other text.
std::optional<LinkDate> parseDate(std::string_view text);
// URL-safe base64 without padding.
std::string base64URL(std::string_view bytes);
// Padding optional; nothing for text that is not base64.
std::optional<std::string> data(std::string_view base64URL);
}  // namespace Canonical

namespace SecureRandom {
// n bytes from the system's secure random source as URL-safe base64 without
// padding (32 bytes give 43 characters). Throws Error when the source fails.
std::string token(std::size_t bytes);
// n random bytes.
std::string bytes(std::size_t count);
}  // namespace SecureRandom

// The canonical text of a value tree. Throws invalidValue for a number that is not
// finite.
std::string linkText(const Json& tree);
// The same text added to the end of `out`.
void appendLinkText(const Json& tree, std::string& out);
// A value tree from text: strict JSON, at most 32 levels deep. Throws
// dataCorrupted for text that is not JSON or nests deeper.
Json linkParse(std::string_view text);

// How one type is written and read. Records and enumerations define
// `Json toLink() const` and `static T fromLink(const Json&)`.
template <class T>
struct LinkCoding;

template <class T>
concept LinkRecord = requires(const T& t, const Json& j) {
  { t.toLink() } -> std::same_as<Json>;
  { T::fromLink(j) } -> std::same_as<T>;
};

template <LinkRecord T>
struct LinkCoding<T> {
  static Json encode(const T& v) { return v.toLink(); }
  static T decode(const Json& j) { return T::fromLink(j); }
};

#define BV_LINK_SCALAR(T)           \
  template <>                       \
  struct LinkCoding<T> {            \
    static Json encode(const T& v); \
    static T decode(const Json& j); \
  };
BV_LINK_SCALAR(bool)
BV_LINK_SCALAR(std::int64_t)
BV_LINK_SCALAR(std::uint64_t)
BV_LINK_SCALAR(std::uint16_t)
BV_LINK_SCALAR(double)
BV_LINK_SCALAR(std::string)
BV_LINK_SCALAR(Uuid)
BV_LINK_SCALAR(LinkBytes)
BV_LINK_SCALAR(LinkDate)
#undef BV_LINK_SCALAR

template <class T>
struct LinkCoding<std::vector<T>> {
  static Json encode(const std::vector<T>& v) {
    Json out = Json::array();
    for (const auto& item : v) out.push_back(LinkCoding<T>::encode(item));
    return out;
  }
  static std::vector<T> decode(const Json& j) {
    if (!j.is_array()) throw LinkCodingError(LinkCodingError::Kind::typeMismatch, "Expected an array.");
    std::vector<T> out;
    out.reserve(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) {
      try {
        out.push_back(LinkCoding<T>::decode(j[i]));
      } catch (LinkCodingError& e) {
        e.prependKey("[" + std::to_string(i) + "]");
        throw;
      }
    }
    return out;
  }
};

// Enumerations written as one string: specialise with the names in case order.
template <class E>
struct LinkEnumNames;

template <class E>
  requires std::is_enum_v<E> && requires { LinkEnumNames<E>::names; }
struct LinkCoding<E> {
  static Json encode(const E& v) { return Json(std::string(LinkEnumNames<E>::names[static_cast<std::size_t>(v)])); }
  static E decode(const Json& j) {
    if (!j.is_string()) throw LinkCodingError(LinkCodingError::Kind::typeMismatch, "Expected a string.");
    const auto& text = j.get_ref<const std::string&>();
    const auto& names = LinkEnumNames<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == text) return static_cast<E>(i);
    throw LinkCodingError(LinkCodingError::Kind::dataCorrupted, "Cannot initialize from invalid raw value.");
  }
};

// The value of an enumeration written as one string, from its text; nothing for a
// text that names no case.
template <class E>
std::optional<E> linkEnumFromText(std::string_view text) {
  const auto& names = LinkEnumNames<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == text) return static_cast<E>(i);
  return std::nullopt;
}

template <class T>
Json linkEncode(const T& v) {
  return LinkCoding<T>::encode(v);
}

// Writes a member; an absent optional value is left out.
template <class T>
void linkPut(Json& object, std::string_view key, const T& value) {
  try {
    object[std::string(key)] = LinkCoding<T>::encode(value);
  } catch (LinkCodingError& e) {
    e.prependKey(key);
    throw;
  }
}
template <class T>
void linkPut(Json& object, std::string_view key, const std::optional<T>& value) {
  if (value) linkPut(object, key, *value);
}

// Reads the members of one object.
class LinkObject {
 public:
  // Throws typeMismatch when the value is not an object.
  explicit LinkObject(const Json& value);

  template <class T>
  T get(std::string_view key) const {
    const auto it = object_.find(key);
    if (it == object_.end())
      throw keyed(LinkCodingError(LinkCodingError::Kind::keyNotFound, "No value for the key."), key);
    if (it->is_null())
      throw keyed(LinkCodingError(LinkCodingError::Kind::valueNotFound, "Expected a value but found null."), key);
    try {
      return LinkCoding<T>::decode(*it);
    } catch (LinkCodingError& e) {
      e.prependKey(key);
      throw;
    }
  }
  template <class T>
  std::optional<T> optional(std::string_view key) const {
    const auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return std::nullopt;
    try {
      return LinkCoding<T>::decode(*it);
    } catch (LinkCodingError& e) {
      e.prependKey(key);
      throw;
    }
  }

 private:
  static LinkCodingError keyed(LinkCodingError e, std::string_view key) {
    e.prependKey(key);
    return e;
  }
  const Json& object_;
};

// A case name as a template argument.
template <std::size_t N>
struct LinkCaseName {
  char text[N];
  constexpr LinkCaseName(const char (&name)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = name[i];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// A case without values.
template <LinkCaseName Name>
struct LinkBareCase {
  static constexpr std::string_view kName = Name.view();
  void write(Json&) const {}
  static LinkBareCase read(const LinkObject&) { return {}; }
  bool operator==(const LinkBareCase&) const = default;
};

template <class T>
struct IsLinkOptional : std::false_type {};
template <class T>
struct IsLinkOptional<std::optional<T>> : std::true_type {};

// A case with one unlabelled value, written under "_0"; an optional value may be
// absent.
template <LinkCaseName Name, class T>
struct LinkValueCase {
  static constexpr std::string_view kName = Name.view();
  T value;
  void write(Json& object) const { linkPut(object, "_0", value); }
  static LinkValueCase read(const LinkObject& r) {
    if constexpr (IsLinkOptional<T>::value)
      return {r.optional<typename T::value_type>("_0")};
    else
      return {r.get<T>("_0")};
  }
  bool operator==(const LinkValueCase&) const = default;
};

namespace link_detail {
// The one member of `value` that names a case, as its position and case object.
// Throws "Invalid number of keys found, expected one." unless exactly one does.
std::pair<std::size_t, const Json*> findCase(const Json& value, std::span<const std::string_view> names);
}  // namespace link_detail

// Writes and reads an enumeration whose cases carry values, held as a variant of
// case types (each with kName, write and read).
template <class... Cases>
Json encodeLinkCases(const std::variant<Cases...>& value) {
  return std::visit(
      [](const auto& c) {
        Json inner = Json::object();
        c.write(inner);
        Json out = Json::object();
        out[std::string(std::decay_t<decltype(c)>::kName)] = std::move(inner);
        return out;
      },
      value);
}

template <class... Cases>
std::variant<Cases...> decodeLinkCases(const Json& value, std::type_identity<std::variant<Cases...>> = {}) {
  static constexpr std::array<std::string_view, sizeof...(Cases)> names{Cases::kName...};
  const auto [index, inner] = link_detail::findCase(value, names);
  using Variant = std::variant<Cases...>;
  using Reader = Variant (*)(const LinkObject&);
  static constexpr std::array<Reader, sizeof...(Cases)> readers{
      [](const LinkObject& r) -> Variant { return Cases::read(r); }...};
  try {
    if (inner->is_null())
      throw LinkCodingError(LinkCodingError::Kind::valueNotFound, "Expected a value but found null.");
    return readers[index](LinkObject(*inner));
  } catch (LinkCodingError& e) {
    e.prependKey(names[index]);
    throw;
  }
}

// The canonical text of a value and a value from text.
template <class T>
std::string encodeLinkText(const T& value) {
  return linkText(LinkCoding<T>::encode(value));
}
template <class T>
T decodeLinkText(std::string_view text) {
  return LinkCoding<T>::decode(linkParse(text));
}

}  // namespace brevanto
