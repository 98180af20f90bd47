#pragma once
// Thread: any (plain values). One named change of a whole edit, the unit in which
// the editor window and the tools change an EditDocument: a track item, a segment
// or a track by its id, the cut, one of the edit's looks, the whole edit, or a list of
// timeline operations. Each carries the new values, never code, so that the one
// applier (DocumentApplier.h) is where a document changes. Not an agent's form:
// agents write EditOp.

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "model/edit/EditDocument.h"
#include "model/edit/EditOp.h"

namespace brevanto {

struct DocumentChange {
  // The item with this item's id takes its values, on the track it is on. With
  // `movesLater`, the later items of that track move by its change of length
  // (Timeline::replaceItem). With `was`, the item as the change was made from, only
  // the fields in which `item` differs from it are taken: a tool that read the edit
  // and works while the person goes on editing leaves their change to another field
  // of the same item standing.
  struct SetItem {
    TrackItem item;
    bool movesLater = false;
    std::optional<TrackItem> was{};
    bool operator==(const SetItem&) const = default;
  };
  // The item goes onto the track with this id, at `at` in its lane order (absent or
  // past the end: last).
  struct AddItem {
    std::string track;
    TrackItem item;
    std::optional<std::size_t> at;
    bool operator==(const AddItem&) const = default;
  };
  struct RemoveItem {
    std::string id;
    bool operator==(const RemoveItem&) const = default;
  };
  // The track, with its items, goes in at `at` in the track order (absent or past
  // the end: last).
  struct AddTrack {
    Track track;
    std::optional<std::size_t> at;
    bool operator==(const AddTrack&) const = default;
  };
  // The segment with this segment's id takes its values.
  struct SetSegment {
    Timeline::Segment segment;
    bool operator==(const SetSegment&) const = default;
  };
  // The cut as a whole: the timeline's segments become these, in this order; the
  // tracks, zooms and looks stay as they are.
  struct SetSegments {
    std::vector<Timeline::Segment> segments;
    bool operator==(const SetSegments&) const = default;
  };
  // The track with this track's id takes its own values (kind, name, muted, locked,
  // hidden); its items stay as they are and those of `track` are not looked at.
  struct SetTrack {
    Track track;
    bool operator==(const SetTrack&) const = default;
  };
  struct SetZooms {
    std::vector<Timeline::Zoom> zooms;
    bool operator==(const SetZooms&) const = default;
  };
  // One of the edit's looks, named by its member, takes this value.
  template <auto Member>
  struct SetLook {
    std::remove_cvref_t<decltype(std::declval<EditDocument&>().*Member)> value;
    bool operator==(const SetLook&) const = default;
  };
  using SetCanvas = SetLook<&EditDocument::canvas>;
  using SetBubble = SetLook<&EditDocument::bubble>;
  using SetCursor = SetLook<&EditDocument::cursor>;
  using SetCaptions = SetLook<&EditDocument::captions>;
  using SetGrade = SetLook<&EditDocument::grade>;
  using SetEffect = SetLook<&EditDocument::effect>;
  using SetMulticam = SetLook<&EditDocument::multicam>;
  using SetAtmosphere = SetLook<&EditDocument::atmosphere>;
  using SetPersonLook = SetLook<&EditDocument::personLook>;
  using SetCameraEnhance = SetLook<&EditDocument::cameraEnhance>;
  using SetDub = SetLook<&EditDocument::dub>;
  // The palette and the edit style it came from, which go together.
  struct SetPalette {
    std::optional<StylePalette> palette;
    std::optional<std::string> style;
    bool operator==(const SetPalette&) const = default;
  };
  struct SetFlags {
    bool voiceCleanup = false;
    bool cameraHidesInSilence = false;
    bool zoomMotionBlur = false;
    bool operator==(const SetFlags&) const = default;
  };
  // The whole edit: a version restored, an instant version picked, a gesture's end.
  struct ReplaceEdit {
    EditDocument document;
    bool operator==(const ReplaceEdit&) const = default;
  };
  // Timeline operations, applied with the transcript's words as EditApplier does.
  struct Ops {
    std::vector<EditOp> ops;
    bool operator==(const Ops&) const = default;
  };

  using Kind =
      std::variant<SetItem, AddItem, RemoveItem, AddTrack, SetSegment, SetSegments, SetTrack, SetZooms, SetCanvas,
                   SetBubble, SetCursor, SetCaptions, SetGrade, SetEffect, SetMulticam, SetAtmosphere, SetPersonLook,
                   SetCameraEnhance, SetDub, SetPalette, SetFlags, ReplaceEdit, Ops>;

  // The name of each kind, in the order of Kind: what a refusal lists it under.
  static constexpr std::array<std::string_view, 23> names{
      "set_item",        "add_item",           "remove_item",  "add_track",
      "set_segment",     "set_segments",       "set_track",    "set_zooms",
      "set_canvas",      "set_bubble",         "set_cursor",   "set_captions",
      "set_grade",       "set_effect",         "set_multicam", "set_atmosphere",
      "set_person_look", "set_camera_enhance", "set_dub",      "set_palette",
      "set_flags",       "replace_edit",       "ops",
  };
  static_assert(names.size() == std::variant_size_v<Kind>);

  Kind kind;

  template <class T>
    requires(!std::same_as<std::remove_cvref_t<T>, DocumentChange> && std::constructible_from<Kind, T&&>)
  DocumentChange(T&& change) : kind(std::forward<T>(change)) {}

  std::string_view name() const { return names[kind.index()]; }

  bool operator==(const DocumentChange&) const = default;

  // The changes that turn `before` into `after`, each field that differs by its own
  // kind: items, segments and tracks by id while their order stays, tracks added,
  // the whole edit when the timeline changed in any other way. Empty when the two
  // are equal.
  static std::vector<DocumentChange> between(const EditDocument& before, const EditDocument& after);
  // The changes that `change`, done to a copy of the edit, makes.
  template <class Change>
  static std::vector<DocumentChange> made(const EditDocument& document, Change&& change) {
    EditDocument copy = document;
    std::forward<Change>(change)(copy);
    return between(document, copy);
  }
};

}  // namespace brevanto
