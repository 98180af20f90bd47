/*
 * Writes the edit as decision-list text in one pass over the timeline's segments. A running edit
 * time in milliseconds, kept unrounded, places each segment on the record side and moves on only
 * past readable segments. A segment gives a picture event and, when its sound is heard, a sound
 * event with the same four timecodes. After the pass, the parts of the edit that got no event are
 * tallied by kind into the map returned with the text.
 */
#include "export/Edl.h"

#include <algorithm>
#include <cmath>
#include <iterator>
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
    // The lead byte tells the sequence length; a stray continuation byte (0x80 to 0xBF) counts as
    // a character of one byte.
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A cut-off sequence at the end: take what is there.
    length = std::min(length, text.size() - at);
    // A sequence broken by a byte that does not continue it ends there: for E2 41 the length drops
    // from 2 to 1, and the 41 is then read as its own character. The length stays at least 1, so
    // the outer loop moves on.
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

// The speed is divided by later, so zero must not pass. Equal start and end times do pass and give
// an event of no length.
bool readable(const Timeline::Segment& s) {
  return std::isfinite(s.speed) && s.speed > 0 && std::isfinite(s.sourceStartMs) && std::isfinite(s.sourceEndMs) &&
         s.sourceEndMs >= s.sourceStartMs;
}

void tallyItems(const EditDocument& edit, const Manifest& manifest, std::map<std::string, std::int64_t>& skipped) {
  using Track = ProjectBundle::Track;
  // Only one picture file is named in the events and the screen goes first, so a camera recorded
  // beside it is left out.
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

namespace {

// The timecode written straight into the text.
void appendTimecode(std::string& out, std::int64_t f, std::int64_t fps) {
  // A rate of at least 1 keeps the divisions below from dividing by zero.
  fps = std::max<std::int64_t>(fps, 1);
  f = std::max<std::int64_t>(f, 0);
  const std::int64_t hour = 3600 * fps, minute = 60 * fps;
  // At 30 fps, 108125 frames are one hour (108000) and 125 more, which is 4 s and 5 frames:
  // 01:00:04:05.
  fmt::format_to(std::back_inserter(out), "{:02d}:{:02d}:{:02d}:{:02d}", f / hour, (f % hour) / minute,
                 (f % minute) / fps, f % fps);
}

}  // namespace

std::string timecode(std::int64_t f, std::int64_t fps) {
  std::string out;
  appendTimecode(out, f, fps);
  return out;
}

TimelineDocument document(const EditDocument& edit, const Manifest& manifest, const std::filesystem::path&,
                          std::string_view title) {
  using Track = ProjectBundle::Track;
  const std::int64_t fps = TimelineText::timebase(manifest.framesPerSecond);
  const std::int64_t h = 3600 * fps;
  const std::string_view picture = has(manifest, Track::screen) ? "screen.mov" : "camera.mov";
  const bool sound = has(manifest, Track::microphone);
  const auto& markers = edit.timeline.markers;
  // The markers by source time, to find each segment's without a pass over all.
  std::vector<std::size_t> bySource(markers.size());
  for (std::size_t k = 0; k < bySource.size(); ++k) bySource[k] = k;
  // Indices are sorted, not the markers, which are const. The binary search for each segment
  // relies on this order.
  std::stable_sort(bySource.begin(), bySource.end(),
                   [&](std::size_t x, std::size_t y) { return markers[x].sourceMs < markers[y].sourceMs; });

  TimelineDocument result;
  std::string& out = result.text;
  out.reserve(256 + edit.timeline.segments.size() * (sound ? 240 : 120));
  out += "TITLE: " + firstCharacters(oneLine(title), 70) + "\nFCM: NON-DROP FRAME\n\n";
  std::int64_t event = 0;
  double editMs = 0;
  std::vector<std::size_t> inSegment;
  for (const auto& s : edit.timeline.segments) {
    if (!readable(s)) {
      result.skipped["unreadable segments"] += 1;
      continue;
    }
    const double a = s.sourceStartMs, b = s.sourceEndMs, v = s.speed;
    // Both ends are rounded from the unrounded sum, so one event's end is the next one's start and
    // rounding errors do not add up. Three segments of 40 ms at 30 fps end at 1.2, 2.4 and 3.6
    // frames, written as 1, 2 and 4; rounding each length by itself would give 3 in all.
    const std::int64_t recordIn = h + frames(editMs, fps);
    const std::int64_t recordOut = h + frames(editMs + (b - a) / v, fps);
    editMs += (b - a) / v;
    const std::int64_t sourceIn = frames(a, fps);
    // The source side takes the record length, not the stretch of source used: 2000 ms at double
    // speed and 30 fps spans 30 frames here, and the M2 line carries the speed.
    const std::int64_t sourceOut = sourceIn + (recordOut - recordIn);
    const bool heard = sound && !s.isMuted() && !s.isFreeze();
    // Its markers, a <= m < b, in the timeline's order.
    inSegment.clear();
    for (auto k = std::lower_bound(bySource.begin(), bySource.end(), a,
                                   [&](std::size_t x, double at) { return markers[x].sourceMs < at; });
         k != bySource.end() && markers[*k].sourceMs < b; ++k)
      inSegment.push_back(*k);
    // Back from source time to the order of the markers in the timeline.
    std::sort(inSegment.begin(), inSegment.end());
    for (const bool pictureEvent : {true, false}) {
      if (!pictureEvent && !heard) continue;
      ++event;
      // The event number has three digits, so the 1000th event is written as 000.
      fmt::format_to(std::back_inserter(out), "{:03d}  AX       {:<5} C        ", event % 1000,
                     pictureEvent ? "V" : "A");
      for (const std::int64_t f : {sourceIn, sourceOut, recordIn, recordOut}) {
        appendTimecode(out, f, fps);
        out += ' ';
      }
      // The space after the last timecode becomes the line's end.
      out.back() = '\n';
      if (v != 1 || s.isReversed()) {
        // The motion rate is in frames per second with a sign for direction: double speed at 30
        // fps gives 060.0, plain reversal -30.0.
        const double value = (s.isReversed() ? -1 : 1) * v * static_cast<double>(fps);
        fmt::format_to(std::back_inserter(out), "M2   AX       {:05.1f}    ", value);
        // A reversed segment starts playing from its source end.
        appendTimecode(out, s.isReversed() ? frames(b, fps) : sourceIn, fps);
        out += '\n';
      }
      out += "* FROM CLIP NAME: ";
      out += pictureEvent ? picture : std::string_view("mic.mov");
      out += '\n';
      if (pictureEvent)
        for (const std::size_t k : inSegment) {
          const auto& m = markers[k];
          out += "* LOC: ";
          // The distance from the segment's start shrinks with speed: a marker 2000 ms in, at
          // double speed and 30 fps, lands 30 frames after the record start.
          appendTimecode(out, recordIn + frames((m.sourceMs - a) / v, fps), fps);
          out += " WHITE   ";
          out += m.label.empty() ? std::string("Marker") : oneLine(m.label);
          out += '\n';
        }
      out += '\n';
    }
  }
  tallyItems(edit, manifest, result.skipped);
  return result;
}

}  // namespace brevanto::EDL
