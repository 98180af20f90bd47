#include "library/ProjectStills.h"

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
// The still is the frame a tenth into the take, at most this many seconds in: past
// a first frame that may still be settling, and near the start, where the decoder
// finds a key picture soon.
constexpr double kLatestSeconds = 3;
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

// Decodes one frame of the recording and writes it whole as a JPEG; false when
// either fails.
bool cutStill(const fs::path& recording, const fs::path& file) {
  try {
    FrameGrabber::Options options;
    options.largestSide = ProjectStills::kLongestSide;
    // A picture near the time will do: the key picture up to two seconds before it
    // is decoded alone, else only what other pictures refer to on the way.
    options.toleranceSeconds = 2;
    options.keyPicture = true;
    options.referencesOnly = true;
    options.farApart = true;
    FrameGrabber grabber(recording, options);
    const double length = grabber.durationSeconds();
    const double at = std::isfinite(length) && length > 0 ? std::min(length / 10, kLatestSeconds) : 0;
    auto frame = grabber.frame(at);
    if (!frame && at > 0) frame = grabber.frame(0);
    if (!frame) return false;
    const QImage picture(frame->pixels, frame->width, frame->height, static_cast<qsizetype>(frame->bytesPerRow),
                         QImage::Format_RGBA8888);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.convertToFormat(QImage::Format_RGB888).save(&buffer, "JPEG", kQuality)) return false;
    fs::create_directories(file.parent_path());
    writeFileAtomically(file, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::optional<fs::path> projectStillFile(const fs::path& project, const fs::path& folder) {
  std::error_code ec;
  const fs::path poster = project / ProjectBundle::posterFile;
  if (fs::is_regular_file(poster, ec) && liesInside(poster, project)) return poster;
  const auto recording = recordingOf(project);
  if (!recording) return std::nullopt;
  fs::path kept = poster;
  if (!folder.empty()) {
    const auto name = keptName(*recording);
    if (!name) return std::nullopt;
    kept = folder / *name;
    if (fs::is_regular_file(kept, ec)) return kept;
  } else if (!liesInside(kept, project)) {
    return std::nullopt;  // the thumbs folder leads out of the bundle
  }
  if (!cutStill(*recording, kept)) return std::nullopt;
  return kept;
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
