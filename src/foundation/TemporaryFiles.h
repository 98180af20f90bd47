#pragma once
// Thread: any; the signal handler is async-signal-safe. Temporary files that go
// away on every path out of the process: their owner removes them, and SIGINT,
// SIGTERM and SIGHUP remove those still registered before the signal takes its
// course (the handler that was there before, or the default action).

#include <cstdint>
#include <filesystem>

namespace brevanto {

// Removes `file` when one of the signals ends the process, until
// removeTemporaryFile. At most 64 files at once; a path longer than the system's
// limit is not registered.
void removeOnSignal(const std::filesystem::path& file);

// Removes the file and forgets it; any error is ignored.
void removeTemporaryFile(const std::filesystem::path& file) noexcept;

// Throws FileError when the file system of `folder` has fewer than `bytes` free for
// the person (what statvfs gives unprivileged writers). A folder that cannot be
// looked at passes: writing into it will fail with its own sentence.
void requireFreeSpace(const std::filesystem::path& folder, std::uintmax_t bytes);

}  // namespace brevanto
