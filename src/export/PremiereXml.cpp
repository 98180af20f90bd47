/*
 * Turns an edit and its recording's manifest into the text of an xmeml version 4 sequence, with
 * times in whole frames. document lays the segments end to end and builds the clips of picture,
 * camera and sound side by side, then adds the overlay and sound tracks and the markers, and puts
 * the text together last. One Writer carries what the clips share: the rate, the picture size, the
 * clip count and the files already described. Graphics, masks and items whose file is not there
 * are counted in the result's skipped instead of written.
 */
#include "export/PremiereXml.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "model/project/ProjectBundle.h"

namespace brevanto::PremiereXML {

namespace fs = std::filesystem;
using TimelineText::escaped;

namespace {

struct Writer {
  std::int64_t timebase = 1;
  std::string rate;
  std::int64_t width = 0, height = 0;
  std::map<std::string, std::string> files;  // unencoded path -> id
  int clips = 0;

  std::int64_t frames(double ms) const { return TimelineText::frames(ms, timebase); }

  // The first call for a path writes the full description and later calls only refer to its id.
  // What later calls pass as `video`, `audio` and `ms` is therefore ignored, so the first must
  // describe the file fully. A null `ms` leaves the duration out.
  std::string fileElement(const fs::path& file, bool video, bool audio, const double* ms) {
    const std::string path = file.string();
    if (const auto found = files.find(path); found != files.end())
      return fmt::format("<file id=\"{}\"/>", found->second);
    // Taken before the path is added, so the first file becomes file-1.
    const std::string id = fmt::format("file-{}", files.size() + 1);
    files.emplace(path, id);
    std::string encoded = TimelineText::encodedPath(path);
    if (encoded.empty()) encoded = path;
    // The path has to be absolute, as its leading slash is what ends the host name. Escaping comes
    // after the URL encoding because an ampersand may still be left in the path.
    std::string e = fmt::format("<file id=\"{}\"><name>{}</name><pathurl>{}</pathurl>{}", id,
                                escaped(file.filename().string()), escaped("file://localhost" + encoded), rate);
    if (ms) e += fmt::format("<duration>{}</duration>", frames(*ms));
    e += "<media>";
    if (video)
      e += fmt::format(
          "<video><samplecharacteristics>{}<width>{}</width><height>{}</height></samplecharacteristics></video>", rate,
          width, height);
    if (audio)
      e += "<audio><samplecharacteristics><depth>16</depth><samplerate>48000</samplerate></samplecharacteristics>"
           "<channelcount>2</channelcount></audio>";
    return e + "</media></file>";
  }

  // `start` and `end` are frames of the sequence, `in` and `out` frames of the source. `file` is a
  // finished element from fileElement and goes in unescaped, unlike the name.
  std::string clipItem(std::string_view name, const std::string& file, std::int64_t start, std::int64_t end,
                       std::int64_t in, std::int64_t out, double speed, bool sourceTrack, bool reversed) {
    ++clips;
    // The out point doubles as the clip's duration, with a floor of 1, so `out` does not lie
    // beyond the media the clip claims to have.
    std::string c = fmt::format(
        "<clipitem id=\"clipitem-{}\"><name>{}</name><enabled>TRUE</enabled><duration>{}</duration>{}<start>{}</start>"
        "<end>{}</end><in>{}</in><out>{}</out>{}",
        clips, escaped(name), std::max<std::int64_t>(out, 1), rate, start, end, in, out, file);
    if (sourceTrack) c += "<sourcetrack><mediatype>audio</mediatype><trackindex>1</trackindex></sourcetrack>";
    // Clips at plain speed get no filter. Speed is written in percent with a minus sign for
    // reversed play: 1.5 reversed becomes -150.00, and a reversed clip at normal speed -100.00.
    if (speed != 1 || reversed) {
      c +=
          "<filter><effect><name>Time Remap</name><effectid>timeremap</effectid><effectcategory>motion</effectcategory>"
          "<effecttype>motion</effecttype><mediatype>video</mediatype><parameter><parameterid>variablespeed</"
          "parameterid>"
          "<name>variablespeed</name><value>0</value></parameter>";
      c += fmt::format("<parameter><parameterid>speed</parameterid><name>speed</name><value>{:.2f}</value></parameter>",
                       speed * 100 * (reversed ? -1 : 1));
      c += fmt::format("<parameter><parameterid>reverse</parameterid><name>reverse</name><value>{}</value></parameter>",
                       reversed ? "TRUE" : "FALSE");
      c += "</effect></filter>";
    }
    return c + "</clipitem>";
  }
};

// Ten spaces indent each item below its track. An empty list would still give a track element, so
// document passes only lists that hold something.
std::string track(const std::vector<std::string>& items) {
  std::string t = "<track>\n";
  for (std::size_t i = 0; i < items.size(); ++i) t += (i ? "\n" : "") + std::string(10, ' ') + items[i];
  return t + "\n        </track>";
}

bool has(const Manifest& manifest, ProjectBundle::Track track) {
  return std::find(manifest.tracks.begin(), manifest.tracks.end(), track) != manifest.tracks.end();
}

// With the error code, a path that cannot be examined counts as missing instead of throwing.
bool fileExists(const fs::path& file) {
  std::error_code ec;
  return fs::exists(file, ec);
}

// No parts give an empty string, which leaves just a blank line in the XML where tracks or markers
// would stand.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace

TimelineDocument document(const EditDocument& edit, const Manifest& manifest, const fs::path& bundle,
                          std::string_view title) {
  const fs::path bundleFolder = TimelineText::absoluteFolder(bundle);
  using BundleTrack = ProjectBundle::Track;
  Writer w;
  w.timebase = TimelineText::timebase(manifest.framesPerSecond);
  w.rate = fmt::format("<rate><timebase>{}</timebase><ntsc>FALSE</ntsc></rate>", w.timebase);
  // This size is stated for the sequence and for each file described with a picture.
  w.width = manifest.screenSize.width;
  w.height = manifest.screenSize.height;
  TimelineDocument result;
  auto& skipped = result.skipped;
  const auto& segments = edit.timeline.segments;

  // Without a screen recording the camera becomes the main picture. It then gets no second track,
  // since `camera` below also asks for the screen.
  const bool screenMain = has(manifest, BundleTrack::screen);
  const std::string mainName = screenMain ? "screen" : "camera";
  const fs::path mainFile = bundleFolder / (screenMain ? "screen.mov" : "camera.mov");
  const bool camera = screenMain && has(manifest, BundleTrack::camera);
  const bool mic = has(manifest, BundleTrack::microphone), system = has(manifest, BundleTrack::systemAudio);
  const double recordingMs = manifest.duration * 1000;

  std::vector<std::string> mainClips, cameraClips, micClips, systemClips;
  // The end of the edit so far, kept in unrounded milliseconds.
  double editMs = 0;
  for (const auto& s : segments) {
    const double S = editMs;
    editMs += TimelineText::editLengthMs(s);
    // Both edges are converted from the running sum and not from a rounded length, so rounding
    // errors do not add up and each clip starts on the very frame where the one before ends.
    const std::int64_t start = w.frames(S), end = w.frames(editMs);
    // These stay in source order for a reversed segment too; only the filter in clipItem tells the
    // direction.
    const std::int64_t in = w.frames(s.sourceStartMs), out = w.frames(s.sourceEndMs);
    const double speed = TimelineText::playedSpeed(s);
    const bool reversed = s.isReversed();
    mainClips.push_back(w.clipItem(mainName, w.fileElement(mainFile, true, false, &recordingMs), start, end, in, out,
                                   speed, false, reversed));
    // A segment that shows the screen alone leaves a gap on the camera track. Later clips keep
    // their place, because each one states its own start and end.
    if (camera && s.layout != SegmentLayout::screen)
      cameraClips.push_back(w.clipItem("camera", w.fileElement(bundleFolder / "camera.mov", true, false, &recordingMs),
                                       start, end, in, out, speed, false, reversed));
    // Muted and frozen segments leave the same kind of gap on the sound tracks.
    if (!s.isMuted() && !s.isFreeze()) {
      if (mic)
        micClips.push_back(w.clipItem("mic", w.fileElement(bundleFolder / "mic.mov", false, true, &recordingMs), start,
                                      end, in, out, speed, true, reversed));
      if (system)
        systemClips.push_back(w.clipItem("system audio",
                                         w.fileElement(bundleFolder / "system.mov", false, true, &recordingMs), start,
                                         end, in, out, speed, true, reversed));
    }
  }

  std::vector<std::vector<std::string>> overlayTracks, soundTracks;
  for (const auto& t : edit.timeline.tracks) {
    const bool overlay = t.kind == Track::Kind::overlay;
    std::vector<std::string> items;
    for (const auto& item : t.items) {
      const auto span = item.outputRange(edit.timeline);
      // An item with no place in the edit, or one of no length, is dropped without being counted
      // as skipped.
      if (!span || !(span->end > span->start)) continue;
      if (item.kind == TrackItem::Kind::composition) {
        skipped["graphics"] += 1;
        continue;
      }
      if (item.kind == TrackItem::Kind::mask) {
        skipped["masks"] += 1;
        continue;
      }
      const fs::path file = TimelineText::itemFile(bundleFolder, item.file);
      if (!fileExists(file)) {
        skipped["missing files"] += 1;
        continue;
      }
      const bool image = item.kind == TrackItem::Kind::image;
      const std::int64_t start = w.frames(span->start), end = w.frames(span->end);
      // A still image has no source time, so it starts at 0 and below passes no media duration
      // either.
      const std::int64_t in = image ? 0 : w.frames(item.inMs);
      const std::string name = !item.title.empty() ? item.title : file.stem().string();
      const double* media = !image && item.mediaDurationMs ? &*item.mediaDurationMs : nullptr;
      // Items play at speed 1, so the source range is as long as the output range: 90 frames from
      // an in point of 15 end at 105. Only an image on an overlay track is described without
      // sound.
      items.push_back(w.clipItem(name, w.fileElement(file, overlay, !(image && overlay), media), start, end, in,
                                 in + (end - start), 1, !overlay, false));
    }
    if (items.empty()) continue;
    (overlay ? overlayTracks : soundTracks).push_back(std::move(items));
  }
  TimelineText::tallyLooks(edit, skipped);

  std::vector<std::string> videoTracks, audioTracks;
  // The first video track is the lowest, so the camera lies over the main picture and the overlays
  // over both.
  for (const auto* list : {&mainClips, &cameraClips})
    if (!list->empty()) videoTracks.push_back(track(*list));
  for (const auto& items : overlayTracks) videoTracks.push_back(track(items));
  for (const auto* list : {&micClips, &systemClips})
    if (!list->empty()) audioTracks.push_back(track(*list));
  for (const auto& items : soundTracks) audioTracks.push_back(track(items));

  std::vector<std::string> markers;
  for (const auto& m : edit.timeline.markers) {
    const auto at = edit.timeline.outputMs(m.sourceMs);
    // A marker whose source time has no place in the edit is left out.
    if (!at) continue;
    // An out of -1 makes the marker a point without a length.
    markers.push_back(fmt::format("<marker><name>{}</name><comment></comment><in>{}</in><out>-1</out></marker>",
                                  m.label.empty() ? std::string("Marker") : escaped(m.label), w.frames(*at)));
  }

  std::string& t = result.text;
  t += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  t += "<!DOCTYPE xmeml>\n";
  t += "<xmeml version=\"4\">\n";
  t += "  <sequence id=\"sequence-1\">\n";
  t += fmt::format("    <name>{}</name>\n", escaped(title));
  // The length is that of the segments; an overlay or sound that runs past them does not extend
  // it.
  t += fmt::format("    <duration>{}</duration>\n", w.frames(editMs));
  t += "    " + w.rate + "\n";
  // The sequence counts from zero in non-drop-frame timecode, which goes with the FALSE for ntsc
  // in the rate.
  t += "    <timecode>" + w.rate +
       "<string>00:00:00:00</string><frame>0</frame><displayformat>NDF</displayformat></timecode>\n";
  t += "    <media>\n";
  t += "      <video>\n";
  t += fmt::format(
      "        <format><samplecharacteristics>{}<width>{}</width><height>{}</height><pixelaspectratio>square</"
      "pixelaspectratio></samplecharacteristics></format>\n",
      w.rate, w.width, w.height);
  t += "        " + joined(videoTracks, "\n        ") + "\n";
  t += "      </video>\n";
  t += "      <audio>\n";
  t += "        <numOutputChannels>2</numOutputChannels>\n";
  t += "        " + joined(audioTracks, "\n        ") + "\n";
  t += "      </audio>\n";
  t += "    </media>\n";
  t += "    " + joined(markers, "\n    ") + "\n";
  t += "  </sequence>\n";
  t += "</xmeml>\n";
  return result;
}

}  // namespace brevanto::PremiereXML
