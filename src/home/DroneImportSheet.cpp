#include "home/DroneImportSheet.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "director/DroneImportModel.h"

namespace brevanto {

DroneImportSheet::DroneImportSheet(DroneImportModel& model, bool reduceMotion, QWidget* parent)
    : QDialog(parent), model_(model), reduceMotion_(reduceMotion) {
  setWindowTitle(QStringLiteral("From a Drone"));
  resize(kWidth, kHeight);
  auto* layout = new QVBoxLayout(this);
  layout->addStretch();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Done"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
}

}  // namespace brevanto
