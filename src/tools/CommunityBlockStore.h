#pragma once
// Thread: main. Community blocks on this computer: each block's page and files are
// downloaded from the registry on its first use into a folder of its own, rewritten
// to draw offline, and served from there afterwards. A download goes to a hidden
// staging folder first and is moved into place whole, so a failure leaves no half
// block behind. Callers asking for a block that is downloading share that download:
// it runs as a task of its own, which no caller owns, and every waiter receives its
// outcome (the folder, or the very same error).

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "model/composition/CommunityBlock.h"

namespace brevanto {

class CommunityBlockStore {
 public:
  struct Environment {
    std::optional<CommunityCatalog> catalog;
    std::filesystem::path cacheRoot;
    // The registry address set in the settings, read at each download; empty (or
    // none): the catalogue's own `source`.
    std::function<std::string()> registry;
  };
  // The setting of the address blocks are downloaded from, in place of the
  // catalogue's `source`: a mirror of the registry's blocks folder.
  static constexpr std::string_view kRegistryKey = "communityBlocks.registry";
  // The largest file of a block taken from the registry, all of a block's files
  // together, and its page (read by expressions when it is rewritten).
  static constexpr qint64 kLargestFile = 50LL * 1000 * 1000;
  static constexpr qint64 kLargestBlock = 200LL * 1000 * 1000;
  static constexpr qint64 kLargestPage = 5LL * 1000 * 1000;

  // The program's catalogue, kept under "Brevanto/community-blocks/v3" in the
  // person's data folder, downloaded from the address of the setting when one is set.
  static CommunityBlockStore& shared();
  // That folder: $XDG_DATA_HOME (else ~/.local/share) + "Brevanto/community-blocks/v3".
  static std::filesystem::path defaultCacheRoot();

  explicit CommunityBlockStore(Environment environment);
  ~CommunityBlockStore();

  const std::optional<CommunityCatalog>& catalog() const { return environment_.catalog; }
  const std::filesystem::path& cacheRoot() const { return environment_.cacheRoot; }

  // The block's folder (holding "index.html"), downloaded first when it is not here.
  // Callers at the same time wait on one download of the block; a download that has
  // ended but whose entry no waiter has removed yet answers at once. Nothing is
  // remembered afterwards: a failure is tried again by the next call. Throws the
  // download's own error (brevanto::Error with its sentence), unchanged.
  QCoro::Task<std::filesystem::path> sharedDownload(CommunityBlock block);
  // How many downloads ran (a test's count).
  int downloads() const { return downloads_; }

 private:
  struct Running;
  std::shared_ptr<Running> start(CommunityBlock block);
  QCoro::Task<std::filesystem::path> download(CommunityBlock block);
  QCoro::Task<QByteArray> fetch(std::string url, qint64 largest);

  Environment environment_;
  // The running downloads by block id. The lock is held only to look up and start,
  // and to remove an entry; never while waiting.
  std::mutex lock_;
  std::map<std::string, std::shared_ptr<Running>> tasks_;
  int downloads_ = 0;
};

}  // namespace brevanto
