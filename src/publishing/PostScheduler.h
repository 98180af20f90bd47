#pragma once
// Thread: main. Scheduled posts: the post store, the connected accounts, and the
// scheduler that publishes posts when they are due, started once at the end of the
// application model's construction. Posts come with the publish sheet; until then
// the scheduler has nothing to publish and keeps no timer.

#include "publishing/SocialAccounts.h"

#include <optional>
#include <string>
#include <vector>

namespace brevanto {

// One post of a video to a social account: how far it got, and the project its
// video came from.
struct SocialPost {
  enum class Status { draft, scheduled, posting, live, failed, unconfirmed, canceled };
  Status status = Status::draft;
  std::optional<std::string> projectPath;
  bool operator==(const SocialPost&) const = default;
};

class PostStore {
 public:
  PostStore();
  // The posts, oldest first; none until publishing keeps them.
  const std::vector<SocialPost>& posts() const { return posts_; }

 private:
  std::vector<SocialPost> posts_;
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
