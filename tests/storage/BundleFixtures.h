#pragma once
// Small project bundles on disk for the move tests, and a way to see everything
// in a folder at once.

#include <filesystem>
#include <map>
#include <string>

namespace brevanto::testing {

// Everything under a folder: each file's bytes, "<folder>" for folders and
// "-> target" for links, keyed by the path below the folder.
std::map<std::string, std::string> treeOf(const std::filesystem::path& folder);

// A bundle with a manifest, a 3 MiB media file, an empty file, an empty folder, a
// nested file named like a ticket, a link inside the bundle, the open lock's file
// and a move ticket.
std::filesystem::path makeBundle(const std::filesystem::path& parent, const std::string& name);

void writeText(const std::filesystem::path& file, const std::string& text);

}  // namespace brevanto::testing
