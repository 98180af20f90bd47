#pragma once
// Thread: any. The one conversation format of the language-model package and the
// assistant: who speaks, the text, attached images (whole encoded files), the tool
// calls an assistant message asks for and the call a tool message answers.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assistant/llm/LLMTool.h"
#include "foundation/EnumTable.h"
#include "foundation/JsonFwd.h"

namespace brevanto {

enum class LLMRole { system, user, assistant, tool };

template <>
struct EnumTable<LLMRole> {
  static constexpr std::array<std::pair<LLMRole, std::string_view>, 4> entries{{
      {LLMRole::system, "system"},
      {LLMRole::user, "user"},
      {LLMRole::assistant, "assistant"},
      {LLMRole::tool, "tool"},
  }};
};

struct LLMMessage {
  LLMRole role = LLMRole::user;
  std::string content;
  std::vector<std::string> images;  // each one complete JPEG, GIF, WebP or PNG file
  std::vector<LLMToolCall> toolCalls;
  std::optional<std::string> toolCallID;

  // The tool message answering one call.
  static LLMMessage toolResult(std::string callID, std::string content, std::vector<std::string> images = {});

  // The media type of an encoded image from its first bytes; "image/png" for
  // anything not recognised.
  static std::string_view mediaType(std::string_view image);

  // The messages with the images of all but the last `keeping` image-carrying
  // messages replaced by a note of how many there were.
  static std::vector<LLMMessage> dropOlderImages(std::vector<LLMMessage> messages, int keeping);

  // Stored form: images as Base64 text; "content", "images" and "toolCalls"
  // optional on reading and always written.
  static LLMMessage fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const LLMMessage&) const = default;
};

// What a tool hands back to the agent loop.
struct LLMToolOutput {
  std::string text;
  std::vector<std::string> images;
  bool operator==(const LLMToolOutput&) const = default;
};

}  // namespace brevanto
