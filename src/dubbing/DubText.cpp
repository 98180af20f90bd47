/*
 * Words the requests for translating and shortening lines, reads the answers back, and turns
 * subtitle text into timed words. Requests go out through the `ask` handed in, and parseAnswer
 * reads the reply for both translate and shorten, so prompts and parser have to agree on ids.
 * protectTerms and restoreTerms belong on either side of a translation, joined by the list that
 * the first returns. parseSubtitles stands apart from these and needs no request.
 */
#include "dubbing/DubText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include <QRegularExpression>

#include "dubbing/DubLanguages.h"
#include "foundation/Joined.h"
#include "foundation/Json.h"
#include "foundation/Text.h"

namespace brevanto::DubText {

namespace {

// A letter or digit on either side rules a match out, so "art" is found in "art," but not in
// "party". This also works for a term ending in a sign, such as "C++", where \b would not match
// before a space; escaping keeps the plus signs literal.
QRegularExpression wholeWord(const QString& literal) {
  return QRegularExpression("(?<![\\p{L}\\p{N}])" + QRegularExpression::escape(literal) + "(?![\\p{L}\\p{N}])",
                            QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
}

// A text that can't be dumped becomes an empty JSON string, so its row keeps its shape and the
// other lines can still be asked for.
std::string jsonString(const std::string& text) {
  try {
    return Json(text).dump();
  } catch (const std::exception&) {
    return "\"\"";
  }
}

}  // namespace

std::pair<std::string, std::vector<std::string>> protectTerms(const std::string& text,
                                                              const std::vector<std::string>& terms) {
  std::vector<std::string> used;
  for (const auto& t : terms)
    if (t.find_first_not_of(" \t") != std::string::npos) used.push_back(t);
  // Longest first, or "New York" would be replaced inside "New York Times" and the longer term
  // would not be found.
  std::stable_sort(used.begin(), used.end(),
                   [](const std::string& a, const std::string& b) { return characterCount(a) > characterCount(b); });
  QString current = QString::fromStdString(text);
  std::vector<std::string> recorded;
  for (const auto& term : used) {
    const QRegularExpression pattern = wholeWord(QString::fromStdString(term));
    if (!pattern.isValid() || !pattern.match(current).hasMatch()) continue;
    // Numbers follow the terms found, not the list given: if the first is absent, the second
    // becomes ZQX1. restoreTerms therefore needs the returned list, in its order.
    recorded.push_back(term);
    current.replace(pattern, QString::fromStdString("ZQX" + std::to_string(recorded.size())));
  }
  return {current.toStdString(), recorded};
}

std::pair<std::string, std::vector<std::string>> restoreTerms(std::string text, const std::vector<std::string>& terms) {
  QString current = QString::fromStdString(text);
  std::vector<std::string> missing;
  // Goes from the highest number down, because ZQX1 is also the beginning of ZQX12 and would leave
  // a stray 2. Inserting at the front keeps the missing terms in list order.
  for (std::size_t i = terms.size(); i-- > 0;) {
    const QString marker = QString::fromStdString("ZQX" + std::to_string(i + 1));
    if (!current.contains(marker, Qt::CaseInsensitive)) {
      missing.insert(missing.begin(), terms[i]);
      continue;
    }
    current.replace(marker, QString::fromStdString(terms[i]), Qt::CaseInsensitive);
  }
  return {current.toStdString(), missing};
}

std::string translationPrompt(const std::vector<DubLine>& batch, std::string_view source, std::string_view target,
                              const std::vector<std::string>& keep) {
  const std::string s = DubLanguages::nameOf(source), t = DubLanguages::nameOf(target);
  const std::string k = keep.empty() ? "(none)" : joinedTexts(keep, ", ");
  std::string prompt = "Translate these spoken lines from " + s + " to " + t +
                       " for a dub in the speaker's own voice.\nWrite how a person speaks " + t +
                       " aloud, in its own script, not a word-for-word rendering. Each line must be\nsayable in about "
                       "`seconds` at a natural pace, so keep it about as long as the original or shorter. Keep these "
                       "exactly as they are,\nuntranslated and in their original spelling: " +
                       k + ". Keep numbers as digits.\nReturn every id once.\n";
  std::vector<std::string> rows;
  for (const auto& l : batch) {
    char seconds[32];
    // The line's own length, without the pause after it: 1000 to 3500 ms gives 2.5.
    std::snprintf(seconds, sizeof seconds, "%.1f", (l.sourceEndMs - l.sourceStartMs) / 1000);
    rows.push_back("{\"id\": " + std::to_string(l.id) + ", \"seconds\": " + seconds +
                   ", \"text\": " + jsonString(l.original) + "}");
  }
  return prompt + joinedTexts(rows, "\n");
}

// Ids are not checked against the lines sent, so a caller may find some absent and others it never
// asked for.
std::map<int, std::string> parseAnswer(std::string_view answer) {
  const Json j = parseJson(answer);
  requireObject(j);
  const auto lines = readRequired<std::vector<Json>>(j, "lines");
  std::map<int, std::string> out;
  for (const Json& item : lines) {
    requireObject(item);
    const int id = readRequired<int>(item, "id");
    const std::string text(trimWhitespace(readRequired<std::string>(item, "text")));
    out.emplace(id, text);  // the first of an id wins
  }
  return out;
}

// Takes its arguments by value, because references could dangle while the coroutine waits. Batches
// go one after another, and an exception in one gives up the answers already gathered.
QCoro::Task<std::map<int, std::string>> translate(std::vector<DubLine> lines, std::string source, std::string target,
                                                  std::vector<std::string> keep, Ask ask) {
  std::map<int, std::string> out;
  for (std::size_t from = 0; from < lines.size(); from += kBatch) {
    const std::vector<DubLine> batch(lines.begin() + std::ptrdiff_t(from),
                                     lines.begin() + std::ptrdiff_t(std::min(lines.size(), from + kBatch)));
    QCoro::Task<std::string> asking =
        ask(std::string(kTranslateSystem), translationPrompt(batch, source, target, keep));
    const std::string answer = co_await std::move(asking);
    for (auto& [id, text] : parseAnswer(answer)) out.emplace(id, std::move(text));
  }
  co_return out;
}

std::string shortenPrompt(const DubLine& line, std::string_view language, int most,
                          const std::vector<std::string>& keep) {
  const std::string t = DubLanguages::nameOf(language);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", (line.sourceEndMs - line.sourceStartMs) / 1000);
  return "This " + t + " line is spoken in a dub and has to fit in " + seconds + " seconds.\nRewrite it in " + t +
         " in at most " + std::to_string(most) + " characters, same meaning, natural spoken style, its own script.\n" +
         "Keep exactly as they are: " + (keep.empty() ? std::string("(none)") : joinedTexts(keep, ", ")) +
         ".\nThe original (" + std::to_string(characterCount(line.original)) +
         " characters of the source language): " + line.original + "\nThe line now: " + line.translation.value_or("") +
         "\nReturn it as the only item, with id " + std::to_string(line.id) + ".";
}

QCoro::Task<std::string> shorten(DubLine line, std::string language, int most, std::vector<std::string> keep, Ask ask) {
  QCoro::Task<std::string> asking = ask(std::string(kShortenSystem), shortenPrompt(line, language, most, keep));
  const std::string answer = co_await std::move(asking);
  const auto map = parseAnswer(answer);
  std::string text;
  // An answer under another id is still used, since a single line was asked for; among several,
  // the lowest id is taken.
  if (const auto it = map.find(line.id); it != map.end())
    text = it->second;
  else if (!map.empty())
    text = map.begin()->second;
  if (text.empty()) throw Error("The shorter line came back unreadable: no line.");
  co_return text;
}

namespace {

// The parts are views into `text`, which has to outlive them. Separators side by side give empty
// parts, and a text without any comes back whole.
std::vector<std::string_view> split(std::string_view text, std::string_view at) {
  std::vector<std::string_view> parts;
  for (std::size_t from = 0;;) {
    const std::size_t found = text.find(at, from);
    if (found == std::string_view::npos) {
      parts.push_back(text.substr(from));
      return parts;
    }
    parts.push_back(text.substr(from, found - from));
    from = found + at.size();
  }
}

// from_chars ignores the locale and takes no leading space or plus sign. It does read "inf" and
// "nan", hence the test for a finite value. The whole text has to be used, so "12s" gives none.
std::optional<double> decimal(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string withoutTags(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A tag needs a later ">" with something in between, so "a < b" and "<>" stay as they are.
    if (text[i] == '<') {
      const std::size_t close = text.find('>', i + 1);
      if (close != std::string_view::npos && close > i + 1) {
        i = close;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace

// "01:02,500" gives 62,500 ms and "1:00:02.5" gives 3,602,500. Unreadable seconds give none, while
// unreadable minutes or hours count as 0.
std::optional<double> parseTimestamp(std::string_view text) {
  std::string dotted(text);
  std::ranges::replace(dotted, ',', '.');
  std::vector<std::string_view> parts;
  for (auto part : split(dotted, ":"))
    if (!part.empty()) parts.push_back(part);
  if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
  const auto seconds = decimal(parts.back());
  if (!seconds) return std::nullopt;
  const double minutes = decimal(parts[parts.size() - 2]).value_or(0);
  const double hours = parts.size() == 3 ? decimal(parts[0]).value_or(0) : 0;
  return (*seconds + (hours * 60 + minutes) * 60) * 1000;
}

std::vector<Word> parseSubtitles(std::string_view text, double offsetMs) {
  std::string unified;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Cues are parted by two line feeds in a row, which \r\n pairs would hide.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    unified += text[i];
  }
  std::vector<Word> words;
  for (const std::string_view cue : split(unified, "\n\n")) {
    std::vector<std::string_view> lines;
    for (auto line : split(cue, "\n"))
      if (!line.empty()) lines.push_back(line);
    // Lines above the timing, such as a cue's number, are passed over, and a block without a
    // timing gives no words.
    const auto timing = std::ranges::find_if(lines, [](std::string_view l) { return l.find("-->") != l.npos; });
    if (timing == lines.end()) continue;
    const auto ends = split(*timing, "-->");
    if (ends.size() != 2) continue;
    // Cuts at the first space after the time, so settings that follow it, as in "00:05.000
    // align:start", don't spoil the number.
    const auto time = [](std::string_view part) {
      const std::size_t first = part.find_first_not_of(" \t");
      part = first == part.npos ? std::string_view() : part.substr(first);
      return parseTimestamp(part.substr(0, part.find(' ')));
    };
    const auto start = time(ends[0]), end = time(ends[1]);
    if (!start || !end || !(*start < *end)) continue;
    std::string spoken;
    for (auto line = timing + 1; line != lines.end(); ++line) {
      if (!spoken.empty()) spoken += ' ';
      spoken += *line;
    }
    // Tags go after the lines are joined, so one that opens on a line and closes on the next is
    // removed too.
    const auto spread = Word::spread(withoutTags(spoken), std::nullopt, *start + offsetMs, *end + offsetMs);
    words.insert(words.end(), spread.begin(), spread.end());
  }
  return words;
}

}  // namespace brevanto::DubText
