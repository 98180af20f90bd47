#pragma once
// Thread: main. The prompter window's script column: for each beat a heading and
// its blocks, each drawn by its kind (read aloud, typed and read, notes, on-screen
// cues, code shown), and the end mark with room below it. The column lays itself
// out once per script, width and text size (a block again only when what it shows
// changes: its spoken part greys out in voice mode while playing), reports every
// block's and heading's frame and its own height to the model, and draws only the
// part of itself that is asked for. It never scrolls: the window moves it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QRectF>

#include "model/script/Script.h"

class QPainter;
class QTextLayout;

namespace brevanto {

class PrompterModel;

class ScriptContent {
 public:
  // Space below the end mark, so that it can scroll up to the reading line and past.
  static constexpr double kRoomBelow = 2000;

  explicit ScriptContent(PrompterModel& model);
  ~ScriptContent();
  ScriptContent(const ScriptContent&) = delete;
  ScriptContent& operator=(const ScriptContent&) = delete;

  // Lays the model's script out at `width` (the column's width) and the model's
  // text size, with the spoken part of the moment; writes the frames and the height
  // into the model when they changed. Cheap when nothing changed.
  void layout(double width);
  // Draws the items that meet [top, bottom) of the column, the column's top left at
  // the painter's origin.
  void paint(QPainter& painter, double top, double bottom) const;
  double height() const { return height_; }
  // How many items were laid out anew by the last layout() (tests, benchmarks).
  std::size_t laidOutLastTime() const { return laidOut_; }

  // A block's spoken value: -1 passed (a block with nothing to say behind the last
  // word spoken), 0 nothing spoken, else how many characters are spoken.
  static std::int64_t spokenCount(const Script& script, const Script::Block& block, std::int64_t spoken);
  // The symbol of a cue by how its text begins ("HOOK" a bolt, "B-ROLL" film ...).
  static std::string_view cueSymbol(std::string_view plain);

  // One heading, block or the end mark, laid out.
  struct Item;

 private:
  void place();

  PrompterModel& model_;
  std::vector<std::unique_ptr<Item>> items_;
  const Script* script_ = nullptr;
  std::uint64_t scriptStamp_ = 0;
  double width_ = -1, fontSize_ = -1;
  double height_ = 0;
  std::size_t laidOut_ = 0;
};

}  // namespace brevanto
