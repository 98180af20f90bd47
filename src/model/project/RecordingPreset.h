#pragma once
// Thread: any. The capture quality preset of a take.

#include <array>
#include <string_view>
#include <utility>

#include "foundation/EnumTable.h"

namespace brevanto {

enum class RecordingPreset { compact, high, master };

template <>
struct EnumTable<RecordingPreset> {
  static constexpr std::array<std::pair<RecordingPreset, std::string_view>, 3> entries{{
      {RecordingPreset::compact, "compact"},
      {RecordingPreset::high, "high"},
      {RecordingPreset::master, "master"},
  }};
};

}  // namespace brevanto
