#pragma once
// Thread: any. Moving a file or folder to the person's Trash the way desktop file
// managers keep it (the freedesktop.org layout): into the home Trash for what lies
// on the home folder's drive, else into the drive's own .Trash/UID or .Trash-UID,
// with a .trashinfo beside it so that it can be put back. Never anywhere else: a
// Trash that can't be made or used is a failure, not a reason to pick another
// folder.

#include <filesystem>

namespace brevanto {

// The item's new place in the Trash. Throws Error with a sentence for the person.
std::filesystem::path moveToTrash(const std::filesystem::path& item);

}  // namespace brevanto
