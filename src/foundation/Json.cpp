#include "foundation/Json.h"
#include "foundation/JsonDepth.h"
#include "foundation/OutsideJson.h"

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/Files.h"
#include "foundation/Text.h"

namespace brevanto {

// ---- errors -------------------------------------------------------------------------

JsonError::JsonError(std::string reason, bool describes)
    : Error(reason), reason_(std::move(reason)), describes_(describes) {
  refresh();
}

void JsonError::prependKey(std::string_view key) {
  if (path_.empty() || path_.front() == '[')
    path_ = std::string(key) + path_;
  else
    path_ = std::string(key) + "." + path_;
  refresh();
}

void JsonError::prependIndex(std::size_t index) {
  path_ = fmt::format("[{}]", index) + (path_.empty() || path_.front() == '[' ? "" : ".") + path_;
  refresh();
}

// Keys come from the file: the sentence shows them printable.
std::string JsonError::sentence() const {
  if (describes_) {
    if (path_.empty()) return reason_;
    return fmt::format("Key \"{}\": {}", printable(path_), reason_);
  }
  if (path_.empty()) return fmt::format("The value {}.", reason_);
  return fmt::format("Key \"{}\" {}.", printable(path_), reason_);
}

void JsonError::refresh() { message_ = sentence(); }

DecodingError DecodingError::missing() { return DecodingError("is missing", false); }

DecodingError DecodingError::typeMismatch(std::string_view expected) {
  return DecodingError(fmt::format("should be {}", expected), false);
}

DecodingError DecodingError::unknownValue(std::string_view text) {
  return DecodingError(fmt::format("has the unknown value \"{}\"", printable(text)), false);
}

DecodingError DecodingError::described(std::string description) { return DecodingError(std::move(description), true); }

DecodingError DecodingError::outOfRange(double lowest, double highest) {
  // Whole bounds in full (a year of seconds reads 31536000, not 3.1536e+07), the
  // others to six figures.
  const auto bound = [](double v) {
    return std::trunc(v) == v && std::abs(v) < 1e15 ? fmt::format("{}", static_cast<long long>(v))
                                                    : fmt::format("{:g}", v);
  };
  return DecodingError(fmt::format("should be from {} to {}", bound(lowest), bound(highest)), false);
}

EncodingError EncodingError::notFinite() {
  return EncodingError("holds a number that is not finite and cannot be written", false);
}

namespace {

// A string of the text long enough to be worth keeping out of the JSON library's
// reader, which takes a string's bytes one at a time: its position among the text's
// strings (keys counted) and where its bytes lie, quotes excluded.
struct LongString {
  std::size_t ordinal;
  std::size_t begin;
  std::size_t end;
};

constexpr std::size_t kLongString = 4096;

// The position of the first quote or backslash at or after `at` (the text's size when
// there is none); `plain` is cleared when a byte before it is a control byte, DEL or
// not ASCII. Sixteen bytes a step, since strings are most of a long text.
std::size_t stringStop(std::string_view text, std::size_t at, bool& plain) {
  const char* bytes = text.data();
  const std::size_t size = text.size();
  std::size_t i = at;
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i del = _mm_set1_epi8(0x7F);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  for (; i + 16 <= size; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const auto stops =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash))));
    // Signed, bytes from 0x80 up are below the space too.
    auto odd = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, del))));
    if (stops != 0) {
      const auto first = static_cast<unsigned>(__builtin_ctz(stops));
      if ((odd & ((1u << first) - 1)) != 0) plain = false;
      return i + first;
    }
    if (odd != 0) plain = false;
  }
#endif
  for (; i < size; ++i) {
    const auto u = static_cast<unsigned char>(bytes[i]);
    if (u == '"' || u == '\\') return i;
    if (u < 0x20 || u >= 0x7F) plain = false;
  }
  return size;
}

// Whether arrays and objects nest deeper than `deepest`, brackets inside strings not
// counting; with `longStrings`, the long strings of printable ASCII without escapes
// are listed there too.
bool scanJson(std::string_view text, std::size_t deepest, std::vector<LongString>* longStrings) {
  std::size_t depth = 0;
  std::size_t ordinal = 0;
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size;) {
    const char c = text[i];
    if (c == '"') {
      const std::size_t begin = i + 1;
      bool plain = true;
      bool escaped = false;
      std::size_t at = begin;
      for (;;) {
        at = at < size ? stringStop(text, at, plain) : size;
        if (at >= size) return false;  // the text ends inside the string
        if (text[at] == '"') break;
        escaped = true;
        at += 2;
      }
      if (longStrings && plain && !escaped && at - begin >= kLongString) longStrings->push_back({ordinal, begin, at});
      ++ordinal;
      i = at + 1;
      continue;
    }
    if (c == '[' || c == '{') {
      if (++depth > deepest) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
    ++i;
  }
  return false;
}

// Builds the value from the JSON library's reading of a text in which each long string
// stands empty, putting the string's bytes from the whole text back in its place. The
// same value as the library's own reading of the whole text: last of equal keys wins.
class LongStringsPutBack {
 public:
  LongStringsPutBack(Json& root, std::string_view text, const std::vector<LongString>& longStrings)
      : root_(root), text_(text), longStrings_(longStrings) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(Json::number_integer_t v) { return put(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(v); }
  bool number_float(Json::number_float_t v, const std::string&) { return put(v); }
  bool string(std::string& v) { return put(restored(v)); }
  bool binary(Json::binary_t& v) { return put(std::move(v)); }
  bool start_object(std::size_t) {
    open_.push_back(place(Json::object()));
    return true;
  }
  bool key(std::string& k) {
    member_ = &(*open_.back())[restored(k)];
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    open_.push_back(place(Json::array()));
    return true;
  }
  bool end_array() {
    open_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  std::string restored(std::string& text) {
    const std::size_t ordinal = ordinal_++;
    if (next_ < longStrings_.size() && longStrings_[next_].ordinal == ordinal) {
      const LongString& s = longStrings_[next_++];
      return std::string(text_.substr(s.begin, s.end - s.begin));
    }
    return std::move(text);
  }
  template <class T>
  bool put(T&& value) {
    place(Json(std::forward<T>(value)));
    return true;
  }
  // Only the innermost open array or object grows, so the pointers to the open ones
  // stay good.
  Json* place(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    *member_ = std::move(value);
    return member_;
  }

  Json& root_;
  std::string_view text_;
  const std::vector<LongString>& longStrings_;
  std::vector<Json*> open_;
  Json* member_ = nullptr;
  std::size_t ordinal_ = 0;
  std::size_t next_ = 0;
};

// The JSON library's reading of the text, its long strings kept out of the reader:
// the library reads the text less their bytes (only plain strings are left out, so it
// accepts that text exactly when it accepts the whole), and the bytes are put back.
// Throws the library's own error for the whole text when it is not JSON.
Json parseScanned(std::string_view text, const std::vector<LongString>& longStrings) {
  if (longStrings.empty()) return Json::parse(text.begin(), text.end());
  std::string shortened;
  std::size_t left = text.size();
  for (const LongString& s : longStrings) left -= s.end - s.begin;
  shortened.reserve(left);
  std::size_t from = 0;
  for (const LongString& s : longStrings) {
    shortened.append(text.substr(from, s.begin - from));
    from = s.end;
  }
  shortened.append(text.substr(from));
  Json value;
  LongStringsPutBack builder(value, text, longStrings);
  if (Json::sax_parse(shortened.begin(), shortened.end(), &builder)) return value;
  return Json::parse(text.begin(), text.end());  // throws the whole text's error
}

}  // namespace

bool nestsTooDeep(std::string_view text, std::size_t deepest) { return scanJson(text, deepest, nullptr); }

namespace {

std::string tooDeepSentence() {
  return fmt::format("The value nests arrays and objects more than {} levels deep.", kDeepestJson);
}

// nlohmann's messages start with "[json.exception.parse_error.101] parse error at line 1, column 2: ...";
// what follows the tag, as a sentence. The parser quotes what it last read, which is the text's own.
std::string parserSentence(const nlohmann::json::exception& e) {
  std::string detail = e.what();
  if (auto at = detail.find("] "); at != std::string::npos) detail = detail.substr(at + 2);
  if (!detail.empty()) detail[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(detail[0])));
  if (!detail.empty() && detail.back() != '.') detail += '.';
  return printable(detail);
}

}  // namespace

Json parseJson(std::string_view text) {
  std::vector<LongString> longStrings;
  if (scanJson(text, kDeepestJson, &longStrings)) throw DecodingError::described(tooDeepSentence());
  try {
    return parseScanned(text, longStrings);
  } catch (const nlohmann::json::exception& e) {
    throw DecodingError::described("The file is not valid JSON: " + parserSentence(e));
  }
}

std::optional<Json> tryParseJson(std::string_view text, JsonFailure* failure) {
  std::vector<LongString> longStrings;
  if (scanJson(text, kDeepestJson, &longStrings)) {
    if (failure) *failure = {tooDeepSentence(), true};
    return std::nullopt;
  }
  try {
    return parseScanned(text, longStrings);
  } catch (const nlohmann::json::exception& e) {
    if (failure) *failure = {"The text is not valid JSON: " + parserSentence(e), false};
    return std::nullopt;
  }
}

std::optional<Json> tryParseJsonDocument(std::string_view text, JsonFailure* failure) {
  std::optional<Json> value = tryParseJson(text, failure);
  if (value && !value->is_object() && !value->is_array()) {
    if (failure) *failure = {"The text holds neither a JSON object nor an array.", false};
    return std::nullopt;
  }
  return value;
}

Json parseJsonFile(const std::filesystem::path& file, const ReadBounds& bounds) {
  const std::string text = readFile(file, bounds);
  try {
    return parseJson(text);
  } catch (JsonError& e) {
    e.setFile(file.string());
    throw;
  }
}

// ---- codecs ---------------------------------------------------------------------------

std::string countedPlural(std::size_t count, std::string_view plural) {
  static constexpr std::array<std::string_view, 11> kWords{"no",  "one",   "two",   "three", "four", "five",
                                                           "six", "seven", "eight", "nine",  "ten"};
  if (count < kWords.size()) return fmt::format("{} {}", kWords[count], plural);
  return fmt::format("{} {}", count, plural);
}

Json encodeReal(double value) {
  if (!std::isfinite(value)) throw EncodingError::notFinite();
  constexpr double kExact = 9007199254740992.0;  // 2^53
  if (value == std::floor(value) && std::fabs(value) <= kExact) {
    if (value == 0.0) return Json(std::int64_t{0});  // also folds -0
    return Json(static_cast<std::int64_t>(value));
  }
  return Json(value);
}

double JsonCodec<double>::decode(const Json& j) {
  if (!j.is_number()) throw DecodingError::typeMismatch("a number");
  double v = j.get<double>();
  if (!std::isfinite(v)) throw DecodingError::typeMismatch("a finite number");
  return v;
}

bool JsonCodec<bool>::decode(const Json& j) {
  if (!j.is_boolean()) throw DecodingError::typeMismatch("true or false");
  return j.get<bool>();
}

std::string JsonCodec<std::string>::decode(const Json& j) {
  if (!j.is_string()) throw DecodingError::typeMismatch("a string");
  return j.get<std::string>();
}

std::int64_t JsonCodec<std::int64_t>::decode(const Json& j) {
  if (j.is_number_integer() && !j.is_number_unsigned()) return j.get<std::int64_t>();
  if (j.is_number_unsigned()) {
    auto u = j.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      throw DecodingError::typeMismatch("a whole number that fits in 64 bits");
    return static_cast<std::int64_t>(u);
  }
  if (j.is_number_float()) {
    double v = j.get<double>();
    // 2^63 is the first double past the int64 range.
    if (std::isfinite(v) && v == std::floor(v) && v >= -9223372036854775808.0 && v < 9223372036854775808.0)
      return static_cast<std::int64_t>(v);
  }
  throw DecodingError::typeMismatch("a whole number");
}

int JsonCodec<int>::decode(const Json& j) {
  std::int64_t v = JsonCodec<std::int64_t>::decode(j);
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
    throw DecodingError::typeMismatch("a whole number that fits in 32 bits");
  return static_cast<int>(v);
}

namespace {
void checkFinite(const Json& j, bool decoding) {
  switch (j.type()) {
    case Json::value_t::number_float:
      if (!std::isfinite(j.get<double>())) {
        if (decoding) throw DecodingError::typeMismatch("a finite number");
        throw EncodingError::notFinite();
      }
      break;
    case Json::value_t::array:
      for (std::size_t i = 0; i < j.size(); ++i) {
        try {
          checkFinite(j[i], decoding);
        } catch (JsonError& e) {
          e.prependIndex(i);
          throw;
        }
      }
      break;
    case Json::value_t::object:
      for (auto it = j.begin(); it != j.end(); ++it) {
        try {
          checkFinite(it.value(), decoding);
        } catch (JsonError& e) {
          e.prependKey(it.key());
          throw;
        }
      }
      break;
    default:
      break;
  }
}
}  // namespace

Json JsonCodec<Json>::decode(const Json& j) {
  checkFinite(j, true);
  return j;
}

Json JsonCodec<Json>::encode(const Json& v) {
  checkFinite(v, false);
  return v;
}

// ---- reading ----------------------------------------------------------------------------

void requireObject(const Json& j) {
  if (!j.is_object()) throw DecodingError::typeMismatch("an object");
}

const Json* findKey(const Json& object, std::string_view key) {
  if (!object.is_object()) throw DecodingError::typeMismatch("an object");
  auto it = object.find(key);
  if (it == object.end()) return nullptr;
  return &*it;
}

std::string dumpPretty(const Json& j) { return j.dump(2, ' ', false, Json::error_handler_t::replace); }

std::string dumpCompact(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string dumpForTerminal(const Json& j, bool pretty) {
  // The writer escapes what is below U+0020 inside strings (the line breaks left
  // are its own layout) and replaces ill-formed UTF-8; DEL and anything beyond
  // ASCII can only stand inside a string.
  const std::string text = pretty ? dumpPretty(j) : dumpCompact(j);
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t at = 0;
  auto escape = [&out](UChar32 unit) { out += fmt::format("\\u{:04x}", static_cast<unsigned>(unit)); };
  while (at < length) {
    const int32_t start = at;
    UChar32 c;
    U8_NEXT(s, at, length, c);
    if (c < 0x7F || !isUnprintable(static_cast<char32_t>(c))) {
      out.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(at - start));
    } else if (c > 0xFFFF) {
      escape(U16_LEAD(c));
      escape(U16_TRAIL(c));
    } else {
      escape(c);
    }
  }
  return out;
}

}  // namespace brevanto
