/*
 * Collects the takes of one song run with the details shown beside them, either from plain files
 * and run values or from a finished song job. Only the song path fills in labels and a keep
 * action; takes from files go by their position and leave keep empty, so callers have to test it
 * before calling.
 */
#include "generate/inputs/TakeSet.h"

#include <cmath>
#include <limits>

#include <QRegularExpression>
#include <QStandardPaths>

#include "generate/SongTakes.h"

namespace brevanto {

namespace {

std::optional<std::string> nonEmptyText(const RunValues& values, const char* key) {
  const auto found = values.find(key);
  if (found == values.end() || !found->second.is_string()) return std::nullopt;
  std::string text = found->second.get<std::string>();
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

TakeSet TakeSet::fromFiles(const std::vector<std::filesystem::path>& files, const RunValues& values) {
  TakeSet set;
  set.takes = files;
  set.style = nonEmptyText(values, "style");
  // The mood stands in only when the style is missing, empty or not a string.
  if (!set.style) set.style = nonEmptyText(values, "mood");
  if (const auto bpm = values.find("bpm"); bpm != values.end() && bpm->second.is_number()) {
    const double n = bpm->second.get<double>();
    // A tempo that is no whole number a take could have is left out.
    if (std::isfinite(n) && n > 0 && n < 100'000) set.bpm = static_cast<long long>(n);
  }
  set.lyrics = nonEmptyText(values, "lyrics");
  return set;
}

TakeSet TakeSet::fromSong(const SongResult& song, std::filesystem::path songLibrary, std::filesystem::path jobFolder) {
  TakeSet set;
  // Takes and labels grow in step, so one index serves both lists.
  for (const SongResult::Take& take : song.takes) {
    set.takes.push_back(take.url);
    set.labels.push_back(take.label);
  }
  if (song.made) {
    // Empty texts and a tempo of 0 stay unset, which lets the subtitle leave them out.
    if (!song.made->style.empty()) set.style = song.made->style;
    if (song.made->bpm > 0) set.bpm = song.made->bpm;
    if (!song.made->lyrics.empty()) set.lyrics = song.made->lyrics;
  }
  std::map<std::filesystem::path, std::string> letters;
  for (const SongResult::Take& take : song.takes) letters.emplace(take.url, take.label);  // the first label stays
  const std::string job = song.jobID;
  // The captures are copies, so keeping works after the song result is gone. QCoro tasks start at
  // once and this body never awaits, so the captures are read during the call; an await added
  // before their use would need the stored function to outlive the task.
  set.keep = [letters, job, songLibrary, jobFolder](std::filesystem::path take) -> QCoro::Task<std::filesystem::path> {
    const auto letter = letters.find(take);
    // A file that is none of the takes is never taken for take A.
    if (letter == letters.end()) throw SongTakes::SaveError::noTake(take.filename().string(), job);
    co_return SongTakes::save(letter->second, job, jobFolder, songLibrary);
  };
  return set;
}

std::string TakeSet::takeName(std::size_t index) {
  // Held at the last letter: index 2 gives "Take C", index 40 still "Take Z".
  const std::size_t letter = std::min<std::size_t>(index, 25);
  return std::string("Take ") + static_cast<char>('A' + letter);
}

std::string TakeSet::nameOf(std::size_t index) const {
  if (index < labels.size()) return "Take " + labels[index];
  return takeName(index);
}

std::optional<std::string> TakeSet::subtitle() const {
  std::vector<std::string> parts;
  if (style) {
    // Spaces and tabs of any kind go from the ends, in any mix; line breaks stay.
    static const QRegularExpression outer(QStringLiteral("\\A[\\t\\x0B\\f\\p{Zs}]+|[\\t\\x0B\\f\\p{Zs}]+\\z"));
    // remove drops every match, so both ends go in one call; a style of nothing but spaces becomes
    // empty and is left out.
    const QString trimmed = QString::fromStdString(*style).remove(outer);
    if (!trimmed.isEmpty()) parts.push_back(trimmed.toStdString());
  }
  if (bpm) parts.push_back(std::to_string(*bpm) + " BPM");
  if (parts.empty()) return std::nullopt;
  // The separator goes before each later part only, so a style or a tempo alone stands without
  // one.
  std::string out = parts.front();
  for (std::size_t i = 1; i < parts.size(); ++i) out += " \u00B7 " + parts[i];
  return out;
}

std::filesystem::path songLibraryFolder() {
  return std::filesystem::path(QStandardPaths::writableLocation(QStandardPaths::MusicLocation).toStdString()) /
         "Brevanto Songs";
}

}  // namespace brevanto
