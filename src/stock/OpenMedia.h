#pragma once
// Thread: main (requests run on the main thread's event loop). Openly licensed
// pictures, videos and sounds from four outside sources (Wikimedia Commons,
// Openverse, the NASA image library and Pexels) as uniform hits with a licence
// label and a credit line: each source's request and the reading of its answer,
// the search that asks several sources at once and merges their answers, and the
// download of a chosen hit. The sources' addresses are settings, so stand-ins can
// take their place; the Pexels key comes from the secret store at every use.

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QUrl>

#include "foundation/Error.h"
#include "foundation/Json.h"

namespace brevanto {

class SecretStore;
class Settings;

namespace OpenMedia {

enum class Provider { commons, openverse, nasa, pexels };
enum class Kind { image, video, audio };

inline constexpr std::array<Provider, 4> kProviders{Provider::commons, Provider::openverse, Provider::nasa,
                                                    Provider::pexels};

std::string_view rawText(Provider provider);  // "commons", "openverse", "nasa", "pexels"
std::string_view title(Provider provider);    // "Wikimedia Commons", "Openverse", "NASA", "Pexels"
std::string_view rawText(Kind kind);          // "image", "video", "audio"
std::optional<Provider> providerNamed(std::string_view raw);
std::optional<Kind> kindNamed(std::string_view raw);
// Commons and Openverse carry images and sounds, NASA and Pexels images and videos.
bool carries(Provider provider, Kind kind);
// The provider whose raw value is the id's text before its first colon.
std::optional<Provider> providerOfResultID(std::string_view id);
// Whether the address's host holds the provider's raw value (case kept); false
// without a host.
bool owns(Provider provider, const QUrl& url);

struct Licence {
  std::string name;
  bool shareAlike = false;
  bool operator==(const Licence&) const = default;
};

struct Found {
  Provider provider = Provider::commons;
  Kind kind = Kind::image;
  std::string sourceID;
  std::string title;
  std::optional<std::string> creator;
  Licence licence;
  std::string page;
  std::optional<std::string> thumbURL;
  std::optional<std::string> fileURL;
  std::optional<double> durationMs;
  std::optional<int> width, height;

  bool operator==(const Found&) const = default;
  // The provider's raw value, ":" and the source's id.
  std::string id() const;
  // "“Title” by Creator, CC BY 4.0, via Openverse: https://…"
  std::string credit() const;
  Json toJson() const;
};

class OpenMediaError : public Error {
 public:
  enum class Case { http, noFile, noProvider, tooLarge, noPexelsKey };
  static OpenMediaError http(std::optional<Provider> provider, int status);
  static OpenMediaError noFile(const std::string& title);
  static OpenMediaError noProvider(Kind kind);
  static OpenMediaError tooLarge(const std::string& title, long long bytes);
  static OpenMediaError noPexelsKey();
  Case which() const { return case_; }

 private:
  OpenMediaError(Case c, std::string sentence) : Error(std::move(sentence)), case_(c) {}
  Case case_;
};

// A source's licence code as a label, or none when it is not admitted (non-commercial,
// no-derivatives, unknown, or share-alike while that is not allowed).
std::optional<Licence> licence(std::string_view code, const std::optional<std::string>& version, bool allowShareAlike);
// HTML tags removed, three entities decoded, white space runs made one space, trimmed.
std::string plainText(const std::string& html);
// "https://…/photo/green-leaves-123/" gives "Green leaves"; none without words.
std::optional<std::string> titleFromPageURL(const std::string& page);

// Each source's answer read into hits, in the source's order; never throws.
std::vector<Found> parseCommons(const QByteArray& body, Kind kind, bool shareAlike, int limit);
std::vector<Found> parseOpenverse(const QByteArray& body, Kind kind, bool shareAlike);
std::vector<Found> parseNASA(const QByteArray& body, Kind kind, const std::string& pageBase);
std::vector<Found> parsePexels(const QByteArray& body, Kind kind);

// The links of a NASA item's asset list worth fetching, best first: at most one per
// preferred ending ("~large.mp4" … for video, "~large.jpg" … for pictures), made https
// with spaces encoded; never the original video.
std::vector<std::string> nasaAssetCandidates(const std::vector<std::string>& files, Kind kind);
// The name a downloaded hit is kept under in the open folder: its id made file-safe
// (runs of other characters than letters, digits, ".", "_" and "-" become one "-"),
// at most 120 characters, then "." and the link's extension (lower case; "mp4",
// "mp3" or "jpg" by kind when it has none).
std::string downloadName(const Found& hit, const QUrl& file);

// The "User-Agent" of every request: "Brevanto/1.0 (ADDRESS; E-MAIL)".
std::string userAgent(std::string_view webAddress, std::string_view contactEmail);

// Round robin over the lists: every list's first hit, then every second one, and so on.
std::vector<Found> merge(const std::vector<std::vector<Found>>& lists);

// Puts the hits into a cache under their ids, emptying it first when it holds more than 500.
void rememberResults(std::map<std::string, Found, std::less<>>& cache, const std::vector<Found>& hits);

namespace settings_keys {
inline constexpr std::string_view commonsURL = "media.commons.baseURL";
inline constexpr std::string_view openverseURL = "media.openverse.baseURL";
inline constexpr std::string_view nasaURL = "media.nasa.baseURL";
inline constexpr std::string_view nasaPageURL = "media.nasa.pageURL";
inline constexpr std::string_view pexelsURL = "media.pexels.baseURL";
// The product's web address and contact e-mail address, named in the user agent.
inline constexpr std::string_view webAddress = "product.webAddress";
inline constexpr std::string_view contactEmail = "product.contactEmail";
// The name each address had before; read when the new one is not set.
std::string_view earlierName(std::string_view key);
}  // namespace settings_keys

// The largest open-media file a download takes.
inline constexpr long long kLargestFile = 250'000'000;

class Client {
 public:
  struct Environment {
    // The Pexels key; none or empty: Pexels is not asked.
    std::function<std::optional<std::string>()> pexelsKey;
    // A source's base address as set; empty: the built-in one.
    std::function<std::string(std::string_view key)> setting;
    // Where downloaded files are kept.
    std::filesystem::path openFolder;
    // The "User-Agent" of every request; empty: the product's own.
    std::string userAgent;
  };
  // The secret store's "pexels.apiKey", the addresses from the settings, downloads
  // under `cacheFolder` / "library" / "open".
  static Environment standard(Settings& settings, SecretStore& secrets, const std::filesystem::path& cacheFolder);

  explicit Client(Environment environment);

  bool isAvailable(Provider provider) const;
  // The base address of a source (or of NASA's item pages), without a trailing "/".
  std::string baseURL(std::string_view key) const;
  // The address one source is asked.
  QUrl searchURL(Provider provider, Kind kind, const std::string& query, bool shareAlike, int limit) const;

  // One source's hits. Throws OpenMediaError (a refusal, Pexels without a key) or
  // Error with the transport's sentence.
  QCoro::Task<std::vector<Found>> searchOne(Provider provider, Kind kind, std::string query, bool shareAlike,
                                            int limit);
  // The listed sources (all four when none) that carry the kind and can be asked,
  // at once; their hits merged in finishing order, at most `limit`. Throws the
  // first failure only when every source failed, noProvider when none can be asked.
  QCoro::Task<std::vector<Found>> search(Kind kind, std::string query, std::optional<std::vector<Provider>> providers,
                                         bool shareAlike, int limit);
  // The hit's file in the open folder (made when missing), fetched first when it is
  // not there yet, at most kLargestFile bytes over https. A NASA hit's file is the
  // best of its asset list that is not announced as larger. Throws OpenMediaError
  // (noFile, tooLarge, http), DownloadFailure (notHTTPS, transport) or Error.
  QCoro::Task<std::filesystem::path> download(Found hit);
  // The links of a NASA item's asset list, in the list's order.
  QCoro::Task<std::vector<std::string>> nasaAssetFiles(std::string nasaID);
  const std::string& userAgent() const { return userAgent_; }
  // The body of a 2xx answer to a GET (at most 16 MB); another status throws http
  // naming `asked` (else the provider whose name the host holds, else none).
  QCoro::Task<QByteArray> fetch(QUrl url, std::optional<std::string> authorization,
                                std::optional<Provider> asked = std::nullopt);

 private:
  Environment environment_;
  std::string userAgent_;
};

}  // namespace OpenMedia
}  // namespace brevanto
