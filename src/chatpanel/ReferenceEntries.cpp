/*
 * Turns an edit into one ordered list of places, each with a label to read and a reference text to
 * insert. Marker times are mapped from the source to the edit's output, and label and reference
 * take their times from the same formatter so that they agree. The document is only read.
 */
#include "chatpanel/ReferenceEntries.h"

#include <fmt/format.h>

#include "foundation/Formatting.h"
#include "model/edit/EditDocument.h"

namespace brevanto {

namespace {

constexpr const char* kDot = " \u00B7 ";
constexpr const char* kEnDash = "\u2013";

}  // namespace

std::vector<ReferenceEntry> referenceEntries(const EditDocument* document, double playheadMs) {
  using Section = ReferenceEntry::Section;
  std::vector<ReferenceEntry> entries;
  const std::string playhead = formatTenths(playheadMs);
  entries.push_back({Section::playhead, "Playhead (" + playhead + ")", "@playhead (" + playhead + ")"});
  if (!document) return entries;
  const Timeline& timeline = document->timeline;

  for (const Marker& marker : timeline.markers) {
    // A marker whose moment was cut out reads as the start of the edit.
    const std::string at = formatTenths(timeline.outputMs(marker.sourceMs).value_or(0));
    // Unnamed markers share this fallback as their label, but their references use the id instead,
    // so they stay distinct.
    const std::string name = marker.label.empty() ? References::kUnnamedMarker : marker.label;
    entries.push_back(
        {Section::markers, name + kDot + at,
         "@" + (marker.label.empty() ? marker.id : marker.label) + " (marker " + marker.id + " at " + at + ")"});
  }

  const double editMs = timeline.durationMs();
  for (const TrackItem& item : document->allItems()) {
    // An item without a range stays in the list: its label says that it is cut, and its reference
    // carries no times.
    const auto span = item.outputRange(timeline, editMs);
    std::string reference = "@" + item.title + " (item " + item.id;
    if (span) reference += ", " + formatTenths(span->start) + kEnDash + formatTenths(span->end);
    reference += ")";
    entries.push_back(
        {Section::items, item.title + kDot + (span ? formatTenths(span->start) : References::kCut), reference});
  }

  if (timeline.segments.size() >= 2) {
    // Read in step with the segments, so it has to hold a start for each of them.
    const std::vector<double> starts = timeline.segmentStartsMs();
    for (std::size_t i = 0; i < timeline.segments.size(); ++i) {
      const Timeline::Segment& segment = timeline.segments[i];
      const std::string start = formatTenths(starts[i]);
      // Source length divided by speed: 6000 ms of source at a speed of 2 reads as 3.0 s.
      const double seconds = (segment.sourceEndMs - segment.sourceStartMs) / segment.measuredSpeed() / 1000;
      entries.push_back({Section::segments, segment.id + kDot + start,
                         "@" + segment.id + " (segment from " + start + ", " + fmt::format("{:.1f}", seconds) + " s)"});
    }
  }
  return entries;
}

}  // namespace brevanto
