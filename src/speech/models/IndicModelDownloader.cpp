#include "speech/models/IndicModelDownloader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "foundation/Files.h"
#include "foundation/Formatting.h"
#include "foundation/Sha256.h"
#include "foundation/Text.h"
#include "log/Log.h"
#include "speech/models/FolderSwap.h"

namespace brevanto::IndicModelDownloader {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDownloadedLog = "Downloaded the IndicConformer model %1";
constexpr int kStopPollMs = 50;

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

void writeAll(int fd, const char* data, std::size_t size, const fs::path& path) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw fileError("write", path, errno);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// The last component of the address's path: what a failure names the manifest by.
std::string lastPathComponent(const QUrl& url) {
  const QStringList parts = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
  return parts.isEmpty() ? std::string("/") : parts.last().toStdString();
}

NetworkError::Kind kindOf(QNetworkReply::NetworkError e) {
  switch (e) {
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionClosedError:
      return NetworkError::Kind::connectionLost;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:  // the transfer time-out; our own aborts never get here
    case QNetworkReply::ProxyTimeoutError:
      return NetworkError::Kind::timedOut;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
      return NetworkError::Kind::unreachable;
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::InsecureRedirectError:
      return NetworkError::Kind::secureConnection;
    default:
      return NetworkError::Kind::failed;
  }
}

bool sameScheme(const QUrl& a, const QUrl& b) { return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0; }

QNetworkRequest requestFor(const QUrl& url, std::int64_t resumeFrom) {
  QNetworkRequest request(url);
  request.setTransferTimeout(transferTimeoutMs);
  // Every hop of a redirect is checked (see Transfer) before it is followed.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  // The body's bytes are the file's bytes: sizes, ranges and digests count them.
  request.setRawHeader("Accept-Encoding", "identity");
  if (resumeFrom > 0) request.setRawHeader("Range", QByteArray("bytes=") + QByteArray::number(resumeFrom) + "-");
  return request;
}

// One GET on the calling thread, driven by a local event loop. onStatus sees the
// response's status once (0 when it has none) and answers whether the body is
// wanted; onData sees the body in pieces. Exceptions from either stop the transfer
// and are rethrown here.
struct Transfer {
  std::function<bool(int)> onStatus;
  std::function<void(const char*, std::size_t)> onData;
  StallLimit stallLimit;

  void run(QNetworkAccessManager& network, const QNetworkRequest& request, const std::string& name,
           std::stop_token stop) {
    QNetworkReply* reply = network.get(request);
    reply->setReadBufferSize(static_cast<qint64>(writeChunkBytes));
    QEventLoop loop;
    std::exception_ptr failure;
    bool done = false, aborted = false, statusSeen = false, wanted = true, refused = false;
    // Where the request is now: the reply's own address already shows the next hop
    // when it asks whether to follow it.
    QUrl current = request.url();
    std::vector<QUrl> visited{current};

    auto finish = [&] {
      done = true;
      loop.quit();
    };
    auto stopReply = [&] {
      aborted = true;
      // A reply that failed already (an error status) is ending by itself.
      if (reply->isRunning() && reply->error() == QNetworkReply::NoError) reply->abort();
    };
    auto abortWith = [&](std::exception_ptr e) {
      if (!failure) failure = e;
      stopReply();
      finish();
    };
    auto take = [&] {
      if (!statusSeen) {
        statusSeen = true;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int code = status.isValid() ? status.toInt() : 0;
        // A redirect Qt Network could not follow (a scheme it does not speak) is
        // told as what it is, not as a status.
        if (const QByteArray location = reply->rawHeader("Location"); code >= 300 && code < 400 && !location.isEmpty())
          if (const QUrl next = current.resolved(QUrl::fromEncoded(location)); !sameScheme(next, current))
            throw DownloadError::otherScheme(name, printable(next.scheme().toStdString()));
        wanted = onStatus(code);
        if (!wanted) {
          stopReply();
          finish();
          return;
        }
      }
      while (!aborted && reply->bytesAvailable() > 0) {
        const QByteArray chunk = reply->read(static_cast<qint64>(writeChunkBytes));
        if (chunk.isEmpty()) break;
        onData(chunk.constData(), static_cast<std::size_t>(chunk.size()));
      }
    };

    QObject::connect(reply, &QNetworkReply::redirected, reply, [&](const QUrl& target) {
      const QUrl next = current.resolved(target);
      // Each hop keeps the scheme it started with, and goes somewhere new.
      if (!sameScheme(next, current)) {
        abortWith(std::make_exception_ptr(DownloadError::otherScheme(name, printable(next.scheme().toStdString()))));
        return;
      }
      if (std::find(visited.begin(), visited.end(), next) != visited.end() ||
          static_cast<int>(visited.size()) > mostRedirects) {
        abortWith(std::make_exception_ptr(DownloadError::redirectLoop(name)));
        return;
      }
      visited.push_back(next);
      if (IndicModelStore::isAllowedURL(next)) {
        current = next;
        emit reply->redirectAllowed();
        return;
      }
      refused = true;
      abortWith(nullptr);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
      if (aborted) return;
      try {
        take();
      } catch (...) {
        abortWith(std::current_exception());
      }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [&] {
      if (!aborted) {
        // A connection that failed before any answer (a redirect's next hop included,
        // whose status would still show) has no status of its own to report.
        const auto error = reply->error();
        const bool connectionFailed = error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
        const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        try {
          if (statusSeen || (answered && !connectionFailed) || error == QNetworkReply::NoError) take();
        } catch (...) {
          abortWith(std::current_exception());
        }
      }
      finish();
    });
    QTimer poll;
    poll.setInterval(kStopPollMs);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (stop.stop_requested() && !done) abortWith(std::make_exception_ptr(Cancelled()));
    });
    poll.start();
    // A whole window with less than the limit's bytes is a stall, however steadily
    // the trickle keeps the connection's own time-out away.
    qint64 received = 0, receivedAtLastLook = 0;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&](qint64 bytes, qint64) { received = bytes; });
    QTimer stall;
    stall.setInterval(static_cast<int>(std::max<std::int64_t>(1, stallLimit.window.count())));
    QObject::connect(&stall, &QTimer::timeout, [&] {
      if (!done && received - receivedAtLastLook < stallLimit.bytes)
        abortWith(std::make_exception_ptr(NetworkError(NetworkError::Kind::stalled)));
      receivedAtLastLook = received;
    });
    stall.start();
    if (!done) loop.exec();
    poll.stop();
    stall.stop();

    const auto error = reply->error();
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    delete reply;

    if (failure) std::rethrow_exception(failure);
    if (refused) throw DownloadError::refusedAddress(name);
    if (!wanted) return;
    // Statuses the caller does not want never get here; what is left is the connection.
    if (error != QNetworkReply::NoError) throw NetworkError(kindOf(error));
  }
};

std::string fetchManifest(QNetworkAccessManager& network, const QUrl& url, std::stop_token stop,
                          const StallLimit& stallLimit) {
  const std::string name = lastPathComponent(url);
  std::string body;
  Transfer transfer;
  transfer.stallLimit = stallLimit;
  transfer.onStatus = [&](int status) {
    // A response without an HTTP status is not checked.
    if (status != 0 && (status < 200 || status > 299)) throw DownloadError::status(status, name);
    return true;
  };
  transfer.onData = [&](const char* data, std::size_t size) {
    if (body.size() + size > IndicModelManifest::maxBytes) throw DownloadError::manifestTooLarge(name);
    body.append(data, size);
  };
  transfer.run(network, requestFor(url, 0), name, stop);
  return body;
}

struct FileFetch {
  QUrl url;
  fs::path partial;
  std::string name;
  std::int64_t expected = 0;
  std::int64_t doneBefore = 0;
  std::int64_t total = 0;
};

// Fetches one file into its partial file, continuing what is there.
void downloadFile(QNetworkAccessManager& network, const FileFetch& f, const ProgressHandler& progress,
                  std::stop_token stop, const StallLimit& stallLimit) {
  Fd fd(::open(f.partial.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  if (fd.get() < 0) throw fileError("open", f.partial, errno);
  struct stat st {};
  const std::int64_t offset = ::fstat(fd.get(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;

  std::int64_t written = 0;
  bool complete = false;
  bool emptied = false;
  std::string buffer;
  buffer.reserve(writeChunkBytes);
  auto report = [&] {
    if (progress) progress(Progress{f.doneBefore + written, f.total});
  };
  auto flush = [&] {
    writeAll(fd.get(), buffer.data(), buffer.size(), f.partial);
    written += static_cast<std::int64_t>(buffer.size());
    buffer.clear();
  };

  Transfer transfer;
  transfer.stallLimit = stallLimit;
  transfer.onStatus = [&](int status) {
    if (status == 200) {
      if (::ftruncate(fd.get(), 0) != 0 || ::lseek(fd.get(), 0, SEEK_SET) < 0)
        throw fileError("write", f.partial, errno);
      written = 0;
      return true;
    }
    if (status == 206) {
      if (::lseek(fd.get(), 0, SEEK_END) < 0) throw fileError("write", f.partial, errno);
      written = offset;
      return true;
    }
    if (status == 416 && offset > 0) {
      complete = true;  // the partial file already holds the whole file
      return false;
    }
    throw DownloadError::status(status, f.name);
  };
  transfer.onData = [&](const char* data, std::size_t size) {
    if (written + static_cast<std::int64_t>(buffer.size() + size) > f.expected) {
      // The next attempt must start the file again, not continue a wrong one.
      buffer.clear();
      emptied = true;
      [[maybe_unused]] const int ignored = ::ftruncate(fd.get(), 0);
      throw DownloadError::tooLarge(f.name);
    }
    buffer.append(data, size);
    if (buffer.size() >= writeChunkBytes) {
      flush();
      report();
      if (stop.stop_requested()) throw Cancelled();
    }
  };

  try {
    transfer.run(network, requestFor(f.url, offset), f.name, stop);
  } catch (...) {
    // What arrived before a lost connection or a pause is kept for the next attempt.
    if (!emptied && !buffer.empty()) {
      try {
        flush();
      } catch (const FileError&) {
      }
    }
    throw;
  }
  if (complete) return;
  flush();
  report();
  if (written < f.expected) throw NetworkError(NetworkError::Kind::connectionLost);
}

fs::path joined(const fs::path& folder, const IndicModelManifest::File& file) {
  fs::path out = folder;
  for (const auto& part : file.components()) out /= part;
  return out;
}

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
    fs::path partial = target;
    partial += partialExtension;
    needed += std::max<std::int64_t>(0, file.size - std::max(sizeOf(target), sizeOf(partial)));
  }
  std::error_code ec;
  const fs::space_info space = fs::space(staging, ec);
  if (ec) return;  // unknown: the writes themselves report a full disk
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
  std::vector<char> chunk(hashChunkBytes);
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
    if (n < 0) {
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
    const auto kind = entry.symlink_status(ec).type();
    if (kind == fs::file_type::directory) {
      folders.push_back(entry.path());
      continue;
    }
    const std::string relative = entry.path().lexically_relative(staging).generic_string();
    if (kind == fs::file_type::regular && keeping.contains(relative)) continue;
    fs::remove(entry.path(), ec);  // a link goes, never what it points at
  }
  // Deepest first, so that a folder emptied by its children goes too.
  std::stable_sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
    return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
  });
  for (const auto& folder : folders)
    if (fs::is_empty(folder, ec) && !ec) fs::remove(folder, ec);
}

IndicModelStore::Installed install(const QUrl& manifestURL, const fs::path& store, const ProgressHandler& progress,
                                   std::stop_token stop, const StallLimit& stallLimit) {
  IndicModelStore::ChangeLock lock(store);
  const IndicModelManifest manifest =
      downloadInto(manifestURL, store.parent_path() / IndicModelStore::downloadFolderName, store,
                   IndicModelManifest::parse, progress, stop, {}, stallLimit);
  auto installed = IndicModelStore::installed(store);
  if (!installed) throw IndicModelStore::StoreError::noBuild();
  qCInfo(Log::editor()).noquote()
      << QString::fromUtf8(kDownloadedLog.data(), kDownloadedLog.size()).arg(QString::fromStdString(manifest.version));
  return *installed;
}

IndicModelManifest downloadInto(const QUrl& manifestURL, const fs::path& staging, const fs::path& store,
                                const ManifestParser& parse, const ProgressHandler& progress, std::stop_token stop,
                                const std::function<void(const fs::path&)>& accept, const StallLimit& stallLimit) {
  if (!IndicModelStore::isAllowedURL(manifestURL)) throw DownloadError::refusedAddress(lastPathComponent(manifestURL));
  QNetworkAccessManager network;

  const IndicModelManifest manifest = parse(fetchManifest(network, manifestURL, stop, stallLimit), manifestURL);
  std::error_code ec;
  fs::create_directories(staging, ec);
  if (ec) throw FileError(fmt::format("Could not create {}: {}.", staging.string(), ec.message()), ec.value());
  checkFreeSpace(manifest, staging);

  const std::int64_t total = manifest.totalBytes();
  std::int64_t done = 0;
  std::set<std::string> keeping;
  for (const auto& file : manifest.files) {
    if (stop.stop_requested()) throw Cancelled();
    keeping.insert(file.folderPath());
    const fs::path target = joined(staging, file);
    if (matches(target, file)) {
      done += file.size;
      if (progress) progress(Progress{done, total});
      continue;
    }
    fs::create_directories(target.parent_path(), ec);
    if (ec)
      throw FileError(fmt::format("Could not create {}: {}.", target.parent_path().string(), ec.message()), ec.value());
    fs::path partial = target;
    partial += partialExtension;
    downloadFile(network, FileFetch{*file.resolvedURL(manifestURL), partial, file.path, file.size, done, total},
                 progress, stop, stallLimit);
    fs::remove(target, ec);
    if (::rename(partial.c_str(), target.c_str()) != 0) throw fileError("move into place", target, errno);
    if (!matches(target, file)) {
      fs::remove(target, ec);
      throw DownloadError::checksum(file.path);
    }
    done += file.size;
  }

  prune(staging, keeping);
  writeFileAtomically(staging / IndicModelStore::versionFileName, manifest.version);
  if (accept) accept(staging);
  // The installed model stays usable until the new one takes its place in one step.
  replaceFolder(staging, store);
  return manifest;
}

}  // namespace brevanto::IndicModelDownloader
