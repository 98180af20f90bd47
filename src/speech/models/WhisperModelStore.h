#pragma once
// Thread: any; install() is awaited on the caller's event loop. The installed
// whisper.cpp model: one folder that holds one ggml model file ("ggml-NAME.bin")
// and, when it was downloaded, the manifest's version text. Nothing is kept in
// memory; every operation looks at the disk afresh. The folder comes in as a value
// (directory() builds it from the application-support folder).
//
// It has the Indian-language store's shape and uses its parts: a new model is made
// complete in a staging folder beside the store and replaces the old one in one step
// (FolderSwap), downloads are the same verified, resumable download
// (IndicModelDownloader::downloadInto) and the same manifest rules. Imports,
// downloads and removals hold a lock file beside the store, so that only one of
// them runs at a time across every process of the person.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>
#include <QUrl>

#include "foundation/Error.h"
#include "foundation/Files.h"
#include "speech/models/IndicModelDownloader.h"
#include "speech/models/IndicModelManifest.h"

namespace brevanto::WhisperModelStore {

inline constexpr std::string_view storeFolderName = "whisper";
inline constexpr std::string_view importingFolderName = "whisper.importing";
inline constexpr std::string_view downloadFolderName = "whisper.download";
inline constexpr std::string_view lockFileName = "whisper.lock";
inline constexpr std::string_view modelPrefix = "ggml-";
inline constexpr std::string_view modelExtension = ".bin";

struct Installed {
  std::filesystem::path directory;
  std::filesystem::path modelFile;
  std::string name;           // the file's name between "ggml-" and ".bin" ("base.en")
  bool multilingual = false;  // else English only
  std::int64_t bytes = 0;     // the model file's size
  std::optional<std::string> version;

  bool operator==(const Installed&) const = default;
};

class StoreError : public Error {
 public:
  enum class Kind { noModel, severalModels, notAModel, busy };

  static StoreError noModel(const std::filesystem::path& source);
  static StoreError severalModels(const std::filesystem::path& source);
  static StoreError notAModel(const std::string& name);
  static StoreError busy();

  Kind kind() const { return kind_; }

 private:
  StoreError(Kind kind, const std::string& sentence) : Error(sentence), kind_(kind) {}
  Kind kind_;
};

// Held while the model folder changes: an exclusive lock on lockFileName beside the
// store, taken without waiting. A second one, in this process or another, throws
// StoreError::busy until the first is released. Throws FileError when the lock file
// cannot be made.
class ChangeLock {
 public:
  explicit ChangeLock(const std::filesystem::path& store);
  ~ChangeLock();
  ChangeLock(const ChangeLock&) = delete;
  ChangeLock& operator=(const ChangeLock&) = delete;

 private:
  std::unique_ptr<FileLock> lock_;
};

// "Models/whisper" under the application-support folder.
std::filesystem::path directory(const std::filesystem::path& applicationSupportFolder);

// Whether a file name is a model's ("ggml-" ... ".bin").
bool isModelFileName(std::string_view name);

// The model in the folder, or nothing: its one regular ggml-*.bin file whose header
// reads as a whisper.cpp model. Never fails.
std::optional<Installed> installed(const std::filesystem::path& folder);

// Copies a model into the store, replacing what was there. `source` is a model file
// or a folder that holds exactly one. Checks the file's header and the free space
// first. Blocks: run it off the main thread. Throws StoreError and FileError.
Installed importModel(const std::filesystem::path& source, const std::filesystem::path& store);

// The manifest rules of IndicModelManifest::parseListing(), and one model file at
// the top of the folder. Throws DecodingError, ManifestError and StoreError::noModel.
IndicModelManifest parseManifest(std::string_view bytes, const QUrl& relativeTo);

// Downloads the manifest's model with every file checked and makes it the store's
// model; a download that stopped continues where it stopped. Throws as
// IndicModelDownloader::install() does, and StoreError (busy; notAModel when the
// downloaded file is not a model, in which case the installed model stays).
QCoro::Task<Installed> install(QUrl manifestURL, std::filesystem::path store,
                               IndicModelDownloader::ProgressHandler progress, std::stop_token stop = {});

// Removes the model folder; one that does not exist is no failure. Throws FileError
// and StoreError::busy.
void remove(const std::filesystem::path& store);

}  // namespace brevanto::WhisperModelStore
