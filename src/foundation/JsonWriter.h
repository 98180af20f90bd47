#pragma once
// Thread: any (one writer per thread). Writes JSON text straight from records, byte
// for byte what dumpPretty or dumpCompact would make of the record's toJson(): keys
// sorted, two spaces of indentation, the same numbers and escapes, non-finite
// numbers refused with the key path. Saving a large edit then costs about what
// writing the text alone costs, without building the value tree first.
//
// Records opt in with `void writeJson(JsonWriter&) const` (foundation/JsonFields.h
// writes one from a field list); any other value is written through its JsonCodec.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/Json.h"

namespace brevanto {

class JsonWriter {
 public:
  enum class Style { pretty, compact };

  explicit JsonWriter(Style style = Style::pretty);

  void null();
  void boolean(bool value);
  void integer(std::int64_t value);
  // As encodeReal: whole numbers without a fraction, anything not finite refused.
  void real(double value);
  void string(std::string_view value);
  // A whole value tree, indented to where it stands.
  void tree(const Json& value);

  void beginObject();
  // The next member's key; members must come in sorted key order.
  void key(std::string_view key);
  void endObject();
  void beginArray();
  void endArray();

  // The text written so far; the writer is empty afterwards.
  std::string take();

 private:
  void beginValue();
  void newline();
  void quoted(std::string_view text);

  struct Open {
    bool array = false;
    std::size_t count = 0;
  };
  Style style_;
  std::string out_;
  std::vector<Open> open_;
};

template <class T>
concept JsonWritable = requires(const T& t, JsonWriter& w) {
  t.writeJson(w);
};

template <class T>
struct IsJsonList : std::false_type {};
template <class T>
struct IsJsonList<std::vector<T>> : std::true_type {};
template <class T, std::size_t N>
struct IsJsonList<std::array<T, N>> : std::true_type {};

template <class T>
struct IsJsonMap : std::false_type {};
template <class T>
struct IsJsonMap<std::map<std::string, T>> : std::true_type {};

// Writes a value as its JsonCodec would encode it.
template <class T>
void writeJson(JsonWriter& w, const T& value) {
  if constexpr (JsonWritable<T>) {
    value.writeJson(w);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.boolean(value);
  } else if constexpr (std::is_same_v<T, double>) {
    w.real(value);
  } else if constexpr (std::is_same_v<T, int> || std::is_same_v<T, std::int64_t>) {
    w.integer(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    w.string(value);
  } else if constexpr (TextEnum<T>) {
    w.string(toText(value));
  } else if constexpr (IsJsonList<T>::value) {
    w.beginArray();
    forEachPosition(value.size(), [&](std::size_t i) { writeJson(w, value[i]); });
    w.endArray();
  } else if constexpr (IsJsonMap<T>::value) {
    w.beginObject();
    for (const auto& [key, member] : value) {
      w.key(key);
      try {
        writeJson(w, member);
      } catch (JsonError& e) {
        e.prependKey(key);
        throw;
      }
    }
    w.endObject();
  } else {
    w.tree(JsonCodec<T>::encode(value));
  }
}

}  // namespace brevanto
