/*
 * Works out what a compaction run may rewrite in a project bundle and which stretches of camera
 * picture must survive, without rewriting anything. plan() reads the manifest, the current edit
 * and the saved versions, gathers the source ranges they show and moves these into each camera
 * file's own time through fileShift(). Camera files then pass checks on their file type, on use as
 * a timeline item and on content shared with the screen recording. The plan ends with an estimated
 * saving, which summary() puts into words.
 */
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "compactor/ProjectCompactor.h"
#include "foundation/Formatting.h"
#include "model/edit/EditDocument.h"
#include "model/edit/EditVersion.h"
#include "model/project/Manifest.h"
#include "model/timeline/Ranges.h"
#include "platform/media/MediaInput.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace brevanto {

namespace fs = std::filesystem;
using Range = ProjectCompactor::Range;

namespace {

// Picture kept on each side of a segment, for transitions and split edits.
constexpr double kPadSeconds = 1;

std::string_view mainCamera() { return ProjectBundle::fileName(ProjectBundle::Track::camera); }

// A plain name of a regular file directly inside the bundle, not a link.
bool isPlainFileInBundle(const ProjectBundle& bundle, const std::string& name) {
  // A name with a folder in it fails here: "sub/a.mov" has the file name "a.mov", which differs
  // from the name given. lstat then looks at the entry itself, so a link to a regular file is
  // refused too.
  const auto file = bundle.fileURL(name);
  if (!file || file->filename() != name) return false;
  struct stat st {};
  return ::lstat(file->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::int64_t fileSize(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::int64_t>(st.st_size);
}

// The extents of a file as the file system maps them: logical start, physical
// start, length and whether they are shared. Nothing when it can't be told.
struct Extent {
  std::uint64_t logical, physical, length;
  bool shared;
};

// Asks the kernel for the extent map in batches of 256 and joins them, so a file with 600 extents
// takes three calls. An empty list means the file has no extents; nothing means the map could not
// be read or can't be compared.
std::optional<std::vector<Extent>> extents(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  constexpr std::size_t kBatch = 256;
  std::vector<char> buffer(sizeof(fiemap) + kBatch * sizeof(fiemap_extent));
  std::vector<Extent> out;
  std::uint64_t start = 0;
  bool ok = true;
  for (;;) {
    std::fill(buffer.begin(), buffer.end(), 0);
    auto* map = reinterpret_cast<fiemap*>(buffer.data());
    map->fm_start = start;
    map->fm_length = FIEMAP_MAX_OFFSET - start;
    // Has the file's pending data written out first, so that its extents have a place on disk to
    // report.
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = kBatch;
    if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0) {
      ok = false;
      break;
    }
    if (map->fm_mapped_extents == 0) break;
    bool last = false;
    for (std::uint32_t i = 0; i < map->fm_mapped_extents; ++i) {
      const fiemap_extent& e = map->fm_extents[i];
      out.push_back({e.fe_logical, e.fe_physical, e.fe_length, (e.fe_flags & FIEMAP_EXTENT_SHARED) != 0});
      // An extent without a known place, or one stored encoded, can't be compared by its physical
      // address, so a single one voids the whole answer.
      if ((e.fe_flags & (FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_ENCODED)) != 0) ok = false;
      if ((e.fe_flags & FIEMAP_EXTENT_LAST) != 0) last = true;
      start = e.fe_logical + e.fe_length;
    }
    if (last) break;
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return out;
}

// The shift from source time to a camera file's own time in one edit: its sync
// offset where the edit has one for the file, else the start offset the manifest
// gives (which is what a new edit's offset would be).
double fileShift(const std::string& file, const Manifest& manifest, const EditDocument& document) {
  // The edit's offset is in milliseconds and is added, the manifest's is in seconds and is
  // subtracted: 250 in the edit gives 0.25, a start offset of 0.25 gives -0.25. The main camera
  // skips the edit's offsets, and a value that isn't finite falls through to the next source.
  if (file != mainCamera() && document.multicam && document.multicam->offsets) {
    const auto found = document.multicam->offsets->find(file);
    if (found != document.multicam->offsets->end() && std::isfinite(found->second)) return found->second / 1000;
  }
  if (manifest.cameras)
    for (const auto& camera : *manifest.cameras)
      if (camera.file == file && camera.startOffset && std::isfinite(*camera.startOffset)) return -*camera.startOffset;
  return 0;
}

// The values stay in seconds throughout; MsRange is only the type mergeRanges() takes.
std::vector<Range> merged(std::vector<Range> ranges) {
  std::vector<MsRange> ms;
  ms.reserve(ranges.size());
  for (const auto& r : ranges) ms.push_back({r.lower, r.upper});
  std::vector<Range> out;
  for (const auto& r : mergeRanges(std::move(ms))) out.push_back({r.lower, r.upper});
  return out;
}

}  // namespace

ProjectCompactor::Plan ProjectCompactor::plan(const ProjectBundle& bundle) {
  const Manifest manifest = Manifest::load(bundle.url);
  // A length that isn't finite counts as 0, which keeps every camera file out of the plan further
  // down.
  const double duration = std::isfinite(manifest.duration) ? manifest.duration : 0;

  std::vector<EditDocument> documents;
  try {
    documents.push_back(EditDocument::load(bundle.url, manifest));
  } catch (const std::exception&) {
    // An edit that can't be read is still on disk; it is planned from the versions.
  }
  for (auto& version : EditVersion::list(bundle.url)) documents.push_back(std::move(version.document));

  std::vector<Range> sourceRanges;  // per segment, padded, not yet clamped
  // Kept apart per edit because each edit can shift the same camera file by a different amount.
  std::vector<std::vector<Range>> perDocument;
  std::set<std::string> usedAngles{std::string(mainCamera())};
  std::set<std::string> itemFiles;
  double latestEnd = 0;
  for (const auto& document : documents) {
    std::vector<Range> own;
    for (const auto& segment : document.timeline.segments) {
      const double a = segment.sourceStartMs / 1000, b = segment.sourceEndMs / 1000;
      if (!std::isfinite(a) || !std::isfinite(b)) continue;
      const double lower = std::min(a, b), upper = std::max(a, b);
      // Taken before the padding: in a project of 60 s, a segment ending at 60 is padded to 61,
      // and comparing that would make the length look too short.
      latestEnd = std::max(latestEnd, upper);
      own.push_back({std::max(0.0, lower - kPadSeconds), upper + kPadSeconds});
    }
    if (document.multicam)
      for (const auto& cut : document.multicam->switches) {
        usedAngles.insert(cut.camera);
        if (cut.partner) usedAngles.insert(*cut.partner);
      }
    for (const auto& item : document.allItems()) itemFiles.insert(fs::path(item.file).filename().string());
    sourceRanges.insert(sourceRanges.end(), own.begin(), own.end());
    perDocument.push_back(std::move(own));
  }

  // A length of 0, or one that ends before what the edits show, can't bound the
  // ranges: clamped to it, the used footage would become stills.
  const bool durationHolds = duration > 0 && latestEnd <= duration;
  // With a length of 60 s, 50 to 61 becomes 50 to 60. A range whose end falls before its start, as
  // a segment at negative times gives, is dropped.
  auto clamp = [&](std::vector<Range> ranges) {
    std::vector<Range> out;
    for (auto r : ranges) {
      r.upper = std::min(r.upper, duration);
      if (r.lower <= r.upper) out.push_back(r);
    }
    return out;
  };

  Plan plan;
  plan.duration = manifest.duration;
  plan.usedRanges = merged(durationHolds ? clamp(sourceRanges) : sourceRanges);

  std::vector<std::string> candidates{std::string(mainCamera())};
  if (manifest.cameras)
    for (const auto& camera : *manifest.cameras) candidates.push_back(camera.file);
  const fs::path screen = bundle.fileURL(ProjectBundle::Track::screen);
  if (durationHolds)
    for (const auto& name : candidates) {
      if (std::find(plan.cameraFiles.begin(), plan.cameraFiles.end(), name) != plan.cameraFiles.end()) continue;
      // A camera file also placed on the timeline as an item must keep its whole picture, since
      // the ranges gathered above come from the segments only.
      if (itemFiles.contains(name) || !isPlainFileInBundle(bundle, name)) continue;
      // Blocks shared with the screen recording stay in use by it, so rewriting such a camera file
      // would free nothing.
      if (sameContent(bundle.url / name, screen)) continue;
      plan.cameraFiles.push_back(name);
    }

  for (auto track : {ProjectBundle::Track::microphone, ProjectBundle::Track::systemAudio}) {
    const std::string name(ProjectBundle::fileName(track));
    if (isPlainFileInBundle(bundle, name) && isRawPCM(bundle.url / name)) plan.pcmAudio.push_back(name);
  }

  plan.bytesBefore = ProjectBundle::byteSize(bundle.url);

  double usedFraction = 1;
  if (duration > 0) {
    double sum = 0;
    for (const auto& r : plan.usedRanges) sum += r.upper - r.lower;
    usedFraction = std::min(1.0, sum / duration);
  }
  for (const auto& name : plan.cameraFiles) {
    const bool used = usedAngles.contains(name);
    const double bytes = static_cast<double>(fileSize(bundle.url / name));
    // With a quarter of the project shown, a used file of 1,000,000,000 bytes counts as 1 - 0.3 *
    // 0.25 = 0.925 of its size, 925,000,000 bytes. An unused one counts in full.
    plan.estimatedSaving += static_cast<std::int64_t>(bytes * (used ? 1 - 0.3 * usedFraction : 1.0));
    if (!used) {
      plan.unusedAngles.push_back(name);
      // The empty list has to be stored: runJobs() takes a missing entry to mean usedRanges, which
      // would keep footage no edit shows.
      plan.keepRanges[name] = {};
      continue;
    }
    std::vector<Range> keep;
    for (std::size_t d = 0; d < documents.size(); ++d) {
      const double shift = fileShift(name, manifest, documents[d]);
      // Ranges are cut to the project's length in source time and only then shifted: 9 to 21 s
      // with a shift of -0.5 becomes 8.5 to 20.5.
      for (const auto& r : clamp(perDocument[d])) keep.push_back({std::max(0.0, r.lower + shift), r.upper + shift});
    }
    // A shift can move a range wholly before the file's start: 0 to 2 s shifted by -3 becomes 0 to
    // -1 and is dropped.
    std::erase_if(keep, [](const Range& r) { return r.upper < r.lower; });
    plan.keepRanges[name] = merged(std::move(keep));
  }
  for (const auto& name : plan.pcmAudio) plan.estimatedSaving += fileSize(bundle.url / name) / 2;
  return plan;
}

std::string ProjectCompactor::Plan::summary() const {
  std::string text = "About " + formatByteCount(estimatedSaving) + " of " + formatByteCount(bytesBefore) +
                     " back. Your edits, versions, transcript and captions stay exactly as they are.";
  text +=
      "\n\nCamera footage your edits don't use becomes a still frame, so parts you cut can't be brought back with "
      "their picture afterwards.";
  if (!unusedAngles.empty()) {
    text += "\n\nCamera angles no edit uses: ";
    for (std::size_t i = 0; i < unusedAngles.size(); ++i) text += (i ? ", " : "") + unusedAngles[i];
    text += ".";
  }
  if (!pcmAudio.empty()) text += "\n\nRaw audio becomes Apple Lossless (the same sound, half the size).";
  return text;
}

bool ProjectCompactor::isRawPCM(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  AVFormatContext* input = nullptr;
  try {
    input = openMediaInput(file, {.within = file.parent_path(), .readStreamInfo = false});
  } catch (const std::exception&) {
    // A file that can't be opened as media is left out of the plan instead of failing it.
    return false;
  }
  bool raw = false;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVCodecParameters* p = input->streams[i]->codecpar;
    if (p->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    switch (p->codec_id) {
      // Integer PCM of up to 24 bits; 32-bit and floating-point samples would lose
      // precision in ALAC.
      case AV_CODEC_ID_PCM_S16LE:
      case AV_CODEC_ID_PCM_S16BE:
      case AV_CODEC_ID_PCM_S24LE:
      case AV_CODEC_ID_PCM_S24BE:
      case AV_CODEC_ID_PCM_U8:
      case AV_CODEC_ID_PCM_S8:
        raw = p->ch_layout.nb_channels > 0 && p->sample_rate > 0;
        break;
      default:
        break;
    }
    break;
  }
  avformat_close_input(&input);
  return raw;
}

bool ProjectCompactor::sameContent(const fs::path& a, const fs::path& b) {
  struct stat sa {
  }, sb{};
  if (::lstat(a.c_str(), &sa) != 0 || ::lstat(b.c_str(), &sb) != 0) return false;
  if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode)) return false;
  if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
  if (sa.st_dev != sb.st_dev || sa.st_size != sb.st_size || sa.st_size == 0) return false;
  const auto ea = extents(a), eb = extents(b);
  if (!ea || !eb || ea->empty() || ea->size() != eb->size()) return false;
  for (std::size_t i = 0; i < ea->size(); ++i) {
    const Extent &x = (*ea)[i], &y = (*eb)[i];
    // An extent written to since the cloning has its own place on disk, so one mismatch is enough
    // to tell the files apart.
    if (!x.shared || !y.shared || x.logical != y.logical || x.physical != y.physical || x.length != y.length)
      return false;
  }
  return true;
}

}  // namespace brevanto
