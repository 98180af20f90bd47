#pragma once
// Thread: main. The visual check of rendered stills of an edit: the problems it
// looks for, what the edit shows at one moment (read from the edit, so that the
// decision model is only asked about what can be there), the problems found, and
// the screening that asks the decision model about batches of stills, at most two
// requests in flight, and tests locally whether a graphic covers the face it finds.
// Also the times review_frames samples.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QCoro/QCoroTask>

#include "assistant/decisions/DecisionClient.h"
#include "compositor/FrameGrab.h"
#include "foundation/EnumTable.h"
#include "foundation/JsonFwd.h"
#include "model/edit/EditDocument.h"
#include "model/timeline/Track.h"

namespace brevanto::FrameReview {

enum class Issue { faceCovered, textCutOff, textHardToRead, blankFrame, graphicsOverlap, graphicOverFace };

// The sentence shown for an issue.
std::string_view label(Issue issue);

// What the edit shows at one edit time.
struct Moment {
  double ms = 0;
  bool cameraVisible = false;         // the take has a camera and the layout there shows it
  bool captions = false;              // the edit shows captions
  std::vector<std::string> graphics;  // titles of the overlay items showing, in item order
  std::vector<Box> boxes;             // their boxes, leaving out those covering the frame

  bool operator==(const Moment&) const = default;
  // "at 12.3 s; camera visible; no captions; graphics: Logo, Lower third".
  std::string summary() const;
};

// One problem found on one still.
struct Flag {
  double ms = 0;
  Issue issue = Issue::blankFrame;
  double probability = 0;

  bool operator==(const Flag&) const = default;
  // {"issue", "what", "probability" (two decimals)}.
  Json json() const;
};

// By time, then by the issue's text.
bool flagOrder(const Flag& a, const Flag& b);

// What the edit shows at `ms`; `hasCamera` says whether the take has a camera track.
Moment moment(double ms, const EditDocument& document, bool hasCamera);

// The edit-time starts of the overlay pictures, videos and compositions that show, in
// item order (duplicates kept).
std::vector<double> graphicStarts(const EditDocument& document);

// A yes/no answer counts from this probability; a face box from this confidence; a
// graphic covers the face when this share of the face lies under its box.
inline constexpr double kThreshold = 0.7;
inline constexpr double kFaceConfidence = 0.5;
inline constexpr double kFaceShare = 0.2;
// Stills per request at most, and requests waiting for their answer at once.
inline constexpr int kBatchSize = 4;
inline constexpr int kInFlight = 2;

inline constexpr std::string_view kAbout =
    "Frames of an edited screen-recording video (screen, a camera picture of the speaker, captions and graphics "
    "added in editing). Judge only what is visible in each frame.";

// The questions about still number `frame` (from 1) of a request: "f<n>.<issue>"
// yes/no statements, and "f<n>.face" for the face's box when `asksFace`.
std::map<std::string, DecisionQuestion> questions(const Moment& moment, int frame, bool asksFace);

// What one request's answers found: its flags in flag order, and the face boxes by
// edit time (fractions of the still, from its top-left corner).
struct Findings {
  std::vector<Flag> flags;
  std::map<double, DecisionBox> faces;
};
Findings flags(const std::map<std::string, DecisionAnswer>& answers, const std::map<int, Moment>& moments,
               double threshold = kThreshold);

// The share of the face box under the graphic box (centre and size); 0 when they
// only touch or the face has no area.
double faceShareCovered(const DecisionBox& face, const Box& graphic);

struct Screening {
  std::vector<Flag> flags;  // in flag order
  std::map<double, DecisionBox> faces;
  int failed = 0;  // requests that failed
};

// Asks the decision model about the stills, a batch to a request (its image capacity,
// at most four), two requests at a time. A failed request is logged and counted;
// this never throws.
QCoro::Task<Screening> screen(std::vector<FrameGrab::Frame> frames, std::map<double, Moment> moments,
                              DecisionClient client);

// ---- the times review_frames looks at (relative to the stretch's start) ----------------

// A grid every `everyMs` (at least 250) below the span, and 300 ms after each graphic
// start; clamped as the frame grab clamps, thinned to 150 ms apart and, past
// `maxFrames`, picked evenly.
std::vector<double> sampleTimes(const std::vector<double>& graphicStarts, int maxFrames, double spanMs, double everyMs);
// The centres of `count` equal parts of the span.
std::vector<double> evenTimes(int count, double spanMs);
// The times of the most certain flags, at most `limit`, ascending.
std::vector<double> worstTimes(const std::vector<Flag>& flags, int limit);

inline constexpr double kShortestStepMs = 250;
inline constexpr double kAfterGraphicMs = 300;
inline constexpr double kThinningMs = 150;

}  // namespace brevanto::FrameReview

namespace brevanto {
template <>
struct EnumTable<FrameReview::Issue> {
  static constexpr std::array<std::pair<FrameReview::Issue, std::string_view>, 6> entries{{
      {FrameReview::Issue::faceCovered, "face_covered"},
      {FrameReview::Issue::textCutOff, "text_cut_off"},
      {FrameReview::Issue::textHardToRead, "text_hard_to_read"},
      {FrameReview::Issue::blankFrame, "blank_frame"},
      {FrameReview::Issue::graphicsOverlap, "graphics_overlap"},
      {FrameReview::Issue::graphicOverFace, "graphic_over_face"},
  }};
};
}  // namespace brevanto
