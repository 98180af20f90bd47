#pragma once
// Thread: any (plain values). What the source reader took from a link or a file:
// where it came from, who to credit, a hook, the facts, the page's look and
// snapshots, and the plain text. Stored in a project's sources.json and in the
// read cache, keyed by `source`.

#include <optional>
#include <string>
#include <vector>

#include "foundation/JsonFwd.h"

namespace brevanto {

struct SourceRead {
  // The page's colours ("#RRGGBB") and font families; each only when found. A look
  // with nothing found is still a look (an empty object).
  struct Look {
    std::optional<std::string> background;
    std::optional<std::string> text;
    std::optional<std::string> accent;
    std::optional<std::string> link;
    std::optional<std::string> headingFont;
    std::optional<std::string> bodyFont;

    bool operator==(const Look&) const = default;
    static Look fromJson(const Json& j);
    Json toJson() const;
  };

  std::string source;  // the file's path, or the link in its absolute form
  std::string title;
  std::optional<std::string> site;
  std::optional<std::string> author;
  std::optional<std::string> hook;
  std::vector<std::string> facts;
  std::vector<std::string> asks;
  std::optional<Look> look;  // pages only
  std::vector<std::string> frames;
  std::string text;

  bool operator==(const SourceRead&) const = default;
  // "source", "title", "facts", "asks", "frames" and "text" required.
  static SourceRead fromJson(const Json& j);
  Json toJson() const;
};

}  // namespace brevanto
