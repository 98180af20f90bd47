#pragma once
// Thread: any. JSON text from outside the program (a request to the agent server, the
// arguments of a command, a service's answer, a line of a log), read by parseJson's
// own reader with its depth limit, kDeepestJson, where a failure is answered rather
// than thrown.

#include <optional>
#include <string>
#include <string_view>

#include "foundation/Json.h"

namespace brevanto {

// Why text was not read as JSON: one sentence, and whether it was refused for its
// nesting alone (such text is never handed to the parser, well-formed or not).
struct JsonFailure {
  std::string sentence;
  bool tooDeep = false;
};

// The value the text holds, or none with why in *failure.
std::optional<Json> tryParseJson(std::string_view text, JsonFailure* failure = nullptr);

// The same for text that must hold a document: an object or an array at the top (a
// bare number, text, true, false or null is refused like text that isn't JSON).
std::optional<Json> tryParseJsonDocument(std::string_view text, JsonFailure* failure = nullptr);

}  // namespace brevanto
