#pragma once
// brevanto read-page LOCATION [--file] --out DIR [--load-limit MS]: reads one web
// page (an https link) or local HTML file (--file) in Chromium offscreen and leaves
// DIR/page.json, {"value": the page script's text or null} or {"failure": sentence,
// "timedOut": bool}, and DIR/snapshot.png when a picture was taken. Runs in the
// page program, on the GUI thread of its QApplication.

#include <string>
#include <vector>

namespace brevanto::web {

// The arguments after "read-page"; the program's exit status.
int readPageCommand(const std::vector<std::string>& args);

}  // namespace brevanto::web
