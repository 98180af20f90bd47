/*
 * Finds runs of whole sentences fit to stand alone and makes a vertical document of each. The plan
 * that takes words splits them into sentences, lets findMoments score and pick runs, and hands
 * these to the plan that takes moments, where makeShort trims a copy of the edit. Moments stay in
 * source time throughout; exportPlan measures the finished short by its timeline instead. The edit
 * passed in is not changed.
 */
#include "model/planning/ShortMaker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>

#include <fmt/format.h>

#include "foundation/Error.h"
#include "foundation/Text.h"
#include "model/analysis/Sentences.h"
#include "model/planning/ShortsTools.h"

namespace brevanto {

namespace {

// Length fit is 1 at 35 s and reaches 0 at 10 s and 60 s; pace fit is 1 at 2.6 tokens a second and
// reaches 0 at none and at 5.2.
constexpr double kBestSeconds = 35;
constexpr double kSecondsReach = 25;
constexpr double kBestPace = 2.6;
constexpr double kEndMarkBonus = 0.2;

}  // namespace

// Entries are in lower case because countsOf lowers each token before the lookup.
const std::unordered_set<std::string>& ShortMaker::fillerWords() {
  static const std::unordered_set<std::string> words{"um",        "uh",       "erm",       "like",
                                                     "basically", "actually", "literally", "you know"};
  return words;
}

// An upright main camera wins wherever it stands in the list; otherwise the first upright one is
// taken. A square picture does not count as upright, and desk views are passed over.
std::optional<std::string> ShortMaker::uprightCamera(const std::vector<Manifest::CameraInfo>& cameras) {
  const Manifest::CameraInfo* first = nullptr;
  for (const auto& camera : cameras) {
    if (camera.isDeskView || !(camera.size.width < camera.size.height)) continue;
    if (camera.isMain) return camera.file;
    if (!first) first = &camera;
  }
  if (first) return first->file;
  return std::nullopt;
}

namespace {

// What scoring needs of one sentence, worked out once however many runs hold it.
struct SentenceCounts {
  std::size_t tokens = 0;
  std::size_t fillers = 0;
  bool endsWithMark = false;
};

SentenceCounts countsOf(const RetakeJudge::Sentence& sentence) {
  SentenceCounts c;
  const auto& fillerSet = ShortMaker::fillerWords();
  for (const auto& token : sentence.tokens) {
    ++c.tokens;
    if (fillerSet.contains(lowercased(token))) ++c.fillers;
  }
  c.endsWithMark = endsSentence(sentence.text);
  return c;
}

// Needs from < to, and counts indexed like sentences. A run of 35 s with 91 tokens, no fillers and
// an end mark scores 0.35 + 0.45 + 0.2 = 1.
Highlight scored(std::span<const RetakeJudge::Sentence> sentences, std::span<const SentenceCounts> counts,
                 std::size_t from, std::size_t to) {
  Highlight h;
  std::size_t tokens = 0;
  std::size_t fillers = 0;
  // Starts with one byte per sentence, enough for the joining spaces, so the text is built in a
  // single allocation.
  std::size_t length = to - from;
  for (std::size_t i = from; i < to; ++i) {
    tokens += counts[i].tokens;
    fillers += counts[i].fillers;
    length += sentences[i].text.size();
  }
  h.text.reserve(length);
  for (std::size_t i = from; i < to; ++i) h.text.append(i == from ? "" : " ").append(sentences[i].text);
  const double bonus = counts[to - 1].endsWithMark ? kEndMarkBonus : 0;
  h.sourceFromMs = sentences[from].startMs;
  h.sourceToMs = sentences[to - 1].endMs;
  const double seconds = (h.sourceToMs - h.sourceFromMs) / 1000;
  const double pace = seconds > 0 ? double(tokens) / seconds : 0;
  const double lengthFit = 1 - std::min(1.0, std::abs(seconds - kBestSeconds) / kSecondsReach);
  const double paceFit = tokens == 0 ? 0 : 1 - std::min(1.0, std::abs(pace - kBestPace) / kBestPace);
  // The share of fillers counts double: 5 in 100 tokens take off 0.1. Many fillers could push the
  // sum below zero, which the next step holds at 0.
  const double score =
      0.35 * lengthFit + 0.45 * paceFit + bonus - 2 * double(fillers) / double(tokens == 0 ? 1 : tokens);
  h.score = score < 0 ? 0 : score;
  // The rating fields carry the measured fits, pace as clarity and length as payoff; hook has no
  // measure here and stays 0.
  h.clarity = paceFit;
  h.hook = 0;
  h.payoff = lengthFit;
  return h;
}

}  // namespace

Highlight ShortMaker::candidate(std::span<const RetakeJudge::Sentence> sentences, std::size_t from, std::size_t to) {
  if (from >= to || to > sentences.size()) return {};
  // Sized to the run's end so that counts share the sentences' indices; entries before from stay
  // empty and are not read.
  std::vector<SentenceCounts> counts(to);
  for (std::size_t i = from; i < to; ++i) counts[i] = countsOf(sentences[i]);
  return scored(sentences, counts, from, to);
}

// Tries each sentence as a start and lengthens the run one sentence at a time, up to longestRun. A
// count below 1 or a limit that is not finite gives no moments.
std::vector<ShortMaker::Moment> ShortMaker::findMoments(std::span<const RetakeJudge::Sentence> sentences, int count,
                                                        std::span<const Timeline::Segment> segments, double minMs,
                                                        double maxMs, const HighlightRanking& ranking) {
  std::vector<Highlight> candidates;
  if (count < 1 || !std::isfinite(minMs) || !std::isfinite(maxMs)) return {};
  std::vector<SentenceCounts> counts;
  counts.reserve(sentences.size());
  for (const auto& sentence : sentences) counts.push_back(countsOf(sentence));
  for (std::size_t s = 0; s < sentences.size(); ++s)
    for (std::size_t e = s; e < sentences.size() && e < s + longestRun; ++e) {
      const double length = sentences[e].endMs - sentences[s].startMs;
      // Adding sentences only lengthens the run, so no later end for this start can fit; this
      // relies on the sentences being in time order.
      if (length > maxMs) break;
      if (length >= minMs && ShortsTools::spanIsKept(segments, sentences[s].startMs, sentences[e].endMs))
        candidates.push_back(scored(sentences, counts, s, e + 1));
    }
  auto top = ranking ? ranking(std::move(candidates), count) : topHighlights(std::move(candidates), count);
  // The ranking is supplied by the caller, so the limit is applied again to what it returns.
  if (static_cast<int>(top.size()) > count) top.resize(std::size_t(count));
  std::vector<Moment> out;
  for (auto& h : top) out.push_back({h.sourceFromMs, h.sourceToMs, std::move(h.text), h.score});
  // Back to time order after ranking, so that the numbers plan gives out follow the recording.
  std::stable_sort(out.begin(), out.end(), [](const Moment& a, const Moment& b) { return a.fromMs < b.fromMs; });
  return out;
}

// Keeps the overlap of each forward-playing segment with the moment: a segment from 10000 to 20000
// and a moment from 18000 to 50000 leave 18000 to 20000. Tracks and markers are left out, and the
// result may have no segments, which plan checks.
EditDocument ShortMaker::makeShort(const EditDocument& edit, const std::vector<Manifest::CameraInfo>& cameras,
                                   bool cameraLayout, double fromMs, double toMs) {
  EditDocument out = edit;
  Timeline& t = out.timeline;
  t.segments.clear();
  t.tracks.clear();
  t.markers.clear();
  for (const auto& s : edit.timeline.segments) {
    if (s.isFreeze() || s.isReversed()) continue;
    const double start = std::max(s.sourceStartMs, fromMs);
    const double end = std::min(s.sourceEndMs, toMs);
    // Drops slivers shorter than the shortest piece as well as segments outside the moment, whose
    // difference is negative.
    if (!(end - start >= shortestPieceMs)) continue;
    Timeline::Segment piece = s;
    piece.sourceStartMs = start;
    piece.sourceEndMs = end;
    if (cameraLayout) {
      piece.layout = SegmentLayout::camera;
      piece.design.reset();
    }
    t.segments.push_back(std::move(piece));
  }
  if (!t.segments.empty()) {
    // The first piece has nothing before it in the short to come in from.
    t.segments.front().transitionIn.reset();
    t.segments.front().pictureOffsetMs.reset();
  }
  out.canvas.aspect = CanvasStyle::Aspect::vertical;
  out.canvas.screenFit.reset();
  out.canvas.defaultDesign.reset();
  out.canvas.tallDesign.reset();
  if (!out.captions) out.captions = CaptionStyle{};

  const auto upright = uprightCamera(cameras);
  const std::string main(Multicam::mainFile);
  // When the upright camera is not the main one, it takes the main camera's place in the switches.
  if (upright && *upright != main) {
    Multicam rewritten;
    if (edit.multicam) {
      rewritten = *edit.multicam;
    } else {
      rewritten.color.clear();
      rewritten.offsets.reset();
    }
    std::vector<Multicam::Switch> switches;
    // Shows the upright camera from the start, before the first switch of the edit.
    switches.push_back({0, *upright, std::nullopt, std::nullopt});
    for (auto sw : rewritten.switches) {
      if (sw.camera == main) sw.camera = *upright;
      // A shot that already had the upright camera as partner gets the main one, so that replacing
      // main does not put the same camera on both sides.
      if (sw.partner == *upright) sw.partner = main;
      switches.push_back(std::move(sw));
    }
    rewritten.switches.clear();
    for (auto& sw : switches) {
      const auto& before = rewritten.switches;
      // Leaves out a switch that changes nothing. Switches to main at 5000 and to another camera
      // at 9000 become upright at 0, upright at 5000, which is dropped, and the other at 9000.
      if (!before.empty() && before.back().camera == sw.camera && before.back().partner == sw.partner &&
          before.back().pair == sw.pair)
        continue;
      rewritten.switches.push_back(std::move(sw));
    }
    out.multicam = std::move(rewritten);
  }
  return out;
}

std::vector<std::string> ShortMaker::cameras(const EditDocument& edit, double fromMs, double toMs) {
  if (!edit.multicam) return {std::string(Multicam::mainFile)};
  // Partners from two-camera shots are added to the cameras of the runs; the set removes repeats
  // and gives the files in sorted order.
  std::set<std::string> found;
  for (const auto& run : edit.multicam->cameraRuns(fromMs, toMs)) found.insert(run.camera);
  for (const auto& run : edit.multicam->shotRuns(fromMs, toMs))
    if (run.partner) found.insert(*run.partner);
  return {found.begin(), found.end()};
}

// Shifts the range by each file's offset: with an offset of 120, 10000 to 40000 becomes 10120 to
// 40120. Without camera switches the list is empty.
std::vector<ShortMaker::FaceRange> ShortMaker::faceRanges(const EditDocument& shortEdit, double fromMs, double toMs) {
  std::vector<FaceRange> out;
  if (!shortEdit.multicam || shortEdit.multicam->switches.empty()) return out;
  for (const auto& file : cameras(shortEdit, fromMs, toMs)) {
    const double offset = shortEdit.multicam->offset(file);
    out.push_back({file, fromMs + offset, toMs + offset});
  }
  return out;
}

std::optional<ExportPlan> ShortMaker::exportPlan(const EditDocument& shortEdit, const Manifest& manifest,
                                                 const ExportPreset& preset) {
  if (preset.kind() == ExportPreset::Kind::fitUnder) return std::nullopt;
  const auto canvas = shortEdit.canvas.renderSize(
      {static_cast<double>(manifest.screenSize.width), static_cast<double>(manifest.screenSize.height)});
  // Cut to a whole number, then the lowest bit cleared: 607.5 becomes 606.
  const auto even = [](double side) {
    // Converting NaN or a value too large for the integer is undefined, so such sides become 0
    // before the cast.
    if (!std::isfinite(side) || side <= 0 || side > 1e7) return 0.0;
    return static_cast<double>(static_cast<std::int64_t>(side) & ~std::int64_t(1));
  };
  // Clamped while still 64 bits wide, so that a huge rate cannot wrap when narrowed to int.
  const int fps = static_cast<int>(std::clamp<std::int64_t>(manifest.framesPerSecond, slowestFps, fastestFps));
  return preset.plan({even(canvas.width), even(canvas.height)}, fps, shortEdit.timeline.durationMs() / 1000);
}

std::string ShortMaker::fileName(const std::string& stem, int number) {
  return stem + " \u2013 Short " + std::to_string(number);
}

std::string ShortMaker::fileExtension(const ExportPreset& preset) {
  return preset.container() == ExportContainer::quickTime ? "mov" : "mp4";
}

ShortMaker::Shorts ShortMaker::plan(const EditDocument& edit, std::span<const Word> words,
                                    const std::vector<Manifest::CameraInfo>& cameras, int count, bool cameraLayout,
                                    const HighlightRanking& ranking) {
  // findMoments would quietly return nothing for such a count; here the caller gets an error.
  if (count < 1) throw Error("The number of shorts must be at least 1.");
  const auto sentences = splitSentences(words, sentencePauseMs);
  // A run must lie inside one stretch that plays the recording; a freeze frame's
  // source time is a still, not talk.
  std::vector<Timeline::Segment> playing;
  for (const auto& s : edit.timeline.segments)
    if (!s.isFreeze()) playing.push_back(s);
  return plan(edit, findMoments(sentences, count, playing, shortestMs, longestMs, ranking), cameras, cameraLayout);
}

ShortMaker::Shorts ShortMaker::plan(const EditDocument& edit, std::vector<Moment> moments,
                                    const std::vector<Manifest::CameraInfo>& cameras, bool cameraLayout) {
  Shorts out;
  int number = 0;
  for (auto& m : moments) {
    // Counts refused moments too, so a short keeps its moment's place: if the second of three is
    // refused, the others are numbers 1 and 3.
    ++number;
    EditDocument document = makeShort(edit, cameras, cameraLayout, m.fromMs, m.toMs);
    if (document.timeline.segments.empty()) {
      out.refused.push_back(fmt::format("The moment at {:.1f} s holds nothing of the edit, so no short was made of it.",
                                        m.fromMs / 1000));
      continue;
    }
    // Worked out before the document and the moment are moved into the result. The qualified name
    // is needed because the parameter cameras hides the function.
    auto used = ShortMaker::cameras(document, m.fromMs, m.toMs);
    out.shorts.push_back({std::move(m), number, std::move(document), std::move(used)});
  }
  return out;
}

}  // namespace brevanto
