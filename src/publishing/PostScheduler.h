#pragma once
// Thread: main. Scheduled posts: the post store, the connected accounts, and the
// scheduler that publishes posts when they are due, started once at the end of the
// application model's construction. Posts come with the publish sheet; until then
// the scheduler has nothing to publish and keeps no timer.

#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>

#include "publishing/PostStore.h"
#include "publishing/SocialAccounts.h"
#include "publishing/SocialPost.h"
#include "publishing/SocialProvider.h"

namespace brevanto {

class PostScheduler {
 public:
  PostScheduler(PostStore& posts, AccountStore& accounts);

  PostStore& posts() const { return posts_; }
  AccountStore& accounts() const { return accounts_; }
  bool isStarted() const { return started_; }
  void start() { started_ = true; }

  // Meta's sign-in in its window, then every Facebook Page and Instagram account it
  // gave added to the accounts with its credential; the accounts as stored. A failed
  // sign-in passes on unchanged; a keyring that refuses a credential leaves that
  // account out and fails with `notAvailable` once the others are in.
  QCoro::Task<std::vector<SocialAccount>> connectMeta(PublishingContext context);

 private:
  PostStore& posts_;
  AccountStore& accounts_;
  bool started_ = false;
};

}  // namespace brevanto
