#include "model/plans/VideoPlan.h"

#include <cmath>
#include <set>
#include <tuple>

#include "foundation/Json.h"
#include "foundation/JsonFields.h"
#include "foundation/Text.h"

namespace brevanto {

namespace {

const auto kBeatFields =
    std::tuple{field("purpose", &PlanBeat::purpose),   field("ranges", &PlanBeat::ranges),
               field("onScreen", &PlanBeat::onScreen), field("zoom", &PlanBeat::zoom),
               field("layout", &PlanBeat::layout),     field("transitionIn", &PlanBeat::transitionIn)};
const auto kStoryboardFields =
    std::tuple{field("title", &Storyboard::title),     field("hook", &Storyboard::hook),
               field("beats", &Storyboard::beats),     field("music", &Storyboard::music),
               field("endCard", &Storyboard::endCard), field("targetSeconds", &Storyboard::targetSeconds)};

// The hook has a place of its own at the start; its slot never lays out a beat.
constexpr std::string_view kHookRole = "hook";

}  // namespace

PlanBeat PlanBeat::fromJson(const Json& j) { return decodeFields<PlanBeat>(j, kBeatFields); }
Json PlanBeat::toJson() const { return encodeFields(*this, kBeatFields); }
Storyboard Storyboard::fromJson(const Json& j) { return decodeFields<Storyboard>(j, kStoryboardFields); }
Json Storyboard::toJson() const { return encodeFields(*this, kStoryboardFields); }

Storyboard Storyboard::applyingDirectionLayouts(const Direction& direction, bool vertical) const {
  std::vector<const Direction::BeatSlot*> slots;
  for (const auto& slot : direction.beatTemplate)
    if (slot.role != kHookRole) slots.push_back(&slot);
  if (slots.empty()) return *this;

  Storyboard out = *this;
  std::set<std::size_t> used;
  const std::size_t n = out.beats.size();
  for (std::size_t b = 0; b < n; ++b) {
    PlanBeat& beat = out.beats[b];
    if (beat.layout) continue;
    const std::string purpose = lowercased(beat.purpose);
    std::optional<std::size_t> chosen;
    for (std::size_t s = 0; s < slots.size() && !chosen; ++s)
      if (!used.contains(s) && purpose.find(slots[s]->role) != std::string::npos) chosen = s;
    if (!chosen) {
      const double fraction = n < 2 ? 0.0 : static_cast<double>(b) / static_cast<double>(n - 1);
      chosen = static_cast<std::size_t>(std::round(static_cast<double>(slots.size() - 1) * fraction));
    }
    used.insert(*chosen);
    beat.layout = slots[*chosen]->layout(vertical);
  }
  return out;
}

}  // namespace brevanto
