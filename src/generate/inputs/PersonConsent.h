#pragma once
// Thread: main. The person's answer that whoever appears in a reference piece is
// themself or agreed to it; one answer for every flow.

#include <string_view>

#include "config/Settings.h"

namespace brevanto {

struct PersonConsent {
  static constexpr std::string_view kKey = "flows.ingredients.personAgreed";
  Settings& settings;
  bool agreed() const { return settings.boolean(kKey, false); }
  void agree() const { settings.set(kKey, true); }
};

}  // namespace brevanto
