// brevanto drone analyze CLIP [--fps N]: what the analysis of a drone clip found (its
// samples, the reveal, the camera move with how sure and why, the steady horizon,
// and what its frame rate allows on a timeline of N frames a second), measured
// once and kept beside the clip, with the flight log beside it when there is one.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "Commands.h"
#include "director/DroneImport.h"
#include "foundation/Text.h"
#include "model/timeline/DroneAnalysis.h"
#include "model/timeline/DroneInfo.h"
#include "recorded/DroneFootage.h"

namespace brevanto::cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage = "Usage: brevanto drone analyze CLIP [--fps N]";
constexpr double kTimelineFps = 30;
// The flight log's samples a second, as the import keeps them.
constexpr double kTelemetryRate = 5;

std::optional<double> rate(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !(value > 0 && value <= 1000)) return std::nullopt;
  return value;
}

std::vector<std::string> siblingsOf(const fs::path& file) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(file.parent_path().empty() ? fs::path(".") : file.parent_path(), ec), end;
       !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  return names;
}

std::string analysed(const fs::path& clip, double timelineFps) {
  const std::vector<DroneFrameSample> samples = DroneFootage::clipAnalysis(clip);
  const std::optional<DroneImport::Facts> facts = DroneImport::facts(clip, siblingsOf(clip));
  std::optional<DroneTelemetry> telemetry;
  if (facts && facts->srtText) telemetry = DroneTelemetry::parse({{*facts->srtText, 0.0}}, kTelemetryRate);
  const DroneClipReading reading = readDroneClip(samples, telemetry);

  DroneInfo info;
  if (facts && facts->video.fps > 0) info.fileFps = facts->video.fps;
  if (telemetry) info.captureFps = telemetry->summary.captureFps;
  info.conformed = DroneImport::slowedByTheDrone(info.captureFps, info.fileFps.value_or(0));

  std::string out = fmt::format("{}: {} samples{}\n", printable(clip.filename().string()), samples.size(),
                                telemetry ? ", with its flight log" : "");
  if (reading.reveal)
    out += fmt::format("Reveal: at {:.1f} s, {}× the clip's usual ({}){}\n", reading.reveal->ms / 1000,
                       reading.reveal->strength, reading.reveal->why,
                       reading.reveal->strength >= RevealFinder::kStrong ? "" : ", not a clear one");
  else
    out += "Reveal: none (the clip is too short or its samples do not advance)\n";
  out += fmt::format("Move: {}, {:.0f}% sure: {}\n", droneMoveValue(reading.move.move), reading.move.confidence * 100,
                     reading.move.reason);
  if (const auto tilt = steadyHorizon(samples))
    out += fmt::format("Horizon: tilted {:.1f}°\n", *tilt);
  else
    out += "Horizon: no steady horizon found\n";
  out += fmt::format("Frame rate: {}\n", info.frameRateNote(timelineFps));
  return out;
}

}  // namespace

int drone(const std::vector<std::string>& args) {
  std::vector<std::string> words;
  double timelineFps = kTimelineFps;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--fps") {
      if (i + 1 >= args.size()) return fail("--fps needs a frame rate, like 30.");
      const auto fps = rate(args[++i]);
      if (!fps) return fail(fmt::format("--fps needs a frame rate above 0, like 30, not “{}”.", printable(args[i])));
      timelineFps = *fps;
    } else {
      words.push_back(args[i]);
    }
  }
  if (words.size() != 2 || words[0] != "analyze") return fail(kUsage);
  std::string out;
  try {
    out = analysed(words[1], timelineFps);
  } catch (const std::exception& e) {
    return fail(printable(e.what(), kLongestSentence));
  }
  std::fputs(out.c_str(), stdout);
  return 0;
}

}  // namespace brevanto::cli
