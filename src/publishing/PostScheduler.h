#pragma once
// Thread: main. Scheduled posts: the post store, the connected accounts, and the
// scheduler that publishes posts when they are due, started once at the end of the
// application model's construction. Posts come with the publish sheet; until then
// the scheduler has nothing to publish and keeps no timer.

#include "publishing/SocialAccounts.h"

namespace brevanto {

class PostStore {
 public:
  PostStore();
};

class PostScheduler {
 public:
  PostScheduler(PostStore& posts, AccountStore& accounts);

  PostStore& posts() const { return posts_; }
  AccountStore& accounts() const { return accounts_; }
  bool isStarted() const { return started_; }
  void start() { started_ = true; }

 private:
  PostStore& posts_;
  AccountStore& accounts_;
  bool started_ = false;
};

}  // namespace brevanto
