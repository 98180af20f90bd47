#pragma once
// Thread: any (each call touches only its own files). Finding the clips of a drone
// import: the video files of cards, folders and loose clips the person points at,
// what each file says of itself, and one candidate per recording with its flight
// log, colour profile and poster.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QImage>

#include "director/DroneClip.h"
#include "director/DroneColor.h"
#include "foundation/EnumTable.h"
#include "library/VideoImporter.h"
#include "model/looks/Grade.h"
#include "model/project/ProjectBundle.h"
#include "model/timeline/DroneAnalysis.h"

namespace brevanto::DroneImport {

// The most video files one scan reads.
inline constexpr std::size_t kMostFiles = 200;

// The video files to read, in order: a given file when its extension (any case) is
// one of DroneClip::videoExtensions, and in a given folder every such regular file
// below it, hidden entries skipped. Links to folders are not followed and pseudo
// file systems (/proc, /sys, /dev) are not entered, so a walk always ends; it stops
// once kMostFiles are found. Paths that do not exist are skipped. Never fails.
std::vector<std::filesystem::path> videoFiles(const std::vector<std::filesystem::path>& paths);

// The largest SRT flight log read, and how much of it recognition looks at.
inline constexpr std::uintmax_t kLargestSrtBytes = 64ull << 20;
inline constexpr std::size_t kRecognitionCharacters = 2048;

// What one video file says of itself.
struct Facts {
  VideoImporter::Facts video;
  DroneClip::Recognition recognition;
  std::int64_t bytes = 0;  // 0 when the file system does not say
  std::optional<std::string> make;
  std::optional<std::string> model;
  std::optional<std::filesystem::path> srt;  // the flight log recognition found
  std::optional<std::string> srtText;        // its whole text, only when recognition found it
  bool operator==(const Facts&) const = default;
};

// A drone recording found before import.
struct Candidate {
  std::vector<DroneClip::Part> parts;                      // in playing order
  DroneClip::Recognition recognition;                      // the first part's; no "srt" without telemetry
  std::vector<std::optional<std::filesystem::path>> srts;  // one per part
  double seconds = 0;                                      // all parts together
  double fps = 0;
  int width = 0;  // the first part's upright picture
  int height = 0;
  std::int64_t bytes = 0;  // all parts together
  bool hdr = false;
  bool hlg = false;
  bool rotated = false;
  std::optional<std::string> make;
  std::optional<std::string> model;
  std::optional<DroneTelemetry> telemetry;
  DroneProfile profile = DroneProfile::normal;
  bool operator==(const Candidate&) const = default;
};

// The container's tags by lower-case key ("make", "model", and QuickTime's
// "com.apple.quicktime.make" ...); the first of a key wins. Empty when unreadable.
std::map<std::string, std::string> metadata(const std::filesystem::path& file);
// The first tag of `identifier` ("make", "model"), also under QuickTime's long key,
// trimmed; none when missing or blank.
std::optional<std::string> metadataString(const std::map<std::string, std::string>& tags, std::string_view identifier);

// Whether the drone stored a high-rate capture as slow motion: captured at one and a
// half times the file's rate or more.
bool slowedByTheDrone(std::optional<double> captureFps, double fileFps);

// The facts of a video file; `siblings` are the names of the entries of its folder.
// None when it holds no video that reads. The SRT beside it (same name, any case)
// is read when it is valid UTF-8 of at most kLargestSrtBytes.
std::optional<Facts> facts(const std::filesystem::path& file, const std::vector<std::string>& siblings);
// The same facts, or the reason there are none, thrown (VideoImporter::ImportError
// or MediaError: no video, a copy cut short, not readable as media).
Facts readFacts(const std::filesystem::path& file, const std::vector<std::string>& siblings);

// A video file a grouping left out, and why, in a sentence that names it.
struct LeftOut {
  std::filesystem::path file;
  std::string error;
  bool operator==(const LeftOut&) const = default;
};

// The candidate of one recording: `facts` holds one entry per part, in part order.
// Its flight log is parsed from every part's SRT at its start in the clip, five
// samples a second; the profile is HLG for HDR, else what the log's colour mode
// names, else "looks-flat" when sampled frames (of the preview when there is one)
// look flat, else normal.
Candidate candidate(const std::vector<DroneClip::Part>& parts, const std::vector<Facts>& facts, const Facts& first);

// The frame of the recording at a third of its length (at most 1 s in), upright
// and within maxSize × maxSize: from the preview (.LRF) when it reads, else the
// first part. A null image when neither gives a frame.
QImage poster(const Candidate& candidate, int maxSize = 320);

// Whether log footage gets the Rec. 709 look: "auto" follows the profile, "yes" and
// "no" are the person's answer.
// Read with fromText<Convert>: exactly "auto", "yes" or "no".
enum class Convert { automatic, yes, no };
// Log profiles unless the answer is no; a flat look when the answer is yes, or on
// auto when this drone's flat look was called log; normal and HLG footage never.
bool shouldConvert(DroneProfile profile, bool flatIsLog, Convert convert);

// Joins a recording's parts, in playing order, into one QuickTime movie at
// `destination` by copying their compressed pictures and sound (the drone's data
// tracks are left out), each part starting where the one before ended. It is
// written in a private work folder (0700) beside the destination, so on its file
// system, and renamed over the destination when whole; the work folder is removed
// whatever happens, and a failure leaves what was at the destination. Parts whose
// pictures or sound are encoded differently are refused. Throws
// VideoImporter::ImportError or MediaError.
void join(const std::vector<std::filesystem::path>& parts, const std::filesystem::path& destination);

// Deletes a file or folder when one is given; failures are ignored.
void removeIfPresent(const std::optional<std::filesystem::path>& path);

// A private (0700) folder made in `parent` under the prefix and six random
// characters, so on that file system, removed with everything in it when it goes.
// Throws VideoImporter::ImportError when it cannot be made.
class WorkFolder {
 public:
  WorkFolder(const std::filesystem::path& parent, std::string_view prefix);
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The size at which drones split a recording into files.
inline constexpr std::int64_t kSplitBytes = 4'294'967'295;

// The candidates of every readable video among `paths` (see videoFiles), whether
// recognised as drone footage or not: each folder's files split into recordings by
// DroneClip::group at `splitBytes`, then sorted by sortCandidates. Empty when
// `cancelled` answers true between files. Every video file that could not be read
// goes into `leftOut`, when given, ordered by name as the candidates are.
std::vector<Candidate> group(const std::vector<std::filesystem::path>& paths, std::int64_t splitBytes = kSplitBytes,
                             const std::function<bool()>& cancelled = {}, std::vector<LeftOut>* leftOut = nullptr);

// "drone-" and the first part's name without its extension, every run of characters
// other than A–Z, a–z, 0–9, ".", "_" and "-" made one "-": "DJI 0042.MP4" gives
// "drone-DJI-0042".
std::string assetBaseName(const Candidate& candidate);

// Candidates by their first file's name as a file browser orders names, numbers by value.
void sortCandidates(std::vector<Candidate>& candidates);

// What importing one candidate made.
struct Imported {
  std::optional<std::string> file;      // the clip's media in an existing project ("assets/..."); none for a new one
  std::optional<ProjectBundle> bundle;  // the new project; none when the clip went into an existing one
  DroneInfo info;
  std::optional<Grade> grade;  // the grade carrying the Rec. 709 look; none when no look was asked for
  bool usedDJILUT = false;     // the look uses a .cube table (given or stored), not the built-in curve
  double seconds = 0;
  double aspect = 0;  // width ÷ height, a height below 1 counting as 1
  bool operator==(const Imported&) const = default;
};

struct ImportOptions {
  bool convert = false;                      // give the clip the Rec. 709 look
  std::optional<bool> flatIsLog;             // stored in the drone facts
  std::optional<std::filesystem::path> lut;  // a .cube file to use in place of the stored one
  // Where the drone's stored tables are; the shared store when none.
  std::optional<DroneColor::LUTStore> store;
};

// The Rec. 709 look on `grade`: the given table, else the store's table for the
// model (else the one for every drone), copied into the project's assets/luts and
// set as the input table; without any, the built-in D-Log M curve. The second value
// says whether a table was used. Throws CubeLUT::ParseError or FileError.
std::pair<Grade, bool> rec709Look(Grade grade, const std::optional<std::string>& model,
                                  const std::optional<std::filesystem::path>& lut, const std::filesystem::path& project,
                                  const DroneColor::LUTStore& store);

// A new project in `folder` (made with its parents) from one recording: split parts
// are joined first in a private work folder there, removed whatever happens; the
// bundle is named after the first part, its picture the camera recording (camera.mov
// beside screen.mov, the sound left in the video), and holds drone.json, the flight
// log and SRT copies under assets/drone and an edit whose camera is never mirrored,
// with the Rec. 709 look when asked. A failure after the bundle was made removes it again.
// Throws what the join, the importer, the facts, the table copy or the edit throw.
Imported makeProject(const Candidate& candidate, const std::filesystem::path& folder,
                     const ImportOptions& options = {});

// The recording's media put into the existing project at `project` (its "assets",
// made when missing), joined or turned upright and to Rec. 709 as it needs, with
// its drone facts and, when asked, the look's grade; its edit is not touched. A
// clip copied before is used again only when it is the same file (same size, same
// first and last MiB); a different clip of the same name gets a free name
// ("drone-DJI_0001-2"). Throws as makeProject does; a failed add removes the media,
// sidecars and tables it made, and what was there before stays.
Imported addToProject(const Candidate& candidate, const std::filesystem::path& project,
                      const ImportOptions& options = {});

}  // namespace brevanto::DroneImport

namespace brevanto {
template <>
struct EnumTable<DroneImport::Convert> {
  static constexpr std::array<std::pair<DroneImport::Convert, std::string_view>, 3> entries{{
      {DroneImport::Convert::automatic, "auto"},
      {DroneImport::Convert::yes, "yes"},
      {DroneImport::Convert::no, "no"},
  }};
};
}  // namespace brevanto
