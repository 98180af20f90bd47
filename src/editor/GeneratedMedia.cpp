#include "editor/GeneratedMedia.h"

#include <cmath>

#include "foundation/Json.h"
#include "generatewindows/results/AudioPeaks.h"
#include "generatewindows/results/ResultKind.h"
#include "library/ProjectAssets.h"

namespace brevanto::GeneratedMedia {

namespace fs = std::filesystem;

Kind kindOf(const fs::path& file) {
  switch (resultKind(file)) {
    case ResultKind::audio:
      return Kind::audio;
    case ResultKind::image:
      return Kind::image;
    case ResultKind::video:
      break;
  }
  return Kind::video;
}

bool isVoiceoverFile(const fs::path& file) {
  return file.filename() == "voiceover.m4a" && file.parent_path().parent_path().filename() == "Voiceovers";
}

namespace {

// A sound's length from its peaks' summary, which the result views share: a file
// shown before is not read again.
QCoro::Task<std::optional<double>> measureSound(fs::path file) {
  QCoro::Task<std::optional<AudioPeaks::Summary>> reading = AudioPeaks::summary(std::move(file));
  const std::optional<AudioPeaks::Summary> summary = co_await std::move(reading);
  if (!summary || !std::isfinite(summary->seconds) || summary->seconds <= 0) co_return std::nullopt;
  co_return summary->seconds;
}

QCoro::Task<int> countSoundTracks(fs::path file) {
  QCoro::Task<bool> checking = hasOwnSound(std::move(file));
  co_return (co_await std::move(checking)) ? 1 : 0;
}

}  // namespace

Environment standard(fs::path project, std::function<double()> playheadMs,
                     std::function<QCoro::Task<bool>(std::string tool, Json arguments)> call) {
  Environment environment;
  environment.project = std::move(project);
  environment.playheadMs = std::move(playheadMs);
  environment.call = std::move(call);
  environment.soundSeconds = measureSound;
  environment.soundTracks = countSoundTracks;
  environment.copy = [](const fs::path& file, const fs::path& into) { return copyGeneratedIntoAssets(file, into); };
  return environment;
}

QCoro::Task<bool> addToTimeline(fs::path file, Environment environment) {
  const Kind kind = kindOf(file);
  // Every kind is copied into the project first: the tools place only files that
  // lie inside it, and the generation's own folder may be emptied later.
  fs::path copy;
  try {
    copy = environment.copy(file, environment.project);
  } catch (const std::exception&) {
    co_return false;
  }
  Json arguments = Json::object();
  arguments["project"] = environment.project.string();
  arguments["file"] = copy.string();
  // The playhead as it is once the waits before the call are over.
  const auto atPlayhead = [&environment, &arguments] {
    arguments["output_ms"] = environment.playheadMs ? environment.playheadMs() : 0.0;
  };
  std::string tool;
  if (kind == Kind::image) {
    tool = "add_image";
    arguments["placement"] = "full";
    atPlayhead();
  } else if (kind == Kind::audio) {
    tool = "add_sound";
    if (isVoiceoverFile(file)) {
      atPlayhead();
      arguments["volume"] = 1;
    } else {
      // The result's own file: its summary is likely known from showing it.
      const std::optional<double> seconds = co_await environment.soundSeconds(file);
      if (seconds && *seconds > 0 && *seconds < kLongestEffectSeconds)
        atPlayhead();
      else
        tool = "add_music";  // placed by the tool
    }
  } else {
    const int tracks = co_await environment.soundTracks(file);
    tool = "add_clip";
    arguments["placement"] = "full";
    atPlayhead();
    arguments["volume"] = tracks > 0 ? 1 : 0;
  }
  co_return co_await environment.call(std::move(tool), std::move(arguments));
}

}  // namespace brevanto::GeneratedMedia
