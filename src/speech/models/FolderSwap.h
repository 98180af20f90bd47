#pragma once
// Thread: any. Putting a finished folder in the place of another in one step, so that
// a failure never leaves neither of them there.

#include <filesystem>

namespace brevanto {

// Moves `replacement` to `target`'s place. An existing target is exchanged with the
// replacement in one rename where the file system can (else moved aside and put
// back if the move fails) and then removed. On failure both folders are as they
// were and FileError is thrown.
void replaceFolder(const std::filesystem::path& replacement, const std::filesystem::path& target);

// The same without the exchange: the way taken on file systems that cannot exchange.
void replaceFolderByMovingAside(const std::filesystem::path& replacement, const std::filesystem::path& target);

}  // namespace brevanto
