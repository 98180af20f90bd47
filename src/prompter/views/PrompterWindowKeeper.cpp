#include "prompter/views/PrompterWindowKeeper.h"

#include <memory>

#include <QEvent>
#include <QTimer>

#include "design/Compositing.h"

namespace brevanto {

PrompterWindowKeeper& PrompterWindowKeeper::of(PrompterModel& model) {
  if (auto* kept = dynamic_cast<PrompterWindowKeeper*>(model.windows())) return *kept;
  std::unique_ptr<PrompterWindowKeeper> keeper(new PrompterWindowKeeper(model));
  PrompterWindowKeeper& made = *keeper;
  model.setWindows(std::move(keeper));
  return made;
}

void PrompterWindowKeeper::attach(QWidget* window) {
  if (!window) return;
  const bool same = window_ == window;
  window_ = window;
  if (window->property("prompterPanel").toBool()) {
    pillPanel_ = window;
  } else {
    // The window manager takes the level once the window is mapped and drops it as
    // the window is activated: it is asked again each time.
    if (mainWindow_ != window) window->installEventFilter(this);
    mainWindow_ = window;
  }
  applyLevel(model_.floatOnTop());
  model_.windowAttached(!same);
}

bool PrompterWindowKeeper::eventFilter(QObject* watched, QEvent* event) {
  if (watched == mainWindow_.data() && (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate))
    QTimer::singleShot(50, this, [this] {
      if (window_ && window_ == mainWindow_) applyLevel(model_.floatOnTop());
    });
  return QObject::eventFilter(watched, event);
}

const QScreen* PrompterWindowKeeper::screen() const { return window_ ? window_->screen() : nullptr; }

void PrompterWindowKeeper::applyLevel(bool onTop) {
  QWidget* w = window_.data();
  if (!w || w->property("prompterPanel").toBool()) return;
  // The window manager keeps it above the rest; setting the flag again would
  // hide the shown window.
  Compositing::setWindowStates(*w, onTop, {"_NET_WM_STATE_ABOVE"});
  w->setProperty("prompterKeepAbove", onTop);
}

std::vector<std::uint32_t> PrompterWindowKeeper::privateWindows() const {
  std::vector<std::uint32_t> ids;
  for (QWidget* w : {mainWindow_.data(), pillPanel_.data()})
    if (w && w->testAttribute(Qt::WA_WState_Created)) ids.push_back(static_cast<std::uint32_t>(w->winId()));
  return ids;
}

}  // namespace brevanto
