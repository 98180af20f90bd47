/*
 * Brings a camera recording into a project's folder and enters it in the manifest. place() does
 * this under the project's edit lock: it picks a free name, moves the file in and writes the
 * manifest last, so the manifest does not list a file before it has arrived. If that write fails,
 * the moved file stays in the folder and its name counts as used next time. startOffset() stands
 * apart and works out where a take begins relative to the recording.
 */
#include "link/CameraTakePlacement.h"

#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>

#include "foundation/Files.h"
#include "model/edit/DocumentMerge.h"
#include "model/project/Manifest.h"
#include "storage/FileOps.h"

namespace brevanto::CameraTakePlacement {

namespace {

constexpr std::string_view kMain = "camera.mov";

// The n of camera-<n>.mov, read whole as a decimal integer with an optional sign.
std::optional<long long> cameraNumber(std::string_view name) {
  constexpr std::string_view head = "camera-", tail = ".mov";
  // The size test also keeps the digits from being empty, so "camera-.mov" is refused and front()
  // below is valid.
  if (name.size() <= head.size() + tail.size() || !name.starts_with(head) || !name.ends_with(tail)) return std::nullopt;
  std::string_view digits = name.substr(head.size(), name.size() - head.size() - tail.size());
  // std::from_chars accepts a minus sign but not a plus, so one plus is taken off by hand.
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  long long n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // Refuses trailing characters, as in "camera-2a.mov", and numbers too large for a long long.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

// Copies `from` to `to`, flushed to the disk before it is closed.
void copySynced(FileOps& ops, const std::filesystem::path& from, const std::filesystem::path& to) {
  const int in = ops.openRead(from);
  int out = -1;
  try {
    out = ops.createFile(to, 0644);
    std::vector<char> buffer;
    for (;;) {
      // A count of 0 is the end of the file. With no value, this round goes through the buffer
      // instead, which is allocated the first time it is needed.
      if (const auto copied = ops.copyRange(in, out, std::size_t{64} << 20, to)) {
        if (*copied == 0) break;
        continue;
      }
      if (buffer.empty()) buffer.resize(std::size_t{8} << 20);
      const std::size_t got = ops.read(in, buffer.data(), buffer.size(), from);
      if (got == 0) break;
      ops.writeAll(out, buffer.data(), got, to);
    }
    ops.sync(out, to);
  } catch (...) {
    // out is still -1 if the file could not be created, so a file that was already there under
    // that name is not removed.
    if (out >= 0) {
      ops.close(out);
      std::error_code ignored;
      std::filesystem::remove(to, ignored);
    }
    ops.close(in);
    throw;
  }
  ops.close(out);
  ops.close(in);
}

// Moves the file in; across file systems by way of a synced copy under a hidden name.
void moveInto(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Within one file system the rename is a single step, but it replaces an existing target, so the
  // caller has to pass an unused name.
  if (::rename(from.c_str(), to.c_str()) == 0) return;
  if (errno != EXDEV) throwFileError("move", from, errno);
  FileOps ops;
  // For camera-2.mov this is .camera-2.mov.partial. It lies in the target's folder, so the last
  // step is a rename within one file system and the final name does not show a half-copied file.
  const std::filesystem::path partial = to.parent_path() / ("." + to.filename().string() + ".partial");
  std::error_code ignored;
  std::filesystem::remove(partial, ignored);
  copySynced(ops, from, partial);
  if (!ops.renameNoReplace(partial, to)) {
    std::filesystem::remove(partial, ignored);
    throwFileError("move", to, EEXIST);
  }
  // The folder's entry for the new name is on the disk before the original goes.
  ops.syncFolder(to.parent_path());
  // A failure here is ignored: the recording is already in place, and at worst the original
  // remains as well.
  std::filesystem::remove(from, ignored);
}

}  // namespace

std::string nextCameraFileName(const std::vector<std::string>& existing) {
  if (std::find(existing.begin(), existing.end(), kMain) == existing.end()) return std::string(kMain);
  // camera.mov counts as number 1, so the next is camera-2.mov. With camera-2.mov and camera-5.mov
  // present the result is camera-6.mov; gaps are not filled.
  long long highest = 1;
  for (const auto& name : existing)
    if (const auto n = cameraNumber(name)) highest = std::max(highest, *n);
  return "camera-" + std::to_string(highest + 1) + ".mov";
}

StartOffset startOffset(const std::optional<CameraTake>& take, std::optional<double> clockOffset, double takeStart) {
  StartOffset out;
  if (take) {
    const double c = clockOffset && std::isfinite(*clockOffset) ? *clockOffset : 0;
    // Taking off the clock offset turns the phone's time into the clock of takeStart: 105.2504
    // with an offset of 5 and a start of 100 gives 0.2504, rounded below to 0.25 if the limit
    // allows it. A missing or non-finite clock offset counts as 0.
    out.measured = (take->firstFramePhoneTime - c) - takeStart;
  }
  if (std::isfinite(out.measured) && std::abs(out.measured) <= kLargestOffset) {
    out.seconds = std::round(out.measured * 1000) / 1000;  // halves away from zero
  } else {
    // measured keeps the refused value, while seconds falls back to 0.
    out.plausible = false;
    out.seconds = 0;
  }
  return out;
}

std::string place(const std::filesystem::path& file, const std::filesystem::path& bundle, const Angle& angle) {
  // Held until the function returns, so others who take this lock cannot pick the same name or
  // rewrite the manifest in between.
  const EditLock lock(bundle);
  Manifest manifest = Manifest::load(bundle);
  std::vector<std::string> names;
  std::error_code ec;
  // Names are read from the folder and not from the manifest, so a file that is not listed still
  // keeps its name taken.
  for (const auto& entry : std::filesystem::directory_iterator(bundle, ec)) names.push_back(entry.path().filename());
  const std::string name = nextCameraFileName(names);
  moveInto(file, bundle / name);

  std::vector<Manifest::CameraInfo> cameras = manifest.cameras.value_or(std::vector<Manifest::CameraInfo>{});
  const bool hasCameraTrack =
      std::find(manifest.tracks.begin(), manifest.tracks.end(), ProjectBundle::Track::camera) != manifest.tracks.end();
  // A manifest may have a camera track but no list of cameras. The existing camera.mov is then
  // entered first, as the main one, so that adding camera-2.mov does not leave the list without
  // it.
  if (cameras.empty() && name != kMain && hasCameraTrack) {
    Manifest::CameraInfo own;
    own.file = std::string(kMain);
    own.name = manifest.cameraName.value_or("Camera");
    own.size = manifest.cameraSize.value_or(Manifest::Size{});
    own.isMain = true;
    cameras.push_back(std::move(own));
  }
  // The manifest can still list a file that has gone from the folder; its entry gives way to the
  // new one with the same name.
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
  // cameraName and cameraSize describe the main camera, so a further angle leaves them untouched.
  if (name == kMain) {
    if (!hasCameraTrack) manifest.tracks.push_back(ProjectBundle::Track::camera);
    manifest.cameraName = angle.deviceName;
    manifest.cameraSize = phone.size;
  }
  manifest.write(bundle);
  return name;
}

}  // namespace brevanto::CameraTakePlacement
