#pragma once
// Thread: install() and downloadInto() run on the caller's thread's event loop,
// awaited, never blocking it (the hashing of files found complete and the check of
// the staged model run on workers), and report progress there. The other
// operations may run on any thread.
//
// Downloads the model a manifest lists into a staging folder beside the store
// through the one downloader (which resumes partial files with range requests and
// checks every file's size and SHA-256), then puts the staging folder in the
// store's place in one step. What is done survives failures and pauses; the next
// install continues from there.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>

#include <QCoro/QCoroTask>
#include <QUrl>

#include "foundation/Error.h"
#include "speech/models/IndicModelManifest.h"
#include "speech/models/IndicModelStore.h"

namespace brevanto::IndicModelDownloader {

struct Progress {
  std::int64_t bytes = 0;  // in place so far, across all files
  std::int64_t total = 0;  // the sizes of all files of the manifest

  bool operator==(const Progress&) const = default;
};
using ProgressHandler = std::function<void(const Progress&)>;

inline constexpr std::size_t hashChunkBytes = 4 << 20;
inline constexpr int transferTimeoutMs = 60'000;
// Redirects followed for one request before it counts as a loop.
inline constexpr int mostRedirects = 10;

// When a transfer counts as stalled: fewer than `bytes` arrived in a whole window
// of `window` (a connection that trickles a byte now and then never times out by
// itself).
struct StallLimit {
  std::chrono::milliseconds window{transferTimeoutMs};
  std::int64_t bytes = 16 * 1024;
};

class DownloadError : public Error {
 public:
  enum class Kind { status, checksum, tooLarge, refusedAddress, manifestTooLarge, redirectLoop, otherScheme, noSpace };

  static DownloadError status(int code, const std::string& name);
  static DownloadError checksum(const std::string& name);
  static DownloadError tooLarge(const std::string& name);
  // The address, or one the server sent the request on to, is not one Brevanto
  // downloads from (IndicModelStore::isAllowedURL). The sentence names no address.
  static DownloadError refusedAddress(const std::string& name);
  static DownloadError manifestTooLarge(const std::string& name);
  // The server sent the request round redirects without end (or past mostRedirects).
  static DownloadError redirectLoop(const std::string& name);
  // The server sent the request on to an address of another scheme (https to http,
  // or to no web address at all). The sentence names the scheme, not the address.
  static DownloadError otherScheme(const std::string& name, const std::string& scheme);
  // The disk that holds the store has less free space than the download needs.
  static DownloadError noSpace(std::int64_t needed, std::int64_t available);

  Kind kind() const { return kind_; }
  int code() const { return code_; }
  const std::string& name() const { return name_; }

 private:
  DownloadError(Kind kind, int code, std::string name, const std::string& sentence)
      : Error(sentence), kind_(kind), code_(code), name_(std::move(name)) {}
  Kind kind_;
  int code_;
  std::string name_;
};

// A failure of the connection, told without the address (it may hold a token).
class NetworkError : public Error {
 public:
  enum class Kind { connectionLost, timedOut, unreachable, secureConnection, failed, stalled };
  explicit NetworkError(Kind kind);
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// The download stopped on request. It is a pause: the next install continues.
class Cancelled : public Error {
 public:
  Cancelled() : Error("The model download was paused; it continues where it stopped next time.") {}
};

// Reads and checks a manifest fetched from `relativeTo`.
using ManifestParser = std::function<IndicModelManifest(std::string_view bytes, const QUrl& relativeTo)>;

// The download itself, for every store that installs models from a manifest: fetches
// the manifest and checks it with `parse`, brings each file it lists into `staging`
// once the disk has room for what is still to come (continuing partial files,
// checking every size and SHA-256), writes the version file and, once `accept` (when
// given, run on a worker) has passed the staging folder, puts it in `store`'s place
// in one step. The caller holds the store's change lock. Returns the manifest;
// throws as install() does, and what `accept` throws.
QCoro::Task<IndicModelManifest> downloadInto(QUrl manifestURL, std::filesystem::path staging,
                                             std::filesystem::path store, ManifestParser parse,
                                             ProgressHandler progress, std::stop_token stop = {},
                                             std::function<void(const std::filesystem::path&)> accept = {},
                                             StallLimit stallLimit = {});

// Downloads the manifest's model and makes it the store's model, once the disk has
// room for what is still to come. Throws ManifestError, DecodingError,
// DownloadError, NetworkError (stalled past the limit too), Cancelled, FileError and
// IndicModelStore::StoreError (noBuild; busy while another change runs, in this
// process or another).
QCoro::Task<IndicModelStore::Installed> install(QUrl manifestURL, std::filesystem::path store, ProgressHandler progress,
                                                std::stop_token stop = {}, StallLimit stallLimit = {});

// Whether the file has the entry's size and SHA-256. Throws FileError when a file of
// the right size cannot be read.
bool matches(const std::filesystem::path& file, const IndicModelManifest::File& entry);

// The file's SHA-256 as 64 lower-case hexadecimal digits. Throws FileError.
std::string sha256(const std::filesystem::path& file);

// Removes from the staging folder everything that is not a regular file at one of
// the kept paths ("a/b.bin"), then the folders left empty. Links are removed, never
// followed, and nothing outside the folder is touched.
void prune(const std::filesystem::path& staging, const std::set<std::string>& keeping);

}  // namespace brevanto::IndicModelDownloader
