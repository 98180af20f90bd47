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
#include "log/Log.h"
#include "model/timeline/FirstTrack.h"
#include "platform/async/OffMainThread.h"
#include "platform/media/MediaHeaders.h"
#include "stock/Lumasto.h"
#include "tools/MediaReferences.h"
#include "tools/MediaTiming.h"
#include "tools/OverlayPlacement.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOpenKinds = "kind is image, video or audio.";
constexpr std::string_view kLibraryKinds = "kind is music, sound or image.";

// A sound's volume when none is given. add_sound's declaration states 0.8 as a literal of its own,
// so the two must be changed together.
constexpr double kSoundVolume = 0.8;
// A sound whose length can't be read plays this long.
constexpr double kUnreadSoundMs = 1000;
constexpr double kLibraryRows = 12;
// A bed's level between speech when the voice or the music can't be measured, or when
// `ducked_volume` is given alone.
constexpr double kMusicVolume = 0.3;
// The level under speech when a loudness is missing, or when `volume` is given alone. addSound
// stores it too, though its items don't duck.
constexpr double kMusicDuckedVolume = 0.08;
// A music bed's levels go up to the music's own.
constexpr double kLoudestMusic = 1;
constexpr bool kMusicDucks = true;
// How far under the voice a bed plays between speech, and how much further while
// the person talks.
constexpr double kBelowVoiceDB = 20;
// Added to the distance above: with both defaults a bed lies 24.5 dB under the voice while the
// person talks.
constexpr double kDuckDB = 4.5;
// media_search's rows: 12 unless asked, 1 to 40.
constexpr double kOpenRows = 12;
constexpr double kMostOpenRows = 40;

// None is required: a file or an id names the media. `project` comes last, or first
// where the tool lists it first.
AgentTool mediaTool(std::string name, std::string title, std::string description, std::vector<ToolParameter> parameters,
                    bool projectFirst = false) {
  AgentTool tool;
  tool.name = std::move(name);
  tool.title = std::move(title);
  tool.description = std::move(description);
  // The position is taken from the same vector, and declare() below takes the vector away, so the
  // project parameter has to go in first.
  parameters.insert(projectFirst ? parameters.begin() : parameters.end(), param::project());
  tool.declare(std::move(parameters));
  tool.remote = true;
  return tool;
}

// The file as a path inside the project: as it is when it lies there, else a copy
// in the project's assets. Throws ToolError.
std::string intoProject(const fs::path& source, const fs::path& bundle, std::string base = {}) {
  // Passing a base asks for a copy under that name, even when the file already lies in the
  // project.
  if (base.empty() && liesInside(source, bundle)) {
    // lexically_relative compares the text of the paths alone, so both go through resolvedPath
    // first to be in the same form.
    const std::string relative = resolvedPath(source).lexically_relative(resolvedPath(bundle)).generic_string();
    // The relative path is used when EditDocument can resolve it back inside the bundle; otherwise
    // the file is copied like one from outside.
    if (EditDocument::resolveMediaPath(relative, bundle)) return relative;
  }
  try {
    if (base.empty()) base = source.stem().string();
    return copyIntoProjectAssets(source, bundle, base);
  } catch (const fs::filesystem_error& e) {
    throw ToolError("Couldn't copy " + source.filename().string() + " into the project: " + e.code().message() + ".");
  }
}

// The facts of a drone clip, read where the file came from (its name, its card's
// folders, the sidecars beside it, the container's maker tags); none for any other
// video.
std::optional<DroneInfo> droneFacts(const fs::path& source) {
  // No more than this many bytes of the flight log are read for recognition, so a long log costs
  // the same as a short one.
  constexpr std::size_t kSidecarStart = 2048;
  // Names of everything in the clip's folder, the clip itself included. An unreadable folder, or
  // an error part-way, ends the loop and leaves the names read so far.
  std::vector<std::string> siblings;
  std::error_code error;
  for (fs::directory_iterator it(source.parent_path(), error), end; !error && it != end; it.increment(error))
    siblings.push_back(it->path().filename().string());
  // None means there is no sidecar; a sidecar that can't be opened gives an empty text instead,
  // because gcount() is then 0.
  std::optional<std::string> srtText;
  if (const auto sidecar = DroneClip::telemetrySidecar(source)) {
    std::ifstream in(*sidecar, std::ios::binary);
    std::string start(kSidecarStart, '\0');
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    // A log shorter than the buffer sets the stream's fail bit but still counts its bytes: 500
    // read leaves 500 characters, without the trailing zeros.
    start.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    srtText = std::move(start);
  }
  const MediaFacts facts = mediaFacts(source);
  // Has to see the original path: a copy in the project gets a "clip-" name and other neighbours,
  // which could hide the signs looked for here.
  const DroneClip::Recognition found = DroneClip::recognise(source, siblings, srtText, facts.make, facts.model);
  if (found.evidence.empty()) return std::nullopt;
  DroneInfo info;
  info.evidence = found.evidence;
  info.originalName = source.filename().string();
  info.maker = found.maker;
  info.model = found.model;
  info.fileFps = facts.framesPerSecond;
  return info;
}

// A drone clip's flight log goes into the project beside its copy, under the copy's
// name, so that the flight map finds it there; a copy already there stays.
void keepFlightLog(const fs::path& source, const fs::path& copy) {
  const auto sidecar = DroneClip::telemetrySidecar(source);
  // For a clip that stayed in the project, source and copy are the same file, so the second test
  // also stops the log from being copied onto itself.
  if (!sidecar || DroneClip::telemetrySidecar(copy)) return;
  std::error_code error;
  // The copy's extension is swapped: "clip-a-709.mov" gets "clip-a-709.srt". A fresh path is made
  // first because replace_extension changes its object in place. With no copy option given, an
  // existing target is an error and isn't overwritten. A failure is logged and the clip is still
  // added.
  fs::copy_file(*sidecar, fs::path(copy).replace_extension(".srt"), error);
  if (error)
    qCWarning(Log::ai()).noquote() << "The drone clip's flight log was not copied:"
                                   << QString::fromStdString(error.message());
}

using MediaCall = MediaSources;

// An Internet Archive reel that archive_search found, when its rights are cleared (a
// Prelinger reel counts as cleared), fetched into the library's cache with its credit
// line and the reason it may be used. Throws ToolError.
QCoro::Task<std::pair<fs::path, LibraryItem>> archiveFilm(const MediaCall& call, std::string id) {
  // Throws before any settings are read or anything is fetched when the search hasn't seen the id
  // or its rights aren't cleared.
  const ArchiveLibrary::Found record = clearedArchiveItem(call.registry, id);
  const fs::path folder =
      fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString()) / "Brevanto" /
      "library" / "archive";
  try {
    auto settings = Settings::standard();
    // Client and settings are locals of the coroutine, so they last until the awaited download has
    // finished.
    ArchiveLibrary::Client client = ArchiveLibrary::Client::standard(*settings);
    LibraryItem item;
    item.kind = LibraryItem::Kind::video;
    item.id = "ia:" + record.identifier;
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
  // Without a registry there is no cache, and the id is answered like one that was not seen.
  const auto* cache = call.registry ? &call.registry->shotCache : nullptr;
  // The empty iterator is a placeholder of the right type; the test below checks `cache` first and
  // so doesn't compare it.
  const auto seen = cache ? cache->find(id) : decltype(cache->end()){};
  if (!cache || seen == cache->end()) throw ToolError("Open its film with archive_film_shots first.");
  // A copy and not a reference, because other calls may change the cache while this coroutine
  // waits for the download.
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

// A file of the person's own inside the project stays where it is; anything else is
// copied into the project's assets under `name`. Throws ToolError.
std::string ownOrCopied(const fs::path& source, const fs::path& bundle, const std::string& name) {
  // Tested here because intoProject, once given a name, copies even a file that lies in the
  // project. A file at media/a.png in the bundle comes back as "media/a.png".
  if (liesInside(source, bundle)) {
    const std::string relative = resolvedPath(source).lexically_relative(resolvedPath(bundle)).generic_string();
    if (EditDocument::resolveMediaPath(relative, bundle)) return relative;
  }
  return intoProject(source, bundle, name);
}

// Fixes the start, resolves the picture to a local file, checks that it can be read, brings it
// into the project and hands it to OverlayPlacement with the arguments. The check runs before the
// copy, so a refused file leaves nothing in the assets.
QCoro::Task<ToolValue> addImage(MediaCall media, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(*media.host, arguments, call);
  // The start is known before anything is fetched or copied.
  const Anchor anchor = MediaTiming::anchorArgument(arguments, context);
  // Copies of the arguments go out here, because placeOverlay still needs them at the end.
  auto resolving = resolveMedia(media, arguments, "image_id", LibraryItem::Kind::image, call);
  const ResolvedMedia image = co_await std::move(resolving);
  // A file that is no picture at all (a sound, a text) would show nothing.
  if (const auto size = imagePixelSize(image.file); !size || size->first <= 0 || size->second <= 0)
    throw ToolError(printable(image.file.filename().string()) + " is not a picture Brevanto can read.");
  // A reference into `context`, which is moved away at the end; the project path has to be worked
  // out before that.
  const fs::path& bundle = context.bundle.url;
  OverlayPlacement::Media placed;
  placed.kind = TrackItem::Kind::image;
  // A library picture is copied under its id, so its asset name doesn't depend on the cached
  // file's name; a picture of the person's own may stay in place.
  placed.file = image.item ? intoProject(image.file, bundle, "image-" + image.item->id)
                           : ownOrCopied(image.file, bundle, "image-" + image.file.stem().string());
  placed.title = image.item ? image.item->title : image.file.stem().string();
  if (image.item) {
    placed.assetID = image.item->id;
    placed.credit = image.item->credit;
  }
  placed.aspect = MediaTiming::imageAspect(image.file);
  placed.anchor = anchor;
  placed.isStill = true;
  auto placing = OverlayPlacement::placeOverlay(std::move(placed), std::move(arguments), std::move(context));
  co_return Json(co_await std::move(placing));
}

// A lumasto video the registry saw or the library holds, fetched into its cache.
QCoro::Task<std::pair<fs::path, LibraryItem>> lumastoClip(const MediaCall& call, std::string id) {
  // An empty maker means the program's own library. The library is owned by this coroutine, so it
  // outlives the download awaited below.
  std::unique_ptr<LumastoLibrary> library = call.library ? call.library() : standardLumastoLibrary();
  std::optional<LibraryItem> found;
  if (call.registry)
    if (const auto seen = call.registry->libraryCache.find(id); seen != call.registry->libraryCache.end())
      found = seen->second;
  // The library itself is asked when no search left the id in the registry.
  if (!found) found = library->item(id);
  // An unknown id and an id of another kind, a piece of music say, get the same answer, before
  // anything is fetched.
  if (!found || found->kind != LibraryItem::Kind::video) throw ToolError("No lumasto clip " + printable(id) + ".");
  const LibraryItem item = *found;
  auto fetching = library->download(item);
  fs::path file = co_await std::move(fetching);
  co_return std::pair{std::move(file), item};
}

// An open-media video media_search found, fetched into the open folder.
QCoro::Task<std::pair<fs::path, LibraryItem>> openClip(const MediaCall& call, std::string id) {
  const OpenMedia::Found hit = openMediaResult(call.registry, id);
  if (hit.kind != OpenMedia::Kind::video)
    throw ToolError(printable(id) + " isn't a video; use add_image or add_sound.");
  std::unique_ptr<OpenMedia::Client> client = openMediaClient(call);
  auto fetching = client->download(hit);
  fs::path file = co_await std::move(fetching);
  co_return std::pair{std::move(file), describedItem(hit, LibraryItem::Kind::video)};
}

// Turns `clip_id` or `file` into a local video, checks it, brings it into the project and places
// it. Ids are told apart by their prefix, and all four fetchers return the same pair of file and
// description, so the steps after the choice don't depend on which one ran. A missing description
// marks a file of the person's own.
QCoro::Task<ToolValue> addClip(MediaCall media, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(*media.host, arguments, call);
  // The start is known before anything is fetched or copied.
  const Anchor anchor = MediaTiming::anchorArgument(arguments, context);
  fs::path source;
  std::optional<LibraryItem> described;
  // `clip_id` decides when both are given.
  if (const auto id = stringArgument(arguments, "clip_id")) {
    if (id->starts_with("lumasto:")) {
      // Its id, title and credit go with it, as every library item's do.
      auto [file, item] = co_await lumastoClip(media, *id);
      source = std::move(file);
      described = std::move(item);
    } else if (OpenMedia::providerOfResultID(*id)) {
      auto [file, item] = co_await openClip(media, *id);
      source = std::move(file);
      described = std::move(item);
    } else if (id->starts_with("mia:")) {
      auto [file, item] = co_await archiveShot(media, *id);
      source = std::move(file);
      described = std::move(item);
    } else {
      // Whatever no earlier branch claimed comes here, "ia:" ids and mistyped ones alike;
      // clearedArchiveItem refuses those that archive_search didn't find.
      auto [file, item] = co_await archiveFilm(media, *id);
      source = std::move(file);
      described = std::move(item);
    }
  } else if (const auto file = stringArgument(arguments, "file")) {
    source = localFileArgument(*file, call);
  } else {
    throw ToolError("Pass `file` or `clip_id`.");
  }
  const std::optional<double> length = MediaTiming::assetDuration(source);
  const std::optional<double> aspect = MediaTiming::videoAspect(source);
  // A text file has neither value; a sound has no aspect and stops here. `!(x > 0)` refuses NaN as
  // well as 0.
  if (!length || !aspect || !(*length > 0) || !(*aspect > 0)) throw ToolError("That isn't a video Brevanto can read.");
  const fs::path& bundle = context.bundle.url;
  const std::string name = "clip-" + source.stem().string();
  std::string file;
  // The person's own file in the project is used as it is, without conversion; fetched clips and
  // files from elsewhere go through conformIntoAssets.
  if (!described && liesInside(source, bundle)) {
    file = ownOrCopied(source, bundle, name);
  } else {
    auto conforming = MediaTiming::conformIntoAssets(source, bundle, name);
    try {
      // conformIntoAssets reports a failed conversion as a ToolError, which passes this catch;
      // what is reworded here is the file system's part, such as a full disk.
      file = co_await std::move(conforming);
    } catch (const fs::filesystem_error& e) {
      throw ToolError("Couldn't copy " + source.filename().string() + " into the project: " + e.code().message() + ".");
    }
  }
  OverlayPlacement::Media placed;
  placed.kind = TrackItem::Kind::video;
  placed.file = file;
  placed.title = described ? described->title : source.stem().string();
  if (described) {
    placed.assetID = described->id;
    placed.credit = described->credit;
  }
  placed.aspect = *aspect;
  placed.anchor = anchor;
  placed.mediaDurationMs = *length;
  placed.isStill = false;
  placed.drone = droneFacts(source);
  // Needs the final file name and uses `bundle`, so it runs after the copy and before `context` is
  // moved.
  if (placed.drone) keepFlightLog(source, bundle / file);
  auto placing = OverlayPlacement::placeOverlay(std::move(placed), std::move(arguments), std::move(context));
  co_return Json(co_await std::move(placing));
}

// Checks the arguments, searches the open sources, remembers the hits and lists them. Remembering
// is what links this to add_image, add_clip and add_sound, which accept an open-media id when its
// result, licence included, is in the registry.
QCoro::Task<ToolValue> mediaSearch(MediaCall media, Json arguments) {
  const auto kindText = stringArgument(arguments, "kind");
  const auto kind = kindText ? OpenMedia::kindNamed(*kindText) : std::nullopt;
  if (!kind) throw ToolError(std::string(kOpenKinds));
  const auto query = stringArgument(arguments, "q");
  if (!query) throw ToolError("Pass `q`.");
  // None leaves the choice of sources to the client; a named provider becomes a list of one.
  std::optional<std::vector<OpenMedia::Provider>> providers;
  if (const auto named = stringArgument(arguments, "provider")) {
    const auto provider = OpenMedia::providerNamed(*named);
    if (!provider) throw ToolError("Unknown provider " + printable(*named) + ".");
    providers = std::vector<OpenMedia::Provider>{*provider};
  }
  const bool shareAlike = boolArgument(arguments, "share_alike").value_or(false);
  // Clamped as a double first: a huge number has no integer.
  const double asked =
      std::clamp(std::trunc(numberArgument(arguments, "limit").value_or(kOpenRows)), 1.0, kMostOpenRows);
  std::unique_ptr<OpenMedia::Client> client = openMediaClient(media);
  auto searching = client->search(*kind, *query, providers, shareAlike, static_cast<int>(asked));
  const std::vector<OpenMedia::Found> hits = co_await std::move(searching);
  // Without a registry the rows still come back, but their ids can't be resolved later.
  if (media.registry) OpenMedia::rememberResults(media.registry->openMediaCache, hits);
  Json rows = Json::array();
  for (const OpenMedia::Found& hit : hits) {
    // Stays null unless both sides are known; 1920 and 1080 give "1920×1080".
    Json size = nullptr;
    if (hit.width && hit.height) size = std::to_string(*hit.width) + "\u00D7" + std::to_string(*hit.height);
    // Titles, licence names and credits come from outside and go through printable; the id is left
    // exact because the add tools look it up as it stands.
    rows.push_back({{"id", hit.id()},
                    {"title", printable(hit.title)},
                    {"source", OpenMedia::title(hit.provider)},
                    {"licence", printable(hit.licence.name)},
                    {"seconds", MediaTiming::secondsToOneDecimal(hit.durationMs)},
                    {"size", size},
                    {"credit", printable(hit.credit())}});
  }
  co_return rows;
}
// The file in the project's assets under "<prefix><item id>", or a file of the
// person's own under its own name. Throws ToolError.
std::string assetOf(const ResolvedMedia& media, const fs::path& bundle, const std::string& prefix) {
  // A library item's name is built from its id, so the same item leads to the same base name each
  // time.
  const std::string base = media.item ? prefix + media.item->id : media.file.stem().string();
  try {
    // Unlike addImage and addClip, addSound and addMusic hand their file to the copy helper
    // wherever it lies.
    return copyIntoProjectAssets(media.file, bundle, base);
  } catch (const fs::filesystem_error& e) {
    throw ToolError("Couldn't copy " + media.file.filename().string() + " into the project: " + e.code().message() +
                    ".");
  }
}

// Resolves the sound, copies it into the assets and puts one audio item on the first sfx track.
// The edit is made on a copy of the document; its difference from the original becomes one list of
// changes, which changeProject takes as one step.
QCoro::Task<ToolValue> addSound(MediaCall media, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(*media.host, arguments, call);
  // The start is known before anything is fetched or copied.
  const Anchor anchor = MediaTiming::anchorArgument(arguments, context);
  auto resolving = resolveMedia(media, arguments, "sound_id", LibraryItem::Kind::sound, call);
  const ResolvedMedia sound = co_await std::move(resolving);
  const std::string file = assetOf(sound, context.bundle.url, "sound-");
  // Used for the item and for its media alike, so a sound plays once, from its start to its end.
  const double ms = MediaTiming::assetDuration(sound.file).value_or(kUnreadSoundMs);

  // Edits go into this copy. `context.document` has to stay untouched until
  // DocumentChange::between compares the two.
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
  // Clamped here whatever the declaration does: 3 becomes 1, -1 becomes 0, and none becomes 0.8.
  item.volume = std::clamp(numberArgument(arguments, "volume").value_or(kSoundVolume), 0.0, 1.0);
  item.ducks = false;
  item.duckedVolume = kMusicDuckedVolume;
  item.fadeInMs = 0;
  item.fadeOutMs = 0;
  if (const auto word = stringArgument(arguments, "at_word")) item.word = *word;
  track.items.push_back(item);
  // Compared before the next line, which moves `context` and its document away.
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
  // One raw level is enough to skip measuring, and the other takes its default: `volume` 0.5 alone
  // gives 0.5 and 0.08, with an empty note.
  if (volume || ducked) co_return MusicLevels{volume.value_or(kMusicVolume), ducked.value_or(kMusicDuckedVolume), {}};
  const double below = numberArgument(arguments, "below_voice_db").value_or(kBelowVoiceDB);
  const double duck = numberArgument(arguments, "duck_db").value_or(kDuckDB);
  // Both files are read whole: a worker does it, voice first.
  auto measuring = offMainThread([bundle = std::move(bundle), music = std::move(music)] {
    std::pair<std::optional<double>, std::optional<double>> out;
    // Without a voice there is nothing to set the music against, so the music isn't measured at
    // all.
    out.first = measuredLUFS(bundle / "mic.mov");
    if (out.first) out.second = measuredLUFS(music);
    return out;
  });
  const auto measured = co_await std::move(measuring);
  // One missing loudness falls back to both fixed levels, 0.3 and 0.08; `below_voice_db` and
  // `duck_db` then have no effect.
  if (!measured.first || !measured.second) co_return MusicLevels{kMusicVolume, kMusicDuckedVolume, {}};
  co_return musicLevels(*measured.first, *measured.second, below, duck);
}

// Resolves and copies the music, settles its two levels, then replaces the bed on the first music
// track. Copying and measuring come before the document is touched, so a failure there leaves the
// edit unchanged. The answer tells how the level was set, when it was measured, and which credit
// goes with the music.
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
  // Taken after the old bed is erased and before the new one is added, so neither of the two
  // counts towards the length.
  item.durationMs = timeline.durationMs();
  item.inMs = 0;
  // May be none when the length can't be read; the music is still added, where addSound would put
  // in a fixed length.
  item.mediaDurationMs = MediaTiming::assetDuration(source);
  // This flag marks an item as the bed: addMusic erases by it and removeMusic looks for it.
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
  // The note starts with its own space and is empty unless the voice set the levels, so the full
  // stop goes in first.
  answer += "." + levels.note;
  if (item.credit) answer += " Credit (added to the description): " + printable(*item.credit);
  co_return Json(answer);
}

// Searches the lumasto library and keeps the results for the tools that take an id. `limit`
// shortens the list shown but isn't passed to the search.
QCoro::Task<ToolValue> librarySearch(MediaCall media, Json arguments) {
  const auto kindText = stringArgument(arguments, "kind");
  const auto kind = kindText ? LibraryItem::kindNamed(*kindText) : std::nullopt;
  if (!kind) throw ToolError(std::string(kLibraryKinds));
  std::map<std::string, std::string> filters;
  for (const char* name : {"mood", "genre", "energy", "category"})
    if (const auto value = stringArgument(arguments, name)) filters[name] = *value;
  // Unlike in media_search, `q` may be left out, so a mood or category can be the whole request.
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
  // Compared as doubles, since `asked` isn't made an integer. A limit of 0 lists nothing, yet the
  // results are still remembered above.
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
  // Goes through all music tracks, where addMusic works on the first, so beds on a second music
  // track go as well.
  for (const auto& track : context.document.timeline.tracks)
    if (track.kind == Track::Kind::music)
      for (const auto& item : track.items)
        if (item.fillsEdit) changes.push_back(DocumentChange::RemoveItem{item.id});
  // With no bed the list is empty; it is still passed on, and the answer is the same.
  co_await changeProject(std::move(changes), std::move(context), QStringLiteral("Remove Music"));
  co_return Json("Music removed.");
}

}  // namespace

// Turns two loudness figures into linear levels. The gain is what brings the music to
// `belowVoiceDB` under the voice: a voice at -18 LUFS, music at -12 and 20 dB below give -18 - 20
// + 12 = -26 dB, a level of about 0.050; 4.5 dB of ducking makes it -30.5 dB, about 0.030.
MusicLevels musicLevels(double voiceLUFS, double musicLUFS, double belowVoiceDB, double duckDB) {
  const double gain = voiceLUFS - belowVoiceDB - musicLUFS;
  MusicLevels levels;
  // Dividing by 20 makes dB an amplitude factor, so -20 dB is 0.1. The clamp matters for quiet
  // music: a gain of 4 dB would be about 1.58 and becomes 1.
  levels.volume = std::clamp(std::pow(10.0, gain / 20), 0.0, 1.0);
  levels.duckedVolume = std::clamp(std::pow(10.0, (gain - duckDB) / 20), 0.0, 1.0);
  levels.note =
      fmt::format(" Set from your voice ({:.0f} LUFS): {:.0f} dB under it in the gaps, {:.0f} dB while you talk.",
                  voiceLUFS, belowVoiceDB, belowVoiceDB + duckDB);
  return levels;
}

AgentTool mediaSearchTool(ToolHost& host, ToolRegistry* registry,
                          std::function<OpenMedia::Client::Environment()> openMedia) {
  // Holds plain pointers, so host and registry have to outlive the tool. The lumasto maker is left
  // empty because this search doesn't use it.
  const MediaCall media{&host, registry, {}, std::move(openMedia)};
  AgentTool open;
  open.name = "media_search";
  open.openWorld = true;
  open.title = "Find openly licensed media";
  open.remote = true;
  open.readOnly = true;
  // The assistant reads this text to choose its next call, so the sources, licences and parameter
  // names in it have to match what the code accepts.
  open.description =
      "Search free, openly licensed media outside lumasto: kind=image (Wikimedia Commons, Openverse, NASA, Pexels), "
      "video (NASA, Pexels), audio (Openverse incl. Freesound, Commons). `provider` narrows to one. Only public "
      "domain, CC0, CC BY, NASA media and Pexels-licensed items come back; `share_alike` also allows CC BY-SA (it "
      "asks the whole video be shared alike: tell the person). Each result has a credit line that goes into the "
      "video's description. Then add_image `image_id`, add_clip `clip_id` or add_sound `sound_id`. Pexels needs a "
      "free key in Settings › AI.";
  open.declare(
      {param::string("kind", "What to find", {"image", "video", "audio"}).needed().whenOutside(std::string(kOpenKinds)),
       param::string("q", "Words to match").needed(),
       // The handler names an unknown provider itself.
       param::string("provider", "One source (default all that carry the kind)")
           .suggesting({"commons", "openverse", "nasa", "pexels"}),
       param::boolean("share_alike", "Also CC BY-SA").defaultsTo(false),
       param::integer("limit", "Default 12, max 40")});
  // Not a coroutine itself: mediaSearch takes its own copy of `media`, so the running task doesn't
  // depend on this lambda or its captures.
  open.run = [media](Json arguments, ToolCallContext) -> QCoro::Task<ToolValue> {
    return mediaSearch(media, std::move(arguments));
  };
  return open;
}

// Builds the media tools and sets the order of the returned list. The handlers made here share one
// MediaCall by copy and forward to the coroutines above. Archive, footage, recording and layer
// tools come ready-made from functions of their own and are joined in.
std::vector<AgentTool> mediaTools(ToolHost& host, ToolRegistry* registry,
                                  std::function<std::unique_ptr<LumastoLibrary>()> library,
                                  std::function<OpenMedia::Client::Environment()> openMedia) {
  // Filled in before `library` is moved into the shared call, so the handlers find a maker there.
  if (!library) library = [] { return standardLumastoLibrary(); };
  const MediaCall media{&host, registry, std::move(library), std::move(openMedia)};
  // The id parameter of add_music, add_sound and add_image, with the kind's word.
  const auto libraryID = [](std::string name, std::string_view kind) {
    return param::string(std::move(name), "A " + std::string(kind) +
                                              " id from library_search, or from media_search (commons:\u2026, "
                                              "openverse:\u2026, nasa:\u2026, pexels:\u2026)");
  };
  // Shared by add_music, add_sound and add_image; add_clip declares its own with other words.
  const ToolParameter file = param::string("file", "Or a local file (absolute path) of the person's own");
  std::vector<AgentTool> tools;
  AgentTool sound = mediaTool(
      "add_sound", "Sound effect",
      "Play a sound effect at a moment, on the Sound effects track: `source_ms` (recording time, e.g. a transcript "
      "word's start, so it stays put through cuts) or `output_ms` (edited-video time).",
      {libraryID("sound_id", "sound"), file, param::atWord(), param::number("source_ms", "Recording time"),
       param::number("output_ms", "Or edited-video time"),
       param::number("volume", "0\u20131").range(0, 1).clamped().defaultsTo(0.8)});
  sound.openWorld = true;
  sound.run = [media](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
    return addSound(media, std::move(arguments), std::move(call));
  };
  // The placement names another device itself, once the length is known to be enough.
  const ToolParameter device =
      param::string("device", "Show it inside a device (on the stage beside a camera card, if there is one)")
          .suggesting({"phone", "laptop"});
  const ToolParameter grid = param::boolean(
      "grid",
      "With device: tile with other grid devices showing at the same time (2 side by side, 3\u20134 as 2\u00D72)");
  const ToolParameter sourceMs = param::number("source_ms", "Start, recording time");
  const ToolParameter outputMs = param::number("output_ms", "Or start, edited-video time");
  // Any other place is the whole frame.
  const ToolParameter placement =
      param::string("placement", "Where")
          .suggesting({"full", "center", "topLeft", "topRight", "bottomLeft", "bottomRight"});
  const ToolParameter size = param::number("size", "For corners/center: share of the width").defaultsTo(0.35);
  AgentTool image = mediaTool(
      "add_image", "Image overlay",
      "Full-frame images drift in slowly (Ken Burns) unless `ken_burns` is false. Show an image over part of the "
      "video on an Overlay track, from `source_ms` (recording time; stays with its moment) or `output_ms`, for "
      "`duration_ms`. placement full (a cutaway) or a corner/center at `size` (share of the width). "
      "`device` phone or laptop puts it in a device (a screenshot in a phone); `grid` tiles it with others.",
      {libraryID("image_id", "image"), file, device, grid, param::atWord(), sourceMs, outputMs,
       param::number("duration_ms", "How long it shows").defaultsTo(3000), placement,
       param::boolean("ken_burns", "Slow zoom on full-frame images").defaultsTo(true), size},
      true);
  image.openWorld = true;
  image.run = [media](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
    return addImage(media, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(image));
  AgentTool clip = mediaTool(
      "add_clip", "Video clip",
      "Put a video clip (b-roll, a demo, a reaction) on an Overlay track from `source_ms` or `output_ms`. placement "
      "full makes a cutaway over the recording (the recording's sound keeps playing); a corner/center makes "
      "picture-in-picture. `device` phone or laptop shows it inside a device (on the stage beside a camera card when "
      "the layout has one); `grid: true` tiles it with other grid devices showing at the same time (2 side by side, "
      "3\u20134 as a 2\u00D72), so add up to four at one time for a grid. `in_ms` trims into the clip; "
      "`duration_ms` defaults to the clip's length (`loop: true` repeats a short clip, a GIF, to fill a longer "
      "`duration_ms`); `volume` is the clip's own sound.",
      {param::string("file", "A local video file (absolute path)"),
       param::string("clip_id",
                     "Or an archival film id from archive_search (mia:\u2026 shot or ia:\u2026 reel), or a video from "
                     "media_search (nasa:\u2026, pexels:\u2026)"),
       device, grid, param::atWord(), sourceMs, outputMs, param::number("duration_ms", "How long it plays"),
       param::number("in_ms", "Skip this much of the clip's start"),
       param::boolean("loop", "Repeat the clip to fill duration_ms (a short GIF)"), placement, size,
       param::number("volume", "The clip's own sound, 0\u20131").defaultsTo(0)},
      true);
  clip.openWorld = true;
  // Takes back what mediaTool set; the other four tools made with it here keep `remote` on.
  clip.remote = false;
  clip.run = [media](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
    return addClip(media, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(clip));
  // No default of their own: left out, both are set from the voice unless the other
  // is given.
  const auto musicLevel = [](std::string name, std::string text) {
    return param::number(std::move(name), std::move(text)).range(0, kLoudestMusic).clamped();
  };
  AgentTool music = mediaTool(
      "add_music", "Background music",
      "Put a music bed under the whole video (looped if short, faded in and out) on the Music track. Its level is "
      "set from the voice, measured on this computer: `below_voice_db` (22\u201330 for a dense tutorial) "
      "under the speaker in the gaps, and `duck_db` further while they talk, held through "
      "short pauses so it doesn't pump. `volume` / `ducked_volume` (0\u20131) set raw levels instead. Replaces any "
      "bed already there.",
      {libraryID("track_id", "music"), file,
       musicLevel("volume", "Level between speech, 0\u20131").defaultsTo(kMusicVolume),
       musicLevel("ducked_volume", "Level under speech, 0\u20131").defaultsTo(kMusicDuckedVolume),
       param::boolean("ducks", "Dip under speech").defaultsTo(kMusicDucks),
       param::number("below_voice_db", "dB under the voice in the gaps").defaultsTo(kBelowVoiceDB),
       param::number("duck_db", "dB further down while they talk").defaultsTo(kDuckDB)});
  music.openWorld = true;
  music.run = [media](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
    return addMusic(media, std::move(arguments), std::move(call));
  };
  // The inserts from here on put these tools in the order add_music, remove_music, add_sound,
  // add_image, add_clip. Each index relies on the inserts before it, so moving one shifts the
  // rest.
  tools.insert(tools.begin(), std::move(music));
  AgentTool remove = mediaTool("remove_music", "Remove the music", "Take the background music bed out.", {});
  remove.destructive = true;
  remove.run = [media](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
    return removeMusic(media, std::move(arguments), std::move(call));
  };
  tools.insert(tools.begin() + 1, std::move(remove));
  tools.insert(tools.begin() + 2, std::move(sound));
  AgentTool search;
  search.name = "library_search";
  search.openWorld = true;
  search.title = "Find music, sounds, images or stock clips";
  search.remote = true;
  search.description =
      "Search lumasto's library with the person's lumasto API key, which they add in Settings \u203A AI \u203A "
      "Media library (without it the search says so: ask them to add it, or use media_search, which needs no key): "
      "kind=music (filters: mood, genre, energy; each with its licence and credit line), kind=sound (sound effects: "
      "transitions, reveals, feedback; words like whoosh, pop, click, swoosh), kind=image (stock photos by category: "
      "city, office, nature, cars\u2026), kind=video (stock clips by category, for b-roll: add_clip clip_id; only "
      "from a catalogue installed with Brevanto, when there is one). Ids start with lumasto:.";
  search.declare({param::string("kind", "What to find", {"music", "sound", "image", "video"})
                      .needed()
                      .refusing(std::string(kLibraryKinds)),
                  param::string("q", "Words to match"),
                  param::string("mood", "Music mood, e.g. upbeat, calm, inspiring"),
                  param::string("genre", "Music genre"), param::string("energy", "Music energy: low, medium, high"),
                  param::string("category", "Sound or image category"), param::integer("limit", "Default 12")});
  search.readOnly = true;
  search.run = [media](Json arguments, ToolCallContext) -> QCoro::Task<ToolValue> {
    return librarySearch(media, std::move(arguments));
  };
  auto archives = archiveTools(host, registry);
  tools.insert(tools.begin(), std::make_move_iterator(archives.begin()), std::make_move_iterator(archives.end()));
  // Placed in front of the archive tools just inserted, so library_search heads the whole list.
  tools.insert(tools.begin(), std::move(search));
  tools.push_back(searchFootageTool(host));
  tools.push_back(addRecordingTool(host, registry));
  // The returned vector lives until the loop ends, so its elements can be moved out.
  for (auto& tool : layerTools(host)) tools.push_back(std::move(tool));
  return tools;
}

}  // namespace brevanto
