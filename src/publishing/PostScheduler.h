#pragma once
// Thread: main. The scheduler of posts: it checks a post before it is stored or
// run, stores what the publish sheet and the tools submit, applies approve, cancel,
// retry and move, and every 30 seconds starts the posts that are due through their
// platform's provider, at most two at a time and one per account, marking as
// missed those more than six hours late. With the relay on, a Bluesky, X or
// Instagram post due later is handed to the person's relay, which posts it while
// this machine sleeps; its copy there follows the post's edits and cancels, and
// each sync reads the relay's outcomes back. It rests while a take is being recorded.
// Only one process on the machine schedules: the first to hold the lock beside
// posts.json; another process's scheduler stays idle.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroTask>

#include "publishing/PostStore.h"
#include "publishing/RelayScheduler.h"
#include "publishing/SocialAccounts.h"
#include "publishing/SocialPost.h"
#include "publishing/SocialProvider.h"
#include "publishing/SocialRequest.h"

namespace brevanto {

class PostScheduler : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::seconds kPassInterval{30};
  static constexpr std::chrono::seconds kMissedAfter{6 * 3600};
  static constexpr std::string_view kLockName = "scheduler.lock";
  static constexpr std::string_view kAccountGone = "That account isn't connected any more.";
  // On, with a relay that keeps media, lets posts go to the relay.
  static constexpr std::string_view kCloudSchedulerKey = "publishing.cloudScheduler";

  // What the scheduler reaches outside itself; tests give their own.
  struct Environment {
    std::function<std::chrono::system_clock::time_point()> now;
    std::function<bool()> takeInProgress;
    // The video's length, size and bytes; throws when the file can't be read as video.
    std::function<VideoProbe(const std::filesystem::path&)> probe;
    // The provider that publishes to the platform; none where this machine can't.
    std::function<std::unique_ptr<SocialProvider>(SocialPlatform)> provider;
    // "Oct 28, 2026, 10:00 AM" in the person's locale.
    std::function<std::string(std::chrono::system_clock::time_point)> formatDate;

    // The person's relay, when one is set up, and whether posts may go to it
    // ("publishing.cloudScheduler" and "relay.media" both on).
    std::function<std::optional<RelayScheduler::Endpoint>()> relay;
    std::function<bool()> relayOn;
    // The relay's media store: a file up (its key back), an object removed.
    std::function<QCoro::Task<std::string>(std::filesystem::path, std::string contentType)> uploadMedia;
    std::function<QCoro::Task<void>(std::string key)> removeMedia;
    std::function<std::optional<std::string>()> xClientID;
    std::function<std::string()> graphVersion;
    // Calls `woke` each time the computer wakes, for as long as `context` lives, for a
    // pass at once; empty: the 30-second passes only.
    std::function<void(QObject* context, std::function<void()> woke)> onWake;
  };

  PostScheduler(PostStore& posts, AccountStore& accounts, Environment environment = {});

  PostStore& posts() const { return posts_; }
  AccountStore& accounts() const { return accounts_; }

  // Takes the lock, starts the 30-second pass (and one at every wake) and runs one
  // now; once only. False
  // when another process schedules (this one then never starts a post).
  bool start();
  bool isStarted() const { return timer_ != nullptr; }
  // Whether another live process holds the lock beside the store's posts.json: its
  // store would save over what this one writes.
  static bool anotherProcessSchedules(const PostStore& posts);
  bool holdsLock() const { return lock_ && lock_->isLocked(); }

  // One pass: starts every post that may start now. Nothing while a take is recorded.
  void runDue();

  // The problems that keep the post from going out, one sentence each; none: it may go.
  std::vector<std::string> problems(const SocialPost& post) const;
  // Stores a draft with its problems as its error; stores any other post as
  // scheduled only when it has no problems. Gives back the problems.
  std::vector<std::string> submit(SocialPost post);
  // Moves a draft or scheduled post that isn't running to the new time when it fits
  // there; otherwise its error says why and its time stays.
  void move(std::string_view id, std::chrono::system_clock::time_point to);
  // Puts a failed or unconfirmed post back in the queue, at once when its time passed.
  void retry(std::string_view id);
  // Cancels the post unless it is posting or live, then runs a pass. Whether it is
  // canceled now; false as well when no post has the id.
  bool cancel(std::string_view id);
  // Cancels the account's drafts and scheduled posts, then removes the account.
  void disconnect(std::string_view accountID);
  // Through PostStore::update: approve (a draft becomes scheduled) and cancel
  // (live and posting posts stay as they are).
  static void approveChange(SocialPost& post);
  static void cancelChange(SocialPost& post);

  // Reads the relay's list of posts into the posts it holds, and adopts the
  // credentials it renewed. Nothing without a relay or a post on it.
  QCoro::Task<> syncRelay();
  // Sends the account's stored sign-in to the relay when the relay holds a post of
  // the account still to go: a sign-in renewed here would otherwise leave it an
  // outdated one. The outcome is not waited for.
  void pushCredentialIfNeeded(std::string_view accountID);

  // Posts being published, handed off or canceled on the relay right now.
  const std::set<std::string>& running() const { return running_; }
  // Posts that go out from here even with the relay on: it refused or lost them.
  const std::set<std::string>& cloudSkip() const { return cloudSkip_; }
  std::optional<std::chrono::system_clock::time_point> lastSync() const { return lastSync_; }
  static bool hasProvider(SocialPlatform platform);
  // Why a platform this program can't post to yet waits; none for the others.
  static std::optional<std::string_view> closedBecause(SocialPlatform platform);
  // Whether the post would go to the relay: the relay set up and on, and the post
  // not one that goes out from here.
  bool relayOn(const SocialPost& post) const;
  // The scheduler's present moment.
  std::chrono::system_clock::time_point now() const { return env_.now(); }

  // Meta's sign-in in its window, then every Facebook Page and Instagram account it
  // gave added to the accounts with its credential; the accounts as stored. A failed
  // sign-in passes on unchanged; a keyring that refuses a credential leaves that
  // account out and fails with `notAvailable` once the others are in.
  QCoro::Task<std::vector<SocialAccount>> connectMeta(PublishingContext context);

 signals:
  // A post started or finished running here.
  void runningChanged();

 private:
  void run(const std::string& id);
  static QCoro::Task<> publish(QPointer<PostScheduler> self, std::string id, SocialPost post,
                               std::shared_ptr<SocialProvider> provider);
  void finished(const std::string& id);
  // Read again after the checks: the post and its account's sign-in when it is still
  // scheduled and approved; a post with problems or without a sign-in fails here.
  std::optional<std::pair<SocialPost, SocialCredential>> readyToSend(const std::string& id,
                                                                     const std::vector<std::string>& problems);
  void reconcileRelay(std::chrono::system_clock::time_point now);
  static QCoro::Task<> handOff(QPointer<PostScheduler> self, std::string id);
  static QCoro::Task<> cancelOnRelay(QPointer<PostScheduler> self, std::string id);
  static QCoro::Task<> syncing(QPointer<PostScheduler> self);
  std::string formatDate(std::chrono::system_clock::time_point time) const;

  PostStore& posts_;
  AccountStore& accounts_;
  Environment env_;
  std::unique_ptr<QTimer> timer_;
  std::unique_ptr<QLockFile> lock_;
  std::set<std::string> running_;
  std::set<std::string> cloudSkip_;
  std::optional<std::chrono::system_clock::time_point> lastSync_;
  bool syncing_ = false;
};

}  // namespace brevanto
