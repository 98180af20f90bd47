/*
 * Makes thumbnail pictures through one of several image services and keeps the results in a
 * project's thumbs folder. makeRequest turns a provider, key, model and prompt into an HTTP
 * request without sending it, and decodeImages reads an answer of any supported shape into picture
 * bytes, addresses still to be fetched, and a note. save checks and numbers those bytes on disk,
 * madeThumbnails lists them newest first, and choose puts one picture in place as the project's
 * thumbnail. Keys, addresses, the clock and the stored model catalogue are reached through the
 * Environment's functions, which standard() ties to the settings and the key stores.
 */
#include "generate/writing/thumbnails/ThumbnailMaker.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QUrl>
#include <QUuid>

#include "assistant/llm/KeychainService.h"
#include "assistant/llm/LLMProviderPreset.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/OutsideJson.h"
#include "foundation/Text.h"
#include "generate/ModelCatalog.h"
#include "platform/net/Web.h"
#include "platform/net/WebForm.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// 86,400 seconds: the age past which loadModels asks for the catalogue again.
constexpr std::int64_t kCatalogueLifeSeconds = 24 * 60 * 60;
constexpr int kCatalogueTimeoutMs = 20'000;
// 16,777,216 bytes, given to getFromWeb as the most it should take; an answer marked tooLarge is
// not stored.
constexpr long long kLargestCatalogue = 16LL * 1024 * 1024;
// Four minutes. Qt counts a transfer timeout while no bytes move, and an image service can stay
// silent for long while it draws, so this is far above the catalogue's 20 seconds.
constexpr int kRequestTimeoutMs = 240'000;
// This address and the title below go only into the OpenRouter request's headers.
constexpr std::string_view kProductWebAddress = "https://brevanto.app";
constexpr std::string_view kProductTitle = "Brevanto";

// Base64 as the services send it: characters outside the alphabet (line breaks,
// spaces) are passed over; what is left must be whole groups of four, padded at
// the end only. None when it is not.
std::optional<QByteArray> base64Decoded(std::string_view text) {
  // For example "QUJD", a line break, then "RA==" keeps eight characters and decodes to "ABCD".
  // Empty text gives empty bytes, not none, so callers can't take a result as proof of a picture.
  QByteArray kept;
  kept.reserve(static_cast<qsizetype>(text.size()));
  for (const char c : text)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=')
      kept.push_back(c);
  // Counted after the line breaks are dropped, since those would upset the groups of four.
  if (kept.size() % 4 != 0) return std::nullopt;
  const qsizetype padding = kept.endsWith("==") ? 2 : kept.endsWith('=') ? 1 : 0;
  // Padding in the middle, as in "QQ==QUJD", means two encodings run together, and the whole text
  // is refused.
  if (kept.left(kept.size() - padding).contains('=')) return std::nullopt;
  auto decoded = QByteArray::fromBase64Encoding(kept, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

// The form in which OpenRouter, xAI and fal get reference pictures: the bytes travel inside the
// JSON itself, so nothing has to be uploaded first.
std::string dataAddress(const ThumbnailMaker::Reference& reference) {
  return "data:" + reference.mime + ";base64," + reference.data.toBase64().toStdString();
}

// The size is the nearest of three fixed shapes, not the exact aspect: "16:9" becomes 1536x1024,
// which is 3:2. An aspect other than the two named here gets the square.
std::string openAISize(std::string_view aspect) {
  if (aspect == "16:9") return "1536x1024";
  if (aspect == "9:16") return "1024x1536";
  return "1024x1024";
}

// The same choice as openAISize in fal's own words; an aspect not named here is square too.
std::string falSize(std::string_view aspect) {
  if (aspect == "16:9") return "landscape_16_9";
  if (aspect == "9:16") return "portrait_16_9";
  return "square_hd";
}

// A fal model id is a path of its own on fal's host: letters, digits and ". _ / -",
// never "..".
bool usableFalModel(std::string_view id) {
  // The id is joined to the address as it stands, without percent encoding, so a "?" or "#" in it
  // would end the path early and ".." could climb out of it.
  if (id.empty() || id.find("..") != std::string_view::npos) return false;
  return std::ranges::all_of(id, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '/' || c == '-';
  });
}

// A picture string of an answer: a data address's bytes, or an https address.
void classify(const std::string& text, ThumbnailMaker::Decoded& out) {
  // A data address whose contents don't decode adds nothing and ends here. One without a comma
  // goes on to the check below, where its scheme isn't https, so it adds nothing either.
  if (text.starts_with("data:")) {
    const auto comma = text.find(',');
    if (comma != std::string::npos) {
      if (auto bytes = base64Decoded(std::string_view(text).substr(comma + 1))) out.pictures.push_back(*bytes);
      return;
    }
  }
  // Only the address is noted, nothing is fetched here. Plain http and addresses without a host
  // are dropped without a word.
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty()) out.addresses.push_back(text);
}

// Null when the name is missing. The pointer leads into the object itself, so it holds only while
// that object lives unchanged; callers make sure first that the value is an object.
const Json* member(const Json& object, const char* name) {
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

// A made file's seconds and index ("made-<seconds>-<index>.<ext>"); none for a name
// of another form.
std::optional<std::pair<std::int64_t, std::int64_t>> madeNumbers(const std::string& name) {
  // "made-1700000000-12.png" loses "made-" and everything from the first dot, leaving
  // "1700000000-12", which gives the pair 1700000000 and 12.
  std::string_view rest(name);
  if (!rest.starts_with("made-")) return std::nullopt;
  rest.remove_prefix(5);
  if (const auto dot = rest.find('.'); dot != std::string_view::npos) rest = rest.substr(0, dot);
  // Exactly one dash may be left, so "made-5-2-copy.png" is not a numbered name. This also keeps
  // minus signs out, so both numbers are zero or more.
  const auto dash = rest.find('-');
  if (dash == std::string_view::npos || rest.find('-', dash + 1) != std::string_view::npos) return std::nullopt;
  std::int64_t seconds = 0, index = 0;
  // from_chars stops quietly at the first character that isn't a digit, so the end pointer is
  // checked as well as the error: "12x" would otherwise pass as 12. A number too large for 64 bits
  // comes back as an error and gives none.
  const auto a = std::from_chars(rest.data(), rest.data() + dash, seconds);
  const auto b = std::from_chars(rest.data() + dash + 1, rest.data() + rest.size(), index);
  if (a.ec != std::errc() || a.ptr != rest.data() + dash || b.ec != std::errc() || b.ptr != rest.data() + rest.size())
    return std::nullopt;
  return std::pair{seconds, index};
}

// Takes a format from pictureFormat, which says "jpeg" for both spellings; png and webp are their
// own extensions.
std::string extensionFor(const std::string& format) { return format == "jpeg" ? "jpg" : format; }

void makeThumbsFolder(const fs::path& folder) {
  std::error_code error;
  // A folder that is already there is not an error, so this can be called before every write.
  fs::create_directories(folder, error);
  if (error) throw Error("Couldn't make the thumbs folder: " + error.message() + ".");
}

}  // namespace

// ---- providers ----------------------------------------------------------------------

std::string_view ThumbnailMaker::rawValue(Provider provider) {
  // These words are stored and exchanged, not just shown: they end the settings key of a
  // provider's base address and name its list in the catalogue. Changing one would lose the saved
  // address and pass over that provider's list.
  switch (provider) {
    case Provider::openrouter:
      return "openrouter";
    case Provider::openai:
      return "openai";
    case Provider::xai:
      return "xai";
    case Provider::google:
      return "google";
    case Provider::fal:
      return "fal";
  }
  return "openrouter";
}

// The reverse of rawValue, found by comparing with each provider's word, so the two can't drift
// apart. The match is exact, capitals included.
std::optional<ThumbnailMaker::Provider> ThumbnailMaker::provider(std::string_view text) {
  for (const Provider p : kProviders)
    if (rawValue(p) == text) return p;
  return std::nullopt;
}

std::string_view ThumbnailMaker::displayName(Provider provider) {
  switch (provider) {
    case Provider::openrouter:
      return "OpenRouter";
    case Provider::openai:
      return "OpenAI";
    case Provider::xai:
      return "xAI (Grok)";
    case Provider::google:
      return "Google (Gemini)";
    case Provider::fal:
      return "fal.ai";
  }
  return "OpenRouter";
}

// The host alone, without a closing slash, because makeRequest adds paths that begin with one.
std::string_view ThumbnailMaker::defaultBaseURL(Provider provider) {
  switch (provider) {
    case Provider::openrouter:
      return "https://openrouter.ai";
    case Provider::openai:
      return "https://api.openai.com";
    case Provider::xai:
      return "https://api.x.ai";
    case Provider::google:
      return "https://generativelanguage.googleapis.com";
    case Provider::fal:
      return "https://fal.run";
  }
  return {};
}

// The lists used for a provider the stored catalogue doesn't cover. The number in each row is how
// many reference pictures the model takes: fal's plain model has 0 and its edit model 4. The map
// is built once and lives as long as the program, so the reference stays good; a new provider
// needs a row here, or at() throws.
const std::vector<ThumbnailMaker::Model>& ThumbnailMaker::builtInModels(Provider provider) {
  static const std::map<Provider, std::vector<Model>> lists{
      {Provider::openrouter,
       {{"google/gemini-3.1-flash-image", "Nano Banana 2", 4}, {"openai/gpt-image-2", "GPT Image 2", 4}}},
      {Provider::openai, {{"gpt-image-2", "GPT Image 2", 4}, {"gpt-image-1", "GPT Image 1", 4}}},
      {Provider::xai, {{"grok-imagine-image-2.0", "Grok Imagine Image 2.0", 1}}},
      {Provider::google,
       {{"gemini-3.1-flash-image", "Nano Banana 2", 4}, {"gemini-3-pro-image", "Nano Banana Pro", 4}}},
      {Provider::fal,
       {{"fal-ai/nano-banana", "Nano Banana (fal)", 0}, {"fal-ai/nano-banana/edit", "Nano Banana edit (fal)", 4}}},
  };
  return lists.at(provider);
}

// ---- failures -----------------------------------------------------------------------

ThumbnailMaker::Failure ThumbnailMaker::Failure::noKey(Provider provider) {
  return {Case::noKey, "Add a " + std::string(displayName(provider)) +
                           " key (in the thumbnail window, or Settings \u203A AI) to make thumbnails with it."};
}

// The note is what decodeImages found, such as the service's error or the model's own words, and
// it tells the user more than the general sentence does.
ThumbnailMaker::Failure ThumbnailMaker::Failure::noImage(const std::string& note) {
  if (note.empty()) return {Case::noImage, "The model didn't return a picture; try another model."};
  return {Case::noImage, "No picture came back: " + std::string(firstCharacters(note, 200))};
}

// The body is shortened because a service may answer an error with a whole web page.
ThumbnailMaker::Failure ThumbnailMaker::Failure::status(int code, const std::string& body) {
  return {Case::status,
          "The image service answered " + std::to_string(code) + ": " + std::string(firstCharacters(body, 240))};
}

// ---- environment --------------------------------------------------------------------

namespace {

// The chat client's keychain entry a provider shares its key with; none for fal,
// whose key is the program's own secret.
std::optional<std::string> sharedKeyAccount(ThumbnailMaker::Provider provider) {
  // No default case, so a compiler that warns about unhandled enumerators points here when a
  // provider is added.
  switch (provider) {
    case ThumbnailMaker::Provider::fal:
      return std::nullopt;
    case ThumbnailMaker::Provider::openrouter:
      return LLMProviderPreset(LLMProviderPreset::openrouter).apiKeyAccount();
    case ThumbnailMaker::Provider::openai:
      return LLMProviderPreset(LLMProviderPreset::openai).apiKeyAccount();
    case ThumbnailMaker::Provider::xai:
      return LLMProviderPreset(LLMProviderPreset::xai).apiKeyAccount();
    case ThumbnailMaker::Provider::google:
      return LLMProviderPreset(LLMProviderPreset::gemini).apiKeyAccount();
  }
  return std::nullopt;
}

}  // namespace

// Ties the maker to the real settings and key stores. The settings are held by shared pointer, but
// the secret store is captured by reference and must outlive the returned Environment and every
// copy of its functions.
ThumbnailMaker::Environment ThumbnailMaker::standard(std::shared_ptr<Settings> shared, SecretStore& secrets) {
  Environment e;
  e.key = [&secrets](Provider provider) -> std::optional<std::string> {
    if (const auto account = sharedKeyAccount(provider)) return KeychainService::read(*account);
    return secrets.string(secret_keys::thumbnailFalKey);
  };
  e.setKey = [&secrets](Provider provider, const std::optional<std::string>& key) {
    // No key and an empty key mean the same: the stored one is removed.
    const bool empty = !key || key->empty();
    // The entry is the chat client's own, so a key set or removed here changes for the chat too.
    if (const auto account = sharedKeyAccount(provider)) {
      if (empty)
        KeychainService::remove(*account);
      else
        (void)KeychainService::save(*key, *account);
      return;
    }
    (void)secrets.set(empty ? std::nullopt : key, secret_keys::thumbnailFalKey);
  };
  // An empty text stands for "not set" and makes baseURL() fall back on the provider's default.
  e.baseURL = [shared](Provider provider) {
    return shared->text(std::string(thumbnail_settings::baseURLPrefix) + std::string(rawValue(provider)), "");
  };
  e.catalogURL = [shared] {
    std::string host = shared->text(ModelCatalog::kHostKey, "");
    if (host.empty()) host = ModelCatalog::kDefaultHost;
    while (host.ends_with('/')) host.pop_back();
    return host + std::string(thumbnail_settings::kCatalogPath);
  };
  // None when nothing was ever stored, which models() answers with the built-in lists.
  e.storedCatalogue = [shared]() -> std::optional<QByteArray> {
    if (!shared->contains(thumbnail_settings::imageModels)) return std::nullopt;
    return shared->value(thumbnail_settings::imageModels).toByteArray();
  };
  // A stamp of another type, or an invalid date, counts as no stamp at all, so loadModels fetches
  // again rather than trusting a wrong age.
  e.storedAt = [shared]() -> std::optional<std::int64_t> {
    const QVariant stamp = shared->value(thumbnail_settings::imageModelsFetchedAt);
    if (stamp.typeId() != QMetaType::QDateTime || !stamp.toDateTime().isValid()) return std::nullopt;
    return stamp.toDateTime().toSecsSinceEpoch();
  };
  // The document goes first and its date second. Were only the first written, the old date would
  // still call for a fetch, whereas a new date on an old document would hold the next fetch back
  // for a day.
  e.storeCatalogue = [shared](const QByteArray& document, std::int64_t at) {
    shared->set(thumbnail_settings::imageModels, document);
    shared->set(thumbnail_settings::imageModelsFetchedAt, QDateTime::fromSecsSinceEpoch(at, Qt::UTC));
  };
  e.now = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
  return e;
}

ThumbnailMaker::ThumbnailMaker(Environment environment) : environment_(std::move(environment)) {}

// An empty key is turned into none here, so callers have one case to test. Each Environment
// function may be left unset, which is why each is tested before it is called.
std::optional<std::string> ThumbnailMaker::apiKey(Provider provider) const {
  auto key = environment_.key ? environment_.key(provider) : std::nullopt;
  if (key && key->empty()) return std::nullopt;
  return key;
}

void ThumbnailMaker::setAPIKey(Provider provider, const std::optional<std::string>& key) const {
  if (environment_.setKey) environment_.setKey(provider, key);
}

// The first provider, in the order of kProviders, that has a key. With no key anywhere it is
// OpenRouter, so a result here doesn't prove that a key exists.
ThumbnailMaker::Provider ThumbnailMaker::defaultProvider() const {
  for (const Provider p : kProviders)
    if (apiKey(p)) return p;
  return Provider::openrouter;
}

std::string ThumbnailMaker::baseURL(Provider provider) const {
  std::string base = environment_.baseURL ? environment_.baseURL(provider) : std::string();
  if (base.empty()) base = std::string(defaultBaseURL(provider));
  while (base.ends_with('/')) base.pop_back();
  return base;
}

// Goes by the extension alone and never opens the file. "Photo.PNG" gives image/png, and an
// extension not known here counts as JPEG.
std::string ThumbnailMaker::referenceType(const fs::path& file) {
  std::string extension = file.extension().string();
  // The character is taken as unsigned because tolower is undefined for negative values, which
  // letters outside ASCII can be.
  std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
  if (extension == ".png") return "image/png";
  if (extension == ".webp") return "image/webp";
  return "image/jpeg";
}

// ---- catalogue ----------------------------------------------------------------------

ThumbnailMaker::Catalogue ThumbnailMaker::readCatalogue(const QByteArray& document) {
  // All or nothing: one row that doesn't read makes the whole catalogue empty. loadModels relies
  // on this to refuse a damaged answer before it replaces the stored one. Text that isn't JSON
  // becomes a null value and fails the object test below.
  const Json body =
      tryParseJson(std::string_view(document.constData(), static_cast<std::size_t>(document.size()))).value_or(Json());
  if (!body.is_object()) return {};
  const Json* lists = member(body, "imageModels");
  if (lists == nullptr || !lists->is_object()) return {};
  Catalogue catalogue;
  for (const auto& [key, rows] : lists->items()) {
    // Every row must read, whichever provider it is for.
    if (!rows.is_array()) return {};
    std::vector<Model> models;
    for (const Json& row : rows) {
      if (!row.is_object()) return {};
      const Json* id = member(row, "id");
      const Json* label = member(row, "label");
      const Json* references = member(row, "references");
      if (id == nullptr || !id->is_string()) return {};
      if (label != nullptr && !label->is_string() && !label->is_null()) return {};
      Model m;
      m.id = id->get<std::string>();
      // A missing or null label shows the id instead; a label of any other type has already
      // refused the document.
      m.name = label != nullptr && label->is_string() ? label->get<std::string>() : m.id;
      if (references != nullptr && !references->is_null()) {
        if (!references->is_number()) return {};
        const double n = references->get<double>();
        // 4 and 4.0 pass, 4.5 does not. The bound of 1e9 keeps the cast to int in range, since
        // converting a larger double would be undefined.
        if (!std::isfinite(n) || n != std::floor(n) || std::fabs(n) > 1e9) return {};
        m.references = static_cast<int>(n);
      }
      models.push_back(std::move(m));
    }
    // Lists for providers this program doesn't know are checked above, then passed over. An empty
    // list is left out too, so that models() fills in the built-in one.
    const auto p = provider(key);
    if (p && !models.empty()) catalogue[*p] = std::move(models);
  }
  return catalogue;
}

// Answers at once from what is stored, without the network. The gaps are filled provider by
// provider, so a catalogue that covers only OpenAI still leaves the other providers their built-in
// models and every provider has an entry.
ThumbnailMaker::Catalogue ThumbnailMaker::models() const {
  const std::optional<QByteArray> stored = environment_.storedCatalogue ? environment_.storedCatalogue() : std::nullopt;
  Catalogue catalogue = stored ? readCatalogue(*stored) : Catalogue{};
  for (const Provider p : kProviders)
    if (!catalogue.contains(p)) catalogue[p] = builtInModels(p);
  return catalogue;
}

// Refreshes the stored catalogue when it is old, then answers as models() does. A failed fetch is
// not reported: the stored document and its date stay as they are, so the next call tries again.
// The coroutine uses this object after its wait, so the maker must live until the task is done.
QCoro::Task<ThumbnailMaker::Catalogue> ThumbnailMaker::loadModels() const {
  // Read once, before the wait, so the age test and the stored date use the same moment.
  const std::int64_t now = environment_.now ? environment_.now() : static_cast<std::int64_t>(std::time(nullptr));
  const std::optional<std::int64_t> at = environment_.storedAt ? environment_.storedAt() : std::nullopt;
  // Exactly a day old is fresh still; a date ahead of the clock waits for its day.
  if (!at || now - *at > kCatalogueLifeSeconds) {
    // Reached at 86,401 seconds but not at 86,400. With no address to ask, the fetch is skipped
    // and the known lists are returned.
    const std::string address = environment_.catalogURL ? environment_.catalogURL() : std::string();
    const QUrl url(QString::fromStdString(address));
    if (url.isValid() && !url.host().isEmpty()) {
      QNetworkRequest request{url};
      request.setTransferTimeout(kCatalogueTimeoutMs);
      request.setRawHeader("Accept", "application/json");
      const WebAnswer answer = co_await getFromWeb(request, kLargestCatalogue);
      // The answer must be complete and yield models for at least one known provider. Otherwise an
      // error page sent with status 200 would replace a working catalogue and then count as fresh
      // for a day.
      if (answer.status == 200 && !answer.tooLarge && !answer.transportFailure && !readCatalogue(answer.body).empty())
        if (environment_.storeCatalogue) environment_.storeCatalogue(answer.body, now);
    }
  }
  co_return models();
}

// ---- the request --------------------------------------------------------------------

std::string ThumbnailMaker::prompt(std::string_view extra, const std::optional<std::string>& title,
                                   std::string_view aspect, bool withReferences) {
  // The aspect is said in words as well, which helps where the service's own size field only comes
  // near it, as OpenAI's does. The user's extra text comes last, after the title and the note on
  // the references.
  std::string text = "Make a video thumbnail, " + std::string(aspect) +
                     ", that reads at a glance on a phone: one clear subject, bold contrast, at most four big words "
                     "of text, nothing small.";
  if (title && !title->empty()) text += "\nThe video is called: " + *title;
  if (withReferences)
    text += "\nUse the attached pictures as the reference: keep the person and the product as they look in them.";
  if (!extra.empty()) text += "\n" + std::string(extra);
  return text;
}

// Builds the request in four steps: path, address check, key header, body. The address is checked
// before the key is put into any header, so a refused address throws while the key is still
// unused. Only fal's model id is checked for its form; the others travel in the body or are
// percent-encoded.
ThumbnailMaker::Request ThumbnailMaker::makeRequest(Provider provider, const std::string& key, const std::string& model,
                                                    const std::string& text, const std::vector<Reference>& references,
                                                    const std::string& aspect, int count) const {
  // 0 becomes 1 and 9 becomes 4. Each body carries the count except Google's, which has no field
  // for it.
  const int n = std::clamp(count, 1, 4);
  const std::string base = baseURL(provider);
  std::string path;
  switch (provider) {
    case Provider::openrouter:
      path = "/api/v1/images";
      break;
    case Provider::openai:
    case Provider::xai:
      // OpenAI and xAI have separate endpoints for drawing from words alone and for working from
      // pictures.
      path = references.empty() ? "/v1/images/generations" : "/v1/images/edits";
      break;
    case Provider::google: {
      // The listed characters stay as they are and others such as "?", "#" and "%" are encoded, so
      // "a/b?c" becomes "a/b%3Fc" and can't begin a query.
      const QByteArray encoded = QUrl::toPercentEncoding(QString::fromStdString(model), "!$&'()*+,;=:@/");
      path = "/v1beta/models/" + encoded.toStdString() + ":generateContent";
      break;
    }
    case Provider::fal:
      if (!usableFalModel(model))
        throw Error("\"" + model + "\" isn't a fal model id (letters, digits and . _ / - only, no \"..\").");
      path = "/" + model;
      break;
  }
  // The path is already encoded, so it is read as such; encoding it again would turn "%3F" into
  // "%253F". Strict mode makes a malformed base address invalid instead of mending it.
  const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(base + path), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) throw Error("The image service's address isn't a web address: " + base);
  // A key travels encrypted, or stays on this computer.
  if (!tokenMayGoTo(url))
    throw Error("The image service's address must begin with https:// (plain http only to this computer): " + base);

  Request out;
  out.request = QNetworkRequest(url);
  out.request.setTransferTimeout(60'000);
  const QByteArray secret = QByteArray::fromStdString(key);
  // Each service wants its key in its own form: a Bearer token for three of them, a header of its
  // own for Google, and the word "Key" for fal.
  switch (provider) {
    case Provider::openrouter:
      out.request.setRawHeader("Authorization", "Bearer " + secret);
      out.request.setRawHeader("HTTP-Referer", QByteArray(kProductWebAddress.data(), kProductWebAddress.size()));
      out.request.setRawHeader("X-Title", QByteArray(kProductTitle.data(), kProductTitle.size()));
      break;
    case Provider::openai:
    case Provider::xai:
      out.request.setRawHeader("Authorization", "Bearer " + secret);
      break;
    case Provider::google:
      out.request.setRawHeader("x-goog-api-key", secret);
      break;
    case Provider::fal:
      out.request.setRawHeader("Authorization", "Key " + secret);
      break;
  }

  Json body;
  switch (provider) {
    case Provider::openrouter:
      body = {{"model", model}, {"prompt", text}, {"aspect_ratio", aspect}, {"n", n}};
      if (!references.empty()) {
        Json list = Json::array();
        for (const Reference& r : references)
          list.push_back({{"type", "image_url"}, {"image_url", {{"url", dataAddress(r)}}}});
        body["input_references"] = std::move(list);
      }
      break;
    case Provider::openai: {
      // Without references OpenAI takes plain JSON, which is finished at the end of the method
      // like the others. With references it needs a multipart form.
      if (references.empty()) {
        body = {{"model", model}, {"prompt", text}, {"n", n}, {"size", openAISize(aspect)}};
        break;
      }
      // The fields in name order, then the pictures in order.
      WebForm form("brevanto-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1());
      form.field("model", QByteArray::fromStdString(model))
          .field("n", QByteArray::number(n))
          .field("prompt", QByteArray::fromStdString(text))
          .field("size", QByteArray::fromStdString(openAISize(aspect)));
      // The field name repeats for each picture and the file names count from 1: reference-1.png,
      // reference-2.jpg and so on.
      for (std::size_t i = 0; i < references.size(); ++i)
        form.heldFile("image[]", references[i].data,
                      QByteArray::fromStdString("reference-" + std::to_string(i + 1) +
                                                (references[i].mime == "image/png" ? ".png" : ".jpg")),
                      QByteArray::fromStdString(references[i].mime));
      // Returns from here because the lines after the switch would put the JSON content type and
      // an empty JSON body over the form. The header must name the same boundary the form was
      // built with, or the service can't split the fields.
      out.body = form.whole();
      out.request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + form.boundary());
      out.request.setTransferTimeout(kRequestTimeoutMs);
      return out;
    }
    case Provider::xai:
      body = {{"model", model}, {"prompt", text}, {"n", n}, {"response_format", "b64_json"}, {"aspect_ratio", aspect}};
      // One picture only: further references are left out, which agrees with the limit of 1 in the
      // built-in xAI list.
      if (!references.empty()) body["image"] = {{"url", dataAddress(references.front())}, {"type", "image_url"}};
      break;
    case Provider::google: {
      // The words are the first part and the pictures follow. The doubled braces make a list that
      // holds one object; with fewer, the pair would be read differently.
      Json parts = Json::array({{{"text", text}}});
      for (const Reference& r : references)
        parts.push_back({{"inline_data", {{"mime_type", r.mime}, {"data", r.data.toBase64().toStdString()}}}});
      body = {{"contents", Json::array({{{"parts", std::move(parts)}}})},
              {"generationConfig",
               {{"responseModalities", Json::array({"IMAGE"})}, {"imageConfig", {{"aspectRatio", aspect}}}}}};
      break;
    }
    case Provider::fal:
      // The shape is sent both as a ratio and as one of fal's named sizes.
      body = {{"prompt", text}, {"num_images", n}, {"aspect_ratio", aspect}, {"image_size", falSize(aspect)}};
      if (!references.empty()) {
        Json list = Json::array();
        for (const Reference& r : references) list.push_back(dataAddress(r));
        body["image_urls"] = std::move(list);
      }
      break;
  }
  out.request.setRawHeader("Content-Type", "application/json");
  out.request.setTransferTimeout(kRequestTimeoutMs);
  out.body = QByteArray::fromStdString(body.dump());
  return out;
}

// ---- the answer ---------------------------------------------------------------------

ThumbnailMaker::Decoded ThumbnailMaker::decodeImages(const QByteArray& raw) {
  // Looks for every known answer shape in turn, without being told the provider, so one reader
  // serves them all. It doesn't throw for an answer that holds no picture: both lists stay empty
  // and the note says why, ready for Failure::noImage. The bytes are only decoded, not checked to
  // be a picture; save does that through pictureFormat.
  Decoded out;
  const Json body =
      tryParseJson(std::string_view(raw.constData(), static_cast<std::size_t>(raw.size()))).value_or(Json());
  if (!body.is_object()) {
    // The cut at 300 bytes can fall inside a character. Going through QString replaces the broken
    // piece, so the note stays valid UTF-8.
    out.note = QString::fromUtf8(raw.left(300)).toStdString();
    return out;
  }
  // The images APIs: {"data": [{"b64_json"} | {"url"}]}.
  if (const Json* data = member(body, "data"); data != nullptr && data->is_array())
    for (const Json& entry : *data) {
      if (!entry.is_object()) continue;
      const Json* b64 = member(entry, "b64_json");
      std::optional<QByteArray> picture;
      if (b64 != nullptr && b64->is_string()) picture = base64Decoded(b64->get_ref<const std::string&>());
      // The bytes come first. The address is used only when there are none or they don't decode,
      // so an entry never gives two pictures.
      if (picture) {
        out.pictures.push_back(std::move(*picture));
      } else if (const Json* url = member(entry, "url"); url != nullptr && url->is_string()) {
        classify(url->get<std::string>(), out);
      }
    }
  // generateContent: candidates[].content.parts[] with inlineData (or inline_data) and text.
  std::string words;
  if (const Json* candidates = member(body, "candidates"); candidates != nullptr && candidates->is_array())
    for (const Json& candidate : *candidates) {
      if (!candidate.is_object()) continue;
      const Json* content = member(candidate, "content");
      if (content == nullptr || !content->is_object()) continue;
      const Json* parts = member(*content, "parts");
      if (parts == nullptr || !parts->is_array()) continue;
      for (const Json& part : *parts) {
        if (!part.is_object()) continue;
        const Json* inline_ = member(part, "inlineData");
        // The answer may spell the field in either way, though the request uses the underscore
        // form.
        if (inline_ == nullptr) inline_ = member(part, "inline_data");
        if (inline_ != nullptr && inline_->is_object())
          if (const Json* data = member(*inline_, "data"); data != nullptr && data->is_string())
            if (auto picture = base64Decoded(data->get_ref<const std::string&>()))
              out.pictures.push_back(std::move(*picture));
        // Text can come beside a picture or in place of one. The pieces are joined as they come
        // and serve as the note if the service names no error.
        if (const Json* text = member(part, "text"); text != nullptr && text->is_string())
          words += text->get<std::string>();
      }
    }
  // fal: {"images": [{"url"}]}.
  if (const Json* images = member(body, "images"); images != nullptr && images->is_array())
    for (const Json& image : *images)
      if (image.is_object())
        if (const Json* url = member(image, "url"); url != nullptr && url->is_string())
          classify(url->get<std::string>(), out);
  // The note: the service's error, else its detail, else the model's words.
  std::string said;
  // The error may be a plain string or an object with a message; another form leaves this empty
  // and the detail is tried next.
  if (const Json* error = member(body, "error"); error != nullptr) {
    if (error->is_string()) {
      said = error->get<std::string>();
    } else if (error->is_object()) {
      if (const Json* message = member(*error, "message"); message != nullptr && message->is_string())
        said = message->get<std::string>();
    }
  }
  // A detail that isn't a string, such as a list of faults, is passed over and the model's words
  // are used.
  if (said.empty())
    if (const Json* detail = member(body, "detail"); detail != nullptr && detail->is_string())
      said = detail->get<std::string>();
  out.note = said.empty() ? words : said;
  return out;
}

// Says what the bytes really are, whatever a file name or a service claims: "png", "jpeg" or
// "webp", or empty for anything else and for a picture that doesn't decode. Both save and choose
// rest on it.
std::string ThumbnailMaker::pictureFormat(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  if (!reader.canRead()) return {};
  // Asked before read(), which moves the reader past the picture.
  const std::string format = reader.format().toLower().toStdString();
  if (format != "png" && format != "jpeg" && format != "jpg" && format != "webp") return {};
  // The header alone can fool canRead; the picture must come out whole.
  if (reader.read().isNull()) return {};
  return format == "jpg" ? "jpeg" : format;
}

// ---- the thumbs folder --------------------------------------------------------------

fs::path ThumbnailMaker::thumbsFolder(const fs::path& project) { return project / "thumbs"; }

// The order decides: the PNG, then the JPEG, then a cover.jpg in the project folder itself. This
// is why choose removes the other kind after writing.
std::optional<fs::path> ThumbnailMaker::existingThumbnail(const fs::path& project) {
  for (const fs::path& file :
       {thumbsFolder(project) / "thumbnail.png", thumbsFolder(project) / "thumbnail.jpg", project / "cover.jpg"}) {
    std::error_code error;
    if (fs::is_regular_file(file, error)) return file;
  }
  return std::nullopt;
}

// Writes each picture as made-<seconds>-<index> and returns the paths in the same order. Bytes
// that aren't a usable picture are skipped and take no number, so the result can be shorter than
// the input or empty. If a write fails it throws, and the files already written stay.
std::vector<fs::path> ThumbnailMaker::save(const fs::path& project, const std::vector<QByteArray>& pictures) {
  const fs::path folder = thumbsFolder(project);
  makeThumbsFolder(folder);
  const std::int64_t seconds = QDateTime::currentSecsSinceEpoch();
  // A batch of the same second goes after the pictures already there.
  std::int64_t index = 0;
  std::error_code error;
  // With made-1700000000-3.png there and the same second now, the index starts at 3 and the next
  // file gets 4. Files of other seconds don't count, so a new second begins at 1.
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (const auto numbers = madeNumbers(entry.path().filename().string()); numbers && numbers->first == seconds)
      index = std::max(index, numbers->second);
  std::vector<fs::path> files;
  for (const QByteArray& picture : pictures) {
    const std::string format = pictureFormat(picture);
    if (format.empty()) continue;
    fs::path file;
    // Raises the index at least once and goes on while the name is taken, so an existing file
    // isn't overwritten.
    do {
      file = folder / ("made-" + std::to_string(seconds) + "-" + std::to_string(++index) + "." + extensionFor(format));
    } while (fs::exists(file, error));
    try {
      writeFileAtomically(file, std::string_view(picture.constData(), static_cast<std::size_t>(picture.size())));
    } catch (const std::exception& e) {
      throw Error("Couldn't write " + file.filename().string() + " in the thumbs folder: " + e.what());
    }
    files.push_back(file);
  }
  return files;
}

// A file that is already gone is no error, and nothing is thrown when it can't be removed.
void ThumbnailMaker::remove(const fs::path& file) {
  std::error_code error;
  fs::remove(file, error);
}

// Newest first, and empty when the folder doesn't exist yet. Everything whose name begins with
// "made-" is listed, even when the rest isn't numbered.
std::vector<fs::path> ThumbnailMaker::madeThumbnails(const fs::path& project) {
  std::vector<fs::path> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(thumbsFolder(project), error))
    if (entry.path().filename().string().starts_with("made-")) found.push_back(entry.path());
  // By number where the names are numbered, so made-…-10 comes before made-…-9;
  // names of another form after them, by name.
  std::ranges::sort(found, [](const fs::path& a, const fs::path& b) {
    const auto x = madeNumbers(a.filename().string()), y = madeNumbers(b.filename().string());
    // Pairs compare by seconds, then index: 100-2 comes before 100-1, and both before 99-7. Equal
    // numbers with different extensions fall through to the name, so the order is the same on
    // every call.
    if (x && y && *x != *y) return *x > *y;
    if (x.has_value() != y.has_value()) return x.has_value();
    return a.filename() > b.filename();
  });
  return found;
}

// Makes a picture from anywhere the project's thumbnail. It is read, checked and converted in
// memory before anything is written, so a picture that can't be used leaves the present thumbnail
// untouched. The given file is copied, not moved.
fs::path ThumbnailMaker::choose(const fs::path& project, const fs::path& picture) {
  const fs::path folder = thumbsFolder(project);
  makeThumbsFolder(folder);
  QFile source(QString::fromStdString(picture.string()));
  std::error_code error;
  if (!fs::is_regular_file(picture, error) || !source.open(QIODevice::ReadOnly))
    throw Error("Couldn't read " + picture.string() + ".");
  // One byte more than allowed is asked for: getting it proves the file is too large without
  // reading the rest.
  QByteArray bytes = source.read(kLargestPicture + 1);
  if (bytes.size() > kLargestPicture) throw Error(picture.filename().string() + " is too large for a thumbnail.");
  const std::string format = pictureFormat(bytes);
  if (format.empty()) throw Error(picture.filename().string() + " isn't a PNG, JPEG or WebP picture.");
  // Named by what it is: a PNG or a JPEG as it is, a WebP kept as a PNG.
  if (format == "webp") {
    QImage image = QImage::fromData(bytes, "WEBP");
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG"))
      throw Error("Couldn't turn " + picture.filename().string() + " into a PNG.");
    bytes = buffer.data();
  }
  // The name follows the format found in the bytes, not the given file's extension, so a JPEG
  // called photo.png becomes thumbnail.jpg.
  const bool jpeg = format == "jpeg";
  const fs::path target = folder / (jpeg ? "thumbnail.jpg" : "thumbnail.png");
  // Written beside its place and put over the old one of its kind in one step, so a
  // failure (or choosing the thumbnail itself) keeps the thumbnail; the other kind
  // goes only after.
  try {
    writeFileAtomically(target, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  } catch (const std::exception& e) {
    throw Error(std::string("Couldn't put the thumbnail in place: ") + e.what());
  }
  // existingThumbnail looks for the PNG first, so an old thumbnail.png left here would hide a new
  // thumbnail.jpg. It is no error when there is none to remove.
  fs::remove(folder / (jpeg ? "thumbnail.png" : "thumbnail.jpg"), error);
  return target;
}

}  // namespace brevanto
