/*
 * Keeps callouts clear of the speaker's face. measure samples the camera file during each callout
 * and returns a face box per item id; apply later turns that box into shares of the cropped
 * picture, asks place for a position and writes it into the item's variables. A callout without a
 * usable measurement is treated as having no face. Boxes run from 0 to 1 with the origin at the
 * top left, while the top and width in a Result are percentages.
 */
#include "director/CalloutPlacement.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "foundation/Error.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "model/composition/FaceTrack.h"
#include "platform/faces/FaceDetector.h"
#include "platform/video/FrameGrabber.h"

namespace brevanto {

namespace CalloutFaces {

std::map<std::string, Measured> measure(const EditDocument& document, const std::filesystem::path& bundle,
                                        const std::string& cameraFile, FaceDetector& detector) {
  std::vector<const TrackItem*> callouts;
  for (const Track& track : document.timeline.tracks)
    for (const TrackItem& item : track.items)
      if (item.templateID == CalloutPlacement::kCalloutTemplate) callouts.push_back(&item);
  std::map<std::string, Measured> out;
  // Returning here spares opening the video when the document has no callouts.
  if (callouts.empty()) return out;
  FrameGrabber::Options options;
  options.toleranceSeconds = 0.05;
  options.largestSide = kLargestSampleSide;
  options.upright = false;  // boxes as recorded; the placement crops the stored frame
  std::optional<FrameGrabber> grabber;
  try {
    grabber.emplace(bundle / cameraFile, options);
  } catch (const Error&) {
    return out;
  }
  // Optional: without a readable track the centre of the measured box serves as the focus.
  std::optional<FaceTrack> faces;
  try {
    faces = readJsonFile<FaceTrack>(FaceTrack::fileURL(cameraFile, bundle)).smoothed();
  } catch (const Error&) {
  }
  double width = 0, height = 0;
  for (const TrackItem* item : callouts) {
    // Just source anchors give a time in the camera file, which is what the grabber needs.
    if (!item->anchor.isSource()) continue;
    const double start = item->anchor.ms;
    std::optional<QRectF> box;
    for (const double share : kSampleShares) {
      // Milliseconds to seconds: a callout from 4000 ms lasting 2000 ms is sampled at 5.0 s for a
      // share of 0.5. A sample without a frame or a face is skipped, and the others still count.
      const auto frame = grabber->frame((start + item->durationMs * share) / 1000);
      if (!frame) continue;
      if (width == 0) {
        width = std::abs(static_cast<double>(frame->width));
        height = std::abs(static_cast<double>(frame->height));
      }
      const QImage image(frame->pixels, frame->width, frame->height, static_cast<qsizetype>(frame->bytesPerRow),
                         QImage::Format_RGBA8888);
      const auto found = detector.detect(image);
      if (!found || found->empty()) continue;
      const auto widest = std::max_element(found->begin(), found->end(), [](const auto& a, const auto& b) {
        return a.box.width() < b.box.width();  // the first of equally wide ones stays
      });
      // bottom-left origin to top-left
      const QRectF topLeft(widest->box.x(), 1 - (widest->box.y() + widest->box.height()), widest->box.width(),
                           widest->box.height());
      // The union covers the face in all samples, so the callout also avoids where the head moves
      // to while it is shown.
      box = box ? box->united(topLeft) : topLeft;
    }
    if (!box) continue;
    Measured m;
    m.box = {box->x(), box->y(), box->width(), box->height()};
    m.focus = {box->center().x(), box->center().y()};
    if (faces)
      if (const auto at = faces->position(start + item->durationMs * 0.5)) m.focus = {at->x, at->y};
    m.width = width;
    m.height = height;
    out[item->id] = m;
  }
  return out;
}

}  // namespace CalloutFaces

namespace CalloutPlacement {
namespace {

constexpr double kHeadRoom = 0.35;      // of the face height, above the face box
constexpr double kAboveSafety = 0.015;  // taken off the room above
constexpr double kTopMargin = 0.05;
constexpr double kSideMargin = 0.04;
constexpr double kLeastSide = 0.34;
constexpr double kRoomySide = 0.42;
constexpr double kLowestSideBottom = 0.68;
constexpr double kLeastSideTop = 0.049;
constexpr double kGapBelowFace = 0.02;
constexpr double kLowestBelowBottom = 0.69;
constexpr double kSideGivenUp = 0.02;
constexpr std::int64_t kMostLines = 3;

// The top of 5 percent is kTopMargin in other units; change the two together, as the fit test in
// place relies on it.
Result above(double scale) { return Result{"above", 5, 82, scale}; }

}  // namespace

// Tries above the face, then beside it, then below, and takes the first that fits, with the larger
// scales first. If none fits, the last line returns a small callout at the top without a test. No
// lines or no face gives the default Result.
Result place(const std::optional<Face>& face, std::int64_t lines, std::int64_t detailLines, double aspect) {
  if (lines < 1 || !face) return Result{};
  const double k = aspect < 1 ? aspect / 100 : 0.01;
  // The estimated height at full scale as a share of the picture's height. At an aspect of 0.5625,
  // three lines, one with a detail, give 0.005625 * (20.88 + 3.18 + 3.2), about 0.153.
  const double H = k * (6.96 * static_cast<double>(lines) + 3.18 * static_cast<double>(detailLines) +
                        1.6 * static_cast<double>(lines - 1));
  const double faceTop = face->y;
  const double faceBottom = face->y + face->height;
  const double faceMiddle = face->y + face->height / 2;

  // A face at 0.4 with height 0.3 leaves 0.4 - 0.105 - 0.015 = 0.28. A block of 0.153 needs 0.203
  // with the margin, so it goes above at full scale.
  const double room = std::max(faceTop - kHeadRoom * face->height, 0.0) - kAboveSafety;
  for (const double scale : {1.0, 0.85, 0.7})
    if (room >= scale * H + kTopMargin) return above(scale);

  const double left = face->x - kSideMargin;
  const double right = 1 - (face->x + face->width) - kSideMargin;
  // The wider side wins, the left on a tie. A face from 0.5 to 0.8 leaves 0.46 and 0.16: it goes
  // left at scale 0.85 with width 44.
  const double side = std::max(left, right);
  if (side >= kLeastSide) {
    const double scale = side >= kRoomySide ? 0.85 : 0.7;
    const double h = H * scale;
    // Centred on the face, then moved up if it would end below kLowestSideBottom, or down to the
    // top margin. A block too tall for that range falls through to the test below the face.
    const double centred = faceMiddle - h / 2;
    const double lowest = kLowestSideBottom - h;
    double top = 0;
    if (centred > kTopMargin)
      top = std::min(lowest, centred);
    else
      top = lowest >= kTopMargin ? kTopMargin : lowest;
    if (top >= kLeastSideTop)
      return Result{left >= right ? "left" : "right", top * 100, (side - kSideGivenUp) * 100, scale};
  }

  const double below = faceBottom + kGapBelowFace;
  for (const double scale : {0.85, 0.7})
    if (below + scale * H <= kLowestBelowBottom) return Result{"below", below * 100, 82, scale};
  return Result{"above", 3, 82, 0.6};
}

std::pair<std::int64_t, std::int64_t> lineCounts(const TrackItem& item) {
  // Unknown text counts as the tallest case, three lines with details each, so that enough room is
  // kept.
  if (!item.variables) return {kMostLines, kMostLines};
  const auto found = item.variables->find("items");
  if (found == item.variables->end() || !found->second.get().is_string()) return {kMostLines, kMostLines};
  const std::string text = found->second.get().get<std::string>();
  std::vector<std::string> parts;
  std::size_t from = 0;
  // The <= lets a text ending in a line break, or an empty one, run a last empty part, which is
  // skipped. "A|b", a blank line and "C" give two lines and one detail.
  while (from <= text.size()) {
    const std::size_t at = text.find('\n', from);
    const std::string_view part = trimHorizontalWhitespace(
        std::string_view(text).substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (!part.empty()) parts.emplace_back(part);
    if (at == std::string::npos) break;
    from = at + 1;
  }
  const auto lines = std::min<std::int64_t>(static_cast<std::int64_t>(parts.size()), kMostLines);
  const auto details = std::count_if(parts.begin(), parts.begin() + lines,
                                     [](const std::string& part) { return part.find('|') != std::string::npos; });
  return {lines, details};
}

bool isFullCamera(const EditDocument& document, double atMs) {
  // The start is included and the end is not, so a time on the border belongs to the later
  // segment. A time in no segment counts as not full camera.
  for (const Timeline::Segment& segment : document.timeline.segments)
    if (segment.sourceStartMs <= atMs && segment.sourceEndMs > atMs)
      return !segment.design && segment.layout == SegmentLayout::camera;
  return false;
}

std::map<std::string, std::string> variables(const Result& result) {
  return {{"place", result.place},
          {"top", fmt::format("{:.1f}", result.top)},
          {"width", fmt::format("{:.0f}", result.width)},
          {"scale", fmt::format("{:.2f}", result.scale)}};
}

void apply(const std::map<std::string, CalloutFaces::Measured>& measured, EditDocument& document, double aspect) {
  // Written as a negation so that an aspect that is not a number also leaves the document
  // untouched.
  if (!(aspect < kWidestPlacedAspect)) return;
  const bool mirrored = document.bubble ? document.bubble->mirrored : BubbleLook{}.mirrored;
  for (Track& track : document.timeline.tracks) {
    for (TrackItem& item : track.items) {
      if (item.templateID != kCalloutTemplate) continue;
      const auto [lines, details] = lineCounts(item);
      std::optional<Face> face;
      const auto entry = measured.find(item.id);
      if (entry != measured.end() && item.anchor.isSource() &&
          isFullCamera(document, item.anchor.ms + item.durationMs / 2)) {
        const CalloutFaces::Measured& m = entry->second;
        Face box = m.box;
        double focusX = m.focus.x;
        // Mirroring moves the left edge to where the right one was: x 0.1 with width 0.3 becomes
        // 0.6. It comes before the crop because the focus decides which part is cut out.
        if (mirrored) {
          box.x = 1 - (box.x + box.width);
          focusX = 1 - focusX;
        }
        // The crop is in pixels of the measured frame. With a width of 1920 and a crop 600 wide
        // starting at 600, a box at 0.4 lands at (768 - 600) / 600 = 0.28.
        const auto crop = FaceTrack::crop(m.width, m.height, aspect, focusX, m.focus.y);
        if (crop.width > 0 && crop.height > 0)
          face = Face{(box.x * m.width - crop.x) / crop.width, (box.y * m.height - crop.y) / crop.height,
                      box.width * m.width / crop.width, box.height * m.height / crop.height};
      }
      // Other variables of the item stay; the four placement values are overwritten on each run,
      // also with the defaults when there is no face.
      if (!item.variables) item.variables.emplace();
      for (const auto& [key, value] : variables(place(face, lines, details, aspect)))
        (*item.variables)[key] = StoredJson(Json(value));
    }
  }
}

}  // namespace CalloutPlacement
}  // namespace brevanto
