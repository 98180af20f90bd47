/*
 * Picks follow-up requests by checking what an edit still lacks. `forProject` loads the manifest
 * and edit from a folder and hands them to `suggest`, which adds texts in order of preference and
 * cuts the list to `kMost`. Because of that cut, the order of the checks is the ranking, and the
 * export text at the end appears only when fewer than three others applied.
 */
#include "assistant/chat/NextSteps.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace brevanto {

namespace {

// A camera covering more than this share of the frame is the whole picture, not a
// slot beside the screen.
constexpr double kMostCameraShare = 0.9;
constexpr double kTolerance = 0.001;

// Boxes are in shares of the frame with x and y at the centre, so a full frame is 1 by 1 at (0.5,
// 0.5).
bool fullFrame(const Box& box) {
  return std::abs(box.w - 1) <= kTolerance && std::abs(box.h - 1) <= kTolerance &&
         std::abs(box.x - 0.5) <= kTolerance && std::abs(box.y - 0.5) <= kTolerance;
}

bool tallAspect(CanvasStyle::Aspect aspect) {
  using A = CanvasStyle::Aspect;
  return aspect == A::vertical || aspect == A::square || aspect == A::portrait;
}

}  // namespace

// A segment's own design wins; one with only a plain layout is skipped; the rest fall back to the
// canvas's tall design for tall or square shapes, then to its default design.
bool NextSteps::cameraInSlot(const EditDocument& document, double width, double height) {
  const CanvasStyle& canvas = document.canvas;
  for (const auto& segment : document.timeline.segments) {
    const LayoutDesign* design = nullptr;
    if (segment.design)
      design = &*segment.design;
    else if (segment.layout)
      continue;
    else if (tallAspect(canvas.aspect) && canvas.tallDesign)
      design = &*canvas.tallDesign;
    else if (canvas.defaultDesign)
      design = &*canvas.defaultDesign;
    if (!design) continue;
    const auto& camera = design->arrangement(width, height).camera;
    // A camera of 0.5 by 0.5 covers 0.25 and counts as a slot; 0.95 by 0.95 covers 0.9025 and
    // doesn't.
    if (camera && camera->w * camera->h <= kMostCameraShare) return true;
  }
  return false;
}

std::vector<std::string> NextSteps::suggest(const EditDocument& document, const Manifest& manifest,
                                            bool hasTranscript) {
  const auto size = document.canvas.renderSize(
      {static_cast<double>(manifest.screenSize.width), static_cast<double>(manifest.screenSize.height)});
  const bool film = !manifest.cameraSize && manifest.displayName == "Film";
  const auto items = document.allItems();
  // These point into `items`, which must stay alive and unchanged while they are used.
  std::vector<const TrackItem*> compositions;
  for (const auto& item : items)
    if (item.kind == TrackItem::Kind::composition) compositions.push_back(&item);

  std::vector<std::string> out;
  const auto offer = [&out](std::string_view text) { out.emplace_back(text); };
  if (hasTranscript && document.timeline.segments.size() == 1 && !film) offer(kRemoveUms);
  if (hasTranscript && !document.captions) offer(kBoldCaptions);
  // With no compositions at all_of is true, so the stage graphic is offered then too; one
  // composition smaller than the frame withholds it.
  if (cameraInSlot(document, size.width, size.height) &&
      std::ranges::all_of(compositions, [](const TrackItem* item) { return fullFrame(item->box); }))
    offer(kStageGraphics);
  if (film) {
    if (compositions.empty()) offer(kFullFrameGraphics);
  } else if (document.timeline.zooms.empty() &&
             std::ranges::find(manifest.tracks, ProjectBundle::Track::screen) != manifest.tracks.end()) {
    offer(kZoomClicks);
  }
  if (!document.musicItem()) offer(kCalmMusic);
  const auto aspect = document.canvas.aspect;
  if ((aspect == CanvasStyle::Aspect::source || aspect == CanvasStyle::Aspect::wide) &&
      document.timeline.durationMs() < kShortEditMs && !film)
    offer(kVertical);
  offer(kExport);
  if (out.size() > kMost) out.resize(kMost);
  return out;
}

std::optional<std::vector<std::string>> NextSteps::forProject(const std::filesystem::path& project) {
  try {
    const auto manifest = Manifest::loadIfReadable(project);
    if (!manifest) return std::nullopt;
    const auto document = EditDocument::load(project, *manifest);
    std::error_code ec;
    // The error_code form doesn't throw, so a failed lookup counts as having no transcript and the
    // other suggestions still come.
    const bool transcript = std::filesystem::is_regular_file(project / ProjectBundle::transcriptFile, ec);
    return suggest(document, *manifest, transcript);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace brevanto
