// Drone recordings made into projects: a new bundle per recording, or the media and
// facts of one recording put into a project that exists.
#include <algorithm>
#include <cctype>
#include <cerrno>

#include <string>
#include <system_error>

#include <fmt/format.h>

#include "director/DroneImport.h"
#include "foundation/Error.h"
#include "foundation/Files.h"
#include "foundation/PartialFiles.h"
#include "foundation/Text.h"
#include "foundation/Uuid.h"
#include "model/edit/EditDocument.h"
#include "model/looks/CubeLUT.h"
#include "model/project/Manifest.h"

namespace brevanto::DroneImport {

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> partFiles(const Candidate& candidate) {
  std::vector<fs::path> files;
  for (const DroneClip::Part& part : candidate.parts) files.push_back(part.url);
  return files;
}

double aspectOf(const Candidate& candidate) {
  return static_cast<double>(candidate.width) / static_cast<double>(std::max(candidate.height, 1));
}

const DroneColor::LUTStore& storeOf(const ImportOptions& options, std::optional<DroneColor::LUTStore>& shared) {
  if (options.store) return *options.store;
  shared = DroneColor::LUTStore::shared();
  return *shared;
}

std::string lowerExtension(const fs::path& file) {
  std::string ext = file.extension().string();
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// Whether `copy` holds the same clip as `source`: same size, same first and last MiB.
bool sameClip(const fs::path& source, const fs::path& copy) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(source, ec);
  return !ec && size > 0 && sameSizeAndEnds(source, copy);
}

}  // namespace

std::pair<Grade, bool> rec709Look(Grade grade, const std::optional<std::string>& model,
                                  const std::optional<fs::path>& lut, const fs::path& project,
                                  const DroneColor::LUTStore& store) {
  const std::optional<fs::path> table = lut ? lut : store.luts(model);
  if (table) {
    grade.inputLUT = CubeLUT::importFile(*table, project);
    grade.inputCurve.reset();
    return {std::move(grade), true};
  }
  grade.inputLUT.reset();
  grade.inputCurve = Grade::InputCurve::dLogMApproximate;
  return {std::move(grade), false};
}

Imported makeProject(const Candidate& candidate, const fs::path& folder, const ImportOptions& options) {
  if (candidate.parts.empty()) throw VideoImporter::ImportError("A drone clip without files can't be imported.");
  std::optional<DroneColor::LUTStore> shared;
  const DroneColor::LUTStore& store = storeOf(options, shared);
  const fs::path first = candidate.parts.front().url;
  const std::string stem = first.stem().string();

  // Split parts are joined beside the new project, never in the shared temporary folder.
  std::optional<WorkFolder> work;
  fs::path source = first;
  if (candidate.parts.size() > 1) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    work.emplace(folder, ".drone-import-");
    source = work->path() /
             ("Brevanto-drone-" + Uuid::random().text().substr(0, 8) + "-" + assetBaseName(candidate) + ".mov");
    join(partFiles(candidate), source);
  }

  // The clip is the project's camera recording, its sound kept in the video: the
  // edit's grade (the Rec. 709 look, a colour match) is drawn on the camera, and the
  // drone tools read the clip's frames from camera.mov.
  VideoImporter::Options importing;
  importing.asCamera = true;
  importing.name = stem;
  const ProjectBundle bundle = VideoImporter::makeProject(source, folder, importing);
  try {
    Imported result;
    result.info = DroneInfo::make(candidate, bundle.url, assetBaseName(candidate));
    result.info.flatIsLog = options.flatIsLog;
    DroneInfo::save(result.info, bundle.url);

    const Manifest manifest = Manifest::load(bundle.url);
    EditDocument document = EditDocument::load(bundle.url, manifest);
    BubbleLook bubble = document.bubble.value_or(BubbleLook{});
    bubble.mirrored = false;  // a drone's picture is never shown mirrored
    document.bubble = bubble;
    if (options.convert) {
      auto [grade, used] =
          rec709Look(document.grade.value_or(Grade{}), candidate.model, options.lut, bundle.url, store);
      document.grade = grade;
      result.grade = std::move(grade);
      result.usedDJILUT = used;
    }
    document.save(bundle.url);

    result.bundle = bundle;
    result.seconds = candidate.seconds;
    result.aspect = aspectOf(candidate);
    return result;
  } catch (...) {
    removeIfPresent(bundle.url);
    throw;
  }
}

// The media, facts and look of one add, each file it makes listed in `made`.
static Imported addMedia(const Candidate& candidate, const fs::path& project, const fs::path& assets,
                         const std::string& base, bool single, const ImportOptions& options,
                         const DroneColor::LUTStore& store, std::vector<fs::path>& made);

Imported addToProject(const Candidate& candidate, const fs::path& project, const ImportOptions& options) {
  if (candidate.parts.empty()) throw VideoImporter::ImportError("A drone clip without files can't be imported.");
  std::optional<DroneColor::LUTStore> shared;
  const DroneColor::LUTStore& store = storeOf(options, shared);
  const fs::path assets = project / "assets";
  std::error_code ec;
  fs::create_directories(assets, ec);
  if (ec)
    throw FileError(
        fmt::format("Couldn't make {} ({}).", printable((project.filename() / "assets").string()), ec.message()),
        ec.value());

  const fs::path first = candidate.parts.front().url;
  const bool single = candidate.parts.size() == 1;
  // Drones number their clips anew on each card, so a name already in the project
  // may be another clip: that one keeps its media and this one takes a free name.
  const std::string wanted = assetBaseName(candidate);
  std::string base = wanted;
  for (int n = 2;; ++n) {
    const fs::path copy = assets / (base + lowerExtension(first));
    const bool taken = fs::exists(assets / (base + "-joined.mov"), ec) || fs::exists(assets / (base + "-709.mov"), ec);
    const bool copyFree = !fs::exists(copy, ec) || (single && sameClip(first, copy));
    if (!taken && copyFree) break;
    base = wanted + "-" + std::to_string(n);
  }

  // What this add makes is removed again when a later step fails, so that a failed
  // add leaves the project as it was; what was there before stays.
  std::vector<fs::path> made;
  const auto entriesOf = [](const fs::path& folder) {
    std::set<fs::path> names;
    std::error_code walk;
    for (fs::directory_iterator it(folder, walk), end; !walk && it != end; it.increment(walk)) names.insert(it->path());
    return names;
  };
  const std::set<fs::path> dronesBefore = entriesOf(assets / "drone");
  const std::set<fs::path> tablesBefore = entriesOf(assets / "luts");
  try {
    return addMedia(candidate, project, assets, base, single, options, store, made);
  } catch (...) {
    for (const fs::path& path : made) removeIfPresent(path);
    for (const auto& [folder, before] : {std::pair{assets / "drone", &dronesBefore}, {assets / "luts", &tablesBefore}})
      for (const fs::path& entry : entriesOf(folder))
        if (!before->contains(entry)) removeIfPresent(entry);
    throw;
  }
}

static Imported addMedia(const Candidate& candidate, const fs::path& project, const fs::path& assets,
                         const std::string& base, bool single, const ImportOptions& options,
                         const DroneColor::LUTStore& store, std::vector<fs::path>& made) {
  std::error_code ec;
  const fs::path first = candidate.parts.front().url;
  fs::path source = first;
  std::optional<fs::path> joined;
  if (!single) {
    joined = assets / (base + "-joined.mov");
    join(partFiles(candidate), *joined);
    made.push_back(*joined);
    source = *joined;
  }

  Imported result;
  const fs::path converted = assets / (base + "-709.mov");
  made.push_back(converted);  // the base is free, so nothing was there before
  if (VideoImporter::conformToRec709(source, converted)) {
    removeIfPresent(joined);
    result.file = "assets/" + converted.filename().string();
  } else if (joined) {
    result.file = "assets/" + joined->filename().string();
  } else {
    const fs::path copy = assets / (base + lowerExtension(first));
    if (!fs::exists(copy, ec)) {
      copyFileAtomically(first, copy);
      made.push_back(copy);
    }
    result.file = "assets/" + copy.filename().string();
  }

  result.info = DroneInfo::make(candidate, project, base);
  result.info.flatIsLog = options.flatIsLog;
  if (options.convert) {
    auto [grade, used] = rec709Look(Grade{}, candidate.model, options.lut, project, store);
    result.grade = std::move(grade);
    result.usedDJILUT = used;
  }
  result.seconds = candidate.seconds;
  result.aspect = aspectOf(candidate);
  return result;
}

}  // namespace brevanto::DroneImport
