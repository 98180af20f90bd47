#pragma once
// Thread: main. The row of controls under the editor's player: play/pause, the
// clock and a one-line status on the left, and a capsule of the edit entries. It
// takes the first of three arrangements that fits its width: the capsule centred
// under the player, the two groups side by side, or that row scrolling sideways.
// The owner calls refresh() whenever the project, the playhead or the selection
// changes.

#include <array>
#include <map>
#include <memory>

#include <QPointer>
#include <QWidget>

#include "editor/toolstrip/EditToolStripModel.h"

class QDialog;
class QHBoxLayout;
class QLabel;
class QMenu;
class QScrollArea;

namespace brevanto {

class BVIconToggle;
class ToolDivider;
class ToolEntryButton;
class TransitionGallery;

class EditToolStrip : public QWidget {
  Q_OBJECT
 public:
  explicit EditToolStrip(ToolStripHost& host, EditToolStripModel::Scheduler scheduler = {}, QWidget* parent = nullptr);
  ~EditToolStrip() override;

  EditToolStripModel& model() { return model_; }
  StripArrangement arrangement() const { return arrangement_; }

  // Reads the project and the window again.
  void refresh();

  // The parts, for the window and its tests.
  BVIconToggle* playButton() const { return play_; }
  QLabel* clock() const { return clock_; }
  QLabel* statusLine() const { return status_; }
  ToolEntryButton* button(ToolEntryID id) const;
  QWidget* capsule() const { return capsule_; }
  QWidget* leftGroup() const { return left_; }
  // The natural widths of the left group and the capsule.
  int naturalLeftWidth() const { return leftGroupWidth(); }
  int naturalCapsuleWidth() const { return capsuleWidth(); }
  // The transition gallery while it is open (a popup), else null.
  TransitionGallery* transitionChoices() const;
  // The sheet open over the window (voice prompt or dubbing), else null.
  QDialog* openSheet() const;

  // Opens the voice prompt sheet of one kind (the voice entries ask for it).
  void askVoice(VoicePromptKind kind);
  void showDubbing();
  void showTransitions();
  // The timeline add button's menu, filled from the project and the playhead as they are now.
  void fillAddMenu(QMenu& menu);

  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void build();
  QMenu* menuFor(ToolEntryID id);
  void fillMenu(ToolEntryID id, QMenu& menu);
  void fillMenu(QMenu& menu, const std::vector<MenuItem>& items);
  void arrange();
  // The natural widths of the two groups, as the arrangements measure them.
  int leftGroupWidth() const;
  int leftGroupHeight() const;
  int capsuleWidth() const;
  void refreshStatus();
  void openSheet(const QString& title, const QString& text);

  EditToolStripModel model_;
  StripArrangement arrangement_ = StripArrangement::wide;
  std::array<int, 4> arranged_{-1, -1, -1, -1};  // the width and the groups' measures last arranged for

  QScrollArea* scroll_ = nullptr;
  QWidget* row_ = nullptr;
  QHBoxLayout* rowLayout_ = nullptr;
  QWidget* leftSlot_ = nullptr;
  QWidget* left_ = nullptr;
  QWidget* clearBox_ = nullptr;
  BVIconToggle* play_ = nullptr;
  QLabel* clock_ = nullptr;
  QLabel* status_ = nullptr;
  QWidget* capsule_ = nullptr;
  std::map<ToolEntryID, ToolEntryButton*> buttons_;
  std::vector<ToolDivider*> dividers_;
  QPointer<TransitionGallery> transitions_;
  QDialog* sheet_ = nullptr;
};

}  // namespace brevanto
