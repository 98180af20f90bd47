#pragma once
// Thread: any. The emoji pictures the program carries (drawn from the colour emoji
// font when it is built), by the names emoji pops and reaction stickers use.

#include <optional>
#include <string>
#include <string_view>

namespace brevanto {

// "emoji-" + name + ".png": the picture's file name.
std::string emojiFileName(std::string_view name);

// The PNG bytes of the emoji of that name; nothing for a name the program does not carry.
std::optional<std::string> emojiPicture(std::string_view name);

}  // namespace brevanto
