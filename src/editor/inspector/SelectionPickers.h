#pragma once
// Thread: main. The colour-look picker: "None", then every look in its declared
// order. It edits nothing: it shows the value it is given and hands the person's
// choice to its owner, which makes the edit (absent stands for "None").

#include <functional>
#include <optional>

#include <QComboBox>

#include "model/looks/Grade.h"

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

}  // namespace brevanto
