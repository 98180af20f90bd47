// auto_sfx: sound effects laid on the edit's sound track by rule (whooshes on
// cuts, pops on graphics, a riser into the hook), from sounds synthesised into the
// project once. voice_cleanup: the edit's microphone swapped for its cleaned copy
// (rendered once per project, beside the take's files) or back to the original.
#include <algorithm>
#include <cctype>
#include <set>

#include "assistant/AgentTool.h"
#include "audio/SoundEffects.h"
#include "audio/VoiceCleanup.h"
#include "platform/async/OffMainThread.h"
#include "session/ProjectSession.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNothingToAdd = "Nothing to add: no cuts or graphics, or sounds are already there.";
// auto_sfx's density: 1 (sparse) to 3 (busy); a density outside counts as the
// nearest end (AutoSfx::gapMs).
constexpr int kDensity = 2;
constexpr int kSparsest = 1;
constexpr int kBusiest = 3;
// Each kind of sound is laid unless it is turned off.
constexpr bool kKindOn = true;
constexpr bool kCleanVoice = true;

std::vector<AutoSfx::Placement> sfxCues(const EditDocument& document, const Json& arguments) {
  const auto density =
      static_cast<int>(std::clamp<std::int64_t>(intArgument(arguments, "density").value_or(kDensity), -9, 9));
  return AutoSfx::cues(document.timeline, density, boolArgument(arguments, "whooshes").value_or(kKindOn),
                       boolArgument(arguments, "pops").value_or(kKindOn),
                       boolArgument(arguments, "riser").value_or(kKindOn));
}

std::set<AutoSfx::Kind> kindsOf(const std::vector<AutoSfx::Placement>& cues) {
  std::set<AutoSfx::Kind> kinds;
  for (const auto& cue : cues) kinds.insert(cue.kind);
  return kinds;
}

QCoro::Task<ToolValue> autoSfx(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  std::vector<AutoSfx::Placement> cues = sfxCues(context.document, arguments);
  if (cues.empty()) co_return Json{{"added", 0}, {"note", kNothingToAdd}};
  const fs::path folder = context.bundle.url;
  auto write = [folder, kinds = kindsOf(cues)] {
    for (AutoSfx::Kind kind : kinds) AutoSfx::writeAsset(kind, folder);
    return true;
  };
  co_await offMainThread(std::move(write));
  // The person may have edited while the sounds were written.
  context = projectContext(host, arguments, call);
  cues = sfxCues(context.document, arguments);
  if (cues.empty()) co_return Json{{"added", 0}, {"note", kNothingToAdd}};

  EditDocument document = context.document;
  Timeline& timeline = document.timeline;
  Track& sounds = soundTrack(timeline);
  Json reports = Json::array();
  for (const AutoSfx::Placement& cue : cues) {
    TrackItem item;
    item.id = timeline.nextItemID();
    item.kind = TrackItem::Kind::audio;
    // Written above; a kind only the fresh edit needs is written here.
    item.file = AutoSfx::writeAsset(cue.kind, folder);
    std::string title(AutoSfx::rawValue(cue.kind));
    title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
    item.title = title;
    // Pinned to the recording, so the sound follows later cuts.
    const auto position = timeline.sourcePosition(cue.startMs);
    item.anchor = position ? Anchor::source(position->sourceMs) : Anchor::output(cue.startMs);
    item.durationMs = AutoSfx::durationMs(cue.kind);
    item.mediaDurationMs = item.durationMs;
    item.volume = AutoSfx::volume(cue.kind);
    reports.push_back({{"id", item.id},
                       {"kind", AutoSfx::rawValue(cue.kind)},
                       {"startMs", static_cast<std::int64_t>(cue.startMs)},
                       {"markMs", static_cast<std::int64_t>(cue.markMs)}});
    sounds.items.push_back(std::move(item));
  }
  std::vector<DocumentChange> changes = DocumentChange::between(context.document, document);
  co_await changeProject(std::move(changes), std::move(context), QStringLiteral("Sound Effects"));
  co_return Json{{"added", reports.size()}, {"sounds", std::move(reports)}};
}

QCoro::Task<ToolValue> voiceCleanup(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  const bool on = boolArgument(arguments, "on").value_or(kCleanVoice);
  const auto& tracks = context.manifest.tracks;
  if (std::ranges::find(tracks, ProjectBundle::Track::microphone) == tracks.end())
    co_return Json("No microphone in this recording; nothing to clean.");
  if (on) {
    auto work = [folder = context.bundle.url] { return VoiceCleanup::clean(folder, 1); };
    try {
      co_await offMainThread(std::move(work));
    } catch (const Error& e) {
      throw ToolError(e.what());
    }
    // The person may have edited while the voice was rendered.
    context = projectContext(host, arguments, call);
  }
  const EditDocument& d = context.document;
  std::vector<DocumentChange> changes{DocumentChange::SetFlags{on, d.cameraHidesInSilence, d.zoomMotionBlur}};
  const QString title = on ? QStringLiteral("Clean Up Voice") : QStringLiteral("Original Voice");
  co_await changeProject(std::move(changes), context, title);
  // The cleaned copy may be new while the switch was already on.
  if (ProjectSession* open = context.projectSession ? context.projectSession.data() : host.session(context.bundle.url))
    open->mediaChanged();
  co_return Json(on ? "Voice clean-up is on." : "Using the original microphone.");
}

}  // namespace

AgentTool autoSfxTool(ToolHost& host) {
  ToolHost* h = &host;
  AgentTool tool = editingTool(
      "auto_sfx", "Sound effects on cuts",
      "Add sound effects by rule: a whoosh centred on every cut (with its transition), a pop as each graphic or image "
      "comes in, and a riser ending on the hook. `density` 1 (sparse) \u2013 3 (busy) sets the shortest gap (3, 1.5, "
      "0.6 s); turn kinds off with whooshes/pops/riser false. Never stacks on sounds already there.",
      {param::project(),
       param::number("density", "1\u20133 (default 2)").range(kSparsest, kBusiest).clamped().defaultsTo(kDensity),
       param::boolean(
           "library",
           "Recorded effects from a library when it has them (default true); the synthesized ones otherwise"),
       param::boolean("whooshes", "On cuts").defaultsTo(kKindOn),
       param::boolean("pops", "On graphics").defaultsTo(kKindOn),
       param::boolean("riser", "Into the hook").defaultsTo(kKindOn)});
  tool.run = [h](Json arguments, ToolCallContext call) { return autoSfx(*h, std::move(arguments), std::move(call)); };
  return tool;
}

AgentTool voiceCleanupTool(ToolHost& host) {
  ToolHost* h = &host;
  AgentTool tool = editingTool(
      "voice_cleanup", "Voice clean-up",
      "Replace the microphone with a cleaned copy made on this computer (fans, hum, room noise and key clicks taken "
      "out, the voice kept; the original file stays). `on` false goes back to the original microphone.",
      {param::project(), param::boolean("on", "Use the cleaned voice (default true)").defaultsTo(kCleanVoice)});
  tool.run = [h](Json arguments, ToolCallContext call) {
    return voiceCleanup(*h, std::move(arguments), std::move(call));
  };
  return tool;
}

}  // namespace brevanto
