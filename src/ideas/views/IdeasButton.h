#pragma once
// Thread: main. The chip that opens and closes the ideas panel: the lightbulb, with
// the word "Ideas" when there is room, drawn as chosen while the panel is open.
// The host owns whether the panel is open; a click asks it to toggle.

#include "chatpanel/ComposerChip.h"

namespace brevanto {

class IdeasButton : public ComposerChip {
  Q_OBJECT
 public:
  static constexpr std::string_view kLabel = "Ideas";
  static constexpr std::string_view kSymbol = "lightbulb";
  static constexpr std::string_view kTooltip = "Things you can ask the assistant";

  explicit IdeasButton(bool showsLabel, QWidget* parent = nullptr);

  bool isOpen() const { return isOn(); }
  void setOpen(bool open) { setOn(open); }

 signals:
  // The person asked to open (true) or close (false) the panel.
  void toggleRequested(bool open);
};

}  // namespace brevanto
