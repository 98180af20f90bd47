#pragma once
// Thread: any (the catalogues never change once read). The snapshot of the lumasto
// library's catalogue that the program carries beside itself: music, sound effects,
// stock pictures and videos, and memes, each a file "lumasto-<word>.json" of the
// service's entries. It lets the library be searched and its ids resolved without a
// key or a connection. A catalogue whose file is missing or does not read whole is
// empty.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Json.h"
#include "stock/LibraryItem.h"

namespace brevanto {

class LumastoCatalog {
 public:
  // One entry as the service publishes it; only "id" and "r2_key" are required.
  struct Entry {
    std::string id;
    std::optional<std::string> title, artist, licence, attribution;
    std::optional<std::vector<std::string>> moods;
    std::optional<std::string> genre, energy;
    std::optional<std::vector<std::string>> niches;
    std::optional<std::string> category;
    std::optional<std::string> tags;  // one text of tags
    std::optional<std::string> kind;  // "image" or "video" in the stock catalogue
    std::string r2Key;
    std::optional<std::string> previewKey, thumbKey;
    std::optional<std::int64_t> width, height;
    std::optional<double> durationMs;
    std::optional<std::string> orientation, credit;

    bool operator==(const Entry&) const = default;
    static Entry fromJson(const Json& j);  // throws JsonError
    Json toJson() const;

    // The lower-cased words an entry is found by: its title, genre, energy,
    // category, tags, orientation, moods and niches cut at every character that is
    // neither a letter nor a digit.
    std::set<std::string> words() const;
  };

  std::vector<Entry> music, sfx, stock, memes;

  // The address a catalogue file's storage key is fetched from: the service's
  // built-in address and "/v1/public/" (the base-address setting does not apply).
  static std::string publicPrefix();

  // The entries of a file, in file order; empty when the file is missing, does not
  // read, or any entry fails to decode.
  static std::vector<Entry> loadFile(const std::filesystem::path& file);
  // The entries of a file's bytes, as loadFile reads them.
  static std::vector<Entry> loadBytes(std::string_view bytes);
  // The four files of a folder.
  static LumastoCatalog load(const std::filesystem::path& folder);
  // The program's own catalogue (share/brevanto/lumasto beside the executable,
  // else the files built into the program), read once on first use.
  static const LumastoCatalog& bundled();

  // Music, sound effects, or the stock entries whose kind is exactly "image" or
  // "video", in file order.
  std::vector<Entry> entries(LibraryItem::Kind kind) const;

  static LibraryItem item(const Entry& entry, LibraryItem::Kind kind);

  // Entries scored by how many query words (those of the query and the mood, two
  // characters or more) they hold, a word also matching entry words it begins
  // that are at most 3 characters longer; best first, ties in list order. No query
  // word: the first `limit` entries as they are. `list` replaces the kind's
  // catalogue.
  std::vector<LibraryItem> search(LibraryItem::Kind kind, const std::optional<std::string>& query,
                                  const std::optional<std::string>& mood, std::size_t limit,
                                  const std::vector<Entry>* list = nullptr) const;

  // The item of an id, with or without "lumasto:": music, then sound effects,
  // stock images, stock videos, then memes (as images).
  std::optional<LibraryItem> item(std::string_view id) const;
};

}  // namespace brevanto
