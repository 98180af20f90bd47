#pragma once
// Thread: main. The keyframe editor of one selected item: a lane per animated
// property (left–right, up–down, size, rotation, opacity) with its keys as diamonds
// along the item's length and the playhead as a thin line; a key is added at the
// playhead, selected with a click, given a typed value and an ease, or deleted. Each
// change replaces the lane through one "set_keyframes" operation as one named undo
// step. The lanes hold only the selected key; they redraw from the item they are shown.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "editor/inspector/BoundControls.h"
#include "model/timeline/Track.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace brevanto {

class KeyframeLanes : public QWidget {
  Q_OBJECT
 public:
  using Selection = std::pair<KeyProperty, std::size_t>;

  explicit KeyframeLanes(InspectorEditor editor, QWidget* parent = nullptr);

  // The item as the edit holds it now.
  void show(const TrackItem& item);
  const TrackItem& item() const { return item_; }
  // The playhead in the item's time: 0 before it starts, its length after it ends.
  double playheadMs() const;
  // Where a key or the playhead stands along a lane of this width.
  double laneX(double ms, double width) const;

  void addKey(KeyProperty property);
  void select(KeyProperty property, std::size_t index);
  const std::optional<Selection>& selected() const { return selected_; }
  // The selected key when it still exists.
  const KeyPoint* selectedKey() const;
  // The value field's text committed; a text that is no finite number is refused.
  void commitValue(const QString& text);
  void setEase(Easing ease);
  void deleteKey();

  // The parts tests and the section reach.
  QToolButton* addButton(KeyProperty property) const;
  QWidget* lane(KeyProperty property) const;
  QWidget* panel() const { return panel_; }
  QLabel* panelHeader() const { return header_; }
  QLineEdit* valueField() const { return value_; }
  QComboBox* easePicker() const { return ease_; }
  QToolButton* deleteButton() const { return delete_; }

  // The lanes' keys of a property (none when the item has no such lane).
  const std::vector<KeyPoint>* keys(KeyProperty property) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void apply(KeyProperty property, std::vector<KeyPoint> keys, const QString& action);
  void showPanel(bool refreshValue = false);

  InspectorEditor editor_;
  TrackItem item_;
  std::optional<Selection> selected_;
  std::vector<QToolButton*> addButtons_;
  std::vector<QWidget*> lanes_;
  QWidget* panel_ = nullptr;
  QLabel* header_ = nullptr;
  QLineEdit* value_ = nullptr;
  QComboBox* ease_ = nullptr;
  QToolButton* delete_ = nullptr;
};

// A number with at most `digits` fraction digits in the locale, never grouped.
QString fractionDigitsText(double value, int digits);

}  // namespace brevanto
