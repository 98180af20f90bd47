#include "compositor/EditorLog.h"

#include <cstdio>
#include <mutex>

namespace brevanto {

namespace {

std::mutex gMutex;
std::function<void(const std::string&)> gSink;

}  // namespace

std::string loggable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
  return out;
}

void logEditorError(std::string_view message) {
  const std::string line = std::string(message);
  std::lock_guard lock(gMutex);
  if (gSink) {
    gSink(line);
    return;
  }
  std::fprintf(stderr, "editor: %s\n", line.c_str());
}

void setEditorLogSink(std::function<void(const std::string&)> sink) {
  std::lock_guard lock(gMutex);
  gSink = std::move(sink);
}

}  // namespace brevanto
