#pragma once
// Thread: any. The marker file of a draft: a project the film tools made before the
// person recorded, with a stand-in on camera and an edit that follows a script.

#include <filesystem>
#include <optional>
#include <string>

#include "foundation/JsonFwd.h"

namespace brevanto {

struct DraftInfo {
  std::string stage;
  std::string shape;
  std::string placeholder;
  bool operator==(const DraftInfo&) const = default;

  // An object whose "stage", "shape" and "placeholder" are texts; none otherwise.
  static std::optional<DraftInfo> decode(const Json& j);
  // The draft.json of a project folder; none when it is missing or does not decode.
  static std::optional<DraftInfo> read(const std::filesystem::path& bundleFolder);
};

}  // namespace brevanto
