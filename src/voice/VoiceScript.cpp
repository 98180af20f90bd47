/*
 * Turns a written voiceover script into spoken lines with pauses, and those lines into timings,
 * word timings, subtitles, speech markup and JSON. lines() does the parsing: for each row it takes
 * out pause marks, other bracketed text, trailing slashes and a leading direction, then cuts long
 * text into sentences and collects stressed words. Its result feeds estimatedSeconds() before
 * audio exists and timing() once the clip lengths are known. The placements from timing() in turn
 * feed words() and srt(). Text is handled as UTF-32 where single characters matter and kept as
 * UTF-8 elsewhere.
 */
#include "voice/VoiceScript.h"

#include <clocale>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>
#include <locale.h>

#include <QChar>
#include <QRegularExpression>
#include <QString>

#include "foundation/Error.h"
#include "foundation/Text.h"

namespace brevanto::VoiceScript {

namespace {

using U32 = std::u32string;

// Each element of the result is a whole code point, so loops can classify, drop or cut at
// characters without splitting a multi-byte sequence.
U32 wide(std::string_view utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).toStdU32String(); }
std::string narrow(const U32& text) { return QString::fromStdU32String(text).toStdString(); }

// Space separators and the tab; line breaks are not spaces here.
bool isSpace(char32_t c) { return c == U'\t' || QChar::category(c) == QChar::Separator_Space; }
bool isNewline(char32_t c) {
  return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0x85 || c == 0x2028 || c == 0x2029;
}
bool isWhitespaceOrNewline(char32_t c) { return isSpace(c) || isNewline(c); }

// The default strips spaces and tabs but leaves line breaks at the ends; pass
// isWhitespaceOrNewline to drop those as well. Text made up of stripped characters gives an empty
// result.
U32 trimmed(const U32& text, bool (*strip)(char32_t) = isSpace) {
  std::size_t start = 0, end = text.size();
  while (start < end && strip(text[start])) ++start;
  while (end > start && strip(text[end - 1])) --end;
  return text.substr(start, end - start);
}

// Every "  " becomes " " in one left-to-right pass (three spaces become two).
U32 singleSpaced(const U32& text) {
  U32 out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == U' ' && i + 1 < text.size() && text[i + 1] == U' ') {
      out += U' ';
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

// The size test comes first because the unsigned subtraction would wrap for a text shorter than
// the tail.
bool endsWith(const U32& text, std::u32string_view tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The C library's reader in the C locale, which must consume the whole text.
std::optional<double> decimal(const std::string& text) {
  if (text.empty()) return std::nullopt;
  // Created once and kept for the life of the process. A fixed locale makes "1.5" read the same
  // where the user's locale writes a decimal comma.
  static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
  char* end = nullptr;
  const double value = strtod_l(text.c_str(), &end, c);
  // strtod skips leading white space by itself, so that is refused separately. It also accepts
  // "inf" and "nan", which callers must handle, as pauseMs does.
  if (end != text.c_str() + text.size() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
  return value;
}

// NaN fails both tests, so timing() can replace any bad length with zero before it reaches the
// running cursor.
bool usable(double v) { return std::isfinite(v) && v >= 0; }

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  // An empty search text would match at the same position forever.
  if (from.empty()) return text;
  std::string out;
  std::size_t at = 0;
  // The search resumes after the match in the source text, so inserted text is not searched again.
  for (std::size_t hit; (hit = text.find(from, at)) != std::string::npos; at = hit + from.size())
    out.append(text, at, hit - at).append(to);
  return out.append(text, at);
}

std::string escaped(std::string_view text) {
  // The ampersand must go first. Done later, it would turn the "&lt;" made from "<" into
  // "&amp;lt;".
  std::string s = replaceAll(std::string(text), "&", "&amp;");
  s = replaceAll(std::move(s), "<", "&lt;");
  s = replaceAll(std::move(s), ">", "&gt;");
  return replaceAll(std::move(s), "\"", "&quot;");
}

// Returns a reference into j, so j must outlive its use.
const Json& required(const Json& j, const char* key) {
  if (!j.is_object()) throw Error("A voiceover record is not an object.");
  const auto it = j.find(key);
  if (it == j.end()) throw Error(std::string("A voiceover record has no \"") + key + "\".");
  return *it;
}

// Turns the JSON library's own exceptions into an Error that names the key; the Error that
// required() throws for a missing key passes through as it is.
template <class T>
T field(const Json& j, const char* key) {
  try {
    return required(j, key).get<T>();
  } catch (const Json::exception&) {
    throw Error(std::string("A voiceover record's \"") + key + "\" has the wrong type.");
  }
}

}  // namespace

// paceFromRaw() finds a pace by comparing with these exact strings, case included, so changing one
// makes the old spelling unreadable.
std::string_view rawValue(Pace pace) {
  switch (pace) {
    case Pace::slower:
      return "Slower";
    case Pace::natural:
      return "Natural";
    case Pace::faster:
      return "Faster";
  }
  return "Natural";
}

std::optional<Pace> paceFromRaw(std::string_view raw) {
  for (Pace p : kPaces)
    if (rawValue(p) == raw) return p;
  return std::nullopt;
}

std::string_view instruction(Pace pace) {
  switch (pace) {
    case Pace::slower:
      return "a little slower than usual";
    case Pace::natural:
      return "natural pace";
    case Pace::faster:
      return "a little faster, brisk";
  }
  return "natural pace";
}

// Used by estimatedSeconds(): at 150 a word takes 0.4 seconds.
int wordsPerMinute(Pace pace) {
  switch (pace) {
    case Pace::slower:
      return 135;
    case Pace::natural:
      return 150;
    case Pace::faster:
      return 168;
  }
  return 150;
}

std::vector<std::string> splitWords(std::string_view text) {
  std::vector<std::string> words;
  U32 word;
  for (char32_t c : wide(text)) {
    if (isWhitespaceOrNewline(c)) {
      if (!word.empty()) words.push_back(narrow(word));
      word.clear();
    } else {
      word += c;
    }
  }
  // Text rarely ends in white space, so the last word has to be stored after the loop.
  if (!word.empty()) words.push_back(narrow(word));
  return words;
}

// Reads the part after "pause". A plain number means seconds: "300ms" gives 300, "1.5s" gives 1500
// and "2" gives 2000. Nothing, or text that is no number, gives 500. Negative or non-finite values
// give 0, and "9" is held to 5000. Units must be lowercase, which takeMarks ensures.
double pauseMs(std::string_view argument) {
  std::string a;
  for (char c : argument)
    if (c != ' ') a += c;
  if (a.empty()) return 500;
  double ms = 500;
  if (a.ends_with("ms") && decimal(a.substr(0, a.size() - 2))) {
    ms = *decimal(a.substr(0, a.size() - 2));
  } else if (a.ends_with("s") && decimal(a.substr(0, a.size() - 1))) {
    ms = *decimal(a.substr(0, a.size() - 1)) * 1000;
  } else if (decimal(a)) {
    ms = *decimal(a) * 1000;
  }
  if (!std::isfinite(ms) || ms < 0) return 0;
  return std::min(ms, 5000.0);
}

// Removes the beat and pause marks and adds their lengths to `pause`, which the caller must have
// initialized. "Wait [pause 1s] now [beat]" adds 1000 and 500 and leaves two spaces where the
// first mark stood, which stripBrackets then merges.
std::string takeMarks(std::string_view text, double& pause) {
  static const QRegularExpression mark(
      R"(\[\s*(beat|pause[^\]]*)\])",
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
  // Each removal shifts the text, so matching starts over from the beginning; the loop ends
  // because every round shortens the string.
  for (auto match = mark.match(s); match.hasMatch(); match = mark.match(s)) {
    const QString inner = match.captured(0).mid(1, match.capturedLength(0) - 2).toLower();
    const U32 word = trimmed(inner.toStdU32String());
    if (word == U"beat") {
      pause += 500;
    } else {
      // The pattern guarantees that a word other than "beat" starts with the five letters of
      // "pause"; what follows is the argument.
      pause += pauseMs(narrow(trimmed(word.substr(5))));
    }
    s.remove(match.capturedStart(0), match.capturedLength(0));
  }
  return s.toStdString();
}

// Drops bracketed text, nested brackets included. A stray "]" is dropped without making the depth
// negative, while a "[" that is never closed swallows the rest. Run takeMarks first, or the pause
// marks would vanish here uncounted.
std::string stripBrackets(std::string_view text) {
  U32 out;
  int depth = 0;
  for (char32_t c : wide(text)) {
    if (c == U'[') {
      ++depth;
    } else if (c == U']') {
      depth = std::max(0, depth - 1);
    } else if (depth == 0) {
      out += c;
    }
  }
  return narrow(singleSpaced(out));
}

std::vector<std::string> sentences(std::string_view text) {
  // Text under 26 words stays whole, however many sentences it holds, and is returned untrimmed.
  if (splitWords(text).size() < 26) return {std::string(text)};
  std::vector<std::string> out;
  U32 buffer;
  const auto close = [&] {
    const U32 sentence = trimmed(buffer);
    if (!sentence.empty()) out.push_back(narrow(sentence));
    buffer.clear();
  };
  for (char32_t c : wide(text)) {
    buffer += c;
    if (std::u32string_view(U".?!\u3002\uFF1F\uFF01\u0964").find(c) != std::u32string_view::npos) close();
  }
  // Keeps words that follow the last end mark.
  close();
  return out;
}

// Asterisks switch stress on and off and are left out of the text: "Press *Save* now" gives "Press
// Save now" with "Save" as a stressed word. A stretch is recorded at its closing asterisk, so an
// unclosed one stays in the text without being stressed.
Stressed stress(std::string_view text) {
  Stressed result;
  U32 kept, word;
  bool inside = false;
  for (char32_t c : wide(text)) {
    if (c == U'*') {
      if (inside && !word.empty()) result.words.push_back(narrow(word));
      word.clear();
      inside = !inside;
      continue;
    }
    kept += c;
    if (inside) word += c;
  }
  result.text = narrow(trimmed(singleSpaced(kept)));
  return result;
}

double naturalPauseMs(std::string_view text) {
  const U32 t = trimmed(wide(text));
  // Tested before the switch, where three dots would count as a single full stop and give 380.
  if (endsWith(t, U"\u2026") || endsWith(t, U"...")) return 550;
  // back() must not be called on an empty string.
  if (t.empty()) return 300;
  switch (t.back()) {
    case U'?':
    case U'\uFF1F':
      return 450;
    case U'!':
    case U'\uFF01':
      return 420;
    case U'.':
    case U'\u3002':
    case U'\u0964':
    case U'\u0965':
      return 380;
    case U',':
    case U'\uFF0C':
    case U';':
    case U':':
    case U'\u2014':
    case U'-':
      return 200;
    default:
      return 300;
  }
}

std::vector<Line> lines(std::string_view script) {
  std::vector<Line> result;
  // trimmed() does not strip a carriage return, so one left at the end of a row would become part
  // of the line and hide its last mark from naturalPauseMs.
  const std::string text = replaceAll(std::string(script), "\r\n", "\n");
  std::size_t at = 0;
  // The test is <= so that an empty piece after a final line break is visited too. It lengthens
  // the last line's pause, which timing() and estimatedSeconds() leave out.
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const U32 piece = trimmed(wide(std::string_view(text).substr(at, end - at)));
    at = end + 1;
    if (piece.empty()) {
      if (!result.empty()) result.back().pauseAfterMs += 400;
      continue;
    }
    // A row starting with # is skipped entirely: it is not spoken and, unlike an empty row, adds
    // no pause.
    if (piece.front() == U'#') continue;
    double pause = 0;
    U32 rest = wide(stripBrackets(takeMarks(narrow(piece), pause)));
    if (endsWith(rest, U"//")) {
      pause += 600;
      rest.resize(rest.size() - 2);
    } else if (endsWith(rest, U" /") || rest == U"/") {
      pause += 250;
      rest.pop_back();
    }
    rest = trimmed(rest);
    std::optional<std::string> direction;
    if (!rest.empty() && rest.front() == U'(') {
      const auto close = rest.find(U')');
      // Without a closing parenthesis the text stays as spoken words. Empty parentheses are
      // removed but set no direction.
      if (close != U32::npos) {
        const U32 inner = trimmed(rest.substr(1, close - 1));
        if (!inner.empty()) direction = narrow(inner);
        rest = trimmed(rest.substr(close + 1));
      }
    }
    // A row with only marks lengthens the pause of the line before it; ahead of the first line
    // there is nothing to lengthen and the pause is dropped.
    if (rest.empty()) {
      if (!result.empty()) result.back().pauseAfterMs += pause;
      continue;
    }
    const auto parts = sentences(narrow(rest));
    // Each sentence gets its own natural pause and a copy of the row's direction, while the marked
    // pause goes to the last one. "Done. [pause 1s]" ends with 380 + 1000 = 1380 ms, and an empty
    // row after it makes that 1780.
    for (std::size_t i = 0; i < parts.size(); ++i) {
      Stressed s = stress(parts[i]);
      if (s.text.empty()) continue;
      Line line{s.text, direction, std::move(s.words), naturalPauseMs(s.text)};
      if (i + 1 == parts.size()) line.pauseAfterMs += pause;
      result.push_back(std::move(line));
    }
  }
  return result;
}

std::size_t characterCount(std::span<const Line> lines) {
  std::size_t n = 0;
  // The namespace is spelled out because this function's own name hides the outer one.
  for (const Line& l : lines) n += brevanto::characterCount(l.spoken);
  return n;
}

double estimatedSeconds(std::span<const Line> lines, Pace pace) {
  if (lines.empty()) return 0;
  std::size_t words = 0;
  double pauses = kLeadInMs + kTailMs;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    words += splitWords(lines[i].spoken).size();
    // The last line's pause is left out, since kTailMs already covers the end, as the tail does in
    // timing().
    if (i + 1 < lines.size()) pauses += lines[i].pauseAfterMs;
  }
  // The cast avoids integer division, which would make 30 words at 150 a minute come out as 0
  // instead of 12 seconds.
  return pauses / 1000 + double(words) / wordsPerMinute(pace) * 60;
}

// Lays the lines end to end with their pauses between them. With a lead-in of 200, lengths of 1000
// and 800, a first pause of 380 and a tail of 500, the lines run 200 to 1200 and 1580 to 2380, and
// the total is 2880. A line without a usable length takes no time but still gets a placement, so
// indexes match the input.
Timing timing(std::span<const Line> lines, std::span<const double> durationsMs, double leadInMs, double tailMs) {
  Timing t;
  double cursor = usable(leadInMs) ? leadInMs : 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const double duration = i < durationsMs.size() && usable(durationsMs[i]) ? durationsMs[i] : 0;
    t.lines.push_back({int(i), lines[i].spoken, cursor, cursor + duration});
    cursor += duration;
    if (i + 1 < lines.size()) cursor += usable(lines[i].pauseAfterMs) ? lines[i].pauseAfterMs : 0;
    cursor = std::max(cursor, 0.0);
  }
  // A negative tail is allowed and shortens the total, but never below zero.
  t.totalMs = std::max(0.0, cursor + (std::isfinite(tailMs) ? tailMs : 0));
  return t;
}

// Shares the line's time among its words by character count plus one, an estimate rather than a
// measurement. "Go home" over 0 to 800 ms has weights 3 and 5, so the words run 0 to 300 and 300
// to 800. Each word starts where the previous one ends.
std::vector<Word> Placement::words() const {
  std::vector<Word> out;
  const auto pieces = splitWords(text);
  double total = 0;
  for (const auto& w : pieces) total += double(brevanto::characterCount(w) + 1);
  if (total == 0) return out;
  double running = startMs;
  for (const auto& w : pieces) {
    Word word;
    word.text = w;
    word.startMs = running;
    word.endMs = running + (endMs - startMs) * double(brevanto::characterCount(w) + 1) / total;
    running = word.endMs;
    out.push_back(std::move(word));
  }
  return out;
}

std::vector<Word> words(std::span<const Placement> placements) {
  std::vector<Word> out;
  for (const Placement& p : placements) {
    auto w = p.words();
    out.insert(out.end(), std::make_move_iterator(w.begin()), std::make_move_iterator(w.end()));
  }
  return out;
}

std::string srtTime(double ms) {
  // Rounding to whole milliseconds before splitting lets carries reach every field: 59999.6
  // becomes 00:01:00,000. For 3723004 the result is 01:02:03,004.
  const auto t = static_cast<long long>(std::round(ms));
  const long long hours = t / 3600000, minutes = t / 60000 - hours * 60, seconds = t / 1000 - (t / 60000) * 60;
  return fmt::format("{:02}:{:02}:{:02},{:03}", hours, minutes, seconds, t % 1000);
}

std::string srt(std::span<const Placement> placements) {
  std::string out;
  for (std::size_t i = 0; i < placements.size(); ++i) {
    // SubRip entries are separated by an empty line; each entry already ends its own text with a
    // line break.
    if (i > 0) out += "\n";
    const Placement& p = placements[i];
    out += std::to_string(i + 1) + "\n" + srtTime(p.startMs) + " --> " + srtTime(p.endMs) + "\n" + p.text + "\n";
  }
  return out;
}

std::string ssml(std::string_view text, std::span<const std::string> emphasis) {
  std::string body = escaped(text);
  std::vector<std::string> done;
  for (const auto& word : emphasis) {
    // A word listed twice is wrapped once; a second pass would nest another emphasis tag inside
    // the first.
    if (word.empty() || std::find(done.begin(), done.end(), word) != done.end()) continue;
    done.push_back(word);
    // The body is already escaped, so the word must be escaped the same way to be found: "R&D"
    // stands there as "R&amp;D".
    const std::string w = escaped(word);
    body = replaceAll(std::move(body), w, "<emphasis level=\"strong\">" + w + "</emphasis>");
  }
  return "<speak>" + body + "</speak>";
}

// Joins style, pace and direction with commas and skips blank parts. "Warm", the slower pace and
// "quietly" give "Warm, a little slower than usual, quietly". The natural pace adds nothing, so
// the result can be empty.
std::string instruction(std::string_view style, Pace pace, const std::optional<std::string>& direction) {
  std::string out;
  for (const std::string& part :
       {std::string(style), pace == Pace::natural ? std::string() : std::string(instruction(pace)),
        direction.value_or(std::string())}) {
    const U32 t = trimmed(wide(part), isWhitespaceOrNewline);
    if (t.empty()) continue;
    if (!out.empty()) out += ", ";
    out += narrow(t);
  }
  return out;
}

Json Line::toJson() const {
  Json j = {{"spoken", spoken}, {"emphasis", emphasis}, {"pauseAfterMs", pauseAfterMs}};
  // The key is written only when there is a direction; fromJson reads a missing key and a null
  // alike as none.
  if (direction) j["direction"] = *direction;
  return j;
}

Line Line::fromJson(const Json& j) {
  Line l;
  l.spoken = field<std::string>(j, "spoken");
  if (j.is_object() && j.contains("direction") && !j["direction"].is_null())
    l.direction = field<std::string>(j, "direction");
  l.emphasis = field<std::vector<std::string>>(j, "emphasis");
  l.pauseAfterMs = field<double>(j, "pauseAfterMs");
  return l;
}

Json Placement::toJson() const { return {{"index", index}, {"text", text}, {"startMs", startMs}, {"endMs", endMs}}; }

Placement Placement::fromJson(const Json& j) {
  // The values fill the members by position, so this order must follow the order in which
  // Placement declares them.
  return {field<int>(j, "index"), field<std::string>(j, "text"), field<double>(j, "startMs"),
          field<double>(j, "endMs")};
}

Json Timing::toJson() const {
  Json list = Json::array();
  for (const auto& p : lines) list.push_back(p.toJson());
  return {{"lines", list}, {"totalMs", totalMs}};
}

Timing Timing::fromJson(const Json& j) {
  Timing t;
  const Json& list = required(j, "lines");
  // Iterating a JSON object would walk its values, so anything but an array is refused before the
  // loop.
  if (!list.is_array()) throw Error("A voiceover record's \"lines\" has the wrong type.");
  for (const Json& p : list) t.lines.push_back(Placement::fromJson(p));
  t.totalMs = field<double>(j, "totalMs");
  return t;
}

}  // namespace brevanto::VoiceScript
