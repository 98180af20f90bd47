#pragma once
// Thread: main (requests run on the main thread's event loop; the file helpers and
// the pure functions on any). Thumbnail pictures made by an image model with the
// person's own key: the five image providers and their keys, their models (a
// catalogue fetched at most once a day, else the stored copy, else the built-in
// lists), the text a model is sent, the provider's request and the pictures its
// answer carries, and the project's thumbs folder (made-<seconds>-<index> pictures
// and the chosen thumbnail.png or .jpg).
//
// One generation, as the thumbnail tools and the thumbnail window run it: the
// provider (named, else defaultProvider()) and its model (named, else the first of
// loadModels()); apiKey(), else Failure::noKey; at most four references under
// kLargestReference; prompt(); makeRequest() for two pictures, sent; a status
// outside 200-299 is Failure::status; decodeImages(), with at most four of its
// addresses downloaded; nothing is Failure::noImage; then save().

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkRequest>

#include "foundation/Error.h"

namespace brevanto {

class SecretStore;
class Settings;

namespace thumbnail_settings {
// The last accepted catalogue answer (its bytes, unchanged) and when it was accepted.
inline constexpr std::string_view imageModels = "thumbnail.imageModels";
inline constexpr std::string_view imageModelsFetchedAt = "thumbnail.imageModelsFetchedAt";
// The catalogue's path on the catalogue service (ModelCatalog's host setting).
inline constexpr std::string_view kCatalogPath = "/image-models";
// Followed by a provider's raw value: that service's address (scheme and host, and a
// path the API's own paths go under); absent or empty: the service's public one.
inline constexpr std::string_view baseURLPrefix = "thumbnail.baseURL.";
}  // namespace thumbnail_settings

class ThumbnailMaker {
 public:
  enum class Provider { openrouter, openai, xai, google, fal };
  static constexpr std::array<Provider, 5> kProviders{Provider::openrouter, Provider::openai, Provider::xai,
                                                      Provider::google, Provider::fal};
  static std::string_view rawValue(Provider provider);
  static std::optional<Provider> provider(std::string_view rawValue);
  // How the person knows the service: "OpenRouter", "OpenAI", "xAI (Grok)", "Google (Gemini)", "fal.ai".
  static std::string_view displayName(Provider provider);
  // The service's public API address.
  static std::string_view defaultBaseURL(Provider provider);

  // Limits on what a service sends: a whole answer, and one picture in it or behind
  // one of its addresses; and on a reference picture sent (8,000,000 bytes or more
  // is left out).
  static constexpr long long kLargestAnswer = 64LL * 1024 * 1024;
  static constexpr long long kLargestPicture = 30LL * 1000 * 1000;
  static constexpr long long kLargestReference = 8'000'000;
  static constexpr std::size_t kMostReferences = 4;
  static constexpr std::size_t kMostDownloads = 4;
  static constexpr int kPicturesAsked = 2;

  struct Model {
    std::string id;
    std::string name;
    int references = 0;  // how many reference pictures it takes
    bool operator==(const Model&) const = default;
  };
  using Catalogue = std::map<Provider, std::vector<Model>>;
  // The built-in models of a provider, its default first.
  static const std::vector<Model>& builtInModels(Provider provider);

  struct Reference {
    QByteArray data;
    std::string mime;
  };
  // A reference file's type by its lower-cased extension: "image/png" for png,
  // "image/webp" for webp, "image/jpeg" for any other.
  static std::string referenceType(const std::filesystem::path& file);

  class Failure : public Error {
   public:
    enum class Case { noKey, noImage, status };
    static Failure noKey(Provider provider);
    static Failure noImage(const std::string& note);
    static Failure status(int code, const std::string& body);
    Case which() const { return case_; }

   private:
    Failure(Case c, std::string sentence) : Error(std::move(sentence)), case_(c) {}
    Case case_;
  };

  // What an answer's body carries.
  struct Decoded {
    std::vector<QByteArray> pictures;    // decoded, in the order found, not checked
    std::vector<std::string> addresses;  // https addresses of pictures to download
    std::string note;                    // the service's error or the model's words
  };

  struct Request {
    QNetworkRequest request;  // its headers, Content-Type among them, set
    QByteArray body;
  };

  // Where the keys, addresses and the catalogue cache come from.
  struct Environment {
    std::function<std::optional<std::string>(Provider)> key;
    std::function<void(Provider, const std::optional<std::string>&)> setKey;
    std::function<std::string(Provider)> baseURL;  // empty: the provider's own
    std::function<std::string()> catalogURL;       // the image-model endpoint
    std::function<std::optional<QByteArray>()> storedCatalogue;
    std::function<std::optional<std::int64_t>()> storedAt;  // seconds since 1970
    std::function<void(const QByteArray&, std::int64_t)> storeCatalogue;
    std::function<std::int64_t()> now;  // seconds since 1970
  };
  // The program's: fal's key from `secrets` (which must outlive the environment), the
  // others the chat providers' keys of the same services; addresses and the cache in
  // the settings.
  static Environment standard(std::shared_ptr<Settings> settings, SecretStore& secrets);

  explicit ThumbnailMaker(Environment environment);

  // The person's key; none when none is stored or it is empty.
  std::optional<std::string> apiKey(Provider provider) const;
  // Stores the key where apiKey reads it; an empty or missing one removes it (for the
  // four chat services, the assistant's key of that service too).
  void setAPIKey(Provider provider, const std::optional<std::string>& key) const;
  // The first provider with a key; openrouter when none has one.
  Provider defaultProvider() const;

  // The image models of all five providers: the stored catalogue's where it has a
  // list, else the built-in ones.
  Catalogue models() const;
  // The same, after fetching the catalogue when the stored one is more than a day old.
  QCoro::Task<Catalogue> loadModels() const;
  // A catalogue document ({"imageModels": {"<provider>": [{"id", "label",
  // "references"}]}}): the providers with a non-empty list; empty when any of it
  // doesn't read.
  static Catalogue readCatalogue(const QByteArray& document);

  static std::string prompt(std::string_view extra, const std::optional<std::string>& title, std::string_view aspect,
                            bool withReferences);
  // The provider's request for `count` pictures (held to 1 to 4). Throws Error for
  // an address the key may not go to (plain http away from this computer) and for a
  // fal model id that is no path of its own.
  Request makeRequest(Provider provider, const std::string& key, const std::string& model, const std::string& prompt,
                      const std::vector<Reference>& references, const std::string& aspect, int count) const;
  static Decoded decodeImages(const QByteArray& body);
  // What the bytes are as a picture that is kept: "png", "jpeg" or "webp" when they
  // decode whole as one; empty for anything else.
  static std::string pictureFormat(const QByteArray& bytes);

  // The thumbs folder of a project.
  static std::filesystem::path thumbsFolder(const std::filesystem::path& project);
  // Writes each PNG, JPEG or WebP picture, bytes unchanged, to
  // thumbs/made-<seconds>-<index>.<png|jpg|webp> (the next free index of that
  // second, each file written whole or not at all) and returns the paths in
  // picture order; other bytes are left out. Throws Error when the folder can't be
  // made or a file can't be written.
  static std::vector<std::filesystem::path> save(const std::filesystem::path& project,
                                                 const std::vector<QByteArray>& pictures);
  static void remove(const std::filesystem::path& file);
  // thumbs/made-*, newest first (by their seconds, then their index).
  static std::vector<std::filesystem::path> madeThumbnails(const std::filesystem::path& project);
  // The chosen thumbnail (thumbs/thumbnail.png, else thumbs/thumbnail.jpg); none
  // when the project has none.
  static std::optional<std::filesystem::path> existingThumbnail(const std::filesystem::path& project);
  // Makes the picture thumbs/thumbnail.png (a PNG) or thumbs/thumbnail.jpg (a JPEG;
  // any other picture is kept as a PNG), put in place in one step before the other
  // kind goes, so a failure keeps the thumbnail chosen before; returns the new
  // file. Throws Error when it is no picture or the copy fails.
  static std::filesystem::path choose(const std::filesystem::path& project, const std::filesystem::path& picture);

 private:
  std::string baseURL(Provider provider) const;
  Environment environment_;
};

}  // namespace brevanto
