#include "editor/GeneratedMedia.h"

#include <cmath>
#include <map>
#include <mutex>

#include <qcoro/qcorofuture.h>
#include <QMimeDatabase>
#include <QtConcurrent/QtConcurrentRun>

#include "foundation/Json.h"
#include "library/ProjectAssets.h"
#include "platform/audio/AudioTrackReader.h"

namespace brevanto::GeneratedMedia {

namespace fs = std::filesystem;

Kind kindOf(const fs::path& file) {
  const QString extension = QString::fromStdString(file.extension().string()).toLower();
  const QMimeType type =
      QMimeDatabase().mimeTypeForFile(QStringLiteral("file") + extension, QMimeDatabase::MatchExtension);
  if (type.isValid() && !type.isDefault()) {
    const auto conforms = [&type](const char* prefix) {
      if (type.name().startsWith(QLatin1String(prefix))) return true;
      for (const QString& parent : type.allAncestors())
        if (parent.startsWith(QLatin1String(prefix))) return true;
      return false;
    };
    if (conforms("audio/")) return Kind::audio;
    if (conforms("image/")) return Kind::image;
  }
  return Kind::video;
}

bool isVoiceoverFile(const fs::path& file) {
  return file.filename() == "voiceover.m4a" && file.parent_path().parent_path().filename() == "Voiceovers";
}

namespace {

// The length of a sound file, read once per file for the life of the process.
std::optional<double> cachedSoundSeconds(const fs::path& file) {
  static std::mutex lock;
  static std::map<fs::path, std::optional<double>> known;
  {
    const std::scoped_lock hold(lock);
    if (const auto found = known.find(file); found != known.end()) return found->second;
  }
  std::optional<double> seconds;
  try {
    AudioTrackReader reader(file);
    if (reader.audioTrackCount() > 0) {
      seconds = reader.declaredSeconds();
      if (!seconds) seconds = reader.durationSeconds();
      if (seconds && !std::isfinite(*seconds)) seconds.reset();
    }
  } catch (const std::exception&) {
  }
  const std::scoped_lock hold(lock);
  known.emplace(file, seconds);
  return seconds;
}

int soundTrackCount(const fs::path& file) {
  try {
    return AudioTrackReader(file).audioTrackCount();
  } catch (const std::exception&) {
    return 0;
  }
}

// The readers run on a worker; the future is kept in the frame while it is awaited.
QCoro::Task<std::optional<double>> measureSound(fs::path file) {
  QFuture<std::optional<double>> reading = QtConcurrent::run(cachedSoundSeconds, file);
  co_return co_await reading;
}

QCoro::Task<int> countSoundTracks(fs::path file) {
  QFuture<int> reading = QtConcurrent::run(soundTrackCount, file);
  co_return co_await reading;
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
      const std::optional<double> seconds = co_await environment.soundSeconds(copy);
      if (seconds && *seconds > 0 && *seconds < kLongestEffectSeconds)
        atPlayhead();
      else
        tool = "add_music";  // placed by the tool
    }
  } else {
    const int tracks = co_await environment.soundTracks(copy);
    tool = "add_clip";
    arguments["placement"] = "full";
    atPlayhead();
    arguments["volume"] = tracks > 0 ? 1 : 0;
  }
  co_return co_await environment.call(std::move(tool), std::move(arguments));
}

}  // namespace brevanto::GeneratedMedia
