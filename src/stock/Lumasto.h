#pragma once
// Thread: main (requests run on the main thread's event loop). The lumasto media
// library: its item record, the search of its music, sound and image collections
// with the person's key, and downloads of its files into a cache folder per kind.
// The key comes from the secret store at every use and goes only into the
// request's header; the address is a setting, so a stand-in can take its place.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QUrl>

#include "foundation/Error.h"
#include "foundation/Json.h"
#include "stock/LibraryItem.h"
#include "stock/LumastoCatalog.h"

namespace brevanto {

class SecretStore;
class Settings;

// A refusal of the library; what() is the sentence the person reads.
class LibraryError : public Error {
 public:
  enum class Case { http, noKey, badResponse, badAddress, tooLarge };
  static LibraryError http(int status, std::string_view body);
  static LibraryError noKey();
  static LibraryError badResponse();
  static LibraryError badAddress();
  static LibraryError tooLarge();
  Case which() const { return case_; }

 private:
  LibraryError(Case c, std::string sentence) : Error(std::move(sentence)), case_(c) {}
  Case case_;
};

class LumastoLibrary {
 public:
  struct Environment {
    // The person's key; none or empty: no key.
    std::function<std::optional<std::string>()> key;
    // The base address's text as set; empty: the built-in one.
    std::function<std::string()> baseURL;
    // Where downloads are kept, one folder per kind below it.
    std::filesystem::path cacheFolder;
    // What is searched without a key, and for videos; none: nothing built in.
    const LumastoCatalog* catalogue = nullptr;
    // Where the catalogue's files are fetched from; empty: the service's public
    // file prefix (LumastoCatalog::publicPrefix).
    std::string filesPrefix;
  };
  // The secret store's "lumasto.apiKey" and the "lumasto.baseURL" setting, the
  // program's own catalogue; downloads under `cacheFolder` / "library".
  static Environment standard(Settings& settings, SecretStore& secrets, const std::filesystem::path& cacheFolder);

  // The largest file a download takes.
  static constexpr qint64 kLargestDownload = 250LL * 1000 * 1000;
  // The largest search answer read.
  static constexpr qint64 kLargestAnswer = 16LL * 1000 * 1000;
  // The largest sound effect a download takes: a few seconds of sound.
  static constexpr qint64 kLargestSoundEffect = 8LL * 1024 * 1024;

  explicit LumastoLibrary(Environment environment);

  std::string baseURL() const;

  // A wanted kind of background music: values of an entry's "genre", "energy" and
  // "moods", compared exactly.
  struct MusicProfile {
    std::set<std::string> genres, energies, moods;
  };
  static const MusicProfile& upbeatProfile();
  static const MusicProfile& cinematicProfile();
  // Whether a track makes poor background music: a slowed, sped-up, reverb or remix
  // version by its title, a genre or niche that doesn't sit under a voice, or
  // longer than 8 minutes.
  static bool isUnsuitable(const LumastoCatalog::Entry& entry);
  // The score bonus of a track's source, the first "-"-separated word of its id.
  static int sourceBonus(std::string_view source);
  struct MusicScore {
    int score = 0;
    double lengthMs = 0;  // 0 when the entry has none
  };
  // Source bonus, +3 for a wanted genre, +2 for a wanted energy, +1 a wanted mood,
  // +2 when at least `minDurationMs` long.
  static MusicScore musicScore(const LumastoCatalog::Entry& entry, const MusicProfile& profile, double minDurationMs);
  // One of the five best suitable tracks scoring 4 or more (ties by id), chosen by
  // the seed's hash, so that the same seed always gets the same track; none when no
  // track qualifies.
  static std::optional<LibraryItem> bestMusic(const MusicProfile& profile, std::string_view seed,
                                              const std::vector<LumastoCatalog::Entry>& entries, double minDurationMs);

  // The address a search of the service asks: the kind's endpoint, then "q" when
  // the query is not empty, then each filter with a value, in the map's order.
  QUrl searchURL(LibraryItem::Kind kind, const std::string& query,
                 const std::map<std::string, std::string>& filters) const;
  // With a key, one request and the items of its answer; without one, and always
  // for videos, up to 60 items of the built-in catalogue (mood from the filter
  // "mood", else "category"). Throws LibraryError (no key where the program carries
  // no catalogue of the kind, a refusal, an answer that is not an object) or Error
  // with the transport's sentence.
  QCoro::Task<std::vector<LibraryItem>> search(LibraryItem::Kind kind, std::string query,
                                               std::map<std::string, std::string> filters);
  // The body of a 2xx answer to an authorised GET; the key goes only to an https
  // address (or to a stand-in on this computer). Throws as search does, and
  // LibraryError::badAddress for any other address, tooLarge past kLargestAnswer.
  QCoro::Task<QByteArray> get(QUrl url);

  // The items of an answer's "items" (else "results") list, in order; objects
  // without a text "id" and "url" are skipped. Throws LibraryError::badResponse
  // for an answer that is not a JSON object.
  static std::vector<LibraryItem> parseItems(const QByteArray& body, LibraryItem::Kind kind);
  static std::optional<LibraryItem> parseItem(const Json& object, LibraryItem::Kind kind);

  // The built-in catalogue's item of an id ("lumasto:" and the entry's id, or the
  // entry's id alone); none without a catalogue.
  std::optional<LibraryItem> item(std::string_view id) const;

  // The catalogue titles of the sounds an automatic sound effect of a kind
  // ("whoosh", "pop", "riser") rotates through, in order; empty for other kinds.
  static const std::vector<std::string_view>& soundTitles(std::string_view kind);
  // The catalogue's sound number `variant` (wrapping round) of the kind's titles
  // that it holds, each title taken by its first entry; none when it holds none
  // of them or there is no catalogue.
  std::optional<LibraryItem> soundQueries(std::string_view kind, std::size_t variant) const;

  // The cached file of an item: kind folder, the id with "/" made "-" and kept to
  // file-safe characters (a name left empty, "." or ".." is "asset"), and the
  // address's extension ("jpg" for images, else "mp3", when it has none).
  std::filesystem::path cachedFile(const LibraryItem& item) const;
  // The item's file in the cache, fetched first when it is not there yet. Only
  // https addresses are fetched (and http ones on this computer, where a stand-in
  // serves them); the file is written whole or not at all. Throws LibraryError
  // or Error; LibraryError::tooLarge past `largest` bytes.
  QCoro::Task<std::filesystem::path> download(LibraryItem item, qint64 largest = kLargestDownload);

 private:
  Environment environment_;
};

}  // namespace brevanto
