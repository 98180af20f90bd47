#pragma once
// Thread: any (plain values). One edit operation, the unit in which the editor, the
// assistant's tools, outside agents and stored plans change a timeline, with its one
// JSON form: an object whose "op" names the kind, the kind's values beside it.
// Agents write this form by hand, so the reader fills in the documented defaults and
// still accepts the retired "set_volume".

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/EnumTable.h"
#include "foundation/JsonFwd.h"
#include "model/looks/KeyPoint.h"
#include "model/looks/LayoutDesign.h"
#include "model/looks/Transition.h"
#include "model/timeline/DeviceFrame.h"
#include "model/timeline/Track.h"

namespace brevanto {

struct Timeline;

struct EditOp {
  // The change "set_item" makes to one track item; an absent field leaves that
  // property of the item as it is. Read from and written to the operation's own
  // object, each field under its own name.
  struct ItemChange {
    enum class Keys {
      volume,
      opacity,
      x,
      y,
      w,
      h,
      fit,
      durationMs,
      fadeInMs,
      fadeOutMs,
      ducks,
      duckedVolume,
      loops,
      device,
      noDevice,
      behindPerson,
      behindNear,
    };

    std::optional<double> volume;
    std::optional<double> opacity;
    std::optional<double> x;  // box centre, share of the frame
    std::optional<double> y;
    std::optional<double> w;  // box size, share of the frame
    std::optional<double> h;
    std::optional<TrackItem::Fit> fit;
    std::optional<double> durationMs;
    std::optional<double> fadeInMs;
    std::optional<double> fadeOutMs;
    std::optional<bool> ducks;
    std::optional<double> duckedVolume;
    std::optional<bool> loops;
    std::optional<DeviceFrame> device;
    std::optional<bool> noDevice;  // true takes the item's device frame away
    std::optional<bool> behindPerson;
    std::optional<bool> behindNear;

    bool operator==(const ItemChange&) const = default;
    // Reads the fields present in an operation object; other keys are ignored.
    static ItemChange fromJson(const Json& j);
    // The present fields only.
    Json toJson() const;
  };

  // Every key an operation object can carry besides those of ItemChange.
  enum class Keys {
    op,
    fromMs,
    toMs,
    ids,
    id,
    atMs,
    startMs,
    endMs,
    speed,
    scale,
    centerX,
    centerY,
    minGapMs,
    fillers,
    sourceFromMs,
    sourceToMs,
    track,
    layout,
    design,
    offsetMs,
    toIndex,
    label,
    volume,
    kind,
    durationMs,
    property,
    keys,
    rampMs,
    on,
  };

  // ---- the kinds ---------------------------------------------------------------------
  // fromMs/toMs are edit (output) times, sourceFromMs/sourceToMs recording times.

  struct DeleteRange {
    double fromMs = 0;
    double toMs = 0;
    bool operator==(const DeleteRange&) const = default;
  };
  struct Delete {
    std::vector<std::string> ids;
    bool operator==(const Delete&) const = default;
  };
  struct Split {
    std::string id;
    double atMs = 0;
    bool operator==(const Split&) const = default;
  };
  struct Trim {
    std::string id;
    std::optional<double> startMs;  // absent: that edge stays
    std::optional<double> endMs;
    bool operator==(const Trim&) const = default;
  };
  struct SetSpeed {
    std::string id;
    double speed = 1;
    bool operator==(const SetSpeed&) const = default;
  };
  struct AddZoom {
    double fromMs = 0;
    double toMs = 0;
    double scale = 1.6;
    double centerX = 0.5;
    double centerY = 0.5;
    bool operator==(const AddZoom&) const = default;
  };
  struct RemoveZoom {
    std::string id;
    bool operator==(const RemoveZoom&) const = default;
  };
  struct RemoveSilences {
    double minGapMs = 600;
    bool fillers = true;
    bool operator==(const RemoveSilences&) const = default;
  };
  struct CutRange {
    double sourceFromMs = 0;
    double sourceToMs = 0;
    bool operator==(const CutRange&) const = default;
  };
  struct RestoreRange {
    double sourceFromMs = 0;
    double sourceToMs = 0;
    bool operator==(const RestoreRange&) const = default;
  };
  struct Move {
    std::string id;
    double toMs = 0;
    std::optional<std::string> track;
    bool operator==(const Move&) const = default;
  };
  struct SetItem {
    std::string id;
    ItemChange change;
    bool operator==(const SetItem&) const = default;
  };
  struct Layout {
    std::string id;
    std::optional<SegmentLayout> layout;
    bool operator==(const Layout&) const = default;
  };
  struct Design {
    std::string id;
    std::optional<LayoutDesign> design;
    bool operator==(const Design&) const = default;
  };
  struct SplitEdit {
    std::string id;
    double offsetMs = 0;
    bool operator==(const SplitEdit&) const = default;
  };
  struct ReorderSegments {
    std::string id;
    std::int64_t toIndex = 0;  // any whole number; the applier clamps it
    bool operator==(const ReorderSegments&) const = default;
  };
  struct AddMarker {
    double atMs = 0;
    std::string label;
    bool operator==(const AddMarker&) const = default;
  };
  struct SetMarker {
    std::string id;
    std::string label;
    bool operator==(const SetMarker&) const = default;
  };
  struct RemoveMarker {
    std::string id;
    bool operator==(const RemoveMarker&) const = default;
  };
  // Named after its kind; the look itself is brevanto::Transition.
  struct Transition {
    std::string id;
    std::optional<brevanto::Transition> transition;  // absent: no transition
    bool operator==(const Transition&) const = default;
  };
  struct Keyframes {
    std::string id;
    KeyProperty property = KeyProperty::x;
    std::vector<KeyPoint> keys;
    bool operator==(const Keyframes&) const = default;
  };
  struct SpeedRamp {
    std::string id;
    double speed = 1;
    double rampMs = 400;
    bool operator==(const SpeedRamp&) const = default;
  };
  struct RippleDelete {
    std::vector<std::string> ids;
    bool operator==(const RippleDelete&) const = default;
  };
  struct FreezeFrame {
    double atMs = 0;
    double durationMs = 2000;
    bool operator==(const FreezeFrame&) const = default;
  };
  struct Reverse {
    std::string id;
    bool on = true;
    bool operator==(const Reverse&) const = default;
  };
  struct RemoveFillers {
    bool operator==(const RemoveFillers&) const = default;
  };

  using Kind =
      std::variant<DeleteRange, Delete, Split, Trim, SetSpeed, AddZoom, RemoveZoom, RemoveSilences, CutRange,
                   RestoreRange, Move, SetItem, Layout, Design, SplitEdit, ReorderSegments, AddMarker, SetMarker,
                   RemoveMarker, Transition, Keyframes, SpeedRamp, RippleDelete, FreezeFrame, Reverse, RemoveFillers>;

  // The "op" value of each kind, in the order of Kind.
  static constexpr std::array<std::string_view, 26> names{
      "delete_range",  "delete",         "split",         "trim",
      "set_speed",     "add_zoom",       "remove_zoom",   "remove_silences",
      "cut_range",     "restore_range",  "move",          "set_item",
      "layout",        "set_design",     "split_edit",    "reorder_segments",
      "add_marker",    "set_marker",     "remove_marker", "set_transition",
      "set_keyframes", "speed_ramp",     "ripple_delete", "freeze_frame",
      "reverse",       "remove_fillers",
  };
  static_assert(names.size() == std::variant_size_v<Kind>);

  // Read as "set_item" with only the volume.
  static constexpr std::string_view legacySetVolume = "set_volume";
  // The description of the failure for an "op" no kind has; the name follows it.
  static constexpr std::string_view unknownOpText = "Unknown op ";

  Kind kind;

  template <class T>
    requires(!std::same_as<std::remove_cvref_t<T>, EditOp> && std::constructible_from<Kind, T&&>)
  EditOp(T&& op) : kind(std::forward<T>(op)) {}

  // The "op" value of this operation's kind.
  std::string_view name() const { return names[kind.index()]; }

  bool operator==(const EditOp&) const = default;

  // Fails with a DecodingError naming the key; an unknown "op" fails on "op" with
  // the description "Unknown op <name>".
  static EditOp fromJson(const Json& j);
  // "op" and the kind's keys; defaults are written, absent optional values are not.
  Json toJson() const;
};

// Whether some identifier of the list names a track item of the timeline.
bool namesAnyItem(const std::vector<std::string>& ids, const Timeline& timeline);
// Whether some identifier of the list names a track item or a marker of the timeline.
bool namesAnyItemOrMarker(const std::vector<std::string>& ids, const Timeline& timeline);

template <>
struct EnumTable<EditOp::Keys> {
  using K = EditOp::Keys;
  static constexpr std::array<std::pair<K, std::string_view>, 29> entries{{
      {K::op, "op"},
      {K::fromMs, "fromMs"},
      {K::toMs, "toMs"},
      {K::ids, "ids"},
      {K::id, "id"},
      {K::atMs, "atMs"},
      {K::startMs, "startMs"},
      {K::endMs, "endMs"},
      {K::speed, "speed"},
      {K::scale, "scale"},
      {K::centerX, "centerX"},
      {K::centerY, "centerY"},
      {K::minGapMs, "minGapMs"},
      {K::fillers, "fillers"},
      {K::sourceFromMs, "sourceFromMs"},
      {K::sourceToMs, "sourceToMs"},
      {K::track, "track"},
      {K::layout, "layout"},
      {K::design, "design"},
      {K::offsetMs, "offsetMs"},
      {K::toIndex, "toIndex"},
      {K::label, "label"},
      {K::volume, "volume"},
      {K::kind, "kind"},
      {K::durationMs, "durationMs"},
      {K::property, "property"},
      {K::keys, "keys"},
      {K::rampMs, "rampMs"},
      {K::on, "on"},
  }};
};

template <>
struct EnumTable<EditOp::ItemChange::Keys> {
  using K = EditOp::ItemChange::Keys;
  static constexpr std::array<std::pair<K, std::string_view>, 17> entries{{
      {K::volume, "volume"},
      {K::opacity, "opacity"},
      {K::x, "x"},
      {K::y, "y"},
      {K::w, "w"},
      {K::h, "h"},
      {K::fit, "fit"},
      {K::durationMs, "durationMs"},
      {K::fadeInMs, "fadeInMs"},
      {K::fadeOutMs, "fadeOutMs"},
      {K::ducks, "ducks"},
      {K::duckedVolume, "duckedVolume"},
      {K::loops, "loops"},
      {K::device, "device"},
      {K::noDevice, "noDevice"},
      {K::behindPerson, "behindPerson"},
      {K::behindNear, "behindNear"},
  }};
};

}  // namespace brevanto
