#pragma once
// Track files for the recovery tests: those of a take killed mid-recording (made
// once per test program), sine tones of an exact number of samples, and takes in
// a scratch folder with their in-progress marker.

#include <chrono>
#include <filesystem>
#include <string>

#include "capture/tracks/TrackTestSupport.h"
#include "foundation/Files.h"
#include "model/project/Manifest.h"
#include "model/project/ProjectBundle.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace brevanto::testing {

// The take time the killed writer got through.
inline constexpr double kKilledTakeSeconds = 5.5;

// A folder holding screen.mov and mic.mov of a writer killed with SIGKILL after
// `kKilledTakeSeconds`; copy them, never change them.
inline const std::filesystem::path& killedTake() {
  static ScratchFolder folder;
  static const bool made = recordAndKill(folder.path(), kKilledTakeSeconds);
  EXPECT_TRUE(made);
  return folder.path();
}

// A mono PCM movie of exactly `samples` samples at 48 kHz.
inline std::filesystem::path makeExactTone(const std::filesystem::path& file, long samples) {
  ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-af",
          "atrim=end_sample=" + std::to_string(samples), "-c:a", "pcm_s16le", file.string()});
  return file;
}

// Seconds of the tone for `seconds` (to the sample).
inline long samplesFor(double seconds) { return std::lround(seconds * 48'000); }

// Whether every packet of the file decodes without a word from the decoder.
inline bool decodesCleanly(const std::filesystem::path& file) {
  const ProgramRun run = runCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-f", "null", "-"});
  EXPECT_EQ(run.err, "") << file.filename();
  return run.status == 0 && run.err.empty();
}

// What ffprobe reads as the file's duration (its longest stream).
inline double probedSeconds(const std::filesystem::path& file) {
  const auto shown = ffprobe(file, {"-show_entries", "format=duration"});
  return std::stod(shown["format"]["duration"].get<std::string>());
}

// The marker a take with a main camera would have left.
inline Manifest startedManifest(std::vector<ProjectBundle::Track> tracks) {
  Manifest m;
  m.createdAt = std::chrono::sys_seconds(std::chrono::seconds(1'780'000'000));
  m.appVersion = "1.4";
  m.preset = RecordingPreset::compact;
  m.framesPerSecond = 30;
  m.screenSize = {1920, 1080};
  m.cameraSize = Manifest::Size{1280, 720};
  m.cameraName = "Desk Camera";
  m.tracks = std::move(tracks);
  m.pauseCount = 2;
  m.droppedFrames = 3;
  auto json = nlohmann::json::parse(m.encoded());
  json["bubble"] = {{"corner", "bottomRight"}, {"size", 0.2}};
  return Manifest::decode(json.dump());
}

// A bundle in `folder` with `marker` as its recording.json, written an hour ago.
inline ProjectBundle takeWithMarker(const std::filesystem::path& folder, const std::string& name,
                                    const Manifest& marker) {
  const ProjectBundle bundle{folder / (name + ".brevn")};
  std::filesystem::create_directories(bundle.url);
  const auto file = bundle.url / ProjectBundle::recordingMarkerFile;
  writeFileAtomically(file, marker.encoded());
  std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  return bundle;
}

}  // namespace brevanto::testing
