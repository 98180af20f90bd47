#pragma once
// Thread: any. What a dub will cost before anything is sent: an item per paid step
// (ElevenLabs credits and dollars, Sarvam rupees) and one line of price.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dubbing/DubScript.h"

namespace brevanto::DubCost {

struct Item {
  std::string service;  // "elevenLabs", "sarvam", or empty for the person's own model
  std::string what;
  std::optional<double> credits, usd, inr;
  bool operator==(const Item&) const = default;
};

// Unicode scalar values: what the services bill.
std::int64_t characters(std::string_view text);

// The translation still to do and the speech of every line not yet spoken (lines
// whose take the cache holds cost nothing).
std::vector<Item> estimate(const DubScript& script, const std::set<int>& cachedLines);
// What speaking this one text with the voice costs (numbers as plain digits).
std::vector<Item> speechItems(std::string_view text, const DubVoice& voice);
// The credits of the ElevenLabs items.
double elevenLabsCredits(const std::vector<Item>& items);
// The dollars and rupees of the items; items without one count nothing.
double totalUSD(const std::vector<Item>& items);
double totalINR(const std::vector<Item>& items);
// "≈ $0.50 + ₹2.35", "≈ < $0.01", or "Free".
std::string priceLine(const std::vector<Item>& items);
// "1:30" for 90 s, "30 s" under a minute.
std::string durationLabel(double minutes);
// What each service receives for this dub, in the order the dub sends it; `cloning`:
// the person's voice clone is about to be made.
std::vector<std::string> dataSharingNotes(const DubScript& script, bool cloning);

}  // namespace brevanto::DubCost
