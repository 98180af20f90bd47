/*
 * Picks times in an edited video, and has stills from such times judged by a decision model for
 * covered faces, cut-off text, blank pictures and the like. A Moment records what the edit shows
 * at a time, and screen() packs stills and moments into requests that two lanes send. The ids
 * written by questions() are parsed again by flags(), so the two change together. Times are
 * milliseconds of the edited video and also serve as the keys that join a still to its moment and
 * its face.
 */
#include "tools/FrameReview.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

#include <QUuid>

#include "foundation/Json.h"
#include "log/Log.h"

namespace brevanto::FrameReview {

namespace {

double roundedTo(double value, double scale) { return std::round(value * scale) / scale; }

// Shared by moment and graphicStarts, so the graphics that are described and the graphics that get
// a still of their own are the same kinds.
bool isOverlay(TrackItem::Kind kind) {
  return kind == TrackItem::Kind::video || kind == TrackItem::Kind::image || kind == TrackItem::Kind::composition;
}

bool showsCamera(const EditDocument& document, double ms) {
  const auto position = document.timeline.sourcePosition(ms);
  // Where no recorded segment lies under this time, the canvas's default layout decides, and
  // picture-in-picture stands in when none is set. Every layout except screen counts as showing
  // the camera.
  if (!position) return document.canvas.defaultLayout.value_or(SegmentLayout::pip) != SegmentLayout::screen;
  const SegmentShown shown = document.shown(document.timeline.segments[position->segmentIndex]);
  // A design is judged by its tall arrangement alone. What is not a design must have a layout,
  // since the next line reads it unchecked.
  if (const auto* design = shown.design()) return design->tall.camera.has_value();
  return *shown.layout() != SegmentLayout::screen;
}

// The same name is a key in the request's context and is quoted in the question text, which is how
// the model ties a question to its picture.
std::string frameName(int n) { return "frame_" + std::to_string(n); }
std::string quoted(int n) { return "`" + frameName(n) + "`"; }

// One request of the screening, made before any is sent.
struct Request {
  Json context;
  std::map<std::string, DecisionQuestion> questions;
  std::map<std::string, QByteArray> images;
  // Keyed by the frame's number within this request, which flags() uses to get from an answer's id
  // back to a time.
  std::map<int, Moment> moments;
};

// Held through a shared_ptr by both lanes. The request list must not change once they run, because
// a lane keeps a reference into it while it waits for an answer.
struct Shared {
  DecisionClient client;
  std::vector<Request> requests;
  std::size_t next = 0;
  Screening result;
};

// Takes the next request while there is one; two of these run at once, so two
// requests wait for their answers at most. Both run on the main thread and merge
// as each answer arrives.
QCoro::Task<void> lane(std::shared_ptr<Shared> shared) {
  while (shared->next < shared->requests.size()) {
    // The counter moves on before the lane suspends, so the other lane can't take the same
    // request. With both on one thread, no lock is needed.
    Request& request = shared->requests[shared->next++];
    try {
      const auto answers = co_await shared->client.ask(request.context, request.questions, request.images);
      Findings found = flags(answers, request.moments);
      for (auto& flag : found.flags) shared->result.flags.push_back(flag);
      for (const auto& [ms, box] : found.faces) shared->result.faces[ms] = box;
    } catch (const std::exception& e) {
      qCCritical(Log::ai(), "Frame review request failed: %s", e.what());
      // A failed request costs only its own stills: it is counted, and the lane goes on to the
      // next one.
      ++shared->result.failed;
    }
  }
}

}  // namespace

std::string_view label(Issue issue) {
  switch (issue) {
    case Issue::faceCovered:
      return "Text or a graphic covers the speaker's face";
    case Issue::textCutOff:
      return "Text is cut off or outside the 90 % safe area";
    case Issue::textHardToRead:
      return "Text is hard to read against its background";
    case Issue::blankFrame:
      return "Blank, black or broken frame";
    case Issue::graphicsOverlap:
      return "Graphics overlap each other";
    case Issue::graphicOverFace:
      return "A graphic's box overlaps the speaker's face";
  }
  // Reached only by a value outside the enum, as every issue returns above.
  return {};
}

// The line sent along with each still, such as "at 12.3 s; camera visible; captions on; graphics:
// Title, Map".
std::string Moment::summary() const {
  char at[64];
  std::snprintf(at, sizeof at, "at %.1f s", ms / 1000);
  std::string out = at;
  out += cameraVisible ? "; camera visible" : "; no camera";
  out += captions ? "; captions on" : "; no captions";
  if (!graphics.empty()) {
    out += "; graphics: ";
    for (std::size_t i = 0; i < graphics.size(); ++i) out += (i ? ", " : "") + graphics[i];
  }
  return out;
}

Json Flag::json() const {
  return {{"issue", std::string(toText(issue))},
          {"what", std::string(label(issue))},
          {"probability", roundedTo(probability, 100)}};
}

// By time, then by the issue's text name, so the order within one time is alphabetical and doesn't
// follow the enum.
bool flagOrder(const Flag& a, const Flag& b) {
  if (a.ms != b.ms) return a.ms < b.ms;
  return toText(a.issue) < toText(b.issue);
}

Moment moment(double ms, const EditDocument& document, bool hasCamera) {
  Moment m;
  m.ms = ms;
  m.cameraVisible = hasCamera && showsCamera(document, ms);
  // True whenever the edit has captions at all, not only when a caption is on screen at this time.
  m.captions = document.captions.has_value();
  const double length = document.timeline.durationMs();
  for (const TrackItem& item : document.allItems()) {
    if (!isOverlay(item.kind)) continue;
    const auto span = item.outputRange(document.timeline, length);
    // Both ends count: a graphic from 2000 to 5000 ms is still listed at 5000.
    if (!span || !(span->start <= ms && ms <= span->end)) continue;
    m.graphics.push_back(item.title);
    // A graphic at least 0.95 of the frame in both directions is named but its box is left out, so
    // a full-frame graphic is never measured against the face.
    if (item.box.w < 0.95 || item.box.h < 0.95) m.boxes.push_back(item.box);
  }
  return m;
}

// In item order, not by time; sampleTimes sorts them itself.
std::vector<double> graphicStarts(const EditDocument& document) {
  std::vector<double> starts;
  const double length = document.timeline.durationMs();
  for (const TrackItem& item : document.allItems()) {
    if (!isOverlay(item.kind)) continue;
    if (const auto span = item.outputRange(document.timeline, length)) starts.push_back(span->start);
  }
  return starts;
}

// Ids have the form "f3." followed by the issue's name or "face", and flags() relies on exactly
// that. The blank-frame question goes with every still, the others only where the moment could
// show such a fault.
std::map<std::string, DecisionQuestion> questions(const Moment& moment, int frame, bool asksFace) {
  std::map<std::string, DecisionQuestion> out;
  const std::string id = "f" + std::to_string(frame) + ".";
  const std::string name = quoted(frame);
  const auto ask = [&](Issue issue, std::string text) {
    out.emplace(id + std::string(toText(issue)), DecisionQuestion::noul(std::move(text)));
  };
  ask(Issue::blankFrame, name +
                             " is blank, all black or a single flat colour, or visibly broken (glitched, half-drawn, a "
                             "missing picture).");
  const bool overlay = moment.captions || !moment.graphics.empty();
  if (overlay) {
    ask(Issue::textCutOff, "In " + name +
                               ", overlaid text or a graphic (a caption, title or lower third, not the recorded "
                               "screen's own content) is cut off at the frame's edge or sits outside the central 90 % "
                               "of the frame.");
    ask(Issue::textHardToRead,
        "In " + name +
            ", overlaid text (a caption or title, not the recorded screen's own content) is hard "
            "to read against what is behind it.");
    ask(Issue::graphicsOverlap,
        "In " + name + ", two overlaid graphics or text blocks (captions, titles, images) overlap each other.");
    // Asked only with both an overlay and a camera picture, since otherwise nothing could cover a
    // face.
    if (moment.cameraVisible)
      ask(Issue::faceCovered,
          "In " + name + ", a caption, title or overlaid graphic covers part of the speaker's face.");
  }
  // Needs no overlay: the face's position is of use to the caller even where nothing could cover
  // it.
  if (moment.cameraVisible && asksFace)
    out.emplace(id + "face", DecisionQuestion::box("the speaker's face in the camera picture in " + name));
  return out;
}

double faceShareCovered(const DecisionBox& face, const Box& graphic) {
  const double faceArea = face.width * face.height;
  if (!(faceArea > 0)) return 0;
  const double left = graphic.x - graphic.w / 2, top = graphic.y - graphic.h / 2;
  const double w = std::min(left + graphic.w, face.x + face.width) - std::max(left, face.x);
  const double h = std::min(top + graphic.h, face.y + face.height) - std::max(top, face.y);
  // Boxes that are apart give a negative side, and two negative sides would multiply to a false
  // overlap.
  if (!(w > 0) || !(h > 0)) return 0;
  return w * h / faceArea;
}

// Turns one request's answers into flags and face boxes. An id that doesn't parse, or names a
// frame or issue not known here, is skipped and the rest still count.
Findings flags(const std::map<std::string, DecisionAnswer>& answers, const std::map<int, Moment>& moments,
               double threshold) {
  Findings found;
  for (const auto& [id, answer] : answers) {
    const auto dot = id.find('.');
    // The dot must leave room for at least one digit after the "f".
    if (dot == std::string::npos || dot < 2 || id[0] != 'f') continue;
    int n = 0;
    const char* first = id.data() + 1;
    const char* last = id.data() + dot;
    const auto [end, error] = std::from_chars(first, last, n);
    // The digits must run right up to the dot, so "f3a." is refused and not read as frame 3.
    if (error != std::errc() || end != last) continue;
    const auto known = moments.find(n);
    if (known == moments.end()) continue;
    const Moment& m = known->second;
    const std::string_view suffix = std::string_view(id).substr(dot + 1);
    if (suffix == "face") {
      // Written as a negated comparison so that a confidence that is not a number is dropped too.
      if (!answer.box || !answer.confidence || !(*answer.confidence >= kFaceConfidence)) continue;
      if (!(answer.box->width > 0) || !(answer.box->height > 0)) continue;
      found.faces[m.ms] = *answer.box;
      double most = 0;
      for (const Box& box : m.boxes) most = std::max(most, faceShareCovered(*answer.box, box));
      // The graphic that covers most decides; shares of several graphics are not added up. The
      // flag's probability is the confidence in the face box, not the share covered.
      if (!m.boxes.empty() && most >= kFaceShare)
        found.flags.push_back({m.ms, Issue::graphicOverFace, *answer.confidence});
      continue;
    }
    const auto issue = fromText<Issue>(suffix);
    if (!issue) continue;
    if (answer.value >= threshold) found.flags.push_back({m.ms, *issue, answer.value});
  }
  std::sort(found.flags.begin(), found.flags.end(), flagOrder);
  return found;
}

QCoro::Task<Screening> screen(std::vector<FrameGrab::Frame> frames, std::map<double, Moment> moments,
                              DecisionClient client) {
  const bool asksFace = client.provider == DecisionProvider::ozi;
  // Never below 1, or the loop below would not advance. Read here because the client is moved away
  // two lines further on.
  const auto batch = static_cast<std::size_t>(std::clamp(client.maxImages(), 1, kBatchSize));
  auto shared = std::make_shared<Shared>();
  shared->client = std::move(client);
  for (std::size_t start = 0; start < frames.size(); start += batch) {
    Request request;
    request.context = Json{{"about", std::string(kAbout)}};
    for (std::size_t i = start; i < std::min(frames.size(), start + batch); ++i) {
      // Numbers start at 1 again in every request, so they mean something only together with that
      // request's own moments.
      const int n = static_cast<int>(i - start) + 1;
      // An exact match on the time: the caller must key the moments by the very values the frames
      // carry.
      const auto found = moments.find(frames[i].ms);
      if (found == moments.end()) continue;  // its number stays used
      const std::string image = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
      request.images[image] = frames[i].jpeg;
      request.context[frameName(n)] = image;
      request.context[frameName(n) + "_edit"] = found->second.summary();
      for (auto& [key, question] : questions(found->second, n, asksFace))
        request.questions.emplace(key, std::move(question));
      request.moments[n] = found->second;
    }
    // Empty only when none of the batch's frames had a moment, because each one that has gets at
    // least the blank-frame question.
    if (!request.questions.empty()) shared->requests.push_back(std::move(request));
  }
  if (shared->requests.empty()) co_return Screening{};
  // A QCoro task starts running when it is created, so both lanes are under way before the first
  // is awaited.
  QCoro::Task<void> first = lane(shared);
  QCoro::Task<void> second = lane(shared);
  co_await first;
  co_await second;
  // Each request's flags are in order and every still is in one request: ordering
  // by time alone keeps the issues of one time in order.
  std::stable_sort(shared->result.flags.begin(), shared->result.flags.end(),
                   [](const Flag& a, const Flag& b) { return a.ms < b.ms; });
  co_return std::move(shared->result);
}

namespace {

// Walks the samples of a span in order, handing each kept one to `keep`: the grid and
// the times after graphics merged as two ascending runs, clamped as the frame grab
// clamps, then thinned. Nothing is listed, so a long edit at a small step costs
// time, never memory.
template <typename Keep>
void walkSamples(const std::vector<double>& afterGraphics, double spanMs, double step, Keep keep) {
  // Stills stay clear of the very end by the frame grab's margin. A span shorter than that margin
  // leaves 0 as the only possible time.
  double upper = spanMs - FrameGrab::kEndMarginMs;
  if (!(upper >= 0)) upper = 0;
  const auto clamp = [&](double t) { return std::min(upper, std::max(t, 0.0)); };
  std::optional<double> grabbed;  // the last time the frame grab's spacing kept
  std::optional<double> thinned;  // the last time kept here
  const auto offer = [&](double t) {
    t = clamp(t);
    if (grabbed && t - *grabbed < FrameGrab::kMinimumSpacingMs) return;
    // Moved on even when the thinning below drops the time, because the frame grab's spacing is
    // judged on its own, before the thinning.
    grabbed = t;
    if (thinned && t - *thinned < kThinningMs) return;
    thinned = t;
    keep(t);
  };
  std::size_t g = 0;
  // Each grid time is computed afresh from k, so rounding errors don't add up over a long edit.
  for (double k = 0;; ++k) {
    const double t = k * step;
    if (!(t < spanMs)) break;
    while (g < afterGraphics.size() && clamp(afterGraphics[g]) < clamp(t)) offer(afterGraphics[g++]);
    // When a graphic's time equals a grid time, the grid goes first and the spacing check then
    // drops the graphic's.
    offer(t);
  }
  while (g < afterGraphics.size()) offer(afterGraphics[g++]);
}

}  // namespace

std::vector<double> sampleTimes(const std::vector<double>& graphicStarts, int maxFrames, double spanMs,
                                double everyMs) {
  if (!(spanMs > 0)) return {};
  const double step = std::max(kShortestStepMs, std::isnan(everyMs) ? kShortestStepMs : everyMs);
  std::vector<double> afterGraphics;
  for (const double start : graphicStarts)
    if (start + kAfterGraphicMs < spanMs) afterGraphics.push_back(std::isnan(start) ? 0 : start + kAfterGraphicMs);
  // walkSamples merges two ascending runs, so this order is a precondition.
  std::sort(afterGraphics.begin(), afterGraphics.end());

  // The samples are walked twice, first to count them and then to pick, so that the picks can be
  // spread evenly without storing the whole list.
  std::size_t count = 0;
  walkSamples(afterGraphics, spanMs, step, [&](double) { ++count; });
  const auto most = static_cast<std::size_t>(std::max(0, maxFrames));
  std::vector<double> picked;
  picked.reserve(std::min(count, most));
  std::size_t index = 0, next = 0;  // the sample walked and the pick it waits for
  // When there are too many, pick number next is the sample at next * count / most: of 10 samples
  // with 4 allowed, numbers 0, 2, 5 and 7. With none allowed, the size check fails first and the
  // division by zero is never reached.
  walkSamples(afterGraphics, spanMs, step, [&](double t) {
    if (count <= most) {
      picked.push_back(t);
    } else if (picked.size() < most && index == next * count / most) {
      picked.push_back(t);
      ++next;
    }
    ++index;
  });
  return picked;
}

std::vector<double> evenTimes(int count, double spanMs) {
  std::vector<double> out;
  if (count <= 0 || !(spanMs > 0)) return out;
  // The middle of each equal part, so neither end is hit: 4 over 8000 ms gives 1000, 3000, 5000
  // and 7000.
  for (int j = 0; j < count; ++j) out.push_back((j + 0.5) * spanMs / count);
  return out;
}

std::vector<double> worstTimes(const std::vector<Flag>& flags, int limit) {
  std::map<double, double> highest;
  for (const Flag& flag : flags) {
    auto [it, added] = highest.emplace(flag.ms, flag.probability);
    if (!added) it->second = std::max(it->second, flag.probability);
  }
  // The map lists times in ascending order and the sort is stable, so of two equally certain times
  // the earlier is kept first.
  std::vector<std::pair<double, double>> byCertainty(highest.begin(), highest.end());
  std::stable_sort(byCertainty.begin(), byCertainty.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<double> out;
  for (std::size_t i = 0; i < byCertainty.size() && static_cast<int>(i) < limit; ++i)
    out.push_back(byCertainty[i].first);
  // Back to the order of time, since the cut above left them by certainty.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace brevanto::FrameReview
