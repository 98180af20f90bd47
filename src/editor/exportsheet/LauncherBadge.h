#pragma once
// Thread: main. The export's percentage on the program's launcher icon (dock or
// task bar) where the desktop shows one: the launcher-entry signal on the session
// bus, which docks and task managers that know it turn into a progress bar. Without
// such a desktop nothing shows and nothing fails.

#include <optional>

namespace brevanto {

// A percentage from 0 to 100; none clears it.
void setLauncherProgress(std::optional<int> percent);

}  // namespace brevanto
