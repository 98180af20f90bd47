#pragma once
// Thread: any (pure). Makes the words of a composition page written elsewhere into
// variables the editor can change: each visible text becomes a declared "string"
// variable whose default is the text as written. An element holding only text is
// marked data-var-text, a loose text node is wrapped in a bv-text element that is,
// and a script string that reads as words is asked of window.__bvT first; the page
// runtime puts the values in. The page's declaration on its html tag gains the new
// variables after the ones it had.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevanto::CompositionTextVariables {

// The passes, a bit set; other bits are ignored.
inline constexpr std::int64_t kElementPass = 1;
inline constexpr std::int64_t kTextNodePass = 2;
inline constexpr std::int64_t kScriptStringPass = 4;
inline constexpr std::int64_t kAllPasses = 7;
// No more variables than this are added to one page.
inline constexpr int kMostVariables = 40;

// The page with its texts made variables, or the page unchanged, byte for byte, when
// nothing qualifies or the page cannot be worked on (no html tag, no body, a
// declaration that does not read). Never fails.
std::string extract(std::string_view html, std::int64_t passes);

// The label a tag's id or first class gives ("main-title" → "Main title",
// "heroSubHeading" → "Hero sub heading", "txt-headline big" → "Headline"); nothing
// when neither gives a word with a letter. Takes an opening tag or its attribute list.
std::optional<std::string> label(std::string_view tag);

// Whether a script string's content reads as words for a viewer rather than code.
bool isDisplayText(std::string_view text);

}  // namespace brevanto::CompositionTextVariables
