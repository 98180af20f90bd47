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
#include "platform/async/OffMainThread.h"
#include "platform/media/MediaHeaders.h"
#include "stock/Lumasto.h"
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

constexpr std::string_view kNoFile = "Give `file`: the media file's path.";
constexpr std::string_view kRemoteFile = "Remote callers can only add files inside the project or the library.";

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

// The file the `file` argument names: a project-relative path that stays inside
// the project, or an absolute one ("~/" for the home folder). Throws ToolError.
fs::path sourceFile(const ToolHost& host, const ProjectContext& context, const Json& arguments,
                    const ToolCallContext& call) {
  const auto value = stringArgument(arguments, "file");
  if (!value) throw ToolError(std::string(kNoFile));
  const fs::path bundle = context.bundle.url;
  fs::path source;
  if (value->starts_with("/")) {
    source = fs::path(*value);
  } else if (*value == "~" || value->starts_with("~/")) {
    source = fs::path(QDir::homePath().toStdString()) / value->substr(std::min<std::size_t>(2, value->size()));
  } else {
    const auto inside = EditDocument::resolveMediaPath(*value, bundle);
    if (!inside) throw ToolError("The file " + *value + " is not inside the project.");
    source = *inside;
  }
  // Named without "." and ".." parts or a trailing separator.
  source = source.lexically_normal();
  if (!source.has_filename() && source.has_parent_path()) source = source.parent_path();
  // Refused before anything is looked at, so a remote caller learns nothing of
  // what lies outside.
  if (call.remote) {
    const auto roots = host.libraryRoots();
    if (!liesInside(source, bundle) &&
        std::ranges::none_of(roots, [&](const fs::path& r) { return liesInside(source, r); }))
      throw ToolError(std::string(kRemoteFile));
  }
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) throw ToolError("There is no file at " + source.string() + ".");
  return source;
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
    return copyIntoProjectAssetsUniquely(source, bundle, base);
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

Track& trackOfKind(Timeline& timeline, Track::Kind kind, const char* name) {
  for (auto& track : timeline.tracks)
    if (track.kind == kind && !track.isLocked) return track;
  Track track;
  track.id = timeline.nextTrackID();
  track.kind = kind;
  track.name = name;
  timeline.tracks.push_back(std::move(track));
  return timeline.tracks.back();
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

struct MediaCall {
  ToolHost* host = nullptr;
  ToolRegistry* registry = nullptr;
  std::function<std::unique_ptr<LumastoLibrary>()> library;
};

// The library track `track_id` names, as the registry last saw it or as the built-in
// catalogue holds it, fetched into the library's cache. Throws ToolError.
QCoro::Task<std::pair<fs::path, LibraryItem>> libraryTrack(const MediaCall& call, std::string id) {
  std::unique_ptr<LumastoLibrary> library = call.library();
  std::optional<LibraryItem> found;
  if (call.registry)
    if (const auto seen = call.registry->libraryCache.find(id); seen != call.registry->libraryCache.end())
      found = seen->second;
  if (!found) found = library->item(id);
  if (!found) throw ToolError("No library track has the id " + printable(id) + "; search the library first.");
  const LibraryItem item = *found;
  try {
    auto fetching = library->download(item);
    fs::path file = co_await std::move(fetching);
    co_return std::pair{std::move(file), item};
  } catch (const Error& e) {
    throw ToolError(e.what());
  }
}

// An Internet Archive record or reel that archive_search found, when its rights are
// cleared (a Prelinger reel counts as cleared), fetched into the library's cache with
// its credit line and the reason it may be used. Throws ToolError.
QCoro::Task<std::pair<fs::path, LibraryItem>> archiveItem(const MediaCall& call, std::string id,
                                                          ArchiveLibrary::Kind kind) {
  const auto* cache = call.registry ? &call.registry->archiveCache : nullptr;
  const auto seen = cache ? cache->find(id) : decltype(cache->end()){};
  if (!cache || seen == cache->end())
    throw ToolError("Find " + printable(id) + " with archive_search first, so its rights are checked.");
  const ArchiveLibrary::Found record = seen->second;
  if (!record.rights.cleared && record.collection != "prelinger")
    throw ToolError(record.title + " isn't cleared for reuse: " + record.rights.basis + ".");
  const fs::path folder =
      fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString()) / "Brevanto" /
      "library" / "archive";
  try {
    auto settings = Settings::standard();
    ArchiveLibrary::Client client = ArchiveLibrary::Client::standard(*settings);
    LibraryItem item;
    item.kind = kind == ArchiveLibrary::Kind::film ? LibraryItem::Kind::video : LibraryItem::Kind::music;
    item.id = id;
    item.title = record.title;
    item.credit = client.credit(record);
    item.licence = record.rights.basis;
    auto fetching = client.download(record.identifier, kind, folder);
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

std::string_view idArgument(Adding what) {
  return what == Adding::image ? "image_id" : what == Adding::clip ? "clip_id" : "sound_id";
}

// The open-media hit or library item an id names, as the registry last saw it (a
// library id also from the built-in catalogue), fetched into the library's cache.
// An open-media hit must be a picture exactly when a picture is asked for. Throws ToolError.
QCoro::Task<std::pair<fs::path, LibraryItem>> mediaOfID(const MediaCall& call, std::string id, Adding what) {
  if (id.starts_with("ia:") && what != Adding::image) {
    auto fetching =
        archiveItem(call, id, what == Adding::clip ? ArchiveLibrary::Kind::film : ArchiveLibrary::Kind::music);
    co_return co_await std::move(fetching);
  }
  if (id.starts_with("mia:") && what == Adding::clip) {
    auto fetching = archiveShot(call, id);
    co_return co_await std::move(fetching);
  }
  if (!OpenMedia::providerOfResultID(id)) {
    auto fetching = libraryTrack(call, id);
    co_return co_await std::move(fetching);
  }
  const auto* cache = call.registry ? &call.registry->openMediaCache : nullptr;
  const auto seen = cache ? cache->find(id) : decltype(cache->end()){};
  if (!cache || seen == cache->end())
    throw ToolError("Find " + printable(id) + " with media_search first, so its licence is checked.");
  const OpenMedia::Found hit = seen->second;
  if ((hit.kind == OpenMedia::Kind::image) != (what == Adding::image)) {
    const char* article = hit.kind == OpenMedia::Kind::image   ? "an image"
                          : hit.kind == OpenMedia::Kind::video ? "a video"
                                                               : "an audio";
    throw ToolError(printable(id) + " is " + article + "; use the matching add tool.");
  }
  const fs::path folder =
      fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString()) / "Brevanto";
  LibraryItem item;
  item.kind = what == Adding::image  ? LibraryItem::Kind::image
              : what == Adding::clip ? LibraryItem::Kind::video
                                     : LibraryItem::Kind::sound;
  item.id = hit.id();
  item.title = hit.title;
  item.url = hit.page;
  item.credit = hit.credit();
  item.licence = hit.licence.name;
  try {
    auto settings = Settings::standard();
    OpenMedia::Client client(OpenMedia::Client::standard(*settings, SecretStore::shared(), folder));
    auto fetching = client.download(hit);
    fs::path file = co_await std::move(fetching);
    co_return std::pair{std::move(file), std::move(item)};
  } catch (const Error& e) {
    throw ToolError(e.what());
  }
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
  const double volume = volumeArgument(arguments, what == Adding::sound ? kSoundVolume : kClipVolume);
  std::pair<Box, TrackItem::Fit> placed{Box::full(), TrackItem::Fit::cover};
  if (what == Adding::image || what == Adding::clip) placed = placementBox(arguments);
  fs::path source;
  std::optional<LibraryItem> picked;
  const std::string idKey(idArgument(what));
  if (stringArgument(arguments, "file")) {
    source = sourceFile(host, context, arguments, call);
  } else if (const auto id = stringArgument(arguments, idKey)) {
    auto fetching = mediaOfID(media, *id, what);
    auto [file, item] = co_await std::move(fetching);
    source = std::move(file);
    picked = std::move(item);
  } else {
    throw ToolError("Pass `" + idKey + "` (from library_search) or `file`.");
  }
  const std::string name = source.filename().string();
  double ms = kImageMs;
  if (what == Adding::image) {
    const auto size = imagePixelSize(source);
    if (!size || size->first <= 0 || size->second <= 0) throw ToolError(name + " is not a picture Brevanto can read.");
    ms = shownMs(arguments, kImageMs, std::nullopt);
  } else {
    if (what == Adding::clip && !mediaFacts(source).displaySize) throw ToolError(name + " has no picture to show.");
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
  const char* prefix = what == Adding::image ? "image-" : what == Adding::clip ? "clip-" : "sound-";
  const std::string file = intoProject(source, context.bundle.url, picked ? prefix + picked->id : std::string());

  Track* track = nullptr;
  TrackItem item;
  QString title;
  switch (what) {
    case Adding::image:
      item = newItem(timeline, TrackItem::Kind::image, file, at, ms);
      title = QStringLiteral("Add Image");
      break;
    case Adding::clip:
      item = newItem(timeline, TrackItem::Kind::video, file, at, ms);
      item.mediaDurationMs = mediaMs;
      item.inMs = skipMs;
      item.drone = droneFacts(source);
      title = QStringLiteral("Add Clip");
      break;
    case Adding::sound:
      item = newItem(timeline, TrackItem::Kind::audio, file, at, ms);
      item.mediaDurationMs = ms;
      track = &trackOfKind(timeline, Track::Kind::sfx, "Sounds");
      title = QStringLiteral("Add Sound");
      break;
  }
  item.volume = volume;
  if (picked) {
    item.title = picked->title;
    item.assetID = picked->id;
    item.credit = picked->credit;
  }
  if (!track) {
    item.box = placed.first, item.fit = placed.second;
    track = &timeline.tracks[timeline.overlayTrack(at, item.durationMs)];
  }
  track->items.push_back(item);
  const Json answer = placedAnswer(item, *track);
  std::vector<DocumentChange> changes = DocumentChange::between(context.document, document);
  co_await changeProject(std::move(changes), std::move(context), title);
  co_return answer;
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
  std::optional<LibraryItem> picked;
  fs::path source;
  if (const auto id = stringArgument(arguments, "track_id")) {
    // A library track, or a sound found by media_search.
    auto fetching = mediaOfID(media, *id, Adding::sound);
    auto [file, item] = co_await std::move(fetching);
    source = std::move(file);
    picked = std::move(item);
  } else {
    source = sourceFile(host, context, arguments, call);
  }
  const std::string file = intoProject(source, context.bundle.url, picked ? "music-" + picked->id : std::string());
  auto measuring = bedLevels(arguments, context.bundle.url, source);
  const MusicLevels levels = co_await std::move(measuring);

  EditDocument document = context.document;
  Timeline& timeline = document.timeline;
  Track* track = nullptr;
  for (auto& t : timeline.tracks)
    if (t.kind == Track::Kind::music) {
      track = &t;
      break;
    }
  if (!track) {
    Track made;
    made.id = timeline.nextTrackID();
    made.kind = Track::Kind::music;
    made.name = "Music";
    timeline.tracks.push_back(std::move(made));
    track = &timeline.tracks.back();
  }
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
  const MediaFacts facts = mediaFacts(source);
  if (facts.durationMs && std::isfinite(*facts.durationMs) && *facts.durationMs > 0)
    item.mediaDurationMs = *facts.durationMs;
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
  std::string answer = "Music: " + item.title + " (id " + item.id + ")";
  if (item.ducks) answer += ", ducking under speech";
  answer += "." + levels.note;
  if (item.credit) answer += " Credit (added to the description): " + *item.credit;
  co_return Json(answer);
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
  const MediaCall media{&host, registry, std::move(library)};
  const ToolParameter file = param::string(
      "file", "The media file: an absolute path (copied into the project's assets) or a path inside the project");
  const ToolParameter at =
      param::number("output_ms", "Edit time in ms where it starts (default 0)").atLeast(0, "ms").defaultsTo(kStartMs);
  const ToolParameter placement =
      param::string("placement", "full (default): a full-frame cutaway; otherwise a picture-in-picture at that place",
                    {"full", "center", "topLeft", "topRight", "bottomLeft", "bottomRight"})
          .defaultsTo(std::string(kFullFrame));
  std::vector<AgentTool> tools;
  const auto id = [](std::string name, std::string_view kind) {
    return param::string(std::move(name),
                         "A " + std::string(kind) +
                             " id from the lumasto library, or from the open media sites (commons:\u2026, "
                             "openverse:\u2026, nasa:\u2026, pexels:\u2026)");
  };
  // The handler takes only a share above 0, and refuses 0 itself.
  const ToolParameter size = param::number("size", "For corners/center: share of the width (default 0.4)")
                                 .range(0, 1)
                                 .defaultsTo(kCornerShare);
  // The handler takes only a length above 0, and refuses 0 itself.
  const auto shown = [](std::string text) { return param::number("duration_ms", std::move(text)).atLeast(0, "ms"); };
  const auto level = [](std::string text, double byDefault) {
    return param::number("volume", std::move(text)).range(0, kLoudestVolume).defaultsTo(byDefault);
  };
  tools.push_back(mediaTool("add_sound", "Sound effect", "Plays a sound on the Sounds track at an edit time.",
                            {id("sound_id", "sound"), file, at, level("Level, 0 to 2 (default 0.8)", kSoundVolume)}));
  tools.push_back(mediaTool("add_image", "Picture",
                            "Shows a picture on an Overlay track from an edit time for `duration_ms` (default 3000).",
                            {id("image_id", "image"), file, at,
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
  const Adding kinds[] = {Adding::sound, Adding::image, Adding::clip};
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
      {param::string("track_id", "A music id from the lumasto library, or a sound from the open media sites"),
       param::string("file", "Or a local file (absolute path) of the person's own"),
       musicLevel("volume", "Level between speech, 0\u20131 (default 0.3)"),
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
  auto archives = archiveTools(registry);
  tools.insert(tools.begin(), std::make_move_iterator(archives.begin()), std::make_move_iterator(archives.end()));
  tools.push_back(searchFootageTool(host));
  tools.push_back(addRecordingTool(host, registry));
  return tools;
}

}  // namespace brevanto
