#include "export/Edl.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "model/project/ProjectBundle.h"

namespace brevanto::EDL {

namespace {

bool has(const Manifest& manifest, ProjectBundle::Track track) {
  return std::find(manifest.tracks.begin(), manifest.tracks.end(), track) != manifest.tracks.end();
}

// One line of text: line feeds and carriage returns become spaces, so no label
// can add lines of its own to the list.
std::string oneLine(std::string_view text) {
  std::string out(text);
  std::replace_if(
      out.begin(), out.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return out;
}

// The first `count` characters of UTF-8 text, never cutting inside a character.
std::string firstCharacters(const std::string& text, std::size_t count) {
  std::size_t at = 0, seen = 0;
  while (at < text.size() && seen < count) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A cut-off sequence at the end: take what is there.
    length = std::min(length, text.size() - at);
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) {
        length = k;
        break;
      }
    at += length;
    ++seen;
  }
  return text.substr(0, at);
}

bool readable(const Timeline::Segment& s) {
  return std::isfinite(s.speed) && s.speed > 0 && std::isfinite(s.sourceStartMs) && std::isfinite(s.sourceEndMs) &&
         s.sourceEndMs >= s.sourceStartMs;
}

void tallyItems(const EditDocument& edit, const Manifest& manifest, std::map<std::string, std::int64_t>& skipped) {
  using Track = ProjectBundle::Track;
  if (has(manifest, Track::screen) && has(manifest, Track::camera)) skipped["camera picture-in-picture"] = 1;
  if (has(manifest, Track::systemAudio)) skipped["system audio"] = 1;
  for (const auto& track : edit.timeline.tracks)
    for (const auto& item : track.items) switch (item.kind) {
        case TrackItem::Kind::audio:
          skipped["music and sounds"] += 1;
          break;
        case TrackItem::Kind::composition:
          skipped["graphics"] += 1;
          break;
        case TrackItem::Kind::mask:
          skipped["masks"] += 1;
          break;
        case TrackItem::Kind::video:
        case TrackItem::Kind::image:
          skipped["overlays"] += 1;
          break;
      }
  if (edit.captions) skipped["captions"] = 1;
  if (edit.grade || edit.effect) skipped["colour and effects"] = 1;
}

}  // namespace

std::int64_t frames(double ms, std::int64_t fps) { return TimelineText::frames(ms, fps); }

std::string timecode(std::int64_t f, std::int64_t fps) {
  fps = std::max<std::int64_t>(fps, 1);
  f = std::max<std::int64_t>(f, 0);
  const std::int64_t hour = 3600 * fps, minute = 60 * fps;
  return fmt::format("{:02d}:{:02d}:{:02d}:{:02d}", f / hour, (f % hour) / minute, (f % minute) / fps, f % fps);
}

TimelineDocument document(const EditDocument& edit, const Manifest& manifest, const std::filesystem::path&,
                          std::string_view title) {
  using Track = ProjectBundle::Track;
  const std::int64_t fps = TimelineText::timebase(manifest.framesPerSecond);
  const std::int64_t h = 3600 * fps;
  const std::string picture = has(manifest, Track::screen) ? "screen.mov" : "camera.mov";
  const bool sound = has(manifest, Track::microphone);
  const std::string soundFile = "mic.mov";
  const auto tc = [fps](std::int64_t f) { return timecode(f, fps); };

  TimelineDocument result;
  std::vector<std::string> lines{"TITLE: " + firstCharacters(oneLine(title), 70), "FCM: NON-DROP FRAME", ""};
  std::int64_t event = 0;
  double editMs = 0;
  for (const auto& s : edit.timeline.segments) {
    if (!readable(s)) {
      result.skipped["unreadable segments"] += 1;
      continue;
    }
    const double a = s.sourceStartMs, b = s.sourceEndMs, v = s.speed;
    const std::int64_t recordIn = h + frames(editMs, fps);
    const std::int64_t recordOut = h + frames(editMs + (b - a) / v, fps);
    editMs += (b - a) / v;
    const std::int64_t sourceIn = frames(a, fps);
    const std::int64_t sourceOut = sourceIn + (recordOut - recordIn);
    const bool heard = sound && !s.isMuted() && !s.isFreeze();
    for (const bool pictureEvent : {true, false}) {
      if (!pictureEvent && !heard) continue;
      ++event;
      lines.push_back(fmt::format("{:03d}  AX       {:<5} C        {} {} {} {}", event % 1000, pictureEvent ? "V" : "A",
                                  tc(sourceIn), tc(sourceOut), tc(recordIn), tc(recordOut)));
      if (v != 1 || s.isReversed()) {
        const double value = (s.isReversed() ? -1 : 1) * v * static_cast<double>(fps);
        lines.push_back(
            fmt::format("M2   AX       {:05.1f}    {}", value, tc(s.isReversed() ? frames(b, fps) : sourceIn)));
      }
      lines.push_back("* FROM CLIP NAME: " + (pictureEvent ? picture : soundFile));
      if (pictureEvent)
        for (const auto& m : edit.timeline.markers) {
          if (!(m.sourceMs >= a && m.sourceMs < b)) continue;
          const std::int64_t at = recordIn + frames((m.sourceMs - a) / v, fps);
          lines.push_back("* LOC: " + tc(at) + " WHITE   " + (m.label.empty() ? "Marker" : oneLine(m.label)));
        }
      lines.push_back("");
    }
  }
  for (const auto& line : lines) result.text += line + "\n";
  tallyItems(edit, manifest, result.skipped);
  return result;
}

}  // namespace brevanto::EDL
