// brevanto aerial-sound PROJECT.brevn [--quiet]: a bed of moving air under every
// drone clip of the edit and a whoosh on each reveal, laid on the sound-effects
// track as one saved change (merged with whatever was saved meanwhile); prints one
// line per sound. With --quiet the beds are softer and left out under speech.
#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "Commands.h"
#include "audio/DroneAudio.h"
#include "foundation/Files.h"
#include "model/edit/DocumentMerge.h"
#include "speech/TranscriptionService.h"

namespace brevanto::cli {

namespace {

constexpr const char* kUsage = "Usage: brevanto aerial-sound PROJECT.brevn [--quiet]";

// The move the drone facts name under "move", when they name one.
std::optional<DroneMove> storedMove(const DroneInfo& drone) {
  const Json& facts = drone.other.get();
  const auto found = facts.is_object() ? facts.find("move") : facts.end();
  if (!facts.is_object() || found == facts.end() || !found->is_string()) return std::nullopt;
  return droneMoveNamed(found->get<std::string>());
}

// Every drone video of the edit in track and item order, where it plays and
// whether a word is spoken over it.
std::vector<DroneAudio::Aerial> aerialsOf(const EditDocument& edit, const std::optional<Transcript>& transcript) {
  const Timeline& timeline = edit.timeline;
  const double editMs = timeline.durationMs();
  std::vector<double> spoken;  // edit times of the words' middles
  if (transcript)
    for (const Word& w : transcript->words)
      if (const auto at = timeline.outputMs((w.startMs + w.endMs) / 2)) spoken.push_back(*at);
  std::vector<DroneAudio::Aerial> aerials;
  for (const TrackItem& item : edit.allItems()) {
    if (!item.drone || item.kind != TrackItem::Kind::video) continue;
    const auto span = item.outputRange(timeline, editMs);
    if (!span) continue;
    DroneAudio::Aerial a;
    a.startMs = span->start;
    a.durationMs = span->end - span->start;
    a.move = storedMove(*item.drone);
    a.voiced = std::ranges::any_of(spoken, [&](double t) { return t >= span->start && t < span->end; });
    aerials.push_back(a);
  }
  return aerials;
}

}  // namespace

int aerialSound(const std::vector<std::string>& args) {
  if (args.empty() || args[0].starts_with("--")) return fail(kUsage);
  bool quiet = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] != "--quiet") return fail(kUsage);
    quiet = true;
  }
  try {
    const OpenProject project = openProject(args[0]);
    const std::filesystem::path folder = project.bundle.url;
    const std::optional<Transcript> transcript = TranscriptionService::readTranscript(folder);
    const EditLock lock(folder);
    const EditDocument::Loaded loaded =
        EditDocument::loadReporting(folder, project.manifest, std::chrono::system_clock::now(), &lock);
    const std::vector<DroneAudio::Placement> placements =
        DroneAudio::placements(aerialsOf(loaded.document, transcript), quiet);
    if (placements.empty()) {
      fmt::print("No drone clips in the edit; nothing was added.\n");
      return 0;
    }
    EditDocument changed = loaded.document;
    const std::vector<std::string> lines = DroneAudio::lay(changed.timeline, placements, folder);
    saveChange(lock, folder, project.manifest, loaded.document, changed, std::chrono::system_clock::now());
    for (const std::string& line : lines) fmt::print("{}\n", line);
  } catch (const Error& e) {
    return fail(fmt::format("Aerial sound wasn't added: {}", printable(e.what())));
  }
  return 0;
}

}  // namespace brevanto::cli
