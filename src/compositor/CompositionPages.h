#pragma once
// Thread: any (it blocks while the page renderer runs). The frames of HTML
// composition items: rendered once by the page renderer program, each in a process
// of its own with a time limit, and kept in a cache folder keyed by everything the
// picture depends on, so a second build reads them back.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "compositor/CompositionWorker.h"
#include "foundation/JsonFwd.h"
#include "model/composition/FrameSequence.h"
#include "model/composition/LookRules.h"
#include "model/timeline/Track.h"

namespace brevanto {

struct PageRendering {
  std::filesystem::path program;  // the page renderer; empty: beside this program
  std::filesystem::path cache;    // the frames' folder; empty: the person's cache
  std::chrono::milliseconds loadLimit{15000};
  std::chrono::milliseconds frameLimit{2000};
  double fps = 30;
  CompositionWorker::Options worker;  // pages only the outside renderer draws
};

// The frames' folder name: 32 hexadecimal digits of a digest over the page's bytes,
// the merged variables (keys in order), "WxH|ms|fps|format" and the files the page
// names (by name, size and change time).
std::string compositionCacheKey(std::string_view page, const Json& variables, int width, int height, double durationMs,
                                double fps, std::string_view namedFiles = {});

// The page renderer's places: beside the running program, then where an install
// puts it beside the whole program.
std::filesystem::path defaultPageRenderer();
// "Brevanto/compositions" under $XDG_CACHE_HOME (else ~/.cache); empty without either.
std::filesystem::path defaultCompositionCache();
// The person's creator memory, "Brevanto/memory.json" under $XDG_DATA_HOME (else
// ~/.local/share), where the application keeps it; empty without either.
std::filesystem::path defaultMemoryFile();
// The person's brand as that memory holds it now; none without one or when it does not read.
std::optional<CreatorBrand> personsBrand();

// The frames of one composition item at its box on a canvas of width x height. The
// page is the item's file inside the project; the item's variables are laid over
// `variables`. Pages with video or audio go to the outside renderer. Renders of one
// item at once in this process share one. Throws brevanto::Error naming why when
// the page is not inside the project, the item is larger than 8192 pixels a side or
// longer than an hour, the renderer is missing, fails, crashes or runs past its limit.
FrameSequence renderCompositionItem(const TrackItem& item, const std::filesystem::path& projectFolder,
                                    const CompositionVariables& variables, double width, double height,
                                    const PageRendering& rendering);

// One picture of a page as a PNG file `out`: the page drawn at frameWidth x
// frameHeight for `durationSeconds` (0: its own length), taken at the larger of
// `share` of the page's length and `least` seconds, scaled to stillWidth x
// stillHeight. The page reads only its own folder and never the network. Throws
// brevanto::Error naming why like renderCompositionItem.
void renderPageStill(const std::filesystem::path& page, const CompositionVariables& variables, double durationSeconds,
                     int frameWidth, int frameHeight, int stillWidth, int stillHeight, const std::filesystem::path& out,
                     const PageRendering& rendering, double share = 0.6, double least = 0.5);

// How many pages were rendered (not read back) by this process.
std::size_t pagesRendered();

}  // namespace brevanto
