#pragma once
// Thread: main (requests run on the main thread's event loop). The Internet
// Archive's films and early sound recordings: its search with the rights of every
// hit decided (and why), the credit line of a hit, and the one file of an item worth
// playing or fetching. Keeps no state; the host is a setting, so a stand-in can
// take its place.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QUrl>

#include "foundation/Error.h"

namespace brevanto {

class Settings;

namespace archive_settings {
// The archive's base address; absent or empty: the built-in one.
inline constexpr std::string_view baseURL = "archive.baseURL";
inline constexpr std::string_view kDefaultBaseURL = "https://archive.org";
}  // namespace archive_settings

namespace ArchiveLibrary {

enum class Kind { film, music };
std::optional<Kind> kindNamed(std::string_view text);

struct Rights {
  bool cleared = false;
  std::string basis;  // the reason in words
  bool operator==(const Rights&) const = default;
};

struct Found {
  std::string identifier;
  std::string title;
  std::optional<int> year;
  std::optional<std::string> creator;
  std::string collection;  // the one credited; may be empty
  Rights rights;
  bool operator==(const Found&) const = default;
};

struct File {
  std::string name;
  std::string format;
  std::int64_t size = 0;
  std::int64_t height = 0;
  bool operator==(const File&) const = default;
};

class ArchiveError : public Error {
 public:
  enum class Case { http, noFile, tooLarge };
  static ArchiveError http(int status);
  static ArchiveError noFile(const std::string& identifier);
  static ArchiveError tooLarge(const std::string& identifier, std::int64_t size);
  Case which() const { return case_; }

 private:
  ArchiveError(Case c, std::string sentence) : Error(std::move(sentence)), case_(c) {}
  Case case_;
};

// Whether a hit may be reused, given its kind, credited collection, licence address and year.
Rights rights(Kind kind, const std::string& collection, const std::optional<std::string>& licence,
              std::optional<int> year, int currentYear);
// The hits of an advanced-search answer in its order; anything not of the expected shape gives none.
std::vector<Found> parseSearch(const QByteArray& body, Kind kind, int currentYear);
// The files an item's metadata lists, in order; entries without a name or a size are skipped.
std::vector<File> parseFiles(const QByteArray& body);
// The file worth using: for music the first VBR MP3, else the smallest MP3; for
// films the smallest MP4 at least 480 high, else the largest MP4.
std::optional<File> bestFile(const std::vector<File>& files, Kind kind);
// Whether a text can be an item identifier (letters, digits, ".", "_", "-").
bool isIdentifier(std::string_view identifier);

// A search or page of an archive site, with the program's user agent: only statuses
// 200 to 299 count. Throws ArchiveError, or Error "Couldn't reach <site>: …".
QCoro::Task<QByteArray> fetchPage(QUrl url, std::string site);

class Client {
 public:
  // The base address's text as set; empty: the built-in one.
  explicit Client(std::function<std::string()> baseURL = {});
  static Client standard(Settings& settings);

  std::string baseURL() const;
  QUrl searchURL(Kind kind, const std::string& query, int limit, int currentYear) const;
  // "title, creator, year. Internet Archive (collection): page. basis."
  std::string credit(const Found& found) const;

  // The cleared hits (every hit with `includeUnverified`), at most `limit`. Throws
  // ArchiveError or Error with the transport's sentence.
  QCoro::Task<std::vector<Found>> search(Kind kind, std::string query, bool includeUnverified, int limit,
                                         int currentYear);
  // The download address of the item's chosen file, with its size.
  struct Resolved {
    QUrl url;
    std::int64_t size = 0;
  };
  QCoro::Task<Resolved> resolveFile(std::string identifier, Kind kind);
  // The largest file a download takes.
  static constexpr std::int64_t kLargestDownload = 1'500'000'000;
  // The item's chosen file in `folder` (the identifier made file-safe, ".mp4" or
  // ".mp3"), fetched first when it is not there; an identifier that is not one is
  // refused before the folder is looked at, and a file over the limit is refused
  // before a byte of it is fetched. Throws ArchiveError, DownloadFailure or Error.
  QCoro::Task<std::filesystem::path> download(std::string identifier, Kind kind, std::filesystem::path folder);
  static std::string localName(const std::string& identifier, Kind kind);

 private:
  QCoro::Task<QByteArray> fetch(QUrl url);
  std::function<std::string()> baseURL_;
};

}  // namespace ArchiveLibrary
}  // namespace brevanto
