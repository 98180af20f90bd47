/*
 * Keeps one whisper.cpp model file on disk, brought in by copying a local file or by a download,
 * and reports it from what the folder holds. A folder counts as installed only with exactly one
 * suitably named regular file whose header can be read, and the import and manifest checks are
 * shaped to give that result. Both ways in prepare the model in a folder beside the store before
 * it replaces the old one. Import, download and removal take the ChangeLock first and keep it
 * until they end.
 */
#include "speech/models/WhisperModelStore.h"

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "foundation/Files.h"
#include "foundation/TemporaryFiles.h"
#include "foundation/Text.h"
#include "log/Log.h"
#include "platform/speech/WhisperRecognizer.h"
#include "speech/models/FolderSwap.h"
#include "speech/models/IndicModelStore.h"

namespace brevanto::WhisperModelStore {

namespace fs = std::filesystem;

namespace {

// Both stores share this parent folder but have their own folder, staging and lock names, so a
// change to one does not block the other.
constexpr std::string_view kModelsFolderName = IndicModelStore::modelsFolderName;
constexpr std::string_view kBusySentence =
    "Another import, download or removal of the whisper.cpp model is running; try again when it has finished.";

// The regular ggml-*.bin files directly in a folder, links not followed.
std::vector<fs::path> modelFiles(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  // A folder that is missing or cannot be read gives an empty list, and an error part way ends the
  // walk with the files found so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!isModelFileName(it->path().filename().string())) continue;
    if (it->symlink_status(ec).type() == fs::file_type::regular) out.push_back(it->path());
  }
  // Directory order is unspecified; sorting makes the result the same on each call.
  std::sort(out.begin(), out.end());
  return out;
}

// Only for names that passed isModelFileName(); on a shorter one the unsigned subtraction would
// wrap. "ggml-base.en.bin" has 16 characters, less 5 and 4 leaves the 7 of "base.en".
std::string nameOf(const fs::path& file) {
  const std::string name = file.filename().string();
  return name.substr(modelPrefix.size(), name.size() - modelPrefix.size() - modelExtension.size());
}

// An import copies the model file alone, so an imported model has no version text and this gives
// nothing for it.
std::optional<std::string> versionText(const fs::path& folder) {
  try {
    const std::string bytes =
        readFile(folder / IndicModelStore::versionFileName, {IndicModelStore::maxVersionBytes, folder});
    return printable(std::string(trimWhitespace(bytes)));
  } catch (const FileError&) {
    return std::nullopt;
  }
}

void log(const std::string& line) { qCInfo(Log::editor()).noquote() << QString::fromStdString(line); }

}  // namespace

// The source is used only as words in the sentence, which is why parseManifest() and install() can
// pass a phrase such as "The model manifest" where importModel() passes a real path.
StoreError StoreError::noModel(const fs::path& source) {
  return StoreError(Kind::noModel, fmt::format("{} holds no whisper.cpp model (a file named ggml-….bin).",
                                               printable(source.string())));
}

StoreError StoreError::severalModels(const fs::path& source) {
  return StoreError(Kind::severalModels, fmt::format("{} holds several whisper.cpp models; choose one of the files.",
                                                     printable(source.string())));
}

StoreError StoreError::notAModel(const std::string& name) {
  return StoreError(Kind::notAModel, fmt::format("{} is not a whisper.cpp model.", printable(name)));
}

StoreError StoreError::busy() { return StoreError(Kind::busy, std::string(kBusySentence)); }

ChangeLock::ChangeLock(const fs::path& store) {
  const fs::path parent = store.parent_path();
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) throw FileError(fmt::format("Could not create {}: {}.", parent.string(), ec.message()), ec.value());
  // Lock files of separate opens exclude each other, in one process as across several.
  lock_ = FileLock::tryLock(parent / lockFileName, FileLock::Kind::exclusive);
  // An empty result means that someone else holds the lock; it is turned into an error here so
  // that a constructed ChangeLock always owns one.
  if (!lock_) throw StoreError::busy();
}

ChangeLock::~ChangeLock() = default;

fs::path directory(const fs::path& applicationSupportFolder) {
  return applicationSupportFolder / kModelsFolderName / storeFolderName;
}

// The length must exceed both parts together, so "ggml-.bin", with 9 characters and no name, is
// refused while "ggml-a.bin" passes. nameOf() relies on this. Upper and lower case are told apart.
bool isModelFileName(std::string_view name) {
  return name.size() > modelPrefix.size() + modelExtension.size() && name.starts_with(modelPrefix) &&
         name.ends_with(modelExtension);
}

std::optional<Installed> installed(const fs::path& folder) {
  const auto files = modelFiles(folder);
  // Several models are as good as none here, since nothing says which one to use.
  if (files.size() != 1) return std::nullopt;
  const auto header = WhisperRecognizer::readHeader(files.front());
  if (!header) return std::nullopt;
  std::error_code ec;
  // A size that cannot be read is reported as 0 and does not hide the model.
  const auto size = fs::file_size(files.front(), ec);
  return Installed{folder,
                   files.front(),
                   nameOf(files.front()),
                   header->multilingual(),
                   ec ? 0 : static_cast<std::int64_t>(size),
                   versionText(folder)};
}

// The installed file must pass isModelFileName() or installed() would not find it. A suitable name
// is kept; otherwise the last extension is dropped and the affixes are added, so "my.model.dat"
// becomes "ggml-my.model.bin".
Installed importModel(const fs::path& source, const fs::path& store) {
  ChangeLock lock(store);
  fs::path file = source;
  std::error_code ec;
  // These tests follow links, so a link to a model file can be chosen directly, although
  // modelFiles() skips links it meets inside a folder.
  if (fs::is_directory(source, ec)) {
    const auto files = modelFiles(source);
    if (files.empty()) throw StoreError::noModel(source);
    if (files.size() > 1) throw StoreError::severalModels(source);
    file = files.front();
  } else if (!fs::is_regular_file(source, ec)) {
    throw FileError(fmt::format("{} is not a file or a folder.", printable(source.string())), ENOENT);
  }
  // Checked before staging is touched, so a wrong file costs no copying and leaves the installed
  // model as it was.
  if (!WhisperRecognizer::readHeader(file)) throw StoreError::notAModel(file.filename().string());
  // The store keeps the ggml-NAME.bin form, which names the model.
  const std::string targetName = isModelFileName(file.filename().string())
                                     ? file.filename().string()
                                     : std::string(modelPrefix) + file.stem().string() + std::string(modelExtension);

  const fs::path staging = store.parent_path() / importingFolderName;
  // Removes the remains of an interrupted import, which would otherwise be swapped in as part of
  // the new model. The lock ensures that no running import is using them.
  fs::remove_all(staging, ec);
  fs::create_directories(staging, ec);
  if (ec) throw FileError(fmt::format("Could not create {}: {}.", staging.string(), ec.message()), ec.value());
  try {
    // The old model still takes up its space during the copy, so there must be room for both.
    // file_size() throws here on failure, and the handler below then clears the staging folder.
    requireFreeSpace(staging, fs::file_size(file));
    if (fs::copy_file(file, staging / targetName, ec); ec)
      throw FileError(
          fmt::format("Could not copy {} into the model folder: {}.", file.filename().string(), ec.message()),
          ec.value());
    // The old model stays in place until the new one takes its place in one step.
    replaceFolder(staging, store);
  } catch (...) {
    fs::remove_all(staging, ec);
    throw;
  }
  auto result = installed(store);
  if (!result) throw StoreError::notAModel(targetName);
  log(fmt::format("Imported the whisper.cpp model {} from {}", result->name, printable(source.string())));
  return *result;
}

IndicModelManifest parseManifest(std::string_view bytes, const QUrl& relativeTo) {
  IndicModelManifest manifest = IndicModelManifest::parseListing(bytes, relativeTo);
  int models = 0;
  for (const auto& f : manifest.files) {
    const auto parts = f.components();
    // Only files at the top of the folder count, because modelFiles() does not look deeper:
    // "ggml-a.bin" counts, "sub/ggml-a.bin" does not.
    if (parts.size() == 1 && isModelFileName(parts.front())) ++models;
  }
  // Zero and several are both refused, before the model files are downloaded, since installed()
  // accepts exactly one.
  if (models != 1) throw StoreError::noModel("The model manifest");
  return manifest;
}

// The address and the store path are taken by value because a coroutine can outlive the caller's
// arguments; references could dangle after a suspension.
QCoro::Task<Installed> install(QUrl manifestURL, fs::path store, IndicModelDownloader::ProgressHandler progress,
                               std::stop_token stop) {
  // Lives in the coroutine's frame, so the lock stays held across the co_await until the task
  // ends, also when it ends by an exception.
  ChangeLock lock(store);
  // Two hooks fit the shared download to this store: parseManifest adds the rule of one model
  // file, and the last function reads the header of each model file in the staging folder,
  // throwing on the first that fails.
  auto downloading =
      IndicModelDownloader::downloadInto(manifestURL, store.parent_path() / downloadFolderName, store, parseManifest,
                                         std::move(progress), stop, [](const fs::path& staging) {
                                           for (const auto& file : modelFiles(staging))
                                             if (!WhisperRecognizer::readHeader(file))
                                               throw StoreError::notAModel(file.filename().string());
                                         });
  const IndicModelManifest manifest = co_await std::move(downloading);
  // Looks at the store again after the download, so the caller gets what is really installed and
  // not what the manifest promised.
  auto result = installed(store);
  if (!result) throw StoreError::noModel("The downloaded model");
  log(fmt::format("Downloaded the whisper.cpp model {} {}", result->name, printable(manifest.version)));
  co_return *result;
}

void remove(const fs::path& store) {
  // Taking the lock creates the parent folder if need be, even when there turns out to be no model
  // to remove.
  ChangeLock lock(store);
  std::error_code ec;
  // Tests the link itself and not its target, so a dangling link in the store's place is removed
  // too.
  if (!fs::exists(fs::symlink_status(store, ec))) return;
  fs::remove_all(store, ec);
  if (ec) throw FileError(fmt::format("Could not remove {}: {}.", store.string(), ec.message()), ec.value());
}

}  // namespace brevanto::WhisperModelStore
