#pragma once
// Thread: any. The local passcode kept in a file, for a computer whose keyring
// cannot hold it: one line of hexadecimal digits in a file that only its owner may
// read or write (0600), in a folder that only the owner may enter (0700). A file that
// others may read, that is not the person's, or that holds anything else is not
// taken for a passcode.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brevanto::passcode_file {

// The passcode the file holds; none when there is no such file or it holds none.
std::optional<std::string> read(const std::filesystem::path& file);

// Keeps `passcode` in the file, made whole in one step, and returns the passcode the
// file holds afterwards: `passcode`, or, unless `replace`, the one another process
// kept there first. None when the file cannot be written.
std::optional<std::string> keep(const std::filesystem::path& file, std::string_view passcode, bool replace);

// Takes the file away; nothing when there is none.
void remove(const std::filesystem::path& file);

}  // namespace brevanto::passcode_file
