#include "tools/CommunityBlockStore.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include <QCoro/QCoroFuture>
#include <QPromise>
#include <QUuid>

#include "compositor/BuiltInTemplates.h"
#include "config/Settings.h"
#include "foundation/Error.h"
#include "foundation/Files.h"
#include "foundation/Text.h"
#include "platform/net/Web.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace fs = std::filesystem;

// One download and its outcome, shared by the map and every waiter.
struct CommunityBlockStore::Running {
  QPromise<void> promise;
  QFuture<void> future = promise.future();
  std::optional<fs::path> folder;
  std::exception_ptr failure;
};

namespace {

void removeQuietly(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

// A block id that can name a folder of the cache: one plain piece.
bool plainName(const std::string& id) {
  return !id.empty() && id.find('/') == std::string::npos && id.front() != '.' && id.find('\0') == std::string::npos;
}

}  // namespace

CommunityBlockStore& ToolHost::communityBlocks() { return CommunityBlockStore::shared(); }

fs::path CommunityBlockStore::defaultCacheRoot() {
  fs::path data;
  if (const char* set = std::getenv("XDG_DATA_HOME"); set && *set)
    data = set;
  else if (const char* home = std::getenv("HOME"); home && *home)
    data = fs::path(home) / ".local" / "share";
  return data.empty() ? fs::path() : data / "Brevanto" / "community-blocks" / "v3";
}

CommunityBlockStore& CommunityBlockStore::shared() {
  static CommunityBlockStore store(
      Environment{communityCatalog(), defaultCacheRoot(), [] { return Settings::standard()->text(kRegistryKey, ""); }});
  return store;
}

CommunityBlockStore::CommunityBlockStore(Environment environment) : environment_(std::move(environment)) {}
CommunityBlockStore::~CommunityBlockStore() = default;

std::shared_ptr<CommunityBlockStore::Running> CommunityBlockStore::start(CommunityBlock block) {
  auto running = std::make_shared<Running>();
  running->promise.start();
  // The task keeps its own copy of the block and of its record; dropping the
  // handle leaves it running to its end, whoever waits on it.
  [](CommunityBlockStore* store, CommunityBlock copy, std::shared_ptr<Running> into) -> QCoro::Task<> {
    try {
      into->folder = co_await store->download(std::move(copy));
    } catch (...) {
      into->failure = std::current_exception();
    }
    into->promise.finish();
  }(this, std::move(block), running);
  return running;
}

QCoro::Task<fs::path> CommunityBlockStore::sharedDownload(CommunityBlock block) {
  const std::string key = block.id;
  std::shared_ptr<Running> running;
  {
    std::lock_guard guard(lock_);
    std::shared_ptr<Running>& entry = tasks_[key];
    if (!entry) entry = start(std::move(block));
    running = entry;
  }
  co_await running->future;
  {
    // A waiter that resumes late leaves alone an entry that a later caller has
    // stored for the block meanwhile: that is another download.
    std::lock_guard guard(lock_);
    if (const auto it = tasks_.find(key); it != tasks_.end() && it->second == running) tasks_.erase(it);
  }
  if (running->failure) std::rethrow_exception(running->failure);
  // Each waiter returns a copy of its own: the shared outcome stays whole for the rest.
  const fs::path folder = *running->folder;
  co_return folder;
}

QCoro::Task<QByteArray> CommunityBlockStore::fetch(std::string url, qint64 largest) {
  WebRequest request;
  request.url = QUrl(QString::fromStdString(url), QUrl::StrictMode);
  request.header("User-Agent", "Brevanto");
  // A registry of the person's own may be plain http on their network; a redirect from
  // https to plain http is refused.
  request.reach = WebRequest::Reach::anyWebAddress;
  request.redirects = WebRequest::Redirects::followSafe;
  request.idleTimeout = std::chrono::seconds(30);
  request.largestAnswer = largest;
  WebAnswer answer = co_await sendWebRequest(std::move(request));
  if (answer.tooLarge || answer.failure != WebFailure::none || answer.status != 200)
    throw Error(CommunityBlocks::downloadFailure(CommunityBlocks::lastPiece(url)));
  co_return std::move(answer.body);
}

QCoro::Task<fs::path> CommunityBlockStore::download(CommunityBlock block) {
  if (!plainName(block.id) || environment_.cacheRoot.empty()) throw Error(std::string(CommunityBlocks::kNoCatalog));
  const fs::path folder = environment_.cacheRoot / block.id;
  std::error_code ec;
  if (fs::is_regular_file(folder / "index.html", ec)) co_return folder;
  if (!environment_.catalog) throw Error(std::string(CommunityBlocks::kNoCatalog));
  // A registry of the person's own serves every file under its own address.
  CommunityCatalog catalog = *environment_.catalog;
  const std::string registry(trimWhitespace(environment_.registry ? environment_.registry() : std::string()));
  if (!registry.empty()) catalog.source = registry;
  const auto base = CommunityBlocks::blockBase(catalog, block);
  if (!base)
    throw Error(registry.empty() ? std::string(CommunityBlocks::kNoCatalog)
                                 : "The community registry address in the settings (" + printable(registry) +
                                       ") isn't an http or https address.");

  ++downloads_;
  const fs::path staging =
      environment_.cacheRoot /
      ("." + block.id + "-" + QUuid::createUuid().toString(QUuid::WithoutBraces).left(6).toStdString());
  fs::create_directories(staging);
  try {
    const QByteArray bytes = co_await fetch(*base + "/" + block.pageName(), kLargestPage);
    qint64 left = kLargestBlock - bytes.size();
    const std::string page = QString::fromUtf8(bytes).toStdString();  // bad sequences become U+FFFD
    writeFileAtomically(staging / "index.html", CommunityBlocks::offlinePage(page, block));
    for (const auto& file : block.fileList()) {
      // A file may not take the rewritten page's place.
      if (!CommunityBlocks::staysInside(file.local) || fs::path(file.local).lexically_normal() == "index.html")
        continue;
      std::optional<std::string> source;
      if (file.url && registry.empty()) source = CommunityBlocks::registryAddress(*file.url);
      if (!source) source = *base + "/" + file.path;
      const fs::path target = staging / file.local;
      fs::create_directories(target.parent_path());
      const QByteArray content = co_await fetch(*source, std::min(kLargestFile, left));
      left -= content.size();
      std::ofstream out(target, std::ios::binary | std::ios::trunc);
      out.write(content.constData(), content.size());
      if (!out) throw Error("Couldn't write " + file.local + " of the block \"" + block.id + "\".");
    }
    removeQuietly(folder);
    fs::rename(staging, folder);
  } catch (...) {
    removeQuietly(staging);
    throw;
  }
  co_return folder;
}

}  // namespace brevanto
