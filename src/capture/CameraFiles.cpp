#include "capture/CameraFiles.h"

#include <QSettings>
#include <QString>
#include <QVariant>

namespace brevanto {

CameraFiles currentCameraFiles() { return cameraFilesSetting(QSettings()); }

CameraFiles cameraFilesSetting(const QSettings& settings) {
  const auto key = QString::fromUtf8(kCameraFilesSettingKey.data(), static_cast<qsizetype>(kCameraFilesSettingKey.size()));
  const QVariant value = settings.value(key);
  // Only a text is a choice; a list holding the text is not.
  if (value.typeId() != QMetaType::QString) return CameraFiles::bestQuality;
  return fromText<CameraFiles>(value.toString().toStdString()).value_or(CameraFiles::bestQuality);
}

}  // namespace brevanto
