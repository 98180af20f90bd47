/*
 * Talks to KLIPY over the web: builds addresses with the key as a path segment, turns JSON answers
 * into items, keeps media files in a cache folder and posts share reports. A search runs from the
 * key check through the address and the answer's status to parsePage, which hands each element to
 * parseItem. A download takes such an item, derives its file name and fetches when no file of that
 * name is there. The client's state is its environment of callbacks, asked anew on each use, so a
 * changed key or base address works at once.
 */
#include "stock/Klipy.h"

#include <algorithm>
#include <memory>

#include <QFileInfo>
#include <QNetworkRequest>
#include <QUrlQuery>
#include <QUuid>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/OutsideJson.h"
#include "foundation/Sha256.h"
#include "foundation/Text.h"
#include "platform/net/Web.h"
#include "platform/net/WebDownload.h"

namespace brevanto::Klipy {

namespace fs = std::filesystem;

namespace {

constexpr int kSearchTimeoutMs = 60'000;
// A share report's answer is never read; a little of it is let in.
constexpr long long kLargestShareAnswer = 64 * 1024;
constexpr std::size_t kFileSafeLength = 80;

// Gives a pointer into the caller's document, valid while that document lives. Null stands for a
// missing member as well as one of another type, so callers need one test for both.
const Json* objectAt(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_object() ? &*it : nullptr;
}

std::optional<std::string> textAt(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? std::optional(it->get<std::string>()) : std::nullopt;
}

// Takes null so that the result of a failed objectAt can be passed straight in. Zero means the
// size is unknown; a fraction is cut, 480.7 giving 480.
std::int64_t integerAt(const Json* object, const char* key) {
  if (!object) return 0;
  const auto it = object->find(key);
  return it != object->end() && it->is_number() ? static_cast<std::int64_t>(it->get<double>()) : 0;
}

// The key as it can stand in an address's path; a key with a character that would
// end or escape its segment is no key.
std::string usableKey(const std::function<std::optional<std::string>()>& key) {
  // An unset callback, a missing key and a key with a forbidden character all end as the empty
  // string, which callers treat as having no key.
  const auto k = key ? key() : std::nullopt;
  if (!k || k->find_first_of("/?#%") != std::string::npos) return {};
  return *k;
}

}  // namespace

// These words serve three ends: address segments, the start of cached file names, and the names
// productNamed reads back. Changing one would orphan files already in the cache.
std::string_view rawText(Product product) {
  switch (product) {
    case Product::gifs:
      return "gifs";
    case Product::stickers:
      return "stickers";
    case Product::memes:
      return "memes";
    case Product::clips:
      return "clips";
  }
  return "gifs";
}

std::optional<Product> productNamed(std::string_view text) {
  for (Product p : {Product::gifs, Product::stickers, Product::memes, Product::clips})
    if (rawText(p) == text) return p;
  return std::nullopt;
}

std::string_view apiPath(Product product) { return product == Product::memes ? "static-memes" : rawText(product); }

bool Item::isVideo() const { return url.ends_with(".mp4") || product == Product::gifs || product == Product::clips; }

KlipyError KlipyError::http(int status) {
  KlipyError e(Case::http, "KLIPY answered " + std::to_string(status) + ".");
  e.status_ = status;
  return e;
}

KlipyError KlipyError::noKey() {
  return {Case::noKey, "Add the KLIPY key in Settings \u203A AI to use GIFs, stickers and memes."};
}

std::vector<Item> parsePage(const QByteArray& body, Product product) {
  std::vector<Item> items;
  // Text that doesn't parse becomes a null value, which the object test below turns away like any
  // other wrong shape.
  const Json answer = tryParseJson(std::string_view(body.constData(), std::size_t(body.size()))).value_or(Json());
  if (!answer.is_object()) return items;
  const Json* outer = objectAt(answer, "data");
  if (!outer) return items;
  const auto list = outer->find("data");
  if (list == outer->end() || !list->is_array()) return items;
  for (const Json& element : *list)
    if (element.is_object())
      if (auto item = parseItem(element, product)) items.push_back(std::move(*item));
  return items;
}

// A clip has its MP4 address directly under "file", while other products nest it as size, then
// format, then "url". An item without a usable address gives none, so parsePage leaves it out and
// keeps the rest.
std::optional<Item> parseItem(const Json& object, Product product) {
  Item item;
  item.product = product;
  item.slug = textAt(object, "slug").value_or("");
  // Ids arrive as numbers or as text and are kept as text, 42 becoming "42". The slug stands in
  // when there is neither.
  if (const auto id = object.find("id"); id != object.end() && id->is_number())
    item.id = id->is_number_float() ? id->dump() : std::to_string(id->get<std::int64_t>());
  else
    item.id = textAt(object, "id").value_or(item.slug);
  item.title = textAt(object, "title").value_or("");
  // An empty object in place of a missing "file" lets the lookups below run without null tests;
  // they find nothing and the item is dropped.
  static const Json kEmpty = Json::object();
  const Json* file = objectAt(object, "file");
  if (!file) file = &kEmpty;
  if (product == Product::clips) {
    const auto mp4 = textAt(*file, "mp4");
    if (!mp4) return std::nullopt;
    item.url = *mp4;
    const Json* meta = objectAt(object, "file_meta");
    const Json* sizes = meta ? objectAt(*meta, "mp4") : nullptr;
    item.width = integerAt(sizes, "width");
    item.height = integerAt(sizes, "height");
    item.previewURL = textAt(*file, "webp");
    return item;
  }
  // Formats in order of preference, tried within one size before the next size is looked at.
  const std::vector<const char*> formats = product == Product::gifs       ? std::vector<const char*>{"mp4"}
                                           : product == Product::stickers ? std::vector{"png", "webp", "gif"}
                                                                          : std::vector{"jpg", "png", "webp"};
  bool found = false;
  // Size outranks format: a sticker with a GIF in "md" and a PNG in "hd" gives the "md" GIF. Width
  // and height come from the same rendition as the address.
  for (const char* size : {"md", "hd", "sm"}) {
    const Json* rendition = objectAt(*file, size);
    for (const char* format : formats) {
      const Json* chosen = rendition ? objectAt(*rendition, format) : nullptr;
      const auto url = chosen ? textAt(*chosen, "url") : std::nullopt;
      if (!url) continue;
      item.url = *url;
      item.width = integerAt(chosen, "width");
      item.height = integerAt(chosen, "height");
      found = true;
      break;
    }
    if (found) break;
  }
  if (!found) return std::nullopt;
  // The preview is the small WebP where there is one, else the chosen file itself, so items from
  // this branch always have a preview address.
  const Json* small = objectAt(*file, "sm");
  const Json* webp = small ? objectAt(*small, "webp") : nullptr;
  item.previewURL = (webp ? textAt(*webp, "url") : std::nullopt).value_or(item.url);
  return item;
}

std::string fileSafe(std::string_view text) { return brevanto::fileSafe(text, kFileSafeLength); }

// The callbacks hold references to the settings and the secret store, so both must outlive every
// client made from this environment.
Client::Environment Client::standard(Settings& settings, SecretStore& secrets, const fs::path& cacheFolder) {
  Environment e;
  e.key = [&secrets] { return secrets.string(secret_keys::klipyApiKey); };
  e.baseURL = [&settings] { return settings.text(klipy_settings::baseURL, ""); };
  e.installID = [&settings]() -> std::optional<std::string> {
    std::string id = settings.text(klipy_settings::installID, "");
    // An empty setting counts as no id, which makes customerID create and store one.
    return id.empty() ? std::nullopt : std::optional(id);
  };
  e.storeInstallID = [&settings](const std::string& id) {
    settings.set(klipy_settings::installID, QString::fromStdString(id));
  };
  e.cacheFolder = cacheFolder / "klipy";
  return e;
}

Client::Client(Environment environment) : environment_(std::move(environment)) {}

std::string Client::baseURL() const {
  std::string base = environment_.baseURL ? environment_.baseURL() : std::string();
  if (base.empty()) base = klipy_settings::kDefaultBaseURL;
  // The key is appended directly to this text, so the closing slash must be there whichever way
  // the address was set.
  if (!base.ends_with('/')) base += '/';
  return base;
}

bool Client::hasKey() const { return !usableKey(environment_.key).empty(); }

// The id is stored before it is hashed, so later calls find it and give the same result. Without a
// storing callback and a stored id, each call would give a different one. The service gets the
// first 32 of the hash's 64 hexadecimal digits, not the id itself.
std::string Client::customerID() const {
  std::optional<std::string> id = environment_.installID ? environment_.installID() : std::nullopt;
  if (!id) {
    id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    if (environment_.storeInstallID) environment_.storeInstallID(*id);
  }
  return sha256Hex(sha256(*id)).substr(0, 32);
}

std::optional<QUrl> Client::searchURL(const std::string& key, const std::string& query, Product product,
                                      int perPage) const {
  QUrl url(QString::fromStdString(baseURL() + key + "/" + std::string(apiPath(product)) + "/search"), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  QUrlQuery items;
  // QUrlQuery leaves a plus sign as it is, and servers commonly read one as a space. Encoded
  // beforehand, "c++" travels as "c%2B%2B".
  items.addQueryItem("q", QString::fromStdString(query).replace('+', QStringLiteral("%2B")));
  // Held between 8 and 50: 5 becomes 8, 16 stays, 200 becomes 50.
  items.addQueryItem("per_page", QString::number(std::clamp(perPage, 8, 50)));
  items.addQueryItem("customer_id", QString::fromStdString(customerID()));
  items.addQueryItem("content_filter", "high");
  items.addQueryItem("locale", "us");
  url.setQuery(items);
  return url;
}

QCoro::Task<std::vector<Item>> Client::request(std::string query, Product product, int perPage) {
  const std::string key = usableKey(environment_.key);
  if (key.empty()) throw KlipyError::noKey();
  const auto url = searchURL(key, query, product, perPage);
  if (!url) throw KlipyError::noKey();
  QNetworkRequest request(*url);
  request.setTransferTimeout(kSearchTimeoutMs);
  // Redirects are followed, but not from https down to http.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setRawHeader("User-Agent", kProductUserAgent);
  auto asking = getFromWeb(request);
  const WebAnswer answer = co_await std::move(asking);
  // An answer over the size limit is reported as status 413, the same as a download that is too
  // large.
  if (answer.tooLarge) throw KlipyError::http(413);
  if (!answer.status) {
    // The key is part of the address: the transport's own sentence could show it.
    if (answer.transportFailure) throw Error("Couldn't reach KLIPY. Check the connection and try again.");
    // Neither a status nor a transport failure: 0 stands for having had no answer.
    throw KlipyError::http(0);
  }
  if (*answer.status < 200 || *answer.status > 299) throw KlipyError::http(*answer.status);
  co_return parsePage(answer.body, product);
}

// The product in front keeps equal ids of different products apart. The suffix is read from the
// address's path, so a query after it doesn't count: sticker 42 at "/a.webp?x=1" becomes
// "stickers-42.webp". Videos are named ".mp4" without a look at the address.
std::string Client::fileName(const Item& item) {
  std::string extension = "mp4";
  if (!item.isVideo()) {
    const QUrl url(QString::fromStdString(item.url));
    const QString suffix = url.isValid() ? QFileInfo(url.path()).suffix() : QString();
    extension = suffix.isEmpty() ? "png" : suffix.toStdString();
  }
  return std::string(rawText(item.product)) + "-" + fileSafe(item.id) + "." + fileSafe(extension);
}

QCoro::Task<fs::path> Client::download(Item item) {
  std::error_code error;
  fs::create_directories(environment_.cacheFolder, error);
  if (error) throw Error("Couldn't make KLIPY's cache folder: " + error.message() + ".");
  const fs::path target = environment_.cacheFolder / fileName(item);
  // The name alone decides: a file already there is returned without any request, even if the
  // item's address has changed since.
  if (fs::is_regular_file(target, error)) co_return target;
  const QUrl url(QString::fromStdString(item.url), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty() || url.scheme() != QLatin1String("https")) throw KlipyError::http(0);
  try {
    auto fetching = safeDownload(url, target, kLargestDownload, {{"User-Agent", kProductUserAgent}});
    co_return co_await std::move(fetching);
  } catch (const DownloadFailure& failure) {
    // A refused status and an oversized file become KlipyError, as in a search; other failures go
    // on to the caller unchanged.
    switch (failure.which()) {
      case DownloadFailure::Case::status:
        throw KlipyError::http(failure.code());
      case DownloadFailure::Case::tooLarge:
        throw KlipyError::http(413);
      default:
        throw;
    }
  }
}

// Without a usable key or a valid address nothing is sent and the caller isn't told.
void Client::reportShare(const Item& item, const std::string& query) const {
  const std::string key = usableKey(environment_.key);
  if (key.empty()) return;
  const QUrl url(
      QString::fromStdString(baseURL() + key + "/" + std::string(apiPath(item.product)) + "/share/" + item.slug),
      QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return;
  WebRequest request;
  request.method = "POST";
  request.url = url;
  request.idleTimeout = std::chrono::milliseconds(kSearchTimeoutMs);
  request.largestAnswer = kLargestShareAnswer;
  request.header("Content-Type", "application/json");
  // Two pairs that each begin with a text make an object here, not an array of arrays.
  const Json body{{"customer_id", customerID()}, {"q", query}};
  request.body = QByteArray::fromStdString(body.dump());
  // The answer and any failure are of no interest: the request runs on by itself.
  [](WebRequest r) -> QCoro::Task<void> { co_await sendWebRequest(std::move(r)); }(std::move(request));
}

}  // namespace brevanto::Klipy
