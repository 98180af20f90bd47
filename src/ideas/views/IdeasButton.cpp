/*
 * A click emits the opposite of the current open state, true while closed, and leaves calling
 * setOpen to the host.
 */
#include "ideas/views/IdeasButton.h"

namespace brevanto {

IdeasButton::IdeasButton(bool showsLabel, QWidget* parent)
    : ComposerChip(showsLabel ? QString::fromUtf8(kLabel.data(), kLabel.size()) : QString(), std::string(kSymbol),
                   parent) {
  setToolTip(QString::fromUtf8(kTooltip.data(), kTooltip.size()));
  connect(this, &QAbstractButton::clicked, this, [this] { emit toggleRequested(!isOpen()); });
}

}  // namespace brevanto
