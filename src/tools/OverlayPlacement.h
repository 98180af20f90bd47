#pragma once
// Thread: main. The one way a picture or a clip already in a project's assets/
// becomes an overlay item: how long it plays, where on the canvas it sits (full
// frame, a corner or the centre, or a device on the stage beside the camera card),
// how loud it is, how it fades and whether a full-frame picture drifts in (Ken
// Burns), on an overlay track free at that time, committed as one titled step.
// add_image and add_clip end here, and so does whatever else puts media over the
// video.

#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "foundation/JsonFwd.h"
#include "model/edit/EditDocument.h"
#include "model/timeline/Track.h"

namespace brevanto {

struct ProjectContext;

namespace OverlayPlacement {

// Shares of the width a corner or centre item takes by default, and its bounds.
inline constexpr double kDefaultSize = 0.35;
inline constexpr double kSmallestSize = 0.05;
// How long a picture shows without `duration_ms`.
inline constexpr double kStillMs = 3000;
inline constexpr double kShortestMs = 100;
inline constexpr double kFadeMs = 250;
inline constexpr double kDeviceFadeOutMs = 200;
// How far a full-frame picture grows over its time.
inline constexpr double kKenBurnsScale = 1.08;

// The media handed to the placement.
struct Media {
  TrackItem::Kind kind = TrackItem::Kind::image;
  std::string file;  // project-relative, under assets/
  std::string title;
  std::optional<std::string> assetID;
  double aspect = 16.0 / 9.0;  // width ÷ height
  std::optional<std::string> credit;
  Anchor anchor;
  double mediaDurationMs = 0;  // clips only
  bool isStill = true;
  std::optional<DroneInfo> drone;  // what a drone clip tells of its flight
};

struct Placed {
  EditDocument document;  // with the item appended
  TrackItem item;
  std::size_t track = 0;
};

// The document with the item placed, read from the call's arguments (`placement`,
// `size`, `duration_ms`, `in_ms`, `loop`, `volume`, `device`, `grid`, `at_word`,
// `ken_burns`); `screen` is the recording's screen size, which the canvas is made
// for. Throws ToolError ("Too short to show.", "`device` is phone or laptop.", or a
// time too far from 0).
Placed place(const Media& media, const Json& arguments, const EditDocument& document, double screenWidth,
             double screenHeight);

// place() on the context's document, committed as "Add Clip" (a video) or "Add
// Image". Answers "Added <title> (id <item>) for <seconds> s.".
QCoro::Task<std::string> placeOverlay(Media media, Json arguments, ProjectContext context);

}  // namespace OverlayPlacement
}  // namespace brevanto
