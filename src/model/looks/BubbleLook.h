#pragma once
// Thread: any. The camera bubble's look: its outline, size and screen corner,
// mirroring, what stands behind the person, an optional green- or blue-screen key,
// and where the face-cam layout puts the cut-out camera. One value serves the
// floating bubble, the remembered setting, the take's manifest and the edit.
//
// Stored as {"shape", "size", "corner", "mirrored", "background"} and, only when
// present, "chromaKey", "facecamScale", "facecamX", "facecamEdge".

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/EnumTable.h"
#include "foundation/JsonFwd.h"
#include "model/looks/BubbleShape.h"
#include "model/looks/CameraBackground.h"
#include "model/looks/ChromaKey.h"

namespace brevanto {

// The corner of the screen the bubble sits in, stored under the look's "corner".
enum class BubbleCorner { topLeft, topRight, bottomLeft, bottomRight };

template <>
struct EnumTable<BubbleCorner> {
  static constexpr std::array<std::pair<BubbleCorner, std::string_view>, 4> entries{{
      {BubbleCorner::topLeft, "topLeft"},
      {BubbleCorner::topRight, "topRight"},
      {BubbleCorner::bottomLeft, "bottomLeft"},
      {BubbleCorner::bottomRight, "bottomRight"},
  }};
};

constexpr bool isRight(BubbleCorner c) { return c == BubbleCorner::topRight || c == BubbleCorner::bottomRight; }
constexpr bool isBottom(BubbleCorner c) { return c == BubbleCorner::bottomLeft || c == BubbleCorner::bottomRight; }

struct BubbleLook {
  using Shape = BubbleShape;
  using Size = BubbleSize;
  using Corner = BubbleCorner;

  // The look used when none is saved: a medium squircle in the bottom-right corner,
  // mirrored, nothing behind the person replaced.
  Shape shape = Shape::squircle;
  Size size = Size::medium;
  Corner corner = Corner::bottomRight;
  bool mirrored = true;
  CameraBackground background{};
  std::optional<ChromaKey> chromaKey{};
  std::optional<double> facecamScale{};      // of the cut-out's usual height; absent is 1
  std::optional<double> facecamX{};          // the cut-out's centre along the bottom, 0..1
  std::optional<std::string> facecamEdge{};  // "glow", "shadow" or "none"; absent is "glow"

  // All nine fields equal; an absent optional equals only an absent one, so an
  // absent edge and "glow" differ although they are drawn alike.
  bool operator==(const BubbleLook&) const = default;

  // The stored form, strictly: the five main keys required and of their types, the
  // optional ones typed when present (null is absent), unknown keys ignored;
  // anything else is a DecodingError.
  static BubbleLook fromJson(const Json& j);
  Json toJson() const;

  // What earlier builds stored and what is read from documents and settings: the
  // strict form when it reads, otherwise each field on its own, an unreadable or
  // missing one taking the default look's value (a missing background is none, a
  // bare "blur" is blur). Never fails: anything but an object is the default look.
  static BubbleLook forgiving(const Json& j);
};

// The look with its corner set.
BubbleLook withCorner(BubbleLook look, BubbleCorner corner);

// The look used when none is saved.
inline BubbleLook defaultBubbleLook() { return BubbleLook{}; }

// Documents and settings read a look forgivingly, so that a look an earlier build
// wrote, or one that no longer reads, never fails the file that holds it.
template <class T>
struct JsonCodec;

template <>
struct JsonCodec<BubbleLook> {
  static BubbleLook decode(const Json& j);
  static Json encode(const BubbleLook& look);
};

}  // namespace brevanto
