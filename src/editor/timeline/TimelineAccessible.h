#pragma once
// Thread: main. The timeline for screen readers: the view is one painted surface,
// so its accessible interface adds a list item for each segment block and each
// track item (editor/timeline/TimelineReading.h) after the view's own widgets,
// each named, placed on screen and marked selected as the timeline shows it.

namespace brevanto {

class TimelineView;

// Gives the view its interface: installs it for every TimelineView once, and drops
// one of a base class that the view's construction may have left in Qt's cache.
void adoptTimelineAccessibility(TimelineView* view);

}  // namespace brevanto
