// brevanto timeline FILE: the edit length and the segments of a timeline file.
#include <fmt/format.h>

#include "Commands.h"
#include "model/timeline/Timeline.h"

namespace brevanto::cli {

namespace {

// Milliseconds for people: at most three decimals, no trailing zeros.
std::string ms(double value) {
  // Three fixed decimals guarantee a point in any finite number, so stripping zeros stops there
  // and leaves whole numbers intact: 100 goes from "100.000" to "100." and then "100", while 12.5
  // ends as "12.5".
  std::string text = fmt::format("{:.3f}", value);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  // A tiny negative value such as -0.0004 rounds to "-0.000" and is stripped to "-0".
  if (text == "-0") text = "0";
  return text;
}

}  // namespace

int timeline(const std::vector<std::string>& args) {
  if (args.size() != 1) return fail("Usage: brevanto timeline FILE");
  Timeline t;
  try {
    t = readRecordFile<Timeline>(args[0]);
  } catch (const Error& e) {
    return fail(e.what());
  }
  // Read by the same index as the segments below, so it must hold one start for each, in the same
  // order.
  const auto starts = t.segmentStartsMs();
  fmt::print("Edit duration: {} ms of {} ms recorded\n", ms(t.durationMs()), ms(t.sourceDurationMs));
  fmt::print("Segments: {}\n", t.segments.size());
  for (std::size_t i = 0; i < t.segments.size(); ++i) {
    const auto& s = t.segments[i];
    // Holds only what departs from plain playback, for example ", speed 2, muted"; an ordinary
    // segment adds nothing.
    std::string notes;
    if (s.speed != 1) notes += fmt::format(", speed {}", s.speed);
    if (s.isReversed()) notes += ", reversed";
    if (s.isFreeze()) notes += ", freeze";
    if (s.isMuted()) notes += ", muted";
    if (s.transitionIn) notes += fmt::format(", {} in", toText(s.transitionIn->kind));
    fmt::print("  {:<6} starts at {} ms  (source {} to {} ms{})\n", printable(s.id), ms(starts[i]), ms(s.sourceStartMs),
               ms(s.sourceEndMs), notes);
  }
  if (!t.zooms.empty()) fmt::print("Zooms: {}\n", t.zooms.size());
  for (const auto& track : t.tracks)
    fmt::print("Track {} \"{}\" ({}): {} item(s)\n", printable(track.id), printable(track.name), toText(track.kind),
               track.items.size());
  // Markers are placed in source time, unlike the segment starts above, which are positions in the
  // edit.
  for (const auto& m : t.markers)
    fmt::print("Marker {} \"{}\" at source {} ms\n", printable(m.id), printable(m.label), ms(m.sourceMs));
  return 0;
}

}  // namespace brevanto::cli
