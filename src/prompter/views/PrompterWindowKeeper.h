#pragma once
// Thread: main. The prompter's windows as its views keep them: the window about to
// show the prompter (the full window or the pill's panel), the full window kept above
// the rest while floatOnTop, and their X windows for recordings to leave out. The
// frame clock follows the screen of the window that shows the prompter.

#include <cstdint>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "prompter/PrompterModel.h"

namespace brevanto {

class PrompterWindowKeeper : public QObject, public PrompterWindows {
 public:
  // The model's keeper, made and handed to the model the first time it is asked for.
  static PrompterWindowKeeper& of(PrompterModel& model);

  // The window about to show the prompter (the pill's panel has the property
  // "prompterPanel"): its level follows floatOnTop, it is left out of this program's
  // recordings, and the frame clock follows its screen.
  void attach(QWidget* window);
  QWidget* window() const { return window_.data(); }
  QWidget* mainWindow() const { return mainWindow_.data(); }

  bool hasWindow() const override { return !window_.isNull(); }
  const QScreen* screen() const override;
  void applyLevel(bool onTop) override;
  std::vector<std::uint32_t> privateWindows() const override;

 private:
  explicit PrompterWindowKeeper(PrompterModel& model) : model_(model) {}
  bool eventFilter(QObject* watched, QEvent* event) override;

  PrompterModel& model_;
  QPointer<QWidget> window_, mainWindow_, pillPanel_;
};

}  // namespace brevanto
