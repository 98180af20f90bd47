#pragma once
// Thread: any. The marker file of a draft: a project the film tools made before the
// person recorded, with a stand-in on camera and an edit that follows a script. A
// project is a draft exactly when its draft.json decodes.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/JsonFwd.h"

namespace brevanto {

struct DraftInfo {
  std::string stage;         // "dark" or "light"
  std::string shape;         // "wide", "vertical" or "square"
  bool placeholder = false;  // a stand-in silhouette is on camera
  bool operator==(const DraftInfo&) const = default;

  // The stage a request asks for: "light" only for exactly "light", else "dark".
  static std::string stageNamed(std::string_view requested);

  // An object whose "stage" and "shape" are texts and whose "placeholder" is a
  // Boolean (other keys ignored); none otherwise.
  static std::optional<DraftInfo> decode(const Json& j);
  // The draft.json of a project folder; none when it is missing or does not decode.
  static std::optional<DraftInfo> read(const std::filesystem::path& bundleFolder);

  // The file's text: one compact object, keys in the order stage, shape, placeholder.
  std::string encoded() const;
  // Writes draft.json into the project folder atomically, replacing an earlier one.
  // Throws FileError; an earlier file stays intact.
  void write(const std::filesystem::path& bundleFolder) const;
};

}  // namespace brevanto
