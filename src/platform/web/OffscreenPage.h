#pragma once
// Thread: the GUI thread of a QApplication, in a process of its own (Chromium's
// browser runs in it). One composition page loaded offscreen at a fixed size,
// every request outside its read folder refused, moved to page times on request
// and drawn to pictures with their transparency.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <QImage>

#include "foundation/JsonFwd.h"

namespace brevanto::web {

struct PageInfo {
  std::string id;
  double duration = 0;  // seconds; 0 when the page gives none
  int width = 0, height = 0;
};

class OffscreenPage {
 public:
  struct Options {
    int width = 1920, height = 1080;
    std::filesystem::path readFolder;  // the page reads files inside it only
    const Json* variables = nullptr;   // the caller's variables, or none
    double durationSeconds = 0;        // 0: the page's own
    std::chrono::milliseconds loadLimit{15000};
    std::chrono::milliseconds frameLimit{2000};
    // The anime library's script file, put into pages that call it; empty or
    // missing: such pages run without it.
    std::filesystem::path animeLibrary;
    // Scripts put in at the document's start after the page clock, in this order
    // around the anime library: the fonts' rules, then the map libraries and data.
    // Empty: none. Each runs on its own, so one that throws leaves the rest.
    std::string fontScript, mapScript;
  };

  explicit OffscreenPage(Options options);
  ~OffscreenPage();
  OffscreenPage(const OffscreenPage&) = delete;
  OffscreenPage& operator=(const OffscreenPage&) = delete;

  // Loads the page once. Throws brevanto::Error when it does not load within the
  // limit or has no composition root.
  PageInfo load(const std::filesystem::path& page);
  // The page at `seconds`, width x height, premultiplied ARGB. Times come in any
  // order. Throws brevanto::Error when the page does not settle within the limit.
  QImage frame(double seconds);
  // Requests refused so far (outside the folder, or to the network).
  int refusedRequests() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace brevanto::web
