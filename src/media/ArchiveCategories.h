#pragma once
// Thread: any (pure). Ready-made searches to browse by, and what the archive
// searches leave out: recordings of legislative hearings and the like, told by the
// words of their titles.

#include <string>
#include <string_view>
#include <vector>

namespace brevanto::ArchiveCategories {

struct Category {
  std::string id;      // stable key, lower case
  std::string title;   // what the person reads
  std::string symbol;  // the symbol shown with it
  std::string query;   // the words it searches
  bool operator==(const Category&) const = default;
};

// The categories of a gallery tab ("images", "videos", "gifs", "sounds", "music");
// any other name, in any other case, has none.
const std::vector<Category>& gallery(std::string_view tab);

// True when a word of the text (lower-cased, "c-span" read as "cspan", cut into runs
// of letters) is one of the proceedings words: hearing, senate, committee, budget …
bool isProceedings(std::string_view text);

}  // namespace brevanto::ArchiveCategories
