#pragma once
// Thread: main. The sheet that asks the person to accept the licence of a flow's
// model: its name, the flow that uses it, its conditions, and a link to its text.
// Return accepts, Escape is "Not now". The sheet writes nothing itself: its caller's
// actions record the answer.

#include <functional>

#include <QDialog>

#include "generate/ComfyFlow.h"

class QLabel;

namespace brevanto {

class BVButton;
class Settings;

class LicenceSheet : public QDialog {
  Q_OBJECT
 public:
  static constexpr const char* kNoNote = "This model's licence has conditions. Read them before you use what it makes.";
  static constexpr int kWidth = 420;

  // `accept` and `notNow` run when the person answers, before the sheet closes.
  LicenceSheet(ComfyFlow flow, std::function<void()> accept, std::function<void()> notNow, QWidget* parent = nullptr);

  const ComfyFlow& flow() const { return flow_; }
  BVButton* acceptButton() const { return accept_; }
  BVButton* notNowButton() const { return notNow_; }
  // The "Read the licence" link, absent when the licence has no known page.
  QLabel* licenceLink() const { return link_; }

  void accept() override;
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  ComfyFlow flow_;
  std::function<void()> onAccept_;
  std::function<void()> onNotNow_;
  BVButton* accept_ = nullptr;
  BVButton* notNow_ = nullptr;
  QLabel* link_ = nullptr;
  bool answered_ = false;
};

// Shows the sheet over `parent` (window-modal) when the flow's licence still needs
// the person's acceptance, recording it in `settings` when given; `answered` is
// told true when the flow may run (at once, when nothing needs asking), false after
// "Not now". The sheet deletes itself when it closes; absent when nothing was asked.
LicenceSheet* askForLicence(const ComfyFlow& flow, Settings& settings, QWidget* parent,
                            std::function<void(bool accepted)> answered);

}  // namespace brevanto
