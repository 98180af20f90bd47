/*
 * Talks to the lumasto media library and turns its JSON answers, or entries of a built-in
 * catalogue, into LibraryItem records. A search goes through get and parseItems when there is a
 * key and the kind is not video, and is otherwise answered from the catalogue without a request.
 * download takes an item, derives its cache path from kind, id and address, and fetches the file
 * only when that path holds none. The selection of music and sound effects works on catalogue
 * entries alone, and the same input gives the same pick. Key, base address, cache folder and
 * catalogue come from the environment handed to the constructor.
 */
#include "stock/Lumasto.h"

#include <algorithm>
#include <cctype>

#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QSaveFile>
#include <QUrlQuery>

#include <QCoro/QCoroFuture>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/OutsideJson.h"
#include "foundation/Text.h"
#include "platform/net/Web.h"
#include "platform/net/WebStream.h"
#include "stock/LumastoCatalog.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// Milliseconds a connection may stay idle, for searches and downloads alike; it does not cap the
// total time of a long transfer.
constexpr int kTimeoutMs = 60'000;
constexpr std::size_t kBodyInSentence = 200;
constexpr std::size_t kCatalogueHits = 60;

// Returns null both for an absent key and for a value of another type, so callers treat a mistyped
// field as a missing one. The pointer leads into the object and lives only as long as it does.
const Json* member(const Json& object, const char* key, Json::value_t type) {
  const auto it = object.find(key);
  if (it == object.end()) return nullptr;
  // number_float stands for any number here: a whole 5000 is stored as an integer type, and an
  // exact type comparison would drop it.
  if (type == Json::value_t::number_float ? !it->is_number() : it->type() != type) return nullptr;
  return &*it;
}

std::optional<std::string> text(const Json& object, const char* key) {
  const Json* v = member(object, key, Json::value_t::string);
  return v ? std::optional(v->get<std::string>()) : std::nullopt;
}

// An absent or mistyped list gives an empty vector, and an element that is not a string is skipped
// without losing the others.
std::vector<std::string> texts(const Json& object, const char* key) {
  std::vector<std::string> out;
  if (const Json* list = member(object, key, Json::value_t::array))
    for (const auto& v : *list)
      if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

// Absent parts take their separator with them: "Dawn" and "Blue Room" give "Dawn · Blue Room",
// while "Dawn" with no second part stays "Dawn".
std::string joined(const std::vector<std::optional<std::string>>& parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts)
    if (part) out += (out.empty() ? "" : std::string(separator)) + *part;
  return out;
}

// Compares the host's text with three spellings and resolves nothing, so another name for this
// machine does not count. QUrl gives an IPv6 host without its brackets, hence the bare "::1".
bool onThisComputer(const QUrl& url) {
  const QString host = url.host();
  return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1");
}

// https, or http to a stand-in on this computer.
bool safeAddress(const QUrl& url) {
  // A relative address can be a valid QUrl, so the host is checked as well.
  if (!url.isValid() || url.host().isEmpty()) return false;
  return url.scheme() == QLatin1String("https") || (url.scheme() == QLatin1String("http") && onThisComputer(url));
}

// A download's body written into its cache file as it streams in; `done` is
// finished once the answer ended, or once its head showed it is not the file.
struct CacheWrite final : WebStream::Receiver {
  explicit CacheWrite(const QString& path) : file(path) {}
  bool head(const WebStream::Head& head) override {
    status = head.status;
    // Returning true lets the body through to data. Otherwise the waiting download is woken at
    // once, and the status kept above tells it why.
    if (head.status >= 200 && head.status <= 299 && head.status != 204) return true;
    done.finish();
    return false;
  }
  bool data(std::string_view bytes) override {
    // Once one write falls short, the flag stays false and later bytes are not written. The stream
    // still runs to its end, and download reports the failure from the flag.
    written = written && file.write(bytes.data(), static_cast<qint64>(bytes.size())) == qint64(bytes.size());
    return true;
  }
  void end(WebFailure ending) override {
    // The reason is stored before the promise is finished, because download reads it as soon as it
    // resumes.
    failure = ending;
    done.finish();
  }
  // Holds the bytes under a temporary name until commit; destroyed without one, it leaves nothing
  // at the target path.
  QSaveFile file;
  // Stays empty when no head ever arrived, which download reports as a connection failure and not
  // as a refusal.
  std::optional<int> status;
  WebFailure failure = WebFailure::none;
  bool written = true;
  QPromise<void> done;
};

constexpr std::size_t kFileNameCharacters = 120;
constexpr int kCandidateScore = 4;
constexpr std::size_t kBestTracks = 5;
constexpr double kLongestTrackMs = 480'000;

}  // namespace

// Only a space or "-" opens a new word, so "4k-drone" becomes "4k Drone" and the k after the digit
// stays small. Letters inside a word are lowered: "URBAN-life" becomes "Urban Life".
std::string lumasto_text::capitalisedWords(std::string text) {
  bool start = true;
  for (char& c : text) {
    if (c == '-') c = ' ';
    // std::isalpha is undefined for a negative char, which bytes of non-ASCII text can be.
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      c = static_cast<char>(start ? std::toupper(u) : std::tolower(u));
      start = false;
    } else {
      start = c == ' ';
    }
  }
  return text;
}

std::string_view LibraryItem::rawText(Kind kind) {
  switch (kind) {
    case Kind::music:
      return "music";
    case Kind::sound:
      return "sound";
    case Kind::image:
      return "image";
    case Kind::video:
      return "video";
  }
  // Reached only by a value outside the enumeration; a new kind needs its own case above and a
  // place in kindNamed's list.
  return "music";
}

// Compares with rawText, so writing and reading share one spelling. Case matters, and an unknown
// text gives none.
std::optional<LibraryItem::Kind> LibraryItem::kindNamed(std::string_view text) {
  for (Kind k : {Kind::music, Kind::sound, Kind::image, Kind::video})
    if (rawText(k) == text) return k;
  return std::nullopt;
}

Json LibraryItem::toJson() const {
  // These five keys are written even when empty, because fromJson requires each of them; the
  // optional ones below are left out when unset.
  Json j{{"kind", rawText(kind)}, {"id", id}, {"title", title}, {"url", url}, {"tags", tags}};
  if (durationMs) j["durationMs"] = *durationMs;
  if (credit) j["credit"] = *credit;
  if (licence) j["licence"] = *licence;
  if (thumbURL) j["thumbURL"] = *thumbURL;
  return j;
}

LibraryItem LibraryItem::fromJson(const Json& j) {
  requireObject(j);
  LibraryItem item;
  const auto kind = kindNamed(readRequired<std::string>(j, "kind"));
  // An unknown kind is an error and not a default, so a record written with another set of kinds
  // is refused as a whole.
  if (!kind) throw DecodingError::unknownValue(j.at("kind").get<std::string>());
  item.kind = *kind;
  item.id = readRequired<std::string>(j, "id");
  item.title = readRequired<std::string>(j, "title");
  item.url = readRequired<std::string>(j, "url");
  item.durationMs = readOptional<double>(j, "durationMs");
  item.tags = readRequired<std::vector<std::string>>(j, "tags");
  item.credit = readOptional<std::string>(j, "credit");
  item.licence = readOptional<std::string>(j, "licence");
  item.thumbURL = readOptional<std::string>(j, "thumbURL");
  return item;
}

// The body is cut to 200 characters and made printable, so a whole error page cannot flood the
// sentence the person reads.
LibraryError LibraryError::http(int status, std::string_view body) {
  return {Case::http, "The lumasto library answered " + std::to_string(status) + ": " +
                          printable(firstCharacters(body, kBodyInSentence), kBodyInSentence)};
}
LibraryError LibraryError::noKey() {
  return {Case::noKey,
          "Add your lumasto API key in Settings \u203A AI to use the music, sound and image library (or pass a local "
          "file)."};
}
LibraryError LibraryError::badResponse() {
  return {Case::badResponse, "The lumasto library sent something unexpected."};
}
LibraryError LibraryError::badAddress() {
  return {Case::badAddress, "The lumasto library gave an address that can't be fetched safely."};
}
LibraryError LibraryError::tooLarge() { return {Case::tooLarge, "The lumasto library's file is too large to fetch."}; }

// The two lambdas hold references and the catalogue is held by pointer, so settings and secrets
// must outlive the library. Both values are read at each call, so a changed key or address counts
// from the next request.
LumastoLibrary::Environment LumastoLibrary::standard(Settings& settings, SecretStore& secrets,
                                                     const fs::path& cacheFolder) {
  Environment e;
  e.key = [&secrets] { return secrets.string(secret_keys::lumastoApiKey); };
  e.baseURL = [&settings] { return settings.text(lumasto_settings::baseURL, ""); };
  e.cacheFolder = cacheFolder / "library";
  e.catalogue = &LumastoCatalog::bundled();
  return e;
}

LumastoLibrary::LumastoLibrary(Environment environment) : environment_(std::move(environment)) {}

// Trailing slashes are dropped because the endpoint paths added to it begin with one.
std::string LumastoLibrary::baseURL() const {
  std::string base = environment_.baseURL ? environment_.baseURL() : std::string();
  if (base.empty()) base = lumasto_settings::kDefaultBaseURL;
  while (base.ends_with('/')) base.pop_back();
  return base;
}

QUrl LumastoLibrary::searchURL(LibraryItem::Kind kind, const std::string& query,
                               const std::map<std::string, std::string>& filters) const {
  using K = LibraryItem::Kind;
  // Images and videos share one endpoint and are told apart by its "kind" parameter. search
  // answers videos from the catalogue, so it comes here with images only.
  const std::string path = kind == K::music ? "/v1/music" : kind == K::sound ? "/v1/sfx" : "/v1/videos/search";
  QUrl url(QString::fromStdString(baseURL() + path));
  QUrlQuery items;
  if (kind == K::image || kind == K::video) {
    items.addQueryItem("provider", "library");
    items.addQueryItem("kind", QString::fromLatin1(LibraryItem::rawText(kind)));
  }
  if (!query.empty()) items.addQueryItem("q", QString::fromStdString(query));
  // For an image search of "sunset" with category "nature" the query reads provider=library,
  // kind=image, q=sunset, category=nature. A filter with an empty value is left out.
  for (const auto& [name, value] : filters)
    if (!value.empty()) items.addQueryItem(QString::fromStdString(name), QString::fromStdString(value));
  if (!items.isEmpty()) url.setQuery(items);
  return url;
}

// The parameters are taken by value because the coroutine may outlive the caller's arguments while
// it waits.
QCoro::Task<std::vector<LibraryItem>> LumastoLibrary::search(LibraryItem::Kind kind, std::string query,
                                                             std::map<std::string, std::string> filters) {
  const auto key = environment_.key ? environment_.key() : std::nullopt;
  if (!key || key->empty() || kind == LibraryItem::Kind::video) {
    const LumastoCatalog* catalogue = environment_.catalogue;
    // An empty collection counts as no catalogue: a video search then returns an empty list, while
    // the other kinds ask for a key.
    const bool carried = catalogue && !catalogue->entries(kind).empty();
    // Without a catalogue of the kind, the key is what the person is missing.
    if (!carried && kind != LibraryItem::Kind::video) throw LibraryError::noKey();
    if (!carried) co_return std::vector<LibraryItem>{};
    std::optional<std::string> mood;
    // The first name with a non-empty value wins, so an empty "mood" gives way to "category".
    // Other filters have no effect on a catalogue search.
    for (const char* name : {"mood", "category"})
      if (const auto it = filters.find(name); !mood && it != filters.end() && !it->second.empty()) mood = it->second;
    co_return catalogue->search(kind, query.empty() ? std::nullopt : std::optional(query), mood, kCatalogueHits);
  }
  // A named task: a temporary in the awaited expression would be destroyed twice (g++ 12).
  auto fetching = get(searchURL(kind, query, filters));
  const QByteArray body = co_await std::move(fetching);
  co_return parseItems(body, kind);
}

std::optional<LibraryItem> LumastoLibrary::item(std::string_view id) const {
  return environment_.catalogue ? environment_.catalogue->item(id) : std::nullopt;
}

QCoro::Task<QByteArray> LumastoLibrary::get(QUrl url) {
  // Asked for again although search has looked already, since get can be called on its own and the
  // key may have changed meanwhile.
  const auto key = environment_.key ? environment_.key() : std::nullopt;
  if (!key || key->empty()) throw LibraryError::noKey();
  // The key rides in a header: never to an address anyone on the way could read.
  if (!safeAddress(url)) throw LibraryError::badAddress();
  WebRequest request;
  request.url = url;
  // The key follows a redirect only on the same scheme, host and port.
  request.redirects = WebRequest::Redirects::followSameOrigin;
  request.idleTimeout = std::chrono::milliseconds(kTimeoutMs);
  request.largestAnswer = kLargestAnswer;
  request.bearer(*key).header("User-Agent", "Brevanto");
  auto asking = sendWebRequest(std::move(request));
  const WebAnswer answer = co_await std::move(asking);
  // Checked ahead of the status, so an answer past the limit is reported as too large whatever its
  // status was.
  if (answer.tooLarge) throw LibraryError::tooLarge();
  if (!answer.status) throw Error("Couldn't reach the lumasto library. Check the connection and try again.");
  const int status = *answer.status;
  // A redirect that was not followed ends here too, as its 3xx status is outside the range.
  if (status < 200 || status > 299) throw LibraryError::http(status, QString::fromUtf8(answer.body).toStdString());
  co_return answer.body;
}

std::vector<LibraryItem> LumastoLibrary::parseItems(const QByteArray& body, LibraryItem::Kind kind) {
  // A body that does not parse becomes a JSON null, which the next check refuses like any other
  // non-object.
  const Json answer = tryParseJson(std::string_view(body.constData(), std::size_t(body.size()))).value_or(Json());
  if (!answer.is_object()) throw LibraryError::badResponse();
  const auto objects = [](const Json* list) {
    // One element that is not an object disqualifies the whole list, while an empty list passes.
    return list && std::ranges::all_of(*list, [](const Json& v) { return v.is_object(); });
  };
  const Json* list = member(answer, "items", Json::value_t::array);
  // An empty "items" list is therefore final, and "results" is read only when "items" is absent,
  // not a list or holds a non-object. If neither will do, the answer counts as having no items and
  // is no error.
  if (!objects(list)) list = member(answer, "results", Json::value_t::array);
  std::vector<LibraryItem> items;
  if (!objects(list)) return items;
  for (const auto& object : *list)
    if (auto item = parseItem(object, kind)) items.push_back(std::move(*item));
  return items;
}

std::optional<LibraryItem> LumastoLibrary::parseItem(const Json& object, LibraryItem::Kind kind) {
  using K = LibraryItem::Kind;
  const auto id = text(object, "id");
  const auto url = text(object, "url");
  // Without an id there is no cache name and without an address nothing to fetch, so the object is
  // dropped.
  if (!id || !url) return std::nullopt;
  LibraryItem item;
  item.kind = kind;
  item.id = *id;
  item.url = *url;
  if (const Json* ms = member(object, "durationMs", Json::value_t::number_float)) item.durationMs = ms->get<double>();
  const auto attribution = text(object, "attribution");
  item.licence = text(object, "licence");
  // Each kind has its own fields: music takes its tags from moods, genre and energy, sound from
  // category and tags, and the rest from category alone, which also supplies their title.
  if (kind == K::music) {
    item.tags = texts(object, "moods");
    for (const char* key : {"genre", "energy"})
      if (auto t = text(object, key)) item.tags.push_back(*t);
    item.title = joined({text(object, "title"), text(object, "artist")}, " \u00B7 ");
    if (attribution && !attribution->empty()) item.credit = attribution;
  } else if (kind == K::sound) {
    item.title = text(object, "title").value_or(*id);
    if (auto category = text(object, "category")) item.tags.push_back(*category);
    for (auto& t : texts(object, "tags")) item.tags.push_back(std::move(t));
    if (attribution && !attribution->empty()) item.credit = attribution;
  } else {
    const auto category = text(object, "category");
    item.title = category ? lumasto_text::capitalisedWords(*category) : *id;
    if (category) item.tags.push_back(*category);
    item.credit = text(object, "credit");
    item.thumbURL = text(object, "thumbUrl");
    // Clears the length read above, so image and video items never carry one.
    item.durationMs.reset();
  }
  return item;
}

fs::path LumastoLibrary::cachedFile(const LibraryItem& item) const {
  std::string id = item.id;
  // Done before the name is built, so an id with slashes stays one file name and makes no
  // subfolders.
  std::ranges::replace(id, '/', '-');
  std::string name = fileSafe(id, kFileNameCharacters, ".:");
  // Such a name would be the folder itself or its parent.
  if (name.empty() || name == "." || name == "..") name = "asset";
  // Taking the suffix of the path alone keeps a query out of it: "track.mp3?x=1" gives "mp3".
  std::string extension = QFileInfo(QUrl(QString::fromStdString(item.url)).path()).suffix().toStdString();
  extension = fileSafe(extension, kFileNameCharacters);
  if (extension.empty()) extension = item.kind == LibraryItem::Kind::image ? "jpg" : "mp3";
  return environment_.cacheFolder / std::string(LibraryItem::rawText(item.kind)) / (name + "." + extension);
}

// "electronic" is listed as a genre and as a mood, so a track carrying both earns points for each.
const LumastoLibrary::MusicProfile& LumastoLibrary::upbeatProfile() {
  static const MusicProfile profile{
      {"lo-fi hip hop", "chillhop", "funk", "pop", "edm", "electronic", "hip hop", "retro", "indie"},
      {"medium", "high"},
      {"upbeat", "energetic", "funky", "happy", "electronic"}};
  return profile;
}

const LumastoLibrary::MusicProfile& LumastoLibrary::cinematicProfile() {
  static const MusicProfile profile{
      {"cinematic", "ambient", "acoustic", "solo piano", "chillhop", "lo-fi hip hop", "folk"},
      {"low", "medium"},
      {"inspiring", "calm", "dreamy", "corporate", "chill", "emotional"}};
  return profile;
}

bool LumastoLibrary::isUnsuitable(const LumastoCatalog::Entry& entry) {
  static const std::vector<std::string_view> phrases{"slowed",    "sped up",  "reverb",      "remix",
                                                     "nightcore", "8d audio", "bass boosted"};
  static const std::set<std::string, std::less<>> genres{"dark ambient", "slowcore", "shoegaze",
                                                         "comedy",       "horror",   "metal"};
  static const std::set<std::string, std::less<>> niches{"sleep", "heartbreak", "faith", "horror", "meditation"};
  // Only the title is lowered, so "Dawn (Slowed)" is caught; phrases match anywhere in it,
  // "remixed" included. Genres and niches must match exactly, and a missing field rules nothing
  // out.
  const std::string title = QString::fromStdString(entry.title.value_or("")).toLower().toStdString();
  if (std::ranges::any_of(phrases, [&](std::string_view p) { return title.find(p) != std::string::npos; })) return true;
  if (entry.genre && genres.contains(*entry.genre)) return true;
  // A track of exactly 480,000 ms still passes.
  if (entry.durationMs && *entry.durationMs > kLongestTrackMs) return true;
  if (entry.niches && std::ranges::any_of(*entry.niches, [](const std::string& n) { return niches.contains(n); }))
    return true;
  return false;
}

int LumastoLibrary::sourceBonus(std::string_view source) {
  static const std::map<std::string, int, std::less<>> bonus{{"mixkit", 3},   {"pixabay", 3},    {"brisolan", 3},
                                                             {"torvanek", 2}, {"openverse", -2}, {"archive", -2}};
  const auto it = bonus.find(source);
  return it == bonus.end() ? 0 : it->second;
}

// With the upbeat profile, a long enough "pop" track of medium energy with no wanted mood gets 3 +
// 2 + 2 = 7. From a source with a bonus of -2 it has 5 and still qualifies in bestMusic; too short
// as well, it has 3 and does not.
LumastoLibrary::MusicScore LumastoLibrary::musicScore(const LumastoCatalog::Entry& entry, const MusicProfile& profile,
                                                      double minDurationMs) {
  MusicScore out;
  std::string_view id = entry.id;
  while (id.starts_with('-')) id.remove_prefix(1);
  // Leading dashes are gone by now, so "-mixkit-12" yields "mixkit"; an id without a dash is
  // looked up whole.
  out.score += sourceBonus(id.substr(0, id.find('-')));
  if (entry.genre && profile.genres.contains(*entry.genre)) out.score += 3;
  if (entry.energy && profile.energies.contains(*entry.energy)) out.score += 2;
  if (entry.moods)
    for (const auto& mood : *entry.moods)
      if (profile.moods.contains(mood)) out.score += 1;
  // An unknown length counts as 0, so it earns the length points only when the minimum is 0 or
  // less.
  out.lengthMs = entry.durationMs.value_or(0);
  if (out.lengthMs >= minDurationMs) out.score += 2;
  return out;
}

std::optional<LibraryItem> LumastoLibrary::bestMusic(const MusicProfile& profile, std::string_view seed,
                                                     const std::vector<LumastoCatalog::Entry>& entries,
                                                     double minDurationMs) {
  std::vector<std::pair<int, const LumastoCatalog::Entry*>> candidates;
  for (const auto& entry : entries) {
    if (isUnsuitable(entry)) continue;
    const int score = musicScore(entry, profile, minDurationMs).score;
    // The pointers lead into the caller's entries, which must stay unchanged until the chosen one
    // has been turned into an item below.
    if (score >= kCandidateScore) candidates.emplace_back(score, &entry);
  }
  std::ranges::sort(candidates, [](const auto& a, const auto& b) {
    // Ties are broken by id so that the order, and with it the seed's pick, does not hang on the
    // order of the catalogue.
    return a.first != b.first ? a.first > b.first : a.second->id < b.second->id;
  });
  if (candidates.size() > kBestTracks) candidates.resize(kBestTracks);
  // Must come before the modulus below, which would otherwise divide by zero.
  if (candidates.empty()) return std::nullopt;
  // The hash runs over code points and wraps in 64 bits. An empty seed leaves 5381, which with
  // five candidates picks index 1, and "a" gives 5381 * 33 + 97 = 177670, index 0. Changing the
  // arithmetic or the list length changes which track existing seeds get.
  std::uint64_t hash = 5381;
  for (const char32_t c : QString::fromUtf8(seed.data(), static_cast<qsizetype>(seed.size())).toUcs4())
    hash = hash * 33 + c;
  return LumastoCatalog::item(*candidates[hash % candidates.size()].second, LibraryItem::Kind::music);
}

// The order counts, as soundQueries indexes by it. The lists are static, so the returned reference
// stays valid.
const std::vector<std::string_view>& LumastoLibrary::soundTitles(std::string_view kind) {
  static const std::vector<std::string_view> whoosh{"Fast whoosh transition", "Air woosh", "Arrow whoosh",
                                                    "Fast small sweep transition", "Transition windy swoosh"};
  static const std::vector<std::string_view> pop{"Long pop", "Message pop alert"};
  static const std::vector<std::string_view> riser{"Cinematic trailer riser"};
  static const std::vector<std::string_view> none;
  if (kind == "whoosh") return whoosh;
  if (kind == "pop") return pop;
  if (kind == "riser") return riser;
  return none;
}

std::optional<LibraryItem> LumastoLibrary::soundQueries(std::string_view kind, std::size_t variant) const {
  if (!environment_.catalogue) return std::nullopt;
  const auto& sfx = environment_.catalogue->sfx;
  std::vector<const LumastoCatalog::Entry*> found;
  for (std::string_view title : soundTitles(kind)) {
    // Titles must match exactly, case included; one the catalogue lacks is passed over and
    // shortens the rotation.
    const auto entry = std::ranges::find_if(sfx, [&](const auto& e) { return e.title && *e.title == title; });
    if (entry != sfx.end()) found.push_back(&*entry);
  }
  if (found.empty()) return std::nullopt;
  // The wrap is over the titles found, not those listed: with three of the five whooshes present,
  // variant 4 takes 4 % 3 = 1, the second one found.
  LibraryItem item = LumastoCatalog::item(*found[variant % found.size()], LibraryItem::Kind::sound);
  // The prefix and the key are joined with nothing between them, so any slash needed has to be
  // part of one of them.
  if (!environment_.filesPrefix.empty()) item.url = environment_.filesPrefix + found[variant % found.size()]->r2Key;
  return item;
}

QCoro::Task<fs::path> LumastoLibrary::download(LibraryItem item, qint64 largest) {
  // Strict mode makes a malformed address invalid instead of repairing it, so the check below
  // refuses it.
  const QUrl url(QString::fromStdString(item.url), QUrl::StrictMode);
  if (!safeAddress(url)) throw LibraryError::badAddress();
  const fs::path target = cachedFile(item);
  std::error_code error;
  // A cached file is returned without a request, and `largest` is not applied to it.
  if (fs::is_regular_file(target, error)) co_return target;
  fs::create_directories(target.parent_path(), error);
  if (error) throw Error("Couldn't make the library's cache folder: " + error.message() + ".");

  WebRequest request;
  request.url = url;
  // No key is sent here, so unlike in get a redirect need not stay on the same origin.
  request.redirects = WebRequest::Redirects::followSafe;
  request.idleTimeout = std::chrono::milliseconds(kTimeoutMs);
  request.largestAnswer = largest;
  request.header("User-Agent", kProductUserAgent);
  // Written under a temporary name and renamed whole, so a file found there is whole.
  auto saving = std::make_shared<CacheWrite>(QString::fromStdString(target.string()));
  if (!saving->file.open(QIODevice::WriteOnly)) throw Error("Couldn't write into the library's cache folder.");
  QFuture<void> ended = saving->done.future();
  // Started before the request, as the receiver may finish the promise as soon as the stream runs.
  saving->done.start();
  const auto call = WebStream::start(std::move(request), saving);
  co_await ended;
  // Tested first because an oversized file can come with a 200 and would otherwise be reported as
  // a connection failure below.
  if (saving->failure == WebFailure::tooLarge) {
    saving->file.cancelWriting();
    throw LibraryError::tooLarge();
  }
  // Only a 2xx answer with content is the file: a 204 or a redirect's page is never kept.
  if (saving->status && (*saving->status < 200 || *saving->status > 299 || *saving->status == 204)) {
    saving->file.cancelWriting();
    // The refused body was never read, so there is no text to quote.
    throw LibraryError::http(*saving->status, "");
  }
  // Also covers a transfer that began with a 2xx and broke off, whose partial bytes are discarded.
  if (!saving->status || saving->failure != WebFailure::none) {
    saving->file.cancelWriting();
    throw Error("Couldn't fetch the file from the lumasto library. Check the connection and try again.");
  }
  // commit is what puts the file at the target path; after a short write it is not called, and the
  // temporary file goes with the receiver.
  if (!saving->written || !saving->file.commit()) throw Error("Couldn't write into the library's cache folder.");
  co_return target;
}

}  // namespace brevanto
