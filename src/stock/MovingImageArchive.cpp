/*
 * Lists an archive's films, finds the shots on a film's page, and fetches the shots' pictures and
 * videos. loadFilms pages through a JSON list and keeps it in a cache file; search filters such a
 * list in memory. clips takes a film's slug, fetches its page and hands it to parseClips, whose
 * shots are what shotThumbnails and download work from. Slugs and shot ids are checked before they
 * become part of an address or a file name, and the addresses in a shot must pass fetchable first.
 */
#include "stock/MovingImageArchive.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <set>
#include <system_error>

#include <QNetworkRequest>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "config/Settings.h"
#include "foundation/Files.h"
#include "foundation/OutsideJson.h"
#include "foundation/Text.h"
#include "platform/net/Web.h"
#include "platform/net/WebDownload.h"
#include "stock/ArchiveLibrary.h"

namespace brevanto::MovingImageArchive {

namespace fs = std::filesystem;

namespace {

// Seven days; an older cache file is ignored and the list fetched anew.
constexpr auto kCacheAge = std::chrono::seconds(604'800);
// The highest offset asked for, which ends the paging even if the site never reports an end.
constexpr int kLastOffset = 20'000;

// A missing key and a value of the wrong type both give nothing here; wrongType tells them apart
// where it matters.
std::optional<std::string> text(const Json& json, const char* key) {
  const auto it = json.find(key);
  if (it == json.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}
std::optional<double> number(const Json& json, const char* key) {
  const auto it = json.find(key);
  if (it == json.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}
std::optional<int> integer(const Json& json, const char* key) {
  const auto it = json.find(key);
  if (it == json.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<int>();
}
// A key present but of the wrong type makes the record unreadable.
bool wrongType(const Json& json, const char* key, bool (Json::*is)() const noexcept) {
  // Null counts as absent: a null "year" is accepted, while "1950" as a string makes the record
  // unreadable.
  const auto it = json.find(key);
  return it != json.end() && !it->is_null() && !((*it).*is)();
}

// The runs of letters and digits of any script in the text, each with its number of
// scalars.
std::vector<std::pair<std::string, int>> letterAndDigitRuns(std::string_view utf8) {
  std::vector<std::pair<std::string, int>> runs;
  std::string run;
  int scalars = 0;
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int32_t>(utf8.size());
  for (int32_t at = 0; at < length;) {
    const int32_t from = at;
    UChar32 c;
    // U8_NEXT moves `at` past one code point and gives a negative value for malformed bytes, which
    // then end a run just as punctuation does.
    U8_NEXT(s, at, length, c);
    if (c >= 0 && u_isalnum(c)) {
      run.append(utf8.substr(std::size_t(from), std::size_t(at - from)));
      ++scalars;
      continue;
    }
    if (!run.empty()) runs.emplace_back(std::move(run), scalars);
    // A moved-from string has no promised content, so it is emptied before the next run.
    run.clear();
    scalars = 0;
  }
  if (!run.empty()) runs.emplace_back(std::move(run), scalars);
  return runs;
}

}  // namespace

// Fields without a value are left out, which filmFromJson accepts when the cache is read back.
Json toJson(const Film& film) {
  Json out{{"slug", film.slug}, {"title", film.title}};
  if (film.year) out["year"] = *film.year;
  if (film.durationSeconds) out["durationSeconds"] = *film.durationSeconds;
  if (film.shotCount) out["shotCount"] = *film.shotCount;
  if (film.thumbnailUrl) out["thumbnailUrl"] = *film.thumbnailUrl;
  return out;
}

// Reads both the site's entries and the cached ones. The caller decides what a refusal means:
// loadFilms throws for the site's list but merely drops the cache.
std::optional<Film> filmFromJson(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  auto slug = text(json, "slug");
  auto title = text(json, "title");
  if (!slug || !title || wrongType(json, "year", &Json::is_number_integer) ||
      wrongType(json, "durationSeconds", &Json::is_number) || wrongType(json, "shotCount", &Json::is_number_integer) ||
      wrongType(json, "thumbnailUrl", &Json::is_string))
    return std::nullopt;
  return Film{std::move(*slug),           std::move(*title),
              integer(json, "year"),      number(json, "durationSeconds"),
              integer(json, "shotCount"), text(json, "thumbnailUrl")};
}

std::optional<Clip> clipFromJson(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  auto id = text(json, "id");
  auto title = text(json, "sourceTitle");
  auto video = text(json, "videoUrl");
  const auto duration = number(json, "durationSeconds");
  // These four are needed for a shot to be of use; the fields checked below may be missing or
  // null, but not of another type.
  if (!id || !title || !video || !duration) return std::nullopt;
  for (const char* key : {"sourceSlug", "thumbnailUrl", "colorMode", "aspectRatio"})
    if (wrongType(json, key, &Json::is_string)) return std::nullopt;
  for (const char* key : {"sourceYear", "position"})
    if (wrongType(json, key, &Json::is_number_integer)) return std::nullopt;
  if (wrongType(json, "startSeconds", &Json::is_number)) return std::nullopt;
  Clip clip;
  clip.id = std::move(*id);
  clip.sourceSlug = text(json, "sourceSlug");
  clip.sourceTitle = std::move(*title);
  clip.sourceYear = integer(json, "sourceYear");
  clip.position = integer(json, "position");
  clip.startSeconds = number(json, "startSeconds");
  clip.durationSeconds = *duration;
  clip.videoUrl = std::move(*video);
  clip.thumbnailUrl = text(json, "thumbnailUrl");
  clip.colorMode = text(json, "colorMode");
  clip.aspectRatio = text(json, "aspectRatio");
  return clip;
}

std::vector<Film> search(const std::vector<Film>& films, std::string_view query, std::optional<int> fromYear,
                         std::optional<int> toYear, int limit) {
  std::vector<std::string> words;
  // The length is in scalars, not bytes, so a single accented letter is still too short to search
  // by.
  for (auto& [word, scalars] : letterAndDigitRuns(lowercased(query)))
    if (scalars >= 2) words.push_back(std::move(word));
  const bool bounded = fromYear || toYear;
  // A missing bound is open: from 1950 with no end year keeps 1950 and everything later.
  const int first = fromYear.value_or(INT_MIN), last = toYear.value_or(INT_MAX);
  struct Scored {
    int score;
    const Film* film;
  };
  std::vector<Scored> passing;
  for (const Film& film : films) {
    // A film without a year passes only when no bound was given, since it can't be shown to lie
    // within one.
    if (film.year ? (*film.year < first || *film.year > last) : bounded) continue;
    const std::string title = lowercased(film.title);
    int score = 0;
    // Looks for the word anywhere in the title, so "car" also finds "Oscar". A word adds one point
    // however often it occurs.
    for (const auto& w : words) score += title.find(w) != std::string::npos ? 1 : 0;
    // Without query words every film within the years stays at score 0, and the shot count alone
    // decides the order.
    if (!words.empty() && score == 0) continue;
    passing.push_back({score, &film});
  }
  // Equal scores put the film with more shots first, an unknown count being 0; films still equal
  // keep their order in the list.
  std::ranges::stable_sort(passing, [](const Scored& a, const Scored& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.film->shotCount.value_or(0) > b.film->shotCount.value_or(0);
  });
  std::vector<Film> out;
  for (const auto& s : passing) {
    // Tested before adding, so a limit of zero or less gives an empty result.
    if (int(out.size()) >= limit) break;
    out.push_back(*s.film);
  }
  return out;
}

std::vector<Clip> parseClips(const QByteArray& page) {
  // The page carries its shots as JSON objects inside a script string, their quotes and
  // slashes escaped. They are found by a plain scan, which no length of page can
  // exhaust: an object opening with a shot id and "sourceId", read up to the first brace.
  std::string body = QString::fromUtf8(page).toStdString();
  // Copies the text in a single pass and never rescans what it has put out, so the work grows
  // evenly with the page.
  auto unescape = [&body](std::string_view escaped, char plain) {
    std::string out;
    out.reserve(body.size());
    for (std::size_t at = 0; at < body.size();) {
      if (body.compare(at, escaped.size(), escaped) == 0) {
        out += plain;
        at += escaped.size();
      } else {
        out += body[at++];
      }
    }
    body = std::move(out);
  };
  // Both passes must come before the scan, whose patterns are written with plain quotes.
  // Afterwards `body` no longer changes, so views into it stay valid.
  unescape(R"(\")", '"');
  unescape(R"(\/)", '/');
  constexpr std::string_view kOpen = R"({"id":")";
  constexpr std::string_view kAfterId = R"(","sourceId")";
  // Has to agree with the length isShotId demands, or every id would be refused.
  constexpr std::size_t kIdLength = 36;
  std::vector<Clip> clips;
  std::set<std::string> seen;
  // The search resumes one character after the last opening, so a rejected object doesn't hide
  // those behind it.
  for (std::size_t at = body.find(kOpen); at != std::string::npos; at = body.find(kOpen, at + 1)) {
    const std::size_t idStart = at + kOpen.size();
    // Any later opening would have even less room behind it, so the scan can end here.
    if (idStart + kIdLength + kAfterId.size() > body.size()) break;
    const std::string_view id(body.data() + idStart, kIdLength);
    if (!isShotId(id)) continue;
    if (body.compare(idStart + kIdLength, kAfterId.size(), kAfterId) != 0) continue;
    const std::size_t brace = body.find_first_of("{}", idStart + kIdLength);
    // An opening brace first means a nested object, and such a candidate is passed over.
    if (brace == std::string::npos || body[brace] != '}') continue;
    // Text that doesn't parse becomes a null value, which clipFromJson refuses because it is no
    // object.
    const Json json = tryParseJson(std::string_view(body).substr(at, brace - at + 1)).value_or(Json());
    auto clip = clipFromJson(json);
    // A shot that stands on the page more than once is kept once, in its first readable form.
    if (!clip || !seen.insert(clip->id).second) continue;
    clips.push_back(std::move(*clip));
  }
  // A shot without a position sorts as 0, and shots at the same position keep their order on the
  // page.
  std::ranges::stable_sort(clips, {}, [](const Clip& c) { return c.position.value_or(0); });
  return clips;
}

bool isSlug(std::string_view slug) {
  // all_of is true for an empty text, hence the separate test. Slashes, dots and question marks
  // are refused, so a slug stays one segment of the address clips builds.
  return !slug.empty() && std::ranges::all_of(slug, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

bool isShotId(std::string_view id) {
  constexpr std::size_t kIdLength = 36;
  // Checks length and alphabet only, not where the dashes stand; capital hex digits are refused.
  return id.size() == kIdLength &&
         std::ranges::all_of(id, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-'; });
}

std::string credit(const Clip& shot, const std::string& baseURL) {
  std::string line = shot.sourceTitle;
  if (shot.sourceYear) line += " (" + std::to_string(*shot.sourceYear) + ")";
  return line + ". Moving Image Archive, " + QUrl(QString::fromStdString(baseURL)).host().toStdString() +
         ". Public domain.";
}

Client::Client(std::function<std::string()> baseURL, fs::path cacheFolder)
    : baseURL_(std::move(baseURL)), cacheFolder_(std::move(cacheFolder)) {}

Client Client::standard(Settings& settings) {
  const fs::path caches = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString();
  // The settings are held by reference and read again at each call, so they must outlive the
  // client, and a changed address applies from the next request.
  return Client([&settings] { return settings.text(mia_settings::baseURL, ""); }, caches / "Brevanto" / "library");
}

std::string Client::baseURL() const {
  // Without a callback the address is empty, which fetch reports as an error. Closing slashes go
  // because the paths added to it begin with one.
  std::string base = baseURL_ ? baseURL_() : std::string();
  while (base.ends_with('/')) base.pop_back();
  return base;
}

QCoro::Task<QByteArray> Client::fetch(std::string path) {
  // This is an ordinary function, not a coroutine, so a missing address throws at the call itself,
  // before there is a task to await.
  if (baseURL().empty()) throw Error(std::string(mia_settings::kNoAddress));
  return ArchiveLibrary::fetchPage(QUrl(QString::fromStdString(baseURL() + path)), "the Moving Image Archive");
}

QCoro::Task<std::vector<Film>> Client::loadFilms() {
  const fs::path file = cacheFile();
  std::error_code error;
  // A missing file sets the error code instead of throwing and simply counts as no cache.
  const auto written = fs::last_write_time(file, error);
  if (!error && fs::file_time_type::clock::now() - written < kCacheAge) {
    std::vector<Film> kept;
    try {
      const Json list = tryParseJson(readFile(file)).value_or(Json());
      if (list.is_array()) {
        for (const Json& entry : list) {
          auto film = filmFromJson(entry);
          if (!film) {
            // One unreadable entry discards the whole cache, so that a partial list is never taken
            // for the full one.
            kept.clear();
            break;
          }
          kept.push_back(std::move(*film));
        }
      }
    } catch (const std::exception&) {
      kept.clear();
    }
    // An empty list counts as no cache and is fetched again.
    if (!kept.empty()) co_return kept;
  }
  std::vector<Film> films;
  std::set<std::string> seen;
  for (int offset = 0; offset <= kLastOffset;) {
    auto fetching = fetch("/api/sources?offset=" + std::to_string(offset));
    const QByteArray body = co_await std::move(fetching);
    const Json page = tryParseJson(std::string_view(body.constData(), std::size_t(body.size()))).value_or(Json());
    const auto sources = page.is_object() ? page.find("sources") : page.end();
    if (!page.is_object() || sources == page.end() || !sources->is_array())
      throw Error("The Moving Image Archive sent a film list Brevanto can't read.");
    int taken = 0;
    for (const Json& entry : *sources) {
      auto film = filmFromJson(entry);
      if (!film) throw Error("The Moving Image Archive sent a film list Brevanto can't read.");
      // Pages may overlap if the list shifts between requests; a film seen before is neither added
      // nor counted as taken.
      if (!seen.insert(film->slug).second) continue;
      films.push_back(std::move(*film));
      ++taken;
    }
    const auto more = page.find("hasMore");
    const auto total = integer(page, "total");
    // Stops when the site says there is no more, when a page brought nothing new, or when the
    // stated total is reached. With a total of 250 and pages of 100, the third page ends it.
    if ((more != page.end() && more->is_boolean() && !more->get<bool>()) || taken == 0 ||
        (total && *total <= int(films.size())))
      break;
    // Moves on by what the page held, duplicates included, because the offset counts the site's
    // entries and not the films kept.
    offset += int(sources->size());
  }
  // Reached only once every page has been read; a failure on the way throws and leaves the earlier
  // cache file as it was.
  Json list = Json::array();
  for (const Film& film : films) list.push_back(toJson(film));
  fs::create_directories(file.parent_path());
  writeFileAtomically(file, list.dump());
  co_return films;
}

QCoro::Task<std::vector<Clip>> Client::clips(std::string slug) {
  // Must come before the slug is put into the path. In a coroutine the error reaches the caller
  // when the task is awaited.
  if (!isSlug(slug)) throw Error("\"" + slug + "\" is not a film of the Moving Image Archive.");
  auto fetching = fetch("/sources/" + slug);
  co_return parseClips(co_await std::move(fetching));
}

std::optional<QUrl> Client::fetchable(const std::string& address) {
  // Strict mode refuses a malformed address instead of repairing it, and a relative one fails for
  // want of a host.
  const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty() || url.scheme() != "https") return std::nullopt;
  return url;
}

QCoro::Task<std::vector<Thumbnail>> Client::shotThumbnails(std::vector<Clip> shots) {
  // One picture at a time, so a page of shots never floods the site.
  std::vector<Thumbnail> pictures;
  // The shots were taken by value, so these references hold across each wait.
  for (const Clip& shot : shots) {
    const auto url = shot.thumbnailUrl ? fetchable(*shot.thumbnailUrl) : std::nullopt;
    if (!url) continue;
    QNetworkRequest request(*url);
    request.setTransferTimeout(kThumbnailTimeoutMs);
    request.setRawHeader("User-Agent", kProductUserAgent);
    auto asking = getFromWeb(request);
    const WebAnswer answer = co_await std::move(asking);
    // A picture that fails is left out, so the result can be shorter than the shots given. One
    // beyond getFromWeb's own limit arrives with an empty body and is dropped here too.
    if (!answer.status || *answer.status < 200 || *answer.status > 299 || answer.body.isEmpty() ||
        answer.body.size() >= kLargestThumbnail)
      continue;
    char seconds[32];
    // Formatting alone would print the exact tie 2.25 as "2.2"; rounding first makes 22.5 into 23
    // and prints "2.3".
    std::snprintf(seconds, sizeof seconds, "%.1f", std::round(shot.durationSeconds * 10) / 10);  // halves up
    // Positions count from 0 and labels from 1, so position 4 reads "shot 5"; a missing position
    // reads "shot 1".
    pictures.push_back(
        {"mia:" + shot.id + " \u00B7 shot " + std::to_string(shot.position.value_or(0) + 1) + " at " + seconds + " s",
         answer.body});
  }
  co_return pictures;
}

QCoro::Task<fs::path> Client::download(Clip shot, fs::path folder) {
  // The id names the file: one that is not a shot's reaches no file ("../", "a/b").
  if (!isShotId(shot.id)) throw Error("\"" + printable(shot.id) + "\" is not a shot of the Moving Image Archive.");
  const auto url = fetchable(shot.videoUrl);
  if (!url) throw Error("This shot has no video address Brevanto can fetch safely.");
  fs::create_directories(folder);
  const fs::path target = folder / (shot.id + ".mp4");
  std::error_code error;
  // A shot already in the folder is returned without another request, as the same id gives the
  // same file name.
  if (fs::is_regular_file(target, error)) co_return target;
  try {
    auto fetching = safeDownload(*url, target, ArchiveLibrary::Client::kLargestDownload);
    co_return co_await std::move(fetching);
  } catch (const DownloadFailure& failure) {
    // Only an HTTP status becomes an archive error; other failures go on unchanged, with their own
    // type.
    if (failure.which() == DownloadFailure::Case::status) throw ArchiveLibrary::ArchiveError::http(failure.code());
    throw;
  }
}

}  // namespace brevanto::MovingImageArchive
