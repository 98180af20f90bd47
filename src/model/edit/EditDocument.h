#pragma once
// Thread: any. The whole edit of one recording project, stored as "edit.json" in its
// bundle: the cut (timeline with its tracks) and the project's look. A plain value:
// callers copy it, change the copy and hand it back whole; equality tells whether an
// edit changed. Loading and saving do blocking file work on the calling thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JsonFwd.h"
#include "foundation/OwnFiles.h"
#include "model/looks/BubbleLook.h"
#include "model/looks/CameraEnhance.h"
#include "model/looks/CanvasStyle.h"
#include "model/looks/CaptionStyle.h"
#include "model/looks/LookRecords.h"
#include "model/project/Manifest.h"
#include "model/project/Multicam.h"
#include "model/project/ProjectBundle.h"
#include "model/timeline/Timeline.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

class EditLock;

// How the recorded pointer is drawn.
struct CursorStyle {
  double scale = 1.5;
  double smoothing = 0.6;
  bool showsClicks = true;
  bool hidesWhenIdle = true;
  bool isVisible = true;

  bool operator==(const CursorStyle&) const = default;
  static CursorStyle fromJson(const Json& j);  // all five keys required
  Json toJson() const;
  void writeJson(JsonWriter& out) const;
};

// A dubbed language whose audio and words take the place of the recorded speech.
struct DubTrack {
  std::string language;
  std::string mix;    // relative to the bundle: EditDocument::resolveMediaPath
  std::string words;  // relative to the bundle, a transcript file: EditDocument::transcript

  bool operator==(const DubTrack&) const = default;
  static DubTrack fromJson(const Json& j);
  Json toJson() const;
  void writeJson(JsonWriter& out) const;
};

struct EditDocument {
  using Date = std::chrono::system_clock::time_point;

  static constexpr std::string_view fileName = ProjectBundle::editFile;
  // The largest edit.json (or version file) read: far beyond any real edit.
  static constexpr std::uintmax_t largestFileBytes = 64'000'000;
  static constexpr OwnFileKind ownFile{ProjectBundle::unreadableEditPrefix, largestFileBytes, true};

  // Fields in declaration order; equality compares them in this order and stops at
  // the first difference, so every field added later must be a member here.
  std::int64_t version = 1;
  Timeline timeline;
  CanvasStyle canvas;
  std::optional<BubbleLook> bubble;
  CursorStyle cursor;
  std::optional<CaptionStyle> captions;
  std::optional<Grade> grade;
  std::optional<FrameEffect> effect;
  bool voiceCleanup = false;
  bool cameraHidesInSilence = false;
  bool zoomMotionBlur = false;
  std::optional<StylePalette> palette;
  std::optional<std::string> style;  // id of the edit style last applied
  std::optional<Multicam> multicam;
  std::optional<Atmosphere> atmosphere;
  std::optional<PersonLook> personLook;
  std::optional<CameraEnhance> cameraEnhance;
  std::optional<DubTrack> dub;

  EditDocument() = default;
  // A new edit of a recording that has none yet: one segment over the whole
  // recording, the manifest's canvas (else the default) and bubble.
  explicit EditDocument(const Manifest& manifest);
  // These three fields; every other field as in a new edit.
  EditDocument(Timeline timeline, CanvasStyle canvas, std::optional<BubbleLook> bubble);

  bool operator==(const EditDocument&) const = default;

  // Reads the JSON object; older files' "music", "sounds" and "overlays" are turned
  // into track items. Throws DecodingError naming the failing key.
  static EditDocument fromJson(const Json& j);
  // The JSON object; the legacy keys are never written.
  Json toJson() const;
  // The same as text, written straight without building the object (encoded()).
  void writeJson(JsonWriter& out) const;

  // The text of edit.json (pretty-printed, keys sorted) and back.
  std::string encoded() const;
  static EditDocument decode(std::string_view text);

  // ---- the file in the bundle ----------------------------------------------------

  // What loading found (below the class).
  struct Loaded;

  // The project's edit. A missing edit.json gives a new edit from the manifest. An
  // edit.json that cannot be decoded is kept under a new name beginning with
  // "edit-unreadable-" (never replacing an earlier one) and a new edit is returned.
  // Camera offsets of the manifest are seeded into edits read from the file and into
  // new ones made because the file was missing.
  // Throws FileError, leaving edit.json untouched, when the file exists but cannot
  // be read (also when it is not a regular file, is too large or leads out of the
  // bundle), or cannot be decoded and cannot be kept either: a new edit saved over
  // it would lose the person's work. An undecodable file is set aside under the
  // bundle's edit lock (DocumentMerge.h), so an edit saved meanwhile is never the
  // one moved away. A caller that holds the lock already passes it as `held`.
  static EditDocument load(const std::filesystem::path& bundleFolder, const Manifest& manifest);
  static Loaded loadReporting(const std::filesystem::path& bundleFolder, const Manifest& manifest,
                              Date now = std::chrono::system_clock::now(), const EditLock* held = nullptr);

  // The project's edit for a caller that must change nothing of the project: a
  // missing edit.json gives a new edit from the manifest, as load does. One that is
  // there but cannot be read or decoded throws Error ("<file>: <why>") and is left
  // as it is; neither is anything set aside.
  static EditDocument read(const std::filesystem::path& bundleFolder, const Manifest& manifest);

  // Writes edit.json atomically: a reader sees the old or the new file, never a mix.
  // Throws EncodingError or FileError; the earlier file then stays as it was.
  void save(const std::filesystem::path& bundleFolder) const;

  // Sync offsets of extra cameras that started late or early: each camera other
  // than the main file and the phone companion, with a non-zero start offset and no
  // offset entry yet, gets −1000 × startOffset ms. Existing entries stay.
  void seedCameraOffsets(const Manifest& manifest);
  // The same with the phone angles as well: every camera but the main file. Loading
  // applies this one to every edit it reads or makes (it covers the other).
  void seedAngleOffsets(const Manifest& manifest);

  // ---- queries ----------------------------------------------------------------------

  // Every item of every track, in track order, then item order.
  std::vector<TrackItem> allItems() const;
  // The music bed: the first item filling the edit on the first music track.
  std::optional<TrackItem> musicItem() const;
  // The distinct non-empty credits of all items, in order of first appearance.
  std::vector<std::string> credits() const;

  // A media path taken from the edit, as a location inside the bundle; nothing for
  // an empty, absolute or "~" path, the bundle itself, or anything that leaves the
  // bundle by ".." or a symbolic link.
  static std::optional<std::filesystem::path> resolveMediaPath(std::string_view path,
                                                               const std::filesystem::path& bundleFolder);
  // The transcript in the file a path of the edit names; nothing on any failure.
  static std::optional<Transcript> transcript(std::string_view path, const std::filesystem::path& bundleFolder);

  // ---- layouts (LayoutOperations.cpp) -------------------------------------------------
  // W and H are the output size in pixels; `split` is the split fraction of the
  // classic stacked layouts. None of these throws.

  // What a segment shows: its own design, else its own layout, else the canvas's
  // tall design (tall aspects), its default design, or its default layout (pip).
  SegmentShown shown(const Timeline::Segment& segment) const;
  // Stores a design where the segment takes it from: on the segment when it has a
  // design or layout of its own, else on the canvas for every segment following
  // it. Nothing for an index outside the segments.
  void setDesign(const LayoutDesign& design, std::ptrdiff_t segment);
  // Sets the canvas backdrop and puts every design of the edit on the backdrop stage.
  void setCanvas(const CanvasStyle::Backdrop& backdrop);
  // Trades the places of screen and camera in what the segment shows; false when it
  // shows no screen and camera side by side in this frame.
  bool swapScreenAndCamera(std::ptrdiff_t segment, double width, double height, double split);
  // Moves the line between the two edge-to-edge bands of a tall frame in what the
  // segment shows (its design, the project's, or a classic layout other than the
  // bubble turned into its design with `classicSplit`) to `split`, held to
  // 0.2...0.8, carrying along the graphics in the open area; false when what it
  // shows has no such line in this frame.
  bool setSplit(std::ptrdiff_t segment, double split, double width, double height, double classicSplit);
  // Gives the overlay items that sit in the open area `from` (and play during the
  // segment, unless it follows the canvas) the area `to`.
  void moveOverlays(const std::optional<LayoutDesign::Area>& from, const std::optional<LayoutDesign::Area>& to,
                    std::ptrdiff_t segment);

  // ---- concurrent changes (DocumentMerge.cpp) ---------------------------------------

  // Three-way merge of the JSON forms: keys `mine` changed from `base` take mine's
  // value, the others take `theirs`; the timeline is merged one level down when both
  // sides changed it. Nothing when any step fails.
  static std::optional<EditDocument> merged(const EditDocument& base, const EditDocument& mine,
                                            const EditDocument& theirs);
};

struct EditDocument::Loaded {
  enum class Origin {
    file,       // read from edit.json
    created,    // there was no edit.json: a new edit from the manifest
    recovered,  // edit.json could not be decoded: set aside, a new edit from the manifest
  };
  EditDocument document;
  Origin origin = Origin::file;
  std::optional<std::filesystem::path> setAside;  // where the undecodable file now is
  std::string problem;                            // why it could not be decoded

  // The sentence that tells what became of an undecodable edit.json; empty when
  // nothing was set aside.
  std::string note() const;
};

}  // namespace brevanto
