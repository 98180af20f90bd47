#pragma once
// Thread: main. The building blocks every inspector control commits through, so that
// each change is one named undo step of the editor model: bindings for toggles and
// pickers (an unchanged value records nothing), slider rows that are live while
// dragged and leave one step per drag, colour buttons that store "#RRGGBB" text,
// the value texts of slider rows, and the caption fonts installed on this computer.
//
// Controls are kept and refreshed in place (under a signal blocker): rebuilding them
// on every change of the edit would end a drag under way.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "model/edit/DocumentChange.h"
#include "model/edit/EditDocument.h"
#include "model/looks/CaptionLook.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class QUndoStack;

namespace brevanto {

class EditorModel;

// 1.0 gives "100%": times 100, rounded half away from zero.
QString percentText(double value);
// "Off" below 0.005, otherwise percentText.
QString offOrPercentText(double value);

// A colour from "#RRGGBB", "RRGGBB" or "#RGB" (spaces and tabs around it ignored);
// nothing for anything else.
std::optional<QColor> colorFromHex(std::string_view text);
// "#RRGGBB" of a colour in sRGB, upper case; "#000000" for an invalid colour.
std::string hexString(const QColor& color);

// The caption fonts whose PostScript name this computer has, in the table's order.
// Asked once per process; fonts installed later show after a restart.
const std::vector<CaptionFont>& installedCaptionFonts();
// Asks for them on a low-priority thread of its own, without waiting, so that the
// first inspector to show them need not; later calls do nothing. True when this
// call started it.
bool warmUpCaptionFonts();
// Whether they have been asked already (the warm-up or an inspector).
bool captionFontsKnown();
// The same filter over a given set of installed PostScript names.
std::vector<CaptionFont> captionFontsAmong(const std::vector<std::string>& installedPostScriptNames);

// What every control commits through: the window's model and its undo stack (which
// may be absent: the change is then made without an undo step).
struct InspectorEditor {
  using Change = std::function<void(EditDocument&)>;

  QPointer<EditorModel> model;
  QPointer<QUndoStack> undo;

  // One undo step named `action` when the change alters the edit; none otherwise.
  // A change done to a copy of the edit goes as the named changes it makes.
  void edit(const QString& action, const Change& change) const;
  void edit(const QString& action, const std::vector<DocumentChange>& changes) const;
  // A step of a gesture: the edit is changed and rebuilt, without an undo step.
  void updateLive(const Change& change) const;
  void beginInteraction() const;
  // Everything changed since beginInteraction as one step named `action` (none when
  // the edit is back where it started).
  void endInteraction(const QString& action) const;
};

// A toggle whose clicks commit `set(document, checked)` as one step.
void bindToggle(QCheckBox* toggle, InspectorEditor editor, QString action,
                std::function<void(EditDocument&, bool)> set);

// Fills a combo box with the labels and commits the chosen entry's index.
void bindPicker(QComboBox* picker, const QStringList& labels, const std::vector<int>& separatorsAfter,
                InspectorEditor editor, QString action, std::function<void(EditDocument&, int)> set);

// An optional flag the inspector toggles: true when on, absent (never false) when off.
inline void storeFlag(std::optional<bool>& flag, bool on) {
  if (on)
    flag = true;
  else
    flag.reset();
}
// The lock toggle's symbol: closed while locked, open otherwise.
void showLockSymbol(QAbstractButton* toggle, bool locked);

// Chooses the entry without telling anyone; -1 when the value is not offered.
void showChoice(QComboBox* picker, int index);
void showChecked(QAbstractButton* toggle, bool checked);

// The control of one labelled slider row: a continuous slider over lower...upper and
// the value text (11 px, secondary colour, digits of one width, 38 px wide,
// trailing). Pressing begins a gesture, every move is a live step, releasing ends it
// as one undo step named `action`; a key or wheel step is one undo step of its own.
class SliderRow : public QWidget {
  Q_OBJECT
 public:
  using Set = std::function<void(EditDocument&, double)>;
  // A live step through one of the model's own gestures (setItemVolumeLive and the
  // like) in place of a change of the document; a key or wheel step is then a
  // gesture of one live step.
  using Live = std::function<void(EditorModel&, double)>;
  using Format = std::function<QString(double)>;

  static constexpr int kSteps = 10000;
  static constexpr int kValueWidth = 38;

  SliderRow(InspectorEditor editor, double lower, double upper, QString action, Format format, Set set,
            QWidget* parent = nullptr);
  SliderRow(InspectorEditor editor, double lower, double upper, QString action, Format format, Live live,
            QWidget* parent = nullptr);
  // A drag cut short by the row going away still ends as its one step.
  ~SliderRow() override;

  // Shows the edit's value (kept while the person drags), clamped into the range.
  void showValue(double value);
  double value() const;
  QSlider* slider() const { return slider_; }
  QLabel* valueText() const { return valueText_; }
  const QString& action() const { return action_; }

 private:
  int position(double value) const;
  double valueAt(int position) const;
  void moved(int position);

  InspectorEditor editor_;
  double lower_, upper_;
  QString action_;
  Format format_;
  Set set_;
  Live live_;
  QSlider* slider_ = nullptr;
  QLabel* valueText_ = nullptr;
};

// A colour button showing a stored "#RRGGBB" text (the fallback, white unless set,
// when it is not a colour);
// a picked colour commits its "#RRGGBB" text as one step.
class ColorButton : public QWidget {
  Q_OBJECT
 public:
  ColorButton(InspectorEditor editor, QString action, std::function<void(EditDocument&, const std::string&)> set,
              QWidget* parent = nullptr);

  void showColor(std::string_view hex);
  void setFallback(const QColor& color) { fallback_ = color; }
  QColor color() const { return color_; }
  // What picking a colour in the dialog does.
  void pick(const QColor& color);

  QSize sizeHint() const override { return {44, 22}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  InspectorEditor editor_;
  QString action_;
  std::function<void(EditDocument&, const std::string&)> set_;
  QColor color_ = Qt::white;
  QColor fallback_ = Qt::white;
};

}  // namespace brevanto
