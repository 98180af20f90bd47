/*
 * Shared templates fill a combo box from an enum and translate between its item data and an
 * optional. Each entry carries its case's integer value, with -1 for the absent one. Showing a
 * value moves the current entry silently; a person's pick arrives through the activated signal, is
 * read back from that entry and goes to the owner's callback.
 */
#include "editor/inspector/SelectionPickers.h"

#include <QSignalBlocker>

#include "foundation/EnumTable.h"

namespace brevanto {

namespace {

// Entry 0 is the absent value; entry i + 1 is the i-th case.
template <class E>
void fill(QComboBox* picker, const QString& none, QString (*label)(E)) {
  // The data is the case's value, not its row, so -1 can mark absence only while no case is
  // negative.
  picker->addItem(none, -1);
  for (E value : allCases<E>()) picker->addItem(label(value), static_cast<int>(value));
}

template <class E>
void showValue(QComboBox* picker, std::optional<E> value) {
  const QSignalBlocker quiet(picker);
  // A value that is not listed makes findData return -1, which clears the current entry; shown()
  // then reads it as absent.
  picker->setCurrentIndex(picker->findData(value ? static_cast<int>(*value) : -1));
}

template <class E>
std::optional<E> shown(const QComboBox* picker) {
  const QVariant data = picker->currentData();
  // With no current entry the data is invalid and toInt would give 0, which could pass for a real
  // case.
  if (!data.isValid() || data.toInt() < 0) return std::nullopt;
  return static_cast<E>(data.toInt());
}

QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
QString lookLabel(Grade::Look look) { return text(Grade::label(look)); }
QString kindLabel(Transition::Kind kind) { return text(Transition::label(kind)); }

}  // namespace

LookPicker::LookPicker(Choose choose, QWidget* parent) : QComboBox(parent), choose_(std::move(choose)) {
  setObjectName(QStringLiteral("lookPicker"));
  setAccessibleName(QString::fromLatin1(kTitle));
  fill<Grade::Look>(this, QStringLiteral("None"), &lookLabel);
  // Qt emits activated for a person's pick and not for setCurrentIndex, so showLook never reaches
  // the owner.
  connect(this, &QComboBox::activated, this, [this] {
    if (choose_) choose_(look());
  });
}

void LookPicker::showLook(std::optional<Grade::Look> look) { showValue(this, look); }
std::optional<Grade::Look> LookPicker::look() const { return shown<Grade::Look>(this); }

void LookPicker::choose(std::optional<Grade::Look> look) {
  showLook(look);
  if (choose_) choose_(look);
}

TransitionPicker::TransitionPicker(Choose choose, QWidget* parent) : QComboBox(parent), choose_(std::move(choose)) {
  setObjectName(QStringLiteral("transitionPicker"));
  setAccessibleName(QString::fromLatin1(kTitle));
  fill<Transition::Kind>(this, QStringLiteral("Cut"), &kindLabel);
  connect(this, &QComboBox::activated, this, [this] {
    if (choose_) choose_(kind());
  });
}

void TransitionPicker::showKind(std::optional<Transition::Kind> kind) { showValue(this, kind); }
std::optional<Transition::Kind> TransitionPicker::kind() const { return shown<Transition::Kind>(this); }

void TransitionPicker::choose(std::optional<Transition::Kind> kind) {
  showKind(kind);
  if (choose_) choose_(kind);
}

}  // namespace brevanto
