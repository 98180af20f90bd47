#pragma once
// Thread: any. Workflow bytes (a file or pasted text) turned into an unsaved draft of
// one of the person's own flows. A shared flow package (".bvflow") comes in whole,
// with its packs to be confirmed again by the person who imports it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "generate/UserFlow.h"

namespace brevanto::WorkflowImporter {

// A workflow turned into an unsaved user flow, with the original file to keep beside it.
struct Draft {
  UserFlow flow;
  std::optional<std::string> original;
};

// The bytes of a file given for import: a regular file (never a pipe or a device) of
// at most ImportError::kLargestWorkflowBytes. Throws ImportError badURL (not a file)
// or tooLarge, FileError when it can't be read.
std::string readFile(const std::filesystem::path& file);

// The draft the bytes make; `name` is the file's name when they came from one. The
// draft's id is left to the caller (UserFlowStore::uniqueID). Throws ImportError.
Draft draft(std::string_view bytes, std::optional<std::string_view> name = std::nullopt);

}  // namespace brevanto::WorkflowImporter
