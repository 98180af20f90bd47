// brevanto info PROJECT.brevn: what a project holds, from its manifest, edit and transcript.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "Commands.h"
#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"
#include "model/project/ProjectBundle.h"
#include "model/transcript/Transcript.h"

namespace brevanto::cli {

namespace {

namespace fs = std::filesystem;

// Whether the project has a transcript; one that is there but cannot be read is
// told as such, with the reason, never taken for none.
std::string transcriptText(const ProjectBundle& bundle) {
  const fs::path file = bundle.url / ProjectBundle::transcriptFile;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec))) return "no";
  try {
    const auto transcript = brevanto::readJsonFile<Transcript>(file, {Transcript::largestFileBytes, bundle.url});
    return fmt::format("yes ({} words, {})", transcript.words.size(), printable(transcript.locale));
  } catch (const Error& e) {
    return fmt::format("there, but unreadable: {}", printable(e.what()));
  }
}

// How long the edit plays: a project without edit.json plays its whole take; one
// whose edit is there but cannot be read says why.
std::string editText(const ProjectBundle& bundle, const Manifest& manifest) {
  try {
    return fmt::format("{:.2f} s", EditDocument::read(bundle.url, manifest).timeline.durationMs() / 1000);
  } catch (const Error& e) {
    return fmt::format("there, but unreadable: {}", printable(e.what()));
  }
}

std::string sizeText(const Manifest::Size& size) { return fmt::format("{}x{}", size.width, size.height); }

std::string cameraLine(const ProjectBundle& bundle, const Manifest::CameraInfo& camera) {
  // The file name comes from the manifest: show it only when it names a file of the bundle.
  std::string line =
      fmt::format("  {} ({}, {}", printable(camera.name),
                  bundle.fileURL(camera.file) ? printable(camera.file) : "refused file name", sizeText(camera.size));
  if (camera.isMain) line += ", main";
  if (camera.companion.value_or(false)) line += ", phone";
  if (camera.startOffset) line += fmt::format(", starts at {:g} s", *camera.startOffset);
  return line + ")";
}

}  // namespace

int info(const std::vector<std::string>& args) {
  if (args.size() != 1) return fail("Usage: brevanto info PROJECT.brevn");
  const std::string& path = args[0];
  ProjectBundle bundle;
  Manifest manifest;
  try {
    auto project = openProject(path);
    bundle = std::move(project.bundle);
    manifest = std::move(project.manifest);
  } catch (const Error& e) {
    return fail(e.what());
  }

  std::string tracks;
  for (auto track : manifest.tracks) tracks += (tracks.empty() ? "" : ", ") + std::string(toText(track));

  std::string out;
  out += fmt::format("Project:    {}\n", printable(bundle.name()));
  // The take's length and the edit's, which cuts make shorter.
  out += fmt::format("Recorded:   {:.2f} s\n", manifest.duration);
  out += "Edit:       " + editText(bundle, manifest) + "\n";
  out += fmt::format("Tracks:     {}\n", tracks.empty() ? "none" : tracks);
  if (manifest.cameras && !manifest.cameras->empty()) {
    out += fmt::format("Cameras:    {}\n", manifest.cameras->size());
    for (const auto& camera : *manifest.cameras) out += cameraLine(bundle, camera) + "\n";
  } else if (manifest.cameraName) {
    Manifest::CameraInfo main{std::string(ProjectBundle::fileName(ProjectBundle::Track::camera)),
                              *manifest.cameraName,
                              "",
                              manifest.cameraSize.value_or(Manifest::Size{}),
                              true,
                              false,
                              false,
                              {},
                              {},
                              {}};
    out += "Cameras:    1\n" + cameraLine(bundle, main) + "\n";
  } else {
    out += "Cameras:    none\n";
  }
  out += "Transcript: " + transcriptText(bundle) + "\n";
  std::fputs(out.c_str(), stdout);
  return 0;
}

}  // namespace brevanto::cli
