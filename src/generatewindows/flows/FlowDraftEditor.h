#pragma once
// Thread: main. The details of a draft flow before it is saved to Yours: its title,
// summary, category and symbol, and for each input its label, default, whether it is
// advanced and whether it is hidden from the flow's form. Every change goes straight
// into the import model's draft; "Back to review" and "Save to Yours" leave.

#include <optional>
#include <string>

#include <QWidget>

#include "foundation/Json.h"
#include "generate/ComfyFlow.h"

class QFormLayout;
class QLayout;

namespace brevanto {

class FlowImportModel;
struct UserFlow;

class FlowDraftEditor : public QWidget {
  Q_OBJECT
 public:
  // The Default field's text for a stored default: whole numbers below 10^15 without a
  // fraction, other numbers in their shortest form, strings as they are, booleans as
  // "true" or "false", anything else empty.
  static std::string defaultText(const std::optional<Json>& value);
  // What a typed default stores for an input of that kind: nothing when empty; a
  // number for a number input whose whole text is a finite number ("nan", "inf" and
  // "1e999" stay text); true or false for a toggle; else the text.
  static std::optional<Json> parseDefault(ComfyFlow::Kind kind, const std::string& text);
  static bool isFileKind(ComfyFlow::Kind kind);
  static bool isAdvanced(const ComfyFlow::Input& input);

  explicit FlowDraftEditor(FlowImportModel& model, QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void build();
  QFormLayout* flowForm(const UserFlow& draft);
  QWidget* inputRow(const ComfyFlow::Input& input);
  QLayout* buttonBar();
  template <class Change>
  void change(Change&& apply);

  FlowImportModel& model_;
};

}  // namespace brevanto
