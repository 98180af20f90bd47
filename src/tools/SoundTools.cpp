// auto_sfx: sound effects laid on the edit's sound track by rule (whooshes on
// cuts, pops on graphics, a riser into the hook), from sounds synthesised into the
// project once. voice_cleanup: the edit's microphone swapped for its cleaned copy
// (rendered once per project, beside the take's files) or back to the original.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>

#include <QStandardPaths>
#include "assistant/AgentTool.h"
#include "audio/SoundEffects.h"
#include "audio/VoiceCleanup.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "library/ProjectAssets.h"
#include "log/Log.h"
#include "platform/media/MediaHeaders.h"

#include "platform/async/OffMainThread.h"
#include "session/ProjectSession.h"
#include "stock/Lumasto.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace fs = std::filesystem;
using LibraryMaker = std::function<std::unique_ptr<LumastoLibrary>()>;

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
constexpr std::string_view kLibraryPrefix = "lumasto:";

// The density's integer part, read as a number first so that a huge one counts
// as the busiest.
int densityOf(const Json& arguments) {
  const auto density = numberArgument(arguments, "density");
  if (!density) return kDensity;
  return static_cast<int>(std::trunc(std::clamp(*density, -9.0, 9.0)));
}

std::vector<AutoSfx::Placement> sfxCues(const EditDocument& document, const Json& arguments) {
  const int density = densityOf(arguments);
  return AutoSfx::cues(document.timeline, density, boolArgument(arguments, "whooshes").value_or(kKindOn),
                       boolArgument(arguments, "pops").value_or(kKindOn),
                       boolArgument(arguments, "riser").value_or(kKindOn));
}

std::set<AutoSfx::Kind> kindsOf(const std::vector<AutoSfx::Placement>& cues) {
  std::set<AutoSfx::Kind> kinds;
  for (const auto& cue : cues) kinds.insert(cue.kind);
  return kinds;
}

// The sound of a kind from lumasto's library, as a file inside the project: the
// library's sound number `variant` of that kind, fetched and copied into the
// assets under "sfx-" and its id. None when the library has none or it can't be
// had (no connection, a refusal, a file too large or that holds no sound).
QCoro::Task<std::optional<std::string>> librarySound(LumastoLibrary& library, AutoSfx::Kind kind, std::size_t variant,
                                                     fs::path folder) {
  const std::optional<LibraryItem> item = library.soundQueries(AutoSfx::rawValue(kind), variant);
  if (!item) co_return std::nullopt;
  fs::path downloaded;
  try {
    auto fetching = library.download(*item, LumastoLibrary::kLargestSoundEffect);
    downloaded = co_await std::move(fetching);
  } catch (const std::exception& e) {
    qCInfo(Log::ai()).noquote() << "A library sound effect wasn't fetched:" << e.what();
    co_return std::nullopt;
  }
  std::string base = item->id;
  if (base.starts_with(kLibraryPrefix)) base.erase(0, kLibraryPrefix.size());
  auto copy = [downloaded, folder, base]() -> std::optional<std::string> {
    // A page in place of a sound would play as silence or noise.
    if (!mediaFacts(downloaded).durationMs) return std::nullopt;
    try {
      return copyIntoProjectAssets(downloaded, folder, "sfx-" + base);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  co_return co_await offMainThread(std::move(copy));
}

TrackItem placedSound(Timeline& timeline, const AutoSfx::Placement& cue, std::string file) {
  TrackItem item;
  item.id = timeline.nextItemID();
  item.kind = TrackItem::Kind::audio;
  item.file = std::move(file);
  std::string title(AutoSfx::rawValue(cue.kind));
  title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
  item.title = title;
  // Pinned to the recording, so the sound follows later cuts.
  const auto position = timeline.sourcePosition(cue.startMs);
  item.anchor = position ? Anchor::source(position->sourceMs) : Anchor::output(cue.startMs);
  item.durationMs = AutoSfx::durationMs(cue.kind);
  item.mediaDurationMs = item.durationMs;
  item.volume = AutoSfx::volume(cue.kind);
  return item;
}

QCoro::Task<ToolValue> autoSfx(ToolHost& host, LibraryMaker libraryMaker, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  std::vector<AutoSfx::Placement> cues = sfxCues(context.document, arguments);
  if (cues.empty()) co_return Json{{"added", 0}, {"note", kNothingToAdd}};
  const fs::path folder = context.bundle.url;
  // Returned, not thrown: an exception rethrown into a coroutine was freed twice
  // (seen with GCC 12).
  auto write = [folder, kinds = kindsOf(cues)]() -> std::string {
    try {
      for (AutoSfx::Kind kind : kinds) AutoSfx::writeAsset(kind, folder);
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  };
  if (const std::string failed = co_await offMainThread(std::move(write)); !failed.empty()) throw ToolError(failed);
  // The person may have edited while the sounds were written.
  context = projectContext(host, arguments, call);
  cues = sfxCues(context.document, arguments);
  if (cues.empty()) co_return Json{{"added", 0}, {"note", kNothingToAdd}};

  // Each sound's file: the library's when it has one (neighbouring sounds of a
  // kind differ), else the synthesised one.
  const bool useLibrary = boolArgument(arguments, "library").value_or(kKindOn);
  std::unique_ptr<LumastoLibrary> library = useLibrary && libraryMaker ? libraryMaker() : nullptr;
  std::map<AutoSfx::Kind, std::size_t> placed;
  std::vector<std::string> files;
  bool waited = false;
  for (const AutoSfx::Placement& cue : cues) {
    std::string file = AutoSfx::writeAsset(cue.kind, folder);
    const std::size_t variant = placed[cue.kind]++;
    if (library && library->soundQueries(AutoSfx::rawValue(cue.kind), variant)) {
      waited = true;
      if (auto fetched = co_await librarySound(*library, cue.kind, variant, folder)) file = std::move(*fetched);
    }
    files.push_back(std::move(file));
  }
  // The person may have edited while the sounds were fetched: the new sounds go
  // onto the edit as it is now.
  if (waited) context = projectContext(host, arguments, call);

  EditDocument document = context.document;
  Timeline& timeline = document.timeline;
  Track& sounds = soundTrack(timeline);
  Json reports = Json::array();
  for (std::size_t i = 0; i < cues.size(); ++i) {
    const AutoSfx::Placement& cue = cues[i];
    TrackItem item = placedSound(timeline, cue, files[i]);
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

AgentTool autoSfxTool(ToolHost& host, LibraryMaker library) {
  ToolHost* h = &host;
  if (!library)
    library = [] {
      // The library reads its settings on every request, so it keeps them for its life.
      struct Owned : LumastoLibrary {
        explicit Owned(std::shared_ptr<Settings> s, const fs::path& cache)
            : LumastoLibrary(LumastoLibrary::standard(*s, SecretStore::shared(), cache)), settings(std::move(s)) {}
        std::shared_ptr<Settings> settings;
      };
      const fs::path cache =
          fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString()) / "Brevanto";
      return std::unique_ptr<LumastoLibrary>(new Owned(std::shared_ptr<Settings>(Settings::standard()), cache));
    };
  AgentTool tool = editingTool(
      "auto_sfx", "Sound effects on cuts",
      "Add sound effects by rule: a whoosh centred on every cut (with its transition), a pop as each graphic or image "
      "comes in, and a riser ending on the hook. `density` 1 (sparse) \u2013 3 (busy) sets the shortest gap (3, 1.5, "
      "0.6 s); turn kinds off with whooshes/pops/riser false. Never stacks on sounds already there.",
      {param::project(), param::number("density", "1\u20133").range(kSparsest, kBusiest).clamped().defaultsTo(kDensity),
       param::boolean("library", "Real recorded effects from lumasto's library; false uses the synthesized ones")
           .defaultsTo(kKindOn),
       param::boolean("whooshes", "On cuts").defaultsTo(kKindOn),
       param::boolean("pops", "On graphics").defaultsTo(kKindOn),
       param::boolean("riser", "Into the hook").defaultsTo(kKindOn)});
  tool.run = [h, library](Json arguments, ToolCallContext call) {
    return autoSfx(*h, library, std::move(arguments), std::move(call));
  };
  return tool;
}

AgentTool voiceCleanupTool(ToolHost& host) {
  ToolHost* h = &host;
  AgentTool tool = editingTool(
      "voice_cleanup", "Clean up the voice",
      "Turn the voice isolation of this computer on or off for the microphone: removes fans, keyboards and "
      "room echo, keeps the voice. The first time takes a few seconds per minute of audio; the original is kept.",
      {param::project(), param::boolean("on", "On or off").defaultsTo(kCleanVoice)});
  tool.run = [h](Json arguments, ToolCallContext call) {
    return voiceCleanup(*h, std::move(arguments), std::move(call));
  };
  return tool;
}

}  // namespace brevanto
