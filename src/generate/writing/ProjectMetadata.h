#pragma once
// Thread: any. A project's publishing metadata (the video's title, description,
// hashtags, the big text for its thumbnail and its chapters), kept in the project
// folder as metadata.json.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JsonFwd.h"

namespace brevanto {

struct ProjectMetadata {
  static constexpr std::string_view kFileName = "metadata.json";

  struct Chapter {
    double startMs = 0;  // milliseconds of the edited video
    std::string title;
    bool operator==(const Chapter&) const = default;
  };

  std::string title;
  std::string description;
  std::vector<std::string> hashtags;  // single words without "#"
  std::string thumbnailText;
  std::vector<Chapter> chapters;  // in playback order

  bool operator==(const ProjectMetadata&) const = default;

  // Every key is required; keys it does not name are ignored.
  static ProjectMetadata fromJson(const Json& j);
  Json toJson() const;  // refuses a chapter start that is not finite

  // metadata.json in the folder, keys sorted and pretty-printed, replaced in one
  // step; throws what encoding or writing throws and leaves an older file whole.
  void write(const std::filesystem::path& folder) const;
  // The saved metadata; throws when it is missing or breaks the format.
  static ProjectMetadata read(const std::filesystem::path& folder);

  // The chapters as lines for a video description: "0:00 Intro", "1:02:03 Wrap".
  std::string chaptersText() const;
  // A chapter's start as such a line shows it: whole seconds (truncated, negative as
  // 0), "m:ss" below an hour, else "h:mm:ss".
  static std::string chapterStart(double ms);
};

}  // namespace brevanto
