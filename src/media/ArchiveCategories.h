#pragma once
// Thread: any (pure). What the archive searches leave out: recordings of
// legislative hearings and the like, told by the words of their titles.

#include <string_view>

namespace brevanto::ArchiveCategories {

// True when a word of the text (lower-cased, "c-span" read as "cspan", cut into runs
// of letters) is one of the proceedings words: hearing, senate, committee, budget …
bool isProceedings(std::string_view text);

}  // namespace brevanto::ArchiveCategories
