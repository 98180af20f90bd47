#pragma once
// Thread: any (plain values). The cameras that can film a take of a guided shoot,
// which of them films which angle of the current shot (with a sentence for each
// planned camera that is missing or stood in for), and the check of the live
// framing against the shot's planned size.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "director/Shoot.h"
#include "model/directions/ShotSpec.h"

namespace brevanto {

struct ShootCamera {
  // A camera on this computer, a phone's camera seen as one, or a paired companion
  // phone; stored as these words.
  enum class Kind { mac, continuity, companion };
  std::string id;  // the device's id, or the phone's UUID
  std::string name;
  Kind kind = Kind::mac;
  bool operator==(const ShootCamera&) const = default;

  static std::optional<Kind> kindNamed(std::string_view word);
  static std::string_view kindName(Kind kind);
  // The kind of camera a planned device films with: "mac", "continuity",
  // "iphone-angle" (a companion phone); none for any other ("iphone" films alone).
  static std::optional<Kind> kindOfDevice(std::string_view deviceCode);
};

struct CameraAssignment {
  std::optional<std::string> mainID{};         // the computer's camera that films the main angle
  std::vector<std::string> extraIDs{};         // a computer camera filming the second angle
  std::vector<std::string> companionIDs{};     // phones that film
  std::map<std::string, std::string> roles{};  // camera letter to the name of its camera
  std::vector<std::string> missing{};          // planned cameras absent or stood in for
  bool operator==(const CameraAssignment&) const = default;

  // The first connected camera of the kind planned for the letter whose id is not
  // used yet.
  static std::optional<ShootCamera> plannedCamera(std::string_view letter, const std::set<std::string>& used,
                                                  const Shoot& shoot, const std::vector<ShootCamera>& connected);
  // Which connected camera films the shot's letter ("S", "G" and none film as A),
  // and the second angle when the shoot plans two cameras.
  static CameraAssignment make(const std::optional<std::string>& letter, const Shoot& shoot,
                               const std::vector<ShootCamera>& connected);
};

// The face height band of each size, a fraction of the frame height: from (in)
// below (out), tightest first.
struct FaceBand {
  ShotSize size;
  double from;
  double below;
};
inline constexpr FaceBand kFaceBands[] = {
    {ShotSize::ecu, 0.5, 1.0},  {ShotSize::cu, 0.3, 0.5},    {ShotSize::mcu, 0.17, 0.3},  {ShotSize::ms, 0.1, 0.17},
    {ShotSize::mws, 0.06, 0.1}, {ShotSize::ws, 0.025, 0.06}, {ShotSize::ews, 0.0, 0.025},
};
// The size a face of that height reads as.
ShotSize shotSizeFromFaceHeight(double height);
// One sentence of advice when the face height (none: no face seen; a height that
// is not finite counts as none) does not fit the planned size; none when it does.
std::optional<std::string> framingCheck(ShotSize planned, std::optional<double> faceHeight);

}  // namespace brevanto
