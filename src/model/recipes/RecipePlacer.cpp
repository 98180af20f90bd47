/*
 * Builds a new edit from a recipe's finished media by passing one working timeline through four
 * steps in turn: mock-up designs, speaker close-ups, overlays with sounds, then inserts. Each step
 * changes that timeline and adds to the same Placement, whose used files later tell which scenes
 * found no place. Designs, overlays and sounds go by recording time, while inserts lengthen the
 * edit and are pinned to edit time, so they come last and run from the latest point back. The
 * caller's document is copied and stays as it was.
 */
#include "model/recipes/RecipePlacer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "foundation/Json.h"
#include "model/edit/EditApplier.h"

namespace brevanto::RecipePlacer {

namespace {

using Job = RecipePlan::Job;
using Lane = RecipePlan::Lane;

// Bounds on an insert's freeze, whichever source its length came from: a 45000 ms clip gets 30000
// ms of room.
constexpr double kShortestInsertMs = 100;
constexpr double kLongestInsertMs = 30000;

// Halves go away from zero, so 7500 gives 8 and 7499 gives 7.
long long roundedSeconds(double ms) { return static_cast<long long>(std::round(ms / 1000)); }

// With sound set, the file's kind isn't looked at, so the caller must already have turned pictures
// away from the sound lane.
TrackItem itemFor(const Job& job, const Result& result, const Timeline& t, Anchor anchor, double length, bool sound) {
  TrackItem item;
  // The id is drawn from the timeline the item is about to join, so t has to be its current state,
  // with earlier items already added.
  item.id = t.nextItemID();
  // A still laid as a clip would be decoded as a movie, and the edit could not be drawn.
  item.kind = sound ? TrackItem::Kind::audio : isPicture(result.file) ? TrackItem::Kind::image : TrackItem::Kind::video;
  item.file = result.file;
  item.title = job.title;
  item.anchor = anchor;
  item.durationMs = length;
  item.inMs = 0;
  // The media's own length is kept apart from the placed length: an 8000 ms file laid for 3000 ms
  // carries both numbers.
  item.mediaDurationMs = result.mediaMs;
  item.box = Box::full();
  item.fit = TrackItem::Fit::cover;
  item.opacity = 1;
  item.volume = job.volume;
  item.ducks = false;
  item.duckedVolume = 0.08;
  return item;
}

// Reads the scene size and the quad without checking them; placeMockups makes sure that both are
// there, with four corners, before it calls.
LayoutDesign mockupDesign(const Result& result) {
  LayoutDesign d;
  d.id = "mockup";
  d.name = "Device mockup";
  d.summary = "Your screen in a device, in a scene";
  d.stage = LayoutDesign::Stage::dark;
  d.tall = LayoutDesign::Arrangement{std::nullopt, std::nullopt, true};
  LayoutDesign::Mockup m;
  m.scene = result.file;
  m.sceneWidth = result.sceneSize->width;
  m.sceneHeight = result.sceneSize->height;
  // Flattened to x, y pairs in corner order, so four points become eight numbers starting at the
  // top left.
  for (const auto& p : *result.quad) {
    m.quad.push_back(p.x);
    m.quad.push_back(p.y);
  }
  d.mockup = std::move(m);
  return d;
}

// One design per speaker, with a slot for tall and one for wide frames. A speaker index outside
// the names gets a number counted from one: index 2 with two names gives "Speaker 3". The sum is
// done in long long so the largest int can't overflow.
LayoutDesign closeUpDesign(int speaker, const RecipeMoments::Face& face, const std::vector<std::string>& names,
                           double aspect, ScreenSize screen) {
  const std::string name = speaker >= 0 && static_cast<std::size_t>(speaker) < names.size()
                               ? names[static_cast<std::size_t>(speaker)]
                               : "Speaker " + std::to_string(static_cast<long long>(speaker) + 1);
  const double W = screen.width, H = screen.height;
  // A screen that already has the wanted orientation keeps its width; otherwise a 9:16 or 16:9
  // width is derived from its height. A 1920 × 1080 screen gives 607.5 tall and 1920 wide. A
  // square one keeps its width for tall and gets 16:9 for wide.
  const double tallWidth = W <= H ? W : 9 * H / 16;
  const double wideWidth = W > H ? W : 16 * H / 9;
  LayoutDesign d;
  d.id = "closeup-" + std::to_string(speaker);
  d.name = "Close-up: " + name;
  d.summary = name + ", cut from the wide shot";
  d.stage = LayoutDesign::Stage::dark;
  d.tall = LayoutDesign::Arrangement{std::nullopt, closeUpSlot(face, tallWidth, H, aspect), true};
  d.wide = LayoutDesign::Arrangement{std::nullopt, closeUpSlot(face, wideWidth, H, aspect), true};
  return d;
}

}  // namespace

// ---- results --------------------------------------------------------------------------

Result Result::fromJson(const Json& j) {
  requireObject(j);
  Result r;
  r.file = readRequired<std::string>(j, "file");
  r.mediaMs = readOptional<double>(j, "mediaMs");
  r.hasSound = readOptionalOr<bool>(j, "hasSound", false);
  // An explicit null counts the same as a missing key.
  if (const Json* size = findKey(j, "sceneSize"); size != nullptr && !size->is_null()) {
    try {
      requireObject(*size);
      r.sceneSize = Size{readRequired<double>(*size, "width"), readRequired<double>(*size, "height")};
    } catch (JsonError& e) {
      // Adds the outer key to the error's path, then rethrows the same exception, so the report
      // names the field inside sceneSize.
      e.prependKey("sceneSize");
      throw;
    }
  }
  if (auto quad = readOptional<std::vector<std::array<double, 2>>>(j, "quad")) {
    // Made before the loop so that an empty list stays a present, empty quad. The number of points
    // isn't checked here; placeMockups asks for four.
    r.quad.emplace();
    for (const auto& p : *quad) r.quad->push_back({p[0], p[1]});
  }
  return r;
}

Json Result::toJson() const {
  Json out = Json::object();
  put(out, "file", file);
  putOptional(out, "mediaMs", mediaMs);
  put(out, "hasSound", hasSound);
  // The key is left out when there is no size, which fromJson reads back as none; the quad below
  // works alike.
  if (sceneSize) {
    Json size = Json::object();
    put(size, "width", sceneSize->width);
    put(size, "height", sceneSize->height);
    out["sceneSize"] = std::move(size);
  }
  if (quad) {
    std::vector<std::array<double, 2>> points;
    for (const auto& p : *quad) points.push_back({p.x, p.y});
    put(out, "quad", points);
  }
  return out;
}

// ---- small operations ----------------------------------------------------------------

bool isPicture(std::string_view file) {
  const std::size_t dot = file.rfind('.');
  const std::size_t slash = file.find_last_of("/\\");
  // A dot before the last separator belongs to a folder: "shots.png/clip" has no extension and is
  // no picture.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return false;
  std::string ext(file.substr(dot));
  // The unsigned char parameter matters: tolower is undefined for the negative values a plain char
  // can hold.
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".webp";
}

std::string timeLabel(double ms) {
  // Rounded before minutes are split off, so 59600 ms gives "1:00" and not "0:60". Minutes don't
  // roll over into hours: an hour reads "60:00".
  const long long n = roundedSeconds(ms);
  return fmt::format("{}:{:02}", n / 60, n % 60);
}

// Works in frame pixels and returns fractions of the frame. For a 1920 × 1080 frame, a 16:9 camera
// and a face 0.16 high at (0.5, 0.4): the picture covers at 1920 × 1080, the face is 172.8 px
// high, the zoom is 345.6 / 172.8 = 2, and the slot is (-0.5, -0.38, 2, 2).
LayoutDesign::Slot closeUpSlot(const RecipeMoments::Face& face, double F, double H, double A) {
  // Written as a negated test so that NaN sizes also end here, with the camera filling the frame.
  if (!(F > 0 && H > 0 && A > 0)) return LayoutDesign::Slot::at(0, 0, 1, 1, 0);
  // The smallest picture height that covers the frame in both directions; the width below follows
  // from it and is at least F.
  const double ch = std::max(H, F / A);
  const double cw = ch * A;
  const double fh = ch * face.height;
  // A face of a pixel or less would make the quotient explode or divide by zero, so it is treated
  // as one pixel high; the cap below then limits the zoom.
  const double z = fh > 1 ? 0.32 * H / fh : 0.32 * H;
  // Under 1 the picture would no longer cover the frame.
  const double s = z <= 1 ? 1 : std::min(z, 2.5);
  const double sw = s * cw, sh = s * ch;
  double x0 = F / 2 - face.x * sw;
  double y0 = 0.42 * H - face.y * sh;
  // Both lower limits are zero or less because the scaled picture is at least as large as the
  // frame. A face near an edge therefore ends up off centre: at x = 0.1 in the example above, x0
  // would be 576 and becomes 0.
  x0 = std::min(0.0, std::max(x0, F - sw));
  y0 = std::min(0.0, std::max(y0, H - sh));
  return LayoutDesign::Slot::at(x0 / F, y0 / H, sw / F, sh / H, 0);
}

// Cuts at both ends first, then picks segments by midpoint. With one segment 0–10000 and the
// stretch 2000–5000, the splits leave 0–2000, 2000–5000 and 5000–10000, and the design lands on
// the middle one, whose midpoint is 3500.
Timeline applyDesign(const LayoutDesign& design, double fromMs, double toMs, const Timeline& timeline) {
  Timeline t = timeline;
  for (double end : {fromMs, toMs}) {
    // Looked up afresh for each end, since the split at the first end has already changed the
    // segments.
    const auto edit = t.outputMs(end);
    if (!edit) continue;
    const auto at = t.sourcePosition(*edit);
    if (!at) continue;
    const auto& s = t.segments[at->segmentIndex];
    if (s.isFreeze() || !(end - s.sourceStartMs > 1 && s.sourceEndMs - end > 1)) continue;
    auto split = EditApplier::applyOne(EditOp::Split{s.id, *edit}, t);
    // A refused split leaves the timeline as it was; the uncut segment is then judged whole, by
    // its midpoint.
    if (auto* changed = std::get_if<Timeline>(&split)) t = changed->dropInvalidSplits();
  }
  for (auto& s : t.segments) {
    const double mid = (s.sourceStartMs + s.sourceEndMs) / 2;
    if (mid < fromMs || mid > toMs || s.isFreeze() || s.isLocked()) continue;
    // Replaces a design set earlier, so when stretches overlap the last one applied wins.
    s.design = design;
    s.hardCut = true;
  }
  return t;
}

// Source-pinned items are left alone, as their ms counts recording time. The half millisecond
// absorbs rounding: for a push at 5000, an item at 4999.6 moves and one at 4999.4 stays.
Timeline shiftOutputItems(double atOrAfterMs, double byMs, const Timeline& timeline) {
  Timeline t = timeline;
  for (auto& track : t.tracks)
    for (auto& item : track.items)
      if (!item.anchor.isSource() && item.anchor.ms >= atOrAfterMs - 0.5) item.anchor.ms += byMs;
  return t;
}

std::optional<std::vector<Point>> screenQuad(std::span<const std::uint8_t> rgba, std::int64_t width,
                                             std::int64_t height, double grow) {
  // Also turns away negative sizes before they are cast to unsigned below.
  if (width < 3 || height < 3) return std::nullopt;
  // Checked in 64 bits before a byte is read: a product that does not fit is refused.
  std::uint64_t pixels = 0, bytes = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), &pixels) ||
      __builtin_mul_overflow(pixels, std::uint64_t{4}, &bytes) || rgba.size() < bytes)
    return std::nullopt;

  std::uint64_t green = 0;
  // Extremes of x + y and x − y stand for the corners: smallest sum is top left, largest
  // difference top right, largest sum bottom right, smallest difference bottom left. The starting
  // values make the first green pixel set all four.
  std::int64_t best[4] = {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
                          std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
  std::int64_t at[4][2] = {};
  const std::uint8_t* p = rgba.data();
  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x = 0; x < width; ++x, p += 4) {
      const int r = p[0], g = p[1], b = p[2];
      // Green must be at least 121 and more than 1.6 times both red and blue, in whole numbers:
      // with g = 200, a red of 124 passes and 125 fails. Alpha isn't looked at.
      if (g < 121 || 16 * r >= 10 * g || 16 * b >= 10 * g) continue;
      ++green;
      const std::int64_t sum = x + y, diff = x - y;
      if (sum < best[0]) best[0] = sum, at[0][0] = x, at[0][1] = y;
      if (diff > best[1]) best[1] = diff, at[1][0] = x, at[1][1] = y;
      if (sum > best[2]) best[2] = sum, at[2][0] = x, at[2][1] = y;
      if (diff < best[3]) best[3] = diff, at[3][0] = x, at[3][1] = y;
    }
  }
  // At least 2 % of the picture must be green: 41472 pixels of a 1920 × 1080 scene.
  if (static_cast<double>(green) < 0.02 * static_cast<double>(pixels)) return std::nullopt;

  Point corners[4];
  // Half a pixel is added to measure from pixel centres.
  for (int i = 0; i < 4; ++i) corners[i] = {static_cast<double>(at[i][0]) + 0.5, static_cast<double>(at[i][1]) + 0.5};
  double twice = 0;
  for (int i = 0; i < 4; ++i) {
    const Point& a = corners[i];
    const Point& b = corners[(i + 1) % 4];
    // Shoelace sum; with y pointing down, this corner order gives a positive area. Corners that
    // fall on one line give zero and are refused.
    twice += a.x * b.y - b.x * a.y;
  }
  const double area = twice / 2;
  if (!(area > 0)) return std::nullopt;
  const double fill = static_cast<double>(green) / area;
  // Green pixels must roughly fill the four-cornered shape. A 100 × 50 rectangle has 5000 pixels
  // over 99 × 49 = 4851, about 1.03, and passes; a disc fills its inscribed square about 1.57
  // times and is refused.
  if (!(fill > 0.85 && fill < 1.15)) return std::nullopt;

  Point c{0, 0};
  for (const auto& q : corners) c.x += q.x / 4, c.y += q.y / 4;
  std::vector<Point> out;
  for (const auto& q : corners) {
    // With grow 0.01, a corner 500 px from the centre moves out by 10 px. The result isn't
    // clamped, so it can lie slightly outside 0 to 1.
    out.push_back({(q.x + 2 * grow * (q.x - c.x)) / static_cast<double>(width),
                   (q.y + 2 * grow * (q.y - c.y)) / static_cast<double>(height)});
  }
  return out;
}

// ---- placing ---------------------------------------------------------------------------

namespace {

using Results = std::map<std::string, Result>;

// The pointer leads into the caller's map and is null when the job has no result.
const Result* resultOf(const Results& results, const Job& job) {
  auto it = results.find(job.id);
  return it == results.end() ? nullptr : &it->second;
}

// Device mock-up scenes, each from its moment for the job's length.
void placeMockups(const std::vector<Job>& jobs, const Results& results, Timeline& t, Placement& out) {
  for (const Job& job : jobs) {
    const Result* r = job.lane == Lane::look ? resultOf(results, job) : nullptr;
    // Passed over without a line here; place reports unused scenes at its end.
    if (r == nullptr || !r->sceneSize || !r->quad || r->quad->size() != 4) continue;
    const double end = std::min(job.durationMs.value_or(t.sourceDurationMs), t.sourceDurationMs);
    t = applyDesign(mockupDesign(*r), job.sourceMs, end, t);
    out.usedFiles.insert(r->file);
    out.placed.push_back(job.title + ": the first " + std::to_string(roundedSeconds(end)) + " s");
  }
}

// Speaker close-ups over the shots of each speaker whose face was found.
void placeCloseUps(const std::vector<RecipePlan::Shot>& shots, const std::map<int, RecipeMoments::Face>& faces,
                   const std::vector<std::string>& speakerNames, double cameraAspect, ScreenSize screenSize,
                   Timeline& t, Placement& out) {
  if (shots.empty() || faces.empty()) return;
  // Built once per speaker and shared by all of that speaker's shots.
  std::map<int, LayoutDesign> designs;
  for (const auto& [speaker, face] : faces)
    designs.emplace(speaker, closeUpDesign(speaker, face, speakerNames, cameraAspect, screenSize));
  std::size_t count = 0;
  for (const auto& shot : shots) {
    if (!shot.speaker) continue;
    auto d = designs.find(*shot.speaker);
    if (d == designs.end()) continue;
    t = applyDesign(d->second, shot.fromMs, shot.toMs, t);
    ++count;
  }
  if (count >= 1) out.placed.push_back(fmt::format("{} close-ups for {} speakers", count, designs.size()));
}

// The timeline's first sound-effects track, made ("Sounds") when there is none.
std::size_t soundTrack(Timeline& t) {
  auto found =
      std::find_if(t.tracks.begin(), t.tracks.end(), [](const Track& k) { return k.kind == Track::Kind::sfx; });
  // Handed back as an index because a pointer into t.tracks could dangle once another track is
  // added.
  if (found != t.tracks.end()) return static_cast<std::size_t>(found - t.tracks.begin());
  Track k;
  k.id = t.nextTrackID();
  k.kind = Track::Kind::sfx;
  k.name = "Sounds";
  t.tracks.push_back(std::move(k));
  return t.tracks.size() - 1;
}

// B-roll and sounds, pinned to the recording.
void placeOverlays(const std::vector<Job>& jobs, const Results& results, Timeline& t, Placement& out) {
  for (const Job& job : jobs) {
    if (job.lane != Lane::overlay && job.lane != Lane::sfx) continue;
    const Result* r = resultOf(results, job);
    if (r == nullptr) continue;
    if (job.lane == Lane::sfx && isPicture(r->file)) {
      out.skipped.push_back(job.title + ": its result is a picture, not a sound, so it wasn't placed");
      continue;
    }
    const auto edit = t.outputMs(job.sourceMs);
    if (!edit) {
      // A source-pinned item whose moment was cut would never play.
      out.skipped.push_back(job.title + ": " + timeLabel(job.sourceMs) + " was cut from the edit, so it wasn't placed");
      continue;
    }
    // The job's length wins, then the media's own, then three seconds.
    const double length = job.durationMs.value_or(r->mediaMs.value_or(3000));
    const bool sound = job.lane == Lane::sfx;
    const std::size_t track = sound ? soundTrack(t) : t.overlayTrack(*edit, length);
    // The edit time served to find a free track; the pin itself is in recording time, so the
    // freezes that placeInserts makes later need no shift here.
    TrackItem item = itemFor(job, *r, t, Anchor::source(job.sourceMs), length, sound);
    item.fadeInMs = item.fadeOutMs = sound ? 0 : 200;
    t.tracks[track].items.push_back(std::move(item));
    out.usedFiles.insert(r->file);
    out.placed.push_back(job.title + " at " + timeLabel(job.sourceMs));
  }
}

// The inserts at one recording point, each in a freeze made for it after the one
// before; U is where the next one goes in edit time, none when the point was cut.
void insertAt(double P, std::optional<double> U, const std::vector<Job>& jobs, const Results& results, Timeline& t,
              Placement& out) {
  for (const Job& job : jobs) {
    // Exact comparison of doubles works because P was copied from a job's own sourceMs.
    const Result* r = job.lane == Lane::insert && job.sourceMs == P ? resultOf(results, job) : nullptr;
    if (r == nullptr) continue;
    if (!U) {
      out.skipped.push_back(job.title + ": " + timeLabel(P) + " was cut from the edit, so it wasn't inserted");
      continue;
    }
    const double length =
        std::clamp(job.durationMs.value_or(r->mediaMs.value_or(4000)), kShortestInsertMs, kLongestInsertMs);
    auto made = EditApplier::applyOne(EditOp::FreezeFrame{*U, length}, t);
    auto* changed = std::get_if<Timeline>(&made);
    if (changed == nullptr) {
      out.skipped.push_back(job.title + ": couldn't make room at " + timeLabel(P) + ", so it wasn't inserted");
      // The timeline and U are unchanged, so the next job tries the same spot.
      continue;
    }
    // Must come before the new item is added: that item is pinned at U and would be pushed along
    // with the rest. Earlier inserts at this point stay, as they start at least 100 ms before U.
    t = shiftOutputItems(*U, length, changed->dropInvalidSplits());
    const std::size_t track = t.overlayTrack(*U, length);
    TrackItem item = itemFor(job, *r, t, Anchor::output(*U), length, false);
    if (!r->hasSound) item.volume = 0;
    t.tracks[track].items.push_back(std::move(item));
    out.usedFiles.insert(r->file);
    out.placed.push_back(job.title + " inserted at " + timeLabel(P));
    // The next insert at this point starts where the freeze ends as the measures
    // see it: U + length can fall a rounding step short, inside the freeze.
    double next = *U + length;
    if (const auto pos = t.sourcePosition(*U); pos && t.segments[pos->segmentIndex].isFreeze()) {
      const auto starts = t.segmentStartsMs();
      // A freeze that ends the edit has no next segment, so its end is the edit's length.
      next = pos->segmentIndex + 1 < starts.size() ? starts[pos->segmentIndex + 1] : t.durationMs();
    }
    *U = next;
  }
}

// Inserts, latest point first so that making room never moves an earlier one.
void placeInserts(const std::vector<Job>& jobs, const Results& results, Timeline& t, Placement& out) {
  // Each point is kept once, so jobs sharing a moment go through a single insertAt call and follow
  // one another in job order.
  std::vector<double> points;
  for (const Job& job : jobs)
    if (job.lane == Lane::insert && resultOf(results, job) != nullptr &&
        std::find(points.begin(), points.end(), job.sourceMs) == points.end())
      points.push_back(job.sourceMs);
  // With inserts at 60000 and 20000 in an uncut edit, the later goes in first; 3000 ms of room at
  // 20000 then shifts it to 63000, and 20000 was still the right place to look up.
  std::sort(points.begin(), points.end(), std::greater<>());
  for (double P : points) {
    std::optional<double> U;
    // A point at or before the first segment's start goes to the very beginning, even if that
    // moment was trimmed off: with a first segment starting at 2000, an opener at 0 lands at edit
    // time 0.
    if ((t.segments.empty() && P <= 0) || (!t.segments.empty() && P <= t.segments.front().sourceStartMs))
      U = 0.0;
    else
      U = t.outputMs(P);
    insertAt(P, U, jobs, results, t, out);
  }
}

}  // namespace

Placement place(const std::vector<Job>& jobs, const std::vector<RecipePlan::Shot>& shots,
                const std::map<std::string, Result>& results, const std::map<int, RecipeMoments::Face>& faces,
                const std::vector<std::string>& speakerNames, const EditDocument& document, double cameraAspect,
                ScreenSize screenSize) {
  Placement out;
  Timeline t = document.timeline;
  placeMockups(jobs, results, t, out);
  // Runs after the mock-ups, so a close-up replaces a mock-up design on a segment that both cover.
  placeCloseUps(shots, faces, speakerNames, cameraAspect, screenSize, t, out);
  placeOverlays(jobs, results, t, out);
  placeInserts(jobs, results, t, out);
  // Scenes that could not be used.
  for (const Job& job : jobs) {
    // A job without a result gets no line in either list, here or in the steps above.
    const Result* r = job.lane == Lane::look ? resultOf(results, job) : nullptr;
    if (r != nullptr && !out.usedFiles.contains(r->file))
      out.skipped.push_back(job.title + ": the scene couldn't be used");
  }

  out.document = document;
  out.document.timeline = std::move(t);
  return out;
}

}  // namespace brevanto::RecipePlacer
