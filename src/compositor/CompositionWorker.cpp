/*
 * Renders a page to numbered PNG frames by running an outside program through npx. The page's
 * folder is copied into a temporary work folder, the program runs there under a time limit, and
 * its frames are moved to the caller's folder. The switch, npx and the page's place are checked
 * before anything is written. The work folder is removed on success and on failure alike.
 */
#include "compositor/CompositionWorker.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>

#include <fmt/format.h>
#include <unistd.h>

#include "config/Settings.h"
#include "foundation/Files.h"
#include "foundation/HelperProcess.h"
#include "foundation/Json.h"
#include "foundation/Uuid.h"
#include "log/EditorLog.h"
#include "model/composition/CompositionCheck.h"

extern char** environ;

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// Counted in characters, so the text may take more bytes than this.
constexpr std::size_t kErrorTail = 400;

// The page's folder copied without links (a link could lead anywhere), refused
// when it is larger than the limits.
void copyFolder(const fs::path& from, const fs::path& to) {
  // Both limits cover the whole tree. Directories count as files too, while links are skipped
  // before the count.
  std::uintmax_t bytes = 0;
  std::size_t files = 0;
  const auto refuse = [] {
    throw CompositionWorker::WorkerError(CompositionWorker::WorkerError::Kind::refused,
                                         "The graphic's folder is too large to hand to HyperFrames: keep only its "
                                         "page and the files it shows there.");
  };
  fs::create_directories(to);
  for (auto it = fs::recursive_directory_iterator(from, fs::directory_options::none);
       it != fs::recursive_directory_iterator(); ++it) {
    const fs::file_status status = it->symlink_status();
    const fs::path target = to / fs::relative(it->path(), from);
    if (fs::is_symlink(status)) {
      if (fs::is_directory(it->path())) it.disable_recursion_pending();
      continue;
    }
    if (++files > CompositionWorker::kMostFolderFiles) refuse();
    if (fs::is_directory(status)) {
      fs::create_directories(target);
    } else if (fs::is_regular_file(status)) {
      bytes += it->file_size();
      // Checked before the copy, so the file that would pass the limit is never written.
      if (bytes > CompositionWorker::kLargestFolderBytes) refuse();
      fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing);
    }
  }
}

// Renamed, or copied and removed when the two lie on different disks.
void moveFile(const fs::path& from, const fs::path& to) {
  // Only a move between disks falls back to copying; other failures throw. A source that cannot be
  // removed after the copy is ignored, as the frame has already arrived.
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return;
  if (ec != std::errc::cross_device_link) throw fs::filesystem_error("The frame could not be moved", from, to, ec);
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::remove(from, ec);
}

// An unreadable file gives an empty tail, so the caller's message still goes out.
std::string errorTail(const fs::path& errors) {
  std::string text;
  try {
    text = readFile(errors, ReadBounds{64ULL << 20});
  } catch (const std::exception&) {
  }
  // The last characters, not bytes: a cut never falls inside a UTF-8 sequence.
  std::size_t from = text.size(), characters = 0;
  while (from > 0 && characters < kErrorTail) {
    --from;
    // UTF-8 continuation bytes have 10 as their top bits and are not counted. For C3 A9 the walk
    // passes A9 without counting, then counts C3, so it can stop only where a character begins.
    if ((static_cast<unsigned char>(text[from]) & 0xC0) != 0x80) ++characters;
  }
  return text.substr(from);
}

}  // namespace

const std::vector<fs::path>& CompositionWorker::standardNpxCandidates() {
  static const std::vector<fs::path> all{"/usr/local/bin/npx", "/usr/bin/npx"};
  return all;
}

// The first place that holds an executable file wins, so the order of the candidates is their
// priority. A link to such a file counts.
std::optional<fs::path> CompositionWorker::npxPath(const std::vector<fs::path>& candidates) {
  for (const auto& place : candidates) {
    std::error_code ec;
    if (fs::is_regular_file(place, ec) && ::access(place.c_str(), X_OK) == 0) return place;
  }
  return std::nullopt;
}

bool CompositionWorker::switchedOn() { return Settings::standard()->boolean(kSwitchKey, false); }

// The page's own marker decides without a check, but only when written exactly so, with double
// quotes.
bool CompositionWorker::isNeeded(std::string_view html) {
  if (html.find("data-brevanto-render=\"hyperframes\"") != std::string_view::npos) return true;
  return CompositionCheck::lint(html).verdict == CompositionCheck::Verdict::needsWorker;
}

std::vector<std::string> CompositionWorker::render(const fs::path& page, const fs::path& projectFolder,
                                                   double durationMs, const Json& variables, const fs::path& into,
                                                   const Options& options) {
  if (!options.switchedOn.value_or(switchedOn()))
    throw WorkerError(WorkerError::Kind::off,
                      "This graphic needs the HyperFrames worker, which is off (Settings \u203a Agents).");
  const auto npx = npxPath(options.npxCandidates ? *options.npxCandidates : standardNpxCandidates());
  if (!npx)
    throw WorkerError(WorkerError::Kind::noNode, "The HyperFrames worker needs Node.js (apt install nodejs npm).");
  std::error_code ec;
  // The folder is handed over whole, so a page at the project's top would take the entire project
  // along.
  const fs::path folder = fs::weakly_canonical(page, ec).parent_path();
  if (ec || fs::equivalent(folder, projectFolder, ec))
    throw WorkerError(
        WorkerError::Kind::refused,
        "The graphic's page lies at the top of the project: put it in a folder of its own under assets/.");

  const fs::path temporary = options.temporary.empty() ? fs::temp_directory_path() : options.temporary;
  // A random name keeps renders running at once out of each other's files.
  const fs::path work = temporary / ("brevanto-worker-" + Uuid::random().text());
  try {
    fs::create_directories(work / "frames");
    copyFolder(folder, work / "project");
    // The program is given a folder, not a page, so the wanted page has to be its index.html. One
    // already copied there gives way.
    if (page.filename() != "index.html") {
      fs::remove(work / "project" / "index.html", ec);
      fs::copy_file(page, work / "project" / "index.html", fs::copy_options::overwrite_existing);
    }
    // Variables that are not an object, or that cannot be written as text, become an empty object
    // and the render goes on.
    std::string values = "{}";
    try {
      values = variables.is_object() ? variables.dump() : "{}";
    } catch (const std::exception&) {
    }
    std::vector<std::string> environment;
    // The inherited PATH is dropped before ours is added, so the child finds just one.
    for (char** e = environ; e && *e; ++e)
      if (!std::string_view(*e).starts_with("PATH=")) environment.emplace_back(*e);
    environment.push_back("PATH=" + std::string(kChildPath));
    const std::vector<std::string> args{npx->string(),
                                        "--yes",
                                        std::string(kPackage),
                                        "render",
                                        (work / "project").string(),
                                        "--format",
                                        "png-sequence",
                                        "--fps",
                                        "30",
                                        "--quality",
                                        "high",
                                        "--quiet",
                                        "--variables",
                                        values,
                                        "-o",
                                        (work / "frames").string()};
    // The message reads errors.txt while the exception is being built, before the handler below
    // deletes the work folder.
    const int status = runHelperForStatus(args, work / "errors.txt", options.limit, "HyperFrames worker", environment);
    if (status != 0)
      throw WorkerError(WorkerError::Kind::failed, "HyperFrames couldn't render it: " + errorTail(work / "errors.txt"));

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work / "frames")) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".png") && entry.is_regular_file()) names.push_back(name);
    }
    // A directory is listed in no set order. Sorting is by text, so frame order rests on names
    // whose numbers have equal width.
    std::ranges::sort(names);
    // Uses the same 30 frames a second as the arguments above. 1010 ms gives 30.3, so 31 frames
    // are kept, and a length of 0 still keeps one. Fewer frames than wanted are passed on as they
    // are.
    const auto wanted = static_cast<std::size_t>(std::max(1.0, std::ceil(durationMs / 1000 * 30)));
    if (names.size() > wanted) names.resize(wanted);
    std::vector<std::string> moved;
    for (std::size_t i = 0; i < names.size(); ++i) {
      // Renumbered from zero, so the first is f00000.png whatever the program called it. The
      // folder `into` must already exist.
      const std::string name = fmt::format("f{:05}.png", i);
      moveFile(work / "frames" / names[i], into / name);
      moved.push_back(name);
    }
    logEditorInfo(fmt::format("Worker rendered {} frames with HyperFrames", moved.size()));
    // The error code is ignored, so a leftover folder does not turn a finished render into a
    // failure.
    fs::remove_all(work, ec);
    return moved;
  } catch (...) {
    // Frames already moved stay in `into`; only the work folder goes.
    fs::remove_all(work, ec);
    throw;
  }
}

}  // namespace brevanto
