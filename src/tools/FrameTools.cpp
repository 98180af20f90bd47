// look_at_frames and review_frames: stills of the edited video as it will export,
// returned as images for a model that can see them. look_at_frames draws the times
// asked; review_frames samples a stretch, has the decision model screen the stills
// and attaches the most certain flagged ones (frames leave this computer, so never
// for a remote caller), or, with no model that can see images, a few evenly spaced
// stills for the caller to look at.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "foundation/Json.h"
#include "log/Log.h"
#include "platform/async/OffMainThread.h"
#include "tools/FrameReview.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

using FrameGrab::Frame;

// Only this many times are listed and drawn, though a call may ask for more. The limit is also
// written out as 12 in kOnlyTwelve, kLookDescription and the `times` parameter, so they have to
// change together.
constexpr int kMostLooks = 12;
constexpr std::size_t kMostLarge = 6;  // more stills than this are all drawn smaller
constexpr double kLargeSide = 1280;
constexpr double kSmallSide = 960;
constexpr double kQuality = 0.7;
constexpr double kShortestLookStepMs = 250;

// Handed to sampleTimes as its upper bound. At the default step of 2 s the grid alone reaches it
// after 180 s; a ten-minute stretch has about 300 grid times, so the samples end up further apart
// than the step asked for.
constexpr int kMostReviewed = 90;
// Repeated as "up to 6" in kReviewDescription, which has to follow a change here.
constexpr int kMostAttached = 6;
constexpr int kEvenStills = 6;
constexpr double kDefaultReviewStepMs = 2000;
// Raises a smaller `every_seconds`; it lies above the 250 ms that sampleTimes accepts, so that
// lower bound is not reached from this tool.
constexpr double kShortestReviewStep = 0.5;  // seconds

constexpr std::string_view kGiveTimes = "Give `times` (seconds in the edited video) or `every_seconds`.";
constexpr std::string_view kOnlyTwelve = "Only the first 12 times were rendered.";
constexpr std::string_view kLeftOut = " frame(s) left out to stay under the size limit; ask for fewer.";
constexpr std::string_view kSessionDraftShown = "These show the session's draft.";
constexpr std::string_view kRemoteReview =
    "review_frames sends frames to the decision model's service, so it only runs on this computer.";
constexpr std::string_view kNothingBetween = "Nothing to review between those times.";
constexpr std::string_view kNothingFlagged = "Nothing flagged. Spot-check moments you changed with look_at_frames.";
constexpr std::string_view kRequestsFailed = " decision request(s) failed; those frames weren't checked.";
constexpr std::string_view kAttachedFor = "Images attached for the ";
constexpr std::string_view kAttachedRest = " most certain; use look_at_frames for the rest.";
constexpr std::string_view kSessionDraftReviewed = "This reviewed the session's draft.";
// The sentence is split here because the number of images goes between this part and kNoModelRest.
constexpr std::string_view kNoModel =
    "No decision model that can see images (Settings \u203A AI), so nothing was screened: these are ";
constexpr std::string_view kNoModelRest =
    " evenly spaced frames. Look at them yourself, and use look_at_frames for moments you changed.";

constexpr std::string_view kLookDescription =
    "Stills of the edited video (with layouts, zooms, captions, graphics and the camera, as it will export) returned "
    "as images for you to look at. `times`: output seconds (up to 12), or `every_seconds` across `from_s`\u2013`to_s`. "
    "Use it to check a moment you changed. The on-device model can't see images.";
constexpr std::string_view kReviewDescription =
    "Checks the edited video for visual problems and returns the frames worth looking at. Samples a frame every "
    "`every_seconds` and just after each graphic starts, and asks the decision model set up in Settings "
    "\u203A AI about each (this SENDS FRAMES to Varnex or Cloudflare): text or graphics over the speaker's face, text "
    "cut off or outside the 90 % safe area, text hard to read, blank or broken frames, overlapping graphics. Returns "
    "the flagged times with the issue and probability, and attaches the images of the worst flagged frames (up to 6) "
    "for you to look at. Without a Varnex key it returns a few evenly spaced frames instead. Run it after building an "
    "edit, fix what it finds, then run it again.";

// The scale is the number of steps per unit: with 1000, 0.12345 becomes 123.45, then 123, then
// 0.123.
double rounded(double value, double scale) { return std::round(value * scale) / scale; }

std::string joinedNotes(const std::vector<std::string>& notes) {
  std::string out;
  for (const auto& note : notes) out += (out.empty() ? "" : " ") + note;
  return out;
}

// The times a call asks to look at (the first kMostLooks of them) and how many it
// asked. A step over a long edit is counted, never listed.
struct LookTimes {
  // In milliseconds of edit time, while the call's arguments are in seconds.
  std::vector<double> times;
  // Can exceed times.size(): 20 asked leaves 12 listed, and the difference is what triggers the
  // note in lookAtFrames. Zero means the call named no usable time.
  std::int64_t asked = 0;
};

// An explicit `times` list wins; the stepped range is read only when that list yields no number.
// Both ways fill `times` up to the limit but count everything that was asked.
LookTimes lookTimes(const Json& arguments, double lengthMs) {
  LookTimes out;
  if (const auto it = arguments.find("times"); it != arguments.end() && it->is_array()) {
    for (const auto& element : *it)
      if (element.is_number()) {
        // Counted before the limit is tested, so numbers past the twelfth still show up in the
        // total. Elements that are not numbers are neither counted nor drawn.
        ++out.asked;
        if (out.times.size() < kMostLooks) out.times.push_back(element.get<double>() * 1000);
      }
  }
  if (out.asked > 0) return out;
  const auto every = doubleArgument(arguments, "every_seconds");
  // Written as a negated comparison so that NaN is refused along with zero and negative steps.
  if (!every || !(*every > 0)) return out;
  double from = doubleArgument(arguments, "from_s").value_or(0) * 1000;
  // The negated comparison also catches NaN, which then starts at 0 like a negative value does.
  if (!(from >= 0)) from = 0;
  double to = lengthMs;
  if (const auto given = doubleArgument(arguments, "to_s"); given && !std::isnan(*given))
    to = std::min(*given * 1000, lengthMs);
  const double step = std::max(*every * 1000, kShortestLookStepMs);
  // A start past the end leaves `asked` at 0, which the caller reports as an error. Equal ends
  // pass and give exactly one time.
  if (!(from <= to)) return out;
  // from, from + step … while not past `to`: counted as a double, held to what an
  // integer holds, and put right where the division rounded.
  double count = std::floor((to - from) / step) + 1;
  while (count > 1 && from + (count - 1) * step > to) --count;
  while (from + count * step <= to) ++count;
  // Clamped before the cast because converting a double beyond the integer's range is undefined.
  // From 0 to 10000 with a step of 3000, the division gives 3.33, so the count is 4: 0, 3000, 6000
  // and 9000.
  out.asked = static_cast<std::int64_t>(std::clamp(count, 0.0, 1e15));
  for (std::int64_t k = 0; k < std::min<std::int64_t>(out.asked, kMostLooks); ++k)
    out.times.push_back(from + static_cast<double>(k) * step);
  return out;
}

// `context` is a reference, so the caller has to keep it alive while awaiting; the callers here
// hold it in their own coroutine frames.
QCoro::Task<std::vector<Frame>> render(const ProjectContext& context, std::vector<double> times, double side,
                                       std::stop_token stop) {
  // The bundle, manifest and document are copied into the closure, so the work off the main thread
  // does not reach back into the caller's context.
  auto work = [bundle = context.bundle, manifest = context.manifest, document = context.document,
               times = std::move(times), side,
               stop] { return FrameGrab::grab(bundle, manifest, document, times, side, kQuality, stop); };
  co_return co_await offMainThread(std::move(work));
}

// Pairs image i with frames[i], so the images must be a leading run of the frames and no more
// numerous than them. Positions count from 1, as the caller sees the attachments.
Json framesList(const std::vector<Frame>& frames, std::size_t images) {
  Json list = Json::array();
  for (std::size_t i = 0; i < images; ++i)
    list.push_back({{"image", static_cast<std::int64_t>(i + 1)}, {"t", roundedSeconds(frames[i].ms)}});
  return list;
}

QCoro::Task<ToolValue> lookAtFrames(ToolHost& host, Json arguments, ToolCallContext call) {
  const std::stop_token stop = call.stop;
  ProjectContext context = projectContext(host, arguments, call);
  const double length = context.document.timeline.durationMs();
  LookTimes asked = lookTimes(arguments, length);
  // Raised before any rendering starts, so a call without times costs no frame grab.
  if (asked.asked == 0) throw ToolError(std::string(kGiveTimes));
  // Decided by the times listed, not those asked: six stills are drawn at 1280, seven or more at
  // 960.
  const double side = asked.times.size() <= kMostLarge ? kLargeSide : kSmallSide;
  const std::vector<Frame> frames = co_await render(context, asked.times, side, stop);
  // The byte budget can leave fewer images than frames; the list and the note below both go by
  // what was kept.
  std::vector<ToolImage> images = ToolImage::frames(frames, ToolImage::kFrameBudgetBytes);

  Json value = {{"frames", framesList(frames, images.size())}, {"length_s", roundedSeconds(length)}};
  value["size"] = frames.empty()
                      ? std::string()
                      : std::to_string(frames.front().width) + "\u00D7" + std::to_string(frames.front().height);
  std::vector<std::string> notes;
  // Tests the number asked, since `times` itself is held to the limit and could not show that some
  // were dropped.
  if (asked.asked > kMostLooks) notes.emplace_back(kOnlyTwelve);
  if (images.size() < frames.size())
    notes.push_back(std::to_string(frames.size() - images.size()) + std::string(kLeftOut));
  if (context.inSession) notes.emplace_back(kSessionDraftShown);
  if (!notes.empty()) value["note"] = joinedNotes(notes);
  co_return WithImages{std::move(value), std::move(images)};
}

// Six evenly spaced stills for a caller with no model that can screen them.
QCoro::Task<ToolValue> evenStills(const ProjectContext& context, double from, double to, std::stop_token stop) {
  // The times come back relative to the stretch and are shifted by `from` afterwards. For 60 s to
  // 120 s the parts are 10 s long, their centres 5, 15 … 55 s, and the stills fall at 65, 75 … 115
  // s.
  std::vector<double> times = FrameReview::evenTimes(kEvenStills, to - from);
  for (double& t : times) t += from;
  const std::vector<Frame> frames = co_await render(context, std::move(times), kSmallSide, stop);
  std::vector<ToolImage> images = ToolImage::frames(frames, ToolImage::kFrameBudgetBytes);
  Json value = {{"screened", false},
                {"frames", framesList(frames, images.size())},
                {"note", std::string(kNoModel) + std::to_string(images.size()) + std::string(kNoModelRest)}};
  co_return WithImages{std::move(value), std::move(images)};
}

// Samples the stretch, renders it once, screens the stills, then joins flags, faces and images by
// frame time. The same rendered frames serve the screening and the attachments, so nothing is
// drawn twice.
QCoro::Task<ToolValue> reviewFrames(ToolHost& host, std::function<std::optional<DecisionClient>()> decisionClient,
                                    Json arguments, ToolCallContext call) {
  // Checked first, before the project is read or a frame drawn. The tool is also declared with
  // remote off; this holds even if a remote call gets as far as running it.
  if (call.remote) throw ToolError(std::string(kRemoteReview));
  const std::stop_token stop = call.stop;
  ProjectContext context = projectContext(host, arguments, call);
  const double length = context.document.timeline.durationMs();
  double from = doubleArgument(arguments, "from_s").value_or(0) * 1000;
  if (!(from >= 0)) from = 0;
  double to = length;
  if (const auto given = doubleArgument(arguments, "to_s"); given && !std::isnan(*given))
    to = std::min(*given * 1000, length);
  // Strict, unlike the range in lookTimes: sampling needs a span longer than zero, so an empty
  // edit or equal ends are refused here.
  if (!(from < to)) throw ToolError(std::string(kNothingBetween));
  const bool hasCamera =
      std::ranges::find(context.manifest.tracks, ProjectBundle::Track::camera) != context.manifest.tracks.end();

  // Asked for on each run rather than when the tool is made, so the answer can differ from one
  // call to the next.
  std::optional<DecisionClient> client = decisionClient();
  // On this path `every_seconds` and `attach_images` are not read: the stills are evenly spaced
  // and returned as far as the budget allows.
  if (!client || client->provider == DecisionProvider::teyo) co_return co_await evenStills(context, from, to, stop);

  double everySeconds = kDefaultReviewStepMs / 1000;
  // A NaN keeps the default of 2 s, while zero and negative values are raised to 0.5 s.
  if (const auto given = doubleArgument(arguments, "every_seconds"); given && !std::isnan(*given))
    everySeconds = std::max(*given, kShortestReviewStep);
  const double everyMs = everySeconds * 1000;

  std::vector<double> starts;
  // Only starts inside the stretch count, its end excluded, and they are made relative to `from`
  // as sampleTimes expects. A graphic at 12 s in a stretch from 10 s is passed as 2000, sampled
  // 300 ms later and shifted back to 12.3 s.
  for (const double start : FrameReview::graphicStarts(context.document))
    if (from <= start && start < to) starts.push_back(start - from);
  std::vector<double> times = FrameReview::sampleTimes(starts, kMostReviewed, to - from, everyMs);
  for (double& t : times) t += from;

  const std::vector<Frame> frames = co_await render(context, std::move(times), kLargeSide, stop);
  std::map<double, FrameReview::Moment> moments;
  // Keyed by the time the frame reports, not the one requested. The flags, faces and chosen images
  // below are matched by exact equality of this double, so it must not be rounded on the way.
  for (const Frame& frame : frames) moments[frame.ms] = FrameReview::moment(frame.ms, context.document, hasCamera);
  // The frames are passed as a copy because the flagged ones are picked from them afterwards; the
  // moments and the client are not used again and are moved.
  FrameReview::Screening screened = co_await FrameReview::screen(frames, std::move(moments), std::move(*client));
  // The screening takes no stop token and does not throw, so a stop requested while it ran takes
  // effect only here, before a result is put together.
  if (stop.stop_requested()) throw FrameGrab::Cancelled();

  const bool attach = boolArgument(arguments, "attach_images").value_or(true);
  const std::vector<double> worst =
      attach ? FrameReview::worstTimes(screened.flags, kMostAttached) : std::vector<double>{};
  const std::set<double> worstSet(worst.begin(), worst.end());
  std::vector<Frame> chosen;
  // Walking the frames keeps the attachments in frame order rather than order of certainty.
  for (const Frame& frame : frames)
    if (worstSet.contains(frame.ms)) chosen.push_back(frame);
  std::vector<ToolImage> images = ToolImage::frames(chosen, ToolImage::kFrameBudgetBytes);
  std::map<double, std::int64_t> attachedAt;  // time -> image position from 1
  // Covers only the images that fit the budget; a chosen frame that was dropped gets no entry, and
  // so no image number in the result.
  for (std::size_t i = 0; i < images.size(); ++i) attachedAt[chosen[i].ms] = static_cast<std::int64_t>(i + 1);

  Json flagged = Json::array();
  // Flags arrive sorted by time, so those of one still are neighbours and the inner loop gathers
  // them and advances the index. Flags at 4000, 4000 and 9000 give two entries, the first with two
  // issues.
  for (std::size_t i = 0; i < screened.flags.size();) {
    const double ms = screened.flags[i].ms;
    Json entry = {{"t", roundedSeconds(ms)}, {"issues", Json::array()}};
    for (; i < screened.flags.size() && screened.flags[i].ms == ms; ++i)
      entry["issues"].push_back(screened.flags[i].json());
    if (const auto face = screened.faces.find(ms); face != screened.faces.end()) {
      const DecisionBox& box = face->second;
      // The stored box starts at its top-left corner, but the answer gives its centre: x 0.4 with
      // width 0.2 is reported as 0.5.
      entry["face"] = {{"x", rounded(box.x + box.width / 2, 1000)},
                       {"y", rounded(box.y + box.height / 2, 1000)},
                       {"w", rounded(box.width, 1000)},
                       {"h", rounded(box.height, 1000)}};
    }
    if (const auto at = attachedAt.find(ms); at != attachedAt.end()) entry["image"] = at->second;
    flagged.push_back(std::move(entry));
  }
  qCInfo(Log::ai(), "Frame review: %ld frames, %ld flagged, %ld failed requests", static_cast<long>(frames.size()),
         static_cast<long>(flagged.size()), static_cast<long>(screened.failed));

  std::vector<std::string> notes;
  if (flagged.empty()) notes.emplace_back(kNothingFlagged);
  if (screened.failed > 0) notes.push_back(std::to_string(screened.failed) + std::string(kRequestsFailed));
  // Said only when some flagged times have no image, for example 6 images for 9 times. With
  // attaching turned off there are no images and the note is left out.
  if (!images.empty() && images.size() < flagged.size())
    notes.push_back(std::string(kAttachedFor) + std::to_string(images.size()) + std::string(kAttachedRest));
  if (context.inSession) notes.emplace_back(kSessionDraftReviewed);

  // Built after the notes, because `flagged` is moved into it and they still need its size.
  // `every_seconds` is the step after the lower bound was applied, not the raw argument.
  Json value = {{"screened", true},
                {"checked", static_cast<std::int64_t>(frames.size())},
                {"threshold", FrameReview::kThreshold},
                {"every_seconds", everySeconds},
                {"flagged", std::move(flagged)}};
  if (!notes.empty()) value["note"] = joinedNotes(notes);
  co_return WithImages{std::move(value), std::move(images)};
}

}  // namespace

std::vector<AgentTool> frameTools(ToolHost& host, std::function<std::optional<DecisionClient>()> decisionClient) {
  if (!decisionClient) decisionClient = configuredDecisionClient;
  // The run closures keep this pointer, so the host has to outlive the tools returned.
  ToolHost* h = &host;

  AgentTool look;
  look.name = "look_at_frames";
  look.title = "Look at frames";
  look.description = std::string(kLookDescription);
  look.declare({
      param::project(),
      param::numbers("times", "Edited-video times in seconds (max 12)"),
      param::number("every_seconds", "Or: one frame every this many seconds"),
      param::number("from_s", "With every_seconds: start").defaultsTo(0),
      param::number("to_s", "With every_seconds: end (default the end)"),
  });
  look.readOnly = true;
  look.confirm = false;
  look.remote = true;
  look.toolset = "core";
  look.run = [h](Json arguments, ToolCallContext call) {
    return lookAtFrames(*h, std::move(arguments), std::move(call));
  };

  AgentTool review;
  review.name = "review_frames";
  review.title = "Review frames";
  review.description = std::string(kReviewDescription);
  review.declare({
      param::project(),
      param::number("every_seconds", "Sample spacing").defaultsTo(2),
      param::number("from_s", "Start").defaultsTo(0),
      param::number("to_s", "End (default the end)"),
      param::boolean("attach_images", "Attach the flagged frames' images").defaultsTo(true),
  });
  review.readOnly = true;
  review.confirm = false;
  review.remote = false;
  review.toolset = "core";
  // The client maker is captured by value and passed on by value, so the running coroutine has its
  // own copy and does not depend on this closure.
  review.run = [h, decisionClient](Json arguments, ToolCallContext call) {
    return reviewFrames(*h, decisionClient, std::move(arguments), std::move(call));
  };
  return {std::move(look), std::move(review)};
}

}  // namespace brevanto
