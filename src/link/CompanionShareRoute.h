#pragma once
// Thread: any. Where an item a phone shared goes once it has arrived whole: a phone
// camera take, a shoot's take or plan, a script to write, a video to import, media to
// add or a note to keep. A pure decision on the item and on whether a file came.

#include <string>
#include <variant>

#include "link/LinkMessages.h"

namespace brevanto {

struct CompanionShareRoute {
  struct CameraAngle {
    Uuid takeID;
    bool operator==(const CameraAngle&) const = default;
  };
  struct ShootTake {
    ShootShare shoot;
    bool operator==(const ShootTake&) const = default;
  };
  struct ShootPlan {
    std::string shoot;
    bool operator==(const ShootPlan&) const = default;
  };
  struct ScriptFromLink {
    std::string url;
    bool operator==(const ScriptFromLink&) const = default;
  };
  struct ImportVideo {
    bool operator==(const ImportVideo&) const = default;
  };
  struct AddMedia {
    bool operator==(const AddMedia&) const = default;
  };
  struct ScriptFromText {
    bool operator==(const ScriptFromText&) const = default;
  };
  struct ScriptFromFile {
    bool operator==(const ScriptFromFile&) const = default;
  };
  struct Note {
    bool operator==(const Note&) const = default;
  };
  using Value = std::variant<CameraAngle, ShootTake, ShootPlan, ScriptFromLink, ImportVideo, AddMedia, ScriptFromText,
                             ScriptFromFile, Note>;
  Value value;

  // `hasFile`: the finished share delivered a file.
  CompanionShareRoute(const SharedItem& item, bool hasFile);
  explicit CompanionShareRoute(Value v) : value(std::move(v)) {}
  // The extension, lower-cased, of a file name's last component counts as a video.
  static bool isVideoName(const std::string& fileName);
  bool operator==(const CompanionShareRoute&) const = default;
};

}  // namespace brevanto
