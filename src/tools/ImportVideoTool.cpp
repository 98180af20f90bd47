// import_video: videos the person already has become projects of their own, one
// per file, in the library folder, each queued for transcription when it has sound.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "assistant/AgentTool.h"
#include "library/VideoImporter.h"
#include "model/project/Manifest.h"
#include "platform/async/OffMainThread.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMostFiles = 20;
constexpr std::string_view kNoFiles = "Pass `files`: absolute paths of videos.";
constexpr std::string_view kNext =
    "Each is transcribing now; then clean_up, condense, set_captions, make_shorts or make_instant_versions work on "
    "it.";
constexpr std::string_view kSomeTranscribing =
    "Those with sound are transcribing now; then clean_up, condense, set_captions, make_shorts or "
    "make_instant_versions work on them.";
constexpr std::string_view kNoneTranscribing = "Nothing is transcribing: none of the new projects has sound.";
constexpr std::string_view kNoneImported = "Nothing was imported; each file's error says why.";

// What happens next, as the entries say it: only projects with sound are transcribed.
std::string_view nextStep(const Json& entries) {
  // An entry has "project" only when its import succeeded; a failed one has "file" and "error",
  // and counts as without sound in the next line.
  const auto made = std::ranges::count_if(entries, [](const Json& e) { return e.contains("project"); });
  const auto sound = std::ranges::count_if(entries, [](const Json& e) { return e.value("sound", false); });
  if (made == 0) return kNoneImported;
  if (sound == 0) return kNoneTranscribing;
  // Compared with all entries, failed ones included. Three files with sound give kNext; two with
  // sound and one that failed give kSomeTranscribing, since "each" would be untrue.
  return sound == std::ssize(entries) ? kNext : kSomeTranscribing;
}

// A path that ends in a slash has an empty last part, so the name comes from its parent: "/a/b/"
// gives "b".
std::string fileName(const fs::path& path) {
  const fs::path name = path.has_filename() ? path.filename() : path.parent_path().filename();
  return name.string();
}

bool hasTrack(const Manifest& manifest, ProjectBundle::Track track) {
  return std::ranges::find(manifest.tracks, track) != manifest.tracks.end();
}

}  // namespace

// Makes one project from one file and queues its transcription. `file` is taken by value because
// the coroutine goes on using it after the caller's expression has ended.
QCoro::Task<ProjectBundle> importVideo(ToolHost& host, fs::path file) {
  std::error_code ec;
  // The error_code overload doesn't throw, so a path that can't be looked up gives the same
  // message as one that doesn't exist.
  if (!fs::exists(file, ec)) throw ToolError(fileName(file) + " isn't there.");
  // Asked of the host before the work leaves this thread; the lambda below holds copies of two
  // paths and no reference to the host.
  const fs::path folder = ProjectBundle::defaultFolder(host.videosFolder());
  auto work = [file, folder] { return VideoImporter::makeProject(file, folder); };
  const ProjectBundle bundle = co_await offMainThread(std::move(work));
  // A manifest that can't be read only means no transcription is queued; the project is still
  // returned. A microphone track is what counts as sound.
  if (const auto manifest = Manifest::loadIfReadable(bundle.url);
      manifest && hasTrack(*manifest, ProjectBundle::Track::microphone))
    host.transcribe(bundle.url, std::nullopt);
  co_return bundle;
}

namespace {

QCoro::Task<ToolValue> importVideos(ToolHost& host, Json arguments) {
  std::vector<fs::path> files;
  for (const auto& text : stringListArgument(arguments, "files")) files.push_back(expandedPath(text));
  if (files.empty()) throw ToolError(std::string(kNoFiles));
  // Only the first 20 are imported: of 23 files the last three get no entry in the answer.
  if (files.size() > kMostFiles) files.resize(kMostFiles);

  Json imported = Json::array();
  // One file after another: each import is awaited before the next starts, and the entries keep
  // the order of `files`.
  for (const auto& file : files) {
    const std::string name = fileName(file);
    // Caught per file, so one that fails becomes an entry with its error and the rest are still
    // imported.
    try {
      const ProjectBundle bundle = co_await importVideo(host, file);
      // importVideo returns only the bundle, so the manifest is read again for the length and the
      // tracks.
      const Manifest manifest = Manifest::load(bundle.url);
      // The length is rounded to a tenth: 12.34 s becomes 123.4, then 123, then 12.3.
      imported.push_back({{"file", name},
                          {"project", bundle.url.string()},
                          {"seconds", std::round(manifest.duration * 10) / 10},
                          {"person", hasTrack(manifest, ProjectBundle::Track::camera)},
                          {"sound", hasTrack(manifest, ProjectBundle::Track::microphone)}});
    } catch (const std::exception& e) {
      imported.push_back({{"file", name}, {"error", e.what()}});
    }
  }
  // Once after the loop and not per file, also when every import failed.
  host.refreshLibrary();
  // Worked out before `imported` is moved into the answer. The view stays valid because nextStep
  // returns only the constants above.
  const std::string_view next = nextStep(imported);
  co_return Json{{"imported", std::move(imported)}, {"next", next}};
}

}  // namespace

AgentTool importVideoTool(ToolHost& host) {
  AgentTool tool;
  tool.name = "import_video";
  tool.title = "Import videos";
  tool.description =
      "Make projects from videos the person already has (phone, camera, screen recordings: talking, walking or "
      "running): each file becomes its own project, transcribed on this computer, so every tool works on it "
      "(clean_up, condense, captions, styles, instant versions, shorts). With a person in it, the camera fills the "
      "frame; without, it's a screen recording. Rotated or HDR phone videos are re-encoded upright first; the "
      "originals aren't changed. `files`: absolute paths.";
  // The same text answers a missing `files` here and an empty list in importVideos.
  tool.declare({param::strings("files", "Absolute paths of video files").needed().whenMissing(std::string(kNoFiles))});
  tool.remote = false;
  // Keeps a pointer to the host, which must outlive the tool and its running imports.
  tool.run = [h = &host](Json arguments, ToolCallContext) -> QCoro::Task<ToolValue> {
    return importVideos(*h, std::move(arguments));
  };
  return tool;
}

}  // namespace brevanto
