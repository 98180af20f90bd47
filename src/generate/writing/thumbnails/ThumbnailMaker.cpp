#include "generate/writing/thumbnails/ThumbnailMaker.h"

#include <algorithm>
#include <ctime>

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QImageReader>
#include <QNetworkReply>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroNetworkReply>

#include "assistant/llm/KeychainService.h"
#include "assistant/llm/LLMProviderPreset.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Json.h"
#include "stock/MediaNetwork.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kCatalogueLifeSeconds = 24 * 60 * 60;
constexpr int kCatalogueTimeoutMs = 15'000;
constexpr int kLargestCatalogue = 1'000'000;

std::string firstCharacters(const std::string& text, int count) {
  return QString::fromStdString(text).left(count).toStdString();
}

std::string dataURL(const ThumbnailMaker::Reference& reference) {
  return "data:" + reference.mime + ";base64," + reference.data.toBase64().toStdString();
}

// OpenAI's sizes for an aspect.
std::string openAISize(std::string_view aspect) {
  if (aspect == "16:9") return "1536x1024";
  if (aspect == "9:16") return "1024x1536";
  return "1024x1024";
}

std::string joined(const std::string& base, std::string_view path) {
  std::string out = base;
  while (out.ends_with('/')) out.pop_back();
  return out + "/" + std::string(path);
}

// The pictures of a data: URL; none for any other text.
std::optional<QByteArray> dataURLPicture(const std::string& text) {
  if (!text.starts_with("data:")) return std::nullopt;
  const auto comma = text.find(',');
  if (comma == std::string::npos || text.substr(0, comma).find(";base64") == std::string::npos) return std::nullopt;
  return QByteArray::fromBase64(QByteArray::fromStdString(text.substr(comma + 1)));
}

void takeLink(const Json& value, ThumbnailMaker::Decoded& out) {
  if (!value.is_string()) return;
  const std::string text = value.get<std::string>();
  if (auto picture = dataURLPicture(text)) {
    if (!picture->isEmpty()) out.pictures.push_back(std::move(*picture));
  } else if (!text.empty()) {
    out.links.push_back(text);
  }
}

void takeBase64(const Json& value, ThumbnailMaker::Decoded& out) {
  if (!value.is_string()) return;
  QByteArray picture = QByteArray::fromBase64(QByteArray::fromStdString(value.get<std::string>()));
  if (!picture.isEmpty()) out.pictures.push_back(std::move(picture));
}

void addText(std::string& to, const Json& value) {
  if (!value.is_string()) return;
  const std::string text = value.get<std::string>();
  if (text.empty()) return;
  to += (to.empty() ? "" : " ") + text;
}

// The error sentence of a body: {"error": {"message"}}, {"error": "..."}, {"detail": ...}.
void takeError(const Json& body, std::string& text) {
  if (const auto error = body.find("error"); error != body.end()) {
    if (error->is_object() && error->contains("message")) addText(text, (*error)["message"]);
    addText(text, *error);
  }
  if (const auto detail = body.find("detail"); detail != body.end()) {
    if (detail->is_string())
      addText(text, *detail);
    else if (!detail->is_null())
      addText(text, Json(detail->dump()));
  }
}

}  // namespace

// ---- providers ----------------------------------------------------------------------

std::string_view ThumbnailMaker::rawValue(Provider provider) {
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

std::string_view ThumbnailMaker::defaultBaseURL(Provider provider) {
  switch (provider) {
    case Provider::openrouter:
      return "https://openrouter.ai/api/v1";
    case Provider::openai:
      return "https://api.openai.com/v1";
    case Provider::xai:
      return "https://api.x.ai/v1";
    case Provider::google:
      return "https://generativelanguage.googleapis.com/v1beta";
    case Provider::fal:
      return "https://fal.run";
  }
  return {};
}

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

ThumbnailMaker::Failure ThumbnailMaker::Failure::noImage(const std::string& text) {
  if (text.empty()) return {Case::noImage, "The model didn't return a picture; try another model."};
  return {Case::noImage, "No picture came back: " + firstCharacters(text, 200)};
}

ThumbnailMaker::Failure ThumbnailMaker::Failure::status(int code, const std::string& body) {
  return {Case::status, "The image service answered " + std::to_string(code) + ": " + firstCharacters(body, 240)};
}

// ---- environment --------------------------------------------------------------------

namespace {

// The chat client's keychain entry a provider shares its key with; none for fal,
// whose key is the program's own secret.
std::optional<std::string> sharedKeyAccount(ThumbnailMaker::Provider provider) {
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

void ThumbnailMaker::saveKey(Provider provider, const std::string& key, SecretStore& secrets) {
  if (const auto account = sharedKeyAccount(provider)) {
    (void)KeychainService::save(key, *account);
    return;
  }
  (void)secrets.set(key.empty() ? std::nullopt : std::optional(key), secret_keys::thumbnailFalKey);
}

ThumbnailMaker::Environment ThumbnailMaker::standard(std::shared_ptr<Settings> shared, SecretStore& secrets) {
  Environment e;
  e.key = [&secrets](Provider provider) -> std::optional<std::string> {
    if (const auto account = sharedKeyAccount(provider)) return KeychainService::read(*account);
    return secrets.string(secret_keys::thumbnailFalKey);
  };
  e.baseURL = [shared](Provider provider) {
    return shared->text(std::string(thumbnail_settings::baseURLPrefix) + std::string(rawValue(provider)), "");
  };
  e.catalogURL = [shared] { return shared->text(thumbnail_settings::catalogURL, ""); };
  e.cachedCatalogue = [shared]() -> std::optional<std::string> {
    if (!shared->contains(thumbnail_settings::imageModels)) return std::nullopt;
    return shared->text(thumbnail_settings::imageModels, "");
  };
  e.cachedAt = [shared]() -> std::optional<std::int64_t> {
    if (!shared->contains(thumbnail_settings::imageModelsFetchedAt)) return std::nullopt;
    return shared->integer(thumbnail_settings::imageModelsFetchedAt, 0);
  };
  e.storeCatalogue = [shared](const std::string& text, std::int64_t at) {
    shared->set(thumbnail_settings::imageModels, QString::fromStdString(text));
    shared->set(thumbnail_settings::imageModelsFetchedAt, QVariant::fromValue<qint64>(at));
  };
  e.now = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
  return e;
}

ThumbnailMaker::ThumbnailMaker(Environment environment) : environment_(std::move(environment)) {}

std::optional<std::string> ThumbnailMaker::apiKey(Provider provider) const {
  auto key = environment_.key ? environment_.key(provider) : std::nullopt;
  if (key && key->empty()) return std::nullopt;
  return key;
}

ThumbnailMaker::Provider ThumbnailMaker::availableProvider() const {
  for (const Provider p : kProviders)
    if (apiKey(p)) return p;
  return Provider::openrouter;
}

std::string ThumbnailMaker::baseURL(Provider provider) const {
  std::string base = environment_.baseURL ? environment_.baseURL(provider) : std::string();
  return base.empty() ? std::string(defaultBaseURL(provider)) : base;
}

// ---- catalogue ----------------------------------------------------------------------

ThumbnailMaker::Catalogue ThumbnailMaker::parseCatalogue(const std::string& text) {
  Catalogue catalogue;
  const Json body = Json::parse(text, nullptr, false);
  if (!body.is_object()) return catalogue;
  for (const Provider p : kProviders) {
    const auto list = body.find(std::string(rawValue(p)));
    if (list == body.end() || !list->is_array()) continue;
    std::vector<Model> models;
    for (const Json& entry : *list) {
      if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string()) continue;
      Model m;
      m.id = entry["id"].get<std::string>();
      m.name = entry.contains("name") && entry["name"].is_string() ? entry["name"].get<std::string>() : m.id;
      if (entry.contains("references") && entry["references"].is_number())
        m.references = std::max(0, static_cast<int>(entry["references"].get<double>()));
      if (!m.id.empty()) models.push_back(std::move(m));
    }
    if (!models.empty()) catalogue[p] = std::move(models);
  }
  return catalogue;
}

QCoro::Task<ThumbnailMaker::Catalogue> ThumbnailMaker::loadModels() const {
  std::optional<std::string> text = environment_.cachedCatalogue ? environment_.cachedCatalogue() : std::nullopt;
  const std::int64_t now = environment_.now ? environment_.now() : static_cast<std::int64_t>(std::time(nullptr));
  const std::optional<std::int64_t> at = environment_.cachedAt ? environment_.cachedAt() : std::nullopt;
  if (!text || !at || now - *at >= kCatalogueLifeSeconds || now < *at) {
    std::string address = environment_.catalogURL ? environment_.catalogURL() : std::string();
    if (address.empty()) address = thumbnail_settings::kDefaultCatalogURL;
    QNetworkRequest request{QUrl(QString::fromStdString(address))};
    request.setTransferTimeout(kCatalogueTimeoutMs);
    request.setRawHeader("Accept", "application/json");
    const WebAnswer answer = co_await getFromWeb(request);
    if (answer.status && *answer.status >= 200 && *answer.status <= 299 && answer.body.size() <= kLargestCatalogue) {
      const std::string fetched = answer.body.toStdString();
      if (!parseCatalogue(fetched).empty()) {
        text = fetched;
        if (environment_.storeCatalogue) environment_.storeCatalogue(fetched, now);
      }
    }
  }
  Catalogue catalogue = text ? parseCatalogue(*text) : Catalogue{};
  for (const Provider p : kProviders)
    if (!catalogue.contains(p)) catalogue[p] = builtInModels(p);
  co_return catalogue;
}

// ---- the request --------------------------------------------------------------------

std::string ThumbnailMaker::prompt(std::string_view prompt, std::string_view title, std::string_view aspect,
                                   bool withReferences) {
  std::string text = "A YouTube-style video thumbnail";
  if (!title.empty()) text += " for the video \"" + std::string(title) + "\"";
  text += ", " + std::string(aspect.empty() ? "16:9" : aspect) + ".";
  if (!prompt.empty()) text += " It shows: " + std::string(prompt) + ".";
  if (withReferences)
    text += " Base it on the reference pictures: keep the people, products and logos in them recognisable.";
  text += " Bold, clear, high contrast, readable at a small size; no watermark.";
  return text;
}

ThumbnailMaker::Request ThumbnailMaker::generate(Provider provider, const std::string& key, const std::string& model,
                                                 const std::string& text, const std::vector<Reference>& references,
                                                 const std::string& aspect, int count) const {
  count = std::clamp(count, 1, 4);
  const std::string base = baseURL(provider);
  const auto url = [&](std::string_view path) {
    const QUrl u(QString::fromStdString(joined(base, path)));
    if (!u.isValid() || u.host().isEmpty()) throw Error("The image service's address isn't a web address: " + base);
    return u;
  };
  Request out;
  out.contentType = "application/json";
  Json body;
  switch (provider) {
    case Provider::openai: {
      if (references.empty()) {
        out.request = QNetworkRequest(url("images/generations"));
        body = {{"model", model}, {"prompt", text}, {"n", count}, {"size", openAISize(aspect)}};
        break;
      }
      // Edits take the reference pictures as files of a multipart form.
      out.request = QNetworkRequest(url("images/edits"));
      const QByteArray boundary = "----brevanto" + QUuid::createUuid().toByteArray(QUuid::Id128);
      const auto field = [&](const std::string& name, const std::string& value) {
        out.body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + QByteArray::fromStdString(name) +
                    "\"\r\n\r\n" + QByteArray::fromStdString(value) + "\r\n";
      };
      field("model", model);
      field("prompt", text);
      field("n", std::to_string(count));
      field("size", openAISize(aspect));
      int index = 0;
      for (const Reference& r : references) {
        const std::string extension = r.mime == "image/png" ? "png" : r.mime == "image/webp" ? "webp" : "jpg";
        out.body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"image[]\"; filename=\"reference" +
                    QByteArray::number(++index) + "." + QByteArray::fromStdString(extension) +
                    "\"\r\nContent-Type: " + QByteArray::fromStdString(r.mime) + "\r\n\r\n" + r.data + "\r\n";
      }
      out.body += "--" + boundary + "--\r\n";
      out.contentType = "multipart/form-data; boundary=" + boundary;
      out.request.setRawHeader("Authorization", "Bearer " + QByteArray::fromStdString(key));
      out.request.setHeader(QNetworkRequest::ContentTypeHeader, out.contentType);
      out.request.setTransferTimeout(180'000);
      return out;
    }
    case Provider::xai: {
      if (references.empty()) {
        out.request = QNetworkRequest(url("images/generations"));
        body = {{"model", model}, {"prompt", text}, {"n", count}, {"response_format", "b64_json"}};
      } else {
        out.request = QNetworkRequest(url("images/edits"));
        body = {{"model", model},
                {"prompt", text},
                {"n", count},
                {"response_format", "b64_json"},
                {"image", {{"url", dataURL(references.front())}, {"type", "image_url"}}}};
      }
      if (!aspect.empty()) body["aspect_ratio"] = aspect;
      break;
    }
    case Provider::openrouter: {
      out.request = QNetworkRequest(url("chat/completions"));
      Json content = Json::array({{{"type", "text"}, {"text", text}}});
      for (const Reference& r : references)
        content.push_back({{"type", "image_url"}, {"image_url", {{"url", dataURL(r)}}}});
      body = {{"model", model},
              {"messages", Json::array({{{"role", "user"}, {"content", content}}})},
              {"modalities", Json::array({"image", "text"})},
              {"n", count}};
      if (!aspect.empty()) body["image_config"] = {{"aspect_ratio", aspect}};
      break;
    }
    case Provider::google: {
      out.request = QNetworkRequest(url("models/" + model + ":generateContent"));
      Json parts = Json::array({{{"text", text}}});
      for (const Reference& r : references)
        parts.push_back({{"inline_data", {{"mime_type", r.mime}, {"data", r.data.toBase64().toStdString()}}}});
      body = {
          {"contents", Json::array({{{"role", "user"}, {"parts", parts}}})},
          {"generationConfig", {{"responseModalities", Json::array({"TEXT", "IMAGE"})}, {"candidateCount", count}}}};
      if (!aspect.empty()) body["generationConfig"]["imageConfig"] = {{"aspectRatio", aspect}};
      out.request.setRawHeader("x-goog-api-key", QByteArray::fromStdString(key));
      break;
    }
    case Provider::fal: {
      out.request = QNetworkRequest(url(model));
      body = {{"prompt", text}, {"num_images", count}, {"output_format", "png"}};
      if (!aspect.empty()) body["aspect_ratio"] = aspect;
      if (!references.empty()) {
        Json links = Json::array();
        for (const Reference& r : references) links.push_back(dataURL(r));
        body["image_urls"] = links;
      }
      out.request.setRawHeader("Authorization", "Key " + QByteArray::fromStdString(key));
      break;
    }
  }
  if (provider != Provider::google && provider != Provider::fal)
    out.request.setRawHeader("Authorization", "Bearer " + QByteArray::fromStdString(key));
  out.request.setHeader(QNetworkRequest::ContentTypeHeader, out.contentType);
  out.request.setTransferTimeout(180'000);
  out.body = QByteArray::fromStdString(body.dump());
  return out;
}

ThumbnailMaker::Decoded ThumbnailMaker::decodeImages(const QByteArray& raw) {
  Decoded out;
  const Json body = Json::parse(raw.toStdString(), nullptr, false);
  if (!body.is_object()) {
    out.text = raw.trimmed().toStdString();
    return out;
  }
  // The images APIs: {"data": [{"b64_json"} | {"url"}]}.
  if (const auto data = body.find("data"); data != body.end() && data->is_array())
    for (const Json& entry : *data) {
      if (!entry.is_object()) continue;
      if (entry.contains("b64_json"))
        takeBase64(entry["b64_json"], out);
      else if (entry.contains("url"))
        takeLink(entry["url"], out);
    }
  // Chat with image output: choices[].message.images[].image_url.url, and its words.
  if (const auto choices = body.find("choices"); choices != body.end() && choices->is_array())
    for (const Json& choice : *choices) {
      if (!choice.is_object() || !choice.contains("message") || !choice["message"].is_object()) continue;
      const Json& message = choice["message"];
      if (const auto images = message.find("images"); images != message.end() && images->is_array())
        for (const Json& image : *images)
          if (image.is_object() && image.contains("image_url") && image["image_url"].is_object())
            takeLink(image["image_url"].value("url", Json()), out);
      if (message.contains("content")) addText(out.text, message["content"]);
      if (message.contains("refusal")) addText(out.text, message["refusal"]);
    }
  // generateContent: candidates[].content.parts[].inlineData (inline_data) or text.
  if (const auto candidates = body.find("candidates"); candidates != body.end() && candidates->is_array())
    for (const Json& candidate : *candidates) {
      if (!candidate.is_object() || !candidate.contains("content") || !candidate["content"].is_object()) continue;
      const Json& content = candidate["content"];
      if (!content.contains("parts") || !content["parts"].is_array()) continue;
      for (const Json& part : content["parts"]) {
        if (!part.is_object()) continue;
        for (const char* name : {"inlineData", "inline_data"})
          if (part.contains(name) && part[name].is_object()) takeBase64(part[name].value("data", Json()), out);
        if (part.contains("text")) addText(out.text, part["text"]);
      }
    }
  if (const auto feedback = body.find("promptFeedback"); feedback != body.end() && feedback->is_object())
    addText(out.text, feedback->value("blockReason", Json()));
  // fal: {"images": [{"url"}], "description"}.
  if (const auto images = body.find("images"); images != body.end() && images->is_array())
    for (const Json& image : *images) {
      if (image.is_object() && image.contains("url"))
        takeLink(image["url"], out);
      else
        takeLink(image, out);
    }
  if (body.contains("description")) addText(out.text, body["description"]);
  takeError(body, out.text);
  return out;
}

// ---- the thumbs folder --------------------------------------------------------------

fs::path ThumbnailMaker::thumbsFolder(const fs::path& project) { return project / "thumbs"; }

std::optional<fs::path> ThumbnailMaker::existingThumbnail(const fs::path& project) {
  for (const char* name : {"thumbnail.png", "thumbnail.jpg"}) {
    std::error_code error;
    const fs::path file = thumbsFolder(project) / name;
    if (fs::is_regular_file(file, error)) return file;
  }
  return std::nullopt;
}

std::vector<fs::path> ThumbnailMaker::save(const fs::path& project, const std::vector<QByteArray>& pictures) {
  const fs::path folder = thumbsFolder(project);
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) throw Error("Couldn't make the thumbs folder: " + error.message() + ".");
  const QString stamp = QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss-zzz");
  std::vector<fs::path> files;
  int index = 0;
  for (const QByteArray& picture : pictures) {
    QBuffer buffer;
    buffer.setData(picture);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
      throw Error("A picture that came back can't be read: " + reader.errorString().toStdString() + ".");
    fs::path file;
    do {
      file = folder / ("made-" + stamp.toStdString() + (index == 0 ? "" : "-" + std::to_string(index)) + ".png");
      ++index;
    } while (fs::exists(file));
    if (!image.save(QString::fromStdString(file.string()), "PNG"))
      throw Error("Couldn't write " + file.filename().string() + " in the thumbs folder.");
    files.push_back(file);
  }
  return files;
}

void ThumbnailMaker::remove(const fs::path& file) {
  std::error_code error;
  fs::remove(file, error);
}

std::vector<fs::path> ThumbnailMaker::madeThumbnails(const fs::path& project) {
  std::vector<std::pair<fs::file_time_type, fs::path>> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(thumbsFolder(project), error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("made-") || entry.path().extension() != ".png" || !entry.is_regular_file()) continue;
    std::error_code timeError;
    found.emplace_back(entry.last_write_time(timeError), entry.path());
  }
  std::ranges::sort(found, [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second.filename() > b.second.filename();
  });
  std::vector<fs::path> files;
  for (auto& [time, path] : found) files.push_back(std::move(path));
  return files;
}

fs::path ThumbnailMaker::choose(const fs::path& project, const fs::path& picture) {
  const fs::path folder = thumbsFolder(project);
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) throw Error("Couldn't make the thumbs folder: " + error.message() + ".");
  std::string extension = picture.extension().string();
  std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
  const fs::path target = folder / (extension == ".png" ? "thumbnail.png" : "thumbnail.jpg");
  // Copied beside its place first, so a failed copy leaves the old thumbnail.
  const fs::path partial = folder / (".choosing-" + target.filename().string());
  fs::copy_file(picture, partial, fs::copy_options::overwrite_existing, error);
  if (error) {
    fs::remove(partial, error);
    throw Error("Couldn't copy the picture into the thumbs folder: " + error.message() + ".");
  }
  // Put over the old one of its kind in one step; the other kind goes only after.
  fs::rename(partial, target, error);
  if (error) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    throw Error("Couldn't put the thumbnail in place: " + error.message() + ".");
  }
  fs::remove(folder / (extension == ".png" ? "thumbnail.jpg" : "thumbnail.png"), error);
  return target;
}

}  // namespace brevanto
