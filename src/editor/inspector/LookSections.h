#pragma once
// Thread: main. The inspector's sections for a selected zoom (how far it goes in,
// motion blur on every zoom, following the cursor, removing it), the recorded
// cursor, the stylised look over the whole frame, and the effects drawn around the
// person on camera (outline, glow, background, the look behind them only, the
// spotlight, fog and light). Each keeps its controls and refreshes them in place.

#include <functional>
#include <optional>
#include <string>

#include "editor/inspector/BoundControls.h"
#include "editor/inspector/InspectorSection.h"
#include "model/edit/EditDocument.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace brevanto {

class ZoomRows : public InspectorSection {
  Q_OBJECT
 public:
  // `removed` runs after the zoom is removed, in the same turn: the window's
  // selection lets go of it.
  ZoomRows(InspectorEditor editor, std::function<void()> removed, QWidget* parent = nullptr);

  void show(const Timeline::Zoom& zoom, bool motionBlur);
  // The remove button's action: one step "Remove Zoom", then the selection cleared.
  void removeZoom(const std::string& zoomId);

  SliderRow* amount() const { return amount_; }
  QCheckBox* motionBlur() const { return motionBlur_; }
  QCheckBox* followsCursor() const { return followsCursor_; }
  QPushButton* removeButton() const { return remove_; }

 private:
  InspectorEditor editor_;
  std::function<void()> removed_;
  std::string zoomId_;
  SliderRow* amount_ = nullptr;
  QCheckBox* motionBlur_ = nullptr;
  QCheckBox* followsCursor_ = nullptr;
  QPushButton* remove_ = nullptr;
};

class CursorRows : public InspectorSection {
  Q_OBJECT
 public:
  explicit CursorRows(InspectorEditor editor, QWidget* parent = nullptr);

  void show(const CursorStyle& cursor);

  QCheckBox* visible() const { return visible_; }
  SliderRow* size() const { return size_; }
  SliderRow* smoothing() const { return smoothing_; }
  QCheckBox* clicks() const { return clicks_; }
  QCheckBox* hidesWhenIdle() const { return idle_; }

 private:
  InspectorEditor editor_;
  QCheckBox* visible_ = nullptr;
  SliderRow* size_ = nullptr;
  SliderRow* smoothing_ = nullptr;
  QCheckBox* clicks_ = nullptr;
  QCheckBox* idle_ = nullptr;
};

class EffectRows : public InspectorSection {
  Q_OBJECT
 public:
  explicit EffectRows(InspectorEditor editor, QWidget* parent = nullptr);

  void show(const EditDocument& document);

  QComboBox* look() const { return look_; }
  QLabel* description() const { return description_; }
  SliderRow* amount() const { return amount_; }
  SliderRow* size() const { return size_; }
  QCheckBox* keepsColours() const { return colours_; }

 private:
  InspectorEditor editor_;
  QComboBox* look_ = nullptr;
  QLabel* description_ = nullptr;
  SliderRow* amount_ = nullptr;
  SliderRow* size_ = nullptr;
  QCheckBox* colours_ = nullptr;
};

class SpeakerRows : public InspectorSection {
  Q_OBJECT
 public:
  explicit SpeakerRows(InspectorEditor editor, QWidget* parent = nullptr);

  // The edit for its person look, atmosphere and frame effect; the transcript for
  // the spotlight.
  void show(const EditDocument& document, bool hasTranscript);

  SliderRow* outline() const { return outline_; }
  ColorButton* outlineColour() const { return outlineColour_; }
  SliderRow* glow() const { return glow_; }
  ColorButton* glowColour() const { return glowColour_; }
  QComboBox* background() const { return background_; }
  QCheckBox* behindOnly() const { return behind_; }
  QLabel* behindHelp() const { return behindHelp_; }
  QCheckBox* spotlight() const { return spotlight_; }
  QLabel* spotlightHelp() const { return spotlightHelp_; }
  SliderRow* fog() const { return fog_; }
  SliderRow* light() const { return light_; }
  ColorButton* lightColour() const { return lightColour_; }

 private:
  InspectorEditor editor_;
  SliderRow* outline_ = nullptr;
  ColorButton* outlineColour_ = nullptr;
  SliderRow* glow_ = nullptr;
  ColorButton* glowColour_ = nullptr;
  QComboBox* background_ = nullptr;
  QCheckBox* behind_ = nullptr;
  QLabel* behindHelp_ = nullptr;
  QCheckBox* spotlight_ = nullptr;
  QLabel* spotlightHelp_ = nullptr;
  SliderRow* fog_ = nullptr;
  SliderRow* light_ = nullptr;
  ColorButton* lightColour_ = nullptr;
};

}  // namespace brevanto
