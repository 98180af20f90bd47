#include "dubbing/DubText.h"

#include <algorithm>
#include <cstdio>

#include <QRegularExpression>

#include "dubbing/DubLanguages.h"
#include "foundation/Joined.h"
#include "foundation/Json.h"
#include "foundation/Text.h"

namespace brevanto::DubText {

namespace {

QRegularExpression wholeWord(const QString& literal) {
  return QRegularExpression("(?<![\\p{L}\\p{N}])" + QRegularExpression::escape(literal) + "(?![\\p{L}\\p{N}])",
                            QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
}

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
  std::stable_sort(used.begin(), used.end(),
                   [](const std::string& a, const std::string& b) { return characterCount(a) > characterCount(b); });
  QString current = QString::fromStdString(text);
  std::vector<std::string> recorded;
  for (const auto& term : used) {
    const QRegularExpression pattern = wholeWord(QString::fromStdString(term));
    if (!pattern.isValid() || !pattern.match(current).hasMatch()) continue;
    recorded.push_back(term);
    current.replace(pattern, QString::fromStdString("ZQX" + std::to_string(recorded.size())));
  }
  return {current.toStdString(), recorded};
}

std::pair<std::string, std::vector<std::string>> restoreTerms(std::string text, const std::vector<std::string>& terms) {
  QString current = QString::fromStdString(text);
  std::vector<std::string> missing;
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
    std::snprintf(seconds, sizeof seconds, "%.1f", (l.sourceEndMs - l.sourceStartMs) / 1000);
    rows.push_back("{\"id\": " + std::to_string(l.id) + ", \"seconds\": " + seconds +
                   ", \"text\": " + jsonString(l.original) + "}");
  }
  return prompt + joinedTexts(rows, "\n");
}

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
  if (const auto it = map.find(line.id); it != map.end())
    text = it->second;
  else if (!map.empty())
    text = map.begin()->second;
  if (text.empty()) throw Error("The shorter line came back unreadable: no line.");
  co_return text;
}

}  // namespace brevanto::DubText
