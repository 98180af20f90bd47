#pragma once
// Thread: any (plain values). A planned shoot and its shots, as far as filming
// reads them: what each shot is called, how it is framed and how long it runs.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto {

// Shot sizes, from extreme close-up to extreme wide; stored by these names.
enum class ShotSize { ecu, cu, mcu, ms, mws, ws, ews };
// The size's stored name ("mcu").
std::string_view shotSizeName(ShotSize size);
// The size's abbreviation on a slate ("MCU").
std::string shotSizeAbbreviation(ShotSize size);

// The kind of source a shot is filmed from (a stored word, passed on as it is).
using ShotSource = std::string;

struct ShotSpec {
  std::optional<ShotSize> size;
  std::optional<std::string> angle;
  std::optional<std::string> eyeline;  // "lens": the person looks into the lens
  std::optional<std::string> movement;
  std::optional<std::string> camera;  // the camera position, shown as it is
};

struct ShootShot {
  std::string id;
  std::string title;
  ShotSource source;
  std::optional<ShotSpec> spec;
  std::optional<double> seconds;  // the planned length
  std::vector<int> takeNumbers;   // the takes filmed so far
};

struct Shoot {
  std::string id;
  std::vector<ShootShot> shots;  // in their stored order
  // The order the session films them in (shot ids); empty: the stored order.
  std::vector<std::string> queue;
};

}  // namespace brevanto
