#pragma once
// Thread: the main thread. The location store as the application builds it: the
// person's folders from the system, the default location kept in the person's
// settings, and moves that wait while a take is recorded.

#include <functional>
#include <memory>
#include <stop_token>

#include "storage/LocationStore.h"

class QSettings;

namespace brevanto {

class Settings;

// The default location's id in the given settings, under "defaultLocationID".
// The settings object must outlive the store.
LocationStore::Settings locationSettings(QSettings& settings);

// The same through the program's typed settings.
LocationStore::Settings locationSettings(Settings& settings);

// Returns once no take is recorded, or as soon as `stop` is requested; looks once a
// second. For the store's workers, which may block.
void blockWhileRecording(std::stop_token stop);

// The store's environment for the given folders: the application-support folder
// and the person's videos folder (the built-in location is "Brevanto" in it).
LocationStore::Environment locationStoreEnvironment(const std::filesystem::path& supportFolder,
                                                    const std::filesystem::path& videosFolder,
                                                    LocationStore::Settings settings,
                                                    std::function<void(std::stop_token)> waitWhileRecording = {});

// The store's environment for this person. `waitWhileRecording` returns once no
// take is recorded (or on stop); without one, moves never wait.
LocationStore::Environment locationStoreEnvironment(LocationStore::Settings settings,
                                                    std::function<void(std::stop_token)> waitWhileRecording = {});

}  // namespace brevanto
