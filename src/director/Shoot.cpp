#include "director/Shoot.h"

#include <cctype>

namespace brevanto {

std::string_view shotSizeName(ShotSize size) {
  switch (size) {
    case ShotSize::ecu:
      return "ecu";
    case ShotSize::cu:
      return "cu";
    case ShotSize::mcu:
      return "mcu";
    case ShotSize::ms:
      return "ms";
    case ShotSize::mws:
      return "mws";
    case ShotSize::ws:
      return "ws";
    case ShotSize::ews:
      return "ews";
  }
  return "ms";
}

std::string shotSizeAbbreviation(ShotSize size) {
  std::string text(shotSizeName(size));
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string_view shotStatusName(ShootShot::Status status) {
  switch (status) {
    case ShootShot::Status::pending:
      return "pending";
    case ShootShot::Status::recorded:
      return "recorded";
    case ShootShot::Status::picked:
      return "picked";
    case ShootShot::Status::skipped:
      return "skipped";
  }
  return "pending";
}

std::optional<ShootShot::Status> shotStatusNamed(std::string_view word) {
  for (const auto status :
       {ShootShot::Status::pending, ShootShot::Status::recorded, ShootShot::Status::picked, ShootShot::Status::skipped})
    if (shotStatusName(status) == word) return status;
  return std::nullopt;
}

std::vector<std::string> ShootShot::walkthroughSteps(const std::string& project) const {
  return {
      "Prepare: open " + app.value_or("the app") +
          " on this computer, close or hide anything private, turn on Do Not Disturb if you can, and size the "
          "window so it isn't cramped (about 1440\u00D7900 for a laptop-sized shot). Leave the window where it is "
          "once it looks right.",
      "recorder_sources: find this window's id (or use window_title).",
      "recorder_start with source window, window (the id), camera none, microphone none, countdown false.",
      "Do the actions below at a person's pace: move the pointer to a control before clicking it, wait about 1 s "
      "after each step so the result is seen, type at a readable speed. Don't rush or retry on camera; if "
      "something goes wrong, stop, delete nothing, and start the shot again.",
      "recorder_stop. It returns the new recording's project path.",
      "shot_done with project " + project + ", shot " + id + " and recording (that path). Then next_shot.",
  };
}

}  // namespace brevanto
