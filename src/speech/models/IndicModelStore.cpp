/*
 * Keeps one Indian-language model on disk: finds it, reports its build, size and version, and
 * imports or removes it. Each question is answered from the folder itself, and a folder counts as
 * a model only when the required files and one build's model item are all there. An import checks
 * the chosen folder, copies it to a staging folder beside the store and then swaps that in, so a
 * failed copy leaves the old model alone. Import and removal both hold a ChangeLock from their
 * first step. The address functions choose and vet where a manifest may come from.
 */
#include "speech/models/IndicModelStore.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>

#include <QStringDecoder>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "foundation/Files.h"
#include "foundation/Text.h"
#include "log/Log.h"
#include "speech/models/FolderSwap.h"
#include "speech/orvanta/IndicConformerEngine.h"
#include "speech/orvanta/IndicConformerModel.h"

#ifndef BV_INDIC_MODEL_MANIFEST_URL
#define BV_INDIC_MODEL_MANIFEST_URL ""
#endif

namespace brevanto::IndicModelStore {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMissingPrefix = "That folder is missing ";
constexpr std::string_view kNoBuildSentence =
    "That folder has no IndicConformerCTC-pal8 or -fp16 model (.mlpackage or .mlmodelc).";
constexpr std::string_view kBusySentence =
    "Another import, download or removal of the Indian-language model is running; try again when it has finished.";
constexpr std::string_view kImportedLog = "Imported the IndicConformer %1 model from %2";

// A path that cannot be examined counts as absent, as does a link whose target is gone.
bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// Nothing is put between name and extension, so the extension must bring its own dot.
fs::path modelItem(const fs::path& folder, Build build, std::string_view extension) {
  return folder / (modelName(build) + std::string(extension));
}

std::vector<std::string> missingFiles(const fs::path& folder) {
  std::vector<std::string> missing;
  for (auto name : requiredFiles)
    if (!present(folder / name)) missing.emplace_back(name);
  return missing;
}

// Space on disk of the regular files under the folder, links not followed.
std::int64_t allocatedBytes(const fs::path& folder) {
  // The error-code forms keep this from throwing on a file system error. A walk that fails part
  // way gives the sum so far, and a folder that cannot be opened gives 0.
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return 0;
  std::int64_t total = 0;
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    struct stat st {};
    // st_blocks counts units of 512 bytes whatever the file system's block size: 8 blocks add 4096
    // bytes, even for a file only a few bytes long.
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
      total += static_cast<std::int64_t>(st.st_blocks) * 512;
  }
  return total;
}

std::optional<std::string> versionText(const fs::path& folder) {
  const fs::path file = folder / versionFileName;
  std::string bytes;
  try {
    bytes = readFile(file, {maxVersionBytes, folder});
  } catch (const FileError&) {
    // The version text is optional: a model without a readable one is still installed, with no
    // version shown.
    return std::nullopt;
  }
  // The decoded text serves only to find invalid UTF-8, which means no version instead of a
  // repaired one; the original bytes are what is cleaned.
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString decoded = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (utf8.hasError()) return std::nullopt;
  return cleanVersion(bytes);
}

FileError copyFailed(const fs::path& item, const std::error_code& ec) {
  return FileError(fmt::format("Could not copy {} into the model folder: {}.", item.filename().string(), ec.message()),
                   ec.value());
}

}  // namespace

// The sentence is built before the list is moved into the error, since it reads the names. Two
// missing files a and b give "That folder is missing a, b."
StoreError StoreError::incomplete(std::vector<std::string> missing) {
  std::string sentence = fmt::format("{}{}.", kMissingPrefix, fmt::join(missing, ", "));
  return StoreError(Kind::incomplete, std::move(missing), sentence);
}

StoreError StoreError::noBuild() { return StoreError(Kind::noBuild, {}, std::string(kNoBuildSentence)); }

StoreError StoreError::busy() { return StoreError(Kind::busy, {}, std::string(kBusySentence)); }

// The lock file lies beside the store, not in it, so replacing or removing the store leaves the
// lock alone. The path must not end in a separator: parent_path() would then give the store
// itself.
ChangeLock::ChangeLock(const fs::path& store) {
  const fs::path folder = store.parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw FileError(fmt::format("Could not create {}: {}.", folder.string(), ec.message()), ec.value());
  try {
    // Lock files of separate opens exclude each other, in one process as across several.
    lock_ = std::make_unique<FileLock>(folder / lockFileName, std::chrono::milliseconds(0));
  } catch (const FileError& e) {
    // With no waiting time, a lock held elsewhere shows up at once as EWOULDBLOCK. Other codes are
    // real file errors and pass through unchanged.
    if (e.code() == EWOULDBLOCK) throw StoreError::busy();
    throw;
  }
}

ChangeLock::~ChangeLock() = default;

// Trimming comes first, so white space at the ends does not use up the permitted length.
std::string cleanVersion(std::string_view text) { return printable(trimWhitespace(text), longestVersion); }

fs::path directory(const fs::path& applicationSupportFolder) {
  return applicationSupportFolder / modelsFolderName / storeFolderName;
}

std::string modelName(Build build) {
  return std::string(IndicConformerEngine::modelNamePrefix) + std::string(toText(build));
}

// A better build wins in either form: with a pal8 package and a compiled fp16 model in the folder,
// the answer is pal8.
std::optional<Build> presentBuild(const fs::path& folder) {
  for (Build build : allCases<Build>())
    if (present(modelItem(folder, build, IndicConformerModel::packageExtension)) ||
        present(modelItem(folder, build, IndicConformerModel::compiledExtension)))
      return build;
  return std::nullopt;
}

bool isComplete(const fs::path& folder) { return missingFiles(folder).empty() && presentBuild(folder).has_value(); }

std::optional<Installed> installed(const fs::path& folder) {
  if (!missingFiles(folder).empty()) return std::nullopt;
  const auto build = presentBuild(folder);
  if (!build) return std::nullopt;
  return Installed{folder, *build, allocatedBytes(folder), versionText(folder)};
}

std::optional<std::string> bundledManifestURL() {
  constexpr std::string_view bundled = BV_INDIC_MODEL_MANIFEST_URL;
  if (bundled.empty()) return std::nullopt;
  return std::string(bundled);
}

std::optional<QUrl> manifestURL(const std::optional<std::string>& setting, const std::optional<std::string>& bundled) {
  QString text;
  if (setting)
    text = QString::fromStdString(*setting);
  else if (bundled)
    text = QString::fromStdString(*bundled);
  else
    return std::nullopt;
  // Strict mode refuses malformed text where Qt's default mode would try to repair it. A setting
  // that fails here gives nothing; the bundled address is not tried in its place.
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || !isAllowedURL(url)) return std::nullopt;
  return url;
}

bool isAllowedURL(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  if (scheme != QLatin1String("http")) return false;
  // The host must match in full, so a longer name that merely starts with localhost is refused
  // over plain HTTP.
  const QString host = url.host();
  return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1");
}

Installed importModel(const fs::path& source, const fs::path& store) {
  // Taken before anything else because the staging folder has a fixed name: a second import would
  // otherwise delete the first one's half-made copy.
  ChangeLock lock(store);
  if (auto missing = missingFiles(source); !missing.empty()) throw StoreError::incomplete(std::move(missing));
  const auto build = presentBuild(source);
  if (!build) throw StoreError::noBuild();
  // Only one form of the build is copied; a compiled model needs no compiling.
  fs::path item = modelItem(source, *build, IndicConformerModel::compiledExtension);
  // presentBuild() found this build in one of the two forms, so without a compiled model it is the
  // package.
  if (!present(item)) item = modelItem(source, *build, IndicConformerModel::packageExtension);

  const fs::path staging = store.parent_path() / importingFolderName;
  std::error_code ec;
  // Clears what an interrupted import left behind; copy_file() below refuses to overwrite an
  // existing file.
  fs::remove_all(staging, ec);
  fs::create_directories(staging, ec);
  if (ec) throw FileError(fmt::format("Could not create {}: {}.", staging.string(), ec.message()), ec.value());

  try {
    for (auto name : requiredFiles)
      if (fs::copy_file(source / name, staging / name, ec); ec) throw copyFailed(source / name, ec);
    // The copy is recursive because a model item can be a folder. It keeps its file name, by which
    // presentBuild() finds it later. A version file in the source is not copied.
    if (fs::copy(item, staging / item.filename(), fs::copy_options::recursive, ec); ec) throw copyFailed(item, ec);
    // The old model stays in place until the new one takes its place in one step.
    replaceFolder(staging, store);
  } catch (...) {
    // Reusing ec is harmless here: the error being rethrown already holds its own code and
    // message.
    fs::remove_all(staging, ec);
    throw;
  }

  // Both values go into one arg() call, so a "%1" or "%2" inside the path is not taken for a
  // placeholder.
  qCInfo(Log::editor()).noquote() << QString::fromUtf8(kImportedLog.data(), kImportedLog.size())
                                         .arg(QString::fromStdString(std::string(toText(*build))),
                                              QString::fromStdString(source.string()));
  // The result is read back from the store, so its paths and size describe the installed copy and
  // not the source.
  auto result = installed(store);
  if (!result) throw StoreError::noBuild();
  return *result;
}

void remove(const fs::path& folder) {
  ChangeLock lock(folder);
  std::error_code ec;
  // symlink_status() looks at the link itself, so a store that is a dangling link still counts as
  // existing and is removed.
  if (!fs::exists(fs::symlink_status(folder, ec))) return;
  fs::remove_all(folder, ec);
  if (ec) throw FileError(fmt::format("Could not remove {}: {}.", folder.string(), ec.message()), ec.value());
}

}  // namespace brevanto::IndicModelStore
