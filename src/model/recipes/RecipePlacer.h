#pragma once
// Thread: any; pure functions. Puts the media a recipe's generation jobs made onto
// a copy of the recording's edit: mock-up scenes and speaker close-ups as designs
// over stretches of the edit, B-roll and sounds as items on tracks, inserted clips
// over freeze frames of their length; with one line per result placed or passed
// over. Also the small operations its callers share: the "m:ss" label, laying a
// design over a stretch, pushing edit-anchored items later, and finding the green
// screen area of a generated scene picture.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JsonFwd.h"
#include "model/edit/EditDocument.h"
#include "model/looks/LayoutDesign.h"
#include "model/recipes/RecipeMoments.h"
#include "model/recipes/RecipePlan.h"
#include "model/timeline/Timeline.h"

namespace brevanto::RecipePlacer {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

// What one job made, filed under the job's id.
struct Result {
  std::string file;  // as a track item names it: relative to the project bundle
  std::optional<double> mediaMs;
  bool hasSound = false;
  std::optional<Size> sceneSize;
  // The scene's screen area: top left, top right, bottom right, bottom left, as
  // fractions of the picture.
  std::optional<std::vector<Point>> quad;

  bool operator==(const Result&) const = default;
  static Result fromJson(const Json& j);
  Json toJson() const;
};

struct Placement {
  EditDocument document;
  std::vector<std::string> placed;
  std::vector<std::string> skipped;
  std::set<std::string> usedFiles;
};

// The recording's screen size, in pixels.
struct ScreenSize {
  double width = 0, height = 0;
};

Placement place(const std::vector<RecipePlan::Job>& jobs, const std::vector<RecipePlan::Shot>& shots,
                const std::map<std::string, Result>& results, const std::map<int, RecipeMoments::Face>& faces,
                const std::vector<std::string>& speakerNames, const EditDocument& document, double cameraAspect,
                ScreenSize screenSize);

// The camera slot of a close-up on a frame frameWidth × frameHeight: the camera
// picture (aspect width / height) scaled to cover the frame and zoomed so the face
// fills about a third of the height, centred across and at 42 % down, never
// uncovering the frame.
LayoutDesign::Slot closeUpSlot(const RecipeMoments::Face& face, double frameWidth, double frameHeight,
                               double cameraAspect);

// Splits the segments at the stretch's ends (where that leaves more than 1 ms on
// both sides) and sets the design, with hard cuts, on every segment whose source
// midpoint lies in the stretch and that is neither frozen nor locked.
Timeline applyDesign(const LayoutDesign& design, double fromMs, double toMs, const Timeline& timeline);

// Moves every item anchored to edit time at or after atMs (less half a
// millisecond) later by byMs.
Timeline shiftOutputItems(double atOrAfterMs, double byMs, const Timeline& timeline);

// "m:ss" of the whole seconds, halves away from zero: 61500 gives "1:02".
std::string timeLabel(double ms);

// Whether a result's file is a still picture, by its name (.png, .jpg, .jpeg, .webp in
// any case): it goes on the timeline as a picture, never as a clip or a sound.
bool isPicture(std::string_view file);

// The green screen area of a scene picture (8-bit RGBA, width × height, rows
// without padding), its corners pushed out by 2 × grow of their distance from the
// centre, as fractions of the picture; none when the green is too small, not
// four-cornered, or the sizes and bytes do not fit.
std::optional<std::vector<Point>> screenQuad(std::span<const std::uint8_t> rgba, std::int64_t width,
                                             std::int64_t height, double grow);

}  // namespace brevanto::RecipePlacer
