#include "app/StorageSetup.h"

#include <QSettings>
#include <QString>
#include <QVariant>

#include "app/Folders.h"
#include "model/project/ProjectBundle.h"
#include "storage/StorageNames.h"

namespace brevanto {

namespace {

QString settingsKey() {
  return QString::fromUtf8(kDefaultLocationIDKey.data(), static_cast<qsizetype>(kDefaultLocationIDKey.size()));
}

}  // namespace

LocationStore::Settings locationSettings(QSettings& settings) {
  return {[&settings]() -> std::optional<std::string> {
            const QVariant value = settings.value(settingsKey());
            if (value.typeId() != QMetaType::QString) return std::nullopt;
            return value.toString().toStdString();
          },
          [&settings](const std::string& id) { settings.setValue(settingsKey(), QString::fromStdString(id)); }};
}

LocationStore::Environment locationStoreEnvironment(LocationStore::Settings settings,
                                                    std::function<void(std::stop_token)> waitWhileRecording) {
  LocationStore::Environment env;
  env.supportFolder = applicationSupportFolder();
  env.builtInFolder = ProjectBundle::defaultFolder(videosFolder());
  env.settings = std::move(settings);
  env.waitWhileRecording = std::move(waitWhileRecording);
  return env;
}

}  // namespace brevanto
