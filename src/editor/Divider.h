#pragma once
// Thread: main. The one-pixel rule between the editor window's areas and panels.

#include <QFrame>

namespace brevanto {

inline QFrame* divider() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setFixedHeight(1);
  return line;
}

}  // namespace brevanto
