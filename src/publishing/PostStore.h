#pragma once
// Thread: main. Every post the program publishes, schedules or keeps in its
// history, in posts.json in the program's data folder, rewritten after every
// change. Posts are never removed: one that will not run is marked canceled.
//
// Loading repairs posts that were uploading when the program stopped (they become
// unconfirmed). A file that cannot be read or decoded (an unknown status, a
// missing key, not a regular file, larger than kLargestFile) gives an empty store,
// and is set aside at once as "posts-unreadable-<unix seconds>.json"
// (foundation/OwnFiles.h), so its posts are never lost.
//
// Other programs (`brevanto tool`, a second copy, a hand edit) change the same
// file: every save is made under the file's lock, and when the file changed since
// this store last read or wrote it, on the posts the file holds then (with the
// posts only this store has added to them) rather than over them. The list is read
// again in the same way when it is next asked for.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>

#include "foundation/OwnFiles.h"
#include "publishing/RelayScheduler.h"
#include "publishing/SocialPost.h"

namespace brevanto {

class PublishError;

class PostStore : public QObject {
  Q_OBJECT

 public:
  static constexpr std::string_view kFileName = "posts.json";
  static constexpr std::uintmax_t kLargestFile = 64ull * 1024 * 1024;
  static constexpr std::string_view kRecoveredError =
      "Brevanto stopped while this was uploading, so it may or may not have gone out. Check the account, then Retry "
      "or Cancel.";

  using Clock = std::function<std::chrono::system_clock::time_point()>;
  using Change = std::function<void(SocialPost&)>;

  // `folder`: the program's data folder; posts.json lies directly in it. Loads the
  // file and, unless `recover` is false (a command that only borrows the store while
  // the program may be uploading), marks interrupted uploads unconfirmed.
  explicit PostStore(std::filesystem::path folder, Clock clock = {}, bool recover = true);

  // In the order they were added; the file keeps the same order.
  const std::vector<SocialPost>& posts() const;
  // Notifies only when the list differs from the current one; does not save.
  void setPosts(std::vector<SocialPost> posts);
  const std::filesystem::path& fileURL() const { return file_; }

  // Writes all posts; false when it could not (the sentence is then saveProblem()).
  bool save();
  // Why the last save failed, for the Posts window and the tools; none once one succeeds.
  const std::optional<std::string>& saveProblem() const { return saveProblem_; }
  // The sentence of where a posts.json that did not read was kept, once; empty when
  // none was set aside since it was last taken.
  std::string takeSetAsideNote();

  // The first post with the id.
  const SocialPost* post(std::string_view id) const;
  void add(SocialPost post);
  // Applies the change to the first post with the id, notifies once and saves; false
  // (nothing saved) when no post has the id.
  bool update(std::string_view id, const Change& change);
  // Puts the post in place of the stored one with its id, and saves.
  bool replace(SocialPost post);
  // Upload progress (kept in 0…1); notifies but does not save.
  void setProgress(std::string_view id, std::optional<double> progress);
  // When each of the account's scheduled, posting, live or unconfirmed posts is
  // (SocialPost::when), but for the excluded one: what a day's limit counts.
  std::vector<std::chrono::system_clock::time_point> postTimes(std::string_view accountID,
                                                               std::optional<std::string_view> excluding = {}) const;

  bool markPosting(std::string_view id);
  bool failSignInMissing(std::string_view id);
  // The problem sentences joined with one space.
  bool fail(std::string_view id, const std::vector<std::string>& problems);
  // Unconfirmed for a publish that may have gone out, otherwise failed.
  bool fail(std::string_view id, const PublishError& error);
  bool fail(std::string_view id, const std::exception& error);
  bool cancelDisconnected(std::string_view id);
  bool dropRelayCopy(std::string_view id);
  bool clearRelayInfo(std::string_view id);
  // Merges the relay's record into the post; both flags false when no post has the id.
  RelayScheduler::Applied applyRelayStatus(std::string_view id, const RelayScheduler::Record& record);

 signals:
  void postsChanged();
  void saveProblemChanged();

 private:
  void load(bool recover);
  // Applies `apply` to the posts the file holds now (this store's own when nothing
  // changed it outside), saves and stores them; when the save fails the change is
  // made on this store's posts for this run. False then.
  bool commit(const std::function<void(std::vector<SocialPost>&)>& apply);
  // The file's posts with those only `mine` holds after them, progress kept.
  static std::vector<SocialPost> merged(std::vector<SocialPost> theirs, const std::vector<SocialPost>& mine);
  void setSaveProblem(std::optional<std::string> problem);
  void noteSetAside(const OwnFileState& read);

  std::filesystem::path file_;
  Clock clock_;
  mutable SharedFile shared_;
  mutable std::vector<SocialPost> posts_;
  std::optional<std::string> saveProblem_;
  std::string setAsideNote_;
};

}  // namespace brevanto
