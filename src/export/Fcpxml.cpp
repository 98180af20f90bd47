/*
 * Writes an edit as an FCPXML document: files become assets, each segment becomes a clip of the
 * main recording file, and everything else hangs on those clips as children. Assets have to be
 * registered first, since clips refer to them by the ids that Assets::add returns, and wrapped()
 * prints the elements once all are known. The starts worked out by editTimes place both the
 * storyline clips and the attached items, so the two agree. Times in milliseconds are turned into
 * frames of one shared timebase. Items that cannot be written are counted in the result's
 * `skipped`.
 */
#include "export/Fcpxml.h"

#include <algorithm>
#include <map>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "model/project/ProjectBundle.h"

namespace brevanto::FCPXML {

namespace fs = std::filesystem;
using TimelineText::escaped;

// Times are written as a fraction of whole frames, not reduced: 1500 ms at a timebase of 30 is 45
// frames, "45/30s". A time that comes to no frames is written "0s".
std::string time(double ms, std::int64_t timebase) {
  const std::int64_t f = TimelineText::frames(ms, timebase);
  if (f == 0) return "0s";
  return fmt::format("{}/{}s", f, timebase);
}

namespace {

// Collects the files the clips refer to, each once. The timebase must be set before the first
// add(), which uses it to write the asset's length.
struct Assets {
  std::int64_t timebase = 1;
  std::map<std::string, std::string> ids;  // unencoded path -> id
  std::vector<std::string> elements;       // in id order

  std::string add(const fs::path& file, std::string_view name, bool video, bool audio, std::optional<double> ms) {
    const std::string path = file.string();
    // A file used by several items stays one asset; the name, kind and length given by the first
    // call stand.
    if (const auto found = ids.find(path); found != ids.end()) return found->second;
    // The numbers start at 2 because r1 is the format element written in wrapped(). With three
    // assets stored, the next one is r5.
    const std::string id = fmt::format("r{}", elements.size() + 2);
    std::string e = fmt::format("    <asset id=\"{}\" name=\"{}\" start=\"0s\" duration=\"{}\"", id, escaped(name),
                                ms ? time(*ms, timebase) : std::string("0s"));
    if (video) e += " hasVideo=\"1\" format=\"r1\"";
    if (audio) e += " hasAudio=\"1\" audioSources=\"1\" audioChannels=\"2\" audioRate=\"48000\"";
    // The path is encoded for the URL first and escaped for XML last, so that the finished URL is
    // valid inside the attribute.
    e += fmt::format(">\n      <media-rep kind=\"original-media\" src=\"{}\"/>\n    </asset>",
                     escaped("file://" + TimelineText::encodedPath(path)));
    ids.emplace(path, id);
    elements.push_back(std::move(e));
    return id;
  }
};

bool has(const Manifest& manifest, ProjectBundle::Track track) {
  return std::find(manifest.tracks.begin(), manifest.tracks.end(), track) != manifest.tracks.end();
}

// The overload with an error code does not throw: a path that cannot be looked up counts as
// missing instead of ending the export.
bool fileExists(const fs::path& file) {
  std::error_code ec;
  return fs::exists(file, ec);
}

// The recording's own files as assets: the main picture (the screen, else the
// camera), then the camera beside a screen, the microphone and the system sound.
struct Recording {
  std::string mainName, mainID;
  std::optional<std::string> cameraID, micID, systemID;
};

Recording recordingAssets(Assets& assets, const Manifest& manifest, const fs::path& bundleFolder) {
  using Track = ProjectBundle::Track;
  // The manifest holds seconds, while everything here works in milliseconds.
  const double recordingMs = manifest.duration * 1000;
  const bool screenMain = has(manifest, Track::screen);
  Recording r;
  r.mainName = screenMain ? "screen" : "camera";
  r.mainID =
      assets.add(bundleFolder / (screenMain ? "screen.mov" : "camera.mov"), r.mainName, true, false, recordingMs);
  // Without a screen track the camera is already the main picture, so it gets no id here and is
  // not laid over itself.
  if (screenMain && has(manifest, Track::camera))
    r.cameraID = assets.add(bundleFolder / "camera.mov", "camera", true, false, recordingMs);
  if (has(manifest, Track::microphone)) r.micID = assets.add(bundleFolder / "mic.mov", "mic", false, true, recordingMs);
  if (has(manifest, Track::systemAudio))
    r.systemID = assets.add(bundleFolder / "system.mov", "system audio", false, true, recordingMs);
  return r;
}

// The segments' edit-time starts at the speeds the clips are written with, and the
// edit's whole length.
struct EditTimes {
  std::vector<double> starts;
  double totalMs = 0;
};

EditTimes editTimes(const std::vector<Timeline::Segment>& segments) {
  EditTimes times;
  times.starts.reserve(segments.size());
  for (const auto& s : segments) {
    // The start is noted before the segment's own length is added: lengths of 2000 and 1000 ms
    // give starts of 0 and 2000 and a total of 3000.
    times.starts.push_back(times.totalMs);
    times.totalMs += TimelineText::editLengthMs(s);
  }
  return times;
}

// The last segment that starts at or before an edit time (up to half a millisecond after it).
std::optional<std::size_t> segmentAt(const std::vector<double>& starts, double ms) {
  // Walking back from the end finds the latest start that fits. With starts 0 and 2000, an item at
  // 1999.6 belongs to the second segment and one at 1999.4 to the first, so a rounding error at a
  // cut does not pick the wrong clip. No segments gives nothing.
  for (std::size_t i = starts.size(); i-- > 0;) {
    if (starts[i] <= ms + 0.5) return i;
  }
  return std::nullopt;
}

// The extra tracks' items as connected clips, by the segment each starts in: each
// overlay track that writes a clip takes the next lane up from 2, each sound track
// the next lane down from -3. What the format cannot carry is tallied instead.
std::map<std::size_t, std::vector<std::string>> attachedItems(const EditDocument& edit, const EditTimes& times,
                                                              const fs::path& bundleFolder, Assets& assets,
                                                              std::map<std::string, std::int64_t>& skipped) {
  const auto T = [tb = assets.timebase](double ms) { return time(ms, tb); };
  const auto& segments = edit.timeline.segments;
  const double editMs = times.totalMs;
  std::map<std::size_t, std::vector<std::string>> attached;
  // Lane 1 and lanes -1 and -2 belong to the recording's camera, microphone and system sound in
  // segmentChildren(), so the extra tracks start outside them.
  int overlayLane = 2, audioLane = -3;
  for (const auto& track : edit.timeline.tracks) {
    const bool overlay = track.kind == brevanto::Track::Kind::overlay;
    const int lane = overlay ? overlayLane : audioLane;
    bool wrote = false;
    for (const auto& item : track.items) {
      std::optional<double> start;
      // An item tied to a moment of the recording moves with the cuts and has no start when
      // outputMs() finds no place for that moment; other items hold an edit time directly.
      if (item.anchor.isSource()) {
        start = edit.timeline.outputMs(item.anchor.ms);
      } else {
        start = item.anchor.ms;
      }
      // Items without a place in the edit, or starting at or after its end, are passed over
      // without being counted as skipped.
      if (!start || !(*start < editMs)) continue;
      // An item is cut at the end of the edit: one of 5000 ms starting at 8000 in a 10000 ms edit
      // ends at 10000. One that fills the edit ignores its own duration but keeps its start.
      const double end = item.fillsEdit ? editMs : std::min(*start + item.durationMs, editMs);
      if (!(end > *start)) continue;
      const std::optional<std::size_t> segment = segmentAt(times.starts, *start);
      if (!segment) continue;
      // Masks and graphics are counted only after the range checks, so the tally covers just those
      // that fall within the edit.
      if (item.kind == TrackItem::Kind::mask) {
        skipped["masks"] += 1;
        continue;
      }
      if (item.kind == TrackItem::Kind::composition) {
        skipped["graphics"] += 1;
        continue;
      }
      const fs::path file = TimelineText::itemFile(bundleFolder, item.file);
      if (!fileExists(file)) {
        skipped["missing files"] += 1;
        continue;
      }
      const auto& s = segments[*segment];
      const double offset = s.sourceStartMs + TimelineText::playedSpeed(s) * (*start - times.starts[*segment]);
      const std::string name = !item.title.empty() ? item.title : file.stem().string();
      const bool image = item.kind == TrackItem::Kind::image;
      const bool video = item.kind == TrackItem::Kind::video;
      // An image is registered with picture only and no length, a video with picture and sound,
      // and any other item with sound only.
      const std::string id =
          assets.add(file, name, video || image, !image, image ? std::nullopt : item.mediaDurationMs);
      // The item is filed under the segment it starts in, even when it runs on past that segment's
      // end.
      attached[*segment].push_back(
          fmt::format("<{} ref=\"{}\" lane=\"{}\" offset=\"{}\" start=\"{}\" duration=\"{}\" name=\"{}\"/>",
                      image ? "video" : "asset-clip", id, lane, T(offset), image ? std::string("0s") : T(item.inMs),
                      T(end - *start), escaped(name)));
      wrote = true;
    }
    // A track that wrote no clip gives its lane to the next track of its kind, so the lanes have
    // no holes.
    if (wrote) (overlay ? overlayLane : audioLane) += overlay ? 1 : -1;
  }
  return attached;
}

// What a segment's clip holds: its time map unless it plays forward at normal
// speed, the recording's other files on their lanes, the items attached to it and
// the markers inside it.
std::vector<std::string> segmentChildren(const EditDocument& edit, const Timeline::Segment& s, const Recording& r,
                                         const std::vector<std::string>* attached, std::int64_t tb) {
  const auto T = [tb](double ms) { return time(ms, tb); };
  const std::string startText = T(s.sourceStartMs);
  const double sourceLength = s.sourceEndMs - s.sourceStartMs;
  // The order of the children matters: the format's document type wants the time map first, then
  // the connected clips, and the markers last.
  std::vector<std::string> children;
  if (s.isReversed() || TimelineText::playedSpeed(s) != 1) {
    // The map joins clip time to source time with two points. A segment from 10 s to 14 s at
    // double speed lasts 2 s, so clip times 10 and 12 show source times 10 and 14; reversed, they
    // show 14 and 10.
    const std::string from = s.isReversed() ? T(s.sourceEndMs) : T(s.sourceStartMs);
    const std::string to = s.isReversed() ? T(s.sourceStartMs) : T(s.sourceEndMs);
    children.push_back(
        fmt::format("<timeMap><timept time=\"{}\" value=\"{}\" interp=\"linear\"/><timept time=\"{}\" value=\"{}\" "
                    "interp=\"linear\"/></timeMap>",
                    startText, from, T(s.sourceStartMs + TimelineText::editLengthMs(s)), to));
  }
  const auto laneClip = [&](const std::string& id, int lane, std::string_view name) {
    return fmt::format("<asset-clip ref=\"{}\" lane=\"{}\" offset=\"{}\" start=\"{}\" duration=\"{}\" name=\"{}\"/>",
                       id, lane, startText, startText, T(sourceLength), name);
  };
  // The camera is left out where the segment's layout is the screen alone.
  if (r.cameraID && s.layout != SegmentLayout::screen) children.push_back(laneClip(*r.cameraID, 1, "camera"));
  // Muting or freezing a segment drops only the recording's own sound; attached sound items are
  // still written.
  const bool heard = !s.isMuted() && !s.isFreeze();
  if (r.micID && heard) children.push_back(laneClip(*r.micID, -1, "mic"));
  if (r.systemID && heard) children.push_back(laneClip(*r.systemID, -2, "system audio"));
  if (attached != nullptr) children.insert(children.end(), attached->begin(), attached->end());
  const std::string oneFrame = fmt::format("1/{}s", tb);
  for (const auto& m : edit.timeline.markers) {
    // The end is excluded, so a marker exactly on a cut goes to the segment that starts there and
    // not to both. If two segments use the same stretch of the recording, the marker appears in
    // each.
    if (m.sourceMs >= s.sourceStartMs && m.sourceMs < s.sourceEndMs)
      children.push_back(fmt::format("<marker start=\"{}\" duration=\"{}\" value=\"{}\"/>", T(m.sourceMs), oneFrame,
                                     m.label.empty() ? std::string("Marker") : escaped(m.label)));
  }
  return children;
}

// The primary storyline: a clip of the main file for each segment, with its children.
std::string spine(const EditDocument& edit, const EditTimes& times, const Recording& r,
                  const std::map<std::size_t, std::vector<std::string>>& attached, std::int64_t tb) {
  const auto T = [tb](double ms) { return time(ms, tb); };
  const auto& segments = edit.timeline.segments;
  std::string clips;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto& s = segments[i];
    // Segments with nothing attached have no entry in the map, and a null pointer says so to
    // segmentChildren().
    const auto found = attached.find(i);
    const std::vector<std::string> children =
        segmentChildren(edit, s, r, found != attached.end() ? &found->second : nullptr, tb);
    if (i > 0) clips += "\n";
    // The offset and duration are edit times, while the start is a time in the recording: the
    // first two place the clip, the last picks what it shows.
    clips +=
        fmt::format("        <asset-clip ref=\"{}\" offset=\"{}\" start=\"{}\" duration=\"{}\" name=\"{}\"", r.mainID,
                    T(times.starts[i]), T(s.sourceStartMs), T(TimelineText::editLengthMs(s)), r.mainName);
    if (children.empty()) {
      clips += "/>";
      continue;
    }
    clips += ">\n";
    for (std::size_t c = 0; c < children.size(); ++c) clips += (c ? "\n" : "") + std::string(10, ' ') + children[c];
    clips += "\n        </asset-clip>";
  }
  return clips;
}

// The document around the assets and the storyline.
std::string wrapped(const Manifest& manifest, std::string_view title, const std::vector<std::string>& assets,
                    const std::string& clips, double editMs, std::int64_t tb) {
  std::string resources;
  for (std::size_t a = 0; a < assets.size(); ++a) resources += (a ? "\n" : "") + assets[a];

  std::string t;
  t += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  t += "<!DOCTYPE fcpxml>\n";
  t += "<fcpxml version=\"1.10\">\n";
  t += "  <resources>\n";
  // The r1 written here is what each picture asset and the sequence name as their format. Its
  // frame duration uses the same timebase as the clip times, so those fall on whole frames of the
  // sequence.
  t += fmt::format("    <format id=\"r1\" frameDuration=\"1/{}s\" width=\"{}\" height=\"{}\"/>\n", tb,
                   manifest.screenSize.width, manifest.screenSize.height);
  t += resources + "\n";
  t += "  </resources>\n";
  t += "  <library>\n";
  t += "    <event name=\"Brevanto\">\n";
  t += fmt::format("      <project name=\"{}\">\n", escaped(title));
  t += fmt::format(
      "        <sequence format=\"r1\" duration=\"{}\" tcStart=\"0s\" tcFormat=\"NDF\" audioLayout=\"stereo\" "
      "audioRate=\"48k\">\n",
      time(editMs, tb));
  t += "          <spine>\n";
  t += clips + "\n";
  t += "          </spine>\n";
  t += "        </sequence>\n";
  t += "      </project>\n";
  t += "    </event>\n";
  t += "  </library>\n";
  t += "</fcpxml>\n";
  return t;
}

}  // namespace

TimelineDocument document(const EditDocument& edit, const Manifest& manifest, const fs::path& bundle,
                          std::string_view title) {
  const fs::path bundleFolder = TimelineText::absoluteFolder(bundle);
  const std::int64_t tb = TimelineText::timebase(manifest.framesPerSecond);
  TimelineDocument result;
  Assets assets;
  assets.timebase = tb;
  // The recording's assets are numbered first (r2 on), the items' after them in track order.
  const Recording recording = recordingAssets(assets, manifest, bundleFolder);
  const EditTimes times = editTimes(edit.timeline.segments);
  // This call still adds assets, so it has to come before the elements are handed to wrapped().
  const auto attached = attachedItems(edit, times, bundleFolder, assets, result.skipped);
  TimelineText::tallyLooks(edit, result.skipped);
  const std::string clips = spine(edit, times, recording, attached, tb);
  // The sequence length is the sum the clip starts were built from, so it matches where the last
  // clip ends.
  result.text = wrapped(manifest, title, assets.elements, clips, times.totalMs, tb);
  return result;
}

}  // namespace brevanto::FCPXML
