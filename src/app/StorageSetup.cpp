/*
 * Supplies what a LocationStore needs from the application: access to the default location's id,
 * the folders, and a way to hold work back during a take. The two locationSettings overloads wrap
 * different settings objects in the same pair of functions, a getter and a setter. The shorter
 * locationStoreEnvironment looks up the person's folders and passes them to the longer one, which
 * tests can call with folders of their own.
 */
#include "app/StorageSetup.h"

#include <QSettings>
#include <QString>
#include <QVariant>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "app/Folders.h"
#include "capture/TakeInProgress.h"
#include "config/Settings.h"
#include "model/project/ProjectBundle.h"
#include "storage/StorageNames.h"

namespace brevanto {

namespace {

QString settingsKey() {
  return QString::fromUtf8(kDefaultLocationIDKey.data(), static_cast<qsizetype>(kDefaultLocationIDKey.size()));
}

}  // namespace

LocationStore::Settings locationSettings(QSettings& settings) {
  // Both functions keep a reference and go to the settings at each call, so nothing is cached. A
  // value that is missing or not a text reads as no default location.
  return {[&settings]() -> std::optional<std::string> {
            const QVariant value = settings.value(settingsKey());
            if (value.typeId() != QMetaType::QString) return std::nullopt;
            return value.toString().toStdString();
          },
          [&settings](const std::string& id) { settings.setValue(settingsKey(), QString::fromStdString(id)); }};
}

LocationStore::Settings locationSettings(Settings& settings) {
  return {[&settings]() -> std::optional<std::string> {
            const QVariant value = settings.value(kDefaultLocationIDKey);
            if (value.typeId() != QMetaType::QString) return std::nullopt;
            return value.toString().toStdString();
          },
          [&settings](const std::string& id) { settings.set(kDefaultLocationIDKey, QString::fromStdString(id)); }};
}

void blockWhileRecording(std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  // The predicate is always false, so a wait ends only after its second or when stop is requested,
  // and then the take is looked at again. A take that ends 0.3 s into a wait is noticed about 0.7
  // s later. The mutex guards no data; the wait just needs a lock. After a stop this may return
  // while a take is still running.
  while (takeInProgress() && !stop.stop_requested())
    wake.wait_for(lock, stop, std::chrono::seconds(1), [] { return false; });
}

LocationStore::Environment locationStoreEnvironment(const std::filesystem::path& supportFolder,
                                                    const std::filesystem::path& videos,
                                                    LocationStore::Settings settings,
                                                    std::function<void(std::stop_token)> waitWhileRecording) {
  LocationStore::Environment env;
  env.supportFolder = supportFolder;
  env.builtInFolder = ProjectBundle::defaultFolder(videos);
  env.settings = std::move(settings);
  env.waitWhileRecording = std::move(waitWhileRecording);
  return env;
}

LocationStore::Environment locationStoreEnvironment(LocationStore::Settings settings,
                                                    std::function<void(std::stop_token)> waitWhileRecording) {
  return locationStoreEnvironment(applicationSupportFolder(), videosFolder(), std::move(settings),
                                  std::move(waitWhileRecording));
}

}  // namespace brevanto
