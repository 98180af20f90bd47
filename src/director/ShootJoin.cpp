/*
 * Builds a new project bundle from a plan's pieces, so that a cut from many takes can be opened
 * like one recording. The join function checks the plan, makes the folder, writes the screen,
 * camera and voice tracks, then the events, transcript, manifest, script and a link back to the
 * shoot. Each track is described by one span per piece, and events and words are moved from take
 * time to joined time by the same shift, which keeps everything in step. If any part throws once
 * the folder is made, the whole folder is removed and the error passed on.
 */
#include "director/ShootJoin.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include <nlohmann/json.hpp>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "foundation/Version.h"
#include "log/Log.h"
#include "model/project/CaptureEvent.h"
#include "model/project/Manifest.h"
#include "platform/async/OffMainThread.h"

namespace fs = std::filesystem;

namespace brevanto::ShootJoin {

JoinError JoinError::writer(const std::string& text) {
  return JoinError(Kind::writer, "Couldn't write the assembled recording (" + text + ").");
}
JoinError JoinError::noPieces() { return JoinError(Kind::noPieces, "There's nothing to assemble."); }
JoinError JoinError::tooLong() {
  // The limit is spelled out in this sentence, so it has to change together with kLongestCutMs.
  return JoinError(Kind::tooLong, "The cut is too long to assemble: it may last at most six hours.");
}
JoinError JoinError::cancelled() { return JoinError(Kind::cancelled, "The assembly was stopped."); }

const Colour& screenFill() {
  static const Colour fill{0.035, 0.035, 0.04};
  return fill;
}

// Puts the name of the failing track in front of a writer's error. A JoinError is caught first and
// passes unchanged, so that a stop raised inside a writer isn't reported as a failed write.
void step(std::string_view label, const std::function<void()>& body) {
  try {
    body();
  } catch (const JoinError&) {
    throw;
  } catch (const std::exception& e) {
    throw JoinError::writer(std::string(label) + ": " + e.what() + " ");
  }
}

// The title becomes a single folder name: "Q1/Q2: launch" gives "Q1-Q2- launch". A title with
// nothing left after trimming becomes "Shoot".
std::string bundleName(std::string_view title) {
  std::string name(title);
  std::replace(name.begin(), name.end(), '/', '-');
  std::replace(name.begin(), name.end(), ':', '-');
  std::string trimmed(trimHorizontalWhitespace(name));
  // A control character (a line break among them) has no place in a folder's name.
  for (char& c : trimmed)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '-';
  trimmed = std::string(firstCharacters(trimmed, kLongestName));
  return trimmed.empty() ? std::string("Shoot") : trimmed;
}

// Finds the first free name in the folder: the first cut has no number, the next ends in "Cut 2",
// and so on. It throws a FileError when a folder can't be made.
ProjectBundle makeBundle(std::string_view title, const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error)
    throw FileError("Couldn't make the folder " + folder.string() + ": " + error.message() + ".", error.value());
  const std::string name = bundleName(title);
  const std::string extension = "." + std::string(ProjectBundle::extension);
  for (std::int64_t number = 1;; ++number) {
    const std::string suffix = " \u00b7 Cut" + (number == 1 ? std::string() : " " + std::to_string(number)) + extension;
    // Fewer characters until the whole file name fits.
    std::string stem = name;
    // The title is limited in characters but a file name in bytes, so a title in a script of
    // several bytes a character can still be too long. Only the stem is shortened; the cut number
    // and the extension stay whole.
    for (std::size_t count = kLongestName; stem.size() + suffix.size() > kLongestFileNameBytes && count > 0; --count)
      stem = std::string(firstCharacters(name, count - 1));
    const fs::path candidate = folder / (stem + suffix);
    // The link itself is looked at, not its target, so a dangling link also counts as a name in
    // use.
    if (fs::exists(fs::symlink_status(candidate, error))) continue;
    // A false result without an error means that something took the name after the check above.
    // That is a failure too, because the bundle must be a folder made by this call.
    if (!fs::create_directory(candidate, error) || error)
      throw FileError("Couldn't make the folder " + candidate.string() + ": " +
                          (error ? error.message() : std::string("it already exists")) + ".",
                      error ? error.value() : EEXIST);
    ProjectBundle bundle;
    bundle.url = candidate;
    return bundle;
  }
}

namespace {

// Gives one span for every piece, stage pieces included, so the spans cover the same stretches as
// the plan. A span without a file keeps its time and is left to the filler; the reader passed in
// only sets the file and where to start in it.
template <class Read>
std::vector<Span> spans(const std::vector<ShootAssembly::Piece>& pieces, Read read) {
  std::vector<Span> out;
  out.reserve(pieces.size());
  for (const ShootAssembly::Piece& piece : pieces) {
    Span span{std::nullopt, 0, piece.startMs, piece.durationMs};
    if (const auto* take = std::get_if<ShootAssembly::TakeSource>(&piece.source)) read(*take, span);
    out.push_back(std::move(span));
  }
  return out;
}

}  // namespace

std::vector<Span> screenSpans(const std::vector<ShootAssembly::Piece>& pieces) {
  return spans(pieces, [](const ShootAssembly::TakeSource& take, Span& span) {
    if (take.screen) span.file = fs::path(take.project) / ProjectBundle::fileName(ProjectBundle::Track::screen);
    span.fromMs = take.screen ? take.fromMs : 0;
  });
}

std::vector<Span> cameraSpans(const std::vector<ShootAssembly::Piece>& pieces) {
  return spans(pieces, [](const ShootAssembly::TakeSource& take, Span& span) {
    // The name comes from the take's manifest: only a plain name inside the take is
    // read; anything else leaves the camera black there.
    if (take.cameraFile) span.file = ProjectBundle{fs::path(take.project)}.fileURL(*take.cameraFile);
    // The camera file has its own time zero, so the take's time is shifted by the offset: a
    // stretch from 1200 ms with an offset of 300 ms starts at 900 ms in the file. The result is
    // held at 0 when the stretch begins before the camera file does.
    span.fromMs = span.file ? std::max(0.0, take.fromMs - take.cameraOffsetMs) : 0;
  });
}

std::vector<Span> voiceSpans(const std::vector<ShootAssembly::Piece>& pieces) {
  return spans(pieces, [](const ShootAssembly::TakeSource& take, Span& span) {
    if (take.microphone) span.file = fs::path(take.project) / ProjectBundle::fileName(ProjectBundle::Track::microphone);
    span.fromMs = take.microphone ? take.fromMs : 0;
  });
}

// Collects the words spoken inside each piece's stretch, moved to joined time. With a stretch from
// 2000 ms in a piece that starts at 5000 ms, a word at 2400 to 2900 ms lands at 5400 to 5900 ms.
// Takes without a transcript are passed over.
Transcript mergeTranscript(const std::vector<ShootAssembly::Piece>& pieces) {
  Transcript out;
  out.locale = "en-US";
  for (const ShootAssembly::Piece& piece : pieces) {
    const auto* take = std::get_if<ShootAssembly::TakeSource>(&piece.source);
    if (!take) continue;
    const auto transcript = Transcript::load(take->project);
    if (!transcript) continue;
    // The last piece whose take has a transcript decides the locale of the whole; "en-US" remains
    // only when there is none.
    out.locale = transcript->locale;
    const double end = piece.startMs + piece.durationMs;
    for (const Word& word : transcript->words) {
      // Words cut by an edge of the stretch are left out whole, with 1 ms of tolerance for
      // rounding. Written as a negation, the test also drops a word whose times are not numbers.
      if (!(word.startMs >= take->fromMs - 1 && word.endMs <= take->toMs + 1)) continue;
      Word moved;
      moved.text = word.text;
      moved.confidence = word.confidence;
      // clamped into the piece: a word never reaches past its own stretch
      moved.startMs = std::clamp(word.startMs - take->fromMs + piece.startMs, piece.startMs, end);
      moved.endMs = std::clamp(word.endMs - take->fromMs + piece.startMs, moved.startMs, end);
      out.words.push_back(std::move(moved));
    }
  }
  return out;
}

namespace {

// Only pointer events go into the joined recording. Markers, geometry and slates are left behind
// in their takes.
bool isCursorKind(CaptureEvent::Kind kind) {
  switch (kind) {
    case CaptureEvent::Kind::move:
    case CaptureEvent::Kind::drag:
    case CaptureEvent::Kind::down:
    case CaptureEvent::Kind::up:
    case CaptureEvent::Kind::scroll:
    case CaptureEvent::Kind::cursor:
      return true;
    case CaptureEvent::Kind::marker:
    case CaptureEvent::Kind::geometry:
    case CaptureEvent::Kind::slate:
      return false;
  }
  return false;
}

// To a tenth of a pixel, halves away from zero.
double tenth(double value) { return std::round(value * 10) / 10; }

// A picture named plainly: no separators, no "." or "..", nothing unprintable.
bool plainName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.size() > kLongestFileNameBytes) return false;
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Copies the cursor pictures of one take into the bundle. A missing folder, an odd name or an
// oversized file is skipped quietly, while a failed copy throws and so ends the join.
void copyCursors(const fs::path& take, const fs::path& bundle) {
  std::error_code error;
  fs::directory_iterator entries(take / ProjectBundle::cursorsFolder, error);
  if (error) return;
  const fs::path into = bundle / ProjectBundle::cursorsFolder;
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    std::error_code statError;
    // Links are not followed: a cursor is a regular file of the take's own.
    const fs::file_status status = fs::symlink_status(entry.path(), statError);
    if (statError || !fs::is_regular_file(status) || !plainName(name)) continue;
    const std::uintmax_t size = fs::file_size(entry.path(), statError);
    if (statError || size > kLargestCursorBytes) continue;
    fs::create_directories(into, error);
    if (error)
      throw FileError("Couldn't make the folder " + into.string() + ": " + error.message() + ".", error.value());
    // Takes can share picture names; the one copied first stays.
    if (fs::exists(fs::symlink_status(into / name, statError))) continue;
    fs::copy_file(entry.path(), into / name, fs::copy_options::skip_existing, error);
    if (error)
      throw FileError("Couldn't copy the cursor picture " + name + ": " + error.message() + ".", error.value());
  }
}

}  // namespace

// Joins the pointer events of the screen takes into one file and returns the geometry that goes
// with them. Positions are mapped into the joined frame and times onto the joined timeline. The
// result is none when no screen take had both a readable manifest and readable events.
std::optional<CaptureGeometry> mergeEvents(const std::vector<ShootAssembly::Piece>& pieces, const fs::path& bundle) {
  std::string lines;
  bool first = true;
  double factor = 0;
  for (const ShootAssembly::Piece& piece : pieces) {
    const auto* take = std::get_if<ShootAssembly::TakeSource>(&piece.source);
    if (take == nullptr || !take->screen) continue;
    const fs::path project(take->project);
    std::optional<Manifest> manifest;
    std::string text;
    try {
      manifest = Manifest::load(project);
      text = readFile(project / ProjectBundle::eventsFile, {kLargestEventsBytes, project});
    } catch (const std::exception&) {
      continue;
    }
    double scale = 1, offsetX = 0, offsetY = 0;
    const auto w = static_cast<double>(manifest->screenSize.width),
               h = static_cast<double>(manifest->screenSize.height);
    if (w > 0 && h > 0) {
      // The smaller ratio fits the whole take into the frame, and the offsets centre it. A take
      // half as wide and half as high as the frame gets a scale of 2 and no offsets; one of
      // another shape gets bars on two sides.
      scale = std::min(kWidth / w, kHeight / h);
      offsetX = (kWidth - scale * w) / 2;
      offsetY = (kHeight - scale * h) / 2;
    }
    // One geometry has to serve the whole recording, so the first usable screen take sets the
    // factor from video pixels to screen units. A video 3000 wide over a screen 1500 wide gives a
    // backing of 2; at a scale of 0.5 the factor is 1.
    if (first) {
      double backing = 2;
      if (manifest->geometry) {
        // A screen rectangle of no width gives no ratio: the usual backing of 2 then.
        const double ratio = manifest->geometry->videoSize.width / manifest->geometry->screenRect.width;
        if (std::isfinite(ratio) && ratio > 0) backing = ratio;
      }
      factor = backing * scale;
    }
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string_view line(text.data() + at, end - at);
      at = end + 1;
      if (line.empty()) continue;
      CaptureEvent event;
      try {
        // A line that can't be read costs only that event, not the rest of the take.
        event = CaptureEvent::fromJson(parseJson(line));
      } catch (const std::exception&) {
        continue;
      }
      if (!isCursorKind(event.kind)) continue;
      const double ms = event.t * 1000;
      if (!(ms >= take->fromMs && ms <= take->toMs)) continue;
      // Events count in seconds and pieces in milliseconds. With a stretch from 2000 ms in a piece
      // at 5000 ms, an event at 2.5 s moves to 5.5 s.
      event.t = (ms - take->fromMs + piece.startMs) / 1000;
      if (event.x) event.x = tenth(*event.x * scale + offsetX);
      if (event.y) event.y = tenth(*event.y * scale + offsetY);
      // Sizes and hot spots are lengths, not positions, so they take the scale but not the offset.
      for (std::optional<double>* size : {&event.hotX, &event.hotY, &event.width, &event.height})
        if (*size) **size *= scale;
      try {
        lines += event.line();
        lines += '\n';
      } catch (const std::exception&) {
        continue;
      }
    }
    copyCursors(project, bundle);
    first = false;
  }
  // Written even when no events were found, so the bundle has an events file in every case.
  writeFileAtomically(bundle / ProjectBundle::eventsFile, lines);
  if (first || !(factor > 0) || !std::isfinite(factor)) return std::nullopt;
  CaptureGeometry geometry;
  // Dividing by the factor makes the ratio of video to screen in the joined geometry equal to that
  // of the first take after scaling.
  geometry.screenRect = {0, 0, kWidth / factor, kHeight / factor};
  geometry.videoSize = {double(kWidth), double(kHeight)};
  return geometry;
}

namespace {

// Describes the joined files as if one recording had made them. All three tracks are listed
// whatever the takes held, since each is written over the full length, with filler where needed.
// The frame size is the same for both aspects; only the canvas changes for "9:16".
Manifest joinedManifest(const Shoot& shoot, const std::optional<CaptureGeometry>& geometry, double totalMs) {
  Manifest manifest;
  manifest.version = 1;
  manifest.createdAt = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  manifest.appVersion = std::string(programVersion());
  if (manifest.appVersion.empty()) manifest.appVersion = "0";
  manifest.preset = RecordingPreset::high;
  manifest.framesPerSecond = kFramesPerSecond;
  manifest.screenSize = {kWidth, kHeight};
  manifest.displayName = shoot.title;
  manifest.cameraSize = Manifest::Size{kWidth, kHeight};
  manifest.cameraName = std::string(kCameraName);
  manifest.geometry = geometry;
  CanvasStyle canvas;
  canvas.backdrop.value = CanvasStyle::Backdrop::None{};
  canvas.padding = 0.06;
  canvas.cornerRadius = 0.02;
  canvas.shadow = true;
  canvas.aspect = shoot.aspect == "9:16" ? CanvasStyle::Aspect::vertical : CanvasStyle::Aspect::wide;
  canvas.screenFit = CanvasStyle::ScreenFit::fill;
  manifest.canvas = canvas;
  manifest.tracks = {ProjectBundle::Track::screen, ProjectBundle::Track::camera, ProjectBundle::Track::microphone};
  manifest.duration = totalMs / 1000;
  manifest.pauseCount = 0;
  manifest.droppedFrames = 0;
  Manifest::CameraInfo camera;
  camera.file = ProjectBundle::cameraFileName(1);
  camera.name = kCameraName;
  camera.deviceID = "director";
  camera.size = {kWidth, kHeight};
  camera.isMain = true;
  manifest.cameras = std::vector<Manifest::CameraInfo>{camera};
  return manifest;
}

}  // namespace

ProjectBundle join(const ShootAssembly::Plan& plan, const Shoot& shoot, const fs::path& folder, std::stop_token stop) {
  if (plan.pieces.empty()) throw JoinError::noPieces();
  // Refused before anything is made: a cut of no finite length, or one that would
  // fill the disk with filler.
  for (const ShootAssembly::Piece& piece : plan.pieces)
    if (!std::isfinite(piece.startMs) || !std::isfinite(piece.durationMs) || piece.startMs < 0 ||
        piece.durationMs < 0 || piece.startMs + piece.durationMs > kLongestCutMs)
      throw JoinError::tooLong();
  // The end of the last piece is the length of the cut, which holds because a plan's pieces are in
  // order and without holes.
  const double totalMs = plan.pieces.back().startMs + plan.pieces.back().durationMs;

  // Made outside the try block: if this throws there is no bundle to clean up, and the handler
  // below needs its path.
  const ProjectBundle bundle = makeBundle(shoot.title, folder);
  try {
    const std::vector<Span> screen = screenSpans(plan.pieces), camera = cameraSpans(plan.pieces),
                            voice = voiceSpans(plan.pieces);
    step("the screen", [&] {
      writeVideo(screen, false, screenFill(), bundle.fileURL(ProjectBundle::Track::screen), kWidth, kHeight, totalMs,
                 stop);
    });
    step("the camera", [&] {
      writeVideo(camera, true, kCameraFill, bundle.fileURL(ProjectBundle::Track::camera), kWidth, kHeight, totalMs,
                 stop);
    });
    step("the voice", [&] { writeAudio(voice, bundle.fileURL(ProjectBundle::Track::microphone), totalMs, stop); });
    // The writers get the stop token themselves; this is the last look at it, and the short steps
    // that follow run to their end.
    if (stop.stop_requested()) throw JoinError::cancelled();
    const std::optional<CaptureGeometry> geometry = mergeEvents(plan.pieces, bundle.url);
    mergeTranscript(plan.pieces).save(bundle.url);
    joinedManifest(shoot, geometry, totalMs).write(bundle.url);
    writeFileAtomically(bundle.url / ProjectBundle::scriptFile, shoot.scriptText());
    const nlohmann::json link = {{"format", shoot.formatID}, {"shoot", shoot.id}};
    writeFileAtomically(bundle.url / kDirectorFile, link.dump());
  } catch (...) {
    // An error while removing the folder is dropped, so the caller sees the one that ended the
    // join.
    std::error_code ignored;
    fs::remove_all(bundle.url, ignored);
    throw;
  }
  qCInfo(Log::app, "Assembled %ld pieces of shoot %s into %s", static_cast<long>(plan.pieces.size()),
         printable(shoot.id).c_str(), printable(bundle.name()).c_str());
  return bundle;
}

QCoro::Task<ProjectBundle> joinOffMainThread(ShootAssembly::Plan plan, Shoot shoot, fs::path folder,
                                             std::stop_token stop) {
  // The plan, shoot and folder are moved into the closure, so the work doesn't depend on the
  // caller's objects living on. The copied token still answers to the caller's stop source.
  return offMainThread([plan = std::move(plan), shoot = std::move(shoot), folder = std::move(folder), stop] {
    return join(plan, shoot, folder, stop);
  });
}

}  // namespace brevanto::ShootJoin
