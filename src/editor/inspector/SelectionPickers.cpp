#include "editor/inspector/SelectionPickers.h"

#include <QSignalBlocker>

#include "foundation/EnumTable.h"

namespace brevanto {

LookPicker::LookPicker(Choose choose, QWidget* parent) : QComboBox(parent), choose_(std::move(choose)) {
  setObjectName(QStringLiteral("lookPicker"));
  setAccessibleName(QString::fromLatin1(kTitle));
  // Entry 0 is no look; the others carry their look's number.
  addItem(QStringLiteral("None"), -1);
  for (Grade::Look look : allCases<Grade::Look>()) {
    const auto label = Grade::label(look);
    addItem(QString::fromUtf8(label.data(), qsizetype(label.size())), static_cast<int>(look));
  }
  connect(this, &QComboBox::activated, this, [this] {
    if (choose_) choose_(look());
  });
}

void LookPicker::showLook(std::optional<Grade::Look> look) {
  const QSignalBlocker quiet(this);
  setCurrentIndex(findData(look ? static_cast<int>(*look) : -1));
}

std::optional<Grade::Look> LookPicker::look() const {
  const QVariant entry = currentData();
  if (!entry.isValid() || entry.toInt() < 0) return std::nullopt;
  return static_cast<Grade::Look>(entry.toInt());
}

void LookPicker::choose(std::optional<Grade::Look> look) {
  showLook(look);
  if (choose_) choose_(look);
}

}  // namespace brevanto
