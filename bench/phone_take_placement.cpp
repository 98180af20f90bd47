// A phone's recording placed into a take's project on another file system (an ext4
// image mounted through a loop device) beside cp of the same file there, and beside
// cp followed by sync of the copy (the placement syncs its copy before it renames
// it): seconds and MB/s of each, side by side in one run. The source's pages are
// dropped from the cache before each run, so every one reads the disk. Needs root
// for the loop mount; the file, the image and the mount are removed at the end.
//
//   bench_phone_take_placement [GB]   (10 unless given; 1 GB = 1,000,000,000 bytes)
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include "link/CameraTakePlacement.h"
#include "model/project/Manifest.h"

namespace {

using namespace brevanto;
namespace fs = std::filesystem;

void generate(const fs::path& path, std::uint64_t bytes) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937_64 bits(165);
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB that does not compress
  for (std::uint64_t written = 0; written < bytes;) {
    for (auto& word : block) word = bits();
    const auto n = std::min<std::uint64_t>(bytes - written, block.size() * 8);
    out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(n));
    written += n;
  }
}

// Writes the file's dirty pages out and drops its pages from the cache.
void dropCached(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

bool run(const QString& program, const QStringList& arguments) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedChannels);
  p.start(program, arguments);
  return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

double timed(const std::function<bool()>& work) {
  QElapsedTimer clock;
  clock.start();
  if (!work()) return -1;
  return double(clock.nsecsElapsed()) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  const double gb = argc > 1 ? std::atof(argv[1]) : 10;
  const auto bytes = static_cast<std::uint64_t>(gb * 1e9);
  if (::geteuid() != 0) {
    std::printf("skipped: the loop mount needs root\n");
    return 0;
  }
  QTemporaryDir scratch(QDir::tempPath() + "/bench-placement-XXXXXX");
  const fs::path root = scratch.path().toStdString();
  const fs::path image = root / "volume.img", mount = root / "volume", source = root / "IMG_0001.MOV";
  fs::create_directories(mount);
  // The other file system: sparse, so it takes only what is written to it.
  fs::resize_file((std::ofstream(image), image), bytes + bytes / 8 + (512ull << 20));
  if (!run("mkfs.ext4", {"-q", "-F", QString::fromStdString(image.string())}) ||
      !run("mount", {"-o", "loop", QString::fromStdString(image.string()), QString::fromStdString(mount.string())})) {
    std::printf("skipped: the loop file system could not be made or mounted\n");
    return 0;
  }
  const auto unmount = [&] { run("umount", {QString::fromStdString(mount.string())}); };

  std::printf("generating %.1f GB in %s\n", gb, source.c_str());
  std::fflush(stdout);
  generate(source, bytes);
  dropCached(source);

  // cp, then cp with its copy synced, each copy removed after.
  const fs::path copy = mount / "copy.mov";
  const double cp = timed([&] {
    return run("cp", {QString::fromStdString(source.string()), QString::fromStdString(copy.string())});
  });
  fs::remove(copy);
  run("sync", {"-f", QString::fromStdString(mount.string())});
  dropCached(source);
  const double cpSync = timed([&] {
    return run("cp", {QString::fromStdString(source.string()), QString::fromStdString(copy.string())}) &&
           run("sync", {QString::fromStdString(copy.string())});
  });
  fs::remove(copy);
  run("sync", {"-f", QString::fromStdString(mount.string())});
  dropCached(source);

  // The placement: a take's project on the other file system.
  const fs::path bundle = mount / "Take 1.brevanto";
  fs::create_directories(bundle);
  Manifest manifest;
  manifest.cameraName = "Desk camera";
  manifest.write(bundle);
  CameraTakePlacement::Angle angle;
  angle.deviceID = "8D2B6E1A-3C4F-4B5A-9E7D-1F2A3B4C5D6E";
  angle.deviceName = "Ada's iPhone";
  std::string placed;
  const double place = timed([&] {
    try {
      placed = CameraTakePlacement::place(source, bundle, angle);
      return true;
    } catch (const std::exception& e) {
      std::printf("placement failed: %s\n", e.what());
      return false;
    }
  });
  const bool whole = !placed.empty() && fs::file_size(bundle / placed) == bytes && !fs::exists(source);
  unmount();

  const auto rate = [&](double s) { return s > 0 ? double(bytes) / 1e6 / s : 0.0; };
  std::printf("%-34s %9s %9s\n", "", "seconds", "MB/s");
  std::printf("%-34s %9.2f %9.0f\n", "cp", cp, rate(cp));
  std::printf("%-34s %9.2f %9.0f\n", "cp, then sync of the copy", cpSync, rate(cpSync));
  std::printf("%-34s %9.2f %9.0f  (%s)\n", "placement (copy, fsync, rename)", place, rate(place),
              whole ? "whole, the original removed" : "NOT whole");
  if (cp > 0 && cpSync > 0 && place > 0)
    std::printf("placement / cp: %.2f   placement / (cp + sync): %.2f\n", place / cp, place / cpSync);
  return whole ? 0 : 1;
}
