#pragma once
// Thread: any. Base64 (RFC 4648, with padding) for bytes stored in JSON text.

#include <optional>
#include <string>
#include <string_view>

namespace brevanto {

std::string base64Encode(std::string_view bytes);
// Nothing when the text is not well-formed Base64 (wrong length, a character
// outside the alphabet, misplaced padding).
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace brevanto
