#pragma once
// Thread: any. The reference pieces of an ingredients flow (a person, an outfit, a
// prop, a place), the prompt sent with them and the reference sheet composed from
// them: the pieces side by side on one picture that the flow's sheet input takes.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "generate/ComfyFlow.h"

namespace brevanto::Ingredients {

enum class Slot { person, outfit, prop, place };
inline constexpr std::array<Slot, 4> kSlots{Slot::person, Slot::outfit, Slot::prop, Slot::place};
std::string_view slotName(Slot slot);

struct Item {
  Slot slot = Slot::person;
  std::filesystem::path file;
  std::string label;
  bool operator==(const Item&) const = default;
};

// At most one item per slot (the first given), in the order person, outfit, prop, place.
std::vector<Item> orderedItems(const std::vector<Item>& items);
// "Reference sheet: " and the pieces in order, each with its label, then
// "Generated video: " and the prompt, and the sound when there is one.
std::string phrasePrompt(const std::vector<std::pair<Slot, std::string>>& pieces, std::string_view prompt,
                         std::string_view sound);

// The sheet's height in pixels: every piece is scaled to it.
inline constexpr int kSheetHeight = 1024;

struct Composed {
  RunValues values;  // the given ones with "prompt" phrased
  std::string key;   // the flow's sheet input
  std::filesystem::path sheet;
};
// Lays out the pieces on one PNG in `folder` (a random name) and phrases the prompt
// from the values' "prompt" and "sound". Throws Error when the flow takes no sheet,
// there are no pieces, a piece is not a picture this program can read, or the sheet
// can't be written.
Composed compose(const std::vector<Item>& items, const std::filesystem::path& folder, const ComfyFlow& flow,
                 const RunValues& values);

}  // namespace brevanto::Ingredients
