/*
 * Finds films and records in the Internet Archive, judges whether they may be reused, and
 * downloads one file of an item. search() builds a query with searchURL(), fetches it, and lets
 * parseSearch() turn the answer into finds with their rights() worked out. download() returns a
 * file already kept in the folder, or has resolveFile() read the item's file list and choose with
 * bestFile(), then fetches that. An answer of unexpected shape gives an empty list, while a failed
 * request throws. The client holds no state but the function that gives its base address.
 */
#include "stock/ArchiveLibrary.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <regex>

#include <QNetworkRequest>
#include <QUrlQuery>

#include "config/Settings.h"
#include "foundation/Json.h"
#include "foundation/OutsideJson.h"
#include "foundation/Text.h"
#include "platform/net/Web.h"
#include "platform/net/WebDownload.h"

namespace brevanto::ArchiveLibrary {

namespace {

constexpr int kTimeoutMs = 60'000;
constexpr std::array<const char*, 2> kFilmCollections{"prelinger", "FedFlix"};
// In order of preference: parseSearch() takes the first of these that an item belongs to.
constexpr std::array<const char*, 3> kPreferredCollections{"prelinger", "FedFlix", "georgeblood"};
constexpr int kMostRows = 200;
constexpr std::int64_t kLeastFilmHeight = 480;

// A text, or the first of a list of texts.
std::optional<std::string> textOf(const Json& doc, const char* key) {
  const auto it = doc.find(key);
  if (it == doc.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  // Just the first entry of a list counts; an empty list, or one that starts with something else,
  // is treated like a missing field.
  if (it->is_array() && !it->empty() && it->front().is_string()) return it->front().get<std::string>();
  return std::nullopt;
}

std::optional<int> yearOf(const Json& doc) {
  const auto it = doc.find("year");
  if (it == doc.end()) return std::nullopt;
  if (it->is_number()) return static_cast<int>(it->get<double>());
  if (!it->is_string()) return std::nullopt;
  // A date is cut to its year: "1934-05-01" gives 1934. A shorter or uncertain text such as "193?"
  // fails the check below and gives no year.
  const std::string text = it->get<std::string>().substr(0, 4);
  int year = 0;
  const char* begin = text.data();
  // from_chars does not accept a leading plus sign, so it is stepped over.
  if (!text.empty() && text[0] == '+') ++begin;
  const auto [end, error] = std::from_chars(begin, text.data() + text.size(), year);
  if (error != std::errc() || end != text.data() + text.size() || begin == end) return std::nullopt;
  return year;
}

// Reads a whole number that the JSON holds as a string. The entire text must be used up, so
// "12.5", "480p", an empty text or a value too large for 64 bits gives none, and so does a JSON
// number. A minus sign is accepted; parseFiles() checks the size for that.
std::optional<std::int64_t> decimal(const Json& entry, const char* key) {
  const auto it = entry.find(key);
  if (it == entry.end() || !it->is_string()) return std::nullopt;
  const std::string text = it->get<std::string>();
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::string lower(std::string text) {
  // Taken as unsigned char because tolower is undefined for negative values, which the bytes of
  // non-ASCII letters can be where char is signed.
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

}  // namespace

std::optional<Kind> kindNamed(std::string_view text) {
  if (text == "film") return Kind::film;
  if (text == "music") return Kind::music;
  return std::nullopt;
}

ArchiveError ArchiveError::http(int status) {
  return {Case::http, "The Internet Archive answered " + std::to_string(status) + "."};
}
ArchiveError ArchiveError::noFile(const std::string& identifier) {
  return {Case::noFile, identifier + " has no MP4/MP3 file to use."};
}
// Megabytes are decimal and rounded down: 1,999,999 bytes reads as 1 MB.
ArchiveError ArchiveError::tooLarge(const std::string& identifier, std::int64_t size) {
  return {Case::tooLarge, identifier + " is " + std::to_string(size / 1'000'000) + " MB; pick a shorter film."};
}

// Decides whether a find counts as cleared, and gives the reason that credit() later prints.
// Records go by year alone, films by licence and then by collection. The year is passed in, so the
// result depends on nothing but the arguments.
Rights rights(Kind kind, const std::string& collection, const std::optional<std::string>& licence,
              std::optional<int> year, int currentYear) {
  if (kind == Kind::music) {
    if (!year) return {false, "release year unknown"};
    // With 2025 as the current year, a record from 1924 is cleared and one from 1925 is not.
    // searchURL() uses the same limit for its year range, so the two must change together.
    if (*year <= currentYear - 101)
      return {true, "US public domain sound recording (released " + std::to_string(*year) + ")"};
    return {false, "released " + std::to_string(*year) + ": still under US copyright"};
  }
  const std::string l = lower(licence.value_or(""));
  if (l.find("publicdomain") != std::string::npos) return {true, "Public domain"};
  // The slash after "by" matters: it keeps out the licences with further conditions, such as
  // "by-nc/" and "by-sa/", which end up in the last case.
  if (l.find("creativecommons.org/licenses/by/") != std::string::npos) return {true, "CC BY: keep this credit"};
  if (l.empty()) {
    if (collection == "FedFlix") return {true, "US federal government work (17 U.S.C. \u00A7105)"};
    return {false, "no licence tag: believed public domain by the archive, unverified"};
  }
  // A non-empty `l` means that a licence was given, so the optional can be read here. The text is
  // shown as it came, not in lower case.
  return {false, "licence " + *licence + " limits reuse"};
}

std::vector<Found> parseSearch(const QByteArray& body, Kind kind, int currentYear) {
  std::vector<Found> out;
  const Json answer = tryParseJson(std::string_view(body.constData(), std::size_t(body.size()))).value_or(Json());
  if (!answer.is_object()) return out;
  const auto response = answer.find("response");
  if (response == answer.end() || !response->is_object()) return out;
  const auto docs = response->find("docs");
  if (docs == response->end() || !docs->is_array()) return out;
  // One entry that is not an object discards the entire answer, whereas an object without a text
  // identifier is skipped alone in the loop below.
  if (!std::ranges::all_of(*docs, [](const Json& d) { return d.is_object(); })) return out;
  for (const Json& doc : *docs) {
    const auto identifier = doc.find("identifier");
    if (identifier == doc.end() || !identifier->is_string()) continue;
    Found f;
    f.identifier = identifier->get<std::string>();
    f.title = textOf(doc, "title").value_or(f.identifier);
    f.creator = textOf(doc, "creator");
    f.year = yearOf(doc);
    std::vector<std::string> collections;
    if (const auto c = doc.find("collection"); c != doc.end()) {
      if (c->is_string()) collections.push_back(c->get<std::string>());
      // A list counts only if it holds nothing but texts; otherwise the item is left without a
      // collection.
      if (c->is_array() && std::ranges::all_of(*c, [](const Json& v) { return v.is_string(); }))
        for (const Json& v : *c) collections.push_back(v.get<std::string>());
    }
    // The outer loop runs over the preferences, so their order wins over the order in the answer:
    // an item listed under "FedFlix" and then "prelinger" is put under prelinger. That choice is
    // also the one collection rights() gets to see.
    for (const char* preferred : kPreferredCollections)
      if (f.collection.empty() && std::ranges::find(collections, preferred) != collections.end())
        f.collection = preferred;
    if (f.collection.empty() && !collections.empty()) f.collection = collections.front();
    // Must come after the year and collection are set, as both decide the result.
    f.rights = rights(kind, f.collection, textOf(doc, "licenseurl"), f.year, currentYear);
    out.push_back(std::move(f));
  }
  return out;
}

std::vector<File> parseFiles(const QByteArray& body) {
  std::vector<File> out;
  const Json answer = tryParseJson(std::string_view(body.constData(), std::size_t(body.size()))).value_or(Json());
  if (!answer.is_object()) return out;
  const auto files = answer.find("files");
  if (files == answer.end() || !files->is_array()) return out;
  for (const Json& entry : *files) {
    if (!entry.is_object()) continue;
    const auto name = entry.find("name");
    const auto size = decimal(entry, "size");
    // Entries without a positive size are left out, because bestFile() chooses by size and
    // download() checks it against the limit.
    if (name == entry.end() || !name->is_string() || !size || *size <= 0) continue;
    const auto format = entry.find("format");
    // A missing height becomes 0, so bestFile() treats such a film file as one below the least
    // height.
    out.push_back({name->get<std::string>(),
                   format != entry.end() && format->is_string() ? format->get<std::string>() : std::string(), *size,
                   decimal(entry, "height").value_or(0)});
  }
  return out;
}

// For music, the first MP3 whose format mentions VBR, else the smallest MP3. For films, the
// smallest MP4 that is high enough, else the largest: heights 240, 480 and 1080 with 50, 300 and
// 2000 MB give the 480 one, while 240 and 360 with 50 and 90 MB give the 90 MB file.
std::optional<File> bestFile(const std::vector<File>& files, Kind kind) {
  const std::string ending = kind == Kind::music ? ".mp3" : ".mp4";
  std::vector<File> candidates;
  for (const File& f : files)
    if (lower(f.name).ends_with(ending)) candidates.push_back(f);
  if (candidates.empty()) return std::nullopt;
  // The list must not be empty, since the result of min_element is dereferenced; both uses below
  // are reached only with at least one file.
  const auto smallest = [](const std::vector<File>& list) {
    return *std::ranges::min_element(list, {}, &File::size);  // the earliest of equal sizes
  };
  if (kind == Kind::music) {
    for (const File& f : candidates)
      if (f.format.find("VBR") != std::string::npos) return f;
    return smallest(candidates);
  }
  std::vector<File> high;
  for (const File& f : candidates)
    if (f.height >= kLeastFilmHeight) high.push_back(f);
  if (!high.empty()) return smallest(high);
  // The earliest of equal sizes.
  const File* largest = &candidates.front();
  for (const File& f : candidates)
    if (f.size > largest->size) largest = &f;
  return *largest;
}

// Callers put the identifier into addresses and file names unescaped, so slashes, spaces and
// percent signs are refused. The empty text needs its own test, because all_of is true for it.
bool isIdentifier(std::string_view identifier) {
  return !identifier.empty() && std::ranges::all_of(identifier, [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '.' || c == '_' || c == '-';
  });
}

Client::Client(std::function<std::string()> baseURL) : baseURL_(std::move(baseURL)) {}

Client Client::standard(Settings& settings) {
  // The settings are held by reference and must outlive the client. They are read anew at each
  // use, so a changed address applies from the next request.
  return Client([&settings] { return settings.text(archive_settings::baseURL, ""); });
}

// An unset function or an empty setting gives the default address. Trailing slashes are removed
// because the paths added to it begin with one.
std::string Client::baseURL() const {
  std::string base = baseURL_ ? baseURL_() : std::string();
  if (base.empty()) base = archive_settings::kDefaultBaseURL;
  while (base.ends_with('/')) base.pop_back();
  return base;
}

QUrl Client::searchURL(Kind kind, const std::string& query, int limit, int currentYear) const {
  std::vector<std::string> terms;
  if (kind == Kind::music) {
    // The same year limit as in rights(), so the archive doesn't fill the rows with records that
    // would not be cleared.
    terms = {"collection:georgeblood", "year:[1890 TO " + std::to_string(currentYear - 101) + "]"};
  } else {
    std::string collections;
    for (const char* c : kFilmCollections)
      collections += (collections.empty() ? "" : " OR ") + std::string("collection:") + c;
    terms = {"(" + collections + ")", "mediatype:movies"};
  }
  const std::string trimmed(trimHorizontalWhitespace(query));
  // The parentheses hold the query together when it is joined with AND: without them, "comedy OR
  // monologue" would let the OR reach beyond the collection and year terms.
  if (!trimmed.empty()) terms.push_back("(" + trimmed + ")");
  std::string q;
  for (const auto& t : terms) q += (q.empty() ? "" : " AND ") + t;
  QUrl url(QString::fromStdString(baseURL() + "/advancedsearch.php"));
  QUrlQuery items;
  // QUrlQuery leaves a plus sign as it is, and servers commonly read one in a query as a space, so
  // it is encoded by hand.
  items.addQueryItem("q", QString::fromStdString(q).replace('+', QStringLiteral("%2B")));
  for (const char* field : {"identifier", "title", "year", "creator", "collection", "licenseurl"})
    items.addQueryItem("fl[]", field);
  // More rows are asked for than wanted, as search() may drop those not cleared: a limit of 10
  // asks for 40, and from 50 upwards the cap of 200 applies.
  items.addQueryItem("rows", QString::number(std::min(4 * limit, kMostRows)));
  items.addQueryItem("output", "json");
  url.setQuery(items);
  return url;
}

std::string Client::credit(const Found& found) const {
  std::string parts = found.title;
  if (found.creator && !found.creator->empty()) parts += ", " + *found.creator;
  if (found.year) parts += ", " + std::to_string(*found.year);
  return parts + ". Internet Archive (" + found.collection + "): " + baseURL() + "/details/" + found.identifier + ". " +
         found.rights.basis + ".";
}

// The parameters are taken by value because a coroutine can be suspended after the caller's own
// variables are gone.
QCoro::Task<QByteArray> fetchPage(QUrl url, std::string site) {
  QNetworkRequest request(url);
  request.setTransferTimeout(kTimeoutMs);
  request.setRawHeader("User-Agent", kProductUserAgent);
  auto asking = getFromWeb(request);
  const WebAnswer answer = co_await std::move(asking);
  // Without a status there was no HTTP answer: a known transport failure is reported with its
  // text, anything else as status 0.
  if (!answer.status) {
    if (answer.transportFailure) throw Error("Couldn't reach " + site + ": " + *answer.transportFailure + ".");
    throw ArchiveError::http(0);
  }
  if (*answer.status < 200 || *answer.status > 299) throw ArchiveError::http(*answer.status);
  co_return answer.body;
}

QCoro::Task<QByteArray> Client::fetch(QUrl url) { return fetchPage(std::move(url), "the Internet Archive"); }

QCoro::Task<std::vector<Found>> Client::search(Kind kind, std::string query, bool includeUnverified, int limit,
                                               int currentYear) {
  auto fetching = fetch(searchURL(kind, query, limit, currentYear));
  const QByteArray body = co_await std::move(fetching);
  std::vector<Found> kept;
  for (auto& f : parseSearch(body, kind, currentYear)) {
    // Tested before adding, so a limit of zero or less keeps nothing. The archive's order is kept,
    // and fewer finds than the limit may come back when many are not cleared.
    if (int(kept.size()) >= limit) break;
    if (f.rights.cleared || includeUnverified) kept.push_back(std::move(f));
  }
  co_return kept;
}

QCoro::Task<Client::Resolved> Client::resolveFile(std::string identifier, Kind kind) {
  if (!isIdentifier(identifier)) throw ArchiveError::noFile(identifier);
  const QUrl metadata(QString::fromStdString(baseURL() + "/metadata/" + identifier), QUrl::StrictMode);
  if (!metadata.isValid()) throw ArchiveError::noFile(identifier);
  auto fetching = fetch(metadata);
  const QByteArray body = co_await std::move(fetching);
  const auto file = bestFile(parseFiles(body), kind);
  if (!file) throw ArchiveError::noFile(identifier);
  QUrl url(QString::fromStdString(baseURL() + "/download/" + identifier + "/"));
  // The name is set as a decoded path, so characters with a meaning in addresses are encoded: in
  // "Reel #2.mp4" the "#" stays part of the name and doesn't start a fragment.
  url.setPath(url.path() + QString::fromStdString(file->name), QUrl::DecodedMode);
  if (!url.isValid()) throw ArchiveError::noFile(identifier);
  co_return Resolved{url, file->size};
}

// A run of other characters becomes one hyphen, so different texts can give the same name: "a/b"
// and "a b" both become "a-b". The ending follows the kind, which keeps a film and a record with
// one identifier apart.
std::string Client::localName(const std::string& identifier, Kind kind) {
  static const std::regex kOther("[^A-Za-z0-9._-]+");
  return std::regex_replace(identifier, kOther, "-") + (kind == Kind::film ? ".mp4" : ".mp3");
}

QCoro::Task<std::filesystem::path> Client::download(std::string identifier, Kind kind, std::filesystem::path folder) {
  // Checked before the folder is looked at: "a/b" must not come back as a kept "a-b".
  if (!isIdentifier(identifier)) throw ArchiveError::noFile(identifier);
  std::filesystem::create_directories(folder);
  const std::filesystem::path target = folder / localName(identifier, kind);
  std::error_code error;
  // A file already there is returned without any request. With the error_code form, a failed check
  // doesn't throw but counts as no file, and the download goes ahead.
  if (std::filesystem::is_regular_file(target, error)) co_return target;
  auto resolving = resolveFile(identifier, kind);
  const Resolved file = co_await std::move(resolving);
  // A size equal to the limit is refused as well. This uses the size from the metadata, before any
  // of the file is fetched; the limit is passed on to the download too.
  if (file.size > kLargestDownload - 1) throw ArchiveError::tooLarge(identifier, file.size);
  try {
    auto fetching = safeDownload(file.url, target, kLargestDownload);
    // Awaited inside the try, so that a failure of the download is thrown here and reaches the
    // handler below, which turns a bad status or an excessive size into an ArchiveError and passes
    // other failures on.
    co_return co_await std::move(fetching);
  } catch (const DownloadFailure& failure) {
    if (failure.which() == DownloadFailure::Case::status) throw ArchiveError::http(failure.code());
    if (failure.which() == DownloadFailure::Case::tooLarge) throw ArchiveError::tooLarge(identifier, failure.size());
    throw;
  }
}

}  // namespace brevanto::ArchiveLibrary
