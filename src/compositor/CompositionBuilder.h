#pragma once
// Thread: the caller's; a build keeps all its state to itself, so builds may run
// side by side. Turns one project's edit into something that can be played and
// exported: a composition of the recorded media laid out on the edit's time line
// (cut, moved by split edits, scaled by speed), the one render instruction that
// carries the render plan, and the frame rate and size of its video.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "compositor/CompositionPages.h"
#include "compositor/CompositionPlan.h"
#include "foundation/Error.h"
#include "model/composition/LookRules.h"
#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"
#include "model/project/ProjectBundle.h"
#include "platform/video/MediaAsset.h"

namespace brevanto::picture {
class PictureBudget;
}  // namespace brevanto::picture

namespace brevanto {

// A reversed copy of a stretch of a recorded track, as the build inserts it.
struct ReversedCopy {
  std::filesystem::path file;  // what the composition reads
  MediaSource source;
  MediaTime start;     // the copy's first picture
  MediaTime duration;  // how much of it there is
  bool hasVideo = true;
};

// What a build asks of other parts of the program. Each has a stand-in here; the
// parts that own them replace it.
class BuildServices {
 public:
  virtual ~BuildServices() = default;

  // The reversed copy of [fromMs, toMs] of a recorded track: written into the
  // project's assets once (Reverser) and reused. Throws MediaError, and
  // BuildCancelled once `stop` asks while the copy is written.
  virtual ReversedCopy reversedCopy(ProjectBundle::Track track, const ProjectBundle& bundle, double fromMs, double toMs,
                                    std::stop_token stop);

  // The frames of an HTML composition item rendered at its box on the canvas, by the
  // page renderer program (CompositionPages.h) with `pages`. Throws brevanto::Error
  // when it cannot.
  virtual FrameSequence renderComposition(const TrackItem& item, const ProjectBundle& bundle,
                                          const CompositionVariables& variables, double width, double height);

  // The colour cube of a grade that changes colour; nothing when none can be made.
  // The stand-in makes none.
  virtual std::shared_ptr<const picture::ColorCube> gradeCube(const Grade& grade,
                                                              const std::filesystem::path& projectFolder);

  // The person's creator memory file, whose brand gives composition variables;
  // empty for none.
  std::filesystem::path memoryFile = defaultMemoryFile();
  PageRendering pages;
};

struct BuildOptions {
  bool accurateSegmentation = false;
  std::optional<CanvasStyle::Size> renderSize;  // frames of this size instead of the canvas
  std::optional<int> frameRate;                 // instead of the recording's
  // Stops the build, also inside the writing of a reversed copy (BuildCancelled).
  std::stop_token stop;
  // Draws the canvas's backdrop and base beside the build, into the plan: for a
  // build whose first frame is drawn at once (the preview's), which would otherwise
  // wait for them. Not done for a backdrop that is a picture.
  bool drawCanvas = false;
};

// A build stopped through its options; it leaves no reversed copy half written.
class BuildCancelled : public Error {
 public:
  BuildCancelled() : Error("The build was stopped.") {}
};

// The items of the edit a build could not use, each told once in a sentence that
// names it and says why: "The picture "Logo" was left out: its file "../logo.png"
// lies outside the project." Whatever renders the edit hands them on to the person,
// so nothing goes missing from a video unsaid.
class LeftOutItems {
 public:
  // Tells the item (the first reason given for it counts) with the reason, a phrase
  // without its full stop.
  void add(const TrackItem& item, std::string_view reason);
  const std::vector<std::string>& sentences() const { return sentences_; }
  std::vector<std::string> take() { return std::move(sentences_); }

 private:
  std::set<std::string, std::less<>> told_;  // item ids
  std::vector<std::string> sentences_;
};

// The file an item of the edit names, where a build reads it: inside the project
// only, which keeps an edit from reading anything else on the computer. Nothing
// when the item names no file, its path leads out of the project (absolute paths
// and links included) or nothing is there; the item is then told in `leftOut`.
std::optional<std::filesystem::path> itemFile(const TrackItem& item, const ProjectBundle& bundle,
                                              LeftOutItems& leftOut);

// Builds the composition. Throws BuildCancelled once options.stop asks, and
// MediaError naming the file when a recorded file
// (or a reversed copy) cannot be read or inserted, lies outside the project, or
// holds no pictures or sound that can be played (a camera that holds none is
// passed over); what cannot be read of pictures, captions, face tracks and
// compositions is left out of the plan instead, and the edit's items among them are
// told in the result's `leftOut`. The plan's pictures are read from inside the
// project only, within one budget (kPlanPictureBytes).
BuiltComposition buildComposition(const ProjectBundle& bundle, const Manifest& manifest, const EditDocument& document,
                                  const BuildOptions& options = {});
BuiltComposition buildComposition(const ProjectBundle& bundle, const Manifest& manifest, const EditDocument& document,
                                  const BuildOptions& options, BuildServices& services);

// The canvas for a screen size: the canvas style's output size with each side
// truncated to a whole number and made even.
CanvasStyle::Size evenCanvasSize(const CanvasStyle& canvas, CanvasStyle::Size screen);

// ---- the plan's pictures and pages, read from the project ---------------------------

// The pictures of the cursor shapes the pointer log names, by shape name: each the
// "<name>.png" of the project's "cursors" folder, at most 256 pixels on its longer
// side. Shapes without a picture, and pictures that are refused (see
// loadProjectPicture), are left out.
std::map<std::string, picture::Picture> loadCursorImages(const ProjectBundle& bundle, const CursorTrack& cursor,
                                                         picture::PictureBudget& budget);
// The image items among items, in order.
std::vector<TrackItem> imageItems(const std::vector<TrackItem>& items);
// The pictures of image items by item id, each at most `largestSide` pixels on its
// longer side; files outside the project or that are refused are left out.
std::map<std::string, picture::Picture> loadOverlayImages(const std::vector<TrackItem>& items,
                                                          const ProjectBundle& bundle, int largestSide,
                                                          picture::PictureBudget& budget);
// Mock-up scene pictures by name, each at most 3840 pixels on its longer side.
std::map<std::string, picture::Picture> loadMockupScenes(const std::vector<std::string>& names,
                                                         const ProjectBundle& bundle, picture::PictureBudget& budget);
// The words the build uses: the dub's when the edit has a dub whose words read,
// else the recording's transcript; nothing when neither reads.
std::optional<Transcript> buildTranscript(const EditDocument& document, const ProjectBundle& bundle);
// Caption pages of the transcript's words on the edit's time line, in time order.
std::vector<CaptionPage> loadCaptionPages(const std::optional<Transcript>& transcript, const Timeline& timeline,
                                          const CaptionLook& look);
// Frames of the HTML composition items of visible overlay tracks, by item id; an
// item that does not render is logged, left out and told in `leftOut` when given.
std::map<std::string, FrameSequence> renderCompositionFrames(const EditDocument& document, const ProjectBundle& bundle,
                                                             double width, double height, BuildServices& services,
                                                             LeftOutItems* leftOut = nullptr);

// ---- items --------------------------------------------------------------------------

// Where an item plays in an edit of `editMs` and the first track of the type in
// its file.
struct ItemWindow {
  double startMs = 0, endMs = 0;  // edit time
  MediaSource source;
  MediaTimeRange media;  // the track's time range
  // The track's preferred transform (a, b, c, d): how its pictures are turned upright.
  std::array<double, 4> transform{1, 0, 0, 1};
};
// Nothing when the item starts outside the edit or its window is empty, its file is
// not inside the project or is missing (itemFile), or the file has no track of the
// type; the file the item is for (a clip's pictures, a sound's sound) missing is
// told in `leftOut`. The file opened is appended to mediaAssets. Throws MediaError
// when the file cannot be read as media.
std::optional<ItemWindow> itemWindow(const TrackItem& item, const Timeline& timeline, double editMs,
                                     const ProjectBundle& bundle, MediaType type,
                                     std::vector<std::filesystem::path>& mediaAssets, LeftOutItems& leftOut);

// The audio stage: the sound of the audio items, and of the video items at plain
// speed with some volume, of tracks that are not muted, each on an audio track of
// its own, played once or repeated from its in-point when it loops or fills the
// edit; their volumes (fades, or ducking under the transcript's speech) as the
// mix. Nothing when no item got a volume. Items whose file cannot be used are told
// in `leftOut`. Throws MediaError.
std::optional<AudioMix> mixItemAudio(const EditDocument& document, const ProjectBundle& bundle,
                                     const std::optional<Transcript>& transcript, MediaComposition& composition,
                                     MediaTime endTime, std::vector<std::filesystem::path>& mediaAssets,
                                     LeftOutItems& leftOut);

// The items stage: the picture of each video item of the visible overlay tracks on
// a video track of its own, numbered in order from kFirstOverlayTrackID; played
// once, repeated from its in-point when it loops, or piece by piece at the speeds
// of its time map up to the item's end. The result gives each item's track; the
// preferred transforms of the clips that have one other than the identity go into
// `transforms`, when given. Items whose file cannot be used are told in `leftOut`.
// Throws MediaError.
std::map<std::string, std::int32_t> insertOverlayVideos(
    const EditDocument& document, const ProjectBundle& bundle, MediaComposition& composition,
    std::vector<std::filesystem::path>& mediaAssets, LeftOutItems& leftOut,
    std::map<std::string, std::array<double, 4>>* transforms = nullptr);

}  // namespace brevanto
