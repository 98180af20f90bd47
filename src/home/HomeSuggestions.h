#pragma once
// Thread: any (pure). Up to three suggestion cards for the start screen, from what
// the creator brain knows of the person's takes: finish a recent take not posted
// yet, make shorts from a long take, and a follow-up on the topic recorded most.

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "memory/CreatorBrain.h"

namespace brevanto {

namespace HomeSuggestions {

struct Suggestion {
  std::string title;
  std::string detail;
  std::string prompt;  // put into the composer when the card is picked
  std::string symbol;
  bool operator==(const Suggestion&) const = default;
};

// `posted`: the project folders that have a live, scheduled or posting post.
// `recordingDay` writes a take's day as the cards show it; none: the month
// abbreviated and the day, in the person's locale and time zone.
std::vector<Suggestion> make(const CreatorBrain& brain, const std::set<std::string>& posted,
                             std::chrono::system_clock::time_point now,
                             std::string (*recordingDay)(std::chrono::system_clock::time_point) = nullptr);

// "Dec 31": the month abbreviated and the day, in the default locale and zone.
std::string localDay(std::chrono::system_clock::time_point when);

}  // namespace HomeSuggestions

}  // namespace brevanto
