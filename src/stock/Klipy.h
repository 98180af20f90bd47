#pragma once
// Thread: main (requests run on the main thread's event loop). KLIPY, the service
// of short GIFs, stickers, memes and clips: its search with the person's key (the
// key is a segment of every address), its answers read into items, downloads into
// a cache folder (one file per item and product, fetched once), and the report that
// an item was used. The base address is a setting, so a stand-in can take its place.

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
#include "foundation/Json.h"

namespace brevanto {

class SecretStore;
class Settings;

namespace klipy_settings {
// The service's base address, up to and including "/api/v1/"; absent or empty: the built-in one.
inline constexpr std::string_view baseURL = "klipy.baseURL";
inline constexpr std::string_view kDefaultBaseURL = "https://api.klipy.com/api/v1/";
// Made once on first use, never changed: what the customer id is derived from.
inline constexpr std::string_view installID = "klipy.installID";
}  // namespace klipy_settings

namespace Klipy {

enum class Product { gifs, stickers, memes, clips };
std::string_view rawText(Product product);
std::optional<Product> productNamed(std::string_view text);
// The word naming the product in the service's paths: "static-memes" for memes.
std::string_view apiPath(Product product);

struct Item {
  std::string id;
  std::string slug;
  std::string title;
  Product product = Product::gifs;
  std::string url;  // the chosen media file
  std::int64_t width = 0, height = 0;
  std::optional<std::string> previewURL;

  bool operator==(const Item&) const = default;
  // GIFs and clips come as MP4; so does anything whose file ends in ".mp4".
  bool isVideo() const;
};

class KlipyError : public Error {
 public:
  enum class Case { http, noKey };
  static KlipyError http(int status);  // "KLIPY answered N."
  static KlipyError noKey();
  Case which() const { return case_; }
  int status() const { return status_; }

 private:
  KlipyError(Case c, std::string sentence) : Error(std::move(sentence)), case_(c) {}
  Case case_;
  int status_ = 0;
};

// The answer page's items in the service's order; anything not of the expected shape gives none.
std::vector<Item> parsePage(const QByteArray& body, Product product);
std::optional<Item> parseItem(const Json& object, Product product);
// Letters, marks, digits, "_" and "-" only, at most 80 of them.
std::string fileSafe(std::string_view text);

// The largest file a download takes.
inline constexpr long long kLargestDownload = 40'000'000;

class Client {
 public:
  struct Environment {
    std::function<std::optional<std::string>()> key;  // none or empty: no key
    std::function<std::string()> baseURL;             // empty: the built-in one
    std::function<std::optional<std::string>()> installID;
    std::function<void(const std::string&)> storeInstallID;
    std::filesystem::path cacheFolder;  // downloads
  };
  // The secret store's "klipy.apiKey", the settings' base address and install id,
  // downloads into `cacheFolder` / "klipy".
  static Environment standard(Settings& settings, SecretStore& secrets, const std::filesystem::path& cacheFolder);

  explicit Client(Environment environment);

  std::string baseURL() const;
  // Whether a key is stored (a non-empty one).
  bool hasKey() const;
  // 32 lower-case hexadecimal digits, the same for this installation.
  std::string customerID() const;
  // The search address of a product; none when the key can't form one.
  std::optional<QUrl> searchURL(const std::string& key, const std::string& query, Product product, int perPage) const;

  // One answer page. Throws KlipyError (no key, a refusal) or Error with the transport's sentence.
  QCoro::Task<std::vector<Item>> request(std::string query, Product product, int perPage);
  // The item's file in the cache folder, fetched first when it is not there. Only
  // https addresses are fetched (and http ones on this computer, where a stand-in
  // serves them). Throws KlipyError or Error.
  QCoro::Task<std::filesystem::path> download(Item item);
  // The file name a download is kept under.
  static std::string fileName(const Item& item);
  // Tells the service the item was used, found by `query`; returns at once, reports nothing.
  void reportShare(const Item& item, const std::string& query) const;

 private:
  Environment environment_;
};

}  // namespace Klipy
}  // namespace brevanto
