#pragma once
// Thread: any, once the program has made its QGuiApplication (see CaptionFonts.h);
// keeps no state, so the same inputs always give the same image. Draws one caption
// page (the words on screen together) into a transparent bitmap as wide as the
// canvas, styled by a caption look: the font of the page's script, casing, colours
// per word by the look's animation and the spoken word, emphasis, the pill behind
// the spoken word, a black outline, a glow and a rounded box behind the text.
//
// Positions use the engine's convention: origin at the bottom left, y up.

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <QFont>
#include <QImage>

#include "model/captions/CaptionPage.h"
#include "model/looks/CaptionLook.h"
#include "model/transcript/SpeechLanguage.h"
#include "picture/Geometry.h"

namespace brevanto {

class CaptionRenderer {
 public:
  struct Rendered {
    // 8-bit RGBA, premultiplied; as wide as the canvas (truncated to whole pixels),
    // as high as the text block with its margins.
    QImage image;
    picture::Point origin;  // where the image's bottom-left corner goes; x is 0
    picture::Point center;  // (canvas width / 2, origin.y + image height / 2)
    // The first and last pixel columns that hold the caption (text, box and margin),
    // symmetric about the middle.
    std::pair<int, int> contentColumns;
  };

  // Where the faces of non-Latin scripts come from (scriptFont() unless a caller
  // says otherwise).
  using ScriptFonts = std::function<std::optional<QFont>(SpeechScript, int pixelSize)>;

  // The page drawn with the look. `spoken` is the index of the word being spoken
  // (absent before the first word starts, or for whole lines); `emphasized` words
  // take the accent colour; `width` and `height` are the canvas's. Nothing for a
  // page without words, a canvas narrower or lower than 16 pixels, no toolkit to
  // draw text with, a bitmap that cannot be made, or a page that does not fit the
  // canvas's height even at the smallest size. A look whose size would make the
  // page taller than the canvas draws at the largest size that fits.
  static std::optional<Rendered> render(const CaptionPage& page, std::optional<int> spoken, const CaptionLook& look,
                                        const std::set<int>& emphasized, double width, double height,
                                        const ScriptFonts& scriptFonts = {});

  // The look's own font at a whole pixel size: its named face when installed, else
  // Noto Sans (Bold from semibold up), DejaVu Sans Mono for the monospaced design.
  static QFont font(const CaptionLook& look, int pixelSize);

  // Lines of words of the given widths: one line when the page fits (or has fewer
  // than two words); else the most balanced two lines when they fit (the longer
  // first line on a tie); else lines filled greedily, a word wider than the limit
  // alone on its line. Half-open index ranges, covering every word in order.
  using Range = std::pair<std::size_t, std::size_t>;
  static std::vector<Range> breakLines(const std::vector<double>& widths, double spacing, double maxWidth);
  // The widths of the words in the range plus the spacing between them.
  static double lineWidth(const std::vector<double>& widths, Range range, double spacing);

  // The smallest font size drawn, in pixels.
  static constexpr double kSmallestSize = 10;
  // A canvas side below this draws no caption.
  static constexpr double kSmallestCanvas = 16;
};

}  // namespace brevanto
