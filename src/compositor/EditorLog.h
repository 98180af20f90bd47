#pragma once
// Thread: any. The editor's log (category "editor"): one line per event, on the
// standard error stream unless a test or the application takes the lines. Text
// from files is made printable before it reaches a line.

#include <functional>
#include <string>
#include <string_view>

namespace brevanto {

void logEditorError(std::string_view message);

// Sends the lines elsewhere (empty function: back to the standard error stream).
void setEditorLogSink(std::function<void(const std::string&)> sink);

// Control characters of outside text replaced, so a line stays one line.
std::string loggable(std::string_view text);

}  // namespace brevanto
