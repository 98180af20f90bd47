// brevanto dump-plan PROJECT.brevn: what a build of the project's edit makes: the
// render plan's sizes and contents, the segments on the edit's time line, and the
// composition's tracks segment by segment.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "Commands.h"
#include "compositor/CompositionBuilder.h"

namespace brevanto::cli {

namespace {

// Turns a built composition into one text report and prints it. dumpPlan opens the project, reads
// its edit and has the composition built; planText then goes through the plan, the time line's
// segments and the asset's tracks, and anglesText adds the part on camera angles. The whole report
// is gathered in a string before anything is printed, so an Error on the way leaves the failure
// message alone and no half report. Times are held in milliseconds in the plan and the edit and
// are divided by 1000 for print, while MediaTime values go through the helper here.
std::string seconds(MediaTime t) { return fmt::format("{:.3f}", t.seconds()); }

// The comma goes in front of a part once there is text before it, so "a" and "b" give "a, b" with
// nothing trailing. An empty list reads "none", which lets callers print a list without testing it
// first.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out.empty() ? "none" : out;
}

// Shows the file's name without its folder, and marks a source that is read from a reversed copy.
std::string sourceName(const MediaSource& s) {
  return printable(s.file.filename().string()) + (s.reversed ? " (reversed)" : "");
}

// The angle files the switches name (opened, or left to camera.mov), the partner
// track, and each segment's runs of camera and partner.
std::string anglesText(const CompositionPlan& p) {
  const auto& doc = p.document;
  // Without switches this one line stands for the whole section: the partner track and the runs
  // are left out too.
  if (!doc.multicam || doc.multicam->switches.empty()) return "angles:       none\n";
  const Multicam& mc = *doc.multicam;
  // A set, so a camera that several switches name is listed once, and in sorted order.
  std::set<std::string> named;
  for (const auto& s : mc.switches) {
    named.insert(s.camera);
    if (s.partner) named.insert(*s.partner);
  }
  std::vector<std::string> files;
  for (const auto& name : named) {
    // The main file is the default picture and not an angle, so it is kept out of the list.
    if (name == Multicam::mainFile) continue;
    // A name that the switches use but the plan has not opened is still listed, with a note, so
    // that the fallback to camera.mov shows in the report.
    const bool opened = std::find(p.angleFiles.begin(), p.angleFiles.end(), name) != p.angleFiles.end();
    // The sign is printed for positive offsets too: 120 reads "+120 ms".
    files.push_back(fmt::format("{} ({:+g} ms{})", printable(name), mc.offset(name),
                                opened ? "" : ", not opened: camera.mov instead"));
  }
  std::string out = fmt::format("angles:       {}\n", joined(files));
  out += fmt::format("partner track: {}\n", p.partnerTrackID ? std::to_string(*p.partnerTrackID) : "none");
  // Ranges are looked up below by the segment's index, so they must stay in step with the time
  // line's segments.
  const auto pictures = doc.timeline.pictureRanges();
  std::string cameras, partners;
  for (std::size_t i = 0; i < doc.timeline.segments.size(); ++i) {
    const auto& s = doc.timeline.segments[i];
    if (s.isReversed()) continue;  // the reversed copy of camera.mov
    // At normal speed the runs are taken over the segment's picture range, which is kept apart
    // from its source range; at other speeds the source start and end are used directly.
    const bool picture = s.speed == 1;
    const double from = picture ? pictures[i].fromMs : s.sourceStartMs;
    const double to = picture ? pictures[i].toMs : s.sourceEndMs;
    for (const auto& run : mc.cameraRuns(from, to))
      cameras +=
          fmt::format("  {:>3}  {:>9.3f} {:>9.3f}  {}\n", i, run.fromMs / 1000, run.toMs / 1000, printable(run.camera));
    // Partner runs are gathered only when the plan has a partner track, the same test that decides
    // below whether their heading is printed.
    if (p.partnerTrackID)
      for (const auto& run : mc.shotRuns(from, to))
        partners += fmt::format("  {:>3}  {:>9.3f} {:>9.3f}  {}\n", i, run.fromMs / 1000, run.toMs / 1000,
                                run.partner ? printable(*run.partner) : std::string("none"));
  }
  out += "camera runs (source seconds):\n" + cameras;
  if (p.partnerTrackID) out += "partner runs (source seconds):\n" + partners;
  return out;
}

// Only builds text, section by section in the order printed; the caller does the printing.
std::string planText(const BuiltComposition& built) {
  const CompositionPlan& p = built.plan();
  const auto& doc = p.document;
  const auto& video = built.videoComposition;
  std::string out;
  out += fmt::format("screen:       {} x {} pixels, captured {} x {} points\n", p.screenSize.width, p.screenSize.height,
                     p.capturedPoints.width, p.capturedPoints.height);
  out += fmt::format("orientation:  {}\n", p.screenOrientation ? toText(*p.screenOrientation) : "up (no turn)");
  out += fmt::format("canvas:       {} x {}\n", p.canvasSize.width, p.canvasSize.height);
  // The frame rate is the frame duration turned upside down: a value of 1 on a timescale of 30
  // gives 30 fps. The lower bound of 1 keeps an unset duration of 0 from dividing by zero.
  out += fmt::format("video:        {} x {} at {} fps, {}\n", video.renderSize.width, video.renderSize.height,
                     video.frameDuration.timescale / std::max<std::int64_t>(1, video.frameDuration.value),
                     VideoComposition::kColourStandard);
  std::vector<std::string> ids;
  for (auto id : built.instruction()->requiredSourceTrackIDs()) ids.push_back(std::to_string(id));
  // Printed as start + length, not as start and end, like the track lines further down.
  const auto& range = built.instruction()->timeRange();
  out += fmt::format("instruction:  {} s + {} s, source tracks {}\n", seconds(range.start), seconds(range.duration),
                     joined(ids));
  std::vector<std::string> cursors;
  // Only the pictures' names are wanted here; the images themselves are not touched.
  for (const auto& [name, picture] : p.cursorImages) cursors.push_back(printable(name));
  out += fmt::format("cursor:       {} samples, {} clicks, {} shapes; pictures: {}\n", p.cursor.samples.size(),
                     p.cursor.clicks.size(), p.cursor.shapes.size(), joined(cursors));
  out += fmt::format("captions:     {} pages\n", p.captions.size());
  out += fmt::format("speech:       {} spans\n", p.speech.size());
  // Both arms of the choice must have the same type, hence the std::string around the plain text.
  out += p.reframe ? fmt::format("reframe:      {} centres from {:.3f} s\n", p.reframe->centers.size(),
                                 p.reframe->startMs / 1000)
                   : std::string("reframe:      none\n");
  std::vector<std::string> faces;
  for (const auto& [file, track] : p.faceTracks) faces.push_back(printable(file));
  out += fmt::format("face tracks:  {}\n", joined(faces));
  out += fmt::format("transitions:  {}\n", p.transitions.size());
  // The window is the cut with one half on either side: a cut at 5000 ms with a half of 250 ms
  // prints as 4.750-5.250 s.
  for (const auto& w : p.transitions)
    out += fmt::format("  {} between {} and {}: cut {:.3f} s, half {:.3f} s, window {:.3f}-{:.3f} s\n", toText(w.kind),
                       w.a, w.b, w.cutMs / 1000, w.halfMs / 1000, (w.cutMs - w.halfMs) / 1000,
                       (w.cutMs + w.halfMs) / 1000);
  // Tests whether there is a number and not whether it is above zero, so a track numbered 0 would
  // print as 0 and not as "none".
  auto trackNumber = [](const std::optional<std::int32_t>& id) { return id ? std::to_string(*id) : "none"; };
  out += fmt::format("alternate tracks: screen {}, camera {}\n", trackNumber(p.altScreenTrackID),
                     trackNumber(p.altCameraTrackID));
  out += anglesText(p);
  std::vector<std::string> overlays;
  for (const auto& [id, track] : p.overlayTrackIDs) overlays.push_back(fmt::format("{} on {}", printable(id), track));
  out += fmt::format("overlay clips: {}\n", joined(overlays));
  std::vector<std::string> pages;
  for (const auto& [id, frames] : p.compositionFrames)
    pages.push_back(fmt::format("{} ({} frames at {} fps)", printable(id), frames.files.size(), frames.fps));
  out += fmt::format("html items:   {}\n", joined(pages));

  out += "\nsegments (seconds):\n";
  out += fmt::format("  {:>3}  {:<8} {:>9} {:>9}  {:>6}  {:>10} {:>10}  {}\n", "#", "id", "from", "to", "speed",
                     "edit start", "edit len", "picture");
  // Starts and picture ranges are both read with the segment's own index in the loop below.
  const auto starts = doc.timeline.segmentStartsMs();
  const auto pictures = doc.timeline.pictureRanges();
  for (std::size_t i = 0; i < doc.timeline.segments.size(); ++i) {
    const auto& s = doc.timeline.segments[i];
    std::string flags;
    if (s.isReversed()) flags += " reversed";
    if (s.isFreeze()) flags += " frozen";
    if (s.isMuted()) flags += " muted";
    // A missing offset and an offset of 0 both print nothing. Any other result means the optional
    // holds a value, so it can be read directly; 120 prints as " split +120 ms".
    if (s.pictureOffsetMs.value_or(0) != 0) flags += fmt::format(" split {:+.0f} ms", *s.pictureOffsetMs);
    out += fmt::format("  {:>3}  {:<8} {:>9.3f} {:>9.3f}  {:>6g}  {:>10.3f} {:>10.3f}  {:.3f}-{:.3f}{}\n", i,
                       printable(s.id), s.sourceStartMs / 1000, s.sourceEndMs / 1000, s.speed, starts[i] / 1000,
                       s.outputLengthMs() / 1000, pictures[i].fromMs / 1000, pictures[i].toMs / 1000, flags);
  }

  out += "\ntracks (seconds: edit start + length <- source start + length):\n";
  for (const auto& track : built.asset.tracks()) {
    out += fmt::format("  track {} ({}), ends at {}\n", track.trackID,
                       track.type == MediaType::video ? "video" : "sound", seconds(track.end()));
    for (const auto& seg : track.segments) {
      // A track segment without a source is a gap. It has a place in the edit but no media to
      // describe, so it must be dealt with before the source is read below.
      if (!seg.source) {
        out += fmt::format("    {:>9} + {:>8}  empty\n", seconds(seg.target.start), seconds(seg.target.duration));
        continue;
      }
      const auto& src = *seg.source;
      // Worked out from the two lengths and not copied from the edit's segment, so it shows what
      // the track will really play: 4 s of source over 2 s of edit is speed 2, and 1 s stretched
      // over 2 s is 0.5.
      const double speed = src.range.duration.seconds() / seg.target.duration.seconds();
      out += fmt::format("    {:>9} + {:>8}  <- {} {} + {}  (speed {:g})\n", seconds(seg.target.start),
                         seconds(seg.target.duration), sourceName(src.media), seconds(src.range.start),
                         seconds(src.range.duration), speed);
    }
  }
  return out;
}

}  // namespace

// Takes the project and nothing else; a missing or extra argument ends with the usage line.
int dumpPlan(const std::vector<std::string>& args) {
  if (args.size() != 1) return fail("Usage: brevanto dump-plan PROJECT.brevn");
  // Lives until the function returns, so it spans opening, building and printing.
  const QuietEditorLog quiet;
  try {
    const OpenProject project = openProject(args[0]);
    const BuiltComposition built = buildComposition(project.bundle, project.manifest, readEdit(project));
    fmt::print("{}", planText(built));
  } catch (const Error& e) {
    return fail(printable(e.what()));
  }
  return 0;
}

}  // namespace brevanto::cli
