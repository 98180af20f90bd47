#pragma once
// Thread: main. The floating take controls: one panel, made on the first show and
// kept for the life of the process, standing above every window on every desktop
// without ever taking the keyboard. Until the person drags it, each show puts it at
// the bottom centre of the screen under the pointer; once dragged it keeps the
// person's place. Nothing of the place is stored.

#include <functional>
#include <optional>
#include <vector>

#include <QObject>
#include <QPointF>
#include <QPointer>

#include "capture/hud/HUDPanel.h"
#include "capture/hud/HUDPlacement.h"
#include "capture/hud/HUDView.h"

class QVariantAnimation;

namespace brevanto {

class HUDController : public QObject {
  Q_OBJECT
 public:
  static constexpr double kFadeInSeconds = 0.18;
  static constexpr double kFadeOutSeconds = 0.15;

  // What the controller reads of the desktop; tests hand in a screen list of their own.
  struct Desktop {
    std::function<std::vector<HUDScreen>()> screens;
    std::function<int()> primary;  // index into screens
    std::function<QPointF()> pointer;
    // Whether the panel can fade; without a compositing manager it appears and
    // goes at once (and is drawn opaque).
    std::function<bool()> canFade;
  };
  // This desktop's screens, pointer and compositor.
  static Desktop thisDesktop();

  HUDController();
  explicit HUDController(Desktop desktop);
  ~HUDController() override;

  // Makes the panel when there is none, places it and fades it in unless it is up.
  void show(const HUDSources& sources);
  // Fades the panel out; nothing when it is not up. A show during the fade wins.
  void hide();

  bool isVisible() const;  // up and not on its way out
  bool isRepositioning() const { return isRepositioning_; }
  bool userPlaced() const { return userPlaced_; }
  const std::optional<QPointF>& anchor() const { return anchor_; }
  HUDPanel* panel() const { return panel_; }

  // Draws the panel at its anchor, inside the usable area of the anchor's screen.
  void reposition();

 private:
  void makePanel(const HUDSources& sources);
  void panelMoved(QPoint topLeft);
  QPointF defaultAnchor() const;

  Desktop desktop_;
  QPointer<HUDPanel> panel_;
  std::optional<QPointF> anchor_;
  bool isRepositioning_ = false;
  bool userPlaced_ = false;
  std::optional<QPoint> placedAt_;  // where the controller last put the panel
  QPointer<QVariantAnimation> fade_;
  bool fadingOut_ = false;
  int shows_ = 0;  // a fade-out ends the panel only when no show came meanwhile
};

}  // namespace brevanto
