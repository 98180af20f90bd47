#pragma once
// Thread: any. The music bed, sound effects and picture overlays that older edit
// files kept in lists of their own. They are read and turned into tracks and items
// (migrateLegacyMedia), never written back into edit files.

#include <optional>
#include <string>

#include "foundation/JsonFwd.h"
#include "model/timeline/Timeline.h"

namespace brevanto {

struct MusicBed {
  std::string assetID;
  std::string file;
  std::string title;
  std::optional<std::string> credit;
  double volume = 1;
  double duckedVolume = 0.08;
  bool ducks = false;
  double fadeInMs = 0;
  double fadeOutMs = 0;

  bool operator==(const MusicBed&) const = default;
  static MusicBed fromJson(const Json& j);
  Json toJson() const;
};

struct SoundCue {
  std::string id;
  std::string assetID;
  std::string file;
  std::string title;
  double sourceMs = 0;
  double volume = 1;
  std::optional<std::string> credit;

  bool operator==(const SoundCue&) const = default;
  static SoundCue fromJson(const Json& j);
  Json toJson() const;
};

struct ImageOverlay {
  using Placement = Box::Placement;

  std::string id;
  std::optional<std::string> assetID;
  std::string file;
  std::string title;
  double sourceStartMs = 0;
  double sourceEndMs = 0;
  Placement placement = Placement::full;
  double size = 1;  // width as a share of the frame width
  double fadeMs = 0;
  std::optional<std::string> credit;

  bool operator==(const ImageOverlay&) const = default;
  static ImageOverlay fromJson(const Json& j);
  Json toJson() const;
};

// The aspect ratio edit files are migrated with.
inline constexpr double legacyMigrationAspect = 16.0 / 9.0;

// Turns the music bed, sound cues and picture overlays of an older edit file into
// items on music, sfx and overlay tracks of the timeline (aspect: the frame's
// width / height).
void migrateLegacyMedia(Timeline& timeline, const std::optional<MusicBed>& music, const std::vector<SoundCue>& sounds,
                        const std::vector<ImageOverlay>& overlays, double aspect);

}  // namespace brevanto
