#include "publishing/PostScheduler.h"

#include "publishing/meta/MetaProvider.h"

namespace brevanto {

PostScheduler::PostScheduler(PostStore& posts, AccountStore& accounts) : posts_(posts), accounts_(accounts) {}

QCoro::Task<std::vector<SocialAccount>> PostScheduler::connectMeta(PublishingContext context) {
  const std::vector<ConnectResult> connected = co_await MetaLogin::connect(std::move(context));
  std::vector<SocialAccount> stored;
  bool refused = false;
  for (const auto& [account, credential] : connected) {
    if (auto kept = accounts_.upsert(account, credential))
      stored.push_back(std::move(*kept));
    else
      refused = true;
  }
  if (refused)
    throw PublishError::notAvailable(
        "The keyring refused to keep a sign-in, so not every account is connected. Unlock the keyring and connect "
        "again.");
  co_return stored;
}

}  // namespace brevanto
