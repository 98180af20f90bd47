/*
 * Sorts files into sound, picture or video by their extension, and remembers by path whether a
 * file has a sound track. hasOwnSound asks knownOwnSound first and opens the file off the main
 * thread only when there is no answer yet.
 */
#include "generatewindows/results/ResultKind.h"

#include <map>

#include <QMimeDatabase>

#include "platform/async/OffMainThread.h"
#include "platform/audio/AudioTrackReader.h"

namespace brevanto {

namespace {

std::map<std::filesystem::path, bool>& soundCache() {
  static std::map<std::filesystem::path, bool> known;
  return known;
}

}  // namespace

ResultKind resultKind(const std::filesystem::path& file) {
  const QString extension = QString::fromStdString(file.extension().string()).toLower();
  if (extension.isEmpty()) return ResultKind::video;
  const QMimeType type =
      QMimeDatabase().mimeTypeForFile(QStringLiteral("file") + extension, QMimeDatabase::MatchExtension);
  if (type.isValid() && !type.isDefault()) {
    const auto conforms = [&type](const char* prefix) {
      if (type.name().startsWith(QLatin1String(prefix))) return true;
      // A type registered under another prefix still counts when one of its ancestors has the
      // wanted one.
      for (const QString& parent : type.allAncestors())
        if (parent.startsWith(QLatin1String(prefix))) return true;
      return false;
    };
    if (conforms("audio/")) return ResultKind::audio;
    if (conforms("image/")) return ResultKind::image;
  }
  return ResultKind::video;
}

QCoro::Task<bool> hasOwnSound(std::filesystem::path file) {
  if (const auto known = knownOwnSound(file)) co_return *known;
  auto checking = [file] {
    try {
      return AudioTrackReader(file).audioTrackCount() > 0;
    } catch (const std::exception&) {
      // This answer is stored like a real one, so an unreadable file is not tried again later.
      return false;
    }
  };
  QCoro::Task<bool> checked = offMainThread(std::move(checking));
  const bool sound = co_await std::move(checked);
  soundCache()[file] = sound;
  co_return sound;
}

std::optional<bool> knownOwnSound(const std::filesystem::path& file) {
  const auto found = soundCache().find(file);
  if (found == soundCache().end()) return std::nullopt;
  return found->second;
}

}  // namespace brevanto
