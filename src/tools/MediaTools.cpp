// add_music, remove_music, add_sound, add_image and add_clip: put a media file on
// the edit's tracks (or take the music bed off), each as one step. A file from outside the project is copied into its
// assets first, so the edit only ever names files inside the project.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>

#include <fmt/format.h>

#include <QDir>
#include <QStandardPaths>

#include "assistant/AgentTool.h"
#include "assistant/ToolRegistry.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "director/DroneClip.h"
#include "export/Exporter.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "library/ProjectAssets.h"
#include "model/timeline/FirstTrack.h"
#include "platform/async/OffMainThread.h"
#include "platform/media/MediaHeaders.h"
#include "stock/Lumasto.h"
#include "tools/MediaReferences.h"
#include "tools/MediaTiming.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr double kImageMs = 3000;
// Where an item starts when no edit time is given.
constexpr double kStartMs = 0;
// How much of a clip's start is skipped when no `in_ms` is given.
constexpr double kNoSkipMs = 0;
// The least of a clip that is worth showing.
constexpr double kShortestClipMs = 100;
constexpr double kSoundVolume = 0.8;
// A sound whose length can't be read plays this long.
constexpr double kUnreadSoundMs = 1000;
constexpr double kLibraryRows = 12;
constexpr double kClipVolume = 1;
// A sound's or a clip's level goes up to twice its own.
constexpr double kLoudestVolume = 2;
constexpr double kMusicVolume = 0.3;
constexpr double kMusicDuckedVolume = 0.08;
// A music bed's levels go up to the music's own.
constexpr double kLoudestMusic = 1;
constexpr bool kMusicDucks = true;
// How far under the voice a bed plays between speech, and how much further while
// the person talks.
constexpr double kBelowVoiceDB = 20;
constexpr double kDuckDB = 4.5;
constexpr std::string_view kFullFrame = "full";
constexpr double kCornerShare = 0.4;  // of the frame, for a picture placed in a corner
constexpr double kCornerMargin = 0.04;

// None is required: a file or an id names the media.
AgentTool mediaTool(std::string name, std::string title, std::string description,
                    std::vector<ToolParameter> parameters) {
  AgentTool tool;
  tool.name = std::move(name);
  tool.title = std::move(title);
  tool.description = std::move(description);
  parameters.push_back(param::project());
  tool.declare(std::move(parameters));
  tool.remote = true;
  return tool;
}

// The file as a path inside the project: as it is when it lies there, else a copy
// in the project's assets. Throws ToolError.
std::string intoProject(const fs::path& source, const fs::path& bundle, std::string base = {}) {
  if (base.empty() && liesInside(source, bundle)) {
    const std::string relative = resolvedPath(source).lexically_relative(resolvedPath(bundle)).generic_string();
    if (EditDocument::resolveMediaPath(relative, bundle)) return relative;
  }
  try {
    if (base.empty()) base = source.stem().string();
    return copyIntoProjectAssets(source, bundle, base);
  } catch (const fs::filesystem_error& e) {
    throw ToolError("Couldn't copy " + source.filename().string() + " into the project: " + e.code().message() + ".");
  }
}

// The edit time the item starts at: `output_ms`, 0 when absent, within the edit.
double startMs(const Json& arguments, const EditDocument& document) {
  const double at = doubleArgument(arguments, "output_ms").value_or(kStartMs);
  if (!std::isfinite(at) || at < 0) throw ToolError("`output_ms` must be a time of the edit in ms, 0 or more.");
  const double length = document.timeline.durationMs();
  if (length > 0 && at >= length) throw ToolError("`output_ms` is past the end of the edit.");
  return at;
}

double volumeArgument(const Json& arguments, double fallback) {
  const double v = doubleArgument(arguments, "volume").value_or(fallback);
  if (!std::isfinite(v) || v < 0 || v > kLoudestVolume) throw ToolError("`volume` must be between 0 and 2.");
  return v;
}

// The box and fit of a placement name; full frame when absent.
std::pair<Box, TrackItem::Fit> placementBox(const Json& arguments) {
  const std::string name = stringArgument(arguments, "placement").value_or(std::string(kFullFrame));
  const auto placement = fromText<Box::Placement>(name);
  if (!placement)
    throw ToolError("`placement` must be one of full, center, topLeft, topRight, bottomLeft, bottomRight.");
  using P = Box::Placement;
  if (*placement == P::full) return {Box::full(), TrackItem::Fit::cover};
  const double s = doubleArgument(arguments, "size").value_or(kCornerShare), half = s / 2, m = kCornerMargin;
  if (!std::isfinite(s) || s <= 0 || s > 1)
    throw ToolError("`size` must be a share of the width, above 0 and at most 1.");
  Box b{0.5, 0.5, s, s};
  if (*placement == P::topLeft || *placement == P::bottomLeft) b.x = m + half;
  if (*placement == P::topRight || *placement == P::bottomRight) b.x = 1 - m - half;
  if (*placement == P::topLeft || *placement == P::topRight) b.y = m + half;
  if (*placement == P::bottomLeft || *placement == P::bottomRight) b.y = 1 - m - half;
  return {b, TrackItem::Fit::contain};
}

double mediaLength(const fs::path& file) {
  const MediaFacts facts = mediaFacts(file);
  if (!facts.durationMs || !std::isfinite(*facts.durationMs) || *facts.durationMs <= 0)
    throw ToolError("Couldn't read the length of " + file.filename().string() + ".");
  return *facts.durationMs;
}

TrackItem newItem(const Timeline& timeline, TrackItem::Kind kind, const std::string& file, double at, double ms) {
  TrackItem item;
  item.id = timeline.nextItemID();
  item.kind = kind;
  item.file = file;
  item.title = fs::path(file).stem().string();
  item.anchor = Anchor::output(at);
  item.durationMs = std::max(ms, TrackItem::shortestMs);
  return item;
}

Json placedAnswer(const TrackItem& item, const Track& track) {
  return Json{{"ok", true},        {"item", item.id},           {"track", track.id},
              {"file", item.file}, {"startMs", item.anchor.ms}, {"durationMs", item.durationMs}};
}

// The facts of a drone clip, read where the file came from (its name, its card's
// folders, the sidecars beside it, the container's maker tags); none for any other
// video.
std::optional<DroneInfo> droneFacts(const fs::path& source) {
  constexpr std::size_t kSidecarStart = 2048;
  std::vector<std::string> siblings;
  std::error_code error;
  for (fs::directory_iterator it(source.parent_path(), error), end; !error && it != end; it.increment(error))
    siblings.push_back(it->path().filename().string());
  // The sidecar's name matches the clip's whatever the case (CLIP.SRT for clip.mp4).
  auto lower = [](std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
  };
  std::optional<std::string> srtText;
  for (const auto& name : siblings) {
    if (lower(name) != lower(source.stem().string()) + ".srt") continue;
    std::ifstream in(source.parent_path() / name, std::ios::binary);
    std::string start(kSidecarStart, '\0');
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    start.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    srtText = std::move(start);
    break;
  }
  const MediaFacts facts = mediaFacts(source);
  const DroneClip::Recognition found = DroneClip::recognise(source, siblings, srtText, facts.make, facts.model);
  if (found.evidence.empty()) return std::nullopt;
  Json record = {{"evidence", found.evidence},
                 {"profile", "normal"},
                 {"originalName", source.filename().string()},
                 {"parts", 1},
                 {"conformed", false}};
  if (found.maker) record["maker"] = *found.maker;
  if (found.model) record["model"] = *found.model;
  DroneInfo info = DroneInfo::fromJson(record);
  info.fileFps = facts.framesPerSecond;
  return info;
}

enum class Adding { image, clip, sound };

using MediaCall = MediaSources;

// An Internet Archive reel that archive_search found, when its rights are cleared (a
// Prelinger reel counts as cleared), fetched into the library's cache with its credit
// line and the reason it may be used. Throws ToolError.
QCoro::Task<std::pair<fs::path, LibraryItem>> archiveFilm(const MediaCall& call, std::string id) {
  const ArchiveLibrary::Found record = clearedArchiveItem(call.registry, id);
  const fs::path folder =
      fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString()) / "Brevanto" /
      "library" / "archive";
  try {
    auto settings = Settings::standard();
    ArchiveLibrary::Client client = ArchiveLibrary::Client::standard(*settings);
    LibraryItem item;
    item.kind = LibraryItem::Kind::video;
    item.id = id;
    item.title = record.title;
    item.credit = client.credit(record);
    item.licence = record.rights.basis;
    auto fetching = client.download(record.identifier, ArchiveLibrary::Kind::film, folder);
    fs::path file = co_await std::move(fetching);
    co_return std::pair{std::move(file), std::move(item)};
  } catch (const Error& e) {
    throw ToolError(e.what());
  }
}

// A Moving Image Archive shot the registry saw, fetched into the library's cache
// with the film's credit line. Throws ToolError.
QCoro::Task<std::pair<fs::path, LibraryItem>> archiveShot(const MediaCall& call, std::string id) {
  const auto* cache = call.registry ? &call.registry->shotCache : nullptr;
  const auto seen = cache ? cache->find(id) : decltype(cache->end()){};
  if (!cache || seen == cache->end()) throw ToolError("Open its film with archive_film_shots first.");
  const MovingImageArchive::Clip shot = seen->second;
  try {
    auto settings = Settings::standard();
    MovingImageArchive::Client client = MovingImageArchive::Client::standard(*settings);
    LibraryItem item;
    item.kind = LibraryItem::Kind::video;
    item.id = id;
    item.title = shot.sourceTitle;
    item.credit = MovingImageArchive::credit(shot, client.baseURL());
    item.licence = "Public domain";
    auto fetching = client.download(shot, client.cacheFile().parent_path() / "mia");
    fs::path file = co_await std::move(fetching);
    co_return std::pair{std::move(file), std::move(item)};
  } catch (const Error& e) {
    throw ToolError(e.what());
  }
}

std::string_view idArgument(Adding what) { return what == Adding::image ? "image_id" : "clip_id"; }

// The file and item a picture's or a clip's id or `file` names: archive reels and
// shots for a clip, else as resolution finds them. Throws ToolError.
QCoro::Task<ResolvedMedia> mediaOf(const MediaCall& call, const Json& arguments, Adding what,
                                   const ToolCallContext& context) {
  const std::string idKey(idArgument(what));
  const auto id = stringArgument(arguments, "file") ? std::nullopt : stringArgument(arguments, idKey);
  if (what == Adding::clip && id && id->starts_with("ia:")) {
    auto fetching = archiveFilm(call, *id);
    auto [file, item] = co_await std::move(fetching);
    co_return ResolvedMedia{std::move(file), std::move(item)};
  }
  if (what == Adding::clip && id && id->starts_with("mia:")) {
    auto fetching = archiveShot(call, *id);
    auto [file, item] = co_await std::move(fetching);
    co_return ResolvedMedia{std::move(file), std::move(item)};
  }
  auto resolving = resolveMedia(call, arguments, idKey,
                                what == Adding::image ? LibraryItem::Kind::image : LibraryItem::Kind::video, context);
  co_return co_await std::move(resolving);
}

// How long the item shows: `duration_ms` when given (a clip's at most its own length).
double shownMs(const Json& arguments, double fallback, std::optional<double> longest) {
  const auto given = doubleArgument(arguments, "duration_ms");
  if (!given) return fallback;
  if (!std::isfinite(*given) || *given <= 0) throw ToolError("`duration_ms` must be a length in ms, more than 0.");
  return longest ? std::min(*given, *longest) : *given;
}

QCoro::Task<ToolValue> addMedia(MediaCall media, Json arguments, Adding what, ToolCallContext call) {
  ToolHost& host = *media.host;
  ProjectContext context = projectContext(host, arguments, call);
  EditDocument document = context.document;
  Timeline& timeline = document.timeline;
  // Everything is checked before the file is copied in, so a refusal leaves nothing behind.
  const double at = startMs(arguments, document);
  const double volume = volumeArgument(arguments, kClipVolume);
  const std::pair<Box, TrackItem::Fit> placed = placementBox(arguments);
  auto resolving = mediaOf(media, arguments, what, call);
  ResolvedMedia resolved = co_await std::move(resolving);
  const fs::path source = std::move(resolved.file);
  const std::optional<LibraryItem> picked = std::move(resolved.item);
  const std::string name = source.filename().string();
  double ms = kImageMs;
  if (what == Adding::image) {
    const auto size = imagePixelSize(source);
    if (!size || size->first <= 0 || size->second <= 0) throw ToolError(name + " is not a picture Brevanto can read.");
    ms = shownMs(arguments, kImageMs, std::nullopt);
  } else {
    if (!mediaFacts(source).displaySize) throw ToolError(name + " has no picture to show.");
    ms = mediaLength(source);
  }
  const double mediaMs = ms;
  double skipMs = 0;
  if (what == Adding::clip) {
    // `in_ms` skips into the clip (a negative skip is none); what is left of it must show.
    skipMs = std::max(doubleArgument(arguments, "in_ms").value_or(kNoSkipMs), 0.0);
    const double left = mediaMs - skipMs;
    if (!(left >= kShortestClipMs)) throw ToolError("Too short to show.");
    ms = shownMs(arguments, left, left);
  }
  const char* prefix = what == Adding::image ? "image-" : "clip-";
  const std::string file = intoProject(source, context.bundle.url, picked ? prefix + picked->id : std::string());

  TrackItem item;
  QString title;
  if (what == Adding::image) {
    item = newItem(timeline, TrackItem::Kind::image, file, at, ms);
    title = QStringLiteral("Add Image");
  } else {
    item = newItem(timeline, TrackItem::Kind::video, file, at, ms);
    item.mediaDurationMs = mediaMs;
    item.inMs = skipMs;
    item.drone = droneFacts(source);
    title = QStringLiteral("Add Clip");
  }
  item.volume = volume;
  if (picked) {
    item.title = picked->title;
    item.assetID = picked->id;
    item.credit = picked->credit;
  }
  item.box = placed.first, item.fit = placed.second;
  Track* track = &timeline.tracks[timeline.overlayTrack(at, item.durationMs)];
  track->items.push_back(item);
  const Json answer = placedAnswer(item, *track);
  std::vector<DocumentChange> changes = DocumentChange::between(context.document, document);
  co_await changeProject(std::move(changes), std::move(context), title);
  co_return answer;
}

// The file in the project's assets under "<prefix><item id>", or a file of the
// person's own under its own name. Throws ToolError.
std::string assetOf(const ResolvedMedia& media, const fs::path& bundle, const std::string& prefix) {
  const std::string base = media.item ? prefix + media.item->id : media.file.stem().string();
  try {
    return copyIntoProjectAssets(media.file, bundle, base);
  } catch (const fs::filesystem_error& e) {
    throw ToolError("Couldn't copy " + media.file.filename().string() + " into the project: " + e.code().message() +
                    ".");
  }
}

QCoro::Task<ToolValue> addSound(MediaCall media, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(*media.host, arguments, call);
  // The start is known before anything is fetched or copied.
  const Anchor anchor = MediaTiming::anchorArgument(arguments, context);
  auto resolving = resolveMedia(media, arguments, "sound_id", LibraryItem::Kind::sound, call);
  const ResolvedMedia sound = co_await std::move(resolving);
  const std::string file = assetOf(sound, context.bundle.url, "sound-");
  const double ms = MediaTiming::assetDuration(sound.file).value_or(kUnreadSoundMs);

  EditDocument document = context.document;
  Timeline& timeline = document.timeline;
  Track& track = firstTrackOfKind(timeline, Track::Kind::sfx, "Sounds");
  TrackItem item;
  item.id = timeline.nextItemID();
  item.kind = TrackItem::Kind::audio;
  item.file = file;
  item.title = sound.item ? sound.item->title : sound.file.stem().string();
  if (sound.item) {
    item.assetID = sound.item->id;
    item.credit = sound.item->credit;
  }
  item.anchor = anchor;
  item.durationMs = ms;
  item.inMs = 0;
  item.mediaDurationMs = ms;
  item.fillsEdit = false;
  item.loops = false;
  item.box = Box::full();
  item.fit = TrackItem::Fit::cover;
  item.opacity = 1;
  item.volume = std::clamp(numberArgument(arguments, "volume").value_or(kSoundVolume), 0.0, 1.0);
  item.ducks = false;
  item.duckedVolume = kMusicDuckedVolume;
  item.fadeInMs = 0;
  item.fadeOutMs = 0;
  if (const auto word = stringArgument(arguments, "at_word")) item.word = *word;
  track.items.push_back(item);
  std::vector<DocumentChange> changes = DocumentChange::between(context.document, document);
  co_await changeProject(std::move(changes), std::move(context), QStringLiteral("Add Sound"));
  co_return Json("Added " + printable(item.title) + " (id " + item.id + ").");
}

// The loudness of a file's sound; none when it has none or can't be measured.
std::optional<double> measuredLUFS(const fs::path& file) {
  try {
    const auto meter = Exporter::measureLoudness(file);
    return meter ? meter->integratedLUFS() : std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The two levels a bed plays at: raw ones when given, else set from the voice in
// "mic.mov" and the music's own loudness, else the defaults.
QCoro::Task<MusicLevels> bedLevels(const Json& arguments, fs::path bundle, fs::path music) {
  const auto volume = numberArgument(arguments, "volume");
  const auto ducked = numberArgument(arguments, "ducked_volume");
  if (volume || ducked) co_return MusicLevels{volume.value_or(kMusicVolume), ducked.value_or(kMusicDuckedVolume), {}};
  const double below = numberArgument(arguments, "below_voice_db").value_or(kBelowVoiceDB);
  const double duck = numberArgument(arguments, "duck_db").value_or(kDuckDB);
  // Both files are read whole: a worker does it, voice first.
  auto measuring = offMainThread([bundle = std::move(bundle), music = std::move(music)] {
    std::pair<std::optional<double>, std::optional<double>> out;
    out.first = measuredLUFS(bundle / "mic.mov");
    if (out.first) out.second = measuredLUFS(music);
    return out;
  });
  const auto measured = co_await std::move(measuring);
  if (!measured.first || !measured.second) co_return MusicLevels{kMusicVolume, kMusicDuckedVolume, {}};
  co_return musicLevels(*measured.first, *measured.second, below, duck);
}

QCoro::Task<ToolValue> addMusic(MediaCall media, Json arguments, ToolCallContext call) {
  ToolHost& host = *media.host;
  ProjectContext context = projectContext(host, arguments, call);
  auto resolving = resolveMedia(media, arguments, "track_id", LibraryItem::Kind::music, call);
  const ResolvedMedia music = co_await std::move(resolving);
  const fs::path source = music.file;
  const std::optional<LibraryItem> picked = music.item;
  const std::string file = assetOf(music, context.bundle.url, "music-");
  auto measuring = bedLevels(arguments, context.bundle.url, source);
  const MusicLevels levels = co_await std::move(measuring);

  EditDocument document = context.document;
  Timeline& timeline = document.timeline;
  Track* track = &firstTrackOfKind(timeline, Track::Kind::music, "Music");
  // One bed under the whole edit: the new music takes the old one's place; the
  // track's other items stay.
  std::erase_if(track->items, [](const TrackItem& i) { return i.fillsEdit; });
  TrackItem item;
  item.id = timeline.nextItemID();
  item.kind = TrackItem::Kind::audio;
  item.file = file;
  item.title = picked ? picked->title : source.stem().string();
  if (picked) {
    item.assetID = picked->id;
    item.credit = picked->credit;
  }
  item.anchor = Anchor::output(0);
  item.durationMs = timeline.durationMs();
  item.inMs = 0;
  item.mediaDurationMs = MediaTiming::assetDuration(source);
  item.fillsEdit = true;
  item.loops = true;
  item.box = Box::full();
  item.fit = TrackItem::Fit::cover;
  item.opacity = 1;
  item.volume = std::clamp(levels.volume, 0.0, kLoudestMusic);
  item.ducks = boolArgument(arguments, "ducks").value_or(kMusicDucks);
  item.duckedVolume = std::clamp(levels.duckedVolume, 0.0, kLoudestMusic);
  item.fadeInMs = 1500;
  item.fadeOutMs = 2500;
  track->items.push_back(item);
  std::vector<DocumentChange> changes = DocumentChange::between(context.document, document);
  co_await changeProject(std::move(changes), std::move(context), QStringLiteral("Add Music"));
  // The title and credit may come from the library: made safe to show.
  std::string answer = "Music: " + printable(item.title) + " (id " + item.id + ")";
  if (item.ducks) answer += ", ducking under speech";
  answer += "." + levels.note;
  if (item.credit) answer += " Credit (added to the description): " + printable(*item.credit);
  co_return Json(answer);
}

QCoro::Task<ToolValue> librarySearch(MediaCall media, Json arguments) {
  const auto kindText = stringArgument(arguments, "kind");
  const auto kind = kindText ? LibraryItem::kindNamed(*kindText) : std::nullopt;
  if (!kind) throw ToolError("kind is music, sound or image.");
  std::map<std::string, std::string> filters;
  for (const char* name : {"mood", "genre", "energy", "category"})
    if (const auto value = stringArgument(arguments, name)) filters[name] = *value;
  const std::string query = stringArgument(arguments, "q").value_or("");
  // Clamped as a double first: a huge number has no integer.
  const double asked = std::clamp(std::trunc(numberArgument(arguments, "limit").value_or(kLibraryRows)), 0.0, 1e6);
  std::unique_ptr<LumastoLibrary> library = media.library ? media.library() : standardLumastoLibrary();
  auto searching = library->search(*kind, query, filters);
  const std::vector<LibraryItem> items = co_await std::move(searching);
  // Every item is kept, so an id found but not shown still resolves.
  if (media.registry)
    for (const auto& item : items) media.registry->libraryCache[item.id] = item;
  Json rows = Json::array();
  for (std::size_t i = 0; i < items.size() && static_cast<double>(i) < asked; ++i) {
    const LibraryItem& item = items[i];
    rows.push_back({{"id", item.id},
                    {"title", printable(item.title)},
                    {"seconds", MediaTiming::secondsToOneDecimal(item.durationMs)},
                    {"tags", item.tags},
                    {"credit", item.credit ? Json(printable(*item.credit)) : Json(nullptr)}});
  }
  co_return rows;
}

QCoro::Task<ToolValue> removeMusic(MediaCall media, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(*media.host, arguments, call);
  // The tracks stay, empty or not, and so do items that don't fill the edit.
  std::vector<DocumentChange> changes;
  for (const auto& track : context.document.timeline.tracks)
    if (track.kind == Track::Kind::music)
      for (const auto& item : track.items)
        if (item.fillsEdit) changes.push_back(DocumentChange::RemoveItem{item.id});
  co_await changeProject(std::move(changes), std::move(context), QStringLiteral("Remove Music"));
  co_return Json("Music removed.");
}

}  // namespace

MusicLevels musicLevels(double voiceLUFS, double musicLUFS, double belowVoiceDB, double duckDB) {
  const double gain = voiceLUFS - belowVoiceDB - musicLUFS;
  MusicLevels levels;
  levels.volume = std::clamp(std::pow(10.0, gain / 20), 0.0, 1.0);
  levels.duckedVolume = std::clamp(std::pow(10.0, (gain - duckDB) / 20), 0.0, 1.0);
  levels.note =
      fmt::format(" Set from your voice ({:.0f} LUFS): {:.0f} dB under it in the gaps, {:.0f} dB while you talk.",
                  voiceLUFS, belowVoiceDB, belowVoiceDB + duckDB);
  return levels;
}

std::vector<AgentTool> mediaTools(ToolHost& host, ToolRegistry* registry,
                                  std::function<std::unique_ptr<LumastoLibrary>()> library) {
  if (!library) library = [] { return standardLumastoLibrary(); };
  const MediaCall media{&host, registry, std::move(library)};
  // The id parameter of add_music, add_sound and add_image, with the kind's word. The
  // open media's ids come from the gallery until a search tool of theirs is offered.
  const auto libraryID = [](std::string name, std::string_view kind) {
    return param::string(std::move(name), "A " + std::string(kind) +
                                              " id from library_search, or from the open media sites (commons:\u2026, "
                                              "openverse:\u2026, nasa:\u2026, pexels:\u2026)");
  };
  const ToolParameter file = param::string("file", "Or a local file (absolute path) of the person's own");
  const ToolParameter at =
      param::number("output_ms", "Edit time in ms where it starts (default 0)").atLeast(0, "ms").defaultsTo(kStartMs);
  const ToolParameter placement =
      param::string("placement", "full (default): a full-frame cutaway; otherwise a picture-in-picture at that place",
                    {"full", "center", "topLeft", "topRight", "bottomLeft", "bottomRight"})
          .defaultsTo(std::string(kFullFrame));
  std::vector<AgentTool> tools;
  // The handler takes only a share above 0, and refuses 0 itself.
  const ToolParameter size = param::number("size", "For corners/center: share of the width (default 0.4)")
                                 .range(0, 1)
                                 .defaultsTo(kCornerShare);
  // The handler takes only a length above 0, and refuses 0 itself.
  const auto shown = [](std::string text) { return param::number("duration_ms", std::move(text)).atLeast(0, "ms"); };
  const auto level = [](std::string text, double byDefault) {
    return param::number("volume", std::move(text)).range(0, kLoudestVolume).defaultsTo(byDefault);
  };
  AgentTool sound = mediaTool(
      "add_sound", "Sound effect",
      "Play a sound effect at a moment, on the Sound effects track: `source_ms` (recording time, e.g. a transcript "
      "word's start, so it stays put through cuts) or `output_ms` (edited-video time).",
      {libraryID("sound_id", "sound"), file, param::atWord(), param::number("source_ms", "Recording time"),
       param::number("output_ms", "Or edited-video time"),
       param::number("volume", "0\u20131 (default 0.8)").range(0, 1).clamped()});
  sound.run = [media](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
    return addSound(media, std::move(arguments), std::move(call));
  };
  tools.push_back(mediaTool("add_image", "Picture",
                            "Shows a picture on an Overlay track from an edit time for `duration_ms` (default 3000).",
                            {libraryID("image_id", "image"), file, at,
                             shown("How long it shows (default 3000)").defaultsTo(kImageMs), placement, size}));
  AgentTool clip = mediaTool(
      "add_clip", "Video clip",
      "Puts a video on an Overlay track from an edit time, over the recording, its own "
      "sound playing too. `in_ms` trims into the clip.",
      {param::string("clip_id",
                     "A video id from the lumasto library, an archival film id from archive_search "
                     "(mia:\u2026 shot from archive_film_shots or ia:\u2026 reel), or a video "
                     "from the open media sites (nasa:\u2026, pexels:\u2026)"),
       file, at, shown("How long it shows (default and at most its length)"),
       param::number("in_ms", "Skip this much of the clip's start").atLeast(0, "ms").clamped().defaultsTo(kNoSkipMs),
       placement, size, level("Level of the clip's own sound, 0 to 2 (default 1)", kClipVolume)});
  clip.remote = false;
  tools.push_back(std::move(clip));
  const Adding kinds[] = {Adding::image, Adding::clip};
  for (std::size_t i = 0; i < tools.size(); ++i)
    tools[i].run = [media, what = kinds[i]](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
      return addMedia(media, std::move(arguments), what, std::move(call));
    };
  // No default of their own: left out, both are set from the voice unless the other
  // is given.
  const auto musicLevel = [](std::string name, std::string text) {
    return param::number(std::move(name), std::move(text)).range(0, kLoudestMusic).clamped();
  };
  AgentTool music = mediaTool(
      "add_music", "Background music",
      "Put a music bed under the whole video (looped if short, faded in and out) on the Music track. Its level is "
      "set from the voice, measured on this computer: `below_voice_db` (default 20; 22\u201330 for a dense "
      "tutorial) under the speaker in the gaps, and `duck_db` (default 4.5) further while they talk, held through "
      "short pauses so it doesn't pump. `volume` / `ducked_volume` (0\u20131) set raw levels instead. Replaces any "
      "bed already there.",
      {libraryID("track_id", "music"), file, musicLevel("volume", "Level between speech, 0\u20131 (default 0.3)"),
       musicLevel("ducked_volume", "Level under speech, 0\u20131 (default 0.08)"),
       param::boolean("ducks", "Dip under speech (default true)").defaultsTo(kMusicDucks),
       param::number("below_voice_db", "dB under the voice in the gaps (default 20)").defaultsTo(kBelowVoiceDB),
       param::number("duck_db", "dB further down while they talk (default 4.5)").defaultsTo(kDuckDB)});
  music.run = [media](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
    return addMusic(media, std::move(arguments), std::move(call));
  };
  tools.insert(tools.begin(), std::move(music));
  AgentTool remove = mediaTool("remove_music", "Remove the music", "Take the background music bed out.", {});
  remove.run = [media](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
    return removeMusic(media, std::move(arguments), std::move(call));
  };
  tools.insert(tools.begin() + 1, std::move(remove));
  tools.insert(tools.begin() + 2, std::move(sound));
  AgentTool search;
  search.name = "library_search";
  search.title = "Find music, sounds, images or stock clips";
  search.remote = true;
  search.description =
      "Search lumasto's library, bundled in Brevanto (no key needed): kind=music (filters: mood, genre, energy; each "
      "with its licence and credit line), kind=sound (sound effects: transitions, reveals, feedback; words like "
      "whoosh, pop, click, swoosh), kind=image (stock photos by category: city, office, nature, cars\u2026), "
      "kind=video (stock clips by category, for b-roll: add_clip clip_id). Ids start with lumasto:. With a lumasto "
      "API key the live library is searched instead (clips always come from the bundle).";
  search.declare({param::string("kind", "What to find", {"music", "sound", "image", "video"}).needed(),
                  param::string("q", "Words to match"),
                  param::string("mood", "Music mood, e.g. upbeat, calm, inspiring"),
                  param::string("genre", "Music genre"), param::string("energy", "Music energy: low, medium, high"),
                  param::string("category", "Sound or image category"), param::integer("limit", "Default 12")});
  search.readOnly = true;
  search.run = [media](Json arguments, ToolCallContext) -> QCoro::Task<ToolValue> {
    return librarySearch(media, std::move(arguments));
  };
  auto archives = archiveTools(registry);
  tools.insert(tools.begin(), std::make_move_iterator(archives.begin()), std::make_move_iterator(archives.end()));
  tools.insert(tools.begin(), std::move(search));
  tools.push_back(searchFootageTool(host));
  tools.push_back(addRecordingTool(host, registry));
  return tools;
}

}  // namespace brevanto
