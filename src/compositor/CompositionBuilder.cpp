#include "compositor/CompositionBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <future>
#include <limits>
#include <set>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "compositor/ProjectPictures.h"
#include "compositor/Reverser.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "log/EditorLog.h"
#include "looks/GradeLook.h"
#include "model/looks/LayoutDesign.h"
#include "picture/qt/PictureFiles.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// Pictures that start less than this after a segment's start are taken as starting
// with it: a screen track whose first frame came a moment late is not pushed later.
constexpr MediaTime kSnap{1, 30};
static_assert(MediaTime::kCompositionTimescale % kSnap.timescale == 0);
// The longest side pictures are decoded at: mock-up scenes at this, overlay pictures
// and backdrops as large as the frames they are drawn on but never beyond it, and
// cursor shapes (drawn a few dozen pixels large) at kLargestCursorSide.
constexpr int kLargestSceneSide = 3840;
constexpr int kLargestCursorSide = 256;
// A blend shorter than twice this is no blend: the cut stays straight.
constexpr double kLeastTransitionHalfMs = 40;
// A pointer log this large (some minutes of a take) is read beside the rest of the build.
constexpr std::uintmax_t kLogReadBesideBytes = 256 * 1024;

// What each recorded track must hold, as the person calls it.
struct TrackNames {
  ProjectBundle::Track track;
  const char* recording;  // "screen recording"
  const char* contents;   // "pictures"
};
constexpr TrackNames kTrackNames[] = {
    {ProjectBundle::Track::screen, "screen recording", "pictures"},
    {ProjectBundle::Track::camera, "camera recording", "pictures"},
    {ProjectBundle::Track::microphone, "microphone recording", "sound"},
    {ProjectBundle::Track::systemAudio, "system sound recording", "sound"},
};

const TrackNames& namesOf(ProjectBundle::Track track) {
  for (const auto& n : kTrackNames)
    if (n.track == track) return n;
  return kTrackNames[0];
}

MediaTime CMT(double ms) { return MediaTime::fromMs(ms); }

// A file's time at the scale the cuts and the cursor use, when it is exactly a
// time there (as whole frames of common rates are); else as it is. The same
// moment either way, but sums and comparisons at one scale take the quick way,
// and a multi-camera build makes several of them for each of its pieces.
MediaTime atCompositionScale(MediaTime t) {
  constexpr std::int32_t ts = MediaTime::kCompositionTimescale;
  if (t.timescale == ts || t.timescale <= 0) return t;
  const __int128 n = static_cast<__int128>(t.value) * ts;
  if (n % t.timescale != 0) return t;
  const __int128 v = n / t.timescale;
  if (v > std::numeric_limits<std::int64_t>::max() || v < std::numeric_limits<std::int64_t>::min()) return t;
  return {static_cast<std::int64_t>(v), ts};
}
MediaTimeRange atCompositionScale(MediaTimeRange r) {
  return {atCompositionScale(r.start), atCompositionScale(r.duration)};
}

// Two names, byte for byte: equal or not, with no ordering worked out on the way.
// A multi-camera build names a file for every cut.
[[gnu::always_inline]] inline bool sameName(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  // File names are mostly 8 to 16 bytes long: two overlapping words cover them,
  // without a call.
  if (n >= 8 && n <= 16) {
    std::uint64_t a0, b0, a1, b1;
    std::memcpy(&a0, a.data(), 8);
    std::memcpy(&b0, b.data(), 8);
    std::memcpy(&a1, a.data() + n - 8, 8);
    std::memcpy(&b1, b.data() + n - 8, 8);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  }
  return n == 0 || std::memcmp(a.data(), b.data(), n) == 0;
}

bool fileExists(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

struct SourceEntry {
  ProjectBundle::Track role;
  MediaType type;
  MediaSource source;
  MediaTimeRange range;  // the part of the file that holds media
  std::int32_t target;
};

// An extra camera angle of a multi-camera edit, opened for the build.
struct OpenedAngle {
  MediaSource source;
  MediaTimeRange range;  // the part of the file that holds pictures
  MediaTime offset;      // the file's sync shift, looked up once for all its runs
};

// A recorded file being opened beside the build.
struct OpeningSource {
  ProjectBundle::Track role;
  std::future<std::shared_ptr<const MediaAsset>> later;
};

// An angle file on its way: read before (ready), or being read.
struct OpeningAngle {
  std::string name;
  std::optional<OpenedAngle> ready;
  std::future<std::optional<OpenedAngle>> later;
};

// A segment's span of camera.mov time, and the first cut after its start.
struct SpanOfCuts {
  double fromMs, toMs;
  MediaTime from, to;
  std::size_t k;
};

// A time at the composition's scale as its count of ticks there. A multi-camera
// build works out several sums and comparisons for each of its pieces; when every
// time it meets is at that scale (as the cuts, the cursor and files of common
// rates are), they are plain sums of counts.
struct Ticks {
  std::int64_t count = 0;

  friend Ticks operator+(Ticks a, Ticks b) { return {a.count + b.count}; }
  friend Ticks operator-(Ticks a, Ticks b) { return {a.count - b.count}; }
  friend auto operator<=>(Ticks a, Ticks b) = default;
};

// Times of either kind, to and from the composition's own.
template <class Time>
Time timeOf(MediaTime t) {
  if constexpr (std::is_same_v<Time, Ticks>)
    return {t.converted(MediaTime::kCompositionTimescale).value};
  else
    return t;
}
template <class Time>
Time snap() {
  if constexpr (std::is_same_v<Time, Ticks>)
    return {kSnap.value * (MediaTime::kCompositionTimescale / kSnap.timescale)};
  else
    return kSnap;
}
MediaTime mediaTime(MediaTime t) { return t; }
MediaTime mediaTime(Ticks t) { return {t.count, MediaTime::kCompositionTimescale}; }
bool atCompositionScaleOnly(MediaTime t) { return t.timescale == MediaTime::kCompositionTimescale; }
bool atCompositionScaleOnly(MediaTimeRange r) {
  return atCompositionScaleOnly(r.start) && atCompositionScaleOnly(r.duration);
}

// A stretch of time of either kind, as MediaTimeRange is.
template <class Time>
struct Stretch {
  Time start, duration;

  Stretch(Time s, Time d) : start(s), duration(d) {}
  explicit Stretch(MediaTimeRange r) : start(timeOf<Time>(r.start)), duration(timeOf<Time>(r.duration)) {}
  Time end() const { return start + duration; }
  bool isEmpty() const { return !(duration > start - start); }
  Stretch intersection(const Stretch& o) const {
    const Time s = start < o.start ? o.start : start;
    const Time a = end(), b = o.end();
    const Time e = b < a ? b : a;
    return {s, e > s ? e - s : s - s};
  }
  MediaTimeRange media() const { return {mediaTime(start), mediaTime(duration)}; }
};

// Where a piece of a camera file goes: the part of the file, the file's shift
// against camera.mov, and the track.
template <class Time>
struct Piece {
  const MediaSource* source;
  Stretch<Time> range;  // the file's media
  Time shift;           // the file's time minus camera.mov's at one moment
};

class Build {
 public:
  Build(const ProjectBundle& bundle, const Manifest& manifest, const EditDocument& document,
        const BuildOptions& options, BuildServices& services)
      : bundle_(bundle), manifest_(manifest), doc_(document), options_(options), services_(services) {}

  BuiltComposition run() {
    startDrawingCanvas();
    startReadingCursor();
    startOpeningSources();
    startOpeningAngles();
    addSourceTrack(ProjectBundle::Track::screen, MediaType::video, kScreenTrackID);
    addSourceTrack(ProjectBundle::Track::camera, MediaType::video, kCameraTrackID);
    openAngles();
    addSourceTrack(ProjectBundle::Track::microphone, MediaType::audio, 0);
    addSourceTrack(ProjectBundle::Track::systemAudio, MediaType::audio, 0);
    segmentLoop();
    transitionWindows();
    return finish();
  }

 private:
  fs::path fileFor(ProjectBundle::Track track) const {
    if (track == ProjectBundle::Track::microphone) {
      if (doc_.dub)
        if (auto mix = EditDocument::resolveMediaPath(doc_.dub->mix, bundle_.url); mix && fileExists(*mix)) return *mix;
      const fs::path clean = bundle_.url / ProjectBundle::cleanVoiceFile;
      if (doc_.voiceCleanup && fileExists(clean)) return clean;
    }
    return bundle_.fileURL(track);
  }

  void addSourceTrack(ProjectBundle::Track role, MediaType type, std::int32_t preferred) {
    if (std::find(manifest_.tracks.begin(), manifest_.tracks.end(), role) == manifest_.tracks.end()) return;
    // Only a file inside the project, never one a link leads to elsewhere (a dub's
    // mix is resolved inside it already, to its own folder).
    const fs::path file = fileFor(role);
    const auto asset = openedSource(role, file);
    const auto tracks = asset->tracks(type);
    const MediaTrack* t = tracks.empty() ? nullptr : &tracks.front();
    const MediaTimeRange range =
        t ? atCompositionScale(MediaTimeRange{t->mediaStart, t->timeRange.end() - t->mediaStart}) : MediaTimeRange{};
    if (t == nullptr || !t->decodable || range.isEmpty()) {
      // A camera that sent nothing leaves the take usable; a screen or a voice that
      // holds nothing would export as a dark screen or silence, reported as done.
      if (role == ProjectBundle::Track::camera) return;
      const TrackNames& names = namesOf(role);
      throw MediaError(
          fmt::format("The {} {} holds no {} that can be played.", names.recording, file.string(), names.contents));
    }
    const auto target = composition_.addTrack(type, preferred);
    if (!target) return;
    if (role == ProjectBundle::Track::screen) screenTransform_ = t->transform;
    sources_.push_back({role, type, MediaSource{asset->path(), t->stream, false, {}}, range, *target});
  }

  bool recorded(ProjectBundle::Track role) const {
    return std::find(manifest_.tracks.begin(), manifest_.tracks.end(), role) != manifest_.tracks.end();
  }

  // The recorded files after the screen's, each opened on a thread of its own while
  // the screen's opens here: opening a file reads its whole index, several
  // milliseconds for each file of an hour's take. Files read before are found at
  // once, without a thread (a rebuild finds them all).
  void startOpeningSources() {
    for (const auto role :
         {ProjectBundle::Track::camera, ProjectBundle::Track::microphone, ProjectBundle::Track::systemAudio}) {
      if (!recorded(role)) continue;
      const fs::path file = fileFor(role);
      try {
        if (MediaAsset::findReused(file, file.parent_path())) continue;
      } catch (const Error&) {
        continue;  // refused when it is placed, in its turn
      }
      openingSources_.push_back(
          {role, std::async(std::launch::async, [file] { return MediaAsset::openReused(file, file.parent_path()); })});
    }
  }

  std::shared_ptr<const MediaAsset> openedSource(ProjectBundle::Track role, const fs::path& file) {
    for (auto& opening : openingSources_)
      if (opening.role == role && opening.later.valid()) return opening.later.get();
    return MediaAsset::openReused(file, file.parent_path());
  }

  // The canvas's backdrop and base take longer to draw than most builds take: they
  // are drawn meanwhile, on a thread of their own.
  void startDrawingCanvas() {
    if (!options_.drawCanvas || std::holds_alternative<CanvasStyle::Backdrop::Image>(doc_.canvas.backdrop.value))
      return;
    canvas_ = std::async(std::launch::async, [style = doc_.canvas, screen = screenSize()] {
      return CanvasCaches::draw(style, screen, evenCanvasSize(style, screen));
    });
  }

  std::optional<DrawnCanvas> drawnCanvas() {
    if (!canvas_.valid()) return std::nullopt;
    try {
      return canvas_.get();
    } catch (const std::exception&) {
      return std::nullopt;  // the compositor draws them itself
    }
  }

  // A long take's pointer log takes longer to read than opening its recorded files:
  // it is read meanwhile, on a thread of its own. A short log is read in its turn,
  // where a thread would cost more than reading it.
  void startReadingCursor() {
    const fs::path file = bundle_.url / ProjectBundle::eventsFile;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec || size < kLogReadBesideBytes) return;
    cursor_ = std::async(std::launch::async,
                         [file, smoothing = doc_.cursor.smoothing] { return CursorTrack::load(file, smoothing); });
  }

  CursorTrack cursorTrack() {
    if (cursor_.valid()) return cursor_.get();
    return CursorTrack::load(bundle_.url / ProjectBundle::eventsFile, doc_.cursor.smoothing);
  }

  // Whether anything the plan holds is made from the words: captions, the camera
  // hiding in silence, music ducking under the voice. An hour's transcript takes
  // milliseconds to read, for nothing when none is.
  bool usesWords() const {
    if (doc_.captions || doc_.cameraHidesInSilence) return true;
    return std::any_of(doc_.timeline.tracks.begin(), doc_.timeline.tracks.end(), [](const Track& track) {
      return !track.isMuted &&
             std::any_of(track.items.begin(), track.items.end(), [](const TrackItem& item) { return item.ducks; });
    });
  }

  bool multicamEdit() const { return doc_.multicam && !doc_.multicam->switches.empty(); }

  // Each angle file read on a worker of its own, from the start of the build: a
  // first probe costs as much as a source's, and they need not wait for one
  // another. One read before is answered at once: a rebuild would otherwise wait
  // for threads to start and be scheduled, which on a busy machine takes longer
  // than the whole build.
  void startOpeningAngles() {
    if (!multicamEdit()) return;
    nameSwitches();
    // The few files hundreds of switches name, in name order.
    std::vector<std::string_view> names = fileNames_;
    std::sort(names.begin(), names.end());
    for (const std::string_view view : names) {
      const std::string name(view);
      if (name == Multicam::mainFile) continue;
      OpeningAngle& opening = opening_.emplace_back(OpeningAngle{name, {}, {}});
      bool unread = false;
      opening.ready = openAngle(name, bundle_.url, false, unread);
      if (unread)
        opening.later = std::async(std::launch::async, [name, folder = bundle_.url] {
          bool ignored = false;
          return openAngle(name, folder, true, ignored);
        });
    }
  }

  static bool plainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.front() != '~' &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
  }

  // One angle file, when it lies inside the project and holds pictures. Without
  // `mayRead`, a file not read before is left for later and `unread` set.
  static std::optional<OpenedAngle> openAngle(const std::string& name, const fs::path& folder, bool mayRead,
                                              bool& unread) {
    // The name comes from the edit: only a file inside the project is opened. A
    // plain file name needs no resolving first (a rebuild would pay for it in calls
    // to the system): reading it refuses a link that leads out of the project, and
    // a missing file, as below.
    const bool plain = plainFileName(name);
    std::optional<fs::path> file;
    if (!plain) {
      file = EditDocument::resolveMediaPath(name, folder);
      if (!file) return std::nullopt;
    }
    try {
      // A rebuild finds the files it read before with one look at each, by name.
      auto asset = !mayRead && plain ? MediaAsset::findReusedIn(folder, name) : nullptr;
      if (!asset) {
        if (!file) file = folder / name;
        asset = mayRead ? MediaAsset::openReused(*file, folder) : MediaAsset::findReused(*file, folder);
      }
      if (!asset) {
        unread = true;
        return std::nullopt;
      }
      const auto tracks = asset->tracks(MediaType::video);
      if (tracks.empty() || !tracks.front().decodable) return std::nullopt;
      const MediaTrack& t = tracks.front();
      const MediaTimeRange range = atCompositionScale(MediaTimeRange{t.mediaStart, t.timeRange.end() - t.mediaStart});
      if (range.isEmpty()) return std::nullopt;
      return OpenedAngle{MediaSource{asset->path(), t.stream, false, {}}, range, MediaTime::zero()};
    } catch (const Error&) {
      return std::nullopt;  // unreadable: left out like a missing file
    }
  }

  // The extra angle files the switches name, and the partner track when a switch
  // shows two angles at once. An angle file that is missing, lies outside the
  // project or holds no pictures is left out: its runs come from camera.mov.
  void openAngles() {
    if (!multicamEdit()) return;
    const Multicam& mc = *doc_.multicam;
    const bool partners = std::any_of(mc.switches.begin(), mc.switches.end(),
                                      [](const Multicam::Switch& s) { return s.partner.has_value(); });
    if (partners) partnerTrack_ = composition_.addTrack(MediaType::video, kPartnerTrackID);
    for (auto& opening : opening_)
      if (auto angle = opening.later.valid() ? opening.later.get() : std::move(opening.ready)) {
        angle->offset = CMT(mc.offset(opening.name));
        angles_.emplace(opening.name, std::move(*angle));
      }
    opening_.clear();
    angleOf_.clear();
    for (const std::string_view name : fileNames_) {
      const auto angle = angles_.find(std::string(name));
      angleOf_.push_back(angle == angles_.end() ? nullptr : &angle->second);
    }
    anglesAtCompositionScale_ = std::all_of(angles_.begin(), angles_.end(), [](const auto& named) {
      return atCompositionScaleOnly(named.second.range) && atCompositionScaleOnly(named.second.offset);
    });
  }

  // Each file a cut names as a number, looked up once: the runs of every segment
  // are then told apart and placed without comparing or copying names.
  void nameSwitches() {
    // An edit names a few files over and over, mostly in the same turns (two
    // cameras in alternation, three in a round): the file that came after the one
    // named last is tried first, then the short list of all, sooner than a map.
    std::vector<std::string_view>& ids = fileNames_;
    ids = {Multicam::mainFile};
    // Cameras and partners take turns of their own: for each, the file named last
    // and the file named after each file the last time.
    struct Turns {
      int previous = kNoCamera;
      int guess = kNoCamera;  // the file named after `previous` the last time
      std::vector<int> next;
    } cameras, partners;
    auto idOf = [&](const std::string& name, Turns& turns) {
      if (turns.guess != kNoCamera && sameName(ids[static_cast<std::size_t>(turns.guess)], name)) {
        turns.previous = turns.guess;
      } else {
        const auto known =
            std::find_if(ids.begin(), ids.end(), [&](std::string_view id) { return sameName(id, name); });
        const int id = static_cast<int>(known - ids.begin());
        if (known == ids.end()) ids.push_back(name);
        if (turns.previous != kNoCamera) {
          const auto from = static_cast<std::size_t>(turns.previous);
          if (turns.next.size() <= from) turns.next.resize(ids.size(), kNoCamera);
          turns.next[from] = id;
        }
        turns.previous = id;
      }
      const auto at = static_cast<std::size_t>(turns.previous);
      turns.guess = at < turns.next.size() ? turns.next[at] : kNoCamera;
      return turns.previous;
    };
    const auto& cuts = doc_.multicam->switches;
    cameraOf_.resize(cuts.size());
    partnerOf_.resize(cuts.size());
    cutTimes_.resize(cuts.size());
    for (std::size_t k = 0; k < cuts.size(); ++k) {
      const Multicam::Switch& cut = cuts[k];
      cameraOf_[k] = idOf(cut.camera, cameras);
      partnerOf_[k] = cut.partner ? idOf(*cut.partner, partners) : kNoCamera;
      cutTimes_[k] = CMT(cut.sourceMs);
    }
    // For each cut, the first at or after it that shows a second angle: most
    // segments hold none and make no partner piece, which is then told at once.
    nextPartnerCut_.assign(cuts.size() + 1, cuts.size());
    for (std::size_t k = cuts.size(); k-- > 0;)
      nextPartnerCut_[k] = partnerOf_[k] != kNoCamera ? k : nextPartnerCut_[k + 1];
  }

  // Whether a second angle shows anywhere in the span: in effect at its start, or
  // from a cut strictly inside it.
  bool partnerWithin(const SpanOfCuts& span) const {
    if (!(span.fromMs < span.toMs)) return false;
    if (span.k > 0 && partnerOf_[span.k - 1] != kNoCamera) return true;
    const std::size_t next = nextPartnerCut_[span.k];
    return next < partnerOf_.size() && doc_.multicam->switches[next].sourceMs < span.toMs;
  }

  // The first cut after `fromMs` (as upper_bound finds it). Segments mostly follow
  // one another through the take, so the last answer is tried first.
  std::size_t firstCutAfter(double fromMs) {
    const auto& cuts = doc_.multicam->switches;
    const std::size_t k = cutHint_;
    if (k <= cuts.size() && (k == 0 || cuts[k - 1].sourceMs <= fromMs) &&
        (k == cuts.size() || fromMs < cuts[k].sourceMs))
      return k;
    if (k < cuts.size() && cuts[k].sourceMs <= fromMs && (k + 1 == cuts.size() || fromMs < cuts[k + 1].sourceMs))
      return cutHint_ = k + 1;
    return cutHint_ = static_cast<std::size_t>(
               std::upper_bound(cuts.begin(), cuts.end(), fromMs,
                                [](double t, const Multicam::Switch& cut) { return t < cut.sourceMs; }) -
               cuts.begin());
  }

  // Consecutive runs of one file over [fromMs, toMs) (`from` and `to` as times),
  // `k` the first cut after fromMs: the file in effect at the start (`before` when
  // no cut comes at or before it), then a new run wherever a cut strictly inside
  // the span changes it; as Multicam's runs are made.
  template <class Time, class Run>
  void forEachRun(const std::vector<int>& fileOf, int before, std::size_t k, double fromMs, double toMs, Time from,
                  Time to, Run&& run) const {
    if (!(fromMs < toMs)) return;
    const auto& cuts = doc_.multicam->switches;
    int current = k > 0 ? fileOf[k - 1] : before;
    Time start = from;
    for (; k < cuts.size() && cuts[k].sourceMs < toMs; ++k) {
      if (fileOf[k] == current) continue;
      const Time at = timeOf<Time>(cutTimes_[k]);
      run(start, at, current);
      current = fileOf[k];
      start = at;
    }
    run(start, to, current);
  }

  // Inserts X (the file's own time) of a piece into a track, placed as camera.mov
  // time from the segment's sound start S at the cursor C; the first piece of a
  // call starting a moment late snaps to the cursor when `snaps` holds.
  template <class Time>
  void placePiece(std::int32_t track, const Piece<Time>& piece, Stretch<Time> X, Time S, Time C, bool snaps,
                  bool& first, bool inside = false) {
    // `inside`: X lies within the file's media already.
    const Stretch<Time> taken = inside ? X : X.intersection(piece.range);
    if (taken.isEmpty()) return;
    Time offset = (taken.start - piece.shift) - S;
    if (first && snaps && offset >= S - S && offset < snap<Time>()) offset = S - S;
    composition_.insert(track, *piece.source, taken.media(), mediaTime(C + offset));
    first = false;
  }

  // The camera track of one segment, run by run: each angle where it has
  // pictures, camera.mov before it starts, after it ends and wherever no opened
  // angle applies.
  template <class Time>
  void insertCameraRuns(const SourceEntry& camera, const SpanOfCuts& span, Time S, Time C, bool snaps) {
    const Piece<Time> main{&camera.source, Stretch<Time>(camera.range), S - S};
    bool first = true;
    forEachRun(cameraOf_, kMainCamera, span.k, span.fromMs, span.toMs, timeOf<Time>(span.from), timeOf<Time>(span.to),
               [&](Time runFrom, Time runTo, int file) {
                 const Stretch<Time> RR{runFrom, runTo - runFrom};
                 const OpenedAngle* angle = angleOf_[static_cast<std::size_t>(file)];
                 if (angle == nullptr) {
                   placePiece(camera.target, main, RR, S, C, snaps, first);
                   return;
                 }
                 const Time O = timeOf<Time>(angle->offset);
                 const Stretch<Time> range(angle->range);
                 const Stretch<Time> covered = Stretch<Time>{RR.start + O, RR.duration}.intersection(range);
                 if (covered.isEmpty()) {
                   placePiece(camera.target, main, RR, S, C, snaps, first);
                   return;
                 }
                 const Time K = covered.start - O;
                 if (K > RR.start) placePiece(camera.target, main, {RR.start, K - RR.start}, S, C, snaps, first);
                 placePiece(camera.target, Piece<Time>{&angle->source, range, O}, covered, S, C, snaps, first, true);
                 const Time after = K + covered.duration;
                 if (after < RR.end()) placePiece(camera.target, main, {after, RR.end() - after}, S, C, snaps, first);
               });
  }

  // The partner track of one segment: the second angle of each shot where its file
  // has pictures, nothing elsewhere (never filled in from camera.mov). Kept a call
  // of its own: drawn into the segment loop, it slows the loop of every edit.
  template <class Time>
  [[gnu::noinline]] void insertPartnerRuns(const SourceEntry& camera, const SpanOfCuts& span, Time S, Time C,
                                           bool snaps) {
    bool first = true;
    forEachRun(partnerOf_, kNoCamera, span.k, span.fromMs, span.toMs, timeOf<Time>(span.from), timeOf<Time>(span.to),
               [&](Time runFrom, Time runTo, int file) {
                 if (file == kNoCamera) return;
                 const Stretch<Time> RR{runFrom, runTo - runFrom};
                 if (file == kMainCamera) {
                   placePiece(*partnerTrack_, Piece<Time>{&camera.source, Stretch<Time>(camera.range), S - S}, RR, S, C,
                              snaps, first);
                   return;
                 }
                 const OpenedAngle* angle = angleOf_[static_cast<std::size_t>(file)];
                 if (angle == nullptr) return;
                 const Time O = timeOf<Time>(angle->offset);
                 placePiece(*partnerTrack_, Piece<Time>{&angle->source, Stretch<Time>(angle->range), O},
                            {RR.start + O, RR.duration}, S, C, snaps, first);
               });
  }

  // Both tracks of a multi-camera segment; as counts of ticks when every time
  // they meet is at the composition's scale.
  void insertMulticamRuns(const SourceEntry& camera, const SpanOfCuts& span, MediaTime S, MediaTime C, bool snaps) {
    if (anglesAtCompositionScale_ && atCompositionScaleOnly(camera.range) && atCompositionScaleOnly(S) &&
        atCompositionScaleOnly(C)) {
      insertCameraRuns(camera, span, timeOf<Ticks>(S), timeOf<Ticks>(C), snaps);
      if (partnerTrack_ && partnerWithin(span))
        insertPartnerRuns(camera, span, timeOf<Ticks>(S), timeOf<Ticks>(C), snaps);
      return;
    }
    insertCameraRuns(camera, span, S, C, snaps);
    if (partnerTrack_ && partnerWithin(span)) insertPartnerRuns(camera, span, S, C, snaps);
  }

  void segmentLoop() {
    const auto& segments = doc_.timeline.segments;
    const auto pictures = doc_.timeline.pictureRanges();
    // A piece a segment on each track, and on the camera's a run more at each cut.
    for (const auto& e : sources_)
      composition_.reserve(
          e.target,
          segments.size() + (e.target == kCameraTrackID && multicamEdit() ? doc_.multicam->switches.size() : 0));
    if (partnerTrack_) composition_.reserve(*partnerTrack_, segments.size() + doc_.multicam->switches.size());
    const bool multicam = multicamEdit();
    MediaTime cursor = CMT(0);
    for (std::size_t i = 0; i < segments.size(); ++i) {
      const auto& s = segments[i];
      const double lengthMs = std::max(0.0, s.sourceEndMs - s.sourceStartMs);
      const MediaTime sourceStart = CMT(s.sourceStartMs), sourceLength = CMT(lengthMs);
      if (s.isReversed()) {
        for (const auto& e : sources_) {
          if (e.type != MediaType::video) continue;  // a reversed segment is silent
          if (options_.stop.stop_requested()) throw BuildCancelled();
          const ReversedCopy copy =
              services_.reversedCopy(e.role, bundle_, s.sourceStartMs, s.sourceEndMs, options_.stop);
          mediaAssets_.push_back(copy.file);
          if (!copy.hasVideo) continue;
          const MediaTime length = std::min(sourceLength, copy.duration);
          if (length > MediaTime::zero()) composition_.insert(e.target, copy.source, {copy.start, length}, cursor);
        }
      } else {
        for (const auto& e : sources_) {
          const bool video = e.type == MediaType::video;
          if (!video && (s.isFreeze() || s.isMuted())) continue;  // frozen and muted segments are silent
          // A split edit moves the picture only of segments at normal speed.
          const bool moved = video && s.speed == 1;
          const double fromMs = moved ? pictures[i].fromMs : s.sourceStartMs;
          const double toMs = moved ? pictures[i].toMs : s.sourceEndMs;
          const MediaTime from = moved ? CMT(fromMs) : sourceStart;
          if (multicam && e.target == kCameraTrackID) {
            const bool snaps = s.pictureOffsetMs.value_or(0) == 0;
            const SpanOfCuts span{fromMs, toMs, from, CMT(toMs), fromMs < toMs ? firstCutAfter(fromMs) : 0};
            insertMulticamRuns(e, span, sourceStart, cursor, snaps);
            continue;
          }
          const MediaTimeRange range{from, moved ? CMT(toMs - fromMs) : sourceLength};
          const MediaTimeRange taken = range.intersection(e.range);
          if (taken.isEmpty()) continue;
          MediaTime offset = taken.start - sourceStart;
          if (video && s.pictureOffsetMs.value_or(0) == 0 && offset >= MediaTime::zero() && offset < kSnap)
            offset = MediaTime::zero();
          composition_.insert(e.target, e.source, taken, cursor + offset);
        }
      }
      if (s.speed == 1) {
        cursor += sourceLength;
      } else {
        const MediaTime scaled = CMT(lengthMs / s.measuredSpeed());
        composition_.scale({cursor, sourceLength}, scaled);
        cursor += scaled;
      }
    }
    end_ = cursor;
  }

  // The alternate track of a source entry (3 for the screen, 4 for a camera),
  // made the first time a window needs it; nothing when the composition refuses it.
  std::optional<std::int32_t> alternateTrack(const SourceEntry& e) {
    const bool screen = e.target == kScreenTrackID;
    auto& alt = screen ? altScreen_ : altCamera_;
    if (!alt) alt = composition_.addTrack(MediaType::video, screen ? kAltScreenTrackID : kAltCameraTrackID);
    return alt;
  }

  // The second picture of every blended cut: before the cut the alternate tracks
  // show the incoming segment's lead-in, after it the outgoing one's continuation.
  // Each cut blended is a window for the compositor. Nothing here fails the build:
  // a refused track, an empty piece or a failed insert leaves that picture out.
  void transitionWindows() {
    const auto& segments = doc_.timeline.segments;
    if (segments.size() < 2) return;
    const auto starts = doc_.timeline.segmentStartsMs();
    const double sourceEnd = doc_.timeline.sourceDurationMs;
    const bool angles = doc_.multicam.has_value() && !angles_.empty();
    for (std::size_t b = 1; b < segments.size(); ++b) {
      const auto& A = segments[b - 1];
      const auto& B = segments[b];
      // A reversed side plays a copy of its own, which has no material beyond it.
      if (!B.transitionIn || A.isReversed() || B.isReversed()) continue;
      const double half =
          std::min({B.transitionIn->durationMs * 0.5, A.outputLengthMs() * 0.5, B.outputLengthMs() * 0.5});
      if (!(half >= kLeastTransitionHalfMs)) continue;  // also a duration that is no number
      const double cut = starts[b];
      struct Span {
        double fromMs, toMs, speed, cameraAtMs;
        bool leadIn;
      };
      const Span pieces[] = {
          {std::max(B.sourceStartMs - half * B.measuredSpeed(), 0.0), B.sourceStartMs, B.measuredSpeed(),
           B.sourceStartMs, true},
          {A.sourceEndMs, std::min(A.sourceEndMs + half * A.measuredSpeed(), sourceEnd), A.measuredSpeed(),
           std::max(A.sourceEndMs - 1, 0.0), false},
      };
      for (const auto& e : sources_) {
        if (e.type != MediaType::video) continue;
        const auto alt = alternateTrack(e);
        if (!alt) continue;
        for (const Span& piece : pieces) {
          const MediaSource* source = &e.source;
          MediaTimeRange range = e.range;
          MediaTime shift = MediaTime::zero();
          if (e.target != kScreenTrackID && angles) {
            const std::string name = doc_.multicam->camera(piece.cameraAtMs);
            if (auto it = angles_.find(name); it != angles_.end()) {
              source = &it->second.source;
              range = it->second.range;
              shift = CMT(doc_.multicam->offset(name));
            }
          }
          if (!(piece.toMs > piece.fromMs)) continue;
          const MediaTime from = CMT(piece.fromMs) + shift;
          const MediaTimeRange taken = MediaTimeRange{from, CMT(piece.toMs) + shift - from}.intersection(range);
          if (taken.isEmpty()) continue;
          const double outMs = taken.duration.ms() / piece.speed;
          const MediaTime at = piece.leadIn ? CMT(cut - outMs) : CMT(cut);
          if (at < MediaTime::zero()) continue;
          try {
            composition_.insert(*alt, *source, taken, at);
          } catch (const MediaError&) {
            continue;  // only this window's alternate picture is lost
          }
          if (piece.speed != 1) composition_.scale(*alt, {at, taken.duration}, CMT(outMs));
        }
      }
      windows_.push_back({cut, half, B.transitionIn->kind, static_cast<int>(b - 1), static_cast<int>(b)});
    }
  }

  std::optional<ReframePath> reframe(const CursorTrack& cursor) const {
    if (doc_.canvas.screenFit != CanvasStyle::ScreenFit::fill || cursor.samples.empty()) return std::nullopt;
    const CanvasStyle::Size screen = screenSize();
    const auto render = doc_.canvas.renderSize(screen);
    const double a = render.width / render.height, W = screen.width, H = screen.height;
    const CanvasStyle::Size crop =
        W / H >= a ? CanvasStyle::Size{std::round(a * H), H} : CanvasStyle::Size{W, std::round(W / a)};
    const double sourceMs = std::max(doc_.timeline.sourceDurationMs, manifest_.duration * 1000);
    auto path =
        ReframePath::following(cursor, screen, crop, cursor.samples.front().t, cursor.samples.back().t, sourceMs);
    if (path.centers.empty()) return std::nullopt;
    return path;
  }

  // The longest side a picture is drawn at on this plan's frames.
  int largestDrawnSide(CanvasStyle::Size canvas) const {
    double side = std::max(canvas.width, canvas.height);
    if (options_.renderSize) side = std::max({side, options_.renderSize->width, options_.renderSize->height});
    return static_cast<int>(std::clamp(side, 1.0, double(kLargestSceneSide)));
  }

  CanvasStyle::Size screenSize() const {
    return {static_cast<double>(manifest_.screenSize.width), static_cast<double>(manifest_.screenSize.height)};
  }

  std::vector<std::string> mockupSceneNames() const {
    std::vector<std::string> names;
    for (const auto& s : doc_.timeline.segments) {
      const SegmentShown shown = doc_.shown(s);
      if (const LayoutDesign* d = shown.design(); d && d->mockup) names.push_back(d->mockup->scene);
    }
    return names;
  }

  std::map<std::string, FaceTrack> faceTracks() const {
    std::map<std::string, FaceTrack> out;
    // Most projects keep none at all: one look at their folder answers for every
    // camera (each look costs a call to the system, and an editor rebuilds often).
    std::error_code ec;
    if (!fs::is_directory(bundle_.url / FaceTrack::folderName, ec)) return out;
    std::vector<std::string> files{std::string(Multicam::mainFile)};
    for (const auto& [name, angle] : angles_) files.push_back(name);
    for (const auto& file : files) {
      const fs::path track = FaceTrack::fileURL(file, bundle_.url);
      // Most angles have none: one look costs less than a failed read.
      if (!fileExists(track)) continue;
      try {
        out.emplace(file, readJsonFile<FaceTrack>(track, {kLargestFileBytes, bundle_.url}).smoothed());
      } catch (const Error&) {
        // No track: the camera is framed without a face.
      }
    }
    return out;
  }

  // The stretches of the camera track that show an extra angle, by file name.
  std::vector<AnglePiece> anglePieces() const {
    std::vector<AnglePiece> out;
    const CompositionTrack* track = composition_.track(kCameraTrackID);
    if (!track || angles_.empty()) return out;
    const SourceEntry* camera = nullptr;
    for (const auto& e : sources_)
      if (e.target == kCameraTrackID) camera = &e;
    // The opened angles in a short list, so each piece is told by comparing where
    // its path is kept with a few others, mostly with the angle of the piece before.
    struct Named {
      SharedPath file;
      int stream;
      const std::string* name;
    };
    std::vector<Named> named;
    named.reserve(angles_.size());
    for (const auto& [name, angle] : angles_) named.push_back({angle.source.file, angle.source.stream, &name});
    const Named* last = nullptr;
    // A piece that goes on from the one before, in the same angle, lengthens it:
    // the camera track shows that angle over both alike, and a cut that falls
    // inside a run costs no second piece and copy of the name.
    const Named* lastAdded = nullptr;
    auto add = [&](const MediaTimeRange& target, const Named& angle) {
      if (lastAdded == &angle) {
        MediaTimeRange& back = out.back().target;
        // Pieces built at the composition's scale join by plain sums of counts.
        if (atCompositionScaleOnly(back) && atCompositionScaleOnly(target)) {
          if (back.start.value + back.duration.value == target.start.value) {
            back.duration.value = target.start.value + target.duration.value - back.start.value;
            return;
          }
        } else if (back.end() == target.start) {
          back.duration = target.end() - back.start;
          return;
        }
      }
      AnglePiece& piece = out.emplace_back();
      piece.target = target;
      piece.file = *angle.name;
      lastAdded = &angle;
    };
    out.reserve(track->segments.size());
    for (const auto& seg : track->segments) {
      if (!seg.source) continue;
      // Every piece carries the program's one copy of the path it was placed with:
      // a path is told apart by where it is kept, not by its characters.
      const MediaSource& media = seg.source->media;
      if (media.reversed || (camera && media.file.sharedWith(camera->source.file))) continue;
      if (last == nullptr || media.stream != last->stream || !media.file.sharedWith(last->file)) {
        last = nullptr;
        for (const Named& angle : named)
          if (media.stream == angle.stream && media.file.sharedWith(angle.file)) last = &angle;
        if (last == nullptr) continue;
      }
      add(seg.target, *last);
    }
    return out;
  }

  // The pictures of drawn overlay tracks that did not load: their files are not in
  // the project, or not pictures that can be read. Pictures of hidden tracks are
  // loaded too, but nothing of them goes missing.
  void tellPicturesLeftOut(const std::map<std::string, picture::Picture>& loaded) {
    for (const auto& track : doc_.timeline.tracks) {
      if (track.kind != Track::Kind::overlay || track.isHidden) continue;
      for (const auto& item : track.items)
        if (item.kind == TrackItem::Kind::image && !loaded.count(item.id) && itemFile(item, bundle_, leftOut_))
          leftOut_.add(item, fmt::format("its file \"{}\" is not a picture that can be read", printable(item.file)));
    }
  }

  BuiltComposition finish() {
    const std::optional<Transcript> transcript = usesWords() ? buildTranscript(doc_, bundle_) : std::nullopt;
    std::optional<AudioMix> audioMix =
        mixItemAudio(doc_, bundle_, transcript, composition_, end_, mediaAssets_, leftOut_);
    std::map<std::string, std::array<double, 4>> overlayTransforms;
    std::map<std::string, std::int32_t> overlayTracks =
        insertOverlayVideos(doc_, bundle_, composition_, mediaAssets_, leftOut_, &overlayTransforms);
    const CanvasStyle::Size canvas = evenCanvasSize(doc_.canvas, screenSize());

    CompositionPlan plan;
    plan.document = doc_;
    // Set from the take's tracks even when the camera file holds no pictures: a
    // frame may then lack that source.
    if (std::count(manifest_.tracks.begin(), manifest_.tracks.end(), ProjectBundle::Track::camera))
      plan.cameraTrackID = kCameraTrackID;
    plan.screenSize = screenSize();
    plan.capturedPoints = manifest_.geometry ? CanvasStyle::Size{manifest_.geometry->screenRect.width,
                                                                 manifest_.geometry->screenRect.height}
                                             : plan.screenSize;
    plan.canvasSize = canvas;
    plan.overlayTrackIDs = std::move(overlayTracks);
    plan.overlayTransforms = std::move(overlayTransforms);
    plan.cursor = cursorTrack();
    // Every picture the plan holds shares one budget, and each is decoded no larger
    // than it is drawn.
    picture::PictureBudget pictures(kPlanPictureBytes);
    const int largestDrawn = largestDrawnSide(canvas);
    plan.cursorImages = loadCursorImages(bundle_, plan.cursor, pictures);
    if (const auto* image = std::get_if<CanvasStyle::Backdrop::Image>(&doc_.canvas.backdrop.value))
      plan.backdropPicture = loadProjectPicture(bundle_, image->path, largestDrawn, pictures);
    plan.accurateSegmentation = options_.accurateSegmentation;
    if (doc_.captions) {
      plan.captionLook = doc_.captions->look();
      plan.captions = loadCaptionPages(transcript, doc_.timeline, *plan.captionLook);
    }
    const auto items = doc_.allItems();
    plan.overlayImages = loadOverlayImages(imageItems(items), bundle_, largestDrawn, pictures);
    tellPicturesLeftOut(plan.overlayImages);
    plan.compositionFrames = renderCompositionFrames(doc_, bundle_, canvas.width, canvas.height, services_, &leftOut_);
    plan.faceTracks = faceTracks();
    plan.partnerTrackID = partnerTrack_;
    plan.transitions = std::move(windows_);
    plan.altScreenTrackID = altScreen_;
    plan.altCameraTrackID = altCamera_;
    for (const auto& [name, angle] : angles_) plan.angleFiles.push_back(name);
    plan.anglePieces = anglePieces();
    // One cube per distinct grade: items that share a grade share its cube.
    std::vector<std::pair<Grade, std::shared_ptr<const picture::ColorCube>>> baked;
    auto cubeOf = [&](const Grade& grade) {
      for (const auto& [g, cube] : baked)
        if (g == grade) return cube;
      return baked.emplace_back(grade, services_.gradeCube(grade, bundle_.url)).second;
    };
    if (doc_.grade && gradeChangesColour(*doc_.grade)) plan.cameraCube = cubeOf(*doc_.grade);
    for (const auto& item : items)
      if (item.grade && gradeChangesColour(*item.grade))
        if (auto cube = cubeOf(*item.grade)) plan.itemCubes[item.id] = cube;
    if (doc_.cameraHidesInSilence && transcript) {
      std::vector<std::pair<double, double>> pairs;
      for (const auto& w : CaptionWord::mapToTimeline(transcript->words, doc_.timeline.segments, false))
        pairs.emplace_back(w.startMs, w.endMs);
      plan.speech = speechSpans(std::move(pairs));
    }
    plan.reframe = reframe(plan.cursor);
    plan.mockupScenes = loadMockupScenes(mockupSceneNames(), bundle_, pictures);
    plan.screenOrientation =
        imageOrientation(screenTransform_[0], screenTransform_[1], screenTransform_[2], screenTransform_[3]);

    BuiltComposition built;
    // A take without a recorded picture is drawn from what it has (its backdrop,
    // items and captions) for as long as the edit lasts: no track bounds it.
    const bool recordedPicture =
        std::any_of(sources_.begin(), sources_.end(), [](const SourceEntry& e) { return e.type == MediaType::video; });
    const MediaTime length = recordedPicture ? composition_.duration() : std::max(composition_.duration(), end_);
    plan.drawnCanvas = drawnCanvas();
    built.asset = std::move(composition_);
    built.mediaAssets = std::move(mediaAssets_);
    built.audioMix = std::move(audioMix);
    built.leftOut = leftOut_.take();
    const int fps = options_.frameRate.value_or(static_cast<int>(manifest_.framesPerSecond));
    built.videoComposition.frameDuration = MediaTime{1, std::max(1, fps)};
    built.videoComposition.renderSize = options_.renderSize.value_or(canvas);
    built.videoComposition.instruction =
        std::make_shared<const RenderInstruction>(MediaTimeRange{MediaTime::zero(), length}, std::move(plan));
    return built;
  }

  const ProjectBundle& bundle_;
  const Manifest& manifest_;
  const EditDocument& doc_;
  const BuildOptions& options_;
  BuildServices& services_;
  MediaComposition composition_;
  LeftOutItems leftOut_;
  std::vector<SourceEntry> sources_;
  std::map<std::string, OpenedAngle> angles_;
  std::vector<OpeningAngle> opening_;
  std::vector<OpeningSource> openingSources_;
  std::future<CursorTrack> cursor_;
  std::future<DrawnCanvas> canvas_;
  // The files the cuts name by number (kMainCamera for camera.mov): the opened
  // angle of each (none for camera.mov and for a file left out), and each cut's
  // camera and partner (kNoCamera for none).
  static constexpr int kMainCamera = 0, kNoCamera = -1;
  std::vector<std::string_view> fileNames_;  // by number, camera.mov first
  std::vector<const OpenedAngle*> angleOf_;
  std::vector<int> cameraOf_, partnerOf_;
  std::vector<std::size_t> nextPartnerCut_;  // by cut, one more for after the last
  std::vector<MediaTime> cutTimes_;          // each cut's time, at the composition's scale
  bool anglesAtCompositionScale_ = false;    // every opened angle's range and shift
  std::size_t cutHint_ = 0;                  // the first cut after the last segment's start
  std::optional<std::int32_t> partnerTrack_;
  std::optional<std::int32_t> altScreen_, altCamera_;
  std::vector<TransitionWindow> windows_;
  std::array<double, 4> screenTransform_{1, 0, 0, 1};
  std::vector<fs::path> mediaAssets_;
  MediaTime end_ = MediaTime::zero();  // the edit's length, where the segment loop ended
};

}  // namespace

// ---- services' stand-ins -------------------------------------------------------------

ReversedCopy BuildServices::reversedCopy(ProjectBundle::Track track, const ProjectBundle& bundle, double fromMs,
                                         double toMs, std::stop_token stop) {
  fs::path file;
  try {
    file = Reverser::reversedCopy(track, bundle, fromMs, toMs, std::move(stop));
  } catch (const Reverser::Cancelled&) {
    throw BuildCancelled();
  }
  const auto asset = MediaAsset::openReused(file, bundle.url);
  const auto videos = asset->tracks(MediaType::video);
  ReversedCopy copy;
  copy.file = asset->path();
  copy.hasVideo = !videos.empty() && videos.front().decodable;
  if (!copy.hasVideo) return copy;
  copy.source = MediaSource{asset->path(), videos.front().stream, false, {}};
  copy.start = videos.front().timeRange.start;
  copy.duration = videos.front().timeRange.duration;
  return copy;
}

FrameSequence BuildServices::renderComposition(const TrackItem& item, const ProjectBundle& bundle,
                                               const CompositionVariables& variables, double width, double height) {
  return renderCompositionItem(item, bundle.url, variables, width, height, pages);
}

std::shared_ptr<const picture::ColorCube> BuildServices::gradeCube(const Grade& grade, const fs::path& projectFolder) {
  // A table outside the project, missing or unreadable is left out; the rest still draws.
  auto table = [&](const std::optional<std::string>& path) -> std::optional<CubeLUT> {
    if (!path) return std::nullopt;
    const auto file = EditDocument::resolveMediaPath(*path, projectFolder);
    if (!file) return std::nullopt;
    return CubeLUT::load(*file);
  };
  const auto lut = table(grade.lut);
  const auto input = table(grade.inputLUT);
  return gradeColorCube(grade, lut ? &*lut : nullptr, input ? &*input : nullptr);
}

// ---- the build -------------------------------------------------------------------------

BuiltComposition buildComposition(const ProjectBundle& bundle, const Manifest& manifest, const EditDocument& document,
                                  const BuildOptions& options) {
  BuildServices services;
  return buildComposition(bundle, manifest, document, options, services);
}

BuiltComposition buildComposition(const ProjectBundle& bundle, const Manifest& manifest, const EditDocument& document,
                                  const BuildOptions& options, BuildServices& services) {
  return Build(bundle, manifest, document, options, services).run();
}

CanvasStyle::Size evenCanvasSize(const CanvasStyle& canvas, CanvasStyle::Size screen) {
  const auto size = canvas.renderSize(screen);
  auto even = [](double side) {
    if (!std::isfinite(side) || side <= 0) return 0.0;
    return static_cast<double>(static_cast<std::int64_t>(std::trunc(side)) & ~std::int64_t{1});
  };
  return {even(size.width), even(size.height)};
}

// ---- plan pictures and pages ------------------------------------------------------------

std::map<std::string, picture::Picture> loadCursorImages(const ProjectBundle& bundle, const CursorTrack& cursor,
                                                         picture::PictureBudget& budget) {
  std::map<std::string, picture::Picture> out;
  std::set<std::string_view> named;
  for (const auto& shape : cursor.shapes) named.insert(shape.id);
  for (const auto& id : named) {
    // A shape's name from the log is a plain file name in the cursors folder.
    if (id.empty() || id == "." || id == ".." || id.find('/') != std::string_view::npos) continue;
    const std::string path = std::string(ProjectBundle::cursorsFolder) + "/" + std::string(id) + ".png";
    if (auto picture = loadProjectPicture(bundle, path, kLargestCursorSide, budget)) out[std::string(id)] = *picture;
  }
  return out;
}

std::vector<TrackItem> imageItems(const std::vector<TrackItem>& items) {
  std::vector<TrackItem> out;
  std::copy_if(items.begin(), items.end(), std::back_inserter(out),
               [](const TrackItem& i) { return i.kind == TrackItem::Kind::image; });
  return out;
}

std::map<std::string, picture::Picture> loadOverlayImages(const std::vector<TrackItem>& items,
                                                          const ProjectBundle& bundle, int largestSide,
                                                          picture::PictureBudget& budget) {
  std::map<std::string, picture::Picture> out;
  for (const auto& item : items) {
    // The file is named by the edit: only a place inside the project is read.
    if (auto picture = loadProjectPicture(bundle, item.file, largestSide, budget)) out[item.id] = *picture;
  }
  return out;
}

std::map<std::string, picture::Picture> loadMockupScenes(const std::vector<std::string>& names,
                                                         const ProjectBundle& bundle, picture::PictureBudget& budget) {
  std::map<std::string, picture::Picture> out;
  for (const auto& name : names) {
    if (out.count(name)) continue;
    if (auto picture = loadProjectPicture(bundle, name, kLargestSceneSide, budget)) out[name] = *picture;
  }
  return out;
}

std::optional<Transcript> buildTranscript(const EditDocument& document, const ProjectBundle& bundle) {
  if (document.dub)
    if (auto dubbed = EditDocument::transcript(document.dub->words, bundle.url)) return dubbed;
  return EditDocument::transcript(ProjectBundle::transcriptFile, bundle.url);
}

std::vector<CaptionPage> loadCaptionPages(const std::optional<Transcript>& transcript, const Timeline& timeline,
                                          const CaptionLook& look) {
  if (!transcript) return {};
  return CaptionPage::paginate(CaptionWord::mapToTimeline(transcript->words, timeline.segments, true), look);
}

std::map<std::string, FrameSequence> renderCompositionFrames(const EditDocument& document, const ProjectBundle& bundle,
                                                             double width, double height, BuildServices& services,
                                                             LeftOutItems* leftOut) {
  std::vector<const TrackItem*> items;
  for (const auto& track : document.timeline.tracks) {
    if (track.kind != Track::Kind::overlay || track.isHidden) continue;
    for (const auto& item : track.items)
      if (item.kind == TrackItem::Kind::composition) items.push_back(&item);
  }
  std::map<std::string, FrameSequence> out;
  if (items.empty()) return out;
  CompositionVariables variables;
  if (!services.memoryFile.empty()) {
    try {
      // The creator memory's own bound: a memory.json larger than that is no memory.
      if (auto brand = brandOfMemory(parseJsonFile(services.memoryFile, ReadBounds{16'000'000})))
        variables = brand->variables();
    } catch (const Error&) {
      // An unreadable memory only loses the brand's variables.
    }
  }
  if (document.palette)
    for (const auto& [name, value] : paletteVariables(*document.palette)) variables[name] = value;
  for (const TrackItem* item : items) {
    try {
      out[item->id] = services.renderComposition(*item, bundle, variables, width, height);
    } catch (const Error& e) {
      logEditorError(fmt::format("Composition {} didn't render: {}", printable(item->id), printable(e.what())));
      if (leftOut) {
        std::string why = printable(e.what());
        while (!why.empty() && why.back() == '.') why.pop_back();
        leftOut->add(*item, fmt::format("it didn't render ({})", why));
      }
    }
  }
  return out;
}

}  // namespace brevanto
