// Before any Qt header, whose `slots` keyword would stand for the formats' slots.
#include "director/DroneSlots.h"

#include "tools/DroneLibrary.h"

#include <algorithm>
#include <cmath>

#include <system_error>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "model/project/Manifest.h"
#include "model/timeline/DroneAnalysis.h"
#include "tools/DroneClips.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace DroneLibrary {

namespace {

// A sidecar (flight log, subtitle track, conversion table) larger than this is left behind.
constexpr std::uintmax_t kLargestSidecar = 64ull << 20;

double tenths(double value) { return std::round(value * 10) / 10; }

// `stem` + `extension` in `folder`, or the first of "stem-2", "stem-3" … that is free
// or already holds this very file.
fs::path placeFor(const fs::path& source, const fs::path& folder, const std::string& stem,
                  const std::string& extension) {
  for (int n = 1;; ++n) {
    const fs::path candidate = folder / (n == 1 ? stem + extension : stem + "-" + std::to_string(n) + extension);
    std::error_code ec;
    if (!fs::exists(candidate, ec) || sameFile(source, candidate)) return candidate;
  }
}

// The file linked, else copied, to `to` unless it is there already.
void bring(const fs::path& from, const fs::path& to, bool linkFirst) {
  std::error_code ec;
  if (fs::exists(to, ec)) return;
  if (linkFirst) {
    fs::create_hard_link(from, to, ec);
    if (!ec) return;
  }
  fs::copy_file(from, to);
}

// A sidecar the drone project names, brought to the same relative place in the
// project (a free name when another file is there); its new relative path. None when
// the path leaves the drone project, or names no regular file of a sensible size.
std::optional<std::string> sidecar(const std::optional<std::string>& named, const fs::path& from,
                                   const fs::path& project) {
  if (!named || named->empty()) return std::nullopt;
  const auto source = EditDocument::resolveMediaPath(*named, from);
  if (!source) return std::nullopt;
  std::error_code ec;
  if (!fs::is_regular_file(*source, ec)) return std::nullopt;
  const auto size = fs::file_size(*source, ec);
  if (ec || size > kLargestSidecar) return std::nullopt;
  const fs::path relative = fs::path(*named).lexically_normal();
  const fs::path folder = (project / relative).parent_path();
  fs::create_directories(folder);
  const fs::path to = placeFor(*source, folder, relative.stem().string(), relative.extension().string());
  bring(*source, to, false);
  return (relative.parent_path() / to.filename()).generic_string();
}

}  // namespace

bool sameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) || sameSizeAndEnds(a, b);
}

QCoro::Task<std::vector<DroneEditing::LibraryClip>> clips(std::vector<ProjectSummary> projects) {
  std::vector<DroneEditing::LibraryClip> found;
  for (const ProjectSummary& project : projects) {
    const auto info = DroneClips::projectInfo(project.url);
    if (!info) continue;
    const auto manifest = Manifest::loadIfReadable(project.url);
    if (!manifest) continue;
    const fs::path picture = project.url / DroneClips::kClipFile;
    std::error_code ec;
    if (!fs::is_regular_file(picture, ec)) continue;
    DroneEditing::LibraryClip clip;
    clip.url = project.url;
    clip.info = *info;
    clip.seconds = std::isfinite(manifest->duration) ? manifest->duration : 0;
    clip.created = project.createdAt;
    try {
      // Another project's edit is only read: never set aside, whatever it holds.
      clip.grade = EditDocument::read(project.url, *manifest).grade;
    } catch (const std::exception&) {
    }
    std::vector<DroneFrameSample> samples;
    bool analysed = true;
    try {
      samples = co_await DroneClips::fileAnalysis(picture);
    } catch (const std::exception&) {
      analysed = false;
    }
    if (analysed) {
      const DroneClipReading reading = readDroneClip(samples, DroneClips::telemetry(*info, project.url));
      clip.move = reading.move.move;
      clip.reveal = reading.reveal;
    }
    found.push_back(std::move(clip));
  }
  co_return found;
}

std::vector<DroneSlots::Candidate> candidates(const std::vector<DroneEditing::LibraryClip>& clips) {
  std::vector<DroneSlots::Candidate> out;
  for (const auto& clip : clips) out.push_back({clip.url.string(), clip.move, clip.seconds, clip.created});
  return out;
}

const DroneEditing::LibraryClip* clipWithId(const std::vector<DroneEditing::LibraryClip>& clips,
                                            const std::string& id) {
  for (const auto& clip : clips)
    if (clip.url.string() == id) return &clip;
  return nullptr;
}

Json candidateEntry(const DroneEditing::LibraryClip& clip) {
  Json entry{{"drone", clip.url.string()},
             {"seconds", tenths(clip.seconds)},
             {"move", clip.move ? std::string(droneMoveValue(*clip.move)) : std::string("unknown")}};
  if (clip.info.place) entry["place"] = printable(*clip.info.place);
  if (clip.reveal && clip.reveal->strength >= RevealFinder::kStrong)
    entry["reveal_s"] = std::round(clip.reveal->ms / 100) / 10;
  return entry;
}

QCoro::Task<Json> libraryCandidates(ToolHost& host, std::optional<DroneMove> wanted, std::size_t limit) {
  host.refreshLibrary();
  const std::vector<DroneEditing::LibraryClip> all = co_await clips(host.projects());
  Json entries = Json::array();
  for (const auto& candidate : DroneSlots::libraryCandidates(candidates(all), wanted, limit))
    if (const auto* clip = clipWithId(all, candidate.id)) entries.push_back(candidateEntry(*clip));
  co_return entries;
}

TrackItem copyIntoAssets(const DroneEditing::LibraryClip& clip, const fs::path& project, const std::string& id,
                         double startMs) {
  std::string name = clip.url.stem().string();
  std::ranges::replace(name, ' ', '-');
  const fs::path assets = project / "assets";
  fs::create_directories(assets);
  const fs::path source = clip.url / DroneClips::kClipFile;
  const fs::path picture = placeFor(source, assets, "drone-" + name, ".mov");
  bring(source, picture, true);

  TrackItem item;
  item.id = id;
  item.kind = TrackItem::Kind::video;
  item.file = "assets/" + picture.filename().string();
  item.title = "Aerial \u00B7 " + printable(clip.info.place.value_or(clip.info.originalName));
  item.anchor = Anchor::output(startMs);
  item.durationMs = clip.seconds * 1000;
  item.mediaDurationMs = clip.seconds * 1000;
  item.box = Box::full();
  item.fit = TrackItem::Fit::cover;
  item.volume = 0;
  item.drone = clip.info;
  item.drone->telemetryFile = sidecar(clip.info.telemetryFile, clip.url, project);
  item.drone->srtFile = sidecar(clip.info.srtFile, clip.url, project);
  if (clip.grade) {
    // The drone project's conversion of its flat or log picture, never its look.
    Grade conversion;
    conversion.inputLUT = sidecar(clip.grade->inputLUT, clip.url, project);
    if (!conversion.inputLUT) conversion.inputCurve = clip.grade->inputCurve;
    if (!conversion.isNeutral()) item.grade = std::move(conversion);
  }
  return item;
}

}  // namespace DroneLibrary

}  // namespace brevanto
