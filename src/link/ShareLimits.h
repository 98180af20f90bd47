#pragma once
// Thread: any. The rules both ends of a share keep: how big a shared file may be,
// the piece size files travel in, the formats a shared link or text may ask for, the
// cleaning of a name that came from the other device and a file's SHA-256.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "link/LinkMessages.h"

namespace brevanto {

namespace ShareOptions {
// The script formats a shared link or text may ask for: its `format` id and label.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> formats{{
    {"general", "Talking video"},
    {"coding", "Coding tutorial"},
    {"short", "Short"},
    {"talk", "Talk or presentation"},
}};
std::optional<std::string_view> formatLabel(std::string_view id);
}  // namespace ShareOptions

namespace ShareLimits {
inline constexpr std::int64_t chunkBytes = 512 * 1024;
inline constexpr std::int64_t maxFileBytes = 4LL * 1024 * 1024 * 1024;
inline constexpr std::int64_t maxTakeBytes = 64LL * 1024 * 1024 * 1024;
inline constexpr std::size_t digestPiece = 1024 * 1024;

// A share refused before it is sent; what() is the sentence for the person.
class Rejected : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A camera take or a shoot's take may be 64 GiB; anything else 4 GiB.
std::int64_t maxBytes(const SharedItem& item);
// The limit in whole MB (4096, 65536), as the refusals name it.
std::string limitText(std::int64_t limit);
// Whether a link is a web address: it parses and its scheme is http or https, in
// any case.
bool isWebAddress(const std::optional<std::string>& url);

// One harmless file name from any name or path the other device sent: its last
// part, with "/", "\", ":" and line breaks made "-", trimmed, at most 120
// characters; "document" for one left empty or made only of "-" and ".".
std::string safeFileName(std::string_view name);
// The file's SHA-256, read in 1 MiB pieces. Throws std::system_error when the file
// cannot be opened or read.
std::string sha256(const std::filesystem::path& file);
}  // namespace ShareLimits

}  // namespace brevanto
