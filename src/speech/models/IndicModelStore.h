#pragma once
// Thread: any. The installed Indian-language model: one folder that holds the
// recogniser's five asset files and a model of at least one build. Nothing is kept
// in memory; every operation looks at the disk afresh. The folder comes in as a
// value (directory() builds it from the application-support folder).
//
// Imports, downloads and removals change the folder; a lock file beside it lets only
// one of them run at a time, across every process of the person, and a new model
// replaces the old one in one step.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QUrl>

#include "foundation/EnumTable.h"
#include "foundation/Error.h"
#include "foundation/Files.h"
#include "speech/orvanta/IndicMelFrontend.h"
#include "speech/orvanta/IndicVocabulary.h"

namespace brevanto::IndicModelStore {

enum class Build { pal8, fp16 };  // in order of preference

}  // namespace brevanto::IndicModelStore

namespace brevanto {

template <>
struct EnumTable<IndicModelStore::Build> {
  static constexpr std::array entries{
      std::pair{IndicModelStore::Build::pal8, std::string_view("pal8")},
      std::pair{IndicModelStore::Build::fp16, std::string_view("fp16")},
  };
};

}  // namespace brevanto

namespace brevanto::IndicModelStore {

// Tested, copied and listed in this order.
inline constexpr std::array<std::string_view, 5> requiredFiles{
    IndicVocabulary::vocabFileName, IndicVocabulary::columnsFileName, IndicPreprocessorConstants::jsonFileName,
    IndicPreprocessorConstants::binFileName, IndicVocabulary::assetsFileName};
inline constexpr std::string_view versionFileName = "model-version.txt";
inline constexpr std::string_view modelsFolderName = "Models";
inline constexpr std::string_view storeFolderName = "indic";
inline constexpr std::string_view importingFolderName = "indic.importing";
inline constexpr std::string_view downloadFolderName = "indic.download";
inline constexpr std::string_view lockFileName = "indic.lock";
inline constexpr std::string_view manifestURLKey = "IndicModelManifestURL";
// A model-version.txt beyond this is not a version text.
inline constexpr std::uintmax_t maxVersionBytes = 64 * 1024;
// The longest version text kept, shown or logged (longer ones are cut short).
inline constexpr std::size_t longestVersion = 100;

struct Installed {
  std::filesystem::path directory;
  Build build = Build::pal8;
  std::int64_t bytes = 0;  // allocated on disk by the folder's regular files
  std::optional<std::string> version;

  bool operator==(const Installed&) const = default;
};

class StoreError : public Error {
 public:
  enum class Kind { incomplete, noBuild, busy };

  static StoreError incomplete(std::vector<std::string> missing);
  static StoreError noBuild();
  static StoreError busy();

  Kind kind() const { return kind_; }
  const std::vector<std::string>& missing() const { return missing_; }
  bool operator==(const StoreError& other) const { return kind_ == other.kind_ && missing_ == other.missing_; }

 private:
  StoreError(Kind kind, std::vector<std::string> missing, const std::string& sentence)
      : Error(sentence), kind_(kind), missing_(std::move(missing)) {}
  Kind kind_;
  std::vector<std::string> missing_;
};

// Held while the model folder `store` changes: an advisory lock on lockFileName
// beside it, so only one exists at a time in all processes together; making a
// second throws StoreError::busy. A process that ends drops its lock. Throws
// FileError when the lock file cannot be made.
class ChangeLock {
 public:
  explicit ChangeLock(const std::filesystem::path& store);
  ~ChangeLock();
  ChangeLock(const ChangeLock&) = delete;
  ChangeLock& operator=(const ChangeLock&) = delete;

 private:
  std::unique_ptr<FileLock> lock_;
};

// A version text as it is kept and shown: valid UTF-8 without white space at its
// ends, what could act on a terminal replaced, at most longestVersion characters.
std::string cleanVersion(std::string_view text);

// "Models/indic" under the application-support folder.
std::filesystem::path directory(const std::filesystem::path& applicationSupportFolder);

// "IndicConformerCTC-" and the build's name: the model's file name without extension.
std::string modelName(Build build);

// The first build, in order of preference, with a model (package or compiled) in the folder.
std::optional<Build> presentBuild(const std::filesystem::path& folder);

// The complete model in the folder, or nothing. Never fails.
std::optional<Installed> installed(const std::filesystem::path& folder);
// Whether installed() would find a model; tests existence only.
bool isComplete(const std::filesystem::path& folder);

// The address this build was made with (BV_INDIC_MODEL_MANIFEST_URL), if any.
std::optional<std::string> bundledManifestURL();
// The address the model can be downloaded from: the setting's text (under
// manifestURLKey) when there is one (even an unusable one), else the address this
// build was made with; nothing unless it parses and isAllowedURL() accepts it.
std::optional<QUrl> manifestURL(const std::optional<std::string>& setting,
                                const std::optional<std::string>& bundled = bundledManifestURL());
// HTTPS anywhere; plain HTTP to this computer only.
bool isAllowedURL(const QUrl& url);

// Copies a model from a folder the person chose into the store, replacing what was
// there. Blocks: run it off the main thread. Throws StoreError (incomplete, noBuild,
// busy) and FileError.
Installed importModel(const std::filesystem::path& source, const std::filesystem::path& store);

// Removes the model folder; one that does not exist is no failure. Throws FileError
// and StoreError::busy.
void remove(const std::filesystem::path& folder);

}  // namespace brevanto::IndicModelStore
