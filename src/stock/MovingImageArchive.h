#pragma once
// Thread: main (requests run on the main thread's event loop). The Moving Image
// Archive: public-domain films already cut into shots. Its film catalogue, kept on
// disk for a week; that catalogue searched by title words and years; and the shots
// of one film, read from the film's page. The host and the cache folder are given,
// so a stand-in can take their place.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QUrl>

#include "foundation/Json.h"

namespace brevanto {

class Settings;

namespace mia_settings {
// The site's base address. There is no built-in one: until it is set, nothing is asked
// and every request fails with kNoAddress.
inline constexpr std::string_view baseURL = "movingImageArchive.baseURL";
inline constexpr std::string_view kNoAddress =
    "Archive films need the Moving Image Archive's address: set \"movingImageArchive.baseURL\" in Brevanto's settings.";
}  // namespace mia_settings

namespace MovingImageArchive {

struct Film {
  std::string slug;
  std::string title;
  std::optional<int> year;
  std::optional<double> durationSeconds;
  std::optional<int> shotCount;
  std::optional<std::string> thumbnailUrl;
  bool operator==(const Film&) const = default;
};

struct Clip {
  std::string id;
  std::optional<std::string> sourceSlug;
  std::string sourceTitle;
  std::optional<int> sourceYear;
  std::optional<int> position;  // from 0
  std::optional<double> startSeconds;
  double durationSeconds = 0;
  std::string videoUrl;
  std::optional<std::string> thumbnailUrl;
  std::optional<std::string> colorMode;
  std::optional<std::string> aspectRatio;
  bool operator==(const Clip&) const = default;
};

// JSON under the field names; absent optional fields are left out. Reading gives
// none when a required field is missing or of the wrong type.
Json toJson(const Film& film);
std::optional<Film> filmFromJson(const Json& json);
std::optional<Clip> clipFromJson(const Json& json);

// At most `limit` films whose titles hold a word of the query (every film without
// words), within the years (a film without a year only when no bound is given),
// ranked by words matched, then by shot count; ties keep catalogue order.
std::vector<Film> search(const std::vector<Film>& films, std::string_view query, std::optional<int> fromYear,
                         std::optional<int> toYear, int limit);
// The shots a film page holds, each once, ordered by position.
std::vector<Clip> parseClips(const QByteArray& page);
// Whether a text can be a film's slug (letters, digits and "-").
bool isSlug(std::string_view slug);
// Whether a text can be a shot's id: 36 lower-case hexadecimal digits and hyphens.
bool isShotId(std::string_view id);
// "Title (year). Moving Image Archive, <site>. Public domain."
std::string credit(const Clip& shot, const std::string& baseURL);

// A shot's picture for a caller that looks at it: its JPEG bytes and a caption
// ("mia:<id> · shot N at 4.3 s", the number being the shot's length).
struct Thumbnail {
  std::string label;
  QByteArray bytes;
};

class Client {
 public:
  // The largest picture a thumbnail may be, and how long one may take.
  static constexpr qsizetype kLargestThumbnail = 400'000;
  static constexpr int kThumbnailTimeoutMs = 60'000;

  // The base address's text as set (empty until the person sets it) and the folder of the
  // catalogue's copy ("mia-films.json" inside it).
  Client(std::function<std::string()> baseURL, std::filesystem::path cacheFolder);
  // The setting's address; the copy in Brevanto/library of the user's caches.
  static Client standard(Settings& settings);

  std::string baseURL() const;
  std::filesystem::path cacheFile() const { return cacheFolder_ / "mia-films.json"; }

  // The whole catalogue: the copy when it is younger than a week and not empty,
  // else every page fetched, joined (each slug once) and written as the new copy.
  // Throws ArchiveLibrary::ArchiveError or Error with a sentence.
  QCoro::Task<std::vector<Film>> loadFilms();
  // The shots of a film in order. A slug that is not one is refused before any request.
  QCoro::Task<std::vector<Clip>> clips(std::string slug);
  // The shot's video in `folder` as its id with ".mp4", fetched first when it is not
  // there. An id that is not a shot's is refused before the folder is looked at, and
  // only a secure address is fetched. Throws
  // ArchiveLibrary::ArchiveError, DownloadFailure or Error.
  QCoro::Task<std::filesystem::path> download(Clip shot, std::filesystem::path folder);
  // The pictures of the shots, in their order, fetched one after another from secure
  // addresses; a shot whose picture fails, is not a 2xx answer or is too large is
  // left out. Never throws.
  QCoro::Task<std::vector<Thumbnail>> shotThumbnails(std::vector<Clip> shots);
  // The address when it may be fetched: https only.
  static std::optional<QUrl> fetchable(const std::string& address);

 private:
  QCoro::Task<QByteArray> fetch(std::string path);
  std::function<std::string()> baseURL_;
  std::filesystem::path cacheFolder_;
};

}  // namespace MovingImageArchive
}  // namespace brevanto
