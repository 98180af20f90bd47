#pragma once
// Thread: main. The two small pickers of the selection's sections: a colour look
// ("None", then every look in its declared order) and the transition into a segment
// ("Cut", then every kind in its declared order). Neither edits anything: each shows
// the value it is given and hands the person's choice to its owner, which makes the
// edit (absent stands for "None" and "Cut").

#include <functional>
#include <optional>

#include <QComboBox>

#include "model/looks/Grade.h"
#include "model/looks/Transition.h"

namespace brevanto {

class LookPicker : public QComboBox {
  Q_OBJECT
 public:
  using Choose = std::function<void(std::optional<Grade::Look>)>;
  explicit LookPicker(Choose choose, QWidget* parent = nullptr);

  static constexpr const char* kTitle = "Look";
  // Shows the value without telling the owner.
  void showLook(std::optional<Grade::Look> look);
  std::optional<Grade::Look> look() const;
  // Chooses as the person would: the owner hears it.
  void choose(std::optional<Grade::Look> look);

 private:
  Choose choose_;
};

class TransitionPicker : public QComboBox {
  Q_OBJECT
 public:
  using Choose = std::function<void(std::optional<Transition::Kind>)>;
  explicit TransitionPicker(Choose choose, QWidget* parent = nullptr);

  static constexpr const char* kTitle = "Transition in";
  void showKind(std::optional<Transition::Kind> kind);
  std::optional<Transition::Kind> kind() const;
  void choose(std::optional<Transition::Kind> kind);

 private:
  Choose choose_;
};

}  // namespace brevanto
