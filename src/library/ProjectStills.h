#pragma once
// Thread: main, the pictures read and made on workers. The picture each project is
// shown by in the library: the bundle's poster (thumbs/poster.jpg), made once from
// a frame of its screen recording (or of its camera, for a take without the screen)
// half way in and at most a second in. A bundle that can't take the poster (a
// read-only drive) has it kept in the stills folder instead, named by its
// recording's identity on disk (device, inode, size and time of change). Posters
// are written under a temporary name and renamed, so a half-written one is never
// read.

#include <cstddef>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include <QImage>
#include <QObject>
#include <QString>
#include <QThreadPool>

namespace brevanto {

// Thread: any (blocks on the disk and the decoder). Cuts the project's poster from
// its recording and writes it into the bundle (into `folder` when the bundle can't
// take it, and nowhere without one); the frame, null when none decodes.
QImage makePoster(const std::filesystem::path& project, const std::filesystem::path& folder);
// The same thread. The file of the project's still: the bundle's poster, else the
// one kept in `folder` for its recording, else the poster made now. None for a
// folder with no recording that decodes, or when the still cannot be written.
std::optional<std::filesystem::path> projectStillFile(const std::filesystem::path& project,
                                                      const std::filesystem::path& folder);

class ProjectStills : public QObject {
  Q_OBJECT
 public:
  // The longest side of a still as it is cut and kept on disk, and as it is read
  // to be shown.
  static constexpr int kLongestSide = 640;
  static constexpr int kShownSide = 320;
  // How many stills stay in memory; the first asked for go first.
  static constexpr std::size_t kKept = 160;

  // `folder` keeps the stills of bundles that can't take a poster ("library-stills"
  // in the program's cache folder).
  explicit ProjectStills(std::filesystem::path folder, QObject* parent = nullptr);
  // Waits for the still being cut; those not begun are dropped.
  ~ProjectStills() override;

  const std::filesystem::path& folder() const { return folder_; }

  // The project's still, at most kShownSide pixels on its long side; a null image
  // until it is read, and for a project with none. The first ask starts reading (or
  // cutting) it on a worker; stillChanged tells when it is there.
  QImage still(const std::filesystem::path& project);
  // Whether the project's still is being read or cut.
  bool pending(const std::filesystem::path& project) const { return pending_.contains(project); }

 signals:
  // The project's still has been read (or was found missing).
  void stillChanged(const QString& project);

 private:
  std::filesystem::path folder_;
  std::map<std::filesystem::path, QImage> stills_;
  std::deque<std::filesystem::path> order_;  // of stills_, the first asked first
  std::set<std::filesystem::path> pending_;
  QThreadPool pool_;  // the reads and cuts, a few at a time
};

}  // namespace brevanto
