/*
 * Fetches a model manifest, brings the files it lists into a staging folder and swaps that folder
 * into the store's place. install() holds the store's lock and hands the work to downloadInto(),
 * which takes the files one after another: matches() finds those already complete, fetchFile()
 * downloads the others. Only when all are there does it prune leftovers, write the version, ask
 * accept and replace the store, so a failure before that leaves the installed model as it was.
 * Failures reported by the web layer leave as DownloadError, NetworkError, Cancelled or FileError.
 */
#include "speech/models/IndicModelDownloader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <QFuture>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "foundation/Files.h"
#include "foundation/Formatting.h"
#include "foundation/Sha256.h"
#include "foundation/Text.h"
#include "log/Log.h"
#include "platform/net/Web.h"
#include "platform/net/WebDownload.h"
#include "speech/models/FolderSwap.h"

namespace brevanto::IndicModelDownloader {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDownloadedLog = "Downloaded the IndicConformer model %1";

FileError fileError(const char* doing, const fs::path& path, int code) {
  return FileError(fmt::format("Could not {} {}: {}.", doing, path.string(), std::strerror(code)), code);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);  // errors from closing are of no use here
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The last component of the address's path: what a failure names the manifest by.
std::string lastPathComponent(const QUrl& url) {
  const QStringList parts = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
  return parts.isEmpty() ? std::string("/") : parts.last().toStdString();
}

// Folds the web layer's failures into the few that have a sentence of their own; whatever has no
// case here, WebFailure::none included, becomes failed. Nothing maps to stalled, which fetchFile()
// finds out by itself.
NetworkError::Kind kindOf(WebFailure failure) {
  switch (failure) {
    case WebFailure::connectionClosed:
    case WebFailure::networkLost:
      return NetworkError::Kind::connectionLost;
    case WebFailure::timedOut:
    case WebFailure::tookTooLong:
      return NetworkError::Kind::timedOut;
    case WebFailure::connectionRefused:
    case WebFailure::hostNotFound:
    case WebFailure::proxyFailed:
      return NetworkError::Kind::unreachable;
    case WebFailure::untrusted:
    case WebFailure::insecureRedirect:
      return NetworkError::Kind::secureConnection;
    default:
      return NetworkError::Kind::failed;
  }
}

bool sameScheme(const QUrl& a, const QUrl& b) { return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0; }

// The result of `work` run on a worker, so that the awaiting thread's events go on;
// what it throws is thrown here as it was.
template <class Work>
QCoro::Task<std::invoke_result_t<Work>> onWorker(Work work) {
  using Result = std::invoke_result_t<Work>;
  using Held = std::conditional_t<std::is_void_v<Result>, bool, Result>;
  // The exception travels as a value beside the result, because QtConcurrent passes on unchanged
  // only exceptions derived from QException. An optional cannot hold void, so Held is bool for
  // work that returns nothing.
  QFuture<std::pair<std::optional<Held>, std::exception_ptr>> running =
      QtConcurrent::run([work = std::move(work)]() -> std::pair<std::optional<Held>, std::exception_ptr> {
        try {
          if constexpr (std::is_void_v<Result>) {
            work();
            return {true, nullptr};
          } else {
            return {work(), nullptr};
          }
        } catch (...) {
          return {std::nullopt, std::current_exception()};
        }
      });
  // Awaited through a QFuture<void>, which leaves the result in running for takeResult() to move
  // out.
  co_await QFuture<void>(running);
  auto [result, failure] = running.takeResult();
  if (failure) std::rethrow_exception(failure);
  if constexpr (!std::is_void_v<Result>) co_return std::move(*result);
}

// The parameters are taken by value because a coroutine may go on after its caller's expression
// has ended, when a reference could dangle.
QCoro::Task<std::string> fetchManifest(QUrl url, std::stop_token stop) {
  const std::string name = lastPathComponent(url);
  WebRequest request;
  request.url = url;
  // Each hop may go only where the model may come from: https, or plain http to this computer.
  request.redirects = WebRequest::Redirects::followSafe;
  request.idleTimeout = std::chrono::milliseconds(transferTimeoutMs);
  request.largestAnswer = IndicModelManifest::maxBytes;
  request.stop = stop;
  request.header("Accept-Encoding", "identity");
  auto fetching = sendWebRequest(std::move(request));
  const WebAnswer answer = co_await std::move(fetching);
  // The order decides which error is told: a stop, an oversized answer and a refused redirect come
  // before the status, and a status outside 200 to 299 before the remaining failures. An answer
  // with neither failure nor status ends as NetworkError of the kind failed.
  if (answer.failure == WebFailure::stopped) throw Cancelled();
  if (answer.tooLarge) throw DownloadError::manifestTooLarge(name);
  if (answer.failure == WebFailure::insecureRedirect) throw DownloadError::refusedAddress(name);
  if (answer.status && (*answer.status < 200 || *answer.status > 299))
    throw DownloadError::status(*answer.status, name);
  if (answer.failure != WebFailure::none || !answer.status) throw NetworkError(kindOf(answer.failure));
  co_return answer.body.toStdString();
}

// What fetchFile() needs for one file. doneBefore holds the bytes of the files ahead of it, so
// that progress runs across the whole model: with files of 100 and 50 bytes, 20 bytes into the
// second are reported as 120 of 150.
struct FileFetch {
  QUrl url;
  fs::path target;
  std::string name;
  std::int64_t expected = 0;
  std::string sha256;
  std::int64_t doneBefore = 0;
  std::int64_t total = 0;
};

// Fetches one file into its place in the staging folder through the one
// downloader, which continues what an earlier try kept.
QCoro::Task<> fetchFile(FileFetch f, ProgressHandler progress, std::stop_token stop, StallLimit stallLimit) {
  // Stopped by the caller, or here when the transfer stalls.
  auto stopping = std::make_shared<std::stop_source>();
  // A stop_callback runs at once when the stop was requested earlier, so an early stop is not
  // lost.
  std::stop_callback passOn(stop, [stopping] { stopping->request_stop(); });
  auto received = std::make_shared<std::int64_t>(0);
  bool stalled = false;
  // A whole window with less than the limit's bytes is a stall, however steadily
  // the trickle keeps the connection's own time-out away.
  QTimer stall;
  // At least 1 ms, since a QTimer with the interval 0 fires on every turn of the event loop.
  stall.setInterval(static_cast<int>(std::max<std::int64_t>(1, stallLimit.window.count())));
  std::int64_t receivedAtLastLook = 0;
  QObject::connect(&stall, &QTimer::timeout, [&] {
    // With the default limit of 16384 bytes a window, going from 1000000 to 1010000 bytes is a
    // gain of 10000 and stops the transfer; a gain of exactly 16384 passes.
    if (*received - receivedAtLastLook < stallLimit.bytes) {
      stalled = true;
      stopping->request_stop();
    }
    receivedAtLastLook = *received;
  });

  DownloadOptions options;
  // The body's bytes are the file's bytes: sizes, ranges and digests count them.
  options.headers = {{"Accept-Encoding", "identity"}};
  options.sha256 = f.sha256;
  options.size = f.expected;
  options.plainHttpToThisComputer = true;
  options.idleTimeout = std::chrono::milliseconds(transferTimeoutMs);
  options.stop = stopping->get_token();
  options.progress = [progress, received, f](long long bytes, long long) {
    *received = bytes;
    if (progress) progress(Progress{f.doneBefore + bytes, f.total});
  };
  // Each hop keeps the scheme it started with, goes somewhere new, and only where
  // the model may come from.
  auto visited = std::make_shared<std::vector<QUrl>>(std::vector<QUrl>{f.url});
  // visited starts with the file's own address, so with mostRedirects at 10 the tenth redirect
  // finds 10 entries and may pass, while the eleventh finds 11 and is refused. An address seen
  // before is refused at once.
  options.checkRedirect = [visited, name = f.name](const QUrl&, const QUrl& next) {
    const QUrl& current = visited->back();
    if (!sameScheme(next, current)) throw DownloadError::otherScheme(name, printable(next.scheme().toStdString()));
    if (std::find(visited->begin(), visited->end(), next) != visited->end() ||
        static_cast<int>(visited->size()) > mostRedirects)
      throw DownloadError::redirectLoop(name);
    if (!IndicModelStore::isAllowedURL(next)) throw DownloadError::refusedAddress(name);
    // Comes last because it may move the vector's elements, which would leave current dangling.
    visited->push_back(next);
  };
  stall.start();
  try {
    auto downloading = downloadFile(f.url, f.target, f.expected, std::move(options));
    co_await std::move(downloading);
  } catch (const DownloadFailure& failure) {
    switch (failure.which()) {
      case DownloadFailure::Case::status:
        throw DownloadError::status(failure.code(), f.name);
      case DownloadFailure::Case::tooLarge:
        throw DownloadError::tooLarge(f.name);
      case DownloadFailure::Case::notHTTPS:
        throw DownloadError::refusedAddress(f.name);
      case DownloadFailure::Case::wrongHash:
        throw DownloadError::checksum(f.name);
      case DownloadFailure::Case::cannotWrite:
        throw FileError(failure.what(), EIO);
      case DownloadFailure::Case::stopped:
        // A stall and the caller's stop both arrive through the same stop source; the flag tells
        // them apart, as one is an error and the other a pause.
        if (stalled) throw NetworkError(NetworkError::Kind::stalled);
        throw Cancelled();
      case DownloadFailure::Case::transport:
        throw NetworkError(kindOf(failure.network()));
    }
    throw;
  }
}

// Built from the components, not from the raw path, because appending an absolute path with /=
// would replace the folder. "a//b.bin" becomes a/b.bin below it.
fs::path joined(const fs::path& folder, const IndicModelManifest::File& file) {
  fs::path out = folder;
  for (const auto& part : file.components()) out /= part;
  return out;
}

// A link, a folder, a missing file or an error counts as 0 bytes, so only a regular file lowers
// the space still needed.
std::int64_t sizeOf(const fs::path& file) {
  std::error_code ec;
  const auto status = fs::symlink_status(file, ec);
  if (ec || !fs::is_regular_file(status)) return 0;
  const auto size = fs::file_size(file, ec);
  return ec ? 0 : static_cast<std::int64_t>(size);
}

// Refuses a download the disk has no room for: what each file still lacks beyond
// what lies in the staging folder already (whole or partial).
void checkFreeSpace(const IndicModelManifest& manifest, const fs::path& staging) {
  std::int64_t needed = 0;
  for (const auto& file : manifest.files) {
    const fs::path target = joined(staging, file);
    // Takes the larger of the finished and the partial file, not their sum. A file of 100 bytes
    // with 30 kept adds 70; one kept whole adds 0, and one larger than listed also adds 0 rather
    // than lowering the need of the others.
    needed += std::max<std::int64_t>(0, file.size - std::max(sizeOf(target), sizeOf(stagedDownloadPath(target))));
  }
  std::error_code ec;
  // Needs an existing folder, which is why downloadInto() creates staging before this check.
  const fs::space_info space = fs::space(staging, ec);
  if (ec) return;  // unknown: the writes themselves report a full disk
  // Clamped while still unsigned, as a larger value would turn negative in the cast.
  const auto available = static_cast<std::int64_t>(std::min<std::uintmax_t>(space.available, INT64_MAX));
  if (needed > available) throw DownloadError::noSpace(needed, available);
}

}  // namespace

DownloadError DownloadError::status(int code, const std::string& name) {
  return DownloadError(Kind::status, code, name, fmt::format("The server answered {} for {}.", code, name));
}

DownloadError DownloadError::checksum(const std::string& name) {
  return DownloadError(Kind::checksum, 0, name, name + " didn't match its SHA-256, so it was deleted. Try again.");
}

DownloadError DownloadError::tooLarge(const std::string& name) {
  return DownloadError(
      Kind::tooLarge, 0, name,
      "The server sent more of " + name + " than the model manifest lists, so it was stopped and deleted.");
}

DownloadError DownloadError::refusedAddress(const std::string& name) {
  return DownloadError(Kind::refusedAddress, 0, name, name + " is at an address Brevanto won't download from.");
}

DownloadError DownloadError::redirectLoop(const std::string& name) {
  return DownloadError(Kind::redirectLoop, 0, name,
                       "The model server sent the request for " + name + " round in a loop of redirects.");
}

DownloadError DownloadError::otherScheme(const std::string& name, const std::string& scheme) {
  return DownloadError(Kind::otherScheme, 0, name,
                       fmt::format("The model server sent the request for {} on to a {} address; Brevanto only follows "
                                   "a redirect that keeps the kind of address it started with.",
                                   name, scheme.empty() ? std::string("different") : scheme));
}

DownloadError DownloadError::noSpace(std::int64_t needed, std::int64_t available) {
  return DownloadError(Kind::noSpace, 0, {},
                       fmt::format("The model needs {} of free space to download, and the disk has {} free.",
                                   formatByteCount(needed), formatByteCount(available)));
}

DownloadError DownloadError::manifestTooLarge(const std::string& name) {
  return DownloadError(Kind::manifestTooLarge, 0, name,
                       fmt::format("The server sent more than {} MB for {}, too much for a model manifest.",
                                   IndicModelManifest::maxBytes / (1024 * 1024), name));
}

namespace {
// Each kind needs its entry here, or its error has an empty sentence. The minute in the timedOut
// sentence is transferTimeoutMs, so the two change together.
constexpr std::array kNetworkSentences{
    std::pair{NetworkError::Kind::connectionLost,
              "The connection to the model server was lost. Try again to continue the download."},
    std::pair{NetworkError::Kind::timedOut,
              "The model server stopped answering for a minute. Try again to continue the download."},
    std::pair{NetworkError::Kind::unreachable,
              "The model server could not be reached. Check the connection and try again."},
    std::pair{NetworkError::Kind::secureConnection, "A secure connection to the model server could not be made."},
    std::pair{NetworkError::Kind::failed, "The model server's answer could not be read. Try again."},
    std::pair{NetworkError::Kind::stalled,
              "The model server sent almost nothing for a long while. Try again to continue the download."},
};

std::string networkSentence(NetworkError::Kind kind) {
  for (const auto& [k, sentence] : kNetworkSentences)
    if (k == kind) return sentence;
  return {};
}
}  // namespace

NetworkError::NetworkError(Kind kind) : Error(networkSentence(kind)), kind_(kind) {}

std::string sha256(const fs::path& file) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw fileError("open", file, errno);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
  // Reading in pieces of hashChunkBytes (4 MiB) keeps the memory used the same however large the
  // model file is.
  std::vector<char> chunk(hashChunkBytes);
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
    if (n < 0) {
      // A signal interrupted the read before any byte came, so it is tried again.
      if (errno == EINTR) continue;
      throw fileError("read", file, errno);
    }
    if (n == 0) break;
    EVP_DigestUpdate(context.get(), chunk.data(), static_cast<std::size_t>(n));
  }
  Sha256Digest digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest.data(), &length);
  return sha256Hex(digest);
}

bool matches(const fs::path& file, const IndicModelManifest::File& entry) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  // A size that cannot be had means no match, and a wrong size is settled without reading the
  // file. Only a file of the right size is hashed; the entry's digest is lowercased because
  // sha256() gives lower-case digits.
  if (ec || static_cast<std::int64_t>(size) != entry.size) return false;
  return sha256(file) == lowercased(entry.sha256);
}

void prune(const fs::path& staging, const std::set<std::string>& keeping) {
  // Listed first, changed afterwards; the walk never follows a link.
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (fs::recursive_directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(*it);

  std::vector<fs::path> folders;
  for (const auto& entry : entries) {
    // symlink_status() judges the link itself, so a link to a folder is removed below instead of
    // being listed as a folder.
    const auto kind = entry.symlink_status(ec).type();
    if (kind == fs::file_type::directory) {
      folders.push_back(entry.path());
      continue;
    }
    // Written with forward slashes and relative to staging, the form folderPath() gives, so the
    // two compare as text.
    const std::string relative = entry.path().lexically_relative(staging).generic_string();
    if (kind == fs::file_type::regular && keeping.contains(relative)) continue;
    fs::remove(entry.path(), ec);  // a link goes, never what it points at
  }
  // Deepest first, so that a folder emptied by its children goes too.
  std::stable_sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
    // Counts path components: staging/a/b stands before staging/a, which is empty by the time it
    // is looked at if b was its last content.
    return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
  });
  for (const auto& folder : folders)
    if (fs::is_empty(folder, ec) && !ec) fs::remove(folder, ec);
}

QCoro::Task<IndicModelStore::Installed> install(QUrl manifestURL, fs::path store, ProgressHandler progress,
                                                std::stop_token stop, StallLimit stallLimit) {
  // Held in the coroutine's frame across every suspension until install() ends, so the look at the
  // store below also runs under it.
  IndicModelStore::ChangeLock lock(store);
  // Staging lies beside the store, so the final swap is a rename within one parent folder.
  auto downloading = downloadInto(manifestURL, store.parent_path() / IndicModelStore::downloadFolderName, store,
                                  IndicModelManifest::parse, std::move(progress), stop, {}, stallLimit);
  const IndicModelManifest manifest = co_await std::move(downloading);
  // The store is read again after the swap; if it then reports no build, the install fails
  // although the download went through.
  auto installed = IndicModelStore::installed(store);
  if (!installed) throw IndicModelStore::StoreError::noBuild();
  qCInfo(Log::editor()).noquote()
      << QString::fromUtf8(kDownloadedLog.data(), kDownloadedLog.size()).arg(QString::fromStdString(manifest.version));
  co_return *installed;
}

QCoro::Task<IndicModelManifest> downloadInto(QUrl manifestURL, fs::path staging, fs::path store, ManifestParser parse,
                                             ProgressHandler progress, std::stop_token stop,
                                             std::function<void(const fs::path&)> accept, StallLimit stallLimit) {
  if (!IndicModelStore::isAllowedURL(manifestURL)) throw DownloadError::refusedAddress(lastPathComponent(manifestURL));
  auto fetching = fetchManifest(manifestURL, stop);
  const std::string listing = co_await std::move(fetching);
  const IndicModelManifest manifest = parse(listing, manifestURL);
  std::error_code ec;
  fs::create_directories(staging, ec);
  if (ec) throw FileError(fmt::format("Could not create {}: {}.", staging.string(), ec.message()), ec.value());
  checkFreeSpace(manifest, staging);

  const std::int64_t total = manifest.totalBytes();
  std::int64_t done = 0;
  std::set<std::string> keeping;
  for (const auto& file : manifest.files) {
    // A stop does not interrupt the hashing of a file, so a run of complete files ends here,
    // before the next one.
    if (stop.stop_requested()) throw Cancelled();
    keeping.insert(file.folderPath());
    const fs::path target = joined(staging, file);
    auto checking = onWorker([target, file] { return matches(target, file); });
    if (co_await std::move(checking)) {
      done += file.size;
      if (progress) progress(Progress{done, total});
      continue;
    }
    fs::create_directories(target.parent_path(), ec);
    if (ec)
      throw FileError(fmt::format("Could not create {}: {}.", target.parent_path().string(), ec.message()), ec.value());
    // The address is dereferenced without a check, so parse has to refuse entries that do not
    // resolve, as parseListing() does. done does not yet include this file.
    auto bringing = fetchFile(
        FileFetch{*file.resolvedURL(manifestURL), target, file.path, file.size, lowercased(file.sha256), done, total},
        progress, stop, stallLimit);
    co_await std::move(bringing);
    done += file.size;
    if (progress) progress(Progress{done, total});
  }

  // Pruning comes before the version file is written: nothing adds that file to keeping, so the
  // other order could remove it again.
  prune(staging, keeping);
  writeFileAtomically(staging / IndicModelStore::versionFileName, manifest.version);
  // When accept throws, the swap is not reached: the store keeps its model, and the staged files
  // stay for the next try.
  if (accept) {
    auto accepting = onWorker([accept, staging] { accept(staging); });
    co_await std::move(accepting);
  }
  // The installed model stays usable until the new one takes its place in one step.
  replaceFolder(staging, store);
  co_return manifest;
}

}  // namespace brevanto::IndicModelDownloader
