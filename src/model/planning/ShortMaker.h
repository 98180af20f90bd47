#pragma once
// Thread: any; pure functions (the filler-word set is built once, on first use,
// safely from any thread). Vertical shorts of a take: candidate moments of whole
// sentences found and ranked, the short's edit document made from the long edit
// and a moment (the long edit never changes), and the cameras a moment uses.

#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/analysis/RetakeJudge.h"
#include "model/edit/EditDocument.h"
#include "model/exportpresets/ExportPreset.h"
#include "model/planning/Highlight.h"
#include "model/project/Manifest.h"

namespace brevanto {

namespace ShortMaker {

struct Moment {
  double fromMs = 0;  // start of its first sentence
  double toMs = 0;    // end of its last sentence
  std::string text;
  double score = 0;
  bool operator==(const Moment&) const = default;
};

inline constexpr int longestRun = 10;  // sentences
inline constexpr double sentencePauseMs = 700;
inline constexpr double shortestMs = 15000;
inline constexpr double longestMs = 60000;
inline constexpr double shortestPieceMs = 100;

// Compared with the lower-cased tokens.
const std::unordered_set<std::string>& fillerWords();

// The file of the camera a short can show without cropping: of the cameras that
// are not a desk view and are taller than wide, the main one, else the first;
// none when no camera is upright.
std::optional<std::string> uprightCamera(const std::vector<Manifest::CameraInfo>& cameras);

// Runs of up to ten sentences from each start, minMs to maxMs long and kept whole
// inside one segment, scored, ranked (by default topHighlights) and cut to `count`;
// ordered by start.
std::vector<Moment> findMoments(std::span<const RetakeJudge::Sentence> sentences, int count,
                                std::span<const Timeline::Segment> segments, double minMs, double maxMs,
                                const HighlightRanking& ranking = topHighlights);

// The run of sentences from ..< to scored for length (35 s best), pace (2.6 tokens
// a second best), a closing sentence mark and few fillers.
Highlight candidate(std::span<const RetakeJudge::Sentence> sentences, std::size_t from, std::size_t to);

// The short's edit: the long edit's segments clipped to the moment (freeze frames,
// reversed segments and pieces under 100 ms left out), vertical, captioned, its
// tracks and markers dropped, and the upright camera shown where the main one was.
EditDocument makeShort(const EditDocument& edit, const std::vector<Manifest::CameraInfo>& cameras, bool cameraLayout,
                       double fromMs, double toMs);

// The camera files a stretch of the edit shows, ascending, without repeats.
std::vector<std::string> cameras(const EditDocument& edit, double fromMs, double toMs);

// A stretch of one camera file, in that file's own time, whose faces a short needs.
struct FaceRange {
  std::string file;
  double fromMs = 0, toMs = 0;
  bool operator==(const FaceRange&) const = default;
};

// Where the faces of a short must be known before it is drawn: over the moment, in
// each camera file its multi-camera switches show (sorted, each once), shifted by
// that angle's sync offset. None when the short has no multi-camera switching.
std::vector<FaceRange> faceRanges(const EditDocument& shortEdit, double fromMs, double toMs);

// ---- the file of one short -----------------------------------------------------

inline constexpr int slowestFps = 15;
inline constexpr int fastestFps = 30;

// The plan one short is written with: the short's canvas drawn for the take's
// screen, each side cut to a whole number and made even, scaled down (never up) to
// the preset's short side, at the take's frame rate held to 15...30 and for the
// short's length. Nothing when the preset can give no plan for it (no picture, a
// fit-under preset's budget).
std::optional<ExportPlan> exportPlan(const EditDocument& shortEdit, const Manifest& manifest,
                                     const ExportPreset& preset);

// The name a short's file is written under, without its extension: the project's
// name, a spaced en dash and "Short" with the moment's number ("Demo – Short 3").
std::string fileName(const std::string& stem, int number);
// "mov" for the ProRes preset, else "mp4".
std::string fileExtension(const ExportPreset& preset);

// ---- the whole run --------------------------------------------------------------

struct Short {
  Moment moment;
  int number = 0;  // the moment's place in the list planned, from 1
  EditDocument document;
  std::vector<std::string> cameras;
};

// The take's shorts: its words split into sentences at 700 ms pauses, `count`
// moments of 15 to 60 s found, and a short made of each. A short that would hold
// nothing of the edit is left out with a sentence in `refused`. Throws
// brevanto::Error for a count below 1.
struct Shorts {
  std::vector<Short> shorts;
  std::vector<std::string> refused;
};
Shorts plan(const EditDocument& edit, std::span<const Word> words, const std::vector<Manifest::CameraInfo>& cameras,
            int count, bool cameraLayout, const HighlightRanking& ranking = topHighlights);
// The same for moments chosen elsewhere (a caller's recording times), in their order.
Shorts plan(const EditDocument& edit, std::vector<Moment> moments, const std::vector<Manifest::CameraInfo>& cameras,
            bool cameraLayout);

}  // namespace ShortMaker

}  // namespace brevanto
