#pragma once
// Thread: main. Files from this computer in the media bucket of the person's relay,
// with time-limited public links to them: for platforms that fetch a video by its
// address instead of taking an upload. The saved relay (address and key) is read
// afresh on every call; the object name an upload returns is the only handle to
// the object, for links and for deleting it.
//
// Files up to 90 MiB go up in one request read from disk as it is sent; larger ones
// go in 50 MiB parts, one after another, each read from disk as it is sent too.
// (Both sizes are members a test may lower, to send a file of a few parts without
// sending a hundred megabytes.)

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

#include <QCoro/QCoroTask>
#include <QUrl>

namespace brevanto {

class SecretStore;
class Settings;

class RelayMediaError : public std::runtime_error {
 public:
  enum class Kind { failed, notSetUp, noBucket };
  static RelayMediaError failed(std::string message) { return {Kind::failed, message}; }
  static RelayMediaError notSetUp();
  static RelayMediaError noBucket();
  Kind kind() const { return kind_; }

 private:
  RelayMediaError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind_;
};

class RelayMedia {
 public:
  static constexpr std::int64_t kWholeUploadLimit = 94'371'840;  // 90 MiB
  static constexpr std::int64_t kPartSize = 52'428'800;          // 50 MiB
  static constexpr std::int64_t kMostParts = 10'000;             // R2's most parts of one object
  static constexpr int kTimeoutMs = 300'000;
  static constexpr std::string_view kNotAName = "That isn't a media key an upload returned.";

  struct Endpoint {
    QUrl base;
    std::string key;
  };

  RelayMedia(Settings& settings, SecretStore& secrets) : settings_(settings), secrets_(secrets) {}

  // The largest file sent in one request, and the size of the parts of a larger one
  // (the last is what is left); R2 takes parts of 5 MiB and more. Never changed but
  // by tests.
  std::int64_t wholeUploadLimit = kWholeUploadLimit;
  std::int64_t partSize = kPartSize;

  // The saved relay's address and key; none when either is missing or unusable.
  std::optional<Endpoint> endpoint() const;
  // The object name of the uploaded file; a file of more than kMostParts parts is
  // refused before anything is sent. Once `stop` is requested the part in flight
  // is aborted and RequestStopped thrown; the upload is never finished, so no object
  // appears under the name.
  QCoro::Task<std::string> upload(std::filesystem::path file, std::string contentType, std::stop_token stop = {});
  // A link that works until `now` + `lifetimeSeconds`. Links and removals take only
  // names of objectName()'s alphabet without "..": anything else is refused.
  QUrl signedLink(std::string_view name, std::chrono::system_clock::time_point now, double lifetimeSeconds) const;
  QCoro::Task<void> remove(std::string name, std::stop_token stop = {});

  // 12 random characters, "-", and the file name with anything but ASCII letters,
  // digits, ".", "_" and "-" as "-" (its last 120 characters).
  static std::string objectName(const std::filesystem::path& file);
  static bool isObjectName(std::string_view name);
  // The link's signature: HMAC-SHA256 of the name, a line feed and the expiry.
  static std::string signature(std::string_view key, std::string_view name, std::int64_t expiry);
  // The content type a file's extension suggests, else "application/octet-stream".
  static std::string contentType(const std::filesystem::path& file);

 private:
  Settings& settings_;
  SecretStore& secrets_;
};

}  // namespace brevanto
