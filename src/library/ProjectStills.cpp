#include "library/ProjectStills.h"

#include "library/ProjectSummary.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>
#include <QBuffer>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include "foundation/Files.h"
#include "foundation/Sha256.h"
#include "model/project/ProjectBundle.h"
#include "picture/qt/PictureFiles.h"
#include "platform/video/FrameGrabber.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr int kQuality = 80;
// The poster is the frame half way into the take, at most a second in: past a first
// frame that may still be settling, and near the start, where the decoder finds a
// key picture soon.
constexpr double kLatestSeconds = 1;
// Cutting decodes video: two at a time at most, beside whatever else runs.
constexpr int kCuttingThreads = 2;

// The recording a still is cut from: the screen's, else the camera's, a regular
// file in the bundle.
std::optional<fs::path> recordingOf(const fs::path& project) {
  const ProjectBundle bundle{project};
  for (const auto track : {ProjectBundle::Track::screen, ProjectBundle::Track::camera}) {
    const auto file = bundle.fileURL(ProjectBundle::fileName(track));
    std::error_code ec;
    if (file && fs::is_regular_file(*file, ec)) return file;
  }
  return std::nullopt;
}

// A kept still's name: the recording's identity on disk, hashed.
std::optional<std::string> keptName(const fs::path& recording) {
  struct stat st {};
  if (::stat(recording.c_str(), &st) != 0) return std::nullopt;
  const std::string identity =
      fmt::format("{}:{}:{}:{}.{}", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size),
                  static_cast<long long>(st.st_mtim.tv_sec), static_cast<long>(st.st_mtim.tv_nsec));
  return sha256Hex(sha256(identity)).substr(0, 24) + ".jpg";
}

// One frame of the recording, at most `side` pixels on its long side; null when
// none decodes.
QImage cutFrame(const fs::path& recording, int side) {
  try {
    FrameGrabber::Options options;
    options.largestSide = side;
    // A picture near the time will do: the key picture up to two seconds before it
    // is decoded alone, else only what other pictures refer to on the way.
    options.toleranceSeconds = 2;
    options.keyPicture = true;
    options.referencesOnly = true;
    options.farApart = true;
    FrameGrabber grabber(recording, options);
    const double length = grabber.durationSeconds();
    const double at = std::isfinite(length) && length > 0 ? std::clamp(length / 2, 0.0, kLatestSeconds) : 0;
    auto frame = grabber.frame(at);
    if (!frame && at > 0) frame = grabber.frame(0);
    if (!frame) return {};
    const QImage picture(frame->pixels, frame->width, frame->height, static_cast<qsizetype>(frame->bytesPerRow),
                         QImage::Format_RGBA8888);
    return picture.convertToFormat(QImage::Format_RGB888);  // a deep copy
  } catch (const std::exception&) {
    return {};
  }
}

// Writes the picture whole as a JPEG; false when it can't.
bool writeStill(const QImage& picture, const fs::path& file) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!picture.save(&buffer, "JPEG", kQuality)) return false;
  try {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    writeFileAtomically(file, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

QImage makePoster(const fs::path& project, const fs::path& folder) {
  const fs::path poster = project / ProjectBundle::posterFile;
  const auto recording = recordingOf(project);
  if (!recording) return {};
  const QImage frame = cutFrame(*recording, ProjectStills::kLongestSide);
  if (frame.isNull()) return {};
  // Into the bundle, where it stays with the project; a bundle that can't take it
  // (a read-only drive) has it kept beside the other stills.
  if (liesInside(poster, project) && writeStill(frame, poster)) return frame;
  if (!folder.empty())
    if (const auto name = keptName(*recording)) writeStill(frame, folder / *name);
  return frame;
}

std::optional<fs::path> projectStillFile(const fs::path& project, const fs::path& folder) {
  std::error_code ec;
  const fs::path poster = project / ProjectBundle::posterFile;
  if (fs::is_regular_file(poster, ec) && liesInside(poster, project)) return poster;
  if (!folder.empty())
    if (const auto recording = recordingOf(project))
      if (const auto name = keptName(*recording); name && fs::is_regular_file(folder / *name, ec))
        return folder / *name;
  if (makePoster(project, folder).isNull()) return std::nullopt;
  if (fs::is_regular_file(poster, ec) && liesInside(poster, project)) return poster;
  if (!folder.empty())
    if (const auto recording = recordingOf(project))
      if (const auto name = keptName(*recording); name && fs::is_regular_file(folder / *name, ec))
        return folder / *name;
  return std::nullopt;
}

QImage ProjectSummary::loadPoster(const ProjectSummary& project) {
  const fs::path poster = project.url / ProjectBundle::posterFile;
  std::error_code ec;
  if (fs::is_regular_file(poster, ec)) {
    picture::PictureReadOptions options;
    options.largestSide = ProjectStills::kLongestSide;
    options.within = project.url;
    try {
      QImage image = picture::readPictureImage(poster, options);
      if (!image.isNull()) return image;
    } catch (const Error&) {
      // a poster that doesn't decode is made again
    }
  }
  return makePoster(project.url, {});
}

ProjectStills::ProjectStills(fs::path folder, QObject* parent) : QObject(parent), folder_(std::move(folder)) {
  pool_.setMaxThreadCount(kCuttingThreads);
}

ProjectStills::~ProjectStills() {
  pool_.clear();  // what has not started yet is not needed
  pool_.waitForDone();
}

QImage ProjectStills::still(const fs::path& project) {
  if (const auto it = stills_.find(project); it != stills_.end()) return it->second;
  if (!pending_.insert(project).second) return {};
  auto* watcher = new QFutureWatcher<QImage>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, project] {
    watcher->deleteLater();
    pending_.erase(project);
    stills_[project] = watcher->result();
    order_.push_back(project);
    while (order_.size() > kKept) {
      stills_.erase(order_.front());
      order_.pop_front();
    }
    emit stillChanged(QString::fromStdString(project.string()));
  });
  watcher->setFuture(QtConcurrent::run(&pool_, [project, folder = folder_] {
    const auto file = projectStillFile(project, folder);
    if (!file) return QImage();
    picture::PictureReadOptions options;
    options.largestSide = kShownSide;
    options.within = file->parent_path() == project / ProjectBundle::thumbsFolder ? project : folder;
    try {
      return picture::readPictureImage(*file, options);
    } catch (const Error&) {
      return QImage();
    }
  }));
  return {};
}

}  // namespace brevanto
