#pragma once
// Thread: any. The one set of JSON reading and writing rules every record uses:
// - a required key that is missing or null fails, naming the key;
// - a value of the wrong type fails, naming the key;
// - an optional key given as null counts as absent; unknown keys are ignored;
// - optional fields without a value are not written (never null);
// - numbers must be finite, both when read and when written.
// Objects keep their keys sorted (nlohmann::json's std::map), which is the order
// every file of a project is written in.

#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/EnumTable.h"
#include "foundation/Error.h"
#include "foundation/Files.h"
#include "foundation/JsonFwd.h"
#include "foundation/JsonStandIn.h"
#include "foundation/StoredJson.h"

namespace brevanto {

// A failure to read or write a JSON value, naming the key path where it happened
// ("segments[2].speed").
class JsonError : public Error {
 public:
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }
  // Adds an outer key or list position in front of the path.
  void prependKey(std::string_view key);
  void prependIndex(std::size_t index);
  // The file the value was read from, when it came from one (readJsonFile); the
  // sentence stays the same, so a caller names the file in its own words.
  const std::string& file() const { return file_; }
  void setFile(std::string file) { file_ = std::move(file); }

 protected:
  JsonError(std::string reason, bool describes);
  std::string sentence() const;

 private:
  void refresh();
  std::string path_;
  std::string reason_;
  std::string file_;
  bool describes_;  // reason is a free description rather than a predicate
  std::string message_;

 public:
  const char* what() const noexcept override { return message_.c_str(); }
};

class DecodingError : public JsonError {
 public:
  static DecodingError missing();
  static DecodingError typeMismatch(std::string_view expected);
  static DecodingError unknownValue(std::string_view text);  // quoted printable
  // A free description, reported as it stands after the key path: a value from the
  // file in it must already be printable (foundation/Text.h).
  static DecodingError described(std::string description);
  // A number outside the values it may take: "should be from 0.25 to 4".
  static DecodingError outOfRange(double lowest, double highest);

 private:
  using JsonError::JsonError;
};

class EncodingError : public JsonError {
 public:
  static EncodingError notFinite();

 private:
  using JsonError::JsonError;
};

// Arrays and objects nested deeper than this are refused when parsed, so that no
// walk over a parsed value (checks, copies, comparisons, writing) can run out of stack.
inline constexpr std::size_t kDeepestJson = 256;

// Parses JSON text; the failure is a DecodingError with the parser's position.
Json parseJson(std::string_view text);

// ---- codecs ---------------------------------------------------------------------

// A record with its own codec: static fromJson, and toJson unless it is only read.
template <class T>
concept JsonRecord = requires(const Json& j) {
  { T::fromJson(j) } -> std::same_as<T>;
};

template <class T>
struct JsonCodec;

// Writes a real: whole numbers that a double holds exactly are written without a
// fractional part, as other JSON writers do; anything not finite is refused.
Json encodeReal(double value);

template <>
struct JsonCodec<double> {
  static constexpr std::string_view plural = "numbers";  // for the failure of a fixed-size array
  static double decode(const Json& j);
  static Json encode(double v) { return encodeReal(v); }
};

template <>
struct JsonCodec<bool> {
  static bool decode(const Json& j);
  static Json encode(bool v) { return Json(v); }
};

template <>
struct JsonCodec<std::string> {
  static std::string decode(const Json& j);
  static Json encode(const std::string& v) { return Json(v); }
};

template <>
struct JsonCodec<std::int64_t> {
  // Whole numbers; a real with no fractional part is read as its value.
  static std::int64_t decode(const Json& j);
  static Json encode(std::int64_t v) { return Json(v); }
};

template <>
struct JsonCodec<int> {
  static int decode(const Json& j);
  static Json encode(int v) { return Json(v); }
};

template <>
struct JsonCodec<Json> {
  static Json decode(const Json& j);  // refuses non-finite numbers anywhere inside
  static Json encode(const Json& v);  // likewise
};

// A JSON value kept whole (any value); a record's stand-in (an object only).
template <>
struct JsonCodec<StoredJson> {
  static StoredJson decode(const Json& j) { return StoredJson(JsonCodec<Json>::decode(j)); }
  static Json encode(const StoredJson& v) { return JsonCodec<Json>::encode(v.get()); }
};

template <class Tag>
struct JsonCodec<JsonStandIn<Tag>> {
  static JsonStandIn<Tag> decode(const Json& j) {
    if (!j.is_object()) throw DecodingError::typeMismatch("an object");
    return JsonStandIn<Tag>{JsonCodec<StoredJson>::decode(j)};
  }
  static Json encode(const JsonStandIn<Tag>& v) { return JsonCodec<StoredJson>::encode(v.value); }
};

template <TextEnum E>
struct JsonCodec<E> {
  static E decode(const Json& j) {
    if (!j.is_string()) throw DecodingError::typeMismatch("a string");
    const auto& text = j.get_ref<const std::string&>();
    if (auto e = fromText<E>(text)) return *e;
    throw DecodingError::unknownValue(text);
  }
  static Json encode(E v) { return Json(std::string(toText(v))); }
};

template <JsonRecord T>
struct JsonCodec<T> {
  static T decode(const Json& j) { return T::fromJson(j); }
  static Json encode(const T& v) { return v.toJson(); }
};

// Calls each(i) for the positions 0 ..< count; a failure names its position.
template <class F>
void forEachPosition(std::size_t count, F&& each) {
  for (std::size_t i = 0; i < count; ++i) {
    try {
      each(i);
    } catch (JsonError& e) {
      e.prependIndex(i);
      throw;
    }
  }
}

// Writes a list of values as an array.
template <class T, class List>
Json encodeList(const List& values) {
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(values.size());
  forEachPosition(values.size(), [&](std::size_t i) { out.push_back(JsonCodec<T>::encode(values[i])); });
  return out;
}

template <class T>
struct JsonCodec<std::vector<T>> {
  static std::vector<T> decode(const Json& j) {
    if (!j.is_array()) throw DecodingError::typeMismatch("an array");
    std::vector<T> out;
    out.reserve(j.size());
    forEachPosition(j.size(), [&](std::size_t i) { out.push_back(JsonCodec<T>::decode(j[i])); });
    return out;
  }
  static Json encode(const std::vector<T>& v) { return encodeList<T>(v); }
};

// "two numbers": how the failure of a fixed-size array names what it wanted.
std::string countedPlural(std::size_t count, std::string_view plural);

template <class T>
constexpr std::string_view jsonPlural() {
  if constexpr (requires { JsonCodec<T>::plural; })
    return JsonCodec<T>::plural;
  else
    return "values";
}

// Exactly N values: [x, y] pairs and the like.
template <class T, std::size_t N>
struct JsonCodec<std::array<T, N>> {
  static std::array<T, N> decode(const Json& j) {
    if (!j.is_array() || j.size() != N)
      throw DecodingError::typeMismatch("an array of " + countedPlural(N, jsonPlural<T>()));
    std::array<T, N> out{};
    forEachPosition(N, [&](std::size_t i) { out[i] = JsonCodec<T>::decode(j[i]); });
    return out;
  }
  static Json encode(const std::array<T, N>& v) { return encodeList<T>(v); }
};

template <class T>
struct JsonCodec<std::map<std::string, T>> {
  static std::map<std::string, T> decode(const Json& j) {
    if (!j.is_object()) throw DecodingError::typeMismatch("an object");
    std::map<std::string, T> out;
    for (auto it = j.begin(); it != j.end(); ++it) {
      try {
        out.emplace(it.key(), JsonCodec<T>::decode(it.value()));
      } catch (JsonError& e) {
        e.prependKey(it.key());
        throw;
      }
    }
    return out;
  }
  static Json encode(const std::map<std::string, T>& v) {
    Json out = Json::object();
    for (const auto& [key, value] : v) {
      try {
        out[key] = JsonCodec<T>::encode(value);
      } catch (JsonError& e) {
        e.prependKey(key);
        throw;
      }
    }
    return out;
  }
};

// ---- reading ----------------------------------------------------------------------

// Fails unless the value is an object.
void requireObject(const Json& j);

// The value of a key, or null when the key is absent.
const Json* findKey(const Json& object, std::string_view key);

// Reads a whole value (a document's top level).
template <class T>
T decodeJson(const Json& j) {
  return JsonCodec<T>::decode(j);
}

template <class T, class Codec = JsonCodec<T>>
T decodeAt(const Json& value, std::string_view key) {
  try {
    return Codec::decode(value);
  } catch (JsonError& e) {
    e.prependKey(key);
    throw;
  }
}

// The value found under a required key (null when the key is absent): missing or
// null fails, naming the key.
template <class T, class Codec = JsonCodec<T>>
T requiredValue(const Json* v, std::string_view key) {
  if (v == nullptr || v->is_null()) {
    auto e = DecodingError::missing();
    e.prependKey(key);
    throw e;
  }
  return decodeAt<T, Codec>(*v, key);
}

// The value found under an optional key (null when the key is absent): absent or null
// gives no value; a present value must decode.
template <class T, class Codec = JsonCodec<T>>
std::optional<T> optionalValue(const Json* v, std::string_view key) {
  if (v == nullptr || v->is_null()) return std::nullopt;
  return decodeAt<T, Codec>(*v, key);
}

// A required key: missing or null fails, naming the key. Codec: how the value is
// read and written, when not the type's own JsonCodec.
template <class T, class Codec = JsonCodec<T>>
T readRequired(const Json& object, std::string_view key) {
  return requiredValue<T, Codec>(findKey(object, key), key);
}

// An optional key: absent or null gives no value; a present value must decode.
template <class T, class Codec = JsonCodec<T>>
std::optional<T> readOptional(const Json& object, std::string_view key) {
  return optionalValue<T, Codec>(findKey(object, key), key);
}

// An optional key with a default filled in when absent or null.
template <class T>
T readOptionalOr(const Json& object, std::string_view key, T fallback) {
  auto v = readOptional<T>(object, key);
  return v ? std::move(*v) : std::move(fallback);
}

// ---- writing ----------------------------------------------------------------------

template <class T>
Json encodeJson(const T& value) {
  return JsonCodec<T>::encode(value);
}

template <class T, class Codec = JsonCodec<T>>
void put(Json& object, std::string_view key, const T& value) {
  if (object.is_null()) object = Json::object();
  try {
    object.get_ref<Json::object_t&>().insert_or_assign(std::string(key), Codec::encode(value));
  } catch (JsonError& e) {
    e.prependKey(key);
    throw;
  }
}

// Writes the key only when the value is present.
template <class T, class Codec = JsonCodec<T>>
void putOptional(Json& object, std::string_view key, const std::optional<T>& value) {
  if (value) put<T, Codec>(object, key, *value);
}

// ---- files --------------------------------------------------------------------------
// Every JSON file is read through these. A file that cannot be read fails with a
// FileError naming it (also one that is not a regular file or is out of bounds);
// one that is not JSON, or does not decode, fails with its JsonError, which carries
// the file (JsonError::file).

Json parseJsonFile(const std::filesystem::path& file, const ReadBounds& bounds = {});

template <class T>
T readJsonFile(const std::filesystem::path& file, const ReadBounds& bounds = {}) {
  const Json j = parseJsonFile(file, bounds);
  try {
    return decodeJson<T>(j);
  } catch (JsonError& e) {
    e.setFile(file.string());
    throw;
  }
}

// Text forms of a document: pretty (two spaces) or compact; keys are sorted either way.
std::string dumpPretty(const Json& j);
std::string dumpCompact(const Json& j);
// The same for a terminal: characters that could act on it (foundation/Text.h,
// isUnprintable) are written as \u escapes, so the text reads back as the same value.
std::string dumpForTerminal(const Json& j, bool pretty);

}  // namespace brevanto
