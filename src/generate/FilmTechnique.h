#pragma once
// Thread: any. One film technique with a ready request for the assistant ("…"
// marks where the person's own words go).

#include <string_view>

namespace brevanto {

struct FilmTechnique {
  std::string_view name;
  std::string_view category;  // "Cuts", "Camera", "Look", "Sound" or "Story"
  std::string_view what;      // one sentence on what it does
  std::string_view phrase;

  bool operator==(const FilmTechnique&) const = default;
};

}  // namespace brevanto
