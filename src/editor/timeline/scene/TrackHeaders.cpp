/*
 * Supplies the names, symbols and button texts of the track headers and lays the header column out
 * as rows. Rows are stacked from the top by the lane metrics, and each track's kind and items
 * decide which buttons it gets. A button's state is copied when the rows are built, so they have
 * to be built again after toggle has changed a track. Rows also point to their tracks, which must
 * outlive them.
 */
#include "editor/timeline/scene/TrackHeaders.h"

#include <algorithm>

namespace brevanto {

std::string_view defaultTrackName(Track::Kind kind) {
  switch (kind) {
    case Track::Kind::overlay:
      return "Overlay";
    case Track::Kind::music:
      return "Music";
    case Track::Kind::sfx:
      return "Sounds";
  }
  return "Overlay";
}

std::string_view trackSymbol(Track::Kind kind) {
  switch (kind) {
    case Track::Kind::overlay:
      return "square.2.layers.3d";
    case Track::Kind::music:
      return "music.note";
    case Track::Kind::sfx:
      return "waveform";
  }
  return "square.2.layers.3d";
}

bool trackCanSound(const Track& track) {
  if (track.kind != Track::Kind::overlay) return true;
  // An overlay track with no items gives false, so it has no mute button until a video is added.
  return std::any_of(track.items.begin(), track.items.end(),
                     [](const TrackItem& item) { return item.kind == TrackItem::Kind::video; });
}

std::string_view HeaderButton::symbol() const {
  switch (kind) {
    case Kind::mute:
      return on ? "speaker.slash.fill" : "speaker.wave.2";
    case Kind::hide:
      return on ? "eye.slash.fill" : "eye";
    case Kind::lock:
      return on ? "lock.fill" : "lock.open";
  }
  return {};
}

std::string_view HeaderButton::help() const {
  switch (kind) {
    case Kind::mute:
      // The symbol shows the state the flag is in, while this text names what a press will do: a
      // muted track has the slashed speaker and reads Unmute.
      return on ? "Unmute" : "Mute";
    case Kind::hide:
      return on ? "Show" : "Hide";
    case Kind::lock:
      return on ? "Unlock" : "Lock";
  }
  return {};
}

std::string_view HeaderButton::actionName() const {
  switch (kind) {
    case Kind::mute:
      return on ? "Unmute Track" : "Mute Track";
    case Kind::hide:
      return on ? "Show Track" : "Hide Track";
    case Kind::lock:
      return on ? "Unlock Track" : "Lock Track";
  }
  return {};
}

// Inverts the track's present flag and ignores the button's own copy, so the result is right for
// the track even if the row was built earlier.
void HeaderButton::toggle(Track& track) const {
  switch (kind) {
    case Kind::mute:
      track.isMuted = !track.isMuted;
      break;
    case Kind::hide:
      track.isHidden = !track.isHidden;
      break;
    case Kind::lock:
      track.isLocked = !track.isLocked;
      break;
  }
}

std::vector<HeaderRow> headerRows(const std::vector<const Track*>& ordered, const LaneMetrics& metrics, double width) {
  std::vector<HeaderRow> rows;
  double y = 0;
  const auto add = [&](HeaderRow::Kind kind, double height, const Track* track = nullptr) {
    rows.push_back(HeaderRow{kind, y, height, track, {}, {}});
    y += height + metrics.spacing;
    // The pointer holds only until the next add, which may move the rows to new storage. The track
    // loop finishes with its row before adding another.
    return &rows.back();
  };
  add(HeaderRow::Kind::blank, metrics.rulerHeight);
  add(HeaderRow::Kind::recording, metrics.segmentHeight);
  add(HeaderRow::Kind::zooms, metrics.zoomLaneHeight);
  // The lane title takes 2 points of leading padding, a 16-point symbol and 6 of spacing.
  static constexpr double nameX = 2 + 16 + 6;
  const double right = width - LaneMetrics::headerPadding;
  for (const Track* track : ordered) {
    HeaderRow* row = add(HeaderRow::Kind::track, LaneMetrics::laneHeight(track->kind), track);
    std::vector<HeaderButton::Kind> kinds;
    if (trackCanSound(*track)) kinds.push_back(HeaderButton::Kind::mute);
    if (track->kind == Track::Kind::overlay) kinds.push_back(HeaderButton::Kind::hide);
    kinds.push_back(HeaderButton::Kind::lock);
    // The lock button is present on every track, so kinds is not empty and the unsigned size minus
    // one cannot wrap. Three buttons take 3 * 18 + 2 * 2 = 58 points, two take 38.
    const double buttonsWidth = kinds.size() * HeaderButton::side + (kinds.size() - 1) * HeaderButton::spacing;
    // Buttons are placed from the right edge, and lock is last in the list, so the locks line up
    // in one column however many buttons a track has.
    double x = right - buttonsWidth;
    const double by = row->top + (row->height - HeaderButton::side) / 2;
    for (const auto kind : kinds) {
      const bool on = kind == HeaderButton::Kind::mute   ? track->isMuted
                      : kind == HeaderButton::Kind::hide ? track->isHidden
                                                         : track->isLocked;
      row->buttons.push_back(HeaderButton{kind, on, {x, by, HeaderButton::side, HeaderButton::side}});
      x += HeaderButton::side + HeaderButton::spacing;
    }
    // The name gets what is left between symbol and buttons: with right at 200 and three buttons,
    // 200 - 58 - 2 - 24 = 116 points. In a column too narrow for that, the width stops at 0 and
    // does not turn negative.
    row->nameRect = {nameX, row->top, std::max(0.0, right - buttonsWidth - HeaderButton::spacing - nameX), row->height};
  }
  add(HeaderRow::Kind::blank, metrics.dropLaneHeight);
  return rows;
}

}  // namespace brevanto
