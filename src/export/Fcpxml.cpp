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

std::string time(double ms, std::int64_t timebase) {
  const std::int64_t f = TimelineText::frames(ms, timebase);
  if (f == 0) return "0s";
  return fmt::format("{}/{}s", f, timebase);
}

namespace {

struct Assets {
  std::int64_t timebase = 1;
  std::map<std::string, std::string> ids;  // unencoded path -> id
  std::vector<std::string> elements;       // in id order

  std::string add(const fs::path& file, std::string_view name, bool video, bool audio, std::optional<double> ms) {
    const std::string path = file.string();
    if (const auto found = ids.find(path); found != ids.end()) return found->second;
    const std::string id = fmt::format("r{}", elements.size() + 2);
    std::string e = fmt::format("    <asset id=\"{}\" name=\"{}\" start=\"0s\" duration=\"{}\"", id, escaped(name),
                                ms ? time(*ms, timebase) : std::string("0s"));
    if (video) e += " hasVideo=\"1\" format=\"r1\"";
    if (audio) e += " hasAudio=\"1\" audioSources=\"1\" audioChannels=\"2\" audioRate=\"48000\"";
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

bool fileExists(const fs::path& file) {
  std::error_code ec;
  return fs::exists(file, ec);
}

}  // namespace

TimelineDocument document(const EditDocument& edit, const Manifest& manifest, const fs::path& bundle,
                          std::string_view title) {
  const fs::path bundleFolder = TimelineText::absoluteFolder(bundle);
  using Track = ProjectBundle::Track;
  const std::int64_t tb = TimelineText::timebase(manifest.framesPerSecond);
  const auto T = [tb](double ms) { return time(ms, tb); };
  const auto& segments = edit.timeline.segments;
  TimelineDocument result;
  auto& skipped = result.skipped;

  Assets assets;
  assets.timebase = tb;
  const double recordingMs = manifest.duration * 1000;
  const bool screenMain = has(manifest, Track::screen);
  const std::string mainName = screenMain ? "screen" : "camera";
  const std::string mainID =
      assets.add(bundleFolder / (screenMain ? "screen.mov" : "camera.mov"), mainName, true, false, recordingMs);
  std::optional<std::string> cameraID, micID, systemID;
  if (screenMain && has(manifest, Track::camera))
    cameraID = assets.add(bundleFolder / "camera.mov", "camera", true, false, recordingMs);
  if (has(manifest, Track::microphone)) micID = assets.add(bundleFolder / "mic.mov", "mic", false, true, recordingMs);
  if (has(manifest, Track::systemAudio))
    systemID = assets.add(bundleFolder / "system.mov", "system audio", false, true, recordingMs);

  // Edit-time starts at the speeds the clips are written with.
  std::vector<double> starts;
  starts.reserve(segments.size());
  double editMs = 0;
  for (const auto& s : segments) {
    starts.push_back(editMs);
    editMs += TimelineText::editLengthMs(s);
  }

  std::map<std::size_t, std::vector<std::string>> attached;
  int overlayLane = 2, audioLane = -3;
  for (const auto& track : edit.timeline.tracks) {
    const bool overlay = track.kind == brevanto::Track::Kind::overlay;
    const int lane = overlay ? overlayLane : audioLane;
    bool wrote = false;
    for (const auto& item : track.items) {
      std::optional<double> start;
      if (item.anchor.isSource()) {
        start = edit.timeline.outputMs(item.anchor.ms);
      } else {
        start = item.anchor.ms;
      }
      if (!start || !(*start < editMs)) continue;
      const double end = item.fillsEdit ? editMs : std::min(*start + item.durationMs, editMs);
      if (!(end > *start)) continue;
      std::optional<std::size_t> segment;
      for (std::size_t i = starts.size(); i-- > 0;) {
        if (starts[i] <= *start + 0.5) {
          segment = i;
          break;
        }
      }
      if (!segment) continue;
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
      const double offset = s.sourceStartMs + TimelineText::playedSpeed(s) * (*start - starts[*segment]);
      const std::string name = !item.title.empty() ? item.title : file.stem().string();
      const bool image = item.kind == TrackItem::Kind::image;
      const bool video = item.kind == TrackItem::Kind::video;
      const std::string id =
          assets.add(file, name, video || image, !image, image ? std::nullopt : item.mediaDurationMs);
      attached[*segment].push_back(
          fmt::format("<{} ref=\"{}\" lane=\"{}\" offset=\"{}\" start=\"{}\" duration=\"{}\" name=\"{}\"/>",
                      image ? "video" : "asset-clip", id, lane, T(offset), image ? std::string("0s") : T(item.inMs),
                      T(end - *start), escaped(name)));
      wrote = true;
    }
    if (wrote) (overlay ? overlayLane : audioLane) += overlay ? 1 : -1;
  }
  TimelineText::tallyLooks(edit, skipped);

  std::string clips;
  const std::string oneFrame = fmt::format("1/{}s", tb);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto& s = segments[i];
    const std::string startText = T(s.sourceStartMs);
    const double sourceLength = s.sourceEndMs - s.sourceStartMs;
    const double editLength = TimelineText::editLengthMs(s);
    std::vector<std::string> children;
    if (s.isReversed() || TimelineText::playedSpeed(s) != 1) {
      const std::string from = s.isReversed() ? T(s.sourceEndMs) : T(s.sourceStartMs);
      const std::string to = s.isReversed() ? T(s.sourceStartMs) : T(s.sourceEndMs);
      children.push_back(
          fmt::format("<timeMap><timept time=\"{}\" value=\"{}\" interp=\"linear\"/><timept time=\"{}\" value=\"{}\" "
                      "interp=\"linear\"/></timeMap>",
                      startText, from, T(s.sourceStartMs + editLength), to));
    }
    const auto laneClip = [&](const std::string& id, int lane, std::string_view name) {
      return fmt::format("<asset-clip ref=\"{}\" lane=\"{}\" offset=\"{}\" start=\"{}\" duration=\"{}\" name=\"{}\"/>",
                         id, lane, startText, startText, T(sourceLength), name);
    };
    if (cameraID && s.layout != SegmentLayout::screen) children.push_back(laneClip(*cameraID, 1, "camera"));
    const bool heard = !s.isMuted() && !s.isFreeze();
    if (micID && heard) children.push_back(laneClip(*micID, -1, "mic"));
    if (systemID && heard) children.push_back(laneClip(*systemID, -2, "system audio"));
    if (const auto found = attached.find(i); found != attached.end())
      children.insert(children.end(), found->second.begin(), found->second.end());
    for (const auto& m : edit.timeline.markers) {
      if (m.sourceMs >= s.sourceStartMs && m.sourceMs < s.sourceEndMs)
        children.push_back(fmt::format("<marker start=\"{}\" duration=\"{}\" value=\"{}\"/>", T(m.sourceMs), oneFrame,
                                       m.label.empty() ? std::string("Marker") : escaped(m.label)));
    }
    if (i > 0) clips += "\n";
    clips += fmt::format("        <asset-clip ref=\"{}\" offset=\"{}\" start=\"{}\" duration=\"{}\" name=\"{}\"",
                         mainID, T(starts[i]), startText, T(editLength), mainName);
    if (children.empty()) {
      clips += "/>";
      continue;
    }
    clips += ">\n";
    for (std::size_t c = 0; c < children.size(); ++c) clips += (c ? "\n" : "") + std::string(10, ' ') + children[c];
    clips += "\n        </asset-clip>";
  }

  std::string resources;
  for (std::size_t a = 0; a < assets.elements.size(); ++a) resources += (a ? "\n" : "") + assets.elements[a];

  std::string& t = result.text;
  t += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  t += "<!DOCTYPE fcpxml>\n";
  t += "<fcpxml version=\"1.10\">\n";
  t += "  <resources>\n";
  t += fmt::format("    <format id=\"r1\" frameDuration=\"{}\" width=\"{}\" height=\"{}\"/>\n", oneFrame,
                   manifest.screenSize.width, manifest.screenSize.height);
  t += resources + "\n";
  t += "  </resources>\n";
  t += "  <library>\n";
  t += "    <event name=\"Brevanto\">\n";
  t += fmt::format("      <project name=\"{}\">\n", escaped(title));
  t += fmt::format(
      "        <sequence format=\"r1\" duration=\"{}\" tcStart=\"0s\" tcFormat=\"NDF\" audioLayout=\"stereo\" "
      "audioRate=\"48k\">\n",
      T(editMs));
  t += "          <spine>\n";
  t += clips + "\n";
  t += "          </spine>\n";
  t += "        </sequence>\n";
  t += "      </project>\n";
  t += "    </event>\n";
  t += "  </library>\n";
  t += "</fcpxml>\n";
  return result;
}

}  // namespace brevanto::FCPXML
