#pragma once
// Thread: main. The takes one song run made, of which the person keeps one.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>

#include "generate/ComfyFlow.h"
#include "generate/SongResult.h"

namespace brevanto {

struct TakeSet {
  // Keeps the chosen take somewhere lasting; the file that was kept.
  using Keep = std::function<QCoro::Task<std::filesystem::path>(std::filesystem::path)>;

  std::vector<std::filesystem::path> takes;
  std::optional<std::string> style;
  std::optional<long long> bpm;
  std::optional<std::string> lyrics;
  std::vector<std::string> labels;  // one per take, or none
  Keep keep;

  // The files of a run and the values it ran with: style (else mood), a bpm above
  // 0 and lyrics when given; no labels, no keep action.
  static TakeSet fromFiles(const std::vector<std::filesystem::path>& files, const RunValues& values);
  // A finished song job's takes with their labels and what the song was made from;
  // keeping finds the take of that label in `jobFolder` (its mastered version
  // first) and copies it into `songLibrary` under the song's readable name, never
  // over a file there. Keeping a file that is none of the takes fails with
  // SongTakes::SaveError noTake.
  static TakeSet fromSong(const SongResult& song, std::filesystem::path songLibrary, std::filesystem::path jobFolder);
  // "Take A" for 0 … "Take Z" for 25 and every later index.
  static std::string takeName(std::size_t index);
  // The take's name: "Take " and its label when it has one, else takeName.
  std::string nameOf(std::size_t index) const;
  // The style trimmed of spaces and tabs and the tempo as "96 BPM", joined with " · ";
  // none when neither is there.
  std::optional<std::string> subtitle() const;
};

// The Music folder's "Brevanto Songs".
std::filesystem::path songLibraryFolder();

}  // namespace brevanto
