#include "publishing/PostScheduler.h"

namespace brevanto {

PostStore::PostStore() = default;

PostScheduler::PostScheduler(PostStore& posts, AccountStore& accounts) : posts_(posts), accounts_(accounts) {}

}  // namespace brevanto
