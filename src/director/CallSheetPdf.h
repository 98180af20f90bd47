#pragma once
// Thread: main (fonts and painting). The call sheet printed as US Letter pages: a
// dark header card, a card per stop with its shots as rows, the shots made here,
// the gear checklist, the permits and the drone note, each page closed by a footer
// with the page number. The sheet is cut into blocks measured at the page's content
// width, the blocks are packed onto pages without ever splitting one, and each page
// is painted into the PDF. Nothing is cached between calls.

#include <functional>
#include <vector>

#include <QByteArray>

#include "director/CallSheet.h"

class QPainter;

namespace brevanto::CallSheetPdf {

// In points (1/72 inch).
inline constexpr double kPageWidth = 612;
inline constexpr double kPageHeight = 792;
inline constexpr double kMargin = 36;
inline constexpr double kContentWidth = 540;
inline constexpr double kFooterHeight = 22;
inline constexpr double kBlockArea = 698;  // what the blocks of one page may take

struct Block {
  int id = 0;         // its place in the sheet's block list
  double height = 0;  // on its page
  // Paints the block at the painter's origin at `width`, or with no painter only
  // measures it; returns the height it takes.
  std::function<double(QPainter*, double width)> view;
};

// The blocks of a sheet in order: header, stops with their shot rows, made here,
// gear, permits, drone.
std::vector<Block> blocks(const CallSheet& sheet);
// The blocks packed onto pages: a new page where the next block would pass the block
// area. There is always one page.
std::vector<std::vector<Block>> paginate(const std::vector<Block>& blocks);
// The height a view takes at the content width, rounded up to a whole point.
double measure(const std::function<double(QPainter*, double)>& view);
// The right-hand footer text: "Guidance with links, not legal advice · page 2 of 3".
QString footerPageText(int page, int pages);
// The whole document; empty when the PDF could not be made.
QByteArray render(const CallSheet& sheet);

}  // namespace brevanto::CallSheetPdf
