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

TakeSet TakeSet::fromSong(const SongResult& song, std::filesystem::path songLibrary) {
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
  const std::optional<SongResult::Made> made = song.made;
  std::map<std::filesystem::path, std::string> letters;
  for (const SongResult::Take& take : song.takes) letters[take.url] = take.label;
  set.keep = [made, letters, songLibrary](std::filesystem::path take) -> QCoro::Task<std::filesystem::path> {
    const auto letter = letters.find(take);
    std::string extension = take.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    const std::string name =
        SongTakes::fileName(made, letter != letters.end() ? letter->second : std::string("A"), extension);
    std::filesystem::create_directories(songLibrary);
    const std::filesystem::path stem = std::filesystem::path(name).stem();
    co_return SongTakes::copyExclusively(take, songLibrary, stem.string(), extension);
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

std::filesystem::path songLibraryFolder() {
  return std::filesystem::path(QStandardPaths::writableLocation(QStandardPaths::MusicLocation).toStdString()) /
         "Brevanto Songs";
}

}  // namespace brevanto
