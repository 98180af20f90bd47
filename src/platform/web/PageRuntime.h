#pragma once
// Thread: any. The scripts put into every composition page before its own: a page
// clock that moves only when the renderer seeks, a repeatable Math.random, the
// caller's variables, no sockets, and window.__bv with seek and settle.

#include <string>
#include <string_view>

#include "foundation/JsonFwd.h"

namespace brevanto::web {

// The one document-creation script for a page: the variables (data, never markup),
// the duration in seconds (0 for none), the page's size in pixels, and the row
// below the page where each seek's counter is stamped once the page has settled.
std::string pageStartScript(const Json& variables, double durationSeconds, int stampRow, int width, int height);

// The document-creation script that takes sockets, peer connections and event
// streams away from a page and its frames (the request filter does not see them all).
std::string noSocketsScript();

// Whether a page's markup calls the anime library (so it needs the library put in).
bool usesAnime(std::string_view pageText);
// The library's text followed by the registration that hands its timelines to the
// page's seek (window.__bvAnime(id, timeline)).
std::string animeScript(std::string_view library);

// The colour (0xRRGGBB) the stamp row shows once seek number `counter` settled.
unsigned stampColour(unsigned counter);

}  // namespace brevanto::web
