#pragma once
// Thread: any. A titled group of example requests for the assistant.

#include <string>
#include <vector>

namespace brevanto {

struct IdeaSection {
  std::string title;  // unique within a list: the section's identity
  std::string symbol;
  std::vector<std::string> phrases;  // in display order

  bool operator==(const IdeaSection&) const = default;
};

}  // namespace brevanto
