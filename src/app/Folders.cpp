#include "app/Folders.h"

#include <QStandardPaths>
#include <QString>

namespace brevanto {

std::filesystem::path applicationSupportFolder() {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (data.isEmpty()) return {};
  return std::filesystem::path(data.toStdString()) / "Brevanto";
}

std::filesystem::path videosFolder() {
  return std::filesystem::path(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation).toStdString());
}

}  // namespace brevanto
