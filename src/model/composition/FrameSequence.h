#pragma once
// Thread: any (plain values). The rendered frames of an HTML composition item: one
// picture file per frame at a frame rate.

#include <filesystem>
#include <optional>
#include <vector>

namespace brevanto {

struct FrameSequence {
  double fps = 30;
  std::vector<std::filesystem::path> files;

  bool operator==(const FrameSequence&) const = default;

  // The frame at a time from the item's start: index = the whole part of
  // ms / 1000 x fps (a millionth of a frame short counts as reached), kept between
  // the first and the last; nothing without files.
  std::optional<std::filesystem::path> frameURL(double atMs) const;
};

}  // namespace brevanto
