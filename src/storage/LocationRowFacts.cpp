/*
 * Builds the texts, symbol and button state of a location's row from one input value, without
 * touching the disk or keeping state. The facts line is assembled from whichever parts are known,
 * while the route sentence and symbol are plain lookups by enum value. The button depends on
 * connection, remount URL and default status together.
 */
#include "storage/LocationRowFacts.h"

#include <cmath>
#include <vector>

#include "foundation/Formatting.h"

namespace brevanto {

std::string routeSentence(RecordingRoute route) {
  switch (route) {
    case RecordingRoute::networkDrive:
      return "Network drive: records to this computer first, then moves it there.";
    case RecordingRoute::fat32:
      return "FAT32 can't hold files over 4 GB: records to this computer first, then moves it.";
    case RecordingRoute::syncedFolder:
      return "Synced folder: records to this computer first, so half-written files never upload.";
    case RecordingRoute::tooSlow:
      return "Too slow to record to directly: records to this computer first, then moves it.";
    case RecordingRoute::untested:
      return "Records to this computer first until its speed is tested.";
    case RecordingRoute::alwaysMoves:
      return "Records to this computer first, then moves it.";
    case RecordingRoute::notConnected:
      return "Not connected: records to this computer and moves it when it's back.";
    case RecordingRoute::direct:
      return "Records straight to this drive.";
  }
  return {};
}

std::string volumeSymbol(const std::optional<VolumeInfo>& volume, std::string_view whenNone) {
  if (!volume) return std::string(whenNone);
  switch (volume->kind) {
    case VolumeInfo::Kind::internalDrive:
      return "internaldrive";
    case VolumeInfo::Kind::externalDrive:
      return "externaldrive";
    case VolumeInfo::Kind::removable:
      return "mediastick";
    case VolumeInfo::Kind::network:
      return "server.rack";
  }
  return std::string(whenNone);
}

namespace {

std::string factsLine(const LocationRowFacts::Input& in) {
  // Both are needed: a connected location without a volume record also reads as not connected
  // here, though its button and speed test go by isConnected alone.
  if (!in.isConnected || !in.volume) return "Not connected";
  std::vector<std::string> parts;
  if (in.volume->freeBytes) {
    parts.push_back(formatByteCount(*in.volume->freeBytes) + " free");
    // Without a positive rate there is no time to give, and the division is avoided. 360 GB free
    // at 2,500,000 bytes per second is 144,000 seconds, or 40 hours.
    if (in.bytesPerSecond > 0)
      parts.push_back("\u2248 " + formatRoughDuration(static_cast<double>(*in.volume->freeBytes) / in.bytesPerSecond) +
                      " at " + std::string(displayName(in.preset)));
  }
  // A running test hides the earlier result. NaN, infinite and negative speeds add no part, and
  // the cap comes before the cast because converting a double too large for long long is
  // undefined. The cast truncates: 118,900,000 shows as 118 MB/s.
  if (in.isTestingSpeed)
    parts.push_back("testing speed\u2026");
  else if (const auto& speed = in.location.measuredBytesPerSecond; speed && std::isfinite(*speed) && *speed >= 0)
    // Past a million MB/s a figure means nothing to a person; it stays readable.
    parts.push_back(*speed >= 1e12 ? std::string("over 1,000,000 MB/s")
                                   : std::to_string(static_cast<long long>(*speed / 1e6)) + " MB/s");
  if (in.volume->fileSystem == "msdos") parts.push_back("FAT32");
  std::string line;
  for (const auto& part : parts) line += (line.empty() ? "" : " \u00b7 ") + part;
  return line;
}

}  // namespace

LocationRowFacts LocationRowFacts::of(const Input& in) {
  LocationRowFacts out;
  out.facts = factsLine(in);
  // Qualified because the member of the same name hides the free function here.
  out.routeSentence = brevanto::routeSentence(in.route);
  out.routeIsDirect = in.route == RecordingRoute::direct;
  out.icon = volumeSymbol(in.volume, "externaldrive.badge.xmark");
  // A lost location without a remount URL still shows makeDefault, but disabled, unless it is the
  // default already. With a URL, even the default offers reconnect.
  if (in.isConnected || !in.location.remountURL) {
    out.button = in.isDefault ? Button::none : Button::makeDefault;
    out.buttonEnabled = out.button == Button::makeDefault && in.isConnected;
  } else {
    out.button = Button::reconnect;
    out.buttonEnabled = true;
  }
  out.hasMenu = in.location.bookmark.has_value();
  // A connected location with no volume record may still be tested; only a known network volume
  // rules it out.
  out.canTestSpeed = in.isConnected && !(in.volume && in.volume->kind == VolumeInfo::Kind::network);
  return out;
}

}  // namespace brevanto
