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

// The default location's id in the given settings, under "defaultLocationID".
// The settings object must outlive the store.
LocationStore::Settings locationSettings(QSettings& settings);

// The store's environment for this person. `waitWhileRecording` returns once no
// take is recorded (or on stop); without one, moves never wait.
LocationStore::Environment locationStoreEnvironment(LocationStore::Settings settings,
                                                    std::function<void(std::stop_token)> waitWhileRecording = {});

}  // namespace brevanto
