#include "compositor/CompositionBuilder.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "compositor/EditorLog.h"
#include "compositor/ProjectPictures.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "looks/GradeLook.h"
#include "model/looks/LayoutDesign.h"
#include "picture/qt/PictureFiles.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// Pictures that start less than this after a segment's start are taken as starting
// with it: a screen track whose first frame came a moment late is not pushed later.
const MediaTime kSnap{1, 30};
// The longest side pictures are decoded at: mock-up scenes at this, overlay pictures
// and backdrops as large as the frames they are drawn on but never beyond it, and
// cursor shapes (drawn a few dozen pixels large) at kLargestCursorSide.
constexpr int kLargestSceneSide = 3840;
constexpr int kLargestCursorSide = 256;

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

class Build {
 public:
  Build(const ProjectBundle& bundle, const Manifest& manifest, const EditDocument& document,
        const BuildOptions& options, BuildServices& services)
      : bundle_(bundle), manifest_(manifest), doc_(document), options_(options), services_(services) {}

  BuiltComposition run() {
    addSourceTrack(ProjectBundle::Track::screen, MediaType::video, kScreenTrackID);
    addSourceTrack(ProjectBundle::Track::camera, MediaType::video, kCameraTrackID);
    addSourceTrack(ProjectBundle::Track::microphone, MediaType::audio, 0);
    addSourceTrack(ProjectBundle::Track::systemAudio, MediaType::audio, 0);
    segmentLoop();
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
    const auto asset = MediaAsset::open(file, file.parent_path());
    const auto tracks = asset->tracks(type);
    const MediaTrack* t = tracks.empty() ? nullptr : &tracks.front();
    const MediaTimeRange range =
        t ? MediaTimeRange{t->mediaStart, t->timeRange.end() - t->mediaStart} : MediaTimeRange{};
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

  void segmentLoop() {
    const auto& segments = doc_.timeline.segments;
    const auto pictures = doc_.timeline.pictureRanges();
    MediaTime cursor = CMT(0);
    for (std::size_t i = 0; i < segments.size(); ++i) {
      const auto& s = segments[i];
      const double lengthMs = std::max(0.0, s.sourceEndMs - s.sourceStartMs);
      const MediaTime sourceStart = CMT(s.sourceStartMs), sourceLength = CMT(lengthMs);
      if (s.isReversed()) {
        for (const auto& e : sources_) {
          if (e.type != MediaType::video) continue;  // a reversed segment is silent
          const ReversedCopy copy = services_.reversedCopy(e.role, bundle_, s.sourceStartMs, s.sourceEndMs);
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
          MediaTimeRange range{sourceStart, sourceLength};
          if (video && s.speed == 1) range = {CMT(pictures[i].fromMs), CMT(pictures[i].toMs - pictures[i].fromMs)};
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

  std::optional<ReframePath> reframe(const CursorTrack& cursor) const {
    if (doc_.canvas.screenFit != CanvasStyle::ScreenFit::fill || cursor.samples.empty()) return std::nullopt;
    const CanvasStyle::Size screen = screenSize();
    const auto render = doc_.canvas.renderSize(screen);
    const double a = render.width / render.height, W = screen.width, H = screen.height;
    const CanvasStyle::Size crop =
        W / H >= a ? CanvasStyle::Size{std::round(a * H), H} : CanvasStyle::Size{W, std::round(W / a)};
    auto path = ReframePath::following(cursor, screen, crop, cursor.samples.front().t, cursor.samples.back().t);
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
    const std::string file(Multicam::mainFile);
    try {
      out.emplace(
          file,
          readJsonFile<FaceTrack>(FaceTrack::fileURL(file, bundle_.url), {kLargestFileBytes, bundle_.url}).smoothed());
    } catch (const Error&) {
      // No track: the camera is framed without a face.
    }
    return out;
  }

  BuiltComposition finish() {
    const std::optional<Transcript> transcript = buildTranscript(doc_, bundle_);
    std::optional<AudioMix> audioMix = mixItemAudio(doc_, bundle_, transcript, composition_, end_, mediaAssets_);
    std::map<std::string, std::int32_t> overlayTracks = insertOverlayVideos(doc_, bundle_, composition_, mediaAssets_);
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
    plan.cursor = CursorTrack::load(bundle_.url / ProjectBundle::eventsFile, doc_.cursor.smoothing);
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
    plan.compositionFrames = renderCompositionFrames(doc_, bundle_, canvas.width, canvas.height, services_);
    plan.faceTracks = faceTracks();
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
    const MediaTime length = composition_.duration();
    built.asset = std::move(composition_);
    built.mediaAssets = std::move(mediaAssets_);
    built.audioMix = std::move(audioMix);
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
  std::vector<SourceEntry> sources_;
  std::array<double, 4> screenTransform_{1, 0, 0, 1};
  std::vector<fs::path> mediaAssets_;
  MediaTime end_ = MediaTime::zero();  // the edit's length, where the segment loop ended
};

}  // namespace

// ---- services' stand-ins -------------------------------------------------------------

ReversedCopy BuildServices::reversedCopy(ProjectBundle::Track track, const ProjectBundle& bundle, double fromMs,
                                         double toMs) {
  const fs::path file = bundle.fileURL(track);
  const auto videos = MediaAsset::open(file, bundle.url)->tracks(MediaType::video);
  ReversedCopy copy;
  copy.file = file;
  copy.hasVideo = !videos.empty();
  if (!copy.hasVideo) return copy;
  copy.source = MediaSource{file, videos.front().stream, true, CMT(toMs)};
  copy.start = MediaTime::zero();
  copy.duration = CMT(std::max(0.0, toMs - fromMs));
  return copy;
}

FrameSequence BuildServices::renderComposition(const TrackItem&, const ProjectBundle&, const CompositionVariables&,
                                               double, double) {
  throw Error("HTML compositions are not rendered in this version.");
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
                                                             double width, double height, BuildServices& services) {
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
      if (auto brand = brandOfMemory(parseJsonFile(services.memoryFile))) variables = brand->variables();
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
    }
  }
  return out;
}

}  // namespace brevanto
