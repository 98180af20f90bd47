/*
 * Decodes a model manifest from JSON and throws a ManifestError when an entry breaks the rules for
 * paths, sizes or addresses. parseListing() checks what holds for a manifest of whatever model:
 * the format, each file and the sum of the sizes; parse() adds what this engine's model must list.
 * unsafe(), folderPath() and resolvedURL() all split a path with components(), so that the parts
 * checked are the parts used on disk and in the request.
 */
#include "speech/models/IndicModelManifest.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "foundation/JsonFields.h"
#include "foundation/Text.h"
#include "speech/models/IndicModelStore.h"
#include "speech/orvanta/IndicConformerEngine.h"

namespace brevanto {

namespace {

// One table serves both reading and writing, so a field added here takes part in fromJson() and
// toJson() alike.
const auto kFileFields = std::tuple{
    field("path", &IndicModelManifest::File::path),
    field("url", &IndicModelManifest::File::url),
    field("size", &IndicModelManifest::File::size),
    field("sha256", &IndicModelManifest::File::sha256),
};

const auto kManifestFields = std::tuple{
    field("format", &IndicModelManifest::format),
    field("version", &IndicModelManifest::version),
    field("build", &IndicModelManifest::build),
    field("files", &IndicModelManifest::files),
};

constexpr std::size_t kDigestLength = 64;
// The characters a URL path component may hold besides the unreserved ones.
constexpr char kPathCharacters[] = "!$&'()*+,;=:@";

// The leading slash is looked for in the raw path, because components() drops it. "a/../b" is
// refused; "a/..b" passes this test, as only a whole component counts.
bool unsafe(const IndicModelManifest::File& file) {
  if (file.path.starts_with('/') || file.sha256.size() != kDigestLength || file.size < 0) return true;
  const auto parts = file.components();
  if (parts.empty()) return true;
  for (const auto& part : parts)
    if (part == ".." || part == ".") return true;
  return false;
}

}  // namespace

std::vector<std::string> IndicModelManifest::File::components() const {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    // After the last slash find() gives npos, which min() turns into the path's end. In "a//b/"
    // the pieces are "a", an empty one that is skipped, "b" and another empty one, so the result
    // is a and b.
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Gives "a//b.bin" and "a/b.bin" the same spelling, the one the downloader compares with what lies
// in the staging folder.
std::string IndicModelManifest::File::folderPath() const {
  std::string out;
  for (const auto& part : components()) out += (out.empty() ? "" : "/") + part;
  return out;
}

std::optional<QUrl> IndicModelManifest::File::resolvedURL(const QUrl& relativeTo) const {
  QString text;
  if (url) {
    text = QString::fromStdString(*url);
  } else {
    QStringList parts;
    // Encoded part by part so that the slashes stay separators, while a "#" or "?" in a name
    // cannot begin a fragment or a query. "my file.bin" becomes "my%20file.bin".
    for (const auto& part : components())
      parts << QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(part), kPathCharacters));
    text = parts.join(QLatin1Char('/'));
  }
  const QUrl reference(text, QUrl::StrictMode);
  if (!reference.isValid()) return std::nullopt;
  // A relative reference takes the place of the manifest's last component: "a/b.bin" against
  // /models/manifest.json gives /models/a/b.bin. An absolute link stays as it is.
  const QUrl absolute = relativeTo.resolved(reference);
  if (!absolute.isValid()) return std::nullopt;
  return absolute;
}

IndicModelManifest::File IndicModelManifest::File::fromJson(const Json& j) {
  return decodeFields<File>(j, kFileFields);
}
Json IndicModelManifest::File::toJson() const { return encodeFields(*this, kFileFields); }

IndicModelManifest IndicModelManifest::fromJson(const Json& j) {
  return decodeFields<IndicModelManifest>(j, kManifestFields);
}
Json IndicModelManifest::toJson() const { return encodeFields(*this, kManifestFields); }

std::int64_t IndicModelManifest::totalBytes() const {
  std::int64_t total = 0;
  for (const auto& f : files) total += f.size;
  return total;
}

IndicModelManifest IndicModelManifest::parseListing(std::string_view bytes, const QUrl& relativeTo) {
  IndicModelManifest manifest = fromJson(parseJson(bytes));
  if (manifest.format != supportedFormat) throw ManifestError::unsupportedFormat(manifest.format);
  // The version is written beside the model, shown and logged: short and printable.
  manifest.version = IndicModelStore::cleanVersion(manifest.version);

  std::int64_t total = 0;
  for (const auto& file : manifest.files) {
    // Comes before the sum because it refuses negative sizes, so the total can only grow.
    if (unsafe(file)) throw ManifestError::unsafePath(file.path);
    const auto url = file.resolvedURL(relativeTo);
    if (!url || !IndicModelStore::isAllowedURL(*url)) throw ManifestError::badURL(file.url.value_or(file.path));
    // Progress and the bytes done are counted in 64 bits.
    if (__builtin_add_overflow(total, file.size, &total)) throw ManifestError::tooManyBytes();
  }
  return manifest;
}

IndicModelManifest IndicModelManifest::parse(std::string_view bytes, const QUrl& relativeTo) {
  IndicModelManifest manifest = parseListing(bytes, relativeTo);

  // The missing names are gathered before throwing, so that one message lists them all. They are
  // compared with the path as written, not with folderPath().
  std::vector<std::string> missing;
  for (auto name : IndicModelStore::requiredFiles) {
    const bool listed =
        std::any_of(manifest.files.begin(), manifest.files.end(), [&](const File& f) { return f.path == name; });
    if (!listed) missing.emplace_back(name);
  }
  if (!missing.empty()) throw ManifestError::missingAssets(missing);

  const bool hasModel = std::any_of(manifest.files.begin(), manifest.files.end(), [](const File& f) {
    return f.path.starts_with(IndicConformerEngine::modelNamePrefix);
  });
  if (!hasModel) throw ManifestError::noModel();
  return manifest;
}

// The sentence spells out format 1, so it changes together with supportedFormat.
ManifestError ManifestError::unsupportedFormat(std::int64_t format) {
  return ManifestError(Kind::unsupportedFormat,
                       fmt::format("This model manifest is format {}; this Brevanto reads format 1.", format));
}

ManifestError ManifestError::unsafePath(const std::string& path) {
  return ManifestError(Kind::unsafePath, "The model manifest has an unsafe path: " + printable(path) + ".");
}

ManifestError ManifestError::badURL(const std::string& text) {
  return ManifestError(Kind::badURL, "The model manifest has a link Brevanto won't download: " + printable(text) + ".");
}

ManifestError ManifestError::missingAssets(const std::vector<std::string>& names) {
  return ManifestError(Kind::missingAssets, fmt::format("The model manifest leaves out {}.", fmt::join(names, ", ")));
}

ManifestError ManifestError::noModel() {
  return ManifestError(Kind::noModel, "The model manifest has no IndicConformerCTC model files.");
}

ManifestError ManifestError::tooManyBytes() {
  return ManifestError(Kind::tooManyBytes, "The model manifest lists more bytes than Brevanto can download.");
}

}  // namespace brevanto
