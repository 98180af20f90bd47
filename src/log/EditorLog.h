#pragma once
// Thread: any. The editor's log (the program's "editor" log category): one line per
// event, unless a test takes the lines. Text from files goes through printable()
// (foundation/Text.h) before it reaches a line.

#include <functional>
#include <string>
#include <string_view>

namespace brevanto {

void logEditorError(std::string_view message);
// A line of what happened, at the default level (not a problem).
void logEditorInfo(std::string_view message);

// Sends the lines elsewhere (empty function: back to the log category).
void setEditorLogSink(std::function<void(const std::string&)> sink);

}  // namespace brevanto
