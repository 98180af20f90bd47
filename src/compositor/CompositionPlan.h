#pragma once
// Thread: any; a plan is immutable once built and shared by every frame drawn from
// it. What a build of an edit hands the compositor: the edit as it was, the track
// numbers of each source, sizes, the cursor with its pictures, caption pages,
// decoded pictures, transitions, face tracks, colour cubes, speech spans and the
// reframing path; the one render instruction that carries it; and what a build
// returns to its callers.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compositor/CanvasCaches.h"
#include "model/captions/CaptionPage.h"
#include "model/composition/FaceTrack.h"
#include "model/composition/FrameSequence.h"
#include "model/composition/ImageOrientation.h"
#include "model/composition/ReframePath.h"
#include "model/composition/SpeechPresence.h"
#include "model/edit/EditDocument.h"
#include "model/project/CursorTrack.h"
#include "picture/Filters.h"
#include "picture/Picture.h"
#include "platform/video/AudioMix.h"
#include "platform/video/MediaComposition.h"

namespace brevanto {

// Composition track numbers by role.
inline constexpr std::int32_t kScreenTrackID = 1;
inline constexpr std::int32_t kCameraTrackID = 2;
inline constexpr std::int32_t kAltScreenTrackID = 3;
inline constexpr std::int32_t kAltCameraTrackID = 4;
inline constexpr std::int32_t kPartnerTrackID = 5;
inline constexpr std::int32_t kFirstOverlayTrackID = 100;

// One cut blended by a transition: the window [cutMs - halfMs, cutMs + halfMs] of
// edit time between segment a and segment b = a + 1.
struct TransitionWindow {
  double cutMs = 0;
  double halfMs = 0;
  Transition::Kind kind = Transition::Kind::dissolve;
  int a = 0;
  int b = 1;
  bool operator==(const TransitionWindow&) const = default;
};

// A stretch of the camera track (composition time) that shows an extra angle file.
struct AnglePiece {
  MediaTimeRange target;
  std::string file;  // the angle's name, as the edit's switches give it
  bool operator==(const AnglePiece&) const = default;
};

struct CompositionPlan {
  EditDocument document;
  std::int32_t screenTrackID = kScreenTrackID;
  std::optional<std::int32_t> cameraTrackID;
  CanvasStyle::Size screenSize;      // pixels of the screen recording
  CanvasStyle::Size capturedPoints;  // the captured area in display points
  CanvasStyle::Size canvasSize;      // whole, even
  CursorTrack cursor;
  std::map<std::string, picture::Picture> cursorImages;
  bool accurateSegmentation = false;
  std::vector<CaptionPage> captions;
  std::optional<CaptionLook> captionLook;
  std::map<std::string, picture::Picture> overlayImages;
  std::map<std::string, std::int32_t> overlayTrackIDs;
  // Preferred transforms (a, b, c, d) of overlay clips filmed turned, by item id.
  std::map<std::string, std::array<double, 4>> overlayTransforms;
  std::map<std::string, FrameSequence> compositionFrames;
  std::vector<TransitionWindow> transitions;
  std::optional<std::int32_t> altScreenTrackID;
  std::optional<std::int32_t> altCameraTrackID;
  std::optional<std::int32_t> partnerTrackID;
  std::map<std::string, FaceTrack> faceTracks;
  // The extra angle files the build opened, by name, and where the camera track
  // shows them (in time order); camera.mov shows everywhere else.
  std::vector<std::string> angleFiles;
  std::vector<AnglePiece> anglePieces;
  std::shared_ptr<const picture::ColorCube> cameraCube;
  std::vector<SpeechSpan> speech;
  std::map<std::string, std::shared_ptr<const picture::ColorCube>> itemCubes;
  std::optional<ReframePath> reframe;
  std::map<std::string, picture::Picture> mockupScenes;
  // The canvas backdrop's picture, when the backdrop is a picture that could be read.
  std::optional<picture::Picture> backdropPicture;
  std::optional<ImageOrientation> screenOrientation;
  // The canvas's backdrop and base, drawn beside the build when it was asked to
  // (BuildOptions::drawCanvas); the compositor starts its caches with them.
  std::optional<DrawnCanvas> drawnCanvas;

  // The angle file whose picture the camera track shows at a composition time.
  std::string angleAt(MediaTime t) const;
  // Whether the frame at a composition time is two camera angles and nothing else:
  // a pair shot with no transition or layout dissolve over it, so that no screen
  // picture is drawn (when both cameras have a picture there).
  bool showsCamerasOnlyAt(MediaTime t) const;
};

// The one instruction of a video composition: its time range, the source tracks
// every frame needs, and the plan.
class RenderInstruction {
 public:
  static constexpr bool enablePostProcessing = false;
  static constexpr bool containsTweening = true;
  static constexpr std::int32_t passthroughTrackID = 0;

  RenderInstruction(MediaTimeRange timeRange, CompositionPlan plan);

  const MediaTimeRange& timeRange() const { return timeRange_; }
  // Screen, camera when present, overlay tracks ascending, then the alternate
  // screen, alternate camera and partner tracks when present.
  const std::vector<std::int32_t>& requiredSourceTrackIDs() const { return required_; }
  const CompositionPlan& plan() const { return *plan_; }

 private:
  MediaTimeRange timeRange_;
  std::vector<std::int32_t> required_;
  std::shared_ptr<const CompositionPlan> plan_;
};

// How frames of a composition are made: their rate and size, colour tags and the
// instruction.
struct VideoComposition {
  static constexpr const char* kColourStandard = "ITU_R_709_2";  // primaries, transfer and matrix
  MediaTime frameDuration{1, 30};
  CanvasStyle::Size renderSize;
  double renderScale = 1;
  std::shared_ptr<const RenderInstruction> instruction;
};

struct BuiltComposition {
  MediaComposition asset;
  VideoComposition videoComposition;
  std::optional<AudioMix> audioMix;
  std::vector<std::filesystem::path> mediaAssets;  // media beyond the recording's own files
  // A sentence for each item of the edit that the build could not use, saying which
  // and why (LeftOutItems), in the order they were met.
  std::vector<std::string> leftOut;
  std::shared_ptr<const RenderInstruction> instruction() const { return videoComposition.instruction; }
  const CompositionPlan& plan() const { return videoComposition.instruction->plan(); }
};

}  // namespace brevanto
