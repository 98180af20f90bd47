// retime_to_take: a draft's edit moved onto a take of its script, as one step of the
// take's edit; the draft's generated media and script go with it, and a take without
// a screen gets the draft's stage.
#include <algorithm>
#include <filesystem>
#include <string>

#include "assistant/AgentTool.h"
#include "foundation/Json.h"
#include "generate/writing/film/FilmMaker.h"
#include "model/edit/DraftRetime.h"
#include "model/project/DraftInfo.h"
#include "platform/async/OffMainThread.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSameProject = "That's the draft itself; pick the recording of the take.";
constexpr std::string_view kNotADraft = " isn't a draft (make one with new_film, placeholder true).";
constexpr std::string_view kDraftUntranscribed = "The draft has no transcript yet.";
constexpr std::string_view kTakeTranscribing = "Transcribing the take now; call retime_to_take again in a minute.";
constexpr std::string_view kStageGiven = "The take had no screen, so it has the draft's stage.";
constexpr std::string_view kNext = "Look at it (look_at_frames, timeline_check), then export.";

// The context of the project named under `key`; the newest recording when it is absent.
ProjectContext contextOf(const ToolHost& host, const Json& arguments, const ToolCallContext& call,
                         std::string_view key) {
  Json named = arguments;
  named.erase("project");
  if (const auto path = stringArgument(arguments, key)) named["project"] = *path;
  return projectContext(host, named, call);
}

bool hasWords(const std::optional<Transcript>& transcript) { return transcript && !transcript->words.empty(); }

// The draft's generated and downloaded media, each entry copied once: what the take
// already holds under a name stays as it is. Links are copied as links, never followed.
void carryAssets(const fs::path& draft, const fs::path& take) {
  const fs::path from = draft / ProjectBundle::assetsFolder;
  if (!fs::is_directory(fs::symlink_status(from))) return;
  const fs::path to = take / ProjectBundle::assetsFolder;
  try {
    fs::create_directories(to);
    for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
      const fs::path target = to / entry.path().filename();
      if (fs::exists(fs::symlink_status(target))) continue;
      fs::copy(entry.path(), target, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
  } catch (const fs::filesystem_error& e) {
    throw ToolError("Couldn't copy the draft's assets into the take: " + e.code().message() + ".");
  }
}

void carryScript(const fs::path& draft, const fs::path& take) {
  const fs::path from = draft / ProjectBundle::scriptFile;
  const fs::path to = take / ProjectBundle::scriptFile;
  if (!fs::is_regular_file(fs::symlink_status(from)) || fs::exists(fs::symlink_status(to))) return;
  std::error_code failed;
  fs::copy_file(from, to, failed);
  if (failed) throw ToolError("Couldn't copy the draft's script into the take: " + failed.message() + ".");
}

// A take recorded without a screen gets a still of the draft's stage at the draft's
// screen size, as long as the take. False when the draft's stage can't be read now.
QCoro::Task<bool> giveStage(const fs::path& draft, const Manifest& draftManifest, const fs::path& take,
                            Manifest takeManifest) {
  const auto info = DraftInfo::read(draft);
  if (!info) co_return false;
  const FilmMaker::Colour stage = FilmMaker::stageColour(info->stage);
  const Manifest::Size size = draftManifest.screenSize;
  const double seconds = takeManifest.duration;
  auto write = [stage, size, seconds, file = take / "screen.mov"] {
    FilmMaker::writeStillClip(FilmMaker::stageStill(stage, size.width, size.height), size.width, size.height, seconds,
                              file);
    return true;
  };
  // Every awaited task named: GCC 12 mishandles temporaries across a suspension.
  QCoro::Task<bool> writing = offMainThread(std::move(write));
  co_await std::move(writing);
  takeManifest.tracks.push_back(ProjectBundle::Track::screen);
  takeManifest.screenSize = size;
  takeManifest.write(take);
  co_return true;
}

QCoro::Task<ToolValue> retimeToTake(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext draft = contextOf(host, arguments, call, "draft");
  ProjectContext take = contextOf(host, arguments, call, "take");
  // Compared as files, so that a link to the draft is the draft.
  std::error_code different;
  if (draft.bundle.url == take.bundle.url || fs::equivalent(draft.bundle.url, take.bundle.url, different))
    throw ToolError(std::string(kSameProject));
  if (!DraftInfo::read(draft.bundle.url)) throw ToolError(draft.bundle.url.stem().string() + std::string(kNotADraft));
  if (!hasWords(draft.transcript)) throw ToolError(std::string(kDraftUntranscribed));
  if (!hasWords(take.transcript)) {
    host.transcribe(take.bundle.url, std::nullopt);
    throw ToolError(std::string(kTakeTranscribing));
  }

  DraftRetime::Result result;
  try {
    result = DraftRetime::retime(draft.document, draft.transcript->words, take.transcript->words,
                                 take.manifest.duration * 1000);
  } catch (const Error& e) {
    throw ToolError(e.what());
  }

  carryAssets(draft.bundle.url, take.bundle.url);
  carryScript(draft.bundle.url, take.bundle.url);
  std::vector<std::string> warnings;
  if (std::ranges::find(take.manifest.tracks, ProjectBundle::Track::screen) == take.manifest.tracks.end()) {
    QCoro::Task<bool> staging = giveStage(draft.bundle.url, draft.manifest, take.bundle.url, take.manifest);
    if (co_await std::move(staging)) warnings.emplace_back(kStageGiven);
  }
  warnings.insert(warnings.end(), result.warnings.begin(), result.warnings.end());

  const std::size_t items = result.document.allItems().size();
  std::vector<DocumentChange> changes = DocumentChange::between(take.document, result.document);
  const fs::path taken = take.bundle.url;
  const std::string note = co_await changeProject(std::move(changes), std::move(take), QStringLiteral("Retime Draft"));
  host.refreshLibrary();
  Json answer{{"project", taken.string()}, {"items", items}, {"warnings", warnings}, {"next", std::string(kNext)}};
  if (!note.empty()) answer["note"] = note;
  co_return answer;
}

}  // namespace

std::vector<AgentTool> draftRetimeTools(ToolHost& host) {
  ToolHost* h = &host;
  AgentTool tool;
  tool.name = "retime_to_take";
  tool.title = "Re-time a draft to the real take";
  tool.description =
      "Draft first, record later: `draft` is a film made with new_film (placeholder true) and built up with "
      "graphics, layouts and sounds; `take` is the person's real recording of the same script (from the prompter). "
      "Moves the draft's whole edit onto the take: graphics land on the words they were meant for (items added with "
      "at_word land exactly on that word), compositions play at the take's pace without re-rendering, layouts and "
      "zooms move with the words. The take's project becomes the finished video; the draft is unchanged, so another "
      "take can be tried. The take needs a transcript (it's started if missing; call again when it's done). Returns "
      "warnings to check.";
  tool.declare({param::string("draft", "The draft's project path or name").needed(),
                param::string("take", "The real take's project path or name (default: the newest recording)")});
  tool.confirm = true;
  tool.remote = true;
  tool.run = [h](Json arguments, ToolCallContext call) {
    return retimeToTake(*h, std::move(arguments), std::move(call));
  };
  return {tool};
}

}  // namespace brevanto
