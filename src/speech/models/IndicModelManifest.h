#pragma once
// Thread: any. The model manifest a server publishes: every file of the model folder
// with its size, its SHA-256 and where to fetch it. Values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QUrl>

#include "foundation/Error.h"
#include "foundation/Json.h"

namespace brevanto {

struct IndicModelManifest {
  struct File {
    std::string path;                // inside the model folder, components separated by "/"
    std::optional<std::string> url;  // absolute, or relative to the manifest; absent: the path
    std::int64_t size = 0;           // exact length in bytes
    std::string sha256;              // 64 hexadecimal digits, either case

    // The path's components, empty ones dropped.
    std::vector<std::string> components() const;
    // The components joined with "/": where the file lies in the model folder.
    std::string folderPath() const;
    // The absolute address to fetch the file from, or nothing when there is none.
    std::optional<QUrl> resolvedURL(const QUrl& relativeTo) const;

    bool operator==(const File&) const = default;
    static File fromJson(const Json& j);
    Json toJson() const;
  };

  static constexpr std::int64_t supportedFormat = 1;
  // A manifest lists files; one larger than this is not a manifest.
  static constexpr std::size_t maxBytes = 16 * 1024 * 1024;

  std::int64_t format = 0;
  std::string version;
  std::string build;  // carried along, not used
  std::vector<File> files;

  bool operator==(const IndicModelManifest&) const = default;
  static IndicModelManifest fromJson(const Json& j);
  Json toJson() const;

  // The sum of all file sizes (validated manifests only: it cannot overflow).
  std::int64_t totalBytes() const;

  // Reads and validates a manifest fetched from `relativeTo`, its version cleaned
  // (IndicModelStore::cleanVersion). Throws DecodingError for a document that does
  // not decode, ManifestError for the first rule it breaks.
  static IndicModelManifest parse(std::string_view bytes, const QUrl& relativeTo);
};

class ManifestError : public Error {
 public:
  enum class Kind { unsupportedFormat, unsafePath, badURL, missingAssets, noModel, tooManyBytes };

  static ManifestError unsupportedFormat(std::int64_t format);
  static ManifestError unsafePath(const std::string& path);
  static ManifestError badURL(const std::string& text);
  static ManifestError missingAssets(const std::vector<std::string>& names);
  static ManifestError noModel();
  static ManifestError tooManyBytes();

  Kind kind() const { return kind_; }

 private:
  ManifestError(Kind kind, const std::string& sentence) : Error(sentence), kind_(kind) {}
  Kind kind_;
};

}  // namespace brevanto
