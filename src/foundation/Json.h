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
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/EnumTable.h"
#include "foundation/Error.h"

namespace brevanto {

using Json = nlohmann::json;


// A failure to read or write a JSON value, naming the key path where it happened
// ("segments[2].speed").
class JsonError : public Error {
 public:
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }
  // Adds an outer key or list position in front of the path.
  void prependKey(std::string_view key);
  void prependIndex(std::size_t index);

 protected:
  JsonError(std::string reason, bool describes);
  std::string sentence() const;

 private:
  void refresh();
  std::string path_;
  std::string reason_;
  bool describes_;  // reason is a free description rather than a predicate
  std::string message_;

 public:
  const char* what() const noexcept override { return message_.c_str(); }
};

class DecodingError : public JsonError {
 public:
  static DecodingError missing();
  static DecodingError typeMismatch(std::string_view expected);
  static DecodingError unknownValue(std::string_view text);
  // A free description, reported as it stands after the key path.
  static DecodingError described(std::string description);

 private:
  using JsonError::JsonError;
};

class EncodingError : public JsonError {
 public:
  static EncodingError notFinite();

 private:
  using JsonError::JsonError;
};

// Parses JSON text; the failure is a DecodingError with the parser's position.
Json parseJson(std::string_view text);

// ---- codecs ---------------------------------------------------------------------

template <class T>
concept JsonRecord = requires(const T& t, const Json& j) {
  { T::fromJson(j) } -> std::same_as<T>;
  { t.toJson() } -> std::same_as<Json>;
};

template <class T>
struct JsonCodec;

// Writes a real: whole numbers that a double holds exactly are written without a
// fractional part, as other JSON writers do; anything not finite is refused.
Json encodeReal(double value);

template <>
struct JsonCodec<double> {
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

template <class T>
struct JsonCodec<std::vector<T>> {
  static std::vector<T> decode(const Json& j) {
    if (!j.is_array()) throw DecodingError::typeMismatch("an array");
    std::vector<T> out;
    out.reserve(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) {
      try {
        out.push_back(JsonCodec<T>::decode(j[i]));
      } catch (JsonError& e) {
        e.prependIndex(i);
        throw;
      }
    }
    return out;
  }
  static Json encode(const std::vector<T>& v) {
    Json out = Json::array();
    out.get_ref<Json::array_t&>().reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      try {
        out.push_back(JsonCodec<T>::encode(v[i]));
      } catch (JsonError& e) {
        e.prependIndex(i);
        throw;
      }
    }
    return out;
  }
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

template <class T>
T decodeAt(const Json& value, std::string_view key) {
  try {
    return JsonCodec<T>::decode(value);
  } catch (JsonError& e) {
    e.prependKey(key);
    throw;
  }
}

// A required key: missing or null fails, naming the key.
template <class T>
T readRequired(const Json& object, std::string_view key) {
  const Json* v = findKey(object, key);
  if (v == nullptr || v->is_null()) {
    auto e = DecodingError::missing();
    e.prependKey(key);
    throw e;
  }
  return decodeAt<T>(*v, key);
}

// An optional key: absent or null gives no value; a present value must decode.
template <class T>
std::optional<T> readOptional(const Json& object, std::string_view key) {
  const Json* v = findKey(object, key);
  if (v == nullptr || v->is_null()) return std::nullopt;
  return decodeAt<T>(*v, key);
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

template <class T>
void put(Json& object, std::string_view key, const T& value) {
  if (object.is_null()) object = Json::object();
  try {
    object.get_ref<Json::object_t&>().insert_or_assign(std::string(key), JsonCodec<T>::encode(value));
  } catch (JsonError& e) {
    e.prependKey(key);
    throw;
  }
}

// Writes the key only when the value is present.
template <class T>
void putOptional(Json& object, std::string_view key, const std::optional<T>& value) {
  if (value) put(object, key, *value);
}

// Text forms of a document: pretty (two spaces) or compact; keys are sorted either way.
std::string dumpPretty(const Json& j);
std::string dumpCompact(const Json& j);

}  // namespace brevanto
