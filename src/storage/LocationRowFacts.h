#pragma once
// Thread: any (plain values). What one storage location's row in the storage
// settings says and offers, worked out afresh each time it is drawn from the
// store's facts and the recorder's estimate of the next take.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "model/project/RecordingPreset.h"
#include "storage/RecordingRoute.h"
#include "storage/StorageLocation.h"
#include "storage/VolumeInfo.h"

namespace brevanto {

struct LocationRowFacts {
  struct Input {
    StorageLocation location;
    std::optional<VolumeInfo> volume;
    bool isConnected = false;
    bool isDefault = false;
    bool isTestingSpeed = false;
    double bytesPerSecond = 0;  // the next take's estimate
    RecordingPreset preset = RecordingPreset::high;
    RecordingRoute route = RecordingRoute::direct;
  };
  enum class Button { none, makeDefault, reconnect };

  std::string facts;          // "412 GB free · ≈ 37 h 5 min at High · 118 MB/s · FAT32"
  std::string routeSentence;  // how a take reaches the location
  bool routeIsDirect = true;
  Button button = Button::none;
  bool buttonEnabled = false;
  bool hasMenu = false;  // mode, speed test and removal: only for folders the person added
  bool canTestSpeed = false;
  std::string icon;  // the volume's symbol

  static LocationRowFacts of(const Input& input);
};

std::string routeSentence(RecordingRoute route);
// The symbol of a volume by its kind; `whenNone` without a volume record.
std::string volumeSymbol(const std::optional<VolumeInfo>& volume, std::string_view whenNone);

}  // namespace brevanto
