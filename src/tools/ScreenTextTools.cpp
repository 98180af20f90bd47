// zoom_to_text, find_sensitive_text and blur_sensitive_text: the recorded screen
// read on this computer, a zoom on a named label, and private data found and
// hidden under blur or pixelate masks.
#include "tools/ScreenTextTools.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>

#include <sys/stat.h>

#include <fmt/format.h>

#include "assistant/llm/LLMProviderSettings.h"
#include "config/Settings.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "log/Log.h"
#include "model/looks/CanvasStyle.h"
#include "model/looks/LayoutDesign.h"
#include "platform/async/OffMainThread.h"
#include "tools/ProjectContext.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr double kFindStepMs = 2000;
constexpr double kZoomMs = 2500;
constexpr double kZoomScale = 1.8;
constexpr double kDefaultIntervalMs = 1000;
constexpr double kShortestIntervalMs = 500;
constexpr double kLongestIntervalMs = 5000;
// The scan asks the language model on this computer unless told not to.
constexpr bool kAskModelByDefault = true;
constexpr double kBoxPadding = 0.006;
constexpr std::size_t kMostModelLines = 300;
constexpr double kShortestMaskMs = 200;
constexpr double kMaskFadeMs = 120;
constexpr double kSmallestMask = 0.02;
constexpr std::string_view kScreenMovie = "screen.mov";
constexpr std::string_view kZoomTitle = "Zoom to Text";
constexpr std::string_view kBlurTitle = "Blur Sensitive Text";

namespace Say {
constexpr std::string_view passText = "Pass `text`.";
constexpr std::string_view emptyEdit = "The edit is empty.";
constexpr std::string_view noModel =
    "No language model is set up on this computer, so only patterns were checked (keys, emails, cards…), not names "
    "or addresses.";
constexpr std::string_view nothingFound = "Nothing sensitive found on screen.";
constexpr std::string_view noneChosen = "No findings match those ids/kinds.";
constexpr std::string_view allCut = "Those findings are in parts cut from the edit.";
constexpr std::string_view zoomed =
    "These findings overlap a zoom; the mask is fixed on the canvas, so check them or remove the zoom.";
constexpr std::string_view fillCanvas =
    "The canvas follows the cursor, so masks span its full width at the text's height.";
constexpr std::string_view unreadable = "Couldn't read the screen recording, so nothing was checked.";
constexpr std::string_view unreadFrames = "{} of {} sampled frames couldn't be read.";
constexpr std::string_view staleIds =
    "The edit or the scan settings changed since find_sensitive_text; call it again and pass its new ids.";
constexpr std::string_view movedScreen =
    "These findings show where the layout moves, shrinks or hides the screen; the mask is placed as for the full "
    "screen, so check them or change the layout there.";
}  // namespace Say

// A member of an object by name; none for anything else. The coroutines below read
// and write members through these: GCC 12 can't keep a string literal forwarded to
// the JSON library's templates across a suspension.
const Json* memberOf(const Json& j, const std::string& key) {
  if (!j.is_object()) return nullptr;
  const auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}
void put(Json& j, const std::string& key, Json value) { j[key] = std::move(value); }

double rounded(double value, int decimals) {
  const double k = std::pow(10.0, decimals);
  return std::round(value * k) / k;  // halves away from zero
}

// A scan for a worker, its stop turned into the tool's sentence. Not a coroutine:
// the work is moved onto the worker before anything waits.
template <class F>
auto scanWork(F scan) {
  return [scan = std::move(scan)]() mutable {
    try {
      return scan();
    } catch (const ScreenText::ScanStopped& e) {
      throw ToolError(e.what());
    }
  };
}

// Progress of a long scan in the log, every tenth of it.
std::function<void(std::size_t, std::size_t)> loggedProgress(std::string what) {
  auto last = std::make_shared<std::atomic<int>>(0);
  return [what = std::move(what), last](std::size_t done, std::size_t total) {
    if (total < 20) return;
    const int tenth = static_cast<int>(done * 10 / total);
    int seen = last->load();
    while (tenth > seen)
      if (last->compare_exchange_weak(seen, tenth)) {
        qCInfo(Log::editor, "%s: %zu of %zu frames", what.c_str(), done, total);
        break;
      }
  };
}

LocalModel modelOf(const ScreenTextSetup& setup) {
  if (setup.model) return setup.model();
  return LocalModel(LLMProviderSettings::load(*Settings::standard()));
}

// ---- zoom_to_text ---------------------------------------------------------------------

// Why the applier refused the only operation of a summary; empty when it applied.
std::string refusalOf(const Json& summary) {
  const Json* applied = summary.contains("applied") ? &summary["applied"] : nullptr;
  if (!applied || !applied->is_number() || applied->get<double>() > 0) return {};
  const Json* skipped = summary.contains("skipped") ? &summary["skipped"] : nullptr;
  if (!skipped || !skipped->is_array() || skipped->empty() || !(*skipped)[0].contains("reason")) return {};
  return (*skipped)[0]["reason"].get<std::string>();
}

Json foundJSON(double atMs, const ScreenText::Hit& hit) {
  return {{"atMs", static_cast<std::int64_t>(atMs)},
          {"x", rounded(hit.centerX, 3)},
          {"y", rounded(hit.centerY, 3)},
          {"line", hit.text}};
}

QCoro::Task<ToolValue> zoomToText(ToolHost& host, ScreenTextSetup setup, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  const std::optional<std::string> text = stringArgument(arguments, "text");
  if (!text) throw ToolError(std::string(Say::passText));
  const Timeline timeline = context.document.timeline;  // the context moves into the edit below
  const double length = timeline.durationMs();
  std::vector<double> times;
  const Json* at = memberOf(arguments, "output_ms");
  if (at && at->is_number())
    if (const auto position = timeline.sourcePosition(at->get<double>())) times.push_back(position->sourceMs);
  if (times.empty() && !timeline.segments.empty())
    for (double t = 0; t < length; t += kFindStepMs)
      if (const auto position = timeline.sourcePosition(t)) times.push_back(position->sourceMs);

  ScreenText::ScanOptions options = setup.scan;
  options.stop = call.stop;
  if (!options.progress) options.progress = loggedProgress("Looking for text on the screen");
  const fs::path movie = context.bundle.url / std::string(kScreenMovie);
  const std::string query = *text;
  auto work = scanWork([=] { return ScreenText::find(query, movie, times, options); });
  const std::vector<ScreenText::Hit> hits = co_await offMainThread(std::move(work));

  const std::optional<double> first = hits.empty() ? std::nullopt : timeline.outputMs(hits.front().sourceMs);
  if (!first) {
    const std::string moment = times.size() == 1 ? std::string(" at that moment") : std::string();
    throw ToolError("Couldn't find “" + *text + "” on screen" + moment + ". Check the spelling as it appears.");
  }
  const double duration = doubleArgument(arguments, "duration_ms").value_or(kZoomMs);
  const double scale = doubleArgument(arguments, "scale").value_or(kZoomScale);
  const double end = std::min(*first + duration, length);
  const ScreenText::Hit& hit = hits.front();
  std::vector<EditOp> ops;
  ops.emplace_back(EditOp::AddZoom{*first, end, scale, hit.centerX, hit.centerY});
  Json summary = co_await applyOps(std::move(ops), std::move(context), QString::fromStdString(std::string(kZoomTitle)));
  // A refused zoom (too short near the end of the edit, say) is the tool's answer.
  if (const std::string refusal = refusalOf(summary); !refusal.empty()) throw ToolError(refusal);
  put(summary, "found", foundJSON(*first, hit));
  Json also = Json::array();
  for (std::size_t i = 1; i < hits.size(); ++i)
    if (const auto ms = timeline.outputMs(hits[i].sourceMs)) also.push_back(static_cast<std::int64_t>(*ms));
  put(summary, "alsoSeenAtMs", std::move(also));
  co_return summary;
}

// ---- the sensitive-text scan ------------------------------------------------------------

using ScanEntry = SensitiveScanCache::Entry;

// A scan's entry, and whether it came from the cache rather than from the frames.
struct Scan {
  ScanEntry entry;
  bool reused = false;
};

// Which file the screen recording is: a recording replaced or deleted since the
// last scan is scanned again, so no finding of the old one is handed out for it.
std::string recordingStamp(const fs::path& movie) {
  struct stat status {};
  if (::stat(movie.c_str(), &status) != 0) return "none";
  return fmt::format("{}:{}:{}:{}.{}", status.st_dev, status.st_ino, status.st_size, status.st_mtim.tv_sec,
                     status.st_mtim.tv_nsec);
}

std::string scanSignature(double interval, bool useModel, const Timeline& timeline, const fs::path& movie) {
  std::string out = fmt::format("{}|{}|", interval, useModel ? "true" : "false");
  for (std::size_t i = 0; i < timeline.segments.size(); ++i) {
    const auto& s = timeline.segments[i];
    out += fmt::format("{}{}-{}", i ? "," : "", s.sourceStartMs, s.sourceEndMs);
  }
  return out + "|" + recordingStamp(movie);
}

// The sampling interval (a number, else 1000, held to 500–5000) and whether the
// model is asked (a boolean or a number, else yes).
std::pair<double, bool> scanSettings(const Json& arguments) {
  const Json* interval = memberOf(arguments, "interval_ms");
  const Json* model = memberOf(arguments, "use_model");
  return {std::clamp(interval && interval->is_number() ? interval->get<double>() : kDefaultIntervalMs,
                     kShortestIntervalMs, kLongestIntervalMs),
          model && (model->is_boolean() || model->is_number())
              ? boolArgument(arguments, "use_model").value_or(kAskModelByDefault)
              : kAskModelByDefault};
}

QCoro::Task<Scan> sensitiveScan(ProjectContext context, Json arguments, ScreenTextSetup setup, std::stop_token stop) {
  const auto [interval, useModel] = scanSettings(arguments);

  const Timeline& timeline = context.document.timeline;
  const std::string key = context.bundle.url.string();
  const fs::path movie = context.bundle.url / std::string(kScreenMovie);
  const std::string signature = scanSignature(interval, useModel, timeline, movie);
  auto& cache = SensitiveScanCache::entries();
  if (auto it = cache.find(key); it != cache.end() && it->second.signature == signature)
    co_return Scan{it->second, true};
  if (timeline.segments.empty()) throw ToolError(std::string(Say::emptyEdit));

  std::vector<double> times;
  const double d = std::max(1.0, timeline.durationMs());
  for (double t = 0; t < d; t += interval)
    if (const auto position = timeline.sourcePosition(t)) times.push_back(position->sourceMs);

  ScreenText::ScanOptions options = setup.scan;
  options.stop = stop;
  if (!options.progress) options.progress = loggedProgress("Looking for private data on the screen");
  const bool askModel = useModel;  // a structured binding cannot be captured everywhere
  const auto keep = [askModel](const ScreenText::Line& line) {
    return !line.spanBoxes.empty() ||
           (askModel && SensitiveText::isModelCandidate(trimHorizontalWhitespace(line.text)));
  };
  auto work = scanWork([=] { return ScreenText::read(movie, times, SensitiveText::matchByteRanges, keep, options); });
  const ScreenText::Reading reading = co_await offMainThread(std::move(work));
  // A screen that could not be read at all was not checked: saying nothing was
  // found would let the secrets on it through.
  if (!times.empty() && reading.framesRead == 0) throw ToolError(std::string(Say::unreadable));
  const std::vector<ScreenText::Line>& lines = reading.lines;

  std::vector<SensitiveText::Sighting> sightings = SensitiveText::sightings(lines);
  ScanEntry entry{signature, {}, false, {}};
  if (reading.framesRead < times.size())
    entry.notes.push_back(
        fmt::format(fmt::runtime(Say::unreadFrames), times.size() - reading.framesRead, times.size()));
  if (useModel) {
    const LocalModel model = modelOf(setup);
    if (!model.isAvailable()) {
      entry.notes.emplace_back(Say::noModel);
    } else {
      const SensitiveText::Review review =
          co_await SensitiveText::reviewLines(SensitiveText::modelCandidates(lines, kMostModelLines), model, stop);
      if (stop.stop_requested()) throw ToolError(ScreenText::ScanStopped().what());
      if (review.failedBatches > 0)
        entry.notes.push_back(fmt::format("The on-device model skipped {} batch(es) of lines.", review.failedBatches));
      for (const ScreenText::Line& line : lines)
        if (line.spanBoxes.empty() && review.flagged.contains(std::string(trimHorizontalWhitespace(line.text))))
          sightings.push_back({SensitiveText::Kind::personal, line.text,
                               SensitiveText::preview(line.text, SensitiveText::Kind::personal), line.box, line.frame,
                               line.sourceMs, SensitiveText::Source::model});
      entry.modelUsed = true;
    }
  }
  entry.findings = SensitiveText::find(std::move(sightings), interval, kBoxPadding, timeline.sourceDurationMs);
  cache = {{key, entry}};
  co_return Scan{std::move(entry), false};
}

std::optional<std::set<SensitiveText::Kind>> kindsArgument(const Json& arguments) {
  const Json* list = memberOf(arguments, "kinds");
  if (!list || !list->is_array()) return std::nullopt;
  std::set<SensitiveText::Kind> kinds;
  for (const Json& v : *list)
    if (v.is_string())
      if (const auto k = SensitiveText::kindNamed(v.get<std::string>())) kinds.insert(*k);
  return kinds;
}

Json findingJSON(const SensitiveText::Finding& f, const std::vector<Timeline::Segment>& segments) {
  const auto spans = SensitiveText::outputSpans(f, segments);
  double from = 0, to = 0;
  if (!spans.empty()) {
    from = spans.front().first;
    to = spans.front().second;
    for (const auto& [lo, hi] : spans) from = std::min(from, lo), to = std::max(to, hi);
  }
  return {{"id", f.id},
          {"kind", SensitiveText::rawName(f.kind)},
          {"preview", f.preview},
          {"source", SensitiveText::rawName(f.source)},
          {"box",
           {{"x", rounded(f.box.midX(), 3)},
            {"y", rounded(f.box.midY(), 3)},
            {"w", rounded(f.box.width, 3)},
            {"h", rounded(f.box.height, 3)}}},
          {"from", rounded(from / 1000, 2)},
          {"to", rounded(to / 1000, 2)},
          {"source_from", rounded(f.fromMs / 1000, 2)},
          {"source_to", rounded(f.toMs / 1000, 2)}};
}

QCoro::Task<ToolValue> findSensitiveText(ToolHost& host, ScreenTextSetup setup, Json arguments, ToolCallContext call) {
  const ProjectContext context = projectContext(host, arguments, call);
  const ScanEntry entry = (co_await sensitiveScan(context, arguments, setup, call.stop)).entry;
  const auto kinds = kindsArgument(arguments);
  Json findings = Json::array();
  for (const auto& f : entry.findings)
    if (!kinds || kinds->contains(f.kind)) findings.push_back(findingJSON(f, context.document.timeline.segments));
  Json out = {{"count", findings.size()}, {"model_used", entry.modelUsed}, {"notes", entry.notes}};
  put(out, "findings", std::move(findings));
  co_return out;
}

// ---- blur_sensitive_text ------------------------------------------------------------------

Json nothingAdded(std::string_view message) { return {{"added", 0}, {"message", message}}; }

// Whether a segment plays part of a finding's source range (a freeze one touching it).
bool holds(const Timeline::Segment& segment, const SensitiveText::Finding& f) {
  const double lo = std::max(segment.sourceStartMs, f.fromMs), hi = std::min(segment.sourceEndMs, f.toMs);
  return segment.isFreeze() ? hi >= lo : hi > lo;
}

// Whether what a segment shows puts the recorded screen anywhere but its place on
// the canvas: a design whose screen slot is not the whole canvas, or a classic
// layout that shrinks the screen beside the camera or shows the camera alone (the
// classic layouts show the screen as it is when the take has no camera).
bool movesScreen(const SegmentShown& shown, const CanvasStyle::Size& canvas, bool hasCamera) {
  constexpr double kNear = 0.005;
  if (const LayoutDesign* design = shown.design()) {
    const auto& screen = design->arrangement(canvas.width, canvas.height).screen;
    return !screen || std::abs(screen->x) > kNear || std::abs(screen->y) > kNear || std::abs(screen->w - 1) > kNear ||
           std::abs(screen->h - 1) > kNear;
  }
  if (!hasCamera) return false;
  switch (*shown.layout()) {
    case SegmentLayout::split:
    case SegmentLayout::stack:
    case SegmentLayout::camera:
      return true;
    case SegmentLayout::pip:
    case SegmentLayout::screen:
    case SegmentLayout::facecam:
      return false;
  }
  return false;
}

std::optional<std::set<std::string>> idsArgument(const Json& arguments) {
  const Json* list = memberOf(arguments, "ids");
  if (!list || !list->is_array()) return std::nullopt;
  std::set<std::string> ids;
  for (const Json& v : *list)
    if (v.is_string()) ids.insert(v.get<std::string>());
  return ids;
}

QCoro::Task<ToolValue> blurSensitiveText(ToolHost& host, ScreenTextSetup setup, Json arguments, ToolCallContext call) {
  const Scan scan = co_await sensitiveScan(projectContext(host, arguments, call), arguments, setup, call.stop);
  const ScanEntry& entry = scan.entry;
  // The project as it is now: changes made while the scan ran are kept.
  ProjectContext context = projectContext(host, arguments, call);

  const auto kinds = kindsArgument(arguments);
  const auto ids = idsArgument(arguments);
  // Ids come from an earlier find_sensitive_text. When its scan no longer fits (the
  // settings or the cuts changed), the new scan numbers its findings afresh and the
  // same id may name other text: masking that would leave the secret showing.
  if (ids && !ids->empty() && !scan.reused) throw ToolError(std::string(Say::staleIds));
  std::vector<const SensitiveText::Finding*> chosen;
  for (const auto& f : entry.findings)
    if ((!kinds || kinds->contains(f.kind)) && (!ids || ids->contains(f.id))) chosen.push_back(&f);
  if (chosen.empty()) co_return nothingAdded(entry.findings.empty() ? Say::nothingFound : Say::noneChosen);

  const auto styleName = stringArgument(arguments, "style");
  const MaskStyle style = styleName == "pixelate" ? MaskStyle::pixelate : MaskStyle::blur;
  const std::string label = style == MaskStyle::pixelate ? "Pixelate" : "Blur";

  // Where the recorded screen stands on the canvas. A take without a known screen
  // size is placed as if it were 1920 × 1080: only the proportions matter.
  CanvasStyle::Size source{static_cast<double>(context.manifest.screenSize.width),
                           static_cast<double>(context.manifest.screenSize.height)};
  if (source.width <= 0 || source.height <= 0) source = {1920, 1080};
  EditDocument document = context.document;
  const CanvasStyle::Size canvas = document.canvas.renderSize(source);
  const CanvasStyle::Rect screen = document.canvas.screenFrame(source, canvas);
  const bool followsCursor = document.canvas.screenFit == CanvasStyle::ScreenFit::fill;
  const bool hasCamera =
      context.manifest.cameraSize || (context.manifest.cameras && !context.manifest.cameras->empty());

  Timeline& timeline = document.timeline;
  Json added = Json::array(), findingIds = Json::array(), zoomedIds = Json::array(), movedIds = Json::array();
  for (const SensitiveText::Finding* f : chosen) {
    findingIds.push_back(f->id);
    const Rect& b = f->box;
    Box box;
    if (followsCursor || canvas.width <= 0 || canvas.height <= 0) {
      box = {0.5, std::clamp(b.midY(), 0.0, 1.0), 1, b.height};
    } else {
      box.x = std::clamp((screen.x + b.midX() * screen.width) / canvas.width, 0.0, 1.0);
      box.y = std::clamp((screen.y + b.midY() * screen.height) / canvas.height, 0.0, 1.0);
      box.w = std::clamp(b.width * screen.width / canvas.width, kSmallestMask, 1.0);
      box.h = b.height * screen.height / canvas.height;
    }
    box.h = std::clamp(box.h, kSmallestMask, 1.0);
    if (std::ranges::any_of(timeline.zooms, [&](const Timeline::Zoom& z) {
          return z.sourceStartMs < f->toMs && z.sourceEndMs > f->fromMs;
        }))
      zoomedIds.push_back(f->id);
    if (std::ranges::any_of(timeline.segments, [&](const Timeline::Segment& segment) {
          return holds(segment, *f) && movesScreen(document.shown(segment), canvas, hasCamera);
        }))
      movedIds.push_back(f->id);
    for (const auto& [lo, hi] : SensitiveText::outputSpans(*f, timeline.segments)) {
      // The mask covers fully from the first moment the text may show to the last:
      // its fades lie outside the span (none before the edit's start), never inside.
      const double fadeIn = lo >= kMaskFadeMs ? kMaskFadeMs : 0;
      const double start = lo - fadeIn;
      const double duration = fadeIn + std::max(hi - lo, kShortestMaskMs) + kMaskFadeMs;
      const std::size_t track = timeline.overlayTrack(start, duration);
      TrackItem item;
      item.id = timeline.nextItemID();
      item.kind = TrackItem::Kind::mask;
      item.title = label + " (" + std::string(SensitiveText::rawName(f->kind)) + ")";
      item.anchor = Anchor::output(start);
      item.durationMs = duration;
      item.box = box;
      item.fadeInMs = fadeIn;
      item.fadeOutMs = kMaskFadeMs;
      item.maskStyle = style;
      added.push_back(item.id);
      timeline.tracks[track].items.push_back(std::move(item));
    }
  }
  if (added.empty()) co_return nothingAdded(Say::allCut);
  std::vector<DocumentChange> changes = DocumentChange::between(context.document, document);
  co_await changeProject(std::move(changes), std::move(context), QString::fromStdString(std::string(kBlurTitle)));
  Json out = {{"added", added.size()}, {"items", std::move(added)}, {"findings", std::move(findingIds)}};
  if (!zoomedIds.empty()) {
    put(out, "zoomed", std::move(zoomedIds));
    put(out, "note", Say::zoomed);
  }
  if (!movedIds.empty()) {
    put(out, "moved", std::move(movedIds));
    put(out, "moved_note", Say::movedScreen);
  }
  if (followsCursor) put(out, "fill_canvas", Say::fillCanvas);
  co_return out;
}

// The kinds to keep, by name. The names stay in the items' schema as written, so a
// call is not held to them: the handlers pass over a name no kind has.
ToolParameter kindsParameter(std::string description) {
  std::vector<std::string> names;
  for (auto k : SensitiveText::allKinds()) names.emplace_back(SensitiveText::rawName(k));
  return param::list("kinds", std::move(description), {{"type", "string"}, {"description", ""}, {"enum", names}});
}

// The scan's sampling interval in milliseconds, held to 500 to 5000.
ToolParameter intervalParameter(std::string description) {
  return param::number("interval_ms", std::move(description))
      .range(kShortestIntervalMs, kLongestIntervalMs, "ms")
      .clamped()
      .defaultsTo(kDefaultIntervalMs);
}

}  // namespace

namespace SensitiveText {

const Json& verdictSchema() {
  static const Json schema = {
      {"type", "object"},
      {"properties",
       {{"flagged",
         {{"type", "array"},
          {"description",
           "Only the lines that reveal private information about a real person or account; empty if none"},
          {"minItems", 0},
          {"maxItems", kMostVerdicts},
          {"items",
           {{"type", "object"},
            {"properties",
             {{"line", {{"type", "integer"}, {"description", "The line's number"}}},
              {"kind",
               {{"type", "string"},
                {"description", "What it reveals"},
                {"enum", {"name", "address", "account_number", "personal_detail"}}}}}},
            {"required", {"line", "kind"}}}}}}}},
      {"required", {"flagged"}}};
  return schema;
}

// The valid line numbers of a verdicts answer; throws when it has no list.
std::vector<std::size_t> flaggedLines(const Json& answer, std::size_t batchSize) {
  const Json* flagged = memberOf(answer, "flagged");
  if (!flagged || !flagged->is_array()) throw Error("The model's answer has no list of flagged lines.");
  std::vector<std::size_t> lines;
  for (const Json& verdict : *flagged) {
    const Json* line = memberOf(verdict, "line");
    if (!line || !line->is_number_integer()) continue;
    const auto n = line->get<std::int64_t>();
    if (n >= 0 && n < static_cast<std::int64_t>(batchSize)) lines.push_back(static_cast<std::size_t>(n));
  }
  return lines;
}

QCoro::Task<Review> reviewLines(std::vector<std::string> texts, const LocalModel& model, std::stop_token stop) {
  Review review;
  // Only a model on this computer is asked: these lines may be private.
  if (texts.empty() || !model.isAvailable()) co_return review;
  for (std::size_t start = 0; start < texts.size(); start += kReviewBatch) {
    if (stop.stop_requested()) break;
    const std::vector<std::string> batch(
        texts.begin() + static_cast<std::ptrdiff_t>(start),
        texts.begin() + static_cast<std::ptrdiff_t>(std::min(texts.size(), start + kReviewBatch)));
    try {
      const Json answer = co_await model.respond(std::string(reviewInstructions()), reviewPrompt(batch),
                                                 verdictSchema(), "SensitiveLineVerdicts");
      for (const std::size_t line : flaggedLines(answer, batch.size())) review.flagged.insert(batch[line]);
    } catch (const JsonError&) {
      // The reader's sentence quotes the answer, which may repeat a screen line.
      ++review.failedBatches;
      qCWarning(Log::ai, "The local model's review of a batch of screen lines couldn't be read.");
    } catch (const std::exception& e) {
      ++review.failedBatches;
      qCWarning(Log::ai, "The local model couldn't review a batch of screen lines: %s", e.what());
    }
  }
  co_return review;
}

std::vector<std::pair<double, double>> outputSpans(const Finding& finding,
                                                   const std::vector<Timeline::Segment>& segments) {
  std::vector<std::pair<double, double>> spans;
  const std::vector<double> starts = Timeline::segmentStartsMs(segments);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto& seg = segments[i];
    const double s = starts[i], speed = seg.measuredSpeed();
    const double lo = std::max(seg.sourceStartMs, finding.fromMs), hi = std::min(seg.sourceEndMs, finding.toMs);
    if (seg.isFreeze() ? hi < lo : hi <= lo) continue;
    if (seg.isFreeze())
      spans.emplace_back(s, s + seg.outputLengthMs());
    else if (seg.isReversed())
      spans.emplace_back(s + (seg.sourceEndMs - hi) / speed, s + (seg.sourceEndMs - lo) / speed);
    else
      spans.emplace_back(s + (lo - seg.sourceStartMs) / speed, s + (hi - seg.sourceStartMs) / speed);
  }
  return spans;
}

void forgetScans() { SensitiveScanCache::entries().clear(); }

}  // namespace SensitiveText

namespace SensitiveScanCache {

std::map<std::string, Entry>& entries() {
  static std::map<std::string, Entry> store;
  return store;
}

}  // namespace SensitiveScanCache

std::vector<AgentTool> screenTextTools(ToolHost& host, ScreenTextSetup setup) {
  ToolHost* h = &host;
  AgentTool tool;
  tool.name = "zoom_to_text";
  tool.title = "Zoom to text on screen";
  tool.description =
      "Find `text` on the recorded screen (a button label, a menu item, a heading) and zoom on it: at `output_ms` if "
      "given, else the first time it shows (scanning every 2 s). Adds a `scale` zoom for `duration_ms` "
      "centred on the text. Returns where it was found.";
  tool.declare({param::project(),
                param::string("text", "The words to find").needed().whenMissing(std::string(Say::passText)),
                param::number("output_ms", "Look at this moment only (edited-video time)"),
                param::number("scale", "Zoom, e.g. 1.8").defaultsTo(kZoomScale),
                param::number("duration_ms", "How long").defaultsTo(kZoomMs)});
  // The family's own word; the registry lists the tool where its table files the
  // family (with the editing tools), whatever is written here.
  tool.toolset = "core";
  tool.remote = true;
  tool.run = [h, setup](Json arguments, ToolCallContext call) {
    return zoomToText(*h, setup, std::move(arguments), std::move(call));
  };
  return {std::move(tool)};
}

std::vector<AgentTool> sensitiveTools(ToolHost& host, ScreenTextSetup setup) {
  ToolHost* h = &host;
  AgentTool find;
  find.name = "find_sensitive_text";
  find.title = "Find sensitive text on screen";
  find.description =
      "Scan the recorded screen on this computer (nothing leaves it) for things to hide before sharing: API keys and "
      "tokens, JWTs, passwords after a label, emails, phone numbers, card numbers, private keys, high-entropy "
      "secrets, and (with a language model on this computer) personal details such as names in a contact list, "
      "addresses or account numbers. Samples every `interval_ms` of the edit. Returns findings with "
      "an id, kind, a redacted preview (never the value), box (centre x,y and w,h as screen shares), from/to seconds "
      "of the edited video, and source pattern|model. Follow with blur_sensitive_text.";
  find.declare({param::project(), intervalParameter("Sampling interval, 500–5000"),
                param::boolean("use_model",
                               "Also ask the language model on this computer about personal details (skipped when none "
                               "is set up)")
                    .defaultsTo(kAskModelByDefault),
                kindsParameter("Only these kinds")});
  find.readOnly = true;
  find.remote = true;
  find.run = [h, setup](Json arguments, ToolCallContext call) {
    return findSensitiveText(*h, setup, std::move(arguments), std::move(call));
  };

  AgentTool blur;
  blur.name = "blur_sensitive_text";
  blur.title = "Blur sensitive text";
  blur.description =
      "Blur what find_sensitive_text found (scans first if needed), as blur masks over each finding's box and time, "
      "all in one undo step. `ids` to pick findings, `kinds` to limit by kind; omit both for all. `style` blur or "
      "pixelate. Adjust a mask afterwards with set_item.";
  // Any style but pixelate blurs.
  blur.declare(
      {param::project(),
       param::list("ids", "Only these findings", {{"type", "string"}, {"description", "Finding id, e.g. s3"}}),
       kindsParameter("Only these kinds"),
       param::string("style", "Style").suggesting({"blur", "pixelate"}).defaultsTo("blur"),
       intervalParameter("Sampling interval if a scan is needed"),
       param::boolean("use_model", "Use the on-device model if a scan is needed").defaultsTo(kAskModelByDefault)});
  blur.remote = true;
  blur.run = [h, setup](Json arguments, ToolCallContext call) {
    return blurSensitiveText(*h, setup, std::move(arguments), std::move(call));
  };
  return {std::move(find), std::move(blur)};
}

}  // namespace brevanto
