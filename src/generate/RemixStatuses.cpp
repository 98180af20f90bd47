/*
 * Turns the state of the face refine and keep-others steps into sentences and JSON objects,
 * leaving out a key that has no value at the current stage.
 */
#include "generate/RemixStatuses.h"

#include <algorithm>
#include <cmath>

namespace brevanto {

std::string FaceRefineStatus::Stage::statusText() const {
  switch (kind) {
    case Kind::done:
      return "Done";
    case Kind::skipped:
      return "Skipped: " + text;
    case Kind::failed:
      return "Failed: " + text;
    case Kind::tracking:
      return "Following the face";
    case Kind::refining:
      return "Sharpening the face on the GPU";
    case Kind::pasting:
      return "Putting the face back";
  }
  // Reached only with a value outside the six enumerators, since each of them returns above.
  return {};
}

Json FaceRefineStatus::dictionary() const {
  Json j = Json::object();
  j["flow"] = flowID;
  j["source"] = source.string();
  j["status"] = stage.statusText();
  if (stage.kind == Stage::Kind::done) j["output"] = stage.output.string();
  return j;
}

Json KeepOthersStatus::dictionary() const {
  Json j = Json::object();
  j["source"] = source.string();
  switch (stage.kind) {
    case Stage::Kind::done:
      j["status"] = "Done";
      j["output"] = stage.output.string();
      break;
    case Stage::Kind::skipped:
      j["status"] = "Skipped: " + stage.text;
      break;
    case Stage::Kind::failed:
      j["status"] = "Failed: " + stage.text;
      break;
    case Stage::Kind::working: {
      j["status"] = "Keeping everyone else as filmed…";
      // Clamping lets NaN through and casting NaN to an integer is undefined, so a progress that
      // isn't finite counts as 0. 0.456 gives 46, 1.7 gives 100.
      const double percent = std::isfinite(progress) ? std::round(std::clamp(progress, 0.0, 1.0) * 100) : 0;
      j["percent"] = static_cast<std::int64_t>(percent);
      break;
    }
  }
  // Independent of the stage: a report is written beside a skipped or failed status too.
  if (report) {
    j["framesKept"] = report->kept;
    j["frames"] = report->frames;
  }
  return j;
}

}  // namespace brevanto
