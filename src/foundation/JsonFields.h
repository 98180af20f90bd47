#pragma once
// Thread: any. A record's JSON fields stated once. Each field names its key and the
// member it binds; reading and writing are both generated from the one list, so the
// two sides can never spell a key differently.
//
//   const auto kZoomFields = std::tuple{
//       field("id", &Zoom::id),               // required (or optional for std::optional members)
//       fieldOr("scale", &Zoom::scale),       // absent or null keeps the member's initial value
//   };
//   Zoom Zoom::fromJson(const Json& j) { return decodeFields<Zoom>(j, kZoomFields); }
//   Json Zoom::toJson() const { return encodeFields(*this, kZoomFields); }
//   void Zoom::writeJson(JsonWriter& out) const { writeFields(out, *this, kZoomFields); }
//
// Rules (those of foundation/Json.h): a required key missing or null fails naming
// the key; an optional member reads null as absent and is not written without a
// value; a defaulted member is always written. A field may name its own codec (a
// struct with static decode and encode) where the stored form is not the member
// type's own, and flatten() stores a member's fields in the record's own object.

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "foundation/Json.h"
#include "foundation/JsonWriter.h"

namespace brevanto {

enum class FieldRule { required, optional, defaulted };

template <class M, FieldRule R>
struct FieldValue {
  using type = M;
};
template <class M>
struct FieldValue<M, FieldRule::optional> {
  using type = typename M::value_type;
};

// Codec: how the stored value (the member's type, or its value_type when optional)
// is read and written.
template <class T, class M, FieldRule R, class Codec = JsonCodec<typename FieldValue<M, R>::type>>
struct JsonField {
  std::string_view key;
  M T::*member;
  static constexpr FieldRule rule = R;
};

template <class M>
struct IsOptional : std::false_type {};
template <class M>
struct IsOptional<std::optional<M>> : std::true_type {};

template <class M>
constexpr FieldRule requiredOrOptional() {
  return IsOptional<M>::value ? FieldRule::optional : FieldRule::required;
}

// The codec of a real that must lie from Range::lowest to Range::highest (a type
// with those two static constexpr doubles): one outside is refused where it is
// read, naming its key, so that no measure downstream meets a value the program
// could never have set.
template <class Range>
struct BoundedReal {
  static double decode(const Json& j) {
    const double v = decodeJson<double>(j);
    if (!(v >= Range::lowest && v <= Range::highest)) throw DecodingError::outOfRange(Range::lowest, Range::highest);
    return v;
  }
  static Json encode(double v) { return encodeReal(v); }
};

// A field read and written under its key: required, or optional when the member
// is a std::optional.
template <class T, class M>
constexpr auto field(std::string_view key, M T::*member) {
  return JsonField<T, M, requiredOrOptional<M>()>{key, member};
}

template <class T, class M, class Codec>
constexpr auto field(std::string_view key, M T::*member, Codec) {
  return JsonField<T, M, requiredOrOptional<M>(), Codec>{key, member};
}

// A field with a default: absent or null keeps the member's initial value; it is
// always written.
template <class T, class M>
constexpr auto fieldOr(std::string_view key, M T::*member) {
  return JsonField<T, M, FieldRule::defaulted>{key, member};
}

template <class T, class M, class Codec>
constexpr auto fieldOr(std::string_view key, M T::*member, Codec) {
  return JsonField<T, M, FieldRule::defaulted, Codec>{key, member};
}

// A member whose own fields are stored in the record's object, beside its other keys.
template <class T, class M, class Fields>
struct JsonFlattened {
  M T::*member;
  Fields fields;
};

template <class T, class M, class... F>
constexpr auto flatten(M T::*member, std::tuple<F...> fields) {
  return JsonFlattened<T, M, std::tuple<F...>>{member, std::move(fields)};
}

template <class T, class... F>
void decodeFieldsInto(const Json& j, T& record, const std::tuple<F...>& fields);
template <class T, class... F>
void encodeFieldsInto(Json& j, const T& record, const std::tuple<F...>& fields);

// A field from the value found under its key (null when the key is absent).
template <class T, class M, FieldRule R, class Codec>
void decodeFoundField(const Json* v, T& record, const JsonField<T, M, R, Codec>& f) {
  using V = typename FieldValue<M, R>::type;
  if constexpr (R == FieldRule::required) {
    record.*f.member = requiredValue<V, Codec>(v, f.key);
  } else if constexpr (R == FieldRule::optional) {
    record.*f.member = optionalValue<V, Codec>(v, f.key);
  } else {
    if (auto value = optionalValue<V, Codec>(v, f.key)) record.*f.member = std::move(*value);
  }
}

template <class T, class M, FieldRule R, class Codec>
void decodeField(const Json& j, T& record, const JsonField<T, M, R, Codec>& f) {
  decodeFoundField(findKey(j, f.key), record, f);
}

template <class T, class M, FieldRule R, class Codec>
void encodeField(Json& j, const T& record, const JsonField<T, M, R, Codec>& f) {
  using V = typename FieldValue<M, R>::type;
  if constexpr (R == FieldRule::optional) {
    putOptional<V, Codec>(j, f.key, record.*f.member);
  } else {
    put<V, Codec>(j, f.key, record.*f.member);
  }
}

template <class T, class M, class Fields>
void decodeField(const Json& j, T& record, const JsonFlattened<T, M, Fields>& f) {
  decodeFieldsInto(j, record.*f.member, f.fields);
}

template <class T, class M, class Fields>
void encodeField(Json& j, const T& record, const JsonFlattened<T, M, Fields>& f) {
  encodeFieldsInto(j, record.*f.member, f.fields);
}

template <class F>
struct IsKeyedField : std::false_type {};
template <class T, class M, FieldRule R, class Codec>
struct IsKeyedField<JsonField<T, M, R, Codec>> : std::true_type {};

template <class... F>
std::array<std::size_t, sizeof...(F)> fieldKeyOrder(const std::tuple<F...>& fields);

// The value under each field's key (null when absent), found in one walk of the
// object's keys beside the fields' keys in the same order, rather than one search
// of the object a field.
template <class... F>
std::array<const Json*, sizeof...(F)> foundFields(const Json& j, const std::tuple<F...>& fields) {
  std::array<std::string_view, sizeof...(F)> keys{};
  std::size_t at = 0;
  std::apply([&](const auto&... f) { ((keys[at++] = f.key), ...); }, fields);
  const auto order = fieldKeyOrder(fields);
  std::array<const Json*, sizeof...(F)> found{};
  const auto& object = j.get_ref<const Json::object_t&>();
  auto member = object.begin();
  for (std::size_t k = 0; k < order.size() && member != object.end();) {
    const int c = std::string_view(member->first).compare(keys[order[k]]);
    if (c < 0) {
      ++member;
    } else {
      if (c == 0) found[order[k]] = &member->second;
      ++k;  // the member stays: another field may name the same key
    }
  }
  return found;
}

// Reads the listed fields into a record that already holds its defaults, in the
// order listed (the first failing field is the one reported).
template <class T, class... F>
void decodeFieldsInto(const Json& j, T& record, const std::tuple<F...>& fields) {
  requireObject(j);
  if constexpr ((IsKeyedField<F>::value && ...) && sizeof...(F) >= 4) {
    // A walk of every key pays while the object holds few beyond the fields'.
    if (j.size() <= 4 * sizeof...(F)) {
      const auto found = foundFields(j, fields);
      std::size_t at = 0;
      std::apply([&](const auto&... f) { (decodeFoundField(found[at++], record, f), ...); }, fields);
      return;
    }
  }
  std::apply([&](const auto&... f) { (decodeField(j, record, f), ...); }, fields);
}

template <class T, class... F>
T decodeFields(const Json& j, const std::tuple<F...>& fields) {
  T record{};
  decodeFieldsInto(j, record, fields);
  return record;
}

// Writes the listed fields into an object (which may already hold other keys).
template <class T, class... F>
void encodeFieldsInto(Json& j, const T& record, const std::tuple<F...>& fields) {
  if (j.is_null()) j = Json::object();
  std::apply([&](const auto&... f) { (encodeField(j, record, f), ...); }, fields);
}

template <class T, class... F>
Json encodeFields(const T& record, const std::tuple<F...>& fields) {
  Json j = Json::object();
  encodeFieldsInto(j, record, fields);
  return j;
}

// ---- laying a change over a record that moved on --------------------------------------
// Each listed field in which `now` differs from `was` is copied onto `into`; the others
// keep what `into` holds. A change made from a record read earlier then lands on the
// record as it stands, without taking back what changed meanwhile in its other fields.

template <class T, class... F>
void copyChangedFields(T& into, const T& was, const T& now, const std::tuple<F...>& fields);

template <class T, class M, FieldRule R, class Codec>
void copyChangedField(T& into, const T& was, const T& now, const JsonField<T, M, R, Codec>& f) {
  if (!(was.*f.member == now.*f.member)) into.*f.member = now.*f.member;
}

template <class T, class M, class Fields>
void copyChangedField(T& into, const T& was, const T& now, const JsonFlattened<T, M, Fields>& f) {
  copyChangedFields(into.*f.member, was.*f.member, now.*f.member, f.fields);
}

template <class T, class... F>
void copyChangedFields(T& into, const T& was, const T& now, const std::tuple<F...>& fields) {
  std::apply([&](const auto&... f) { (copyChangedField(into, was, now, f), ...); }, fields);
}

// ---- writing text straight from the fields ---------------------------------------------
// The text dumpPretty/dumpCompact would make of encodeFields: members in sorted key
// order, absent optional members left out. Flattened members are not written this
// way; a record that has them writes through toJson.

template <class T, class M, FieldRule R, class Codec>
void writeField(JsonWriter& w, const T& record, const JsonField<T, M, R, Codec>& f) {
  using V = typename FieldValue<M, R>::type;
  const M& member = record.*f.member;
  const V* value = nullptr;
  if constexpr (R == FieldRule::optional) {
    if (!member) return;
    value = &*member;
  } else {
    value = &member;
  }
  w.key(f.key);
  try {
    if constexpr (std::is_same_v<Codec, JsonCodec<V>>)
      writeJson(w, *value);
    else
      w.tree(Codec::encode(*value));
  } catch (JsonError& e) {
    e.prependKey(f.key);
    throw;
  }
}

template <class... F>
std::array<std::size_t, sizeof...(F)> sortedFieldOrder(const std::tuple<F...>& fields) {
  std::array<std::string_view, sizeof...(F)> keys{};
  std::size_t at = 0;
  std::apply([&](const auto&... f) { ((keys[at++] = f.key), ...); }, fields);
  std::array<std::size_t, sizeof...(F)> order{};
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  return order;
}

// The fields' indices in the order of their keys, worked out once for the list a
// record type is read and written with (lists are constants of their files). Another
// list of the same type, or one made at the same place with other keys, is sorted
// anew.
template <class... F>
std::array<std::size_t, sizeof...(F)> fieldKeyOrder(const std::tuple<F...>& fields) {
  static const std::tuple<F...>* const sortedFor = &fields;
  static const auto sortedKeys =
      std::apply([](const auto&... f) { return std::array<std::string, sizeof...(F)>{std::string(f.key)...}; }, fields);
  static const auto sorted = sortedFieldOrder(fields);
  bool same = sortedFor == &fields;
  std::size_t at = 0;
  std::apply([&](const auto&... f) { ((same = same && f.key == sortedKeys[at++]), ...); }, fields);
  return same ? sorted : sortedFieldOrder(fields);
}

template <class T, class Fields, std::size_t... I>
void writeFieldsInOrder(JsonWriter& w, const T& record, const Fields& fields,
                        const std::array<std::size_t, sizeof...(I)>& order, std::index_sequence<I...>) {
  using Writer = void (*)(JsonWriter&, const T&, const Fields&);
  static constexpr std::array<Writer, sizeof...(I)> kWriters{
      [](JsonWriter& out, const T& r, const Fields& fs) { writeField(out, r, std::get<I>(fs)); }...};
  for (const std::size_t i : order) kWriters[i](w, record, fields);
}

template <class T, class... F>
void writeFields(JsonWriter& w, const T& record, const std::tuple<F...>& fields) {
  const auto order = fieldKeyOrder(fields);
  w.beginObject();
  writeFieldsInOrder(w, record, fields, order, std::index_sequence_for<F...>{});
  w.endObject();
}

// ---- variants stored under their case name ----------------------------------------
// {"gradient": {"_0": "dusk"}}: an object with exactly one key, the case's name,
// holding the case's own fields.

template <class A, class Fields>
struct JsonCase {
  using Alternative = A;
  std::string_view name;
  Fields fields;
};

template <class A, class... F>
constexpr auto jsonCase(std::string_view name, std::tuple<F...> fields) {
  return JsonCase<A, std::tuple<F...>>{name, std::move(fields)};
}

// A case without fields ({"none": {}}).
template <class A>
constexpr auto jsonCase(std::string_view name) {
  return JsonCase<A, std::tuple<>>{name, {}};
}

inline constexpr std::string_view oneCaseKeyText = "Invalid number of keys found, expected one.";

template <class V, class... C>
V decodeCases(const Json& j, const std::tuple<C...>& cases) {
  requireObject(j);
  int found = 0;
  std::apply([&](const auto&... c) { ((found += j.contains(c.name) ? 1 : 0), ...); }, cases);
  if (found != 1) throw DecodingError::described(std::string(oneCaseKeyText));
  std::optional<V> out;
  auto tryCase = [&](const auto& c) {
    if (out || !j.contains(c.name)) return;
    using A = typename std::remove_cvref_t<decltype(c)>::Alternative;
    try {
      out.emplace(decodeFields<A>(j.at(std::string(c.name)), c.fields));
    } catch (JsonError& e) {
      e.prependKey(c.name);
      throw;
    }
  };
  std::apply([&](const auto&... c) { (tryCase(c), ...); }, cases);
  return std::move(*out);
}

template <class V, class... C>
Json encodeCases(const V& value, const std::tuple<C...>& cases) {
  Json j = Json::object();
  auto tryCase = [&](const auto& c) {
    using A = typename std::remove_cvref_t<decltype(c)>::Alternative;
    if (const A* a = std::get_if<A>(&value)) {
      try {
        j[std::string(c.name)] = encodeFields(*a, c.fields);
      } catch (JsonError& e) {
        e.prependKey(c.name);
        throw;
      }
    }
  };
  std::apply([&](const auto&... c) { (tryCase(c), ...); }, cases);
  return j;
}

}  // namespace brevanto
