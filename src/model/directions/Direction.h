#pragma once
// Thread: any (plain values). A direction preset as far as planning reads it: its
// beat template, and the classic layout each slot's camera asks for. No windows
// here, so that the plan records below the start screen can use it.

#include <optional>
#include <string>
#include <vector>

#include "foundation/JsonFwd.h"
#include "model/looks/SegmentLayout.h"

namespace brevanto {

struct Direction {
  struct BeatSlot {
    std::string role;                   // "hook", "problem", …; compared as written
    std::optional<std::string> camera;  // "none", "bubble", "split", "full"

    // From the camera text, compared exactly: "none" screen, "bubble" pip, "split"
    // stack when the frame is vertical and split otherwise, "full" camera; any other
    // text, or none, gives no layout.
    std::optional<SegmentLayout> layout(bool vertical) const;

    bool operator==(const BeatSlot&) const = default;
    static BeatSlot fromJson(const Json& j);  // "role" required; other keys ignored
    Json toJson() const;
  };

  std::vector<BeatSlot> beatTemplate;

  bool operator==(const Direction&) const = default;
  static Direction fromJson(const Json& j);  // "beatTemplate" required; other keys ignored
  Json toJson() const;
};

}  // namespace brevanto
