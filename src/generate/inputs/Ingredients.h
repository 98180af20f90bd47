#pragma once
// Thread: any. The reference pieces of an ingredients flow (a person, an outfit, a
// prop, a place), the prompt sent with them and the reference sheet composed from
// them: the pieces side by side (or two by two) on one 1536 × 896 picture that the
// flow's ingredients input takes, and the prompt rewritten to point at its cells.

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QImage>
#include <QRectF>

#include "generate/ComfyFlow.h"

namespace brevanto::Ingredients {

enum class Slot { person, outfit, prop, place };
inline constexpr std::array<Slot, 4> kSlots{Slot::person, Slot::outfit, Slot::prop, Slot::place};
std::string_view slotName(Slot slot);
// The slot named by its text; none for any other text.
std::optional<Slot> slotNamed(std::string_view name);

struct Item {
  Slot slot = Slot::person;
  std::filesystem::path file;
  std::string label;
  bool operator==(const Item&) const = default;
};

// The name of a cell (shown in the editor and the sheet description) and the phrase
// the prompt points at it with.
struct Position {
  std::string_view name;
  std::string_view phrase;
};
// The cells of a sheet of `pieces` pieces, in piece order; none outside 1 … 4.
std::vector<Position> positions(std::size_t pieces);

// At most one item per slot (the last given wins), in the order person, outfit,
// prop, place.
std::vector<Item> order(const std::vector<Item>& items);

// ---- phrasing ----------------------------------------------------------------------

// Whitespace trimmed; the first character upper-cased and a full stop added unless
// it ends in ".", "!" or "?"; empty stays empty.
std::string sentence(std::string_view text);
// "a", "a and b", "a, b and c".
std::string list(const std::vector<std::string>& parts);
// The text, a space and the phrase; the text alone for an empty phrase.
std::string joinPhrase(std::string_view text, std::string_view phrase);
// "Reference sheet: " and each cell with its role and label, then "\n\nGenerated
// video: " and the prompt with the person's own references ("me", "my guitar")
// pointed at the cells, a closing sentence tying the unmentioned pieces to the
// person, and the sound. The prompt unchanged for no pieces or more than four.
// Text put in for one piece is never matched again by a later one.
std::string phrase(const std::vector<std::pair<Slot, std::string>>& pieces, std::string_view prompt,
                   std::string_view sound);

// ---- the sheet ---------------------------------------------------------------------

inline constexpr int kSheetWidth = 1536;
inline constexpr int kSheetHeight = 896;
inline constexpr double kSheetGap = 32;
// The longer side of a piece's picture on the sheet, and in the editor's preview.
inline constexpr int kPieceSide = 1536;
inline constexpr int kPreviewSide = 512;
// Pictures with a side over this are refused unread.
inline constexpr int kLargestSide = 16384;
inline constexpr std::chrono::seconds kSheetAge{86400};

// One cell per aspect ratio (width ÷ height, clamped to 0.4 … 2.5), from the top
// left: one row, or two rows of two for four; none outside 1 … 4.
std::vector<QRectF> cells(const std::vector<double>& aspects, double width, double height, double gap);
// The pictures fitted whole, centred in their cells on black; a null image when
// there are no cells.
QImage drawSheet(const std::vector<QImage>& images, int width, int height);
// The picture upright with its longer side at most `side` pixels; a null image when
// it can't be read or is too large.
QImage readPicture(const std::filesystem::path& file, int side);
// Throws FlowError badInput "sheet" when the PNG can't be written.
void writePNG(const QImage& image, const std::filesystem::path& file);
// Whether the file name is a sheet's: the safe id, "-sheet-", 8 upper-case hex digits, ".png".
bool isSheetName(std::string_view name);
// Deletes the sheets in `folder` whose last change is at least `maxAge` before `now`
// (an unreadable date counts as now). Never fails.
void removeOldSheets(const std::filesystem::path& folder, std::chrono::system_clock::time_point now,
                     std::chrono::seconds maxAge);
// The flow id as a file name: every character outside A-Z a-z 0-9 _ . - made "-".
std::string safeName(std::string_view id);

struct Composed {
  RunValues values;  // the given ones with "prompt" phrased and "sound" taken out
  std::string key;   // the flow's ingredients input
  std::filesystem::path sheet;
};
// Lays out the pieces on a new PNG in `folder` (made when missing, its day-old
// sheets removed first) and phrases the prompt from the values' "prompt" and
// "sound". Throws FlowError badInput when the flow takes no ingredients, there is
// no person, a piece is not a picture this program can read, or the sheet can't be
// drawn or written.
Composed compose(const std::vector<Item>& items, const std::filesystem::path& folder, const ComfyFlow& flow,
                 const RunValues& values);

}  // namespace brevanto::Ingredients
