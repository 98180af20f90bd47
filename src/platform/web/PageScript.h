#pragma once
// Thread: any. The script a read page is asked with once it has loaded: its value
// is one JSON text with the page's title, site, author, description, main text,
// colours, fonts and calls to action, as the page itself computes them.

#include <string>

namespace brevanto::web {

std::string pageReadingScript();

}  // namespace brevanto::web
