#pragma once
// Thread: main (requests run on the main thread's event loop; the file helpers on
// any). Thumbnail pictures made by an image model with the person's own key: the
// five image providers and their models (a catalogue fetched at most once a day,
// else the cached copy, else the built-in lists), the text a model is sent, the
// provider's request and the pictures its answer carries, and the project's thumbs
// folder (made-<time>.png pictures and the chosen thumbnail.png or .jpg).

#include <array>
#include <chrono>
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
// The cached catalogue (its JSON text) and when it was fetched (seconds since 1970).
inline constexpr std::string_view imageModels = "thumbnail.imageModels";
inline constexpr std::string_view imageModelsFetchedAt = "thumbnail.imageModelsFetchedAt";
// The catalogue's address; absent or empty: the built-in one.
inline constexpr std::string_view catalogURL = "thumbnail.catalogURL";
inline constexpr std::string_view kDefaultCatalogURL = "https://catalog.tessaran.com/v1/image-models.json";
// Followed by a provider's raw value: that service's base address; absent or empty:
// the provider's own.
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
  static std::string_view defaultBaseURL(Provider provider);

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

  class Failure : public Error {
   public:
    enum class Case { noKey, noImage, status };
    static Failure noKey(Provider provider);
    static Failure noImage(const std::string& text);
    static Failure status(int code, const std::string& body);
    Case which() const { return case_; }

   private:
    Failure(Case c, std::string sentence) : Error(std::move(sentence)), case_(c) {}
    Case case_;
  };

  // What an answer's body carries.
  struct Decoded {
    std::vector<QByteArray> pictures;  // decoded from base64 in the body
    std::vector<std::string> links;    // picture addresses to fetch
    std::string text;                  // an error or the model's words, when any
  };

  struct Request {
    QNetworkRequest request;
    QByteArray body;
    QByteArray contentType;  // with a multipart body, its boundary included
  };

  // Where the keys, addresses and the catalogue cache come from.
  struct Environment {
    std::function<std::optional<std::string>(Provider)> key;
    std::function<std::string(Provider)> baseURL;  // empty: the provider's own
    std::function<std::string()> catalogURL;       // empty: the built-in one
    std::function<std::optional<std::string>()> cachedCatalogue;
    std::function<std::optional<std::int64_t>()> cachedAt;
    std::function<void(const std::string&, std::int64_t)> storeCatalogue;
    std::function<std::int64_t()> now;  // seconds since 1970
  };
  // The program's: fal's key from `secrets` (which must outlive the environment), the
  // others the chat providers' keys of the same services; addresses and the cache in
  // the settings.
  static Environment standard(std::shared_ptr<Settings> settings, SecretStore& secrets);
  // Stores the person's key where the standard environment reads it (fal's in
  // `secrets`, the others as the chat providers' keys); an empty key deletes it.
  // A keyring that refuses is not reported.
  static void saveKey(Provider provider, const std::string& key, SecretStore& secrets);

  explicit ThumbnailMaker(Environment environment);

  // The person's key; none when none is stored or it is empty.
  std::optional<std::string> apiKey(Provider provider) const;
  // The first provider with a key; openrouter when none has one.
  Provider availableProvider() const;
  // The image models by provider, for all five; never fails.
  QCoro::Task<Catalogue> loadModels() const;
  // A catalogue's JSON ({"<provider>": [{"id", "name", "references"}]}) read as far as it goes.
  static Catalogue parseCatalogue(const std::string& text);

  static std::string prompt(std::string_view prompt, std::string_view title, std::string_view aspect,
                            bool withReferences);
  // The provider's request for `count` pictures (held to 1 to 4). Throws Error when
  // it cannot be built.
  Request generate(Provider provider, const std::string& key, const std::string& model, const std::string& text,
                   const std::vector<Reference>& references, const std::string& aspect, int count) const;
  static Decoded decodeImages(const QByteArray& body);

  // The thumbs folder of a project.
  static std::filesystem::path thumbsFolder(const std::filesystem::path& project);
  // Writes the pictures as thumbs/made-<time>.png (PNG whatever they were sent as)
  // and returns their paths. Throws Error when one cannot be decoded or written.
  static std::vector<std::filesystem::path> save(const std::filesystem::path& project,
                                                 const std::vector<QByteArray>& pictures);
  static void remove(const std::filesystem::path& file);
  // thumbs/made-*.png, newest first.
  static std::vector<std::filesystem::path> madeThumbnails(const std::filesystem::path& project);
  // Copies the picture to thumbs/thumbnail.png (a png) or thumbs/thumbnail.jpg,
  // removing the other; returns the new file. Throws Error when the copy fails.
  // The chosen thumbnail (thumbs/thumbnail.png, else thumbs/thumbnail.jpg); none
  // when the project has none.
  static std::optional<std::filesystem::path> existingThumbnail(const std::filesystem::path& project);
  static std::filesystem::path choose(const std::filesystem::path& project, const std::filesystem::path& picture);

 private:
  std::string baseURL(Provider provider) const;
  Environment environment_;
};

}  // namespace brevanto
