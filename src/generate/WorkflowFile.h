#pragma once
// Thread: any. The ComfyUI workflow inside a file or downloaded bytes: a workflow
// JSON, a shared flow package, a PNG's text chunks ("workflow" holds the editor's
// graph, "prompt" the server's prompt), or the JSON that a WebP or a video carries
// in its metadata. Reading is bounded everywhere: files are refused unless they are
// regular files of at most 200 MiB (JSON 20 MiB), PNG chunk lengths are added in 64
// bits, inflated text stops at 20 MiB and one byte, and a large video is searched
// only in its first and last 16 MiB.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Json.h"
#include "generate/WorkflowConverter.h"

namespace brevanto::WorkflowFile {

struct Found {
  Json json;  // the workflow as found (its graph or its prompt)
  WorkflowConverter::Format format = WorkflowConverter::Format::ui;
  std::optional<Json> apiPrompt;  // a prompt found beside a workflow
  std::string container;          // "png", "webp", "video", "json" or "bvflow"
};

inline constexpr std::uint64_t kLargestBinary = 209'715'200;
inline constexpr std::uint64_t kLargestJson = 20'971'520;
inline constexpr std::uint64_t kSearchWindow = 33'554'432;
inline constexpr std::uint64_t kSearchedEnd = 16'777'216;

// A local file: refused (ImportError badURL) unless it is a regular file; too large
// by its extension and size (tooLarge) before it is read. Throws ImportError or
// FileError.
Found read(const std::filesystem::path& file);
// Bytes of a file or a download. Throws ImportError.
Found find(std::string_view bytes);

// The text chunks of a PNG by keyword (the later of two wins).
std::map<std::string, std::string> pngTextChunks(std::string_view png);
// A zlib stream's text, at most kLargestJson bytes; none when it doesn't inflate.
std::optional<std::string> inflate(std::string_view stream);
// Every start of `needle` in `haystack`, overlapping ones too.
std::vector<std::size_t> offsets(std::string_view needle, std::string_view haystack);

}  // namespace brevanto::WorkflowFile
