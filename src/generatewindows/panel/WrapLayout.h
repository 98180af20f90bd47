#pragma once
// Thread: main. The wrapping row of the example chips: children left to right at
// their full preferred sizes, a new row when the next would not fit the width (one
// exactly reaching it still does), each row as tall as its tallest child with the
// children at its top; a child wider than the row keeps its width, alone on a row.
// It prefers the single row its children make, and keeps nothing between passes.

#include "design/FlowLayout.h"

namespace brevanto {

class WrapLayout : public FlowLayout {
 public:
  WrapLayout(QWidget* parent, int spacing) : FlowLayout(parent, spacing, 0, Sizing::natural) {}
};

}  // namespace brevanto
