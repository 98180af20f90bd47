/*
 * Converts the link's values to JSON text and back. On the way out LinkCoding's encode functions
 * build a tree that linkText() or appendLinkText() writes; on the way in linkParse() checks the
 * text before building a tree, and the decode functions check kind and range before they convert.
 * Refusals are thrown as LinkCodingError, whose path grows from the inside out as keys are put in
 * front of it. Canonical gives dates and URL-style base64 their text form, and SecureRandom builds
 * its tokens on the latter.
 */
#include "link/LinkJson.h"

#include <algorithm>

#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

#include <openssl/rand.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/Base64.h"
#include "foundation/JsonDepth.h"
#include "foundation/OutsideJson.h"

namespace brevanto {

namespace {

using Kind = LinkCodingError::Kind;

std::string_view kindText(Kind kind) {
  switch (kind) {
    case Kind::typeMismatch:
      return "Type mismatch";
    case Kind::keyNotFound:
      return "Key not found";
    case Kind::valueNotFound:
      return "Value not found";
    case Kind::dataCorrupted:
      return "Data corrupted";
    case Kind::invalidValue:
      return "Invalid value";
  }
  return "Data corrupted";
}

// Days since 1970-01-01 of a civil date in the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the very end.
  y -= m <= 2;
  // An era is 400 years, always 146097 days. Subtracting 399 makes the truncating division round
  // down for negative years: -1 becomes -400 / 400 = -1.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year. (153 * month + 2) / 5 gives the days before a month with March as
  // 0: for April, 155 / 5 = 31.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day number of 1970-01-01 counted from 0000-03-01. That date runs through as year
  // 1969, era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month, day;
};

// The inverse of daysFromCivil(). Day 59 becomes 719527, era 4, doe 135139, yoe 370, doy 0, which
// is 1970-03-01.
Civil civilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days passed so far, so that dividing by 365 is exact. The last term keeps
  // the era's final day, 146096, in year 399 instead of 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February get back the year that the March-based count took from them.
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

// Rounds towards minus infinity where C++ division rounds towards zero, so that for a positive
// divisor the remainder is never negative: floorDiv(-1, 1000) is -1, not 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Reads exactly `count` ASCII digits at a fixed place, with no sign or space. On failure `out` may
// hold a partial number.
bool digits(std::string_view text, std::size_t at, std::size_t count, unsigned& out) {
  if (at + count > text.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return true;
}

// The month must be 1 to 12, since it indexes the table; parseDate() tests that before it calls.
unsigned daysInMonth(std::int64_t year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

LinkCodingError typeMismatch(std::string_view expected) {
  return LinkCodingError(Kind::typeMismatch, "Expected " + std::string(expected) + ".");
}

}  // namespace

LinkCodingError::LinkCodingError(Kind kind, std::string description)
    : Error(std::string(kindText(kind))), kind_(kind), description_(std::move(description)) {
  // The base class was given the kind alone; this puts the description into the message.
  refresh();
}

// Called from the innermost key outwards. Before a path that starts with an index no dot is added:
// "files" before "[2].id" gives "files[2].id", before "id" it gives "files.id".
void LinkCodingError::prependKey(std::string_view key) {
  if (path_.empty())
    path_ = std::string(key);
  else if (path_.front() == '[')
    path_ = std::string(key) + path_;
  else
    path_ = std::string(key) + "." + path_;
  refresh();
}

// Rebuilds the whole message from its parts, so repeated calls do not pile up old text.
void LinkCodingError::refresh() {
  message_ = std::string(kindText(kind_));
  if (!path_.empty()) message_ += " at " + path_;
  message_ += ": " + description_;
}

LinkDate LinkDate::now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return {std::chrono::duration<double>(since).count()};
}

std::string Canonical::dateString(LinkDate date) {
  const double scaled = date.seconds * 1000;
  // Tested before the cast below, because converting NaN, an infinity or too large a double to an
  // integer is undefined. The upper bound is exclusive since a half there would round up past
  // kLatestMs.
  if (!std::isfinite(scaled) || scaled < static_cast<double>(link_limits::kEarliestMs) - 0.5 ||
      scaled >= static_cast<double>(link_limits::kLatestMs) + 0.5)
    throw LinkCodingError(Kind::invalidValue, "A date outside the years 0000 to 9999 cannot be written.");
  const auto ms = static_cast<std::int64_t>(std::round(scaled));
  // Floor division keeps the parts in range before 1970. For ms = -1: s = -1, f = 999, days = -1,
  // inDay = 86399, written as 1969-12-31T23:59:59.999Z.
  const std::int64_t s = floorDiv(ms, 1000);
  const std::int64_t f = ms - 1000 * s;
  const std::int64_t days = floorDiv(s, 86400);
  const std::int64_t inDay = s - days * 86400;
  const Civil c = civilFromDays(days);
  char text[96];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", static_cast<long long>(c.year),
                c.month, c.day, static_cast<long long>(inDay / 3600), static_cast<long long>(inDay / 60 % 60),
                static_cast<long long>(inDay % 60), static_cast<long long>(f));
  return text;
}

std::optional<LinkDate> Canonical::parseDate(std::string_view text) {
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The order matters: the first digits() call and the length test come before any direct index,
  // so positions 4 to 19 exist when they are read.
  if (!digits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' || !digits(text, 5, 2, month) || text[7] != '-' ||
      !digits(text, 8, 2, day) || text[10] != 'T' || !digits(text, 11, 2, hour) || text[13] != ':' ||
      !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second) || text[19] != '.')
    return std::nullopt;
  // The month's range is settled before daysInMonth() uses it. A leap second, 60, is refused.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 || second > 59)
    return std::nullopt;
  std::size_t at = 20;
  double fraction = 0, scale = 0.1;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    fraction += (text[at] - '0') * scale;
    scale /= 10;
    ++at;
  }
  // One to nine fraction digits are required.
  if (at == 20 || at - 20 > 9) return std::nullopt;
  std::int64_t offsetSeconds = 0;
  const std::string_view zone = text.substr(at);
  // Z leaves the offset at zero.
  if (zone == "Z") {
  } else if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-')) {
    unsigned hours = 0, minutes = 0;
    if (!digits(zone, 1, 2, hours) || !digits(zone, 3, 2, minutes) || hours > 23 || minutes > 59) return std::nullopt;
    offsetSeconds = (zone[0] == '+' ? 1 : -1) * static_cast<std::int64_t>(hours * 3600 + minutes * 60);
  } else {
    return std::nullopt;
  }
  // The offset is subtracted to reach UTC: 1970-01-01T01:30:00.250+0130 gives 3600 + 1800 - 5400 =
  // 0 whole seconds, and the result is 0.25.
  const std::int64_t whole =
      daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
  // Rounding to whole milliseconds clears the error gathered while adding decimal digits, and
  // matches the precision dateString() writes.
  const double ms = std::round(static_cast<double>(whole) * 1000 + fraction * 1000);
  return LinkDate{ms / 1000};
}

// Swaps the two characters that have a meaning in URLs and drops the padding: the bytes FB FF
// encode as "+/8=" and come out as "-_8".
std::string Canonical::base64URL(std::string_view bytes) {
  std::string text = base64Encode(bytes);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '=') continue;
    out += c == '+' ? '-' : c == '/' ? '_' : c;
  }
  return out;
}

// Undoes base64URL() by restoring the alphabet and the padding, so "-_8" becomes "+/8=". Text
// already in the standard alphabet passes unchanged, and base64Decode() judges whether the result
// is valid.
std::optional<std::string> Canonical::data(std::string_view base64URL) {
  std::string text(base64URL);
  for (char& c : text) {
    if (c == '-')
      c = '+';
    else if (c == '_')
      c = '/';
  }
  while (text.size() % 4 != 0) text += '=';
  return base64Decode(text);
}

std::string SecureRandom::bytes(std::size_t count) {
  std::string out(count, '\0');
  // Any result but 1 means failure; throwing keeps the zero-filled buffer from being returned as
  // random bytes. The count has to fit an int.
  if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
    throw Error("The system's random source failed.");
  return out;
}

// The count is in bytes, not characters: 32 bytes make a token of 43 characters.
std::string SecureRandom::token(std::size_t count) { return Canonical::base64URL(bytes(count)); }

namespace {

// Whether the bytes go into a JSON string as they are: printable ASCII other than the
// quote and the backslash. Sixteen bytes a step, so that long strings (a chat's text,
// a chunk's base64) are looked through at about the speed of a copy.
bool plainText(const char* bytes, std::size_t size) {
  // Shared by both loops: the second one goes on where the first stops and checks the last 0 to 15
  // bytes, or the whole text without SSE2.
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i del = _mm_set1_epi8(0x7F);
  for (; i + 16 <= size; i += 16) {
    // The unaligned load lets the text start at any address.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    // Signed, bytes from 0x80 up are below the space too.
    const __m128i odd = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, quote)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, backslash), _mm_cmpeq_epi8(v, del)));
    if (_mm_movemask_epi8(odd) != 0) return false;
  }
#endif
  for (; i < size; ++i) {
    const auto u = static_cast<unsigned char>(bytes[i]);
    if (u < 0x20 || u >= 0x7F || u == '"' || u == '\\') return false;
  }
  return true;
}

// Both the length from which a text counts as long and the spare room reserved behind it.
constexpr std::size_t kRoomAfterLongText = 4096;

// A key or string value: plain text between quotes, the rest as the library escapes it.
void writeString(std::string_view text, std::string& out) {
  // One byte that is not plain sends the whole string to the library, which adds the quotes
  // itself. That includes valid UTF-8 such as "é".
  if (!plainText(text.data(), text.size())) {
    out += dumpCompact(Json(text));
    return;
  }
  // Room for the rest of a message too, so that a long text is copied once.
  if (text.size() >= kRoomAfterLongText && out.capacity() < out.size() + text.size() + kRoomAfterLongText)
    out.reserve(out.size() + text.size() + kRoomAfterLongText);
  out += '"';
  out += text;
  out += '"';
}

template <class Integer>
void writeInteger(Integer value, std::string& out) {
  // The longest 64-bit values, 18446744073709551615 and -9223372036854775808, take 20 characters,
  // so to_chars cannot run out of room.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

// Compact JSON as the JSON library writes it (keys in their sorted order, slashes
// plain, ill-formed UTF-8 replaced), with long plain strings copied whole: a file's
// chunk is some 700 KB of base64, which the library would append a byte at a time.
// Keys, plain strings and whole numbers are written straight into `out`, without a
// value or a text made for each.
void writeCompact(const Json& j, std::string& out) {
  // Recurses once for each level of nesting.
  switch (j.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = j.begin(); it != j.end(); ++it) {
        if (!first) out += ',';
        first = false;
        writeString(it.key(), out);
        out += ':';
        writeCompact(it.value(), out);
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      for (std::size_t i = 0; i < j.size(); ++i) {
        if (i) out += ',';
        writeCompact(j[i], out);
      }
      out += ']';
      return;
    }
    case Json::value_t::string:
      writeString(j.get_ref<const std::string&>(), out);
      return;
    // Signed and unsigned numbers are kept apart because an unsigned value may exceed the signed
    // range.
    case Json::value_t::number_unsigned:
      writeInteger(j.get<std::uint64_t>(), out);
      return;
    case Json::value_t::number_integer:
      writeInteger(j.get<std::int64_t>(), out);
      return;
    // Null, Booleans and floating-point numbers, among others, take the library's own spelling.
    default:
      out += dumpCompact(j);
  }
}

}  // namespace

std::string linkText(const Json& tree) {
  std::string out;
  appendLinkText(tree, out);
  return out;
}

// Appends without clearing `out`; if writing throws, the part already written stays there. The
// library's exceptions become LinkCodingError, so callers have one type to catch.
void appendLinkText(const Json& tree, std::string& out) {
  try {
    writeCompact(tree, out);
  } catch (const Json::exception& e) {
    throw LinkCodingError(Kind::invalidValue, e.what());
  }
}

Json linkParse(std::string_view text) {
  // Looked at before the JSON library builds anything.
  if (nestsTooDeep(text, link_limits::kMaxDepth))
    throw LinkCodingError(Kind::dataCorrupted, "The data nests more than 32 levels deep.");
  // The JSON library takes a NUL byte for the end of its input; JSON text holds none.
  if (text.find('\0') != std::string_view::npos)
    throw LinkCodingError(Kind::dataCorrupted, "The given data was not valid JSON.");
  std::optional<Json> parsed = tryParseJson(text);
  if (!parsed) throw LinkCodingError(Kind::dataCorrupted, "The given data was not valid JSON.");
  return std::move(*parsed);
}

// Scalars.

namespace {

// A number written with a fraction part or an exponent still reads as an integer when
// it is whole (1.0, 1e3) and fits [low, high); a fraction is the wrong type.
double wholeFloat(const Json& j, double low, double high, std::string_view fits) {
  const double v = j.get<double>();
  // 1.5 stops here as a wrong type, while 1e30 is whole and fails the range test below.
  if (!std::isfinite(v) || v != std::trunc(v)) throw typeMismatch("a whole number");
  // The upper limit is exclusive because the callers pass 2^63 or 2^64, which a double holds
  // exactly though the integer type does not. Values that pass can be cast without overflow.
  if (v < low || v >= high)
    throw LinkCodingError(Kind::dataCorrupted, "The number does not fit " + std::string(fits) + ".");
  return v;
}

}  // namespace

Json LinkCoding<bool>::encode(const bool& v) { return Json(v); }
bool LinkCoding<bool>::decode(const Json& j) {
  if (!j.is_boolean()) throw typeMismatch("a Boolean");
  return j.get<bool>();
}

Json LinkCoding<std::int64_t>::encode(const std::int64_t& v) { return Json(v); }
std::int64_t LinkCoding<std::int64_t>::decode(const Json& j) {
  // The library stores parsed non-negative numbers as unsigned and also answers yes to
  // is_number_integer() for them, so this kind is tested first. 9223372036854775808 is one too
  // large and is refused.
  if (j.is_number_unsigned()) {
    if (j.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      throw LinkCodingError(Kind::dataCorrupted, "The number does not fit a signed 64-bit integer.");
    return static_cast<std::int64_t>(j.get<std::uint64_t>());
  }
  if (j.is_number_float())
    return static_cast<std::int64_t>(
        wholeFloat(j, -9223372036854775808.0, 9223372036854775808.0, "a signed 64-bit integer"));
  if (!j.is_number_integer()) throw typeMismatch("a whole number");
  return j.get<std::int64_t>();
}

Json LinkCoding<std::uint64_t>::encode(const std::uint64_t& v) { return Json(v); }
std::uint64_t LinkCoding<std::uint64_t>::decode(const Json& j) {
  // The signed kind is refused whatever its value; in parsed text it comes from a minus sign.
  // Floats are judged by value below, so 5.0 reads as 5 and -1.0 is out of range.
  if (j.is_number_integer() && !j.is_number_unsigned())
    throw LinkCodingError(Kind::dataCorrupted, "The number does not fit an unsigned 64-bit integer.");
  if (j.is_number_float())
    return static_cast<std::uint64_t>(wholeFloat(j, 0.0, 18446744073709551616.0, "an unsigned 64-bit integer"));
  if (!j.is_number_unsigned()) throw typeMismatch("a whole number");
  return j.get<std::uint64_t>();
}

Json LinkCoding<std::uint16_t>::encode(const std::uint16_t& v) { return Json(static_cast<std::uint64_t>(v)); }
std::uint16_t LinkCoding<std::uint16_t>::decode(const Json& j) {
  // Goes through the 64-bit reader to share its rules: 8080.0 reads as 8080, and -1 fails there
  // before the limit below is reached.
  const std::uint64_t v = LinkCoding<std::uint64_t>::decode(j);
  if (v > 65535) throw LinkCodingError(Kind::dataCorrupted, "The number does not fit an unsigned 16-bit integer.");
  return static_cast<std::uint16_t>(v);
}

Json LinkCoding<double>::encode(const double& v) {
  // JSON has no spelling for NaN or infinity, and the library would write null in their place.
  if (!std::isfinite(v)) throw LinkCodingError(Kind::invalidValue, "A number that is not finite cannot be written.");
  return encodeReal(v);
}
double LinkCoding<double>::decode(const Json& j) {
  // Whole numbers are accepted too: 3 reads as 3.0. Beyond 2^53 an integer may be rounded to the
  // nearest double.
  if (!j.is_number()) throw typeMismatch("a number");
  return j.get<double>();
}

Json LinkCoding<std::string>::encode(const std::string& v) { return Json(v); }
std::string LinkCoding<std::string>::decode(const Json& j) {
  if (!j.is_string()) throw typeMismatch("a string");
  return j.get<std::string>();
}

Json LinkCoding<Uuid>::encode(const Uuid& v) { return Json(v.text()); }
Uuid LinkCoding<Uuid>::decode(const Json& j) {
  if (!j.is_string()) throw typeMismatch("a string");
  const auto parsed = Uuid::parse(j.get_ref<const std::string&>());
  if (!parsed) throw LinkCodingError(Kind::dataCorrupted, "Attempted to decode UUID from invalid UUID string.");
  return *parsed;
}

// Uses base64Encode()'s text as it is, padding included, unlike Canonical::base64URL().
Json LinkCoding<LinkBytes>::encode(const LinkBytes& v) { return Json(base64Encode(v.data)); }
LinkBytes LinkCoding<LinkBytes>::decode(const Json& j) {
  if (!j.is_string()) throw typeMismatch("a string");
  auto bytes = base64Decode(j.get_ref<const std::string&>());
  if (!bytes) throw LinkCodingError(Kind::dataCorrupted, "Encountered Data is not valid Base64.");
  return {std::move(*bytes)};
}

// Throws for dates that dateString() cannot write, and drops what is finer than a millisecond.
Json LinkCoding<LinkDate>::encode(const LinkDate& v) { return Json(Canonical::dateString(v)); }
LinkDate LinkCoding<LinkDate>::decode(const Json& j) {
  if (!j.is_string()) throw typeMismatch("a string");
  const auto& text = j.get_ref<const std::string&>();
  const auto date = Canonical::parseDate(text);
  if (!date) throw LinkCodingError(Kind::dataCorrupted, "Bad date: " + text);
  return *date;
}

LinkObject::LinkObject(const Json& value) : object_(value) {
  if (!value.is_object()) throw typeMismatch("an object");
}

// Finds which one of `names` the object has as a key, and returns its index with a pointer to its
// value. The pointer leads into `value`, which must outlive it. For names "a", "b", the object
// {"b": {}} gives index 1, while {"a": {}, "b": {}} is refused. Keys outside `names` are not
// counted.
std::pair<std::size_t, const Json*> link_detail::findCase(const Json& value, std::span<const std::string_view> names) {
  if (!value.is_object()) throw typeMismatch("an object");
  std::optional<std::pair<std::size_t, const Json*>> found;
  bool several = false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto it = value.find(names[i]);
    if (it == value.end()) continue;
    if (found) several = true;
    found = {i, &*it};
  }
  if (!found || several) throw LinkCodingError(Kind::typeMismatch, "Invalid number of keys found, expected one.");
  // A case without contents may carry null instead of an object.
  if (!found->second->is_null() && !found->second->is_object()) {
    LinkCodingError e = typeMismatch("an object");
    // The key is added here since the error concerns its value: "Type mismatch at b: Expected an
    // object."
    e.prependKey(names[found->first]);
    throw e;
  }
  return *found;
}

}  // namespace brevanto
