// The built-in catalogue: entries read from their files (a bad entry empties a
// file), turned into items by kind, searched by words and found by id; and the
// library searching it without a key.
#include <gtest/gtest.h>

#include <fstream>

#include "stock/Lumasto.h"
#include "stock/LumastoCatalog.h"
#include "support/ScratchFolder.h"
#include "support/TaskTesting.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using Entry = LumastoCatalog::Entry;
using K = LibraryItem::Kind;

// Lets a test name only the fields it is about. An entry without r2_key is a bad one, so a missing
// key is filled in from the id: "a" gives "files/a.mp3". The id itself is required, as at() throws
// without it.
Entry entry(const Json& j) {
  Json full = j;
  if (!full.contains("r2_key")) full["r2_key"] = "files/" + j.at("id").get<std::string>() + ".mp3";
  return Entry::fromJson(full);
}

// Keeps the order of the items, so comparing the result checks the ranking as well as which
// entries were found.
std::vector<std::string> ids(const std::vector<LibraryItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.id);
  return out;
}

// The stream is a temporary that closes at the end of the statement, so the text is on disk before
// the catalogue reads it.
void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

TEST(LumastoCatalogue, EntriesBecomeItemsByKind) {
  const std::string prefix = LumastoCatalog::publicPrefix();
  EXPECT_EQ(prefix, "https://api.lumasto.com/v1/public/");
  // Fills both fields of each pair that competes, attribution with credit and preview with
  // thumbnail, so the checks show which one wins.
  const Entry song = entry({{"id", "ccmixter-dawn"},
                            {"title", "Dawn"},
                            {"artist", "Ola"},
                            {"moods", {"calm", "warm"}},
                            {"genre", "piano"},
                            {"energy", "low"},
                            {"attribution", "Dawn by Ola"},
                            {"credit", "unused"},
                            {"licence", "CC BY 4.0"},
                            {"duration_ms", 61000},
                            {"preview_key", "p/dawn.jpg"},
                            {"thumb_key", "t/dawn.jpg"}});
  const LibraryItem music = LumastoCatalog::item(song, K::music);
  EXPECT_EQ(music.id, "lumasto:ccmixter-dawn");
  EXPECT_EQ(music.title, "Dawn \u00B7 Ola");
  EXPECT_EQ(music.url, prefix + "files/ccmixter-dawn.mp3");
  EXPECT_EQ(music.durationMs, 61000);
  // One flat list in a fixed order: the moods first, then the genre, then the energy.
  EXPECT_EQ(music.tags, (std::vector<std::string>{"calm", "warm", "piano", "low"}));
  EXPECT_EQ(music.credit, "Dawn by Ola") << "the attribution before the credit";
  EXPECT_EQ(music.licence, "CC BY 4.0");
  EXPECT_EQ(music.thumbURL, prefix + "p/dawn.jpg") << "the preview before the thumbnail";

  struct Case {
    Json fields;
    K kind;
    std::string title;
  };
  // Music joins whichever of title and artist it has, so with neither the title is empty. A sound
  // falls back to its id. Images and videos take the category before the title, split it at
  // hyphens and capitalise each word, so "night-SKY" reads "Night Sky"; with neither they are
  // called "Lumasto".
  const Case cases[] = {
      {{{"id", "a"}}, K::music, ""},
      {{{"id", "a"}, {"artist", "Ola"}}, K::music, "Ola"},
      {{{"id", "whoosh"}}, K::sound, "whoosh"},
      {{{"id", "w"}, {"title", "Whoosh"}}, K::sound, "Whoosh"},
      {{{"id", "c"}, {"category", "city-skyline"}, {"title", "x"}}, K::image, "City Skyline"},
      {{{"id", "c"}, {"title", "night-SKY"}}, K::video, "Night Sky"},
      {{{"id", "c"}}, K::image, "Lumasto"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields.dump());
    EXPECT_EQ(LumastoCatalog::item(entry(c.fields), c.kind).title, c.title);
  }
  // Without a preview the thumbnail steps in; the next line shows that an entry with neither has
  // no picture address at all, not one made of the bare prefix.
  EXPECT_EQ(LumastoCatalog::item(entry({{"id", "x"}, {"thumb_key", "t.jpg"}}), K::image).thumbURL, prefix + "t.jpg");
  EXPECT_FALSE(LumastoCatalog::item(entry({{"id", "x"}}), K::image).thumbURL);
  // Written back with the same keys.
  EXPECT_EQ(Entry::fromJson(song.toJson()), song);
}

TEST(LumastoCatalogue, SearchScoresWordsAndKeepsTheListOrderOnTies) {
  // The order matters, since entries with equal scores are expected in it. "four" is the trap: its
  // title is too long a relative of "chill", and its "calm" stands only in the artist.
  const std::vector<Entry> list{
      entry({{"id", "one"}, {"title", "Morning"}, {"moods", {"calm"}}}),
      entry({{"id", "two"}, {"title", "Chilled Walk"}, {"genre", "lo-fi"}}),
      entry({{"id", "three"}, {"title", "Chillhop Beat"}, {"tags", "drums, loop"}, {"niches", {"study"}}}),
      entry({{"id", "four"}, {"title", "Chillwave"}, {"artist", "calm"}}),  // the artist is no search word
      entry({{"id", "five"}, {"title", "Chill"}, {"genre", "lo-fi"}, {"energy", "low"}}),
  };
  // The words are lower case and come from the title, the tags split at commas, and the niches.
  // The id "three" is not among them.
  EXPECT_EQ(list[2].words(), (std::set<std::string>{"chillhop", "beat", "drums", "loop", "study"}));
  // An empty catalogue is enough, because each search is handed its own list to look through.
  const LumastoCatalog none;
  struct Case {
    std::optional<std::string> query, mood;
    std::size_t limit;
    std::vector<std::string> found;
  };
  // Each matching word adds to the score: for "chill low", "five" scores two, "two" and "three"
  // one each. A mood counts as one more word and is no filter, so "drums" with "calm" finds
  // "three", which isn't calm. The limit cuts after ranking. A search without usable words returns
  // the start of the list, while a word that matches nothing, like "violin", returns nothing.
  const Case cases[] = {
      // chill matches chill, chilled and chillhop, not chillwave (four letters more).
      {"chill", std::nullopt, 60, {"lumasto:two", "lumasto:three", "lumasto:five"}},
      // lo-fi is two words, each counting: "two" and "five" score three, "three" one.
      {"chill lo-fi", std::nullopt, 60, {"lumasto:two", "lumasto:five", "lumasto:three"}},
      {"chill low", std::nullopt, 60, {"lumasto:five", "lumasto:two", "lumasto:three"}},
      {"drums", "calm", 60, {"lumasto:one", "lumasto:three"}},
      {std::nullopt, "study", 60, {"lumasto:three"}},
      {"chill", std::nullopt, 2, {"lumasto:two", "lumasto:three"}},
      // Only one-letter words: the first entries as they are.
      {"a b c", std::nullopt, 2, {"lumasto:one", "lumasto:two"}},
      {std::nullopt, std::nullopt, 60, {"lumasto:one", "lumasto:two", "lumasto:three", "lumasto:four", "lumasto:five"}},
      {"violin", std::nullopt, 60, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query.value_or("-") + " / " + c.mood.value_or("-"));
    EXPECT_EQ(ids(none.search(K::music, c.query, c.mood, c.limit, &list)), c.found);
  }
}

TEST(LumastoCatalogue, FilesReadWholeOrNotAtAllAndIdsResolveInOrder) {
  testing::ScratchFolder scratch;
  const fs::path folder = scratch.path();
  // The id "both" appears here and among the memes with different files, so the address found for
  // it tells which list was asked first.
  write(folder / "lumasto-music.json",
        R"([{"id": "abc", "r2_key": "m/abc.mp3", "title": "Abc"}, {"id": "both", "r2_key": "m/b.mp3"}])");
  write(folder / "lumasto-sfx.json", R"([{"id": "ding", "r2_key": "s/ding.mp3"}, {"id": "bad"}])");
  // One file serves two kinds, and each entry's kind field sorts it. The capital in "Image" leaves
  // "q" out without emptying the file, unlike a missing r2_key.
  write(folder / "lumasto-stock.json",
        R"([{"id": "p", "r2_key": "i/p.jpg", "kind": "image"}, {"id": "v", "r2_key": "v/v.mp4", "kind": "video"},
            {"id": "q", "r2_key": "i/q.jpg", "kind": "Image"}])");
  write(folder / "lumasto-memes.json", R"([{"id": "both", "r2_key": "x.jpg"}, {"id": "doge", "r2_key": "d.jpg"}])");
  const LumastoCatalog catalog = LumastoCatalog::load(folder);
  EXPECT_EQ(catalog.music.size(), 2u);
  EXPECT_TRUE(catalog.sfx.empty()) << "one entry without r2_key empties the file";
  // The two memes aren't counted here either, although looking up "doge" by its id below gives an
  // item of kind image.
  EXPECT_EQ(catalog.entries(K::image).size(), 1u) << "the kind must be exactly \"image\"";
  EXPECT_EQ(catalog.entries(K::video).size(), 1u);
  EXPECT_TRUE(LumastoCatalog::loadFile(folder / "missing.json").empty());

  // An empty kind means that the id must not be found; the url is then not looked at.
  struct Case {
    std::string id;
    std::optional<K> kind;
    std::string url;
  };
  const std::string prefix = LumastoCatalog::publicPrefix();
  // The "lumasto:" in front of an id is optional. "ding" is a sound entry in good order, yet it
  // can't be found, because its neighbour without r2_key emptied the whole file.
  const Case cases[] = {
      {"lumasto:abc", K::music, prefix + "m/abc.mp3"},
      {"abc", K::music, prefix + "m/abc.mp3"},
      {"both", K::music, prefix + "m/b.mp3"},  // music before memes
      {"v", K::video, prefix + "v/v.mp4"},
      {"lumasto:doge", K::image, prefix + "d.jpg"},
      {"ding", std::nullopt, ""},
      {"nothing", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto found = catalog.item(c.id);
    ASSERT_EQ(found.has_value(), c.kind.has_value());
    // The check above ensures that a found item comes with an expected kind, so c.kind may be
    // dereferenced after this line.
    if (!found) continue;
    EXPECT_EQ(found->kind, *c.kind);
    EXPECT_EQ(found->url, c.url);
  }
}

TEST(LumastoCatalogue, TheLibraryWithoutAKeySearchesItAndAsksNothing) {
  testing::ensureOffscreenApplication();
  LumastoCatalog catalog;
  // All 70 match both words of "calm piano" equally, so the search must cut them to 60 and, on a
  // tie throughout, begin with t0.
  for (int i = 0; i < 70; ++i)
    catalog.music.push_back(entry({{"id", "t" + std::to_string(i)}, {"title", "Calm piano " + std::to_string(i)}}));
  catalog.music.push_back(entry({{"id", "loud"}, {"title", "Loud"}, {"moods", {"angry"}}}));
  LumastoLibrary::Environment e;
  e.key = [] { return std::optional<std::string>(); };
  // An address nothing answers at: a request would fail the search.
  e.baseURL = [] { return std::string("http://127.0.0.1:9"); };
  // The library is given a pointer to the catalogue. It is declared before both libraries, so it
  // is destroyed after them.
  e.catalogue = &catalog;
  LumastoLibrary library(e);
  const auto found = testing::runTask(library.search(K::music, "calm piano", {}));
  ASSERT_TRUE(std::holds_alternative<std::vector<LibraryItem>>(found)) << std::get<std::string>(found);
  EXPECT_EQ(std::get<0>(found).size(), 60u);
  EXPECT_EQ(std::get<0>(found).front().id, "lumasto:t0");
  // With an empty query the mood alone selects. The category filter below is matched against the
  // same words, which is why "angry" finds the entry there too, though it stands among the moods.
  const auto mood = testing::runTask(library.search(K::music, "", {{"mood", "angry"}}));
  EXPECT_EQ(ids(std::get<0>(mood)), (std::vector<std::string>{"lumasto:loud"}));
  const auto category = testing::runTask(library.search(K::music, "", {{"category", "angry"}}));
  EXPECT_EQ(ids(std::get<0>(category)), (std::vector<std::string>{"lumasto:loud"}));
  // The library resolves ids as the catalogue does, here without the prefix.
  EXPECT_EQ(library.item("loud")->title, "Loud");

  // A kind the program carries no catalogue of still needs the key.
  const auto sounds = testing::runTask(library.search(K::sound, "", {}));
  EXPECT_EQ(std::get<std::string>(sounds), LibraryError::noKey().what());
  // Videos come from the catalogue even with a key.
  e.key = [] { return std::optional<std::string>("key"); };
  LumastoLibrary keyed(e);
  // The catalogue holds no videos, so the right answer is an empty list. A request to the dead
  // address would have brought a failure sentence instead, and that is how the two are told apart.
  const auto videos = testing::runTask(keyed.search(K::video, "calm", {}));
  ASSERT_TRUE(std::holds_alternative<std::vector<LibraryItem>>(videos)) << std::get<std::string>(videos);
  EXPECT_TRUE(std::get<0>(videos).empty());
}

}  // namespace
}  // namespace brevanto
