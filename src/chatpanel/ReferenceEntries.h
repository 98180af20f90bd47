#pragma once
// Thread: any. The places of an edit the person can point the assistant at without
// typing times: the playhead, the markers, the items of the extra tracks and the
// segments, each as a menu label and the short reference the draft takes, such as
// "@playhead (1:15.3)". A reference names the thing, its id and its edit time.

#include <string>
#include <vector>

namespace brevanto {

struct EditDocument;

struct ReferenceEntry {
  enum class Section { playhead, markers, items, segments };
  Section section = Section::playhead;
  std::string label;
  std::string reference;
  bool operator==(const ReferenceEntry&) const = default;
};

namespace References {
inline constexpr const char* kMarkers = "Markers";
inline constexpr const char* kOnTheTimeline = "On the timeline";
inline constexpr const char* kSegments = "Segments";
inline constexpr const char* kHelp = "Refer to a marker, item, segment or the playhead";
inline constexpr const char* kUnnamedMarker = "Marker";
inline constexpr const char* kCut = "cut";
}  // namespace References

// The entries in menu order: the playhead always; without a document nothing else.
// Markers and items come only when there are some, segments only from two on.
std::vector<ReferenceEntry> referenceEntries(const EditDocument* document, double playheadMs);

}  // namespace brevanto
