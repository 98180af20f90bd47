#pragma once
// Thread: main. The person's own flows ("Yours") in one folder, one sub-folder per
// flow named by its id, holding "flow.json" (the record, pretty-printed with sorted
// keys) and, when the flow came from a workflow file, "original.json" (that file as
// it was handed over). The store loads every flow at start, newest first, saves a
// flow with its original, deletes one, finds one by id and hands out fresh ids. It
// also packs a flow with its original into a shared package (a ".bvflow" file) and
// reads one back, which needs no store.
//
// Other programs (`brevanto flows import`, a second copy) change the same folder:
// saves and deletions hold the folder's lock, a new flow takes an id no flow on
// disk has at that moment, and the flows are read again when the folder changed
// since this store last looked (when they are asked for, and when the folder is
// seen to change while the event loop runs).

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QObject>

class QFileSystemWatcher;

#include "foundation/OwnFiles.h"
#include "generate/UserFlow.h"

namespace brevanto {

class UserFlowStore : public QObject {
  Q_OBJECT
 public:
  static constexpr std::string_view kFlowFile = "flow.json";
  static constexpr std::string_view kOriginalFile = "original.json";
  static constexpr std::string_view kPackageExtension = "bvflow";
  // The largest flow.json read back; a larger one is passed over.
  static constexpr long long kLargestFlowFile = 16LL * 1024 * 1024;

  // Loads the folder's flows at once (none when it doesn't exist yet).
  explicit UserFlowStore(std::filesystem::path folder, QObject* parent = nullptr);
  ~UserFlowStore() override;

  // Read again first when the folder changed since this store last read or wrote
  // it (flowsChanged() then follows from the event loop).
  const std::vector<UserFlow>& flows() const;
  // Tells the observers only when the list changes.
  void setFlows(std::vector<UserFlow> flows);
  const std::filesystem::path& folder() const { return folder_; }

  // Reads each sub-folder's flow.json, newest first (equal dates keep the folder's
  // listing order). A sub-folder without a readable flow.json, or whose flow's id is
  // not the folder's own name, is passed over (a flow.json that does not decode is
  // set aside in its folder first, and logged); never fails.
  void reload();
  // The stored flow with exactly this id.
  std::optional<UserFlow> flow(std::string_view id) const;
  // Writes the flow (and the original file's bytes, when given; an earlier
  // original.json stays otherwise) and puts it first in the list. Throws Error for an
  // id that can't name a folder, FileError or EncodingError when writing fails.
  UserFlow save(const UserFlow& flow, const std::optional<std::string>& original = std::nullopt);
  // The same for a flow that is new to Yours: when a flow on disk has taken its id
  // meanwhile (another program's import), it is saved under the next free one
  // (uniqueID of its id, `avoiding` kept clear too), and model sets named after the
  // id follow it. Returns the flow as saved.
  UserFlow saveNew(UserFlow flow, const std::optional<std::string>& original = std::nullopt,
                   const std::set<std::string>& avoiding = {});
  // Removes the flow's folder with everything in it. Throws ImportError badURL
  // "no flow ID in Yours" for an id that isn't a stored flow's, FileError when the
  // folder can't be removed.
  void deleteFlow(std::string_view id);
  // The title's id, or it with "-2", "-3", … after it: the first that no stored flow
  // has and that `avoiding` doesn't hold.
  std::string uniqueID(std::string_view title, const std::set<std::string>& avoiding = {}) const;

  // A shared package: {"bvflow": 1, "flow": …, "original": …}, "original" only when
  // the original is JSON. Throws EncodingError.
  static std::string package(const UserFlow& flow, const std::optional<std::string>& original);
  struct Package {
    UserFlow flow;
    std::optional<std::string> original;  // compact JSON
  };
  // The flow of a package with its packs to be confirmed again. Throws ImportError
  // notJSON, notWorkflow, fetchFailed (a flow that can't be used) or DecodingError.
  static Package readPackage(std::string_view data);

 signals:
  void flowsChanged();

 private:
  // What the folder looked like when last read: itself and each flow.json in it.
  std::vector<std::pair<std::string, FileStamp>> stamps() const;
  std::vector<UserFlow> readFolder() const;
  UserFlow write(const UserFlow& flow, const std::optional<std::string>& original);
  FileLock lock() const;
  void watch();

  std::filesystem::path folder_;
  mutable std::vector<UserFlow> flows_;
  mutable std::vector<std::pair<std::string, FileStamp>> seen_;
  QFileSystemWatcher* watcher_ = nullptr;
};

}  // namespace brevanto
