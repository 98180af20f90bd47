#pragma once
// Thread: any (QStandardPaths is reentrant). The person's folders as the system
// names them, with the program's own name under them. Only the application shell
// and the command line ask the system; everything below them is handed the folder
// it needs.

#include <filesystem>
#include <string_view>

namespace brevanto {

// "Brevanto" under the person's application data (~/.local/share/Brevanto): the
// generic data folder, so the folder does not depend on the name the process was
// started under. Touches no disk; empty when the system names no such place.
std::filesystem::path applicationSupportFolder();

// "Brevanto" under the person's cache folder ($XDG_CACHE_HOME, ~/.cache): what the
// program can make again (compiled models). Touches no disk; empty when the system
// names no such place.
std::filesystem::path cacheFolder();

// The person's videos folder (~/Videos, or what user-dirs.dirs names). Touches no
// disk; empty when the system names no such place.
std::filesystem::path videosFolder();

// The login's private runtime folder ($XDG_RUNTIME_DIR, or the one Qt makes for
// the user when it is unset); empty when there is none the user alone owns.
std::filesystem::path runtimeFolder();

// A file of `runtimeFolder` that belongs to the program keeping its data in
// `dataFolder`: "brevanto-", a digest of the data folder, `extension`. Launches that
// keep their data elsewhere (the tests', each in its own folder) never share one.
// Empty when there is no runtime folder.
std::filesystem::path runtimeFile(const std::filesystem::path& runtimeFolder, const std::filesystem::path& dataFolder,
                                  std::string_view extension);

// Where the agent server keeps its passcode while no keyring can hold it: a file of
// the runtime folder, gone when the person logs out. Empty without a runtime folder.
std::filesystem::path agentPasscodeFile();

}  // namespace brevanto
