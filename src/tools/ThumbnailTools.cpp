/*
 * Makes thumbnails for a project through an image service and sets one picture as the project's
 * thumbnail. A make call settles provider, model and key, turns its references into files, loads
 * the leading ones as bytes, sends one request, then filters and saves the pictures and returns
 * small previews beside the JSON. Temporary files are listed in one object owned by the call's
 * coroutine, so they go on success and on a throw alike. The project context is built anew after
 * the long waits, because the pictures are written into the folder it names. Remote callers are
 * held to https links and to pictures the project already made.
 */
#include "tools/ThumbnailTools.h"

#include <algorithm>
#include <memory>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QUrl>
#include <QUuid>

#include "compositor/FrameGrab.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Json.h"
#include "generate/writing/ProjectMetadata.h"
#include "platform/net/Web.h"
#include "platform/net/WebDownload.h"
#include "tools/ProjectContext.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace fs = std::filesystem;
namespace T = ThumbnailText;

namespace {

// The shape of a thumbnail a call does not name.
constexpr std::string_view kDefaultAspect = "16:9";

// The extension in lower case without its dot: "Cover.JPG" gives "jpg", and a name without an
// extension gives an empty string. The lambda takes an unsigned char because std::tolower is
// undefined for the negative values a plain char can hold.
std::string lowerExtension(const fs::path& file) {
  std::string extension = file.extension().string();
  if (extension.starts_with('.')) extension.erase(0, 1);
  std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
  return extension;
}

// Puts HOME in place of a leading "~", since no shell has done so for these paths. "~/a.png" loses
// two characters and "a.png" is joined to HOME; for a bare "~" the min keeps substr inside its
// single character. "~name/a.png" comes back as given, and so does any path when HOME is unset.
fs::path expandedHome(const std::string& path) {
  if (path == "~" || path.starts_with("~/")) {
    const char* home = std::getenv("HOME");
    if (home) return fs::path(home) / path.substr(std::min<std::size_t>(2, path.size()));
  }
  return path;
}

// A regular file's bytes when it is smaller than `limit`; none for anything else (a
// folder, a pipe, a device, a file that cannot be read or is too large), found out
// without reading from anything but a regular file.
std::optional<QByteArray> boundedRead(const fs::path& file, std::int64_t limit) {
  std::error_code error;
  // Looked up before opening, because opening a pipe can block until something writes to it. The
  // lookup follows symbolic links, so a link to a regular file passes.
  const fs::file_status status = fs::status(file, error);
  if (error || !fs::is_regular_file(status)) return std::nullopt;
  const auto size = fs::file_size(file, error);
  if (error || static_cast<std::int64_t>(size) >= limit) return std::nullopt;
  QFile f(QString::fromStdString(file.string()));
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  // The file may have grown since its size was taken, so the read is capped as well, and a read
  // that fills the whole cap counts as too large.
  QByteArray bytes = f.read(limit);
  if (bytes.size() >= limit) return std::nullopt;
  return bytes;
}

// The temporary downloads of one call, deleted however the call ends.
struct Downloads {
  // A path can stay listed after its file was renamed or removed, so removal has to bear a missing
  // file, and it must not throw out of the destructor.
  std::vector<fs::path> files;
  ~Downloads() {
    for (const fs::path& f : files) ThumbnailMaker::remove(f);
  }
};

// A fresh name only; no file is created here. The random id keeps calls that run at the same time
// from writing to one file.
fs::path temporaryDownload() {
  std::error_code error;
  fs::path folder = fs::temp_directory_path(error);
  if (error) folder = "/tmp";
  return folder / ("brevanto-thumbnail-" + QUuid::createUuid().toString(QUuid::Id128).toStdString() + ".download");
}

// Fetches a reference link into a temporary file named by what it holds.
// A link whose address was checked is fetched without following redirects.
QCoro::Task<fs::path> downloadReference(std::string reference, bool checkedAddress, Downloads& downloads) {
  const fs::path destination = temporaryDownload();
  // Listed before the transfer starts, so a partial file left by a failed download is removed too.
  downloads.files.push_back(destination);
  // Redirects are refused for a checked link because they could lead to an address the check never
  // saw.
  DownloadedFile file = co_await safeDownloadFile(QUrl(QString::fromStdString(reference)), destination,
                                                  ThumbnailMaker::kLargestReference, {}, !checkedAddress);
  // The bound of boundedRead is exclusive, so one is added to accept a file of exactly
  // kLargestReference bytes.
  const std::optional<QByteArray> bytes = boundedRead(file.path, ThumbnailMaker::kLargestReference + 1);
  const std::string format = bytes ? ThumbnailMaker::pictureFormat(*bytes) : std::string();
  // Both the declared type and the bytes must say picture: a web page served as image/png fails on
  // its bytes, and a picture served as text fails on its type.
  if (!file.mimeType.starts_with("image/") || format.empty()) {
    ThumbnailMaker::remove(file.path);
    throw ToolError(reference + std::string(T::notAPicture));
  }
  // Named by what the bytes are, not by what the server called them.
  fs::path moved = destination;
  // The ending matters later: pictures() hands this path to referenceType to get the type sent
  // along with the bytes.
  moved.replace_extension(format == "png" ? ".png" : format == "webp" ? ".webp" : ".jpg");
  std::error_code error;
  fs::rename(destination, moved, error);
  if (error) throw ToolError("Couldn't keep the downloaded reference: " + error.message() + ".");
  downloads.files.push_back(moved);
  co_return moved;
}

// Turns `references` into local paths, in the caller's order. A missing value, one that is not a
// list, or a list with even one entry that is not a string gives no references and no error, so
// the call goes on with the prompt and the cover. A link or path that can't be used throws and
// ends the whole call.
QCoro::Task<std::vector<fs::path>> gatherReferences(Json arguments, ToolCallContext call, Downloads& downloads) {
  std::vector<fs::path> references;
  // This iterator points into `arguments`, which is taken by value so that it lives in the
  // coroutine's frame across the waits below.
  const auto list = arguments.find("references");
  if (list == arguments.end() || !list->is_array()) co_return references;
  if (!std::ranges::all_of(*list, [](const Json& j) { return j.is_string(); })) co_return references;
  for (const Json& entry : *list) {
    const std::string reference = entry.get<std::string>();
    const QUrl url(QString::fromStdString(reference), QUrl::StrictMode);
    if (url.isValid() && url.scheme() == QLatin1String("https")) {
      if (call.remote && !co_await reachesOnlyPublicAddresses(url))
        throw ToolError(reference + std::string(T::remotePublicLinks));
      references.push_back(co_await downloadReference(reference, call.remote, downloads));
      continue;
    }
    if (call.remote) throw ToolError(std::string(T::remoteLinks));
    const fs::path path = expandedHome(reference);
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status)) throw ToolError(std::string(T::noPictureAt) + reference + ".");
    if (!fs::is_regular_file(status)) throw ToolError(reference + std::string(T::notAPicture));
    references.push_back(path);
  }
  co_return references;
}

// The pictures sent: the first four references that read as pictures under the limit.
std::vector<ThumbnailMaker::Reference> pictures(const std::vector<fs::path>& references) {
  std::vector<ThumbnailMaker::Reference> out;
  // The cap counts places in the list, not pictures accepted: an entry that can't be read still
  // uses one up, and later entries don't move forward to fill it.
  for (std::size_t i = 0; i < references.size() && i < ThumbnailMaker::kMostReferences; ++i) {
    std::optional<QByteArray> bytes = boundedRead(references[i], ThumbnailMaker::kLargestReference);
    if (!bytes || ThumbnailMaker::pictureFormat(*bytes).empty()) continue;
    out.push_back({std::move(*bytes), ThumbnailMaker::referenceType(references[i])});
  }
  return out;
}

// The publishing metadata's title, else the project's name.
std::string videoTitle(const ProjectContext& context) {
  try {
    const ProjectMetadata metadata = ProjectMetadata::read(context.bundle.url);
    if (!metadata.title.empty()) return metadata.title;
  } catch (const std::exception&) {
  }
  return projectDisplayName(context.bundle, context.manifest);
}

// The service's answer, read up to its limit; anything but a status of 200 to 299 is
// the status failure (0 with the transport's sentence when no HTTP answer came).
QCoro::Task<QByteArray> send(ThumbnailMaker::Request request) {
  const WebAnswer answer =
      co_await sendToWeb(std::move(request.request), "POST", std::move(request.body), ThumbnailMaker::kLargestAnswer);
  // Comes before the status check, so an oversized answer is reported as such even when its status
  // is an error.
  if (answer.tooLarge) throw ToolError("The image service's answer was too large to read.");
  const int status = answer.status.value_or(0);
  if (status < 200 || status > 299)
    throw ThumbnailMaker::Failure::status(
        status, answer.status ? answer.body.toStdString() : answer.transportFailure.value_or(std::string()));
  co_return answer.body;
}

// A preview for the assistant: the picture shrunk to the preview side, as a JPEG.
std::optional<ToolImage> preview(const fs::path& file) {
  QImageReader reader(QString::fromStdString(file.string()));
  // Applies the orientation stored in the file, so a photo kept sideways is measured and shown
  // upright.
  reader.setAutoTransform(true);
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  // Only shrinks, keeping the proportions: 1536 by 1024 becomes 768 by 512, while 512 by 512 stays
  // as it is.
  if (std::max(image.width(), image.height()) > T::previewSide)
    image = image.scaled(T::previewSide, T::previewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  const auto jpeg = FrameGrab::jpeg(image, T::previewQuality);
  if (!jpeg) return std::nullopt;
  // The length is passed explicitly because JPEG data contains zero bytes, at which a plain C
  // string would end.
  return ToolImage{std::string(jpeg->constData(), static_cast<std::size_t>(jpeg->size())), "image/jpeg",
                   file.filename().string()};
}

bool chosenAs(const Json& arguments, const char* key, bool fallback) {
  return boolArgument(arguments, key).value_or(fallback);
}

// Carries one make_thumbnail call from arguments to saved files. `host` is held by reference
// across the waits and must outlive the call; the other parameters are copies in the coroutine's
// frame. Nothing is saved in the project until the answer has been decoded and filtered.
QCoro::Task<ToolValue> makeThumbnail(ToolHost& host, ThumbnailMaker maker, Json arguments, ToolCallContext call) {
  Downloads downloads;
  ProjectContext context = projectContext(host, arguments, call);
  // The provider, its model and its key come first: without a key no reference is fetched.
  const auto named = stringArgument(arguments, "provider");
  const ThumbnailMaker::Provider provider =
      named && ThumbnailMaker::provider(*named) ? *ThumbnailMaker::provider(*named) : maker.defaultProvider();
  const ThumbnailMaker::Catalogue catalogue = co_await maker.loadModels();
  std::string model = stringArgument(arguments, "model").value_or("");
  // An empty model counts as none given. The first model the catalogue lists for the provider is
  // taken, or the first built-in one when the provider is absent or its list is empty. The
  // built-in list must therefore never be empty, as front() on an empty vector is undefined.
  if (model.empty()) {
    const auto listed = catalogue.find(provider);
    model = listed != catalogue.end() && !listed->second.empty() ? listed->second.front().id
                                                                 : ThumbnailMaker::builtInModels(provider).front().id;
  }
  const std::optional<std::string> key = maker.apiKey(provider);
  if (!key) throw ThumbnailMaker::Failure::noKey(provider);

  std::vector<fs::path> references = co_await gatherReferences(arguments, call, downloads);
  // Built again after the downloads: the project may have moved meanwhile.
  context = projectContext(host, arguments, call);
  if (chosenAs(arguments, "use_cover", true)) {
    // The cover goes to the front, so the cap in pictures() can't push it out; it takes one of the
    // places the caller's own references would have had. A project without an exported cover goes
    // on without one.
    const fs::path cover = context.bundle.url / "cover.jpg";
    std::error_code error;
    if (fs::is_regular_file(cover, error)) references.insert(references.begin(), cover);
  }
  const std::string promptText = stringArgument(arguments, "prompt").value_or("");
  // Either is enough: with a cover on disk, a call that names only the project can go ahead.
  if (promptText.empty() && references.empty()) throw ToolError(std::string(T::nothingToMakeFrom));
  const std::string aspect = stringArgument(arguments, "aspect").value_or(std::string(kDefaultAspect));
  const std::string title = videoTitle(context);

  const std::vector<ThumbnailMaker::Reference> sent = pictures(references);
  // The last argument tells whether pictures really go along, judged by what was loaded and not by
  // what the caller asked for.
  const std::string text = ThumbnailMaker::prompt(promptText, title, aspect, !sent.empty());
  ThumbnailMaker::Request request =
      maker.makeRequest(provider, *key, model, text, sent, aspect, ThumbnailMaker::kPicturesAsked);
  ThumbnailMaker::Decoded decoded = ThumbnailMaker::decodeImages(co_await send(std::move(request)));
  // The answer can give addresses as well as picture data. What is fetched here joins the same
  // list, so it passes the same filter below. A download that fails throws and ends the call
  // before anything is saved.
  for (std::size_t i = 0; i < decoded.addresses.size() && i < ThumbnailMaker::kMostDownloads; ++i) {
    const fs::path destination = temporaryDownload();
    downloads.files.push_back(destination);
    const fs::path file = co_await safeDownload(QUrl(QString::fromStdString(decoded.addresses[i])), destination,
                                                ThumbnailMaker::kLargestPicture);
    QFile f(QString::fromStdString(file.string()));
    if (!f.open(QIODevice::ReadOnly)) {
      ThumbnailMaker::remove(file);
      throw ToolError("Couldn't read a picture the image service made: " + f.errorString().toStdString() + ".");
    }
    decoded.pictures.push_back(f.readAll());
    f.close();
    // The bytes are in memory now, so the file needn't wait for the end of the call; its entry in
    // `downloads` covers the cases where a throw comes first.
    ThumbnailMaker::remove(file);
  }
  // Only a PNG, JPEG or WebP picture within the limit is kept, whatever the service said it was.
  std::erase_if(decoded.pictures, [](const QByteArray& bytes) {
    return bytes.size() > ThumbnailMaker::kLargestPicture || ThumbnailMaker::pictureFormat(bytes).empty();
  });
  // Also reached when pictures did come but the filter dropped them all.
  if (decoded.pictures.empty()) throw ThumbnailMaker::Failure::noImage(decoded.note);

  context = projectContext(host, arguments, call);
  const std::vector<fs::path> files = ThumbnailMaker::save(context.bundle.url, decoded.pictures);
  Json value{{"files", Json::array()}, {"provider", std::string(ThumbnailMaker::rawValue(provider))}, {"model", model}};
  for (const fs::path& file : files) value["files"].push_back(file.string());
  // `thumbnail` appears in the answer only when a picture was set here; otherwise the project's
  // choice is left alone.
  if (chosenAs(arguments, "choose", false) && !files.empty())
    value["thumbnail"] = ThumbnailMaker::choose(context.bundle.url, files.front()).string();

  std::vector<ToolImage> images;
  std::int64_t total = 0;
  for (const fs::path& file : files) {
    std::optional<ToolImage> image = preview(file);
    if (!image) continue;
    const auto size = static_cast<std::int64_t>(image->data.size());
    // Stops at the first preview that would go over the budget and tries no later, smaller one.
    // With a budget of 100 and previews of 40, 40 and 30, the third would make 110, so two are
    // returned. The files themselves all stay listed in `files`.
    if (total + size > ToolImage::kFrameBudgetBytes) break;
    total += size;
    images.push_back(std::move(*image));
  }
  co_return WithImages{std::move(value), std::move(images)};
}

// Walks kProviders and not the catalogue, so a provider with no listed models still appears, with
// an empty list and its key status. The answer says whether a key exists and never holds the key.
QCoro::Task<ToolValue> listModels(ThumbnailMaker maker) {
  const ThumbnailMaker::Catalogue catalogue = co_await maker.loadModels();
  Json answer = Json::array();
  for (const auto p : ThumbnailMaker::kProviders) {
    Json list = Json::array();
    if (const auto found = catalogue.find(p); found != catalogue.end())
      for (const auto& m : found->second)
        list.push_back({{"id", m.id}, {"name", m.name}, {"references", m.references}});
    answer.push_back({{"provider", std::string(ThumbnailMaker::rawValue(p))},
                      {"has_key", maker.apiKey(p).has_value()},
                      {"models", std::move(list)}});
  }
  co_return answer;
}

QCoro::Task<ToolValue> chooseThumbnail(ToolHost& host, Json arguments, ToolCallContext call) {
  const ProjectContext context = projectContext(host, arguments, call);
  const std::string file = stringArgument(arguments, "file").value_or("");
  std::optional<fs::path> picture;
  // Made pictures are tried first, by file name or by full path, so either form of what
  // make_thumbnail returned works. Only a `file` that matches none of them is read as a path on
  // disk.
  for (const fs::path& made : ThumbnailMaker::madeThumbnails(context.bundle.url))
    if (made.filename().string() == file || made.string() == file) {
      picture = made;
      break;
    }
  const bool made = picture.has_value();
  if (!picture) picture = expandedHome(file);
  // Refused before the path is looked up, so a remote caller gets the same answer whether or not
  // such a file exists.
  if (call.remote && !made) throw ToolError(std::string(T::remoteChoose));
  const std::string extension = lowerExtension(*picture);
  std::error_code error;
  // A made picture is named by what it is, a WebP among them; any other file must be a jpg or png.
  const bool named = made || extension == "png" || extension == "jpg" || extension == "jpeg";
  // A local call without `file` ends here too: an empty path has no extension.
  if (!named || !fs::is_regular_file(*picture, error)) throw ToolError(std::string(T::passJpgOrPng));
  const fs::path chosen = ThumbnailMaker::choose(context.bundle.url, *picture);
  co_return Json(std::string(T::thumbnailSet) + chosen.string());
}

}  // namespace

ThumbnailMaker::Environment thumbnailEnvironment(Settings& settings, SecretStore& secrets) {
  // The shared pointer owns the reopened settings, while `secrets` is handed on without ownership,
  // so its holder has to keep it alive.
  return ThumbnailMaker::standard(std::shared_ptr<Settings>(settings.reopened()), secrets);
}

// Ties the names and parameters callers see to the coroutines above. The tools keep the function
// that makes an environment, not an environment, so each call that reaches an image service starts
// with a maker of its own.
std::vector<AgentTool> thumbnailTools(ToolHost& host, std::function<ThumbnailMaker::Environment()> environment) {
  if (!environment) {
    // Opened once and kept alive by the lambda's copy of the pointer, so calls share these
    // settings.
    std::shared_ptr<Settings> settings(Settings::standard());
    environment = [settings] { return ThumbnailMaker::standard(settings, SecretStore::shared()); };
  }
  // The tools outlive this function, so their lambdas hold a pointer to the host, which must
  // outlive them in turn.
  ToolHost* h = &host;
  std::vector<std::string> providers;
  // Taken from the list that thumbnail_models walks, so the suggestions and that tool's answer
  // name the same providers.
  for (const auto p : ThumbnailMaker::kProviders) providers.emplace_back(ThumbnailMaker::rawValue(p));

  AgentTool models;
  models.name = "thumbnail_models";
  models.openWorld = true;
  models.title = "Thumbnail models";
  models.description =
      "The image models that can make thumbnails, by provider (openrouter, openai, xai, google, fal; from Tessaran's "
      "catalog), with how many reference pictures each takes, and which providers have a key set.";
  models.declare({});
  models.readOnly = true;
  models.remote = true;
  models.run = [environment](Json) { return listModels(ThumbnailMaker(environment())); };

  AgentTool make;
  make.name = "make_thumbnail";
  make.openWorld = true;
  make.heavy = true;
  make.title = "Make a thumbnail";
  make.description =
      "Make thumbnail pictures with an image model (OpenRouter, OpenAI, xAI, Google or " +
      std::string(ThumbnailMaker::displayName(ThumbnailMaker::Provider::fal)) +
      " with the person's own key; it costs a few cents): `prompt` (what it should show; the video's title is "
      "added), `references` (pictures of the person, the product, a logo: local paths, or https links; remote "
      "callers only links), and the export's cover frame (cover.jpg, from export_project cover_at_ms) as a reference "
      "unless `use_cover` is false. `provider` (default: the first with a key) and `model` from thumbnail_models "
      "(default that provider's first), `aspect` 16:9, 9:16 or 1:1. Saved in the project's thumbs/; "
      "`choose: true` makes the first one the thumbnail posts use (else choose_thumbnail). Look at them before "
      "choosing.";
  make.declare(
      {param::project(), param::string("prompt", "What it should show"),
       param::strings("references", "Pictures to base it on: local paths or https links"),
       param::boolean("use_cover", "Use the export's cover frame as a reference").defaultsTo(true),
       // Any other provider or shape is the handler's to read: an unknown provider
       // stands for the first with a key, and a shape is passed on as given.
       param::string("provider", "Image provider").suggesting(providers),
       param::string("model", "An image model id (thumbnail_models)"),
       param::string("aspect", "Shape").suggesting({"16:9", "9:16", "1:1"}).defaultsTo(std::string(kDefaultAspect)),
       param::boolean("choose", "Make the first result the thumbnail").defaultsTo(false)});
  // A call spends money on the person's own key, and this is the one tool of the three that sets
  // `confirm`.
  make.confirm = true;
  make.remote = true;
  // Not a coroutine itself: the maker and arguments move into makeThumbnail's frame, so nothing
  // there depends on this lambda's captures once the call is waiting.
  make.run = [h, environment](Json arguments, ToolCallContext call) {
    return makeThumbnail(*h, ThumbnailMaker(environment()), std::move(arguments), std::move(call));
  };

  AgentTool choose;
  choose.name = "choose_thumbnail";
  choose.idempotent = true;
  choose.title = "Choose the thumbnail";
  choose.description =
      "Make a picture the thumbnail posts of this project use: a make_thumbnail result (its path or file name), or "
      "any local jpg/png (local callers only).";
  choose.declare(
      {param::project(), param::string("file", "The picture").needed().whenMissing(std::string(T::passJpgOrPng))});
  choose.remote = true;
  choose.run = [h](Json arguments, ToolCallContext call) {
    return chooseThumbnail(*h, std::move(arguments), std::move(call));
  };
  return {std::move(models), std::move(make), std::move(choose)};
}

}  // namespace brevanto
