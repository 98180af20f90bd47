#include "generate/inputs/TakeSet.h"

#include <cmath>
#include <limits>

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
  for (const SongResult::Take& take : song.takes) {
    set.takes.push_back(take.url);
    set.labels.push_back(take.label);
  }
  if (song.made) {
    if (!song.made->style.empty()) set.style = song.made->style;
    if (song.made->bpm > 0) set.bpm = song.made->bpm;
    if (!song.made->lyrics.empty()) set.lyrics = song.made->lyrics;
  }
  std::map<std::filesystem::path, std::string> letters;
  for (const SongResult::Take& take : song.takes) letters.emplace(take.url, take.label);  // the first label stays
  const std::string job = song.jobID;
  set.keep = [letters, job, songLibrary, jobFolder](std::filesystem::path take) -> QCoro::Task<std::filesystem::path> {
    const auto letter = letters.find(take);
    // A file that is none of the takes is never taken for take A.
    if (letter == letters.end()) throw SongTakes::SaveError::noTake(take.filename().string(), job);
    co_return SongTakes::save(letter->second, job, jobFolder, songLibrary);
  };
  return set;
}

std::string TakeSet::takeName(std::size_t index) {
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
    // Spaces and tabs go from the ends; line breaks stay.
    const auto horizontal = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
    std::string_view text = *style;
    while (!text.empty() && horizontal(text.front())) text.remove_prefix(1);
    while (!text.empty() && horizontal(text.back())) text.remove_suffix(1);
    // U+00A0 and the other space characters of UTF-8 at the ends.
    for (const std::string_view space : {"\u00A0", "\u2009", "\u202F", "\u3000"}) {
      while (text.starts_with(space)) text.remove_prefix(space.size());
      while (text.ends_with(space)) text.remove_suffix(space.size());
    }
    if (!text.empty()) parts.emplace_back(text);
  }
  if (bpm) parts.push_back(std::to_string(*bpm) + " BPM");
  if (parts.empty()) return std::nullopt;
  std::string out = parts.front();
  for (std::size_t i = 1; i < parts.size(); ++i) out += " \u00B7 " + parts[i];
  return out;
}

std::filesystem::path songLibraryFolder() {
  return std::filesystem::path(QStandardPaths::writableLocation(QStandardPaths::MusicLocation).toStdString()) /
         "Brevanto Songs";
}

}  // namespace brevanto
