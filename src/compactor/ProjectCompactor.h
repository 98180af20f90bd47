#pragma once
// Thread: any, unless a member says otherwise. Giving disk space back from a finished
// project without changing any edit: the camera files are re-encoded so that the
// footage the edits use keeps moving picture and every stretch they cut becomes one
// held frame, an angle no edit shows holds its first frame throughout, and raw PCM
// microphone and system sound becomes lossless ALAC. Every rewritten file keeps its
// name, length and timing; the screen recording, the manifest, the edits, the
// versions, the transcript and the captions are never touched.
//
// A file is rewritten beside itself into "<name less extension>.compacting.mov",
// flushed to the device, read back and compared with the original, checked against
// the edits once more, and only then renamed over the original in one step. Any
// failure removes the new file and leaves the original byte for byte as it was.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>

#include "foundation/Error.h"
#include "foundation/Jobs.h"
#include "model/project/ProjectBundle.h"
#include "model/project/RecordingPreset.h"

namespace brevanto {

// The projects being compacted now, by the bundle's standardized path. One per
// process; safe from any thread, its signal arrives on the receiver's thread.
class ProjectCompactorActivity : public QObject {
  Q_OBJECT
 public:
  static ProjectCompactorActivity& shared();
  std::set<std::string> projects() const;
  bool contains(const std::filesystem::path& bundle) const;
  // False when the project is in the set already.
  bool insert(const std::filesystem::path& bundle);
  void remove(const std::filesystem::path& bundle);
  // The path a bundle is kept under: absolute, lexically normal, no trailing "/".
  static std::string key(const std::filesystem::path& bundle);

 signals:
  void projectsChanged();

 private:
  ProjectCompactorActivity() = default;
  mutable std::mutex mutex_;
  std::set<std::string> projects_;
};

struct ProjectCompactor {
  ProjectCompactor() = delete;

  // A closed range of seconds, lower <= upper.
  struct Range {
    double lower = 0;
    double upper = 0;
    bool operator==(const Range&) const = default;
  };

  struct Plan {
    // Source-time stretches whose camera picture must survive, padded and merged.
    std::vector<Range> usedRanges;
    double duration = 0;  // the manifest's, seconds
    std::vector<std::string> cameraFiles;
    std::vector<std::string> unusedAngles;  // members of cameraFiles no edit shows
    std::vector<std::string> pcmAudio;      // of "mic.mov", "system.mov"
    std::int64_t bytesBefore = 0;
    std::int64_t estimatedSaving = 0;
    // The ranges to keep in each camera file's own time: usedRanges moved by the
    // file's start offset and its sync offset in every edit. None for unused angles.
    std::map<std::string, std::vector<Range>> keepRanges;

    bool operator==(const Plan&) const = default;
    // The confirmation text shown before a run.
    std::string summary() const;
  };

  // Reads the project; writes nothing of its own (loading the edit may set an
  // undecodable edit.json aside, as every reader of it does). Throws FileError or
  // DecodingError when manifest.json can't be read or decoded.
  static Plan plan(const ProjectBundle& bundle);

  // Whether the file's first audio track is integer PCM of at most 24 bits, the only
  // raw sound ALAC holds exactly. False for a missing file or one that can't be read.
  static bool isRawPCM(const std::filesystem::path& file);
  // Whether both files share their content: the same file, or clones whose extents
  // the file system reports shared at the same places. False when it can't be told.
  static bool sameContent(const std::filesystem::path& a, const std::filesystem::path& b);

  // ---- jobs ---------------------------------------------------------------------------

  class CompactError : public Error {
   public:
    enum class Kind { lengthChanged, blocked, noTrack, editChanged, notVerified, stopped };
    CompactError(Kind kind, const std::string& sentence) : Error(sentence), kind_(kind) {}
    Kind kind() const { return kind_; }
    static CompactError lengthChanged(double oldSeconds, double newSeconds);
    static CompactError blocked(const std::string& sentence) { return {Kind::blocked, sentence}; }
    static CompactError noTrack();
    static CompactError editChanged();
    // The new file did not read back as written, or differs from the original.
    static CompactError notVerified(const std::string& what);

   private:
    Kind kind_;
  };

  // What every job is given besides its file.
  struct JobOptions {
    CameraFiles quality = CameraFiles::bestQuality;
    std::stop_token stop;
    // Test seams: the bytes a job may write before the device is taken as full, and
    // a call once the new file is complete, before it is read back.
    std::optional<std::int64_t> writeLimit;
    std::function<void(const std::filesystem::path&)> afterWrite;
  };

  // The x265 preset every camera rewrite uses; the quality setting picks the CRF.
  static constexpr std::string_view kCameraPreset = "fast";
  static int crf(CameraFiles quality);

  // The temporary file a job writes beside `file`.
  static std::filesystem::path temporaryFile(const std::filesystem::path& file);

  // Rewrites a camera file in place, keeping every frame inside `keeping` and the
  // first frame of every stretch outside it; `verify` answers whether the rewrite
  // still suits the project's edits just before the swap. Nothing when the file was
  // rewritten, else the failure text; never throws.
  static std::optional<std::string> replaceCamera(const std::filesystem::path& file, const std::vector<Range>& keeping,
                                                  const std::function<bool()>& verify, const JobOptions& options);
  // The same for raw sound, converted to ALAC sample for sample.
  static std::optional<std::string> replaceAudio(const std::filesystem::path& file, const JobOptions& options);

  // Whether a rewrite of `file` that kept `kept` still suits the project as it is
  // now: its edits are planned again and every stretch they need lies inside `kept`.
  static bool stillFits(const ProjectBundle& bundle, const std::string& file, const std::vector<Range>& kept);
  // Whether every range of `needed` lies inside one range of `kept`, give or take a
  // millisecond at either end.
  static bool covered(const std::vector<Range>& needed, const std::vector<Range>& kept);

  // ---- a run --------------------------------------------------------------------------

  struct Outcome {
    std::int64_t bytesBefore = 0;
    std::int64_t bytesAfter = 0;
    std::vector<std::string> rewritten{};
    std::vector<std::string> leftAsTheyWere{};  // "name (failure text)"
    bool operator==(const Outcome&) const = default;
  };

  // What a run needs to know of the program around it.
  struct RunEnvironment {
    // A take being counted down, recorded, paused or saved in this process.
    std::function<bool()> takeInProgress{};
    // An editor of this process showing the project (editors of other processes
    // are seen through the bundle's open lock).
    std::function<bool(const std::filesystem::path&)> editorOpen{};
    // Where takes wait for their move to a storage location.
    std::filesystem::path stagingFolder{};
    JobOptions job{};
    // Told of each file as its job ends: its name and, when it was left as it was,
    // the failure text.
    std::function<void(const std::string&, const std::optional<std::string>&)> onFile{};
    // Where a run is listed as a job (kind "compaction", keyed by the bundle); null:
    // the process's board. A cancel there stops it as `job.stop` does.
    JobBoard* board = nullptr;
  };

  static constexpr std::string_view kJobKind = "compaction";
  static constexpr std::string_view kPlanningPhase = "planning";
  static constexpr std::string_view kRewritingPhase = "rewriting";
  static constexpr std::string_view kStoppedSentence = "The rewrite was stopped.";
  // What a run's job holds at its end.
  static nlohmann::json outcomeJson(const Outcome& outcome);

  static constexpr std::string_view kAlreadyRunning = "Zure Vavar is already running on this project.";
  static constexpr std::string_view kWaitsForRecording = "Zure Vavar waits until the recording ends.";
  static constexpr std::string_view kCloseEditor =
      "Close the project's editor first: Zure Vavar rewrites its camera files.";
  static constexpr std::string_view kWaitsForMove =
      "Zure Vavar waits until the project has moved to its storage location.";

  // The sentence that stops a run on the project now, or nothing.
  static std::optional<std::string> blockReason(const ProjectBundle& bundle, const RunEnvironment& env);

  // Refuses (CompactError blocked), plans (its errors are thrown), then rewrites the
  // planned files one after another while holding the bundle so that no editor or
  // take of any process opens it meanwhile. A job's failure never fails the run.
  static Outcome run(const ProjectBundle& bundle, const RunEnvironment& env);
  // The jobs of a plan and the log line of their outcome; never throws. `progress`
  // hears each file's name before its job and the fraction of the files done.
  static Outcome runJobs(const ProjectBundle& bundle, const Plan& plan, const RunEnvironment& env,
                         const std::function<void(const std::string&, double)>& progress = {});

  // The info line a run logs on the "app" category.
  static std::string outcomeLogLine(const ProjectBundle& bundle, const Outcome& outcome);

  // The projects being compacted now (below).
  using Activity = ProjectCompactorActivity;
};

}  // namespace brevanto
