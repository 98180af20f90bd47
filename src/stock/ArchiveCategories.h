#pragma once
// Thread: any (pure). Ready-made searches to browse by, and what the archive
// searches leave out: recordings of legislative hearings and the like, told by the
// words of their titles.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stock/ArchiveLibrary.h"
#include "stock/MovingImageArchive.h"

namespace brevanto::ArchiveCategories {

struct Category {
  std::string id;                           // stable key, lower case
  std::string title;                        // what the person reads
  std::string symbol;                       // the symbol shown with it
  std::string query;                        // the words it searches
  std::optional<int> fromYear{}, toYear{};  // the years it keeps (decades only)
  bool operator==(const Category&) const = default;
  // A film category's words as an archive title query, "title:(a OR b)"; empty
  // when it has no words (the decades).
  std::string titleQuery() const;
};

// The categories of a gallery tab ("images", "videos", "gifs", "sounds", "music");
// any other name, in any other case, has none.
const std::vector<Category>& gallery(std::string_view tab);

// True when a word of the text (lower-cased, "c-span" read as "cspan", cut into runs
// of letters) is one of the proceedings words: hearing, senate, committee, budget …
bool isCivic(std::string_view text);

// The archive's film categories: twelve topics, then the decades from the 1920s to
// the 1970s (no words, their years).
const std::vector<Category>& film();
// The archive's record categories: 78rpm genres, their queries already in the
// archive's search syntax.
const std::vector<Category>& music();
// The first category of the kind whose id, or whose title in lower case, is the text
// trimmed and in lower case; none when no category is.
std::optional<Category> find(std::string_view text, ArchiveLibrary::Kind kind);
// The films of a category: those whose titles are not proceedings, searched with its
// words and years, at most `limit`.
std::vector<MovingImageArchive::Film> films(const std::vector<MovingImageArchive::Film>& films,
                                            const Category& category, int limit);

}  // namespace brevanto::ArchiveCategories
