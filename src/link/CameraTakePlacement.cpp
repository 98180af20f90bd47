#include "link/CameraTakePlacement.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "foundation/Files.h"
#include "model/edit/DocumentMerge.h"
#include "model/project/Manifest.h"

namespace brevanto::CameraTakePlacement {

namespace {

constexpr std::string_view kMain = "camera.mov";

// The n of camera-<n>.mov, read whole as a decimal integer with an optional sign.
std::optional<long long> cameraNumber(std::string_view name) {
  constexpr std::string_view head = "camera-", tail = ".mov";
  if (name.size() <= head.size() + tail.size() || !name.starts_with(head) || !name.ends_with(tail)) return std::nullopt;
  std::string_view digits = name.substr(head.size(), name.size() - head.size() - tail.size());
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  long long n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

FileError fileError(const std::string& what, int code) { return FileError(what + ": " + std::strerror(code), code); }

// Copies `from` to `to`, flushed to the disk before it is closed.
void copySynced(const std::filesystem::path& from, const std::filesystem::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw fileError("Couldn't read " + from.string(), errno);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    const int e = errno;
    ::close(in);
    throw fileError("Couldn't write " + to.string(), e);
  }
  const auto fail = [&](const std::string& what) {
    const int e = errno;
    ::close(in);
    ::close(out);
    std::error_code ignored;
    std::filesystem::remove(to, ignored);
    throw fileError(what, e);
  };
  ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::vector<char> buffer(8 << 20);
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      fail("Couldn't read " + from.string());
    }
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        fail("Couldn't write " + to.string());
      }
      done += put;
    }
  }
  if (::fsync(out) != 0) fail("Couldn't write " + to.string());
  ::close(in);
  if (::close(out) != 0) fail("Couldn't write " + to.string());
}

// Moves the file in; across file systems by way of a synced copy under a hidden name.
void moveInto(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return;
  if (errno != EXDEV) throw fileError("Couldn't move " + from.string() + " into the project", errno);
  const std::filesystem::path partial = to.parent_path() / ("." + to.filename().string() + ".partial");
  std::error_code ignored;
  std::filesystem::remove(partial, ignored);
  copySynced(from, partial);
  if (::rename(partial.c_str(), to.c_str()) != 0) {
    const int e = errno;
    std::filesystem::remove(partial, ignored);
    throw fileError("Couldn't move " + from.string() + " into the project", e);
  }
  // The folder's entry for the new name is synced too, before the original goes.
  if (const int dir = ::open(to.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  std::filesystem::remove(from, ignored);
}

}  // namespace

std::string nextCameraFileName(const std::vector<std::string>& existing) {
  if (std::find(existing.begin(), existing.end(), kMain) == existing.end()) return std::string(kMain);
  long long highest = 1;
  for (const auto& name : existing)
    if (const auto n = cameraNumber(name)) highest = std::max(highest, *n);
  return "camera-" + std::to_string(highest + 1) + ".mov";
}

StartOffset startOffset(const std::optional<CameraTake>& take, std::optional<double> clockOffset, double takeStart) {
  StartOffset out;
  if (take) {
    const double c = clockOffset && std::isfinite(*clockOffset) ? *clockOffset : 0;
    out.measured = (take->firstFramePhoneTime - c) - takeStart;
  }
  if (std::isfinite(out.measured) && std::abs(out.measured) <= kLargestOffset) {
    out.seconds = std::round(out.measured * 1000) / 1000;  // halves away from zero
  } else {
    out.plausible = false;
    out.seconds = 0;
  }
  return out;
}

std::string place(const std::filesystem::path& file, const std::filesystem::path& bundle, const Angle& angle) {
  const EditLock lock(bundle);
  Manifest manifest = Manifest::load(bundle);
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(bundle, ec)) names.push_back(entry.path().filename());
  const std::string name = nextCameraFileName(names);
  moveInto(file, bundle / name);

  std::vector<Manifest::CameraInfo> cameras = manifest.cameras.value_or(std::vector<Manifest::CameraInfo>{});
  const bool hasCameraTrack =
      std::find(manifest.tracks.begin(), manifest.tracks.end(), ProjectBundle::Track::camera) != manifest.tracks.end();
  if (cameras.empty() && name != kMain && hasCameraTrack) {
    Manifest::CameraInfo own;
    own.file = std::string(kMain);
    own.name = manifest.cameraName.value_or("Camera");
    own.size = manifest.cameraSize.value_or(Manifest::Size{});
    own.isMain = true;
    cameras.push_back(std::move(own));
  }
  std::erase_if(cameras, [&](const Manifest::CameraInfo& c) { return c.file == name; });
  Manifest::CameraInfo phone;
  phone.file = name;
  phone.name = angle.deviceName;
  phone.deviceID = angle.deviceID;
  if (angle.take) phone.size = {angle.take->width, angle.take->height};
  phone.isMain = name == kMain;
  phone.startOffset = angle.startOffset;
  phone.companion = true;
  cameras.push_back(phone);
  manifest.cameras = std::move(cameras);
  if (name == kMain) {
    if (!hasCameraTrack) manifest.tracks.push_back(ProjectBundle::Track::camera);
    manifest.cameraName = angle.deviceName;
    manifest.cameraSize = phone.size;
  }
  manifest.write(bundle);
  return name;
}

}  // namespace brevanto::CameraTakePlacement
