/*
 * Holds an edit's JSON form, its reading from and writing to the bundle, and the lookups over its
 * tracks and media paths. One table of fields per type drives decoding as well as both ways of
 * writing. File reads go through decode, which also turns legacy keys into track items, and camera
 * offsets from the manifest are then filled in on the document in memory. Two read paths differ in
 * what they do with an undecodable file: loadReporting sets it aside and starts anew, while read
 * throws and changes nothing on disk.
 */
#include "model/edit/EditDocument.h"

#include <cmath>
#include <set>

#include <fmt/format.h>

#include "foundation/Files.h"
#include "foundation/JsonFields.h"
#include "foundation/Text.h"
#include "model/edit/DocumentMerge.h"
#include "model/edit/LegacyMedia.h"

namespace brevanto {

namespace {

namespace fs = std::filesystem;

// Keys of older edit files, read and migrated into tracks, never written.
constexpr std::string_view kLegacyMusicKey = "music";
constexpr std::string_view kLegacySoundsKey = "sounds";
constexpr std::string_view kLegacyOverlaysKey = "overlays";

}  // namespace

// ---- the fields ---------------------------------------------------------------------------

namespace {

// Reading and both writers share this table, so a member missing from it would be lost on the next
// save.
const auto kCursorStyleFields = std::tuple{
    field("scale", &CursorStyle::scale),
    field("smoothing", &CursorStyle::smoothing),
    field("showsClicks", &CursorStyle::showsClicks),
    field("hidesWhenIdle", &CursorStyle::hidesWhenIdle),
    field("isVisible", &CursorStyle::isVisible),
};

const auto kDubTrackFields = std::tuple{
    field("language", &DubTrack::language),
    field("mix", &DubTrack::mix),
    field("words", &DubTrack::words),
};

// The legacy keys ("music", "sounds", "overlays") are read after these and never written.
const auto kEditDocumentFields = std::tuple{
    fieldOr("version", &EditDocument::version),
    field("timeline", &EditDocument::timeline),
    fieldOr("canvas", &EditDocument::canvas),
    field("bubble", &EditDocument::bubble),
    fieldOr("cursor", &EditDocument::cursor),
    field("captions", &EditDocument::captions),
    field("grade", &EditDocument::grade),
    field("effect", &EditDocument::effect),
    fieldOr("voiceCleanup", &EditDocument::voiceCleanup),
    fieldOr("cameraHidesInSilence", &EditDocument::cameraHidesInSilence),
    fieldOr("zoomMotionBlur", &EditDocument::zoomMotionBlur),
    field("palette", &EditDocument::palette),
    field("style", &EditDocument::style),
    field("multicam", &EditDocument::multicam),
    field("atmosphere", &EditDocument::atmosphere),
    field("personLook", &EditDocument::personLook),
    field("cameraEnhance", &EditDocument::cameraEnhance),
    field("dub", &EditDocument::dub),
};

}  // namespace

CursorStyle CursorStyle::fromJson(const Json& j) { return decodeFields<CursorStyle>(j, kCursorStyleFields); }
Json CursorStyle::toJson() const { return encodeFields(*this, kCursorStyleFields); }
void CursorStyle::writeJson(JsonWriter& out) const { writeFields(out, *this, kCursorStyleFields); }

DubTrack DubTrack::fromJson(const Json& j) { return decodeFields<DubTrack>(j, kDubTrackFields); }
Json DubTrack::toJson() const { return encodeFields(*this, kDubTrackFields); }
void DubTrack::writeJson(JsonWriter& out) const { writeFields(out, *this, kDubTrackFields); }

// ---- making ---------------------------------------------------------------------------------

EditDocument::EditDocument(const Manifest& manifest)
    : EditDocument(Timeline{}, manifest.canvas.value_or(CanvasStyle{}), manifest.bubble) {
  // The manifest counts in seconds and the timeline in milliseconds: a duration of 12.5 gives one
  // segment from 0 to 12500.
  const double durationMs = manifest.duration * 1000;
  timeline.sourceDurationMs = durationMs;
  Timeline::Segment whole;
  whole.id = "s1";
  whole.sourceStartMs = 0;
  whole.sourceEndMs = durationMs;
  whole.speed = 1;
  timeline.segments = {whole};
}

EditDocument::EditDocument(Timeline timeline_, CanvasStyle canvas_, std::optional<BubbleLook> bubble_)
    : timeline(std::move(timeline_)), canvas(std::move(canvas_)), bubble(std::move(bubble_)) {}

// ---- JSON -----------------------------------------------------------------------------------

EditDocument EditDocument::fromJson(const Json& j) {
  EditDocument d;
  decodeFieldsInto(j, d, kEditDocumentFields);
  const auto music = readOptional<MusicBed>(j, kLegacyMusicKey);
  const auto sounds = readOptionalOr<std::vector<SoundCue>>(j, kLegacySoundsKey, {});
  const auto overlays = readOptionalOr<std::vector<ImageOverlay>>(j, kLegacyOverlaysKey, {});
  // Runs after the timeline is decoded, because the migrated items are added to it. Empty legacy
  // lists count as absent. Since the old keys are never written, a saved edit is not migrated a
  // second time.
  if (music || !sounds.empty() || !overlays.empty())
    migrateLegacyMedia(d.timeline, music, sounds, overlays, legacyMigrationAspect);
  return d;
}

Json EditDocument::toJson() const { return encodeFields(*this, kEditDocumentFields); }
void EditDocument::writeJson(JsonWriter& out) const { writeFields(out, *this, kEditDocumentFields); }

std::string EditDocument::encoded() const {
  JsonWriter w(JsonWriter::Style::pretty);
  writeJson(w);
  return w.take();
}

EditDocument EditDocument::decode(std::string_view text) { return fromJson(parseJson(text)); }

// ---- the file -------------------------------------------------------------------------------

EditDocument EditDocument::load(const fs::path& bundleFolder, const Manifest& manifest) {
  // Drops the origin and the note, so a caller that must tell the person about a file set aside
  // needs loadReporting.
  return loadReporting(bundleFolder, manifest).document;
}

EditDocument::Loaded EditDocument::loadReporting(const fs::path& bundleFolder, const Manifest& manifest, Date now,
                                                 const EditLock* held) {
  OwnFileReading how;
  how.within = bundleFolder;
  // Only the presence of the lock is passed on. A caller that holds it has to say so through
  // `held`.
  how.lockHeld = held != nullptr;
  // Whole seconds, with the fraction cut off: 1500 ms after the epoch gives 1. The time comes from
  // the parameter, so a caller can fix it.
  how.unixSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  auto read = readOwnFile<EditDocument>(
      bundleFolder / fileName, ownFile, [](const std::string& bytes) { return decode(bytes); }, how);
  if (read) {
    Loaded loaded{std::move(*read), Loaded::Origin::file, std::nullopt, {}};
    // Changes the returned document only; edit.json keeps its old content until someone saves.
    loaded.document.seedAngleOffsets(manifest);
    return loaded;
  }
  // A missing file and one set aside both leave `read` without a value, so this test has to come
  // before the missing case below.
  if (read.wasSetAside())
    return Loaded{EditDocument(manifest), Loaded::Origin::recovered, std::move(read.setAside), std::move(read.problem)};
  Loaded made{EditDocument(manifest), Loaded::Origin::created, std::nullopt, {}};
  made.document.seedAngleOffsets(manifest);
  return made;
}

EditDocument EditDocument::read(const fs::path& bundleFolder, const Manifest& manifest) {
  const fs::path file = bundleFolder / fileName;
  std::string bytes;
  try {
    bytes = readFile(file, {largestFileBytes, bundleFolder});
  } catch (const FileError& e) {
    // Only a missing file may stand for a new edit. Any other failure goes on to the caller, who
    // would otherwise take an unreadable edit for an empty one.
    if (!e.notFound()) throw;
    EditDocument made(manifest);
    made.seedAngleOffsets(manifest);
    return made;
  }
  try {
    EditDocument read = decode(bytes);
    read.seedAngleOffsets(manifest);
    return read;
  } catch (const Error& e) {
    // Handlers are tried in order, so an Error keeps its own reason behind the file name, while
    // other standard exceptions get the fixed sentence below.
    throw Error(fmt::format("{}: {}", printable(file.string()), e.what()));
  } catch (const std::exception&) {
    throw Error(fmt::format("{}: The edit cannot be read.", printable(file.string())));
  }
}

std::string EditDocument::Loaded::note() const {
  if (!setAside) return {};
  // Names the kept file without its folder.
  return fmt::format("The unreadable {} was kept as {}; a new edit was made from the recording.", fileName,
                     setAside->filename().string());
}

// The text is complete before the file is touched, so an edit that cannot be encoded leaves the
// earlier file as it was.
void EditDocument::save(const fs::path& bundleFolder) const { writeFileAtomically(bundleFolder / fileName, encoded()); }

namespace {

// Sync offsets for the manifest's cameras other than the main file (and the phones,
// unless `phones`), that started a known non-zero time into the take.
void seedOffsets(std::optional<Multicam>& multicam, const Manifest& manifest, bool phones) {
  if (!manifest.cameras) return;
  const auto mainFile = ProjectBundle::fileName(ProjectBundle::Track::camera);
  // Gathered first, so that multicam is created only when there is something to put in it. The
  // pointers refer to names inside the manifest, which outlives this list.
  std::vector<std::pair<const std::string*, double>> shifted;
  for (const auto& camera : *manifest.cameras) {
    // A camera that does not say whether it is a companion counts as an ordinary one.
    if (camera.file == mainFile || (!phones && camera.companion.value_or(false))) continue;
    const double startOffset = camera.startOffset.value_or(0);
    // The sign turns around: a camera with a start offset of 0.25 s gets −250 ms.
    const double offsetMs = -1000 * startOffset;
    // An offset too large to write would make the edit impossible to save.
    if (startOffset == 0 || !std::isfinite(offsetMs)) continue;
    shifted.emplace_back(&camera.file, offsetMs);
  }
  // Leaving here keeps an unset multicam unset, so the edit still compares equal to what it was.
  if (shifted.empty()) return;
  if (!multicam) multicam = Multicam{};
  if (!multicam->offsets) multicam->offsets.emplace();
  // An entry that already exists wins, which keeps offsets set earlier and makes repeated seeding
  // harmless to them. Should two cameras name the same file, the first one counts.
  for (const auto& [file, offsetMs] : shifted) multicam->offsets->try_emplace(*file, offsetMs);
}

}  // namespace

void EditDocument::seedCameraOffsets(const Manifest& manifest) { seedOffsets(multicam, manifest, false); }
void EditDocument::seedAngleOffsets(const Manifest& manifest) { seedOffsets(multicam, manifest, true); }

// ---- queries --------------------------------------------------------------------------------

std::vector<TrackItem> EditDocument::allItems() const {
  // The items are copies; changing them does not change the edit.
  std::vector<TrackItem> out;
  for (const auto& track : timeline.tracks) out.insert(out.end(), track.items.begin(), track.items.end());
  return out;
}

std::optional<TrackItem> EditDocument::musicItem() const {
  for (const auto& track : timeline.tracks) {
    if (track.kind != Track::Kind::music) continue;
    for (const auto& item : track.items)
      if (item.fillsEdit) return item;
    return std::nullopt;  // later music tracks are not looked at
  }
  return std::nullopt;
}

std::vector<std::string> EditDocument::credits() const {
  std::vector<std::string> out;
  // Views into the timeline's own credit strings, which stay put during this call, so only the
  // first appearance of each credit is copied.
  std::set<std::string_view> seen;
  for (const auto& track : timeline.tracks)
    for (const auto& item : track.items)
      if (item.credit && !item.credit->empty() && seen.insert(*item.credit).second) out.push_back(*item.credit);
  return out;
}

std::optional<fs::path> EditDocument::resolveMediaPath(std::string_view path, const fs::path& bundleFolder) {
  // Joining an absolute path to the base would discard the base altogether, so such a path is
  // refused before the join.
  if (path.empty() || path.front() == '/' || path.front() == '~') return std::nullopt;
  if (path.find('\0') != std::string_view::npos) return std::nullopt;  // the system would cut the path there

  // Both sides with their symbolic links resolved, so a bundle that itself lies
  // behind a link still accepts its own files.
  const fs::path base = resolvedPath(bundleFolder);
  // Without a resolved bundle folder there is nothing to measure the candidate against.
  if (base.empty()) return std::nullopt;
  // The path's ".." go first, by text, from the bundle: "assets/../dub" names the
  // bundle's own "dub", wherever a link "assets" would lead.
  const fs::path candidate = resolvedPath((base / fs::path(std::string(path))).lexically_normal());
  // Compares the resolved places, not the text: "../other/a.wav" ends up beside the bundle and is
  // refused, and so is a link inside the bundle that points out of it.
  if (!liesInside(candidate, base)) return std::nullopt;
  // Returns the resolved path, so the caller opens the place that was checked rather than the text
  // from the edit.
  return candidate;
}

std::optional<Transcript> EditDocument::transcript(std::string_view path, const fs::path& bundleFolder) {
  const auto file = resolveMediaPath(path, bundleFolder);
  if (!file) return std::nullopt;
  try {
    return readJsonFile<Transcript>(*file, {Transcript::largestFileBytes});  // resolved inside the bundle
  } catch (const Error&) {
    // A missing file and an undecodable one look the same to the caller, who simply gets no
    // transcript.
    return std::nullopt;
  }
}

}  // namespace brevanto
