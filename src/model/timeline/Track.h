#pragma once
// Thread: any. The extra lanes of an edit (tracks of overlays, music and sound
// effects, with their items), the named markers of the recording, and the classic
// screen-and-camera layouts of segments.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/EnumTable.h"
#include "foundation/StoredJson.h"
#include "model/looks/KeyPoint.h"
#include "model/looks/LookRecords.h"
#include "model/looks/SegmentLayout.h"
#include "model/timeline/AerialFrame.h"
#include "model/timeline/ClipRamp.h"
#include "model/timeline/DeviceFrame.h"
#include "model/timeline/DroneInfo.h"
#include "model/timeline/Timemap.h"

namespace brevanto {

struct Timeline;

enum class MaskStyle { blur, pixelate, dim };

// Where an item starts: pinned to a moment of the recording (it moves with the
// cut) or to a moment of the finished edit.
struct Anchor {
  enum class Kind { source, output };
  Kind kind = Kind::output;
  double ms = 0;

  static Anchor source(double sourceMs) { return {Kind::source, sourceMs}; }
  static Anchor output(double outputMs) { return {Kind::output, outputMs}; }
  bool isSource() const { return kind == Kind::source; }

  bool operator==(const Anchor&) const = default;
  static Anchor fromJson(const Json& j);
  Json toJson() const;
};

// A rectangle in shares of the output frame: centre x, y and size w, h.
struct Box {
  enum class Placement { full, center, topLeft, topRight, bottomLeft, bottomRight };

  double x = 0.5, y = 0.5, w = 1, h = 1;

  static Box full() { return Box{}; }
  bool operator==(const Box&) const = default;
  static Box fromJson(const Json& j);
  Json toJson() const;
  void writeJson(JsonWriter& out) const;
};

// A half-open span of output ms.
struct OutputRange {
  double start = 0;
  double end = 0;
  bool operator==(const OutputRange&) const = default;
};

struct TrackItem {
  enum class Kind { video, image, audio, composition, mask };
  enum class Fit { cover, contain };

  // The shortest an item may be made or re-timed to, in edit ms.
  static constexpr double shortestMs = 100;
  // The loudest an item plays: twice its own level.
  static constexpr double loudestVolume = 2;

  std::string id;
  Kind kind = Kind::video;
  std::string file;  // relative to the project bundle
  std::optional<std::string> assetID;
  std::string title;
  std::optional<std::string> credit;
  Anchor anchor;
  double durationMs = 0;  // output ms
  double inMs = 0;        // media ms where playback begins
  std::optional<double> mediaDurationMs;
  bool fillsEdit = false;
  bool loops = false;
  Box box;
  Fit fit = Fit::cover;
  double opacity = 1;
  double volume = 1;
  bool ducks = false;
  double duckedVolume = 0.08;
  double fadeInMs = 0;
  double fadeOutMs = 0;
  std::optional<std::string> templateID;
  std::optional<std::map<std::string, StoredJson>> variables;
  std::optional<std::map<std::string, std::vector<KeyPoint>>> keyframes;
  std::optional<MaskStyle> maskStyle;
  std::optional<Grade> grade;
  std::optional<bool> behindPerson;
  std::optional<bool> behindNear;
  std::optional<bool> parallax;
  std::optional<bool> locked;
  std::optional<DeviceFrame> device;
  std::optional<std::string> word;  // pinned phrase, optionally "#n" for the n-th occurrence
  std::optional<Timemap> warp;
  std::optional<DroneInfo> drone;
  std::optional<double> speed;
  std::optional<ClipRamp> ramp;
  std::optional<AerialFrame> aerial;

  bool operator==(const TrackItem&) const = default;
  static TrackItem fromJson(const Json& j);
  Json toJson() const;
  void writeJson(JsonWriter& out) const;

  // This item with the fields in which `now` differs from `was` taken from `now`: a
  // change made to the item as it was read, laid over the item as it is.
  TrackItem withChanges(const TrackItem& was, const TrackItem& now) const;

  // The item's span of edit time, or nothing when it does not play.
  std::optional<OutputRange> outputRange(const Timeline& timeline) const;
  // Same, with the edit's length already known (saves a pass over the segments).
  std::optional<OutputRange> outputRange(const Timeline& timeline, double editDurationMs) const;

  // The map from item time to media time (ms from inMs) the item plays by: its
  // warp, else for a video its speed and ramp; nothing means speed 1.
  std::optional<Timemap> timemap() const;
  // A copy re-timed to this speed and ramp, never playing more media than now; its
  // length follows the new timing and any warp is dropped.
  TrackItem settingSpeed(double speed, const std::optional<ClipRamp>& ramp) const;
  // The item time (output ms from the item's start) at which this moment of the
  // media file plays; outside the map it follows the nearest end piece.
  double itemMs(double atMediaMs) const;
};

bool hasAudio(TrackItem::Kind kind);

struct Track {
  enum class Kind { overlay, music, sfx };

  std::string id;
  Kind kind = Kind::overlay;
  std::string name;
  std::vector<TrackItem> items;  // lane order
  bool isMuted = false;
  bool isLocked = false;
  bool isHidden = false;

  bool operator==(const Track&) const = default;
  static Track fromJson(const Json& j);
  Json toJson() const;
  void writeJson(JsonWriter& out) const;
};

// Whether a track of this kind can hold an item of that kind.
bool accepts(Track::Kind track, TrackItem::Kind item);

struct Marker {
  enum class Color { orange, red, yellow, green, blue, purple };

  std::string id;
  double sourceMs = 0;
  std::string label;
  Color color = Color::orange;

  bool operator==(const Marker&) const = default;
  static Marker fromJson(const Json& j);
  Json toJson() const;
  void writeJson(JsonWriter& out) const;
};

// Where an item sits in a timeline.
struct ItemLocation {
  std::size_t track = 0;
  std::size_t item = 0;
  bool operator==(const ItemLocation&) const = default;
};

template <>
struct EnumTable<MaskStyle> {
  static constexpr std::array<std::pair<MaskStyle, std::string_view>, 3> entries{{
      {MaskStyle::blur, "blur"},
      {MaskStyle::pixelate, "pixelate"},
      {MaskStyle::dim, "dim"},
  }};
};

template <>
struct EnumTable<Box::Placement> {
  using P = Box::Placement;
  static constexpr std::array<std::pair<P, std::string_view>, 6> entries{{
      {P::full, "full"},
      {P::center, "center"},
      {P::topLeft, "topLeft"},
      {P::topRight, "topRight"},
      {P::bottomLeft, "bottomLeft"},
      {P::bottomRight, "bottomRight"},
  }};
};

template <>
struct EnumTable<TrackItem::Kind> {
  using K = TrackItem::Kind;
  static constexpr std::array<std::pair<K, std::string_view>, 5> entries{{
      {K::video, "video"},
      {K::image, "image"},
      {K::audio, "audio"},
      {K::composition, "composition"},
      {K::mask, "mask"},
  }};
};

template <>
struct EnumTable<TrackItem::Fit> {
  static constexpr std::array<std::pair<TrackItem::Fit, std::string_view>, 2> entries{{
      {TrackItem::Fit::cover, "cover"},
      {TrackItem::Fit::contain, "contain"},
  }};
};

template <>
struct EnumTable<Track::Kind> {
  static constexpr std::array<std::pair<Track::Kind, std::string_view>, 3> entries{{
      {Track::Kind::overlay, "overlay"},
      {Track::Kind::music, "music"},
      {Track::Kind::sfx, "sfx"},
  }};
};

template <>
struct EnumTable<Marker::Color> {
  using C = Marker::Color;
  static constexpr std::array<std::pair<C, std::string_view>, 6> entries{{
      {C::orange, "orange"},
      {C::red, "red"},
      {C::yellow, "yellow"},
      {C::green, "green"},
      {C::blue, "blue"},
      {C::purple, "purple"},
  }};
};

}  // namespace brevanto
