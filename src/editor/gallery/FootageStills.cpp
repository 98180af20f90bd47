#include "editor/gallery/FootageStills.h"

#include <cmath>
#include <regex>

#include <QImage>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include "foundation/Sha256.h"
#include "platform/video/FrameGrabber.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr int kLongestSide = 480;
constexpr int kQuality = 80;

// Decodes the picture and writes it whole under its name; false when either fails.
bool cutStill(const fs::path& movie, double seconds, const fs::path& file) {
  try {
    FrameGrabber::Options options;
    options.largestSide = kLongestSide;
    // A picture near the second will do: the key picture up to two seconds before it
    // (the recorder writes one every two seconds) is decoded alone; further from a
    // key picture, only what other pictures refer to is decoded on the way.
    options.toleranceSeconds = 2;
    options.keyPicture = true;
    options.referencesOnly = true;
    options.farApart = true;
    FrameGrabber grabber(movie, options);
    const auto frame = grabber.frame(seconds);
    if (!frame) return false;
    const QImage picture(frame->pixels, frame->width, frame->height, static_cast<qsizetype>(frame->bytesPerRow),
                         QImage::Format_RGBA8888);
    QSaveFile out(QString::fromStdString(file.string()));
    if (!out.open(QIODevice::WriteOnly)) return false;
    if (!picture.convertToFormat(QImage::Format_RGB888).save(&out, "JPEG", kQuality)) {
      out.cancelWriting();
      return false;
    }
    return out.commit();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

fs::path footageStillFolder() {
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  return fs::path(cache.toStdString()) / "Brevanto" / "footage-thumbs";
}

std::optional<fs::path> footageStillFile(const fs::path& folder, const std::string& project, const std::string& track,
                                         double atMs) {
  static const std::regex unsafe("[^A-Za-z0-9-]+");
  static const std::regex trackName("[A-Za-z0-9-]+");
  // The track names a file in the project and a part of the still's name: nothing
  // but letters, digits and "-", so it can neither leave the project nor the folder.
  if (!std::regex_match(track, trackName) || !std::isfinite(atMs)) return std::nullopt;
  fs::path projectPath(project);
  if (!projectPath.has_filename()) projectPath = projectPath.parent_path();
  const std::string name = std::regex_replace(projectPath.stem().string(), unsafe, "-");
  const std::string hash = sha256Hex(sha256(fs::path(project).lexically_normal().string())).substr(0, 8);
  const long long seconds = static_cast<long long>(std::trunc(atMs / 1000));
  return folder / (name + "-" + hash + "-" + track + "-" + std::to_string(seconds) + ".jpg");
}

QCoro::Task<std::optional<fs::path>> footageThumbnail(std::string project, std::string track, double atMs,
                                                      fs::path folder) {
  const auto file = footageStillFile(folder, project, track, atMs);
  if (!file) co_return std::nullopt;
  std::error_code error;
  fs::create_directories(folder, error);
  if (fs::is_regular_file(*file, error)) co_return file;
  const fs::path movie = fs::path(project) / (track + ".mov");
  const double seconds = std::trunc(atMs / 1000);
  // A named future: a temporary in the awaited expression would be destroyed twice (g++ 12).
  QFuture<bool> cutting =
      QtConcurrent::run([movie, seconds, target = *file] { return cutStill(movie, seconds, target); });
  const bool made = co_await cutting;
  if (!made) co_return std::nullopt;
  co_return file;
}

}  // namespace brevanto
