/*
 * Turns two text tables linked into the program into hash maps: one from English words to stresses
 * and rhyme, one from single characters to a tone. The accessors at the end ask for a table's
 * bytes by name, hand them to the matching parser and keep the result in a function-local static.
 * Both parsers share one line splitter, whose fields are views into the text, so they copy
 * whatever they store.
 */
#include "voice/lyrics/PronunciationData.h"

#include <charconv>
#include <cstddef>

#include <unicode/utf8.h>

extern "C" {
extern const char bv_lyrics_cmudict_begin[];
extern const char bv_lyrics_cmudict_end[];
extern const char bv_lyrics_cantonese_begin[];
extern const char bv_lyrics_cantonese_end[];
}

namespace brevanto::PronunciationData {

namespace {

// Calls each(fields) for every non-empty line, the line split at every TAB with
// empty fields kept.
template <class F>
void forEachLine(std::string_view text, F&& each) {
  // One vector serves every line and is refilled before each call, so a callback must not keep a
  // reference to it.
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    // For a last line without a newline this lands one past the size, which ends the loop.
    start = end + 1;
    if (line.empty()) continue;
    fields.clear();
    std::size_t from = 0;
    for (;;) {
      const std::size_t tab = line.find('\t', from);
      fields.push_back(line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from));
      if (tab == std::string_view::npos) break;
      from = tab + 1;
    }
    each(fields);
  }
}

std::optional<std::string_view> embedded(const char* begin, const char* end) {
  // Equal bounds mean the table holds no bytes, reported as no table rather than as an empty view.
  if (end <= begin) return std::nullopt;
  return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

}  // namespace

std::optional<std::string_view> resource(std::string_view name) {
  if (name == "cmudict-stress") return embedded(bv_lyrics_cmudict_begin, bv_lyrics_cmudict_end);
  if (name == "cantonese-tones") return embedded(bv_lyrics_cantonese_begin, bv_lyrics_cantonese_end);
  return std::nullopt;
}

CmuTable parseCmu(std::string_view text) {
  CmuTable table;
  if (text.empty()) return table;
  table.reserve(130000);
  forEachLine(text, [&table](const std::vector<std::string_view>& fields) {
    if (fields.size() != 3) return;
    Entry entry;
    // "hello TAB 01 TAB OW1" gives stresses {0, 1} and rhyme "OW1".
    for (char c : fields[1])
      if (c >= '0' && c <= '9') entry.stresses.push_back(c - '0');
    entry.rhyme = std::string(fields[2]);
    table.insert_or_assign(std::string(fields[0]), std::move(entry));
  });
  return table;
}

ToneTable parseCantoneseTones(std::string_view text) {
  ToneTable table;
  if (text.empty()) return table;
  table.reserve(22000);
  forEachLine(text, [&table](const std::vector<std::string_view>& fields) {
    if (fields.size() != 2) return;
    int tone = 0;
    const auto* first = fields[0].data();
    const auto* last = first + fields[0].size();
    const auto [end, ec] = std::from_chars(first, last, tone);
    // The whole field must be the number: "3" passes, "3a" stops short of the end, and an empty
    // field is an error.
    if (ec != std::errc() || end != last) return;
    const auto* s = reinterpret_cast<const uint8_t*>(fields[1].data());
    const auto length = static_cast<int32_t>(fields[1].size());
    for (int32_t i = 0; i < length;) {
      const int32_t at = i;
      UChar32 c;
      // Moves i forward even over malformed bytes, so the loop cannot stall. A three-byte
      // character at 3 leaves i at 6, and the key is those three bytes.
      U8_NEXT(s, i, length, c);
      if (c < 0) continue;  // a byte that is no character
      table.insert_or_assign(
          std::string(fields[1].substr(static_cast<std::size_t>(at), static_cast<std::size_t>(i - at))), tone);
    }
  });
  return table;
}

const CmuTable& cmu() {
  static const CmuTable table = parseCmu(resource("cmudict-stress").value_or(std::string_view()));
  return table;
}

const ToneTable& cantoneseTones() {
  static const ToneTable table = parseCantoneseTones(resource("cantonese-tones").value_or(std::string_view()));
  return table;
}

}  // namespace brevanto::PronunciationData
