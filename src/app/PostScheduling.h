#pragma once
// Thread: main. What the post scheduler reaches as the program runs it: the
// platforms' providers with the person's settings and keys, the person's relay for
// posts that go out while the computer sleeps, and a pass at every wake. The
// application model and `brevanto serve` schedule posts through the same one.

#include <chrono>
#include <functional>

#include "publishing/PostScheduler.h"

namespace brevanto {

class SecretStore;
class Settings;
class SystemWake;

// `clock`: the time posts are scheduled and run by; none: the system's. `wake` must
// outlive the scheduler made with it.
PostScheduler::Environment programPostScheduling(Settings& settings, SecretStore& secrets,
                                                 std::function<std::chrono::system_clock::time_point()> clock,
                                                 SystemWake& wake);

}  // namespace brevanto
