#pragma once
// Thread: any (plain values). The fixed column left of the lanes: an empty row level
// with the ruler, the titles of the recording and zoom lanes, one header per track
// with its mute, hide and lock buttons, and an empty row level with the drop lane,
// at the lanes' heights and spacing so that each header stands level with its lane.

#include <string_view>
#include <vector>

#include "editor/timeline/scene/TimelineGeometry.h"
#include "editor/timeline/scene/TimelineScene.h"
#include "model/timeline/Track.h"

namespace brevanto {

namespace TrackHeaderText {
inline constexpr std::string_view recording = "Recording";
inline constexpr std::string_view zooms = "Zooms";
inline constexpr std::string_view recordingSymbol = "rectangle.inset.filled.and.person.filled";
inline constexpr std::string_view zoomsSymbol = "plus.magnifyingglass";
inline constexpr std::string_view namePlaceholder = "Name";
inline constexpr std::string_view renameHelp = "Double-click to rename";
inline constexpr std::string_view renameAction = "Rename Track";
}  // namespace TrackHeaderText

// "Overlay", "Music" or "Sounds".
std::string_view defaultTrackName(Track::Kind kind);
std::string_view trackSymbol(Track::Kind kind);
// Music and sound tracks always sound; an overlay track once it holds a video.
bool trackCanSound(const Track& track);

struct HeaderButton {
  enum class Kind { mute, hide, lock };
  static constexpr double side = 18;
  static constexpr double spacing = 2;

  Kind kind = Kind::lock;
  bool on = false;
  TimelineScene::Rect rect;

  std::string_view symbol() const;
  std::string_view help() const;
  // The undo step's name: turning the flag off while it is on, else on.
  std::string_view actionName() const;
  // Inverts this button's flag of the track and nothing else.
  void toggle(Track& track) const;
};

struct HeaderRow {
  enum class Kind { blank, recording, zooms, track };
  Kind kind = Kind::blank;
  double top = 0, height = 0;
  const Track* track = nullptr;
  std::vector<HeaderButton> buttons;  // mute, hide, lock as the track offers them
  TimelineScene::Rect nameRect;       // where the name (or its field) stands
};

// The rows top to bottom for tracks in display order, in a column `width` wide.
std::vector<HeaderRow> headerRows(const std::vector<const Track*>& ordered, const LaneMetrics& metrics,
                                  double width = LaneMetrics::headerWidth);

}  // namespace brevanto
