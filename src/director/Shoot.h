#pragma once
// Thread: any (plain values). A planned shoot and its shots, as far as filming
// reads them: what each shot is called, how it is framed and how long it runs.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/StoredJson.h"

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
  // Where a shot stands: planned, filmed, chosen among its takes, or left out;
  // stored as these words.
  enum class Status { pending, recorded, picked, skipped };

  std::string id;
  std::string title;
  ShotSource source = "screen";
  std::optional<int> beat;
  std::optional<std::string> beatRole;
  std::optional<ShotSpec> spec;
  std::string lines;               // what is said in it
  std::optional<std::string> app;  // a screen shot's app
  std::vector<std::string> actions;
  std::optional<double> seconds;  // the planned length
  Status status = Status::pending;
  std::optional<std::string> recording;  // the project folder holding its recording
  std::optional<std::string> note;
  std::vector<StoredJson> takes;  // the filmed takes' records, kept as stored
  std::optional<int> picked;
  std::optional<int> slate;
  std::vector<int> takeNumbers;  // the takes filmed so far

  // What to do to record this shot as a walkthrough of the project at that folder,
  // step by step: the six lines an outside agent follows.
  std::vector<std::string> walkthroughSteps(const std::string& project) const;
};

// The status's stored word ("pending"); a word that is none is nothing.
std::string_view shotStatusName(ShootShot::Status status);
std::optional<ShootShot::Status> shotStatusNamed(std::string_view word);

struct Shoot {
  std::string id;
  std::vector<ShootShot> shots;  // in their stored order
  // The order the session films them in (shot ids); empty: the stored order.
  std::vector<std::string> queue;
};

}  // namespace brevanto
